/*
 * Checks both UTF conversion directions of each implementation: the length query, conversion into
 * exact and larger buffers, refusal of every too-small buffer and of invalid input, and edge cases
 * for empty, negative and partial lengths. Each call returns the units written, or the units
 * needed when output is null with room 0, and 0 on any failure. Output buffers are prefilled with
 * '#', so any unit written past the result shows up as a changed fill character. The cases come
 * from the shared tables in conversion_cases.hpp.
 */
#include "conversion_cases.hpp"
#include "implementations.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumora::platform::testing {
namespace {

template <typename Impl>
class UtfConversionTest : public ::testing::Test {};

TYPED_TEST_SUITE(UtfConversionTest, Implementations, ImplementationNames);

// Casts to int because the conversion functions take int lengths; the table strings are short
// enough to fit.
int size_of(const std::string& s) { return static_cast<int>(s.size()); }
int size_of(const std::u16string& s) { return static_cast<int>(s.size()); }

TYPED_TEST(UtfConversionTest, Utf8ToUtf16LengthQueryCountsUnits) {
    for (const TextPair& c : valid_pairs()) {
        SCOPED_TRACE(c.label);
        // Null output with room 0 asks only for the count, which must equal the length of the
        // other encoding.
        EXPECT_EQ(TypeParam::utf8_to_utf16(c.utf8.data(), size_of(c.utf8), nullptr, 0), size_of(c.utf16));
    }
}

TYPED_TEST(UtfConversionTest, Utf8ToUtf16ConvertsIntoExactAndLargerBuffers) {
    for (const TextPair& c : valid_pairs()) {
        SCOPED_TRACE(c.label);
        // 0 gives a buffer of exactly the needed size, 5 a buffer with room to spare.
        for (int extra : {0, 5}) {
            std::u16string out(c.utf16.size() + extra, u'#');
            const int written = TypeParam::utf8_to_utf16(c.utf8.data(), size_of(c.utf8), out.data(), size_of(out));
            ASSERT_EQ(written, size_of(c.utf16)) << "extra room " << extra;
            EXPECT_EQ(out.substr(0, written), c.utf16);
            // The spare room must still hold its '#' fill.
            EXPECT_EQ(out.substr(written), std::u16string(extra, u'#')) << "wrote past the converted text";
        }
    }
}

// True when the next-to-last unit is a high surrogate, which in these well-formed rows means the
// text ends in a pair. For u"\xD83D\xDE00", size 2 and s[0] is 0xD83D, inside 0xD800..0xDBFF, so
// true; for u"abc", s[1] is 'b', so false.
bool ends_in_surrogate_pair(const std::u16string& s) {
    return s.size() >= 2 && s[s.size() - 2] >= 0xD800 && s[s.size() - 2] <= 0xDBFF;
}

// Room starts at 1, because room 0 is the length query rather than a buffer.
TYPED_TEST(UtfConversionTest, Utf8ToUtf16RefusesEveryTooSmallBuffer) {
    for (const TextPair& c : valid_pairs()) {
        SCOPED_TRACE(c.label);
        for (int room = 1; room < size_of(c.utf16); ++room) {
            // Only the single size one unit short of a text ending in a pair is skipped, and only
            // when cuts_final_surrogate_pair reports true; Portable always reports false, so it is
            // checked at every size. For emoji, whose UTF-16 size is 2, the loop has only room 1,
            // which is that skipped size.
            if (room == size_of(c.utf16) - 1 && ends_in_surrogate_pair(c.utf16) &&
                TypeParam::cuts_final_surrogate_pair()) {
                continue;
            }
            std::u16string out(room, u'#');
            EXPECT_EQ(TypeParam::utf8_to_utf16(c.utf8.data(), size_of(c.utf8), out.data(), room), 0) << "room " << room;
        }
    }
}

TYPED_TEST(UtfConversionTest, Utf8ToUtf16RefusesInvalidInput) {
    for (const InvalidUtf8& c : invalid_utf8()) {
        SCOPED_TRACE(c.label);
        // Both the length query and a real conversion must answer 0.
        EXPECT_EQ(TypeParam::utf8_to_utf16(c.bytes.data(), size_of(c.bytes), nullptr, 0), 0);
        // 64 units is more than any invalid row could need, so a 0 here comes from the input, not
        // from lack of room.
        std::u16string out(64, u'#');
        EXPECT_EQ(TypeParam::utf8_to_utf16(c.bytes.data(), size_of(c.bytes), out.data(), size_of(out)), 0);
    }
}

TYPED_TEST(UtfConversionTest, Utf16ToUtf8LengthQueryCountsBytes) {
    for (const TextPair& c : valid_pairs()) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(TypeParam::utf16_to_utf8(c.utf16.data(), size_of(c.utf16), nullptr, 0), size_of(c.utf8));
    }
}

