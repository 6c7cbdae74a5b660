/*
 * Implements the bridge's own Lua functions: a capabilities table, a microsecond clock and two
 * settings paths. Capabilities fills a fresh table key by key with set_boolean and direct field
 * writes, then returns it as the one result. Both path functions share one helper that reads
 * SHIMLOADER_MOD_DIR in two calls (sizing, then reading), appends the variant's suffix to the raw
 * UTF-16 value and converts it to UTF-8 before pushing.
 */
#include "lumora/lua_bridge/bridge_functions.hpp"

#include <string>
#include <vector>

#include <lua.hpp>

#include "lumora/core/constants.hpp"
#include "lumora/core/text.hpp"
#include "lumora/platform/platform.hpp"

namespace lumora::lua {

namespace {

// Expects the target table on top: after the boolean is pushed, the table sits at -2, and
// lua_setfield pops the value.
void set_boolean(lua_State* L, const char* key, bool value) {
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}

int push_settings_input_path(lua_State* L, std::u16string_view suffix) {
    static constexpr char16_t kVariable[] = u"SHIMLOADER_MOD_DIR";
    // The first call passes no buffer and only asks for the size; a zero answer is reported as
    // nil.
    const std::uint32_t size = platform::environment_variable(kVariable, nullptr, 0);
    if (size == 0) {
        lua_pushnil(L);
        return 1;
    }
    std::vector<char16_t> buffer(size);
    const std::uint32_t read = platform::environment_variable(kVariable, buffer.data(), size);
    // Only a read strictly below the buffer size is used as the text's length; zero or a read
    // reaching the size yields nil.
    if (read == 0 || read >= size) {
        lua_pushnil(L);
        return 1;
    }
    std::u16string path(buffer.data(), read);
    path += suffix;
    // Conversion throws on invalid UTF-16 before anything has been pushed, so the error leaves
    // with the stack untouched.
    const std::string utf8 = utf16_to_utf8(path);
    lua_pushlstring(L, utf8.data(), utf8.size());
    return 1;
}

}  // namespace

int capabilities(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    // Sixteen is only a preallocation hint; the nineteen fields written make the table grow once.
    lua_createtable(L, 0, 16);
    set_boolean(L, "available", true);
    lua_pushinteger(L, kApiVersion);
    lua_setfield(L, -2, "apiVersion");
    lua_pushinteger(L, kPageSize);
    lua_setfield(L, -2, "pageSize");
    lua_pushstring(L, "native_snapshot");
    lua_setfield(L, -2, "architecture");
    // Twelve feature flags, all true; with the four fields above, buildId and the two below, the
    // table holds nineteen keys.
    for (const char* key : {"pageInterception", "nativeResultPublication", "viewDetailFocusGuard",
                            "detailReturnActivation", "scopedExpeditionActionCapture", "condenserBulkSelection",
                            "panelDetailActionPrototype", "panelDetailAction", "panelDetailActionRefresh",
                            "releasedExpeditionTabAction", "configurableTabOwnership",
                            "merchantHookRegistrationByObject"})
        set_boolean(L, key, true);
    // The build id carries the API version as decimal text, so a version of 23 gives
    // "palbox-search-api-23".
    const std::string build_id = "palbox-search-api-" + std::to_string(kApiVersion);
    lua_pushlstring(L, build_id.data(), build_id.size());
    lua_setfield(L, -2, "buildId");
    set_boolean(L, "pagedHydration", true);
    set_boolean(L, "inspectionSkillAction", true);
    return 1;
}

int now_microseconds(const host::LuaMadeSimple::Lua& lua) {
    // Integer division truncates toward zero: 1,234,567 ns reports 1234 microseconds.
    lua_pushinteger(lua.get_lua_state(), static_cast<lua_Integer>(platform::steady_now_nanoseconds() / 1000));
    return 1;
}

int settings_input_path_main(const host::LuaMadeSimple::Lua& lua) {
    return push_settings_input_path(lua.get_lua_state(), kMainSettingsInputSuffix);
}

int settings_input_path_sibling(const host::LuaMadeSimple::Lua& lua) {
    return push_settings_input_path(lua.get_lua_state(), kSiblingSettingsInputSuffix);
}

}  // namespace lumora::lua
