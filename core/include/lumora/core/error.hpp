#pragma once
// The one error type of the mod: a runtime error carrying one text. Nothing below the Lua
// boundary catches it; each Lua function turns it into its failure result.

#include <stdexcept>
#include <string>

namespace lumora {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& text) : std::runtime_error(text) {}
    explicit Error(const char* text) : std::runtime_error(text) {}
};

}  // namespace lumora
