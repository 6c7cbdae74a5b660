#pragma once
// The bodies of the detail actions' Lua functions (the panel detail action, the detail return
// activation, the inspection skill action), registered by the mod's function registry, which
// checks the argument counts.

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

// LumoraSearchNativeBindDetailReturnActivation (actionOwner) -> bound.
int bind_detail_return_activation(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeTakeDetailReturnActivation (actionOwner) -> an activation was taken.
int take_detail_return_activation(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeReleaseDetailReturnActivation () -> true.
int release_detail_return_activation(const host::LuaMadeSimple::Lua& lua);

// LumoraSearchNativeBindInspectionSkillAction (actionOwner, renderer, persistent) -> true.
int bind_inspection_skill_action(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeReleaseInspectionSkillAction () -> true.
int release_inspection_skill_action(const host::LuaMadeSimple::Lua& lua);

}  // namespace lumora::detail::lua_api
