#include "test_hooks.hpp"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <lua.hpp>

namespace runner {

namespace {

TestHooks* hooks_of(lua_State* L) { return static_cast<TestHooks*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Runs `body` and turns an escaping exception into a Lua error once no C++ frame with a
// destructor is left (lua_error does not unwind C++ frames).
template <void (*Body)(lua_State*)>
int guarded(lua_State* L) {
    char message[512];
    try {
        Body(L);
        return 0;
    } catch (const std::exception& error) {
        std::snprintf(message, sizeof message, "%s", error.what());
    }
    return luaL_error(L, "%s", message);
}

// Values that cross from one Lua state to another: copied, not shared.
bool crosses(int type) { return type == LUA_TNIL || type == LUA_TBOOLEAN || type == LUA_TNUMBER || type == LUA_TSTRING; }

// Pushes onto `to` a copy of the value at `index` of `from` (a type that crosses).
void copy_value(lua_State* from, int index, lua_State* to) {
    switch (lua_type(from, index)) {
        case LUA_TBOOLEAN:
            lua_pushboolean(to, lua_toboolean(from, index));
            break;
        case LUA_TNUMBER:
            if (lua_isinteger(from, index)) lua_pushinteger(to, lua_tointeger(from, index));
            else lua_pushnumber(to, lua_tonumber(from, index));
            break;
        case LUA_TSTRING: {
            std::size_t length = 0;
            const char* text = lua_tolstring(from, index, &length);
            lua_pushlstring(to, text, length);
            break;
        }
        default:
            lua_pushnil(to);
    }
}

// The main thread of the Lua state `L` belongs to.
lua_State* main_thread(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* main = lua_tothread(L, -1);
    lua_pop(L, 1);
    return main;
}

// Sim.run_in_state(i, chunk, ...): the chunk runs in state i with copies of the arguments and
// its results are copied back. In the caller's own Lua state (the caller may be a coroutine of
// it) the chunk runs on the calling thread; in another state on that state's main thread, whose
// stack is left as it was found. No C++ object lives in this frame: Lua errors are raised here.
int run_in_state(lua_State* L) {
    TestHooks* hooks = hooks_of(L);
    const lua_Integer index = luaL_checkinteger(L, 1);
    std::size_t chunk_length = 0;
    const char* chunk = luaL_checklstring(L, 2, &chunk_length);
    if (hooks->finished()) return luaL_error(L, "Sim.run_in_state: the runner has finished");
    const int count = hooks->state_count();
    if (index < 1 || index > count) return luaL_error(L, "Sim.run_in_state: no Lua state %I (there are %d)", static_cast<LUAI_UACINT>(index), count);
    const int top = lua_gettop(L);
    const int argument_count = top - 2;
    for (int i = 3; i <= top; ++i)
        if (!crosses(lua_type(L, i)))
            return luaL_error(L, "Sim.run_in_state: argument %d is a %s (only nil, boolean, number and string cross states)", i - 2,
                              luaL_typename(L, i));

    lua_State* target = hooks->state(static_cast<int>(index) - 1);
    lua_State* X = main_thread(L) == target ? L : target;
    const int base = lua_gettop(X);
    if (!lua_checkstack(X, argument_count + 1)) return luaL_error(L, "Sim.run_in_state: too many arguments");
    int status = luaL_loadbufferx(X, chunk, chunk_length, "=Sim.run_in_state", "t");
    if (status == LUA_OK) {
        for (int i = 3; i <= top; ++i) {
            if (X == L) lua_pushvalue(L, i);
            else copy_value(L, i, X);
        }
        status = lua_pcall(X, argument_count, LUA_MULTRET, 0);
    }
    if (status != LUA_OK) {
        if (X != L) {
            if (lua_type(X, -1) == LUA_TSTRING || lua_type(X, -1) == LUA_TNUMBER) copy_value(X, -1, L);
            else lua_pushfstring(L, "(error object is a %s value)", luaL_typename(X, -1));
            lua_settop(X, base);
        } else if (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER) {
            lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, -1));
        }
        return lua_error(L);
    }

