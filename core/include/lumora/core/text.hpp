#pragma once
// Strict text conversions for everything that crosses between Lua (UTF-8) and the engine
// (UTF-16). Invalid input is an error, never replaced.

#include <cstddef>
#include <string>

namespace lumora {

// Throws Error("query is not valid UTF-8") for invalid input and
// Error("UTF-8 to UTF-16 conversion failed") when the converter disagrees with itself.
std::u16string utf8_to_utf16(const char* bytes, std::size_t length);
inline std::u16string utf8_to_utf16(const std::string& text) { return utf8_to_utf16(text.data(), text.size()); }

// Throws Error("wide string is not valid UTF-16") for invalid input (an unpaired surrogate)
// and Error("UTF-16 to UTF-8 conversion failed") when the converter disagrees with itself.
std::string utf16_to_utf8(const char16_t* text, std::size_t length);
inline std::string utf16_to_utf8(std::u16string_view text) { return utf16_to_utf8(text.data(), text.size()); }

}  // namespace lumora
