/*
 * Supplies three shared tables of conversion inputs: the same well-formed text spelled in both
 * UTF-8 and UTF-16, UTF-8 bytes that must be refused, and UTF-16 units that must be refused. Each
 * accessor builds a function-local static vector on its first call and returns a const reference
 * to it, so every test in the program reads one unchanging instance. The labels are only names for
 * test traces.
 */
#pragma once

// Inputs shared by the conversion tests and by the comparison with Windows.

#include <string>
#include <string_view>
#include <vector>

namespace lumora::platform::testing {

// Well-formed text in both encodings; each direction must turn one into the other.
struct TextPair {
    // Name of the case, shown through SCOPED_TRACE when a check on this row fails.
    const char* label;
    // Held as std::string rather than a pointer so that zero bytes inside the text count toward
    // size().
    std::string utf8;
    std::u16string utf16;
};

// Input that the conversion must refuse.
struct InvalidUtf8 {
    const char* label;
    std::string bytes;
};

// UTF-16 input with a surrogate that is not part of a high-then-low pair, which the UTF-16 to
// UTF-8 direction must refuse.
struct InvalidUtf16 {
    const char* label;
    std::u16string units;
};

// Rows sit on the first and last value of each UTF-8 sequence length, on both sides of the
// surrogate range, and on mixtures of lengths, so off-by-one range checks show up.
inline const std::vector<TextPair>& valid_pairs() {
    using namespace std::string_literals;
    // The s suffix matters: "\0" passed as a plain pointer would make an empty string, while "\0"s
    // has length 1. Literals are split where a letter that is also a hex digit follows an escape,
    // because "\xC3A" would read as one escape rather than a byte followed by A.
    static const std::vector<TextPair> cases = {
        {"ascii", "abc"s, u"abc"s},
        {"single_zero", "\0"s, u"\0"s},
        {"embedded_zero", "a\0b"s, u"a\0b"s},
        {"last_one_byte", "\x7F"s, u"\u007F"s},
        {"first_two_byte", "\xC2\x80"s, u"\u0080"s},
        {"accented", "Caf\xC3\xA9"s, u"Caf\u00E9"s},
        {"last_two_byte", "\xDF\xBF"s, u"\u07FF"s},
        {"first_three_byte", "\xE0\xA0\x80"s, u"\u0800"s},
        {"before_surrogates", "\xED\x9F\xBF"s, u"\uD7FF"s},
        {"after_surrogates", "\xEE\x80\x80"s, u"\uE000"s},
        {"byte_order_mark", "\xEF\xBB\xBF"s, u"\uFEFF"s},
        {"noncharacter_fffe", "\xEF\xBF\xBE"s, u"\uFFFE"s},
        {"last_three_byte", "\xEF\xBF\xBF"s, u"\uFFFF"s},
        {"japanese", "\xE6\x97\xA5\xE6\x9C\xAC"s, u"\u65E5\u672C"s},
        {"first_four_byte", "\xF0\x90\x80\x80"s, u"\xD800\xDC00"s},
        {"emoji", "\xF0\x9F\x98\x80"s, u"\xD83D\xDE00"s},
        {"max_code_point", "\xF4\x8F\xBF\xBF"s, u"\xDBFF\xDFFF"s},
        {"mixed_lengths", "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x90\x98z"s, u"a\u00E9\u65E5\xD83D\xDC18z"s},
        {"ascii_runs_between_others", "ab\xC3\xA9" "cd\xE6\x97\xA5" "efg\xF0\x9F\x98\x80" "h"s, u"ab\u00E9cd\u65E5efg\xD83D\xDE00h"s},
        {"zero_between_four_byte", "\xF0\x9F\x98\x80\0\xF4\x8F\xBF\xBF"s, u"\xD83D\xDE00\0\xDBFF\xDFFF"s},
    };
    return cases;
}

// Every row must make both the length query and the conversion answer 0.
inline const std::vector<InvalidUtf8>& invalid_utf8() {
    using namespace std::string_literals;
    // Each truncated sequence appears both at the end of the input and before a further byte, so a
    // cut sequence must be refused whether the input stops there or carries on.
    static const std::vector<InvalidUtf8> cases = {
        {"lone_continuation", "\x80"s},
        {"lone_last_continuation", "\xBF"s},
        {"continuation_after_ascii", "a\x80"s},
        {"extra_continuation", "\xC3\xA9\xA9"s},
        {"overlong_zero", "\xC0\x80"s},
        {"overlong_two_byte", "\xC1\xBF"s},
        {"overlong_three_byte_min", "\xE0\x80\x80"s},
        {"overlong_three_byte_max", "\xE0\x9F\xBF"s},
        {"overlong_four_byte_min", "\xF0\x80\x80\x80"s},
        {"overlong_four_byte_max", "\xF0\x8F\xBF\xBF"s},
        {"encoded_high_surrogate", "\xED\xA0\x80"s},
        {"encoded_low_surrogate", "\xED\xBF\xBF"s},
        {"encoded_surrogate_pair", "\xED\xA0\xBD\xED\xB8\x80"s},
        {"truncated_two_byte", "\xC3"s},
        {"truncated_three_byte", "\xE2\x82"s},
        {"truncated_four_byte", "\xF0\x9F\x98"s},
        {"truncated_at_end", "ab\xE2\x82"s},
        {"truncated_before_ascii", "\xC3" "A"s},
        {"truncated_before_zero", "\xE2\x82\0"s},
        {"truncated_before_lead", "\xE2\x82\xE2\x82\xAC"s},
        {"past_max_code_point", "\xF4\x90\x80\x80"s},
        {"lead_f5", "\xF5\x80\x80\x80"s},
        {"lead_f7", "\xF7\xBF\xBF\xBF"s},
        {"five_byte_form", "\xF8\x88\x80\x80\x80"s},
        {"six_byte_form", "\xFC\x84\x80\x80\x80\x80"s},
        {"byte_fe", "\xFE"s},
        {"byte_ff_in_middle", "abc\xFF" "def"s},
    };
    return cases;
}

// Covers lone high and low surrogates at the start, middle and end, a low before a high, and a
// high followed by a non-low unit or by a complete pair's extra low.
inline const std::vector<InvalidUtf16>& invalid_utf16() {
    using namespace std::string_literals;
    // The s suffix keeps the zero unit in high_then_zero; without it the string would end at the
    // zero.
    static const std::vector<InvalidUtf16> cases = {
        {"lone_high", u"\xD800"s},
        {"lone_high_at_end", u"a\xDBFF"s},
        {"lone_low", u"\xDC00"s},
        {"lone_low_in_middle", u"a\xDFFF" u"b"s},
        {"low_then_high", u"\xDC00\xD800"s},
        {"high_then_ascii", u"\xD800\u0041"s},
        {"high_then_zero", u"\xD83D\0"s},
        {"two_highs_then_low", u"\xD800\xD800\xDC00"s},
        {"pair_then_low", u"\xD83D\xDE00\xDE00"s},
    };
    return cases;
}

}  // namespace lumora::platform::testing
