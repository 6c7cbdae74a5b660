#pragma once

#include <cstdint>

#include "controller_reading.h"

namespace lumora::settings_input {

enum class ChordState : std::uint8_t {
    idle = 0,
    pending = 1,
    pass_through = 2,
    replay = 3,
    fired = 4,
};

inline constexpr std::uint64_t kChordWindowMs = 70;
inline constexpr std::uint64_t kFiredHoldMs = 2000;

// Everything the library keeps about one controller index (0 to 3). Ticks are milliseconds of
// the system tick count.
struct ControllerSlot {
    InputCode first_code = InputCode::none;
    InputCode second_code = InputCode::none;
    InputCode pending_code = InputCode::none;
    ChordState chord_state = ChordState::idle;
    Baseline baseline;
    ControllerReading last_raw_reading;
    std::uint64_t pending_time = 0;
    std::uint64_t fired_time = 0;
    std::uint64_t chord_window = kChordWindowMs;
    std::uint64_t fired_hold = kFiredHoldMs;
    bool modal = false;
    bool chord_fired = false;
    ControllerReading cached_reading;
    ControllerReading last_reported_reading;
    std::uint32_t reported_packet_number = 0;
    bool packet_started = false;  // in this session (since the last initialize)
    std::uint32_t highest_reported_packet = 0;  // over every session
    bool reported_any_packet = false;
    bool connected = false;
};

// Points the slot at the chord (first, second); codes none disable it. Restores the chord
// window and fired hold, state idle, chord fired cleared. Modal, baseline, readings and packet
// numbering are kept.
void reset_slot(ControllerSlot& slot, InputCode first, InputCode second);

// Gives the controller back to the game: modal off, a new baseline from the last raw reading
// (so inputs still held stay hidden until released), and pass_through when a chord input is
// held in that reading, else idle.
void end_modal(ControllerSlot& slot);

// Runs the chord filter for one successful poll of `raw` at tick `now` and returns the reading
// the game receives.
ControllerReading chord_filter(ControllerSlot& slot, const ControllerReading& raw, std::uint64_t now);

}  // namespace lumora::settings_input
