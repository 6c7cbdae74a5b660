#pragma once
// The bodies of the result surfaces' Lua functions, registered by the mod's function registry
// (which checks the argument counts: 7, 1, 0, 2, 0).

#include "host/lua.hpp"

namespace lumora::surfaces::lua_api {

// LumoraSearchNativePublishResultSlots (resultSurface, generation, category, query, page,
// revision, skipDirectFill) -> true.
int publish_result_slots(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeBindResultSurface (resultSurface) -> bound.
int bind_result_surface(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeReleaseResultSurface () -> true.
int release_result_surface(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeBindViewDetailGuard (actionOwner, searchInput) -> bound.
int bind_view_detail_guard(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeReleaseViewDetailGuard () -> true.
int release_view_detail_guard(const host::LuaMadeSimple::Lua& lua);

}  // namespace lumora::surfaces::lua_api
