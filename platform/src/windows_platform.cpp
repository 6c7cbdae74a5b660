#include "lumora/platform/platform.hpp"

#if defined(_WIN32)

#include <windows.h>

#include <cwctype>

// char16_t and wchar_t are both UTF-16 code units on Windows; the casts below only change the
// pointer type the Windows headers expect.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

namespace lumora::platform::windows {

std::uint32_t environment_variable(const char16_t* name, char16_t* buffer, std::uint32_t size) {
    if (name == nullptr) {
        return 0;
    }
    return GetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(name), reinterpret_cast<LPWSTR>(buffer), size);
}

// Lengths of 0 or less are refused here rather than passed on: Windows reads -1 as "up to the
// terminating zero", which the seam does not offer.
int utf8_to_utf16(const char* src, int src_len, char16_t* dst, int dst_len) {
    if (src_len <= 0 || dst_len < 0) {
        return 0;
    }
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, src, src_len, reinterpret_cast<LPWSTR>(dst),
                               dst_len);
}

int utf16_to_utf8(const char16_t* src, int src_len, char* dst, int dst_len) {
    if (src_len <= 0 || dst_len < 0) {
        return 0;
    }
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, reinterpret_cast<LPCWCH>(src), src_len, dst,
                               dst_len, nullptr, nullptr);
}

int find_string_ordinal_ignore_case(const char16_t* source, int source_len, const char16_t* value,
                                    int value_len) {
    if (source_len < -1 || value_len < -1) {
        return -1;
    }
    return FindStringOrdinal(FIND_FROMSTART, reinterpret_cast<LPCWSTR>(source), source_len,
                             reinterpret_cast<LPCWSTR>(value), value_len, TRUE);
}

bool is_wide_space(char16_t c) {
    return iswspace(static_cast<wint_t>(c)) != 0;
}

// The counter is split into whole seconds and a remainder before scaling, so that neither
// product can overflow 64 bits for any counter frequency below about 9.2 GHz.
std::int64_t steady_now_nanoseconds() {
    static const std::int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<std::int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    const std::int64_t ticks = counter.QuadPart;
    constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
    return (ticks / frequency) * kNanosecondsPerSecond + (ticks % frequency) * kNanosecondsPerSecond / frequency;
}

bool pin_module_of(const void* address) {
    HMODULE module = nullptr;
    return address && GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                         static_cast<LPCWSTR>(address), &module) != 0;
}

}  // namespace lumora::platform::windows

#endif
