#pragma once
// The Lua functions that belong to the bridge itself.

#include <string_view>

#include "host/lua.hpp"

namespace lumora::lua {

// [-0, +1, m] LumoraSearchNativeCapabilities: the feature table (arguments ignored).
int capabilities(const host::LuaMadeSimple::Lua& lua);

// [-0, +1, -] LumoraSearchNativeNowMicroseconds: the steady clock in microseconds (arguments ignored).
int now_microseconds(const host::LuaMadeSimple::Lua& lua);

// [-0, +1, m] LumoraNativeSettingsInputPath in its two variants: SHIMLOADER_MOD_DIR followed by the
// variant's suffix, as UTF-8, or nil when the variable is unset or empty. An environment
// value that is not valid UTF-16 raises an error that leaves the function.
int settings_input_path_main(const host::LuaMadeSimple::Lua& lua);
int settings_input_path_sibling(const host::LuaMadeSimple::Lua& lua);

inline constexpr std::u16string_view kMainSettingsInputSuffix = u"/quillvane-Lumora/Scripts/LumoraSettingsInput.dll";
inline constexpr std::u16string_view kSiblingSettingsInputSuffix = u"/quillvane-Tarnwick/Scripts/TarnwickSettingsInput.dll";

}  // namespace lumora::lua
