#pragma once
// The bodies of the merchant screens' Lua functions, registered by the mod's function registry.

#include <optional>
#include <string>

#include "host/lua.hpp"

struct lua_State;

namespace lumora::merchant::lua_api {

// LumoraSearchNativeRegisterMerchantHook (function, callback) -> true; or false, "not_ready".
int register_merchant_hook(const host::LuaMadeSimple::Lua& lua);

// LumoraSearchNativeMerchantActions (actionOwner, operation, useTab) -> the operation's answer.
// Checks its own argument count.
int merchant_actions(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeBindMerchantDoubleClick (actionOwner, callback) -> true. Every failure, the
// argument count's too, is undone by release_double_click_after_failure.
int bind_merchant_double_click(const host::LuaMadeSimple::Lua& lua);
void release_double_click_after_failure();
// LumoraSearchNativeReleaseMerchantDoubleClick () -> true.
int release_merchant_double_click(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeBindMerchantBulkAction (actionOwner, bridge) -> true.
int bind_merchant_bulk_action(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeReleaseMerchantBulkAction () -> true.
int release_merchant_bulk_action(const host::LuaMadeSimple::Lua& lua);

// Runs a registered merchant callback protected on `state` (see CallbackInvoker).
std::optional<std::string> invoke_callback(lua_State* state, int ref, host::UObject* widget, bool passes_slot_button,
                                           host::UObject* slot_button);

}  // namespace lumora::merchant::lua_api