TYPED_TEST(UtfConversionTest, Utf16ToUtf8ConvertsIntoExactAndLargerBuffers) {
    for (const TextPair& c : valid_pairs()) {
        SCOPED_TRACE(c.label);
        for (int extra : {0, 5}) {
            std::string out(c.utf8.size() + extra, '#');
            const int written = TypeParam::utf16_to_utf8(c.utf16.data(), size_of(c.utf16), out.data(), size_of(out));
            ASSERT_EQ(written, size_of(c.utf8)) << "extra room " << extra;
            EXPECT_EQ(out.substr(0, written), c.utf8);
            EXPECT_EQ(out.substr(written), std::string(extra, '#')) << "wrote past the converted text";
        }
    }
}

// No size is skipped in this direction.
TYPED_TEST(UtfConversionTest, Utf16ToUtf8RefusesEveryTooSmallBuffer) {
    for (const TextPair& c : valid_pairs()) {
        SCOPED_TRACE(c.label);
        for (int room = 1; room < size_of(c.utf8); ++room) {
            std::string out(room, '#');
            EXPECT_EQ(TypeParam::utf16_to_utf8(c.utf16.data(), size_of(c.utf16), out.data(), room), 0) << "room " << room;
        }
    }
}

TYPED_TEST(UtfConversionTest, Utf16ToUtf8RefusesUnpairedSurrogates) {
    for (const InvalidUtf16& c : invalid_utf16()) {
        SCOPED_TRACE(c.label);
        // As in the UTF-8 case, both the query and the conversion must refuse.
        EXPECT_EQ(TypeParam::utf16_to_utf8(c.units.data(), size_of(c.units), nullptr, 0), 0);
        std::string out(64, '#');
        EXPECT_EQ(TypeParam::utf16_to_utf8(c.units.data(), size_of(c.units), out.data(), size_of(out)), 0);
    }
}

// A length of zero is the caller's empty text; the seam answers 0 and the caller treats that as
// an empty result without asking again.
TYPED_TEST(UtfConversionTest, EmptyInputGivesZero) {
    // The arrays hold real text, so a 0 result comes from the length of 0 rather than from an
    // empty source.
    const char narrow[] = "abc";
    const char16_t wide[] = u"abc";
    char16_t wide_out[8] = {};
    char narrow_out[8] = {};
    EXPECT_EQ(TypeParam::utf8_to_utf16(narrow, 0, nullptr, 0), 0);
    EXPECT_EQ(TypeParam::utf8_to_utf16(narrow, 0, wide_out, 8), 0);
    EXPECT_EQ(TypeParam::utf16_to_utf8(wide, 0, nullptr, 0), 0);
    EXPECT_EQ(TypeParam::utf16_to_utf8(wide, 0, narrow_out, 8), 0);
}

TYPED_TEST(UtfConversionTest, NegativeLengthsAreRefused) {
    const char narrow[] = "abc";
    const char16_t wide[] = u"abc";
    char16_t wide_out[8] = {};
    char narrow_out[8] = {};
    // Unlike the search, where -1 means zero-terminated, a negative source or room length makes a
    // conversion fail with 0.
    EXPECT_EQ(TypeParam::utf8_to_utf16(narrow, -1, wide_out, 8), 0);
    EXPECT_EQ(TypeParam::utf8_to_utf16(narrow, 3, wide_out, -1), 0);
    EXPECT_EQ(TypeParam::utf16_to_utf8(wide, -1, narrow_out, 8), 0);
    EXPECT_EQ(TypeParam::utf16_to_utf8(wide, 3, narrow_out, -1), 0);
}

// Converting only a prefix of a longer buffer must not read past the given length.
TYPED_TEST(UtfConversionTest, ReadsOnlyTheGivenLength) {
    // The first two bytes are ASCII and the last two form one sequence, so length 3 ends right
    // after that sequence's lead byte.
    const std::string bytes = "ab\xC3\xA9";
    std::u16string out(8, u'#');
    // If the call read past the given length it would take in the whole sequence and return 3, not
    // 2.
    EXPECT_EQ(TypeParam::utf8_to_utf16(bytes.data(), 2, out.data(), 8), 2);
    EXPECT_EQ(out.substr(0, 2), u"ab");
    EXPECT_EQ(TypeParam::utf8_to_utf16(bytes.data(), 3, out.data(), 8), 0) << "cut inside the two-byte sequence";

    // A length of 2 covers the a and only the high surrogate of the pair.
    const std::u16string units = u"a\xD83D\xDE00";
    std::string narrow(8, '#');
    EXPECT_EQ(TypeParam::utf16_to_utf8(units.data(), 1, narrow.data(), 8), 1);
    EXPECT_EQ(narrow.substr(0, 1), "a");
    EXPECT_EQ(TypeParam::utf16_to_utf8(units.data(), 2, narrow.data(), 8), 0) << "cut inside the surrogate pair";
}

}  // namespace
}  // namespace lumora::platform::testing
