#pragma once
// Test support: the text of the error a piece of the mod throws.

#include <string>

#include "lumora/core/error.hpp"

namespace lumora::testing {

// The text of the lumora::Error that `action` throws, or "<no error>".
template <class Action>
std::string error_text(Action&& action) {
    try {
        action();
    } catch (const lumora::Error& error) {
        return error.what();
    }
    return "<no error>";
}

}  // namespace lumora::testing
