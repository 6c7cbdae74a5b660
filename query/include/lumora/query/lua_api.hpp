#pragma once
// The bodies of the query Lua functions, registered by the mod's function registry.

#include "host/lua.hpp"

namespace lumora::query::lua_api {

// LumoraSearchNativeQuery (generation, category, query, page) -> {status = "ready", total,
// pageCount, revision, restoreNativePage, results}; failures throw lumora::Error for the status
// failure shape.
int query(const host::LuaMadeSimple::Lua& lua);

// LumoraSearchNativeMatchSource (generation, category, query, source) -> {status, matched,
// stableId (when "ready"), revision}; failures throw lumora::Error for the status failure shape.
int match_source(const host::LuaMadeSimple::Lua& lua);

}  // namespace lumora::query::lua_api
