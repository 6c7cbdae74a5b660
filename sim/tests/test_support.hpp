#pragma once
// What the simulated game's tests share.

#include <exception>
#include <string>

namespace lumora::sim::testing {

// The text of the std::exception `action` throws, or "<no error>".
template <class Action>
std::string thrown(Action&& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "<no error>";
}

}  // namespace lumora::sim::testing
