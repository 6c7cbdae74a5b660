// Compares the portable implementation with the Windows calls it stands in for, over every UTF-16
// code unit and over every short UTF-8 and UTF-16 input. Built only for Windows; run under Wine.

#include "conversion_cases.hpp"
#include "lumora/platform/platform.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace lumora::platform::testing {
namespace {

std::string unit_name(unsigned c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", c);
    return text;
}

// Lists disagreements in one failure message rather than one failure per code unit.
class Disagreements {
public:
    void add(const std::string& what) {
        if (shown_.size() < 64) {
            shown_.push_back(what);
        }
        ++count_;
    }
    ::testing::AssertionResult result() const {
        if (count_ == 0) {
            return ::testing::AssertionSuccess();
        }
        auto failure = ::testing::AssertionFailure();
        failure << count_ << " disagreement(s) between portable and Windows; first ones:";
        for (const std::string& s : shown_) {
            failure << "\n  " << s;
        }
        return failure;
    }

private:
    std::vector<std::string> shown_;
    long count_ = 0;
};

// Searching the string of all code units for one unit returns the smallest unit it compares equal
// to. Two units compare equal exactly when they share that smallest unit, so agreeing on it for
// every unit means agreeing on every pair. The second check makes sure the Windows comparison is
// symmetric, which that argument relies on.
TEST(WindowsAgreement, CaseInsensitiveComparisonOfEveryCodeUnit) {
    std::u16string all(0x10000, u'\0');
    for (unsigned c = 0; c < 0x10000; ++c) {
        all[c] = static_cast<char16_t>(c);
    }
    Disagreements diff;
    for (unsigned c = 0; c < 0x10000; ++c) {
        const char16_t unit = static_cast<char16_t>(c);
        const int on_windows = windows::find_string_ordinal_ignore_case(all.data(), 0x10000, &unit, 1);
        const int portable_answer = portable::find_string_ordinal_ignore_case(all.data(), 0x10000, &unit, 1);
        if (on_windows != portable_answer) {
            diff.add(unit_name(c) + ": first equal unit on Windows " +
                     (on_windows < 0 ? std::string("none") : unit_name(static_cast<unsigned>(on_windows))) +
                     ", portable " +
                     (portable_answer < 0 ? std::string("none") : unit_name(static_cast<unsigned>(portable_answer))));
            continue;
        }
        if (on_windows >= 0) {
            const char16_t smallest = static_cast<char16_t>(on_windows);
            if (windows::find_string_ordinal_ignore_case(&smallest, 1, &unit, 1) != 0) {
                diff.add(unit_name(c) + ": Windows equality with " + unit_name(smallest) + " is one-way");
            }
        }
    }
    EXPECT_TRUE(diff.result());
}

TEST(WindowsAgreement, WideSpaceOfEveryCodeUnit) {
    Disagreements diff;
    for (unsigned c = 0; c < 0x10000; ++c) {
        const bool on_windows = windows::is_wide_space(static_cast<char16_t>(c));
        if (on_windows != portable::is_wide_space(static_cast<char16_t>(c))) {
            diff.add(unit_name(c) + (on_windows ? ": space on Windows only" : ": space on portable only"));
        }
    }
    EXPECT_TRUE(diff.result());
}

template <typename In, typename Out>
using Converter = int (*)(const In*, int, Out*, int);

// Both the length query and the conversion into a buffer with room to spare must agree, output
// included. After a refusal the buffer's contents are unspecified (Windows leaves the part it
// converted before it found the error), so they are compared only after a success.
template <typename In, typename Out>
void compare_conversion(Converter<In, Out> on_windows, Converter<In, Out> portable_fn, const In* src, int len,
                        Disagreements& diff, const std::string& label) {
    const int query_windows = on_windows(src, len, nullptr, 0);
    const int query_portable = portable_fn(src, len, nullptr, 0);
    if (query_windows != query_portable) {
        diff.add(label + ": length query Windows " + std::to_string(query_windows) + ", portable " +
                 std::to_string(query_portable));
        return;
    }
    Out out_windows[32] = {};
    Out out_portable[32] = {};
    const int n_windows = on_windows(src, len, out_windows, 32);
    const int n_portable = portable_fn(src, len, out_portable, 32);
    if (n_windows != n_portable ||
        std::basic_string<Out>(out_windows, n_windows) != std::basic_string<Out>(out_portable, n_windows)) {
        diff.add(label + ": converted text differs (Windows " + std::to_string(n_windows) + " units, portable " +
                 std::to_string(n_portable) + ")");
    }
}

std::string bytes_name(const unsigned char* b, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X", b[i]);
        s += part;
        s += ' ';
    }
    return s;
}

