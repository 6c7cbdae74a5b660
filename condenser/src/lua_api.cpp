/*
 * Holds the Lua function bodies. Each reads its object arguments, forwards them to the
 * process-wide interceptor and pushes the outcome. bind, prepare and activate push true, or false
 * and the last error text; suspend and release push one boolean.
 */
#include "lumora/condenser/lua_api.hpp"

#include <lua.hpp>

#include "lumora/condenser/bulk_selection.hpp"
#include "lumora/lua_bridge/arguments.hpp"

namespace lumora::condenser::lua_api {

namespace {

// true, or false and the interceptor's last error.
int push_outcome(lua_State* L, bool succeeded) {
    // The return value is the number of Lua results: 1 on success, or 2 with the error string on
    // failure. lua_pushstring copies the text, so later changes to last_error don't affect it.
    lua_pushboolean(L, succeeded);
    if (succeeded) return 1;
    lua_pushstring(L, condenser_bulk_selection().last_error().c_str());
    return 2;
}

}  // namespace

int bind(const host::LuaMadeSimple::Lua& lua) {
    host::UObject* owner = lua::object_argument(lua, 1, "actionOwner");
    host::UObject* search_input = lua::object_argument(lua, 2, "searchInput");
    return push_outcome(lua.get_lua_state(), condenser_bulk_selection().bind(owner, search_input));
}

int prepare(const host::LuaMadeSimple::Lua& lua) {
    host::UObject* owner = lua::object_argument(lua, 1, "actionOwner");
    host::UObject* surface = lua::object_argument(lua, 2, "resultSurface");
    return push_outcome(lua.get_lua_state(), condenser_bulk_selection().prepare(owner, surface));
}

int activate(const host::LuaMadeSimple::Lua& lua) {
    host::UObject* owner = lua::object_argument(lua, 1, "actionOwner");
    host::UObject* surface = lua::object_argument(lua, 2, "resultSurface");
    return push_outcome(lua.get_lua_state(), condenser_bulk_selection().activate(owner, surface));
}

int suspend(const host::LuaMadeSimple::Lua& lua) {
    host::UObject* owner = lua::object_argument(lua, 1, "actionOwner");
    // A failed suspend sets no error text, so only the boolean is returned.
    lua_pushboolean(lua.get_lua_state(), condenser_bulk_selection().suspend(owner));
    return 1;
}

int release(const host::LuaMadeSimple::Lua& lua) {
    // Always succeeds, which is why true is pushed unconditionally.
    condenser_bulk_selection().release();
    lua_pushboolean(lua.get_lua_state(), true);
    return 1;
}

}  // namespace lumora::condenser::lua_api
