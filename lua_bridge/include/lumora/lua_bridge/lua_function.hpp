#pragma once
// How one of the mod's Lua functions is described and run: its argument counts, its failure
// shape, and the body that does the work.

#include <string_view>

#include "host/lua.hpp"

namespace lumora::lua {

// What a function returns when an error reaches its handler.
enum class Failure {
    Action,        // false, text
    Nil,           // nil, text
    Status,        // { status = "unavailable", reason = text }
    ThreeResults,  // false, text, whether the program's Tab binding is in force
    NotCaught,     // no handler: the error leaves the function
    NeverFails,    // arguments not read, nothing can fail
};

// Body of a Lua function: reads its arguments, pushes its results, returns their number.
using Body = int (*)(const host::LuaMadeSimple::Lua& lua);

struct LuaFunction {
    const char* name;
    // Accepted stack tops; a negative first count means the body checks the count itself.
    int count;
    int alternative_count;
    Failure failure;
    // Null while the function's feature is not built: then every call fails in the function's
    // own shape with "<name> is not built yet".
    Body body;
    // Undone before a failure result is pushed (the snapshot reset of Begin and Step).
    void (*undo)() = nullptr;
    // Third result of the ThreeResults shape.
    bool (*tab_binding_in_force)() = nullptr;
};

inline constexpr int kCountCheckedByBody = -1;

// Runs `function` as registered: count check, body, failure shape.
int run(const LuaFunction& function, const host::LuaMadeSimple::Lua& lua);

}  // namespace lumora::lua
