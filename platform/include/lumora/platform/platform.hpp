#pragma once

// The operating-system services the mod library uses, behind one seam.
//
// Two implementations with the same answers: `windows::` calls the Windows functions named below
// (compiled only for Windows), `portable::` reproduces their results without them (compiled
// everywhere). The unqualified functions use `windows::` on Windows and `portable::` elsewhere.
// Wide text is UTF-16 in `char16_t` units on every system.

#include <cstdint>

namespace lumora::platform {

namespace portable {

// GetEnvironmentVariableW. `name` is zero-terminated. Returns 0 when the variable does not exist
// or `name` is null; when `size` is too small for the value and its terminating zero (including a
// null `buffer` with `size` 0), the number of units needed including the zero, and `buffer` is left
// unchanged; otherwise the number of units copied, not counting the terminating zero that follows
// them. So a variable with an empty value gives 1 when `size` is 0, else 0 with a zero in
// `buffer[0]`. The variable is read with getenv under the UTF-8 form of `name`; a name that is not
// valid UTF-16 or a value that is not valid UTF-8 counts as a variable that does not exist.
std::uint32_t environment_variable(const char16_t* name, char16_t* buffer, std::uint32_t size);

// MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS). Converts `src_len` bytes (embedded zeros
// included). With `dst_len` 0 returns the number of UTF-16 units the text needs and writes
// nothing; otherwise writes the text into `dst` and returns its length. Returns 0 when the input
// is not well-formed UTF-8 (lone or missing continuation bytes, overlong forms, encoded
// surrogates, values past U+10FFFF), when `dst_len` is too small, when `src_len` is 0 or negative,
// or when a pointer that is used is null; `dst` then holds unspecified units. Never substitutes a
// replacement character.
int utf8_to_utf16(const char* src, int src_len, char16_t* dst, int dst_len);

// WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS). The mirror image of utf8_to_utf16: `src_len`
// UTF-16 units in, UTF-8 bytes out; 0 on an unpaired surrogate, a too-small `dst_len`, a `src_len`
// of 0 or less, or a null pointer that is used.
int utf16_to_utf8(const char16_t* src, int src_len, char* dst, int dst_len);

// FindStringOrdinal(FIND_FROMSTART, source, source_len, value, value_len, TRUE). Returns the index
// of the first occurrence of `value` in `source`, or -1. Units are compared one by one after the
// Windows ordinal case mapping of each unit (no locale, no surrogate pairs, no normalisation).
// An empty `value` is found at 0. A length of -1 means the text is zero-terminated; a null
// `source` or `value`, or a length below -1, gives -1.
int find_string_ordinal_ignore_case(const char16_t* source, int source_len, const char16_t* value,
                                    int value_len);

// iswspace of the Windows C runtime the library is linked with (msvcrt.dll) for one UTF-16 unit.
bool is_wide_space(char16_t c);

// A monotonic clock in nanoseconds from an unspecified start; never goes backwards.
std::int64_t steady_now_nanoseconds();

// Keeps the loaded library (or program) that contains `address` mapped until the process ends,
// whoever unloads it: the POSIX loader's dlopen with RTLD_NODELETE on the library dladdr finds
// for `address`. True when pinned; false when no library holds `address` or on a system without
// that loader (Windows).
bool pin_module_of(const void* address);

}  // namespace portable

#if defined(_WIN32)
// The same contracts, answered by the Windows functions themselves.
namespace windows {
std::uint32_t environment_variable(const char16_t* name, char16_t* buffer, std::uint32_t size);
int utf8_to_utf16(const char* src, int src_len, char16_t* dst, int dst_len);
int utf16_to_utf8(const char16_t* src, int src_len, char* dst, int dst_len);
int find_string_ordinal_ignore_case(const char16_t* source, int source_len, const char16_t* value,
                                    int value_len);
bool is_wide_space(char16_t c);
// QueryPerformanceCounter scaled to nanoseconds.
std::int64_t steady_now_nanoseconds();
// GetModuleHandleExW with GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS and GET_MODULE_HANDLE_EX_FLAG_PIN.
bool pin_module_of(const void* address);
}  // namespace windows
#endif

namespace detail {
#if defined(_WIN32)
namespace selected = windows;
#else
namespace selected = portable;
#endif
}  // namespace detail

inline std::uint32_t environment_variable(const char16_t* name, char16_t* buffer, std::uint32_t size) {
    return detail::selected::environment_variable(name, buffer, size);
}

inline int utf8_to_utf16(const char* src, int src_len, char16_t* dst, int dst_len) {
    return detail::selected::utf8_to_utf16(src, src_len, dst, dst_len);
}

inline int utf16_to_utf8(const char16_t* src, int src_len, char* dst, int dst_len) {
    return detail::selected::utf16_to_utf8(src, src_len, dst, dst_len);
}

inline int find_string_ordinal_ignore_case(const char16_t* source, int source_len, const char16_t* value,
                                           int value_len) {
    return detail::selected::find_string_ordinal_ignore_case(source, source_len, value, value_len);
}

inline bool is_wide_space(char16_t c) {
    return detail::selected::is_wide_space(c);
}

inline std::int64_t steady_now_nanoseconds() {
    return detail::selected::steady_now_nanoseconds();
}

inline bool pin_module_of(const void* address) {
    return detail::selected::pin_module_of(address);
}

}  // namespace lumora::platform
