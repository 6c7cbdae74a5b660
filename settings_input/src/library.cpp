/*
 * Holds the library's single instance and picks the platform every export uses. A test replacement
 * wins when one is set; otherwise a static Windows or non-Windows platform is created on its first
 * call.
 */
#include "library.h"

#include <atomic>

#if defined(_WIN32)
#include "windows_platform.h"
#else
#include "no_windows_platform.h"
#endif

namespace lumora::settings_input {
namespace {

SettingsPlatform& default_platform() {
#if defined(_WIN32)
    static WindowsPlatform instance;
#else
    static NoWindowsPlatform instance;
#endif
    return instance;
}

std::atomic<SettingsPlatform*> replacement_platform{nullptr};

}  // namespace

SettingsInputLibrary& library() {
    static SettingsInputLibrary instance;
    return instance;
}

SettingsPlatform& platform() {
    // This acquire pairs with the exchange in set_platform_for_testing, so a replacement set up
    // before it was installed is seen here complete.
    SettingsPlatform* replacement = replacement_platform.load(std::memory_order_acquire);
    return replacement != nullptr ? *replacement : default_platform();
}

SettingsPlatform* set_platform_for_testing(SettingsPlatform* replacement) {
    return replacement_platform.exchange(replacement, std::memory_order_acq_rel);
}

void reset_library_for_testing() {
    SettingsInputLibrary& lib = library();
    // The keyboard reset clears only the watched window; the press counter stays.
    lib.state.reset_to_initial_values();
    lib.interception.reset_for_testing();
    lib.keyboard.reset_for_testing();
}

}  // namespace lumora::settings_input
