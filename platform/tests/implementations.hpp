#pragma once

// The implementations a test suite runs against: the portable one everywhere, and the Windows one
// as well when the tests are built for Windows (and run there or under Wine).

#include "lumora/platform/platform.hpp"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace lumora::platform::testing {

struct Portable {
    static constexpr const char* kName = "portable";
    static int utf8_to_utf16(const char* s, int n, char16_t* d, int m) { return portable::utf8_to_utf16(s, n, d, m); }
    static int utf16_to_utf8(const char16_t* s, int n, char* d, int m) { return portable::utf16_to_utf8(s, n, d, m); }
    static int find(const char16_t* s, int n, const char16_t* v, int m) {
        return portable::find_string_ordinal_ignore_case(s, n, v, m);
    }
    static bool is_wide_space(char16_t c) { return portable::is_wide_space(c); }
    static std::uint32_t environment_variable(const char16_t* name, char16_t* b, std::uint32_t n) {
        return portable::environment_variable(name, b, n);
    }
    static std::int64_t steady_now_nanoseconds() { return portable::steady_now_nanoseconds(); }
    static bool cuts_final_surrogate_pair() { return false; }
};

#if defined(_WIN32)
struct Windows {
    static constexpr const char* kName = "windows";
    static int utf8_to_utf16(const char* s, int n, char16_t* d, int m) { return windows::utf8_to_utf16(s, n, d, m); }
    static int utf16_to_utf8(const char16_t* s, int n, char* d, int m) { return windows::utf16_to_utf8(s, n, d, m); }
    static int find(const char16_t* s, int n, const char16_t* v, int m) {
        return windows::find_string_ordinal_ignore_case(s, n, v, m);
    }
    static bool is_wide_space(char16_t c) { return windows::is_wide_space(c); }
    static std::uint32_t environment_variable(const char16_t* name, char16_t* b, std::uint32_t n) {
        return windows::environment_variable(name, b, n);
    }
    static std::int64_t steady_now_nanoseconds() { return windows::steady_now_nanoseconds(); }
    // Wine 8's MultiByteToWideChar, given room for all but the last unit of a text that ends in a
    // surrogate pair, stores the high surrogate and reports success; Windows (and the portable
    // side) refuse the buffer. Tests leave out that one buffer size when running under Wine.
    static bool cuts_final_surrogate_pair() {
        static const bool under_wine =
            GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
        return under_wine;
    }
};
using Implementations = ::testing::Types<Portable, Windows>;
#else
using Implementations = ::testing::Types<Portable>;
#endif

struct ImplementationNames {
    template <typename T>
    static std::string GetName(int) {
        return T::kName;
    }
};

}  // namespace lumora::platform::testing
