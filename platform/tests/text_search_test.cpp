/*
 * Checks each implementation's case-insensitive ordinal search and its wide-character whitespace
 * test against fixed tables of expected answers. The search returns the index, in UTF-16 units, of
 * the first match of the value in the source, or -1. Every table row runs in a loop under
 * SCOPED_TRACE or a printed code unit, so one failing row leaves the others still checked.
 */
#include "implementations.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumora::platform::testing {
namespace {

// Each TYPED_TEST body runs once for every type in Implementations, with TypeParam set to that
// type and the test named by its kName.
template <typename Impl>
class TextSearchTest : public ::testing::Test {};

TYPED_TEST_SUITE(TextSearchTest, Implementations, ImplementationNames);

// expected is a unit index into source or -1; rows with a zero inside build the string with an
// explicit length, since a plain literal constructor would stop at the zero.
struct FindCase {
    const char* label;
    std::u16string source;
    std::u16string value;
    int expected;
};

// Case pairs below record what FindStringOrdinal answers on Windows (observed under Wine 8); the
// Windows build runs the same table against the real call.
const FindCase kFindCases[] = {
    {"empty_value_found_at_start", u"abc", u"", 0},
    {"empty_value_in_empty_source", u"", u"", 0},
    {"value_longer_than_source", u"ab", u"abc", -1},
    {"value_in_empty_source", u"", u"a", -1},
    {"whole_text_other_case", u"Wine", u"wINE", 0},
    {"inside", u"Wine", u"INE", 1},
    {"first_of_two", u"abcabc", u"BC", 1},
    {"at_the_end", u"xxab", u"AB", 2},
    {"prefix_cut_at_end", u"xxab", u"abc", -1},
    {"absent", u"abc", u"abd", -1},
    {"overlapping_start", u"aaab", u"AAB", 1},
    {"restart_after_partial", u"ababac", u"ABAC", 2},
    {"digits_unchanged", u"7\n007", u"007", 2},
    {"e_acute", u"Caf\u00E9", u"CAF\u00C9", 0},
    {"cyrillic_yo", u"\u0451\u0436", u"\u0401\u0416", 0},
    {"fullwidth_latin", u"\uFF21\uFF22", u"\uFF41\uFF42", 0},
    {"fullwidth_comma_is_not_comma", u"a\uFF0Cb", u",", -1},
    {"greek_sigma", u"\u03C3", u"\u03A3", 0},
    {"greek_final_sigma", u"\u03C2", u"\u03A3", -1},
    {"dotless_i", u"I", u"\u0131", -1},
    {"dotted_capital_i", u"i", u"\u0130", -1},
    {"sharp_s", u"\u00DF", u"\u1E9E", -1},
    {"kelvin_sign_lower_k", u"k", u"\u212A", -1},
    {"kelvin_sign_capital_k", u"K", u"\u212A", -1},
    {"dz_title_with_upper", u"\u01C5", u"\u01C4", -1},
    {"dz_title_with_lower", u"\u01C5", u"\u01C6", -1},
    {"dz_lower_with_upper", u"\u01C6", u"\u01C4", 0},
    {"y_diaeresis", u"\u00FF", u"\u0178", 0},
    {"micro_sign_and_mu", u"\u00B5", u"\u039C", -1},
    {"georgian_mtavruli", u"\u10D0", u"\u1C90", 0},
    {"cherokee", u"\u13A0", u"\uAB70", 0},
    {"no_case_for_surrogate_pairs", u"\xD801\xDC00", u"\xD801\xDC28", -1},
    {"same_surrogate_pair", u"x\xD801\xDC00", u"\xD801\xDC00", 1},
    {"lone_surrogate_in_source", u"\xD800" u"a", u"A", 1},
    {"embedded_zero_in_source", std::u16string(u"a\0b", 3), u"B", 2},
    {"embedded_zero_in_value", std::u16string(u"a\0b", 3), std::u16string(u"A\0B", 3), 0},
    {"cjk_unchanged", u"\u65E5\u672C\u8A9E", u"\u672C", 1},
};

// Lengths are passed explicitly from size(), so zeros inside a row take part in the search.
TYPED_TEST(TextSearchTest, FindsFirstOccurrenceIgnoringCase) {
    for (const FindCase& c : kFindCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(TypeParam::find(c.source.data(), static_cast<int>(c.source.size()), c.value.data(),
                                  static_cast<int>(c.value.size())),
                  c.expected);
    }
}

// A length of -1 means "up to the first zero". find(u"abc", -1, u"C", -1) finds C at 2; source
// u"a\0b" with -1 is just "a", so B is absent; with length 3 it is found at 2.
TYPED_TEST(TextSearchTest, MinusOneLengthMeansZeroTerminated) {
    const char16_t source[] = u"a\0b";
    EXPECT_EQ(TypeParam::find(u"abc", -1, u"C", -1), 2);
    EXPECT_EQ(TypeParam::find(source, -1, u"B", 1), -1) << "the terminating zero ends the source";
    EXPECT_EQ(TypeParam::find(source, 3, u"B", -1), 2);
}

// A null source or value gives -1 even when its length is 0, whereas an empty non-null value is
// found at 0 in the table above.
TYPED_TEST(TextSearchTest, NullTextIsNotFound) {
    EXPECT_EQ(TypeParam::find(nullptr, 0, u"a", 1), -1);
    EXPECT_EQ(TypeParam::find(u"abc", 3, nullptr, 0), -1);
}

// One UTF-16 unit and whether the whitespace test must accept it.
struct SpaceCase {
    char16_t unit;
    bool expected;
};

// The whitespace set of msvcrt.dll (observed under Wine 8); the Windows build checks the same
// table against the real runtime.
const SpaceCase kSpaceCases[] = {
    {u'\t', true},    {u'\n', true},    {u'\v', true},    {u'\f', true},    {u'\r', true},
    {u' ', true},     {0x00A0, true},   {0x1680, true},   {0x2000, true},   {0x2006, true},
    {0x200A, true},   {0x2028, true},   {0x2029, true},   {0x202F, true},   {0x205F, true},
    {0x3000, true},   {0x0000, false},  {0x0008, false},  {0x000E, false},  {0x001C, false},
    {0x001F, false},  {u'a', false},    {u',', false},    {0x0085, false},  {0x180E, false},
    {0x200B, false},  {0x2060, false},  {0xFEFF, false},  {0xFF0C, false},  {0xFFFF, false},
};

// Rows have no label, so a failure prints the unit in hex instead.
TYPED_TEST(TextSearchTest, WideSpaceMatchesTheWindowsRuntime) {
    for (const SpaceCase& c : kSpaceCases) {
        EXPECT_EQ(TypeParam::is_wide_space(c.unit), c.expected) << "U+" << std::hex << static_cast<unsigned>(c.unit);
    }
}

}  // namespace
}  // namespace lumora::platform::testing
