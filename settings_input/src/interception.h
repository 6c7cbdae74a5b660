#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "controller_reading.h"
#include "platform.h"

namespace lumora::settings_input {

// The system controller function: (controller index, state record) -> system error code.
using GetStateFunction = std::uint32_t(LUMORA_SYSTEM_CALL*)(std::uint32_t, ControllerStateRecord*);

// System error code for a controller that is not connected.
inline constexpr std::uint32_t kDeviceNotConnected = 1167;

// How long remove() waits for polls still inside the replacement before it gives up.
inline constexpr std::chrono::milliseconds kPollDrainBound{1000};

// The replacement of the game executable's XInputGetState import entry. Install and remove
// may be called from any thread and are serialised against each other; the replacement itself
// only reads the replaced function, which stays known after removal so that a poll already on
// its way into the replacement still reaches the real function. The hooked flag changes only
// together with the entry, under the same mutex.
class ControllerInterception {
public:
    ControllerInterception() = default;
    ControllerInterception(const ControllerInterception&) = delete;
    ControllerInterception& operator=(const ControllerInterception&) = delete;

    // Succeeds at once when already hooked. Otherwise finds the import entry of the main
    // executable, makes it writable (fails when refused), keeps its value as the replaced
    // function, writes the address of intercepted_get_state atomically and restores the
    // protection. False when there is no such entry or the protection change was refused. An
    // entry that already holds intercepted_get_state is adopted as it is when the replaced
    // function is known from before, else refused.
    bool install(SettingsPlatform& platform);
    // True only when unloading the library is safe: the entry no longer leads into the
    // replacement and no poll is inside it. When hooked: fails (and stays hooked) when nothing
    // was recorded, the entry cannot be made writable, or the entry holds a value written by
    // someone else since (another hook chained onto the replacement; it is left alone). An entry
    // holding intercepted_get_state gets the replaced function back atomically; one holding the
    // replaced function already is accepted; either way hooked is cleared. Then, hooked or not,
    // waits up to kPollDrainBound for every poll inside the replacement to leave it, and fails
    // if one has not (or if another thread installed the replacement again meanwhile); a later
    // call checks again.
    bool remove(SettingsPlatform& platform);

    bool hooked() const { return hooked_.load(std::memory_order_acquire); }
    GetStateFunction replaced_function() const { return replaced_.load(std::memory_order_acquire); }
    std::uint64_t* patched_entry() const;
    // Polls inside intercepted_get_state right now.
    std::uint32_t polls_inside() const { return polls_inside_.load(); }

    // Test support: forgets everything without touching any import entry.
    void reset_for_testing();

private:
    friend std::uint32_t LUMORA_SYSTEM_CALL intercepted_get_state(std::uint32_t, ControllerStateRecord*);

    bool restore_entry(SettingsPlatform& platform);
    bool wait_for_polls_to_leave(SettingsPlatform& platform);

    mutable std::mutex change_mutex_;
    std::atomic<bool> hooked_{false};
    std::atomic<GetStateFunction> replaced_{nullptr};
    std::uint64_t* patched_entry_ = nullptr;  // guarded by change_mutex_
    // Counted up on entry to the replacement and down on leaving it; lock-free, so the poll
    // path takes no lock for it.
    std::atomic<std::uint32_t> polls_inside_{0};
};

// The function written into the import entry; same calling convention and results as
// XInputGetState. Calls the replaced function (1167 when none is known) and, for indexes 0 to 3
// with a state record, filters what it answered (SettingsInputState::process_poll). The
// library lock is taken only after the replaced function has returned.
std::uint32_t LUMORA_SYSTEM_CALL intercepted_get_state(std::uint32_t index, ControllerStateRecord* state);

// Address of intercepted_get_state as an import entry holds it.
std::uint64_t intercepted_get_state_address();

}  // namespace lumora::settings_input
