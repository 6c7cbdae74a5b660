#pragma once

#include <cstddef>
#include <cstdint>

namespace lumora::settings_input {

class SettingsPlatform;

// Finds, in the loaded 64-bit executable image starting at `image`, the import address table
// entry through which the executable calls XInputGetState: the first entry, over the import
// descriptors of xinput1_3.dll, xinput1_4.dll and xinput9_1_0.dll (module names compared
// without regard to case), that is imported by ordinal 2, by the exact name "XInputGetState",
// or, when the descriptor has no name table, holds the module's export with ordinal 2 (looked
// up through `platform`). Answers null for a null image, an image that is not a 64-bit PE
// image, one without an import directory, one whose tables reach outside the image, an entry
// that is not 8-byte aligned, or when no entry matches.
std::uint64_t* find_get_state_import(std::byte* image, SettingsPlatform& platform);

}  // namespace lumora::settings_input
