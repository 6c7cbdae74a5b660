#pragma once
// Values the mod's layers share; each has this one home.

#include <string_view>

namespace lumora {

// Results per query page, the list widget's child cap and the capabilities table's page size.
inline constexpr int kPageSize = 30;

// The version of the Lua search API reported by the capabilities table.
inline constexpr int kApiVersion = 23;

// Prefix of the mod's log lines.
inline constexpr std::u16string_view kLogPrefix = u"[LumoraPalboxSearch]";

}  // namespace lumora
