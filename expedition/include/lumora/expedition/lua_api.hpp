#pragma once
// The bodies of the Expedition Tab action's Lua functions, registered by the mod's function
// registry (which checks the argument counts: 2, 0, 3).

#include "host/lua.hpp"

namespace lumora::expedition::lua_api {

// LumoraSearchNativeBindExpeditionTabAction (actionOwner, bridge) -> true.
int bind_tab_action(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeReleaseExpeditionTabAction () -> true.
int release_tab_action(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeConfigureExpeditionTab (actionOwner, bridge, useTab) -> true, nil, bound.
int configure_tab(const host::LuaMadeSimple::Lua& lua);
// Whether the program's Tab binding is in force: the third result of every configure answer.
bool tab_binding_in_force();

}  // namespace lumora::expedition::lua_api
