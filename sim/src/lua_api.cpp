// The `Sim` table: what a script run by the runner can do to the simulated world.

#include <cstdio>
#include <exception>
#include <string>

#include <lua.hpp>

#include "host/lua.hpp"
#include "lumora/sim/game.hpp"

namespace lumora::sim {

namespace {

using namespace host_model;

// Runs `body` and turns an escaping exception into a Lua error once no C++ frame with a
// destructor is left (lua_error does not unwind C++ frames).
template <int (*Body)(lua_State*)>
int guarded(lua_State* L) {
    char message[512];
    try {
        return Body(L);
    } catch (const std::exception& error) {
        std::snprintf(message, sizeof message, "%s", error.what());
    }
    return luaL_error(L, "%s", message);
}

UObject* object_at(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA) {
        luaL_typeerror(L, index, "object");
        return nullptr;
    }
    return host::LuaMadeSimple::Lua(L).get_userdata(index);
}

void push_utf8(lua_State* L, std::u16string_view text) {
    std::string utf8 = narrow(text);
    lua_pushlstring(L, utf8.data(), utf8.size());
}

int sim_tick(lua_State* L) {
    lua_Integer count = luaL_optinteger(L, 1, 1);
    for (lua_Integer i = 0; i < count; ++i) tick();
    return 0;
}

int sim_log(lua_State* L) {
    const auto& lines = output_lines();
    lua_createtable(L, static_cast<int>(lines.size()), 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        push_utf8(L, lines[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

int sim_find(lua_State* L) {
    std::size_t length = 0;
    const char* path = luaL_checklstring(L, 1, &length);
    UObject* object = UObjectGlobals::FindObject(widen(std::string_view(path, length)).c_str());
    if (!object) lua_pushnil(L);
    else push_object_with_internal_type(L, object, 0);
    return 1;
}

int sim_destroy(lua_State* L) {
    destroy_object(object_at(L, 1));
    return 0;
}

int sim_is_live(lua_State* L) {
    UObject* object = object_at(L, 1);
    lua_pushboolean(L, object && !is_destroyed(object));
    return 1;
}

int sim_game_thread(lua_State* L) {
    if (lua_isnoneornil(L, 1)) override_game_thread(std::nullopt);
    else override_game_thread(lua_toboolean(L, 1) != 0);
    return 0;
}

int sim_callbacks(lua_State* L) {
    auto callbacks = registered_callbacks();
    lua_createtable(L, static_cast<int>(callbacks.size()), 0);
    for (std::size_t i = 0; i < callbacks.size(); ++i) {
        lua_createtable(L, 0, 3);
        push_utf8(L, callbacks[i].kind);
        lua_setfield(L, -2, "kind");
        push_utf8(L, callbacks[i].owner_mod_name);
        lua_setfield(L, -2, "owner");
        push_utf8(L, callbacks[i].hook_name);
        lua_setfield(L, -2, "hook");
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

// Sim.userdata(obj_or_nil, internal_type): the object wrapped with a chosen internal type, to
// try what a function does with wrappers of every shape.
int sim_userdata(lua_State* L) {
    UObject* object = lua_isnil(L, 1) ? nullptr : object_at(L, 1);
    push_object_with_internal_type(L, object, static_cast<int>(luaL_checkinteger(L, 2)));
    return 1;
}

}  // namespace

void install_lua_api(lua_State* L) {
    static const luaL_Reg functions[] = {
        {"tick", guarded<sim_tick>},
        {"log", guarded<sim_log>},
        {"find", guarded<sim_find>},
        {"destroy", guarded<sim_destroy>},
        {"is_live", guarded<sim_is_live>},
        {"game_thread", guarded<sim_game_thread>},
        {"callbacks", guarded<sim_callbacks>},
        {"userdata", guarded<sim_userdata>},
        {nullptr, nullptr},
    };
    luaL_newlib(L, functions);
    lua_setglobal(L, "Sim");
}

}  // namespace lumora::sim
