/*
 * Unpacks Lua arguments into native calls on the publication routine and the two process-wide
 * interceptors, and pushes one boolean back each time. Errors raised by the argument helpers or by
 * publication are not caught here, so publish pushes true only when nothing raised. Both releases
 * answer true at once, because the interceptor itself defers the actual unregistration.
 */
#include "lumora/surfaces/lua_api.hpp"

#include <lua.hpp>

#include "lumora/lua_bridge/arguments.hpp"
#include "lumora/query/query.hpp"
#include "lumora/snapshot/database.hpp"
#include "lumora/surfaces/interceptors.hpp"
#include "lumora/surfaces/publication.hpp"

namespace lumora::surfaces::lua_api {

int publish_result_slots(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    PublicationRequest request;
    request.surface = lua::object_argument(lua, 1, "resultSurface");
    request.generation = lua::require_integer_argument(L, 2, "generation");
    request.category = query::parse_category(lua::require_string_argument(L, 3, "category"));
    request.query = query::convert_query(lua::require_string_argument(L, 4, "query"));
    request.page = lua::require_integer_argument(L, 5, "page");
    request.revision = lua::require_integer_argument(L, 6, "revision");
    // The seventh argument is read loosely: nil, false or an absent value all count as false
    // instead of raising.
    request.skip_direct_fill = lua_toboolean(L, 7) != 0;
    surfaces::publish_result_slots(snapshot::snapshot_database(), request);
    lua_pushboolean(L, true);
    return 1;
}

int bind_result_surface(const host::LuaMadeSimple::Lua& lua) {
    host::UObject* surface = lua::object_argument(lua, 1, "resultSurface");
    // The bind's answer is pushed as it is. False covers a null, destroyed or mismatching surface,
    // and also the case where both slots already hold live surfaces.
    const bool bound = result_page_interceptor().bind(surface);
    lua_pushboolean(lua.get_lua_state(), bound);
    return 1;
}

int release_result_surface(const host::LuaMadeSimple::Lua& lua) {
    result_page_interceptor().release();
    lua_pushboolean(lua.get_lua_state(), true);
    return 1;
}

int bind_view_detail_guard(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    // Both arguments are checked as userdata before either is read as an object, so a wrong type
    // is reported before bind sees it.
    lua::require_userdata_argument(L, 1, "actionOwner");
    lua::require_userdata_argument(L, 2, "searchInput");
    host::UObject* owner = lua::object_argument(lua, 1, "actionOwner");
    host::UObject* search_input = lua::object_argument(lua, 2, "searchInput");
    const bool bound = view_detail_interceptor().bind(owner, search_input);
    lua_pushboolean(L, bound);
    return 1;
}

int release_view_detail_guard(const host::LuaMadeSimple::Lua& lua) {
    // Release answers true even when nothing was bound.
    view_detail_interceptor().release();
    lua_pushboolean(lua.get_lua_state(), true);
    return 1;
}

}  // namespace lumora::surfaces::lua_api
