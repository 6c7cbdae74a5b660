#pragma once
// The bodies of the condenser bulk selection's Lua functions, registered by the mod's function
// registry (which checks the argument counts: 2, 2, 2, 1, 0).

#include "host/lua.hpp"

namespace lumora::condenser::lua_api {

// LumoraSearchNativeBindCondenserBulkSelection (actionOwner, searchInput) -> true | false, text.
int bind(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativePrepareCondenserBulkSelection (actionOwner, resultSurface) -> true | false, text.
int prepare(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeActivateCondenserBulkSelection (actionOwner, resultSurface) -> true | false, text.
int activate(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeSuspendCondenserBulkSelection (actionOwner) -> suspended.
int suspend(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeReleaseCondenserBulkSelection () -> true.
int release(const host::LuaMadeSimple::Lua& lua);

}  // namespace lumora::condenser::lua_api
