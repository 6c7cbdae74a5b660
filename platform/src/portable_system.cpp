/*
 * Reproduces three Windows services without Windows. The environment variable is found by
 * converting the UTF-16 name to UTF-8 for getenv and the value back to UTF-16, following
 * GetEnvironmentVariableW's size rules. The monotonic clock comes from std::chrono::steady_clock.
 * A module is pinned by reopening, with RTLD_NODELETE, the library dladdr finds.
 */
#include "lumora/platform/platform.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace lumora::platform::portable {

std::uint32_t environment_variable(const char16_t* name, char16_t* buffer, std::uint32_t size) {
    if (name == nullptr) {
        return 0;
    }
    int name_len = 0;
    while (name[name_len] != 0) {
        ++name_len;
    }
    std::string narrow_name;
    // An empty name skips conversion, since utf16_to_utf8 returns 0 for length 0, which would look
    // like a failed conversion.
    if (name_len > 0) {
        const int bytes = utf16_to_utf8(name, name_len, nullptr, 0);
        if (bytes == 0) {
            return 0;
        }
        narrow_name.resize(static_cast<std::size_t>(bytes));
        utf16_to_utf8(name, name_len, narrow_name.data(), bytes);
    }
    const char* value = std::getenv(narrow_name.c_str());
    if (value == nullptr) {
        return 0;
    }
    const std::size_t value_bytes = std::strlen(value);
    // Larger values cannot be passed as utf8_to_utf16's int length.
    if (value_bytes > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return 0;
    }
    int units = 0;
    if (value_bytes > 0) {
        units = utf8_to_utf16(value, static_cast<int>(value_bytes), nullptr, 0);
        if (units == 0) {
            return 0;
        }
    }
    const auto needed = static_cast<std::uint32_t>(units);
    // The terminator needs one more unit. For the value "abc" (3 units), a size of 3 returns 4 and
    // leaves buffer untouched, while a size of 4 writes "abc" and a zero and returns 3.
    if (needed >= size) {
        return needed + 1;
    }
    if (units > 0) {
        utf8_to_utf16(value, static_cast<int>(value_bytes), buffer, units);
    }
    buffer[needed] = 0;
    return needed;
}

std::int64_t steady_now_nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool pin_module_of(const void* address) {
#if defined(_WIN32)
    (void)address;
    return false;
#else
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname) return false;
    // RTLD_NOLOAD finds the library already loaded; RTLD_NODELETE keeps it when its last
    // reference goes. The handle is never closed: it is the pin.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
#endif
}

}  // namespace lumora::platform::portable
