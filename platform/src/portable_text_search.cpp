/*
 * Portable case-insensitive substring search and wide-space test, both answered from per-unit
 * tables. The search maps every unit of both texts through fold_table and tries start positions
 * from the left, so the earliest match wins.
 */
#include "lumora/platform/platform.hpp"

#include "unicode_tables.hpp"

namespace lumora::platform::portable {
namespace {

int zero_terminated_length(const char16_t* text) {
    int n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

}  // namespace

int find_string_ordinal_ignore_case(const char16_t* source, int source_len, const char16_t* value,
                                    int value_len) {
    if (source == nullptr || value == nullptr || source_len < -1 || value_len < -1) {
        return -1;
    }
    if (source_len == -1) {
        source_len = zero_terminated_length(source);
    }
    if (value_len == -1) {
        value_len = zero_terminated_length(value);
    }
    // After this check, last_start is never negative. An empty value has value_len 0, so the loop
    // matches at start 0 even in an empty source.
    if (value_len > source_len) {
        return -1;
    }
    const char16_t* fold = unicode::fold_table();
    const int last_start = source_len - value_len;
    for (int start = 0; start <= last_start; ++start) {
        int k = 0;
        while (k < value_len && fold[source[start + k]] == fold[value[k]]) {
            ++k;
        }
        if (k == value_len) {
            return start;
        }
    }
    return -1;
}

bool is_wide_space(char16_t c) {
    return unicode::is_space(c);
}

}  // namespace lumora::platform::portable