std::string units_name(const char16_t* u, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += unit_name(u[i]) + ' ';
    }
    return s;
}

void compare_utf8(const unsigned char* bytes, int n, Disagreements& diff) {
    compare_conversion<char, char16_t>(&windows::utf8_to_utf16, &portable::utf8_to_utf16,
                                       reinterpret_cast<const char*>(bytes), n, diff, bytes_name(bytes, n));
}

void compare_utf16(const char16_t* units, int n, Disagreements& diff) {
    compare_conversion<char16_t, char>(&windows::utf16_to_utf8, &portable::utf16_to_utf8, units, n, diff,
                                       units_name(units, n));
}

TEST(WindowsAgreement, Utf8ToUtf16OfEverySequenceUpToThreeBytes) {
    Disagreements diff;
    unsigned char b[3];
    for (unsigned x = 0; x < 0x100; ++x) {
        b[0] = static_cast<unsigned char>(x);
        compare_utf8(b, 1, diff);
        for (unsigned y = 0; y < 0x100; ++y) {
            b[1] = static_cast<unsigned char>(y);
            compare_utf8(b, 2, diff);
            for (unsigned z = 0; z < 0x100; ++z) {
                b[2] = static_cast<unsigned char>(z);
                compare_utf8(b, 3, diff);
            }
        }
    }
    EXPECT_TRUE(diff.result());
}

// Every lead and second byte, with the last two bytes drawn from the edges of the continuation
// range and just outside it.
TEST(WindowsAgreement, Utf8ToUtf16OfFourByteSequences) {
    const unsigned char tails[] = {0x00, 0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xF4, 0xFF};
    Disagreements diff;
    unsigned char b[4];
    for (unsigned x = 0; x < 0x100; ++x) {
        b[0] = static_cast<unsigned char>(x);
        for (unsigned y = 0; y < 0x100; ++y) {
            b[1] = static_cast<unsigned char>(y);
            for (unsigned char z : tails) {
                b[2] = z;
                for (unsigned char w : tails) {
                    b[3] = w;
                    compare_utf8(b, 4, diff);
                }
            }
        }
    }
    EXPECT_TRUE(diff.result());
}

TEST(WindowsAgreement, Utf16ToUtf8OfEveryUnitAndEveryPair) {
    Disagreements diff;
    char16_t u[2];
    for (unsigned x = 0; x < 0x10000; ++x) {
        u[0] = static_cast<char16_t>(x);
        compare_utf16(u, 1, diff);
        u[1] = u'a';
        compare_utf16(u, 2, diff);
        u[1] = static_cast<char16_t>(0xDC00);
        compare_utf16(u, 2, diff);
        u[1] = static_cast<char16_t>(0xD800);
        compare_utf16(u, 2, diff);
    }
    for (unsigned hi = 0xD800; hi < 0xE000; ++hi) {
        for (unsigned lo = 0xD800; lo < 0xE000; ++lo) {
            u[0] = static_cast<char16_t>(hi);
            u[1] = static_cast<char16_t>(lo);
            compare_utf16(u, 2, diff);
        }
    }
    EXPECT_TRUE(diff.result());
}

TEST(WindowsAgreement, ConversionCaseTables) {
    Disagreements diff;
    for (const TextPair& c : valid_pairs()) {
        compare_utf8(reinterpret_cast<const unsigned char*>(c.utf8.data()), static_cast<int>(c.utf8.size()), diff);
        compare_utf16(c.utf16.data(), static_cast<int>(c.utf16.size()), diff);
    }
    for (const InvalidUtf8& c : invalid_utf8()) {
        compare_utf8(reinterpret_cast<const unsigned char*>(c.bytes.data()), static_cast<int>(c.bytes.size()), diff);
    }
    for (const InvalidUtf16& c : invalid_utf16()) {
        compare_utf16(c.units.data(), static_cast<int>(c.units.size()), diff);
    }
    EXPECT_TRUE(diff.result());
}


// Whole queries as the query layer runs them: the query text cut at commas and fullwidth commas,
// each piece trimmed with the whitespace test, and a record matching when any term (or every
// term) is contained in one of its texts with the case-insensitive ordinal search. Each row is
// answered by both implementations and checked against the answer written in the row.
struct QueryRow {
    std::u16string query;
    std::vector<std::u16string> texts;
    bool every;
    bool matches;
};

using SpaceTest = bool (*)(char16_t);
using Search = int (*)(const char16_t*, int, const char16_t*, int);

