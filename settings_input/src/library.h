#pragma once

// Process-wide objects of the library. Internal: nothing here is exported from the library.

#include "interception.h"
#include "keyboard_watch.h"
#include "platform.h"
#include "settings_input_state.h"

namespace lumora::settings_input {

struct SettingsInputLibrary {
    SettingsInputState state;
    ControllerInterception interception;
    KeyboardWatch keyboard;
};

// The library's single instance, created on first use. Its destruction at unload touches
// neither the game's import table nor its window.
SettingsInputLibrary& library();

// The platform every export and callback uses: the Windows system on Windows; elsewhere a
// platform with no executable image, no windows and no keys.
SettingsPlatform& platform();

// Test-only: makes `replacement` the process-wide platform (null restores the default) and
// answers the previous one. Not for use while another thread is inside the library.
SettingsPlatform* set_platform_for_testing(SettingsPlatform* replacement);

// Test-only: returns the slots, chords, watchdog, interception record and watched window to
// their load-time values without touching any import entry or window. The Escape press
// counter is kept, as it is never reset.
void reset_library_for_testing();

}  // namespace lumora::settings_input
