#pragma once
// The bodies of the merchant screens' Lua functions, registered by the mod's function registry.

#include <optional>
#include <string>

#include "host/lua.hpp"

struct lua_State;

namespace lumora::merchant::lua_api {

// LumoraSearchNativeRegisterMerchantHook (function, callback) -> true; or false, "not_ready".
int register_merchant_hook(const host::LuaMadeSimple::Lua& lua);

// Runs a registered merchant callback protected on `state` (see CallbackInvoker).
std::optional<std::string> invoke_callback(lua_State* state, int ref, host::UObject* widget, bool passes_slot_button,
                                           host::UObject* slot_button);

}  // namespace lumora::merchant::lua_api
