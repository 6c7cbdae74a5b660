/*
 * Lua entry points for the merchant features, each binding or releasing a shared object and
 * returning a boolean to Lua. invoke_callback and invoke_claim are the invokers handed to the
 * script hooks and the double-click interceptor; each calls a registry-referenced Lua function
 * under lua_pcall. The arguments travel as a light userdata pointing at a CallbackCall on the
 * invoker's C stack, which lives only for that pcall.
 */
#include "lumora/merchant/lua_api.hpp"

#include <lua.hpp>

#include <cstring>

#include "lumora/core/error.hpp"
#include "lumora/detail/detail_action.hpp"
#include "lumora/lua_bridge/arguments.hpp"
#include "lumora/merchant/action_capture.hpp"
#include "lumora/merchant/double_click.hpp"
#include "lumora/merchant/script_hooks.hpp"

namespace lumora::merchant::lua_api {

namespace {

constexpr const char* kArgumentsRequired = "merchant UFunction and callback are required";

// ref is a registry reference; a null slot_button is pushed as nil when passes_slot_button is set.
struct CallbackCall {
    int ref;
    host::UObject* widget;
    bool passes_slot_button;
    host::UObject* slot_button;
};

// Pushes the callback and its arguments and calls it; run under lua_pcall, so that a memory
// error while pushing is caught like an error of the callback.
int call_callback(lua_State* L) {
    // Index 1 is the light userdata the invoker pushed.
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
    // An error here propagates to the invoker's lua_pcall.
    lua_call(L, arguments, 0);
    return 0;
}

constexpr const char* kActionsArguments = "MerchantActions expects owner, operation string, useTab boolean";
constexpr const char* kCallbackRequired = "merchant double-click ownership callback is required";

// Pushes the ownership callback and the widget and calls it for one result; run under
// lua_pcall like call_callback.
int call_claim(lua_State* L) {
    const auto* call = static_cast<const CallbackCall*>(lua_touserdata(L, 1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, call->ref);
    host::LuaType::auto_construct_object(host::LuaMadeSimple::Lua(L), call->widget);
    lua_call(L, 1, 1);
    return 1;
}

// Only a boolean true claims; any other result, even a truthy 1, declines, and a Lua error or a
// full stack gives Failed.
Claim invoke_claim(lua_State* L, int ref, host::UObject* widget) {
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 4)) return Claim::Failed;
    CallbackCall call{ref, widget, false, nullptr};
    lua_pushcfunction(L, call_claim);
    lua_pushlightuserdata(L, &call);
    Claim claim = Claim::Failed;
    if (lua_pcall(L, 1, 1, 0) == LUA_OK)
        claim = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1) ? Claim::Claimed : Claim::Declined;
    // Restores the stack, dropping the result or the error value.
    lua_settop(L, top);
    return claim;
}

}  // namespace

// Empty on success; otherwise the error text, or a fixed message when the error value is not a
// string.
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
    // Not ready gives Lua two results, false and "not_ready"; a bound hook gives one true, and
    // other failures throw.
    if (outcome == BindOutcome::NotReady) {
        lua_pushboolean(L, false);
        lua_pushliteral(L, "not_ready");
        return 2;
    }
    lua_pushboolean(L, true);
    return 1;
}

int merchant_actions(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    // Exactly three arguments; a fourth is an error too.
    if (!L || lua_gettop(L) != 3) throw Error(kActionsArguments);
    lua::require_userdata_argument(L, 1, "actionOwner");
    if (lua_type(L, 2) != LUA_TSTRING || lua_type(L, 3) != LUA_TBOOLEAN) throw Error(kActionsArguments);
    host::UObject* owner = lua::object_argument(lua, 1, "actionOwner");
    // Compared up to the first zero byte, as the game's C strings are.
    const char* operation = lua_tostring(L, 2);
    const bool use_tab = lua_toboolean(L, 3);

    MerchantActionCapture& capture = merchant_action_capture();
    bool answer = true;
    // Only bind and ready answer with their result; takeover, restore and close answer true.
    if (std::strcmp(operation, "bind") == 0) answer = capture.bind(owner);
    else if (std::strcmp(operation, "ready") == 0) answer = capture.ready(owner);
    else if (std::strcmp(operation, "takeover") == 0) capture.takeover(owner, use_tab);
    else if (std::strcmp(operation, "restore") == 0) capture.restore(owner);
    else if (std::strcmp(operation, "close") == 0) capture.close(owner);
    else throw Error("Unsupported MerchantActions operation");
    lua_pushboolean(L, answer);
    return 1;
}

int bind_merchant_double_click(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    lua::require_userdata_argument(L, 1, "actionOwner");
    if (lua_type(L, 2) != LUA_TFUNCTION) throw Error(kCallbackRequired);
    host::UObject* owner = lua::object_argument(lua, 1, "actionOwner");
    // invoke_claim decides ownership; a failed bind throws instead of returning false.
    merchant_double_click().bind(owner, lua::LuaCallbackRef::from_argument(L, 2, kCallbackRequired), &invoke_claim);
    lua_pushboolean(L, true);
    return 1;
}

// The same release, for C++ callers outside Lua.
void release_double_click_after_failure() { merchant_double_click().release(); }

int release_merchant_double_click(const host::LuaMadeSimple::Lua& lua) {
    merchant_double_click().release();
    lua_pushboolean(lua.get_lua_state(), true);
    return 1;
}

int bind_merchant_bulk_action(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    lua::require_userdata_argument(L, 1, "actionOwner");
    lua::require_userdata_argument(L, 2, "bridge");
    host::UObject* owner = lua::object_argument(lua, 1, "actionOwner");
    host::UObject* bridge = lua::object_argument(lua, 2, "bridge");
    // The merchant side has precedence over the shared bridge: the panel detail action goes first.
    detail::panel_detail_action().release();
    detail::merchant_bulk_action().bind(owner, owner, bridge);
    lua_pushboolean(L, true);
    return 1;
}

int release_merchant_bulk_action(const host::LuaMadeSimple::Lua& lua) {
    detail::merchant_bulk_action().release();
    lua_pushboolean(lua.get_lua_state(), true);
    return 1;
}

}  // namespace lumora::merchant::lua_api