    const int result_count = lua_gettop(X) - base;
    for (int i = 1; i <= result_count; ++i) {
        const int type = lua_type(X, base + i);
        if (!crosses(type)) {
            if (X != L) lua_settop(X, base);
            return luaL_error(L, "Sim.run_in_state: result %d is a %s (only nil, boolean, number and string cross states)", i,
                              lua_typename(L, type));
        }
    }
    if (X == L) return result_count;
    if (!lua_checkstack(L, result_count)) {
        lua_settop(X, base);
        return luaL_error(L, "Sim.run_in_state: too many results");
    }
    for (int i = 1; i <= result_count; ++i) copy_value(X, base + i, L);
    lua_settop(X, base);
    return result_count;
}

// Sim.lua_stop([name]): the mod's Lua-stop hook now, with `name` (UTF-8; default the runner's
// mod name) and the script's states, which stay open.
void lua_stop_body(lua_State* L) {
    TestHooks* hooks = hooks_of(L);
    hooks->require_running("Sim.lua_stop");
    if (lua_isnoneornil(L, 1)) {
        hooks->stop_lua(hooks->mod_name());
        return;
    }
    if (lua_type(L, 1) != LUA_TSTRING) throw std::runtime_error("Sim.lua_stop takes a Lua mod name (a string) or nothing");
    std::size_t length = 0;
    const char* name = lua_tolstring(L, 1, &length);
    std::u16string wide;
    try {
        wide = host_model::widen(std::string_view(name, length));
    } catch (const std::exception&) {
        throw std::runtime_error("Sim.lua_stop: the Lua mod name is not valid UTF-8");
    }
    hooks->stop_lua(wide);
}

// Sim.uninstall(): uninstall_mod now; the runner's end then uninstalls nothing.
void uninstall_body(lua_State* L) {
    TestHooks* hooks = hooks_of(L);
    hooks->require_running("Sim.uninstall");
    hooks->uninstall_now();
}

}  // namespace

TestHooks::TestHooks(host::CppUserModBase* mod, UninstallMod uninstall, std::u16string mod_name)
    : mod_(mod), uninstall_(uninstall), mod_name_(std::move(mod_name)) {}

void TestHooks::install(host_model::LuaModStates& states) {
    states_ = &states;
    static const luaL_Reg functions[] = {
        {"run_in_state", run_in_state},
        {"lua_stop", guarded<lua_stop_body>},
        {"uninstall", guarded<uninstall_body>},
        {nullptr, nullptr},
    };
    for (int i = 0; i < states.count(); ++i) {
        lua_State* L = states.state(i).get_lua_state();
        if (lua_getglobal(L, "Sim") != LUA_TTABLE) throw std::logic_error("the runner's Sim functions need the simulated game's Sim table");
        lua_pushlightuserdata(L, this);
        luaL_setfuncs(L, functions, 1);
        lua_pop(L, 1);
    }
}

void TestHooks::finish() {
    host_model::refuse_next_registrations(0);
    host_model::refuse_next_unregistrations(0);
    if (mod_ && !lua_stopped_) stop_lua(mod_name_);
    if (mod_) uninstall_now();
    finished_ = true;
}

lua_State* TestHooks::state(int i) const { return states_->state(i).get_lua_state(); }
int TestHooks::state_count() const { return states_->count(); }

void TestHooks::require_running(const char* function) const {
    if (finished_) throw std::runtime_error(std::string(function) + ": the runner has finished");
}

void TestHooks::stop_lua(std::u16string_view name) {
    if (!mod_) throw std::runtime_error("the mod is uninstalled");
    host_model::LuaModStates& states = *states_;
    mod_->on_lua_stop(name, states.state(0), states.state(1), states.state(2), states.fourth());
    lua_stopped_ = true;
}

void TestHooks::uninstall_now() {
    if (!mod_) throw std::runtime_error("the mod is uninstalled");
    uninstall_(std::exchange(mod_, nullptr));
}

}  // namespace runner
