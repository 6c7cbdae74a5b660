/*
 * Exposes the panel detail action, the detail-return activation and the inspection skill action to
 * Lua. Each function reads its arguments from the Lua stack and forwards them to a shared instance
 * reached through an accessor. It then returns one boolean, or a table of counters, as its single
 * result. Binding the panel action first checks that the merchant bulk action, which uses the same
 * bridge, is neither holding it nor blocked. Any `Error` thrown by a check or a forwarded call
 * leaves the function before a result is pushed.
 */
#include "lumora/detail/lua_api.hpp"

#include <lua.hpp>

#include "lumora/core/error.hpp"
#include "lumora/detail/detail_action.hpp"
#include "lumora/detail/detail_return.hpp"
#include "lumora/detail/inspection.hpp"
#include "lumora/lua_bridge/arguments.hpp"

namespace lumora::detail::lua_api {

int bind_panel_detail_action(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    // All three types are checked before any object is resolved, so a wrong third argument fails
    // before the first two are turned into objects.
    lua::require_userdata_argument(L, 1, "actionOwner");
    lua::require_userdata_argument(L, 2, "slot");
    lua::require_userdata_argument(L, 3, "bridge");
    host::UObject* owner = lua::object_argument(lua, 1, "actionOwner");
    host::UObject* slot = lua::object_argument(lua, 2, "slot");
    host::UObject* bridge = lua::object_argument(lua, 3, "bridge");
    const DetailActionBinding& merchant = merchant_bulk_action();
    // A blocked merchant binding also refuses the bind: blocking follows an unregistration the
    // game refused, so its registration on the bridge may still stand.
    if (merchant.blocked() || merchant.active()) throw Error("merchant bulk action already owns the shared bridge");
    panel_detail_action().bind(owner, slot, bridge);
    lua_pushboolean(L, true);
    return 1;
}

int refresh_panel_detail_action(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    lua::require_userdata_argument(L, 1, "actionOwner");
    lua::require_userdata_argument(L, 2, "slot");
    host::UObject* owner = lua::object_argument(lua, 1, "actionOwner");
    host::UObject* slot = lua::object_argument(lua, 2, "slot");
    // The refresh result goes back to Lua unchanged as the single boolean.
    lua_pushboolean(L, panel_detail_action().refresh(owner, slot));
    return 1;
}

int execute_panel_detail_action(const host::LuaMadeSimple::Lua& lua) {
    host::UObject* owner = lua::object_argument(lua, 1, "actionOwner");
    panel_detail_action().execute(owner);
    lua_pushboolean(lua.get_lua_state(), true);
    return 1;
}

int release_panel_detail_action(const host::LuaMadeSimple::Lua& lua) {
    panel_detail_action().release();
    lua_pushboolean(lua.get_lua_state(), true);
    return 1;
}

int panel_detail_action_active(const host::LuaMadeSimple::Lua& lua) {
    lua_pushboolean(lua.get_lua_state(), panel_detail_action().active());
    return 1;
}

int take_panel_detail_counters(const host::LuaMadeSimple::Lua& lua) {
    // The counters struct is taken once and copied into a Lua table keyed by the names below.
    const DetailActionCounters counters = panel_detail_action().take_counters();
    lua_State* L = lua.get_lua_state();
    // The table is preallocated for the seven named fields and no array part.
    lua_createtable(L, 0, 7);
    const std::pair<const char*, std::uint64_t> fields[] = {
        {"bindCalls", counters.bindCalls},
        {"reusedBindings", counters.reusedBindings},
        {"registrationAttempts", counters.registrationAttempts},
        {"registrations", counters.registrations},
        {"releaseCalls", counters.releaseCalls},
        {"emptyReleases", counters.emptyReleases},
        {"unregistrations", counters.unregistrations},
    };
    for (const auto& [name, value] : fields) {
        lua_pushinteger(L, static_cast<lua_Integer>(value));
        // `lua_setfield` pops the integer into the table at -2, leaving the table on top as the
        // one returned value.
        lua_setfield(L, -2, name);
    }
    return 1;
}

int bind_detail_return_activation(const host::LuaMadeSimple::Lua& lua) {
    host::UObject* owner = lua::object_argument(lua, 1, "actionOwner");
    // Lua receives the activation's own bind answer, not a fixed true.
    lua_pushboolean(lua.get_lua_state(), detail_return_activation().bind(owner));
    return 1;
}

int take_detail_return_activation(const host::LuaMadeSimple::Lua& lua) {
    host::UObject* owner = lua::object_argument(lua, 1, "actionOwner");
    // Returns whether the activation for this owner was taken, as reported by `take`.
    lua_pushboolean(lua.get_lua_state(), detail_return_activation().take(owner));
    return 1;
}

int release_detail_return_activation(const host::LuaMadeSimple::Lua& lua) {
    detail_return_activation().release();
    lua_pushboolean(lua.get_lua_state(), true);
    return 1;
}

int bind_inspection_skill_action(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    lua::require_userdata_argument(L, 1, "actionOwner");
    lua::require_userdata_argument(L, 2, "renderer");
    // A strict type check is needed because `lua_toboolean` alone would read any value other than
    // nil or false, such as 0 or a string, as true.
    if (lua_type(L, 3) != LUA_TBOOLEAN) throw Error("inspection skill action persistent flag must be boolean");
    host::UObject* owner = lua::object_argument(lua, 1, "actionOwner");
    host::UObject* renderer = lua::object_argument(lua, 2, "renderer");
    inspection_skill_action().bind(owner, renderer, lua_toboolean(L, 3));
    lua_pushboolean(L, true);
    return 1;
}

int release_inspection_skill_action(const host::LuaMadeSimple::Lua& lua) {
    inspection_skill_action().release();
    lua_pushboolean(lua.get_lua_state(), true);
    return 1;
}

}  // namespace lumora::detail::lua_api
