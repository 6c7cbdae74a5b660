#pragma once
// The bodies of the Expedition Tab action's Lua functions, registered by the mod's function
// registry (which checks the argument counts).

#include "host/lua.hpp"

namespace lumora::expedition::lua_api {

// LumoraSearchNativeBindExpeditionTabAction (actionOwner, bridge) -> true.
int bind_tab_action(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeReleaseExpeditionTabAction () -> true.
int release_tab_action(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeConfigureExpeditionTab (actionOwner, bridge, useTab) -> true, nil, bound.
int configure_tab(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeBindExpeditionActionCapture (actionOwner) -> bound.
int bind_action_capture(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeReleaseExpeditionActionCapture () -> true.
int release_action_capture(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeCaptureExpeditionAction (actionOwner, action, returnParam) -> true.
int capture_action(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeExpeditionActionsReady (actionOwner) -> ready.
int actions_ready(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeReleaseExpeditionActions (actionOwner [, preserveTab]) -> true. Checks its own
// argument count.
int release_actions(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeDiscardExpeditionActions ([actionOwner]) -> discarded.
int discard_actions(const host::LuaMadeSimple::Lua& lua);
// Whether the program's Tab binding is in force: the third result of every configure answer.
bool tab_binding_in_force();

}  // namespace lumora::expedition::lua_api
