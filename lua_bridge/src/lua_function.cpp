#include "lumora/lua_bridge/lua_function.hpp"

#include <string>

#include <lua.hpp>

#include "host/core.hpp"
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

// `third_known`: the ThreeResults shape may read its third result (it touches the game).
int push_failure(const LuaFunction& function, lua_State* L, int entry_top, const char* text, bool third_known) {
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
            if (third_known) lua_pushboolean(L, function.tab_binding_in_force && function.tab_binding_in_force());
            else lua_pushnil(L);
            return 3;
        case Failure::NotCaught:
        case Failure::NeverFails:
            break;
    }
    return 0;
}

// The answer of a game-thread function called on another thread: its failure shape, before
// anything is read or changed.
int refuse_off_game_thread(const LuaFunction& function, const host::LuaMadeSimple::Lua& lua) {
    if (function.failure == Failure::NotCaught || function.failure == Failure::NeverFails) throw Error(kOffGameThread);
    lua_State* L = lua.get_lua_state();
    if (!L) return 0;
    return push_failure(function, L, lua_gettop(L), kOffGameThread, false);
}

}  // namespace

int run(const LuaFunction& function, const host::LuaMadeSimple::Lua& lua) {
    // The row's class first: a function free of the game never asks the host about the thread.
    if (function.thread == Thread::Game && !host::IsInGameThreadRaw()) return refuse_off_game_thread(function, lua);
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
    return push_failure(function, L, entry_top, failure.c_str(), true);
}

}  // namespace lumora::lua
