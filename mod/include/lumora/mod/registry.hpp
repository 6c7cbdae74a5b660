#pragma once
// The registry of the mod's Lua search API: every function, in registration order.

#include <array>
#include <cstddef>

#include "lumora/lua_bridge/lua_function.hpp"

namespace lumora {

inline constexpr std::size_t kSearchFunctionCount = 49;

// The 49 functions in the order they are registered.
extern const std::array<lua::LuaFunction, kSearchFunctionCount> lua_function_registry;

// Registers the 49 functions as globals of `lua`, in registry order.
void register_search_api(const host::LuaMadeSimple::Lua& lua);

}  // namespace lumora
