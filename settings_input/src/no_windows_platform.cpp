/*
 * Supplies the two out-of-line members of the non-Windows platform: a one-millisecond sleep and a
 * tick count read from the steady clock.
 */
#include "no_windows_platform.h"

#include <chrono>
#include <thread>

namespace lumora::settings_input {

void NoWindowsPlatform::sleep_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

std::uint64_t NoWindowsPlatform::tick_count_ms() {
    // The steady clock never runs backwards.
    const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count());
}

}  // namespace lumora::settings_input
