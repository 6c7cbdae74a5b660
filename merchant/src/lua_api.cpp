#include "lumora/merchant/lua_api.hpp"

#include <lua.hpp>

#include "lumora/core/error.hpp"
#include "lumora/lua_bridge/arguments.hpp"
#include "lumora/merchant/script_hooks.hpp"

namespace lumora::merchant::lua_api {

namespace {

constexpr const char* kArgumentsRequired = "merchant UFunction and callback are required";

struct CallbackCall {
    int ref;
    host::UObject* widget;
    bool passes_slot_button;
    host::UObject* slot_button;
};

// Pushes the callback and its arguments and calls it; run under lua_pcall, so that a memory
// error while pushing is caught like an error of the callback.
int call_callback(lua_State* L) {
    const auto* call = static_cast<const CallbackCall*>(lua_touserdata(L, 1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, call->ref);
    const host::LuaMadeSimple::Lua lua(L);
    host::LuaType::auto_construct_object(lua, call->widget);
    int arguments = 1;
    if (call->passes_slot_button) {
        if (call->slot_button) host::LuaType::auto_construct_object(lua, call->slot_button);
        else lua_pushnil(L);
        arguments = 2;
    }
    lua_call(L, arguments, 0);
    return 0;
}

}  // namespace

std::optional<std::string> invoke_callback(lua_State* L, int ref, host::UObject* widget, bool passes_slot_button,
                                           host::UObject* slot_button) {
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 4)) return std::string("merchant Lua callback failed");
    CallbackCall call{ref, widget, passes_slot_button, slot_button};
    lua_pushcfunction(L, call_callback);
    lua_pushlightuserdata(L, &call);
    std::optional<std::string> failure;
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        std::size_t length = 0;
        const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
        failure = text ? std::string(text, length) : std::string("merchant Lua callback failed");
    }
    lua_settop(L, top);
    return failure;
}

int register_merchant_hook(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    if (!lua::is_function_argument(L, 1) || lua_type(L, 2) != LUA_TFUNCTION) throw Error(kArgumentsRequired);
    // Only the host's function wrappers carry the function metatable.
    auto* function = static_cast<host::UFunction*>(lua::object_argument(lua, 1, "function"));
    lua::LuaCallbackRef callback = lua::LuaCallbackRef::from_argument(L, 2, kArgumentsRequired);
    const BindOutcome outcome = merchant_script_hooks().bind(function, std::move(callback), &invoke_callback);
    if (outcome == BindOutcome::NotReady) {
        lua_pushboolean(L, false);
        lua_pushliteral(L, "not_ready");
        return 2;
    }
    lua_pushboolean(L, true);
    return 1;
}

}  // namespace lumora::merchant::lua_api
