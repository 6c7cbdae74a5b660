#pragma once
// The bodies of the panel detail action's Lua functions, registered by the mod's function
// registry (which checks the argument counts: 3, 2, 1, 0, 0, 0).

#include "host/lua.hpp"

namespace lumora::detail::lua_api {

// LumoraSearchNativeBindPanelDetailAction (actionOwner, slot, bridge) -> true.
int bind_panel_detail_action(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeRefreshPanelDetailAction (actionOwner, slot) -> replaced.
int refresh_panel_detail_action(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeExecutePanelDetailAction (actionOwner) -> true.
int execute_panel_detail_action(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeReleasePanelDetailAction () -> true.
int release_panel_detail_action(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativePanelDetailActionActive () -> active.
int panel_detail_action_active(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeTakePanelDetailCounters () -> the seven counters (then zero).
int take_panel_detail_counters(const host::LuaMadeSimple::Lua& lua);

}  // namespace lumora::detail::lua_api