bool query_matches(const QueryRow& row, SpaceTest is_space, Search search) {
    std::vector<std::u16string> terms;
    std::u16string piece;
    for (std::size_t i = 0; i <= row.query.size(); ++i) {
        if (i < row.query.size() && row.query[i] != u',' && row.query[i] != u'\uFF0C') {
            piece += row.query[i];
            continue;
        }
        std::size_t first = 0;
        std::size_t last = piece.size();
        while (first < last && is_space(piece[first])) ++first;
        while (last > first && is_space(piece[last - 1])) --last;
        if (last > first) terms.push_back(piece.substr(first, last - first));
        piece.clear();
    }
    if (terms.empty()) return false;
    for (const std::u16string& term : terms) {
        bool found = false;
        for (const std::u16string& text : row.texts) {
            found = found || search(text.data(), static_cast<int>(text.size()), term.data(),
                                    static_cast<int>(term.size())) >= 0;
        }
        if (row.every && !found) return false;
        if (!row.every && found) return true;
    }
    return row.every;
}

TEST(WindowsAgreement, WholeQueries) {
    const std::vector<QueryRow> rows = {
        {u"fox", {u"Foxparks"}, false, true},
        {u"FOXPARKS", {u"foxparks"}, false, true},
        {u"\u3000fox\u3000", {u"Foxparks"}, false, true},
        {u"fire ball , ice", {u"Fire Ball", u"Ice Missile"}, true, true},
        {u"fire\uFF0Cthunder", {u"Fire Ball", u"Ice Missile"}, true, false},
        {u"fire\uFF0Cthunder", {u"Fire Ball", u"Ice Missile"}, false, true},
        {u"007", {u"7\n007"}, false, true},
        {u"7\n0", {u"17\n017"}, false, true},
        {u"\u00e9clair", {u"\u00c9CLAIR"}, false, true},
        {u"strasse", {u"Stra\u00dfe"}, false, false},
        {u"\u1e9e", {u"\u00df"}, false, false},
        {u"\u03c3", {u"\u03a3"}, false, true},
        {u"\u03c2", {u"\u03a3"}, false, false},
        {u"\u0131", {u"I"}, false, false},
        {u"\u0130", {u"i"}, false, false},
        {u"i", {u"I"}, false, true},
        {u"\u212a", {u"k"}, false, false},
        {u"\u212b", {u"\u00e5"}, false, false},
        {u"\u01c5", {u"\u01c4"}, false, false},
        {u"\u01c6", {u"\u01c4"}, false, true},
        {u"\u01c8", {u"\u01c9"}, false, false},
        {u"\u01f3", {u"\u01f1"}, false, true},
        {u"\u00ff", {u"\u0178"}, false, true},
        {u"\u0434\u0436", {u"\u0414\u0416"}, false, true},
        {u"\uff46\uff4f\uff58", {u"\uff26\uff2f\uff38"}, false, true},
        {u"fox", {u"\uff26\uff2f\uff38"}, false, false},
        {u"\u30c4\u30d1", {u"\u30c4\u30d1\u30b9"}, false, true},
        {u"\u3064\u3071", {u"\u30c4\u30d1\u30b9"}, false, false},
        {u"\u708e", {u"\u708e\u306e\u5263"}, false, true},
        {u"a\u3000b", {u"A\u3000B"}, false, true},
        {u"a b", {u"A\u3000B"}, false, false},
        {u"\u00a0x\u00a0", {u"X"}, false, true},
        {u"\u200bx", {u"X"}, false, false},
        {u" , \uFF0C ", {u"anything"}, false, false},
        {u"abc,abc", {u"xabcx"}, true, true},
        {u"longer than text", {u"short"}, false, false},
    };
    Disagreements diff;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool on_windows = query_matches(rows[i], &windows::is_wide_space, &windows::find_string_ordinal_ignore_case);
        const bool portable_answer =
            query_matches(rows[i], &portable::is_wide_space, &portable::find_string_ordinal_ignore_case);
        if (on_windows != rows[i].matches || portable_answer != rows[i].matches) {
            diff.add("row " + std::to_string(i) + " (" + units_name(rows[i].query.data(), static_cast<int>(rows[i].query.size())) +
                     "): Windows " + (on_windows ? "match" : "no match") + ", portable " +
                     (portable_answer ? "match" : "no match") + ", written " + (rows[i].matches ? "match" : "no match"));
        }
    }
    EXPECT_TRUE(diff.result());
}

}  // namespace
}  // namespace lumora::platform::testing
