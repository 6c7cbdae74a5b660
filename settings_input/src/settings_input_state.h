#pragma once

#include <array>
#include <cstdint>
#include <shared_mutex>

#include "chord_filter.h"
#include "controller_reading.h"

namespace lumora::settings_input {

class SettingsPlatform;

inline constexpr std::size_t kControllerSlots = 4;
inline constexpr std::uint64_t kWatchdogTimeoutMs = 2500;

struct Chord {
    InputCode first = InputCode::left_thumb;
    InputCode second = InputCode::right_thumb;
};

// The controller slots, the committed and candidate chords and the watchdog, behind one
// reader-writer lock. Operations that change state take it exclusively; the readouts take it
// shared. The tick count is read from the platform while the lock is held. Every operation is
// safe to call from any thread.
class SettingsInputState {
public:
    SettingsInputState() = default;
    SettingsInputState(const SettingsInputState&) = delete;
    SettingsInputState& operator=(const SettingsInputState&) = delete;

    // Clears the watchdog's released flag and resets every slot to the committed chord; the
    // packet numbering of every slot starts afresh (see process_poll).
    void begin_session();
    // Ends the modal of every slot, then resets every slot with the chord disabled; disarms the
    // watchdog and clears its released flag.
    void end_session();
    // Every slot reads as not connected with an empty cached reading, so the readout stops
    // reporting a controller the library no longer sees.
    void forget_readings();

    // Every slot not yet modal becomes modal (state idle, fired time now); arms the watchdog.
    void modal_on(SettingsPlatform& platform);
    // False (and nothing changes) while a watchdog release has not been taken. Otherwise ends
    // the modal of every modal slot, disarms the watchdog and answers true.
    bool modal_off();
    // True when the watchdog is armed; its deadline then moves to now + timeout.
    bool heartbeat(SettingsPlatform& platform);
    // True once after a watchdog release; clears the released flag.
    bool take_watchdog_release();

    void set_candidate_first(InputCode code);
    void set_candidate_second(InputCode code);
    // Commits the candidate chord when both inputs are set, differ and are not two directions
    // of the same stick axis, resetting every slot to it; otherwise false and nothing changes.
    bool apply_chord();
    // True when any slot's chord fired flag was set; clears them all.
    bool take_chord();

    // Processes one call of the real controller function for `index` (< 4) that answered
    // `result` and filled `record`: runs the watchdog check, then on success caches the
    // reading, replaces it with the filtered one and numbers the packet. The record is left
    // alone when `result` is not 0.
    void process_poll(SettingsPlatform& platform, std::uint32_t index, std::uint32_t result,
                      ControllerStateRecord& record);

    // True when any slot answered its last poll.
    bool is_connected() const;
    // Piece `piece` (0 to 6) of the unfiltered readout, OR-ed over the connected slots.
    int state_piece(int piece) const;

    // Copies for tests and diagnostics, taken under the shared lock.
    ControllerSlot slot_snapshot(std::size_t index) const;
    Chord committed_chord() const;
    Chord candidate_chord() const;
    bool watchdog_armed() const;

    // Test support: every field back to its load-time value.
    void reset_to_initial_values();

private:
    struct Data {
        Chord committed;
        Chord candidate;
        std::uint64_t watchdog_timeout = kWatchdogTimeoutMs;
        std::uint64_t watchdog_deadline = 0;
        bool watchdog_armed = false;
        bool watchdog_released = false;
        std::array<ControllerSlot, kControllerSlots> slots{};
    };

    void release_watchdog_if_due(std::uint64_t now);
    void reset_all_slots(InputCode first, InputCode second);

    mutable std::shared_mutex lock_;
    Data data_;
};

}  // namespace lumora::settings_input
