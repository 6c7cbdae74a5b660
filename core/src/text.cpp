#include "lumora/core/text.hpp"

#include <climits>

#include "lumora/core/error.hpp"
#include "lumora/platform/platform.hpp"

namespace lumora {

// Both conversions ask the system converter for the length first, then convert into a buffer
// of exactly that length; a second answer that differs means the converter is not to be trusted.
std::u16string utf8_to_utf16(const char* bytes, std::size_t length) {
    if (length == 0) return {};
    if (length > static_cast<std::size_t>(INT_MAX)) throw Error("query is not valid UTF-8");
    const int source_length = static_cast<int>(length);
    const int needed = platform::utf8_to_utf16(bytes, source_length, nullptr, 0);
    if (needed <= 0) throw Error("query is not valid UTF-8");
    std::u16string out(static_cast<std::size_t>(needed), u'\0');
    if (platform::utf8_to_utf16(bytes, source_length, out.data(), needed) != needed)
        throw Error("UTF-8 to UTF-16 conversion failed");
    return out;
}

std::string utf16_to_utf8(const char16_t* text, std::size_t length) {
    if (length == 0) return {};
    if (length > static_cast<std::size_t>(INT_MAX)) throw Error("wide string is not valid UTF-16");
    const int source_length = static_cast<int>(length);
    const int needed = platform::utf16_to_utf8(text, source_length, nullptr, 0);
    if (needed <= 0) throw Error("wide string is not valid UTF-16");
    std::string out(static_cast<std::size_t>(needed), '\0');
    if (platform::utf16_to_utf8(text, source_length, out.data(), needed) != needed)
        throw Error("UTF-16 to UTF-8 conversion failed");
    return out;
}

}  // namespace lumora
