#include "lumora/lua_bridge/lua_function.hpp"

#include <string>

#include <lua.hpp>

#include "lumora/lua_bridge/arguments.hpp"
#include "lumora/core/error.hpp"

namespace lumora::lua {

namespace {

int body_of(const LuaFunction& function, const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    if (!function.body_checks_count || !function.body)
        require_argument_count(L, function.name, function.arguments.min, function.arguments.max);
    if (!function.body) throw Error(std::string(function.name) + " is not built yet");
    return function.body(lua);
}

int push_failure(const LuaFunction& function, lua_State* L, int entry_top, const char* text) {
    // Whatever the body pushed before failing is not returned.
    lua_settop(L, entry_top);
    switch (function.failure) {
        case Failure::Action:
            lua_pushboolean(L, false);
            lua_pushstring(L, text);
            return 2;
        case Failure::Nil:
            lua_pushnil(L);
            lua_pushstring(L, text);
            return 2;
        case Failure::Status:
            lua_createtable(L, 0, 2);
            lua_pushstring(L, "unavailable");
            lua_setfield(L, -2, "status");
            lua_pushstring(L, text);
            lua_setfield(L, -2, "reason");
            return 1;
        case Failure::ThreeResults:
            lua_pushboolean(L, false);
            lua_pushstring(L, text);
            lua_pushboolean(L, function.tab_binding_in_force && function.tab_binding_in_force());
            return 3;
        case Failure::NotCaught:
        case Failure::NeverFails:
            break;
    }
    return 0;
}

}  // namespace

int run(const LuaFunction& function, const host::LuaMadeSimple::Lua& lua) {
    if (function.failure == Failure::NotCaught || function.failure == Failure::NeverFails) return body_of(function, lua);
    lua_State* L = lua.get_lua_state();
    if (!L) return 0;  // nothing can be pushed onto a missing state
    const int entry_top = lua_gettop(L);
    std::string failure;
    try {
        return body_of(function, lua);
    } catch (const std::runtime_error& error) {
        failure = error.what();
    }
    if (function.undo) function.undo();
    return push_failure(function, L, entry_top, failure.c_str());
}

}  // namespace lumora::lua
