#include "chord_filter.h"

namespace lumora::settings_input {
namespace {

constexpr ControllerReading kNeutral{};

ControllerReading fire(ControllerSlot& slot, std::uint64_t now) {
    slot.chord_fired = true;
    slot.fired_time = now;
    slot.chord_state = ChordState::fired;
    return kNeutral;
}

void start_pending(ControllerSlot& slot, InputCode code, std::uint64_t now) {
    slot.pending_code = code;
    slot.pending_time = now;
    slot.chord_state = ChordState::pending;
}

}  // namespace

void reset_slot(ControllerSlot& slot, InputCode first, InputCode second) {
    slot.first_code = first;
    slot.second_code = second;
    slot.pending_code = InputCode::none;
    slot.chord_window = kChordWindowMs;
    slot.fired_hold = kFiredHoldMs;
    slot.chord_state = ChordState::idle;
    slot.chord_fired = false;
}

void end_modal(ControllerSlot& slot) {
    slot.modal = false;
    slot.baseline = take_baseline(slot.last_raw_reading);
    const bool chord_input_held =
        is_pressed(slot.last_raw_reading, slot.first_code) || is_pressed(slot.last_raw_reading, slot.second_code);
    slot.chord_state = chord_input_held ? ChordState::pass_through : ChordState::idle;
}

// A chord is both inputs pressed within the chord window of each other. While it is being
// formed the game sees neither input: the first one pressed is held back (pending). If its
// partner arrives in time the chord fires and the controller goes neutral for the fired hold;
// if the first input is released early it is replayed to the game once at full strength; if it
// is held past the window it is passed through from then on.
ControllerReading chord_filter(ControllerSlot& slot, const ControllerReading& raw, std::uint64_t now) {
    slot.last_raw_reading = raw;
    if (slot.modal) return kNeutral;

    ControllerReading masked = mask_with_baseline(raw, slot.baseline);
    const InputCode first = slot.first_code;
    const InputCode second = slot.second_code;
    if (first == InputCode::none || second == InputCode::none || first == second) return masked;

    const bool f = is_pressed(raw, first);
    const bool s = is_pressed(raw, second);
    switch (slot.chord_state) {
        case ChordState::fired:
            if (now - slot.fired_time < slot.fired_hold) return kNeutral;
            slot.chord_fired = false;
            slot.baseline = take_baseline(raw);
            slot.chord_state = ChordState::pass_through;
            return mask_with_baseline(raw, slot.baseline);

        case ChordState::pass_through:
            if (!f && !s) slot.chord_state = ChordState::idle;
            return masked;

        case ChordState::replay:
            remove_code(masked, first);
            remove_code(masked, second);
            if (f && s) return fire(slot, now);
            if (!f && !s) {
                slot.chord_state = ChordState::idle;
            } else {
                start_pending(slot, f ? first : second, now);
            }
            return masked;

        case ChordState::idle:
            if (f && s) return fire(slot, now);
            if (f || s) {
                const InputCode pressed = f ? first : second;
                start_pending(slot, pressed, now);
                remove_code(masked, pressed);
            }
            return masked;

        case ChordState::pending: {
            const std::uint64_t elapsed = now - slot.pending_time;
            if (f && s && elapsed <= slot.chord_window) return fire(slot, now);
            if (is_pressed(raw, slot.pending_code)) {
                if (elapsed < slot.chord_window) {
                    remove_code(masked, slot.pending_code);
                } else {
                    slot.chord_state = ChordState::pass_through;
                }
                return masked;
            }
            remove_code(masked, first);
            remove_code(masked, second);
            force_code_on(masked, slot.pending_code);
            slot.chord_state = ChordState::replay;
            return masked;
        }
    }
    return masked;
}

}  // namespace lumora::settings_input
