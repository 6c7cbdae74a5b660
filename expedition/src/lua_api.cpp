#include "lumora/expedition/lua_api.hpp"

#include <lua.hpp>

#include "lumora/expedition/tab_action.hpp"
#include "lumora/lua_bridge/arguments.hpp"

namespace lumora::expedition::lua_api {

int bind_tab_action(const host::LuaMadeSimple::Lua& lua) {
    host::UObject* owner = lua::object_argument(lua, 1, "actionOwner");
    host::UObject* bridge = lua::object_argument(lua, 2, "bridge");
    expedition_tab_action().bind(owner, bridge);
    lua_pushboolean(lua.get_lua_state(), true);
    return 1;
}

int release_tab_action(const host::LuaMadeSimple::Lua& lua) {
    expedition_tab_action().release();
    lua_pushboolean(lua.get_lua_state(), true);
    return 1;
}

int configure_tab(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    host::UObject* owner = lua::object_argument(lua, 1, "actionOwner");
    host::UObject* bridge = lua::object_argument(lua, 2, "bridge");
    const bool use_tab = lua::require_boolean_argument(L, 3, "useTab must be boolean");
    expedition_tab_action().configure(owner, bridge, use_tab);
    lua_pushboolean(L, true);
    lua_pushnil(L);
    lua_pushboolean(L, tab_binding_in_force());
    return 3;
}

bool tab_binding_in_force() { return expedition_tab_action().bound(); }

}  // namespace lumora::expedition::lua_api
