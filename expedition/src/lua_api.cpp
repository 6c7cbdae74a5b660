/*
 * Lua entry points for the Expedition Tab action and the Expedition action capture. Each one
 * resolves the owner and bridge arguments, delegates to the `tab_action` or `action_capture`
 * singletons, and pushes the answers. `capture_action` is a Lua route into the same cycle that the
 * hook fills, taking the return value as a host struct wrapper. `actions_ready`, `release_actions`
 * and `discard_actions` query or consume that cycle together with the authored Tab record.
 */
#include "lumora/expedition/lua_api.hpp"

#include <string>

#include <lua.hpp>

#include "host/property.hpp"

#include "lumora/core/error.hpp"
#include "lumora/expedition/action_capture.hpp"
#include "lumora/expedition/tab_action.hpp"
#include "lumora/lua_bridge/arguments.hpp"
#include "lumora/reflection/parameters.hpp"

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
    // `useTab` must be a real boolean; the message is the error text.
    const bool use_tab = lua::require_boolean_argument(L, 3, "useTab must be boolean");
    expedition_tab_action().configure(owner, bridge, use_tab);
    // Three results: true, nil, and whether the program's binding is bound after configure, so Lua
    // learns which Tab is in force.
    lua_pushboolean(L, true);
    lua_pushnil(L);
    lua_pushboolean(L, tab_binding_in_force());
    return 3;
}

int bind_action_capture(const host::LuaMadeSimple::Lua& lua) {
    host::UObject* widget = lua::object_argument(lua, 1, "actionOwner");
    lua_pushboolean(lua.get_lua_state(), expedition_action_capture().bind(widget));
    return 1;
}

int release_action_capture(const host::LuaMadeSimple::Lua& lua) {
    expedition_action_capture().release();
    lua_pushboolean(lua.get_lua_state(), true);
    return 1;
}

int capture_action(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    host::UObject* owner = lua::object_argument(lua, 1, "actionOwner");
    const std::string action = lua::require_string_argument(L, 2, "action");
    // The wrapper is accepted only while the registration it came from is running (the host
    // clears its address afterwards), and only when it is a struct return value of its own type.
    host::StructValueRef value;
    // Fills `value` and returns whether argument 3 is a struct wrapper at all.
    const bool wrapper = host::LuaType::read_struct_value(lua, 3, value);
    const auto* property = reinterpret_cast<const host::FProperty*>(value.property);
    // The property must be a struct property whose struct matches the wrapper's type, and its
    // address must be non-null.
    if (!wrapper || !value.address || !reflection::is_kind<host::FStructProperty>(property) ||
        static_cast<const host::FStructProperty*>(property)->GetStruct() != value.type)
        throw Error("RegisterActionBinding return wrapper contract mismatch");
    // Any other text becomes an empty key, which `capture` rejects as "Unsupported Expedition
    // action key".
    const std::u16string text = action == "UICancel" ? u"UICancel" : action == "UIEscape" ? u"UIEscape"
                              : action == "UITab"    ? u"UITab"
                                                     : u"";
    expedition_action_cycle().capture(owner, text, property, value.address);
    lua_pushboolean(L, true);
    return 1;
}

int actions_ready(const host::LuaMadeSimple::Lua& lua) {
    host::UObject* widget = lua::object_argument(lua, 1, "actionOwner");
    const actions::ActionRegistrationRecord& record = authored_tab();
    // Ready needs a complete cycle and an authored record of this same widget that still holds a
    // registration. `complete` can throw if the widget has no UnregisterActionBinding.
    const bool ready = expedition_action_cycle().complete(widget) && record.owner().Get() == widget && record.holds_registration();
    lua_pushboolean(lua.get_lua_state(), ready);
    return 1;
}

int release_actions(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    const int count = lua_gettop(L);
    // Accepts one or two arguments only; a third is an error rather than ignored.
    if (count < 1 || count > 2) throw Error("ReleaseExpeditionActions expects owner and optional preserveTab");
    host::UObject* widget = lua::object_argument(lua, 1, "actionOwner");
    bool preserve_tab = false;
    // Without a second argument `preserve_tab` stays false, so the Tab is removed too.
    if (count == 2) preserve_tab = lua::require_boolean_argument(L, 2, "preserveTab must be boolean");
    expedition_action_cycle().release_actions(widget, preserve_tab);
    lua_pushboolean(L, true);
    return 1;
}

int discard_actions(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    bool discarded = true;
    // With an owner, an open cycle of another widget survives and false is returned. Without one,
    // the cycle is discarded unconditionally and true is returned.
    if (lua_gettop(L) >= 1) discarded = expedition_action_cycle().discard_for(lua::object_argument(lua, 1, "actionOwner"));
    else expedition_action_cycle().discard();
    lua_pushboolean(L, discarded);
    return 1;
}

// True only while the program's binding is registered with a handle and both owner and bridge
// still resolve.
bool tab_binding_in_force() { return expedition_tab_action().bound(); }

}  // namespace lumora::expedition::lua_api
