#include "settings_input_state.h"

#include <algorithm>
#include <mutex>

#include "platform.h"

namespace lumora::settings_input {
namespace {

using ExclusiveLock = std::unique_lock<std::shared_mutex>;
using SharedLock = std::shared_lock<std::shared_mutex>;

// Input codes behind the bits of the readout pieces 4 to 6 (pieces 0 to 3 are the nibbles of
// the button bits, which is where input codes 1 to 14 live).
constexpr std::array<std::array<InputCode, 4>, 3> kAnalogPieces{{
    {InputCode::left_trigger, InputCode::right_trigger, InputCode::none, InputCode::none},
    {InputCode::left_stick_up, InputCode::left_stick_down, InputCode::left_stick_left, InputCode::left_stick_right},
    {InputCode::right_stick_up, InputCode::right_stick_down, InputCode::right_stick_left,
     InputCode::right_stick_right},
}};

int readout_piece(const ControllerReading& reading, int piece) {
    if (piece < 4) return (reading.buttons >> (4 * piece)) & 0xF;
    int bits = 0;
    const auto& codes = kAnalogPieces[static_cast<std::size_t>(piece - 4)];
    for (std::size_t bit = 0; bit < codes.size(); ++bit) {
        if (is_pressed(reading, codes[bit])) bits |= 1 << bit;
    }
    return bits;
}

}  // namespace

void SettingsInputState::reset_all_slots(InputCode first, InputCode second) {
    for (ControllerSlot& slot : data_.slots) reset_slot(slot, first, second);
}

void SettingsInputState::begin_session() {
    ExclusiveLock guard(lock_);
    data_.watchdog_released = false;
    reset_all_slots(data_.committed.first, data_.committed.second);
    for (ControllerSlot& slot : data_.slots) slot.packet_started = false;
}

void SettingsInputState::end_session() {
    ExclusiveLock guard(lock_);
    for (ControllerSlot& slot : data_.slots) end_modal(slot);
    reset_all_slots(InputCode::none, InputCode::none);
    data_.watchdog_armed = false;
    data_.watchdog_released = false;
    data_.watchdog_deadline = 0;
}

void SettingsInputState::forget_readings() {
    ExclusiveLock guard(lock_);
    for (ControllerSlot& slot : data_.slots) {
        slot.connected = false;
        slot.cached_reading = ControllerReading{};
    }
}

void SettingsInputState::modal_on(SettingsPlatform& platform) {
    ExclusiveLock guard(lock_);
    const std::uint64_t now = platform.tick_count_ms();
    for (ControllerSlot& slot : data_.slots) {
        if (slot.modal) continue;
        slot.modal = true;
        slot.chord_state = ChordState::idle;
        slot.fired_time = now;
    }
    data_.watchdog_armed = true;
    data_.watchdog_released = false;
    data_.watchdog_deadline = now + data_.watchdog_timeout;
}

bool SettingsInputState::modal_off() {
    ExclusiveLock guard(lock_);
    if (data_.watchdog_released) return false;
    for (ControllerSlot& slot : data_.slots) {
        if (slot.modal) end_modal(slot);
    }
    data_.watchdog_armed = false;
    data_.watchdog_deadline = 0;
    return true;
}

bool SettingsInputState::heartbeat(SettingsPlatform& platform) {
    ExclusiveLock guard(lock_);
    if (!data_.watchdog_armed) return false;
    data_.watchdog_deadline = platform.tick_count_ms() + data_.watchdog_timeout;
    return true;
}

bool SettingsInputState::take_watchdog_release() {
    ExclusiveLock guard(lock_);
    const bool released = data_.watchdog_released;
    data_.watchdog_released = false;
    return released;
}

void SettingsInputState::set_candidate_first(InputCode code) {
    ExclusiveLock guard(lock_);
    data_.candidate.first = code;
}

void SettingsInputState::set_candidate_second(InputCode code) {
    ExclusiveLock guard(lock_);
    data_.candidate.second = code;
}

bool SettingsInputState::apply_chord() {
    ExclusiveLock guard(lock_);
    const Chord candidate = data_.candidate;
    // Two directions of one stick axis can never be pressed together, and removing one from a
    // reading centres the whole axis, so such a chord would only turn flicks into full deflections.
    if (candidate.first == InputCode::none || candidate.second == InputCode::none ||
        candidate.first == candidate.second || same_stick_axis(candidate.first, candidate.second)) {
        return false;
    }
    data_.committed = candidate;
    reset_all_slots(candidate.first, candidate.second);
    return true;
}

bool SettingsInputState::take_chord() {
    ExclusiveLock guard(lock_);
    bool fired = false;
    for (ControllerSlot& slot : data_.slots) {
        fired = fired || slot.chord_fired;
        slot.chord_fired = false;
    }
    return fired;
}

void SettingsInputState::release_watchdog_if_due(std::uint64_t now) {
    if (!data_.watchdog_armed || now < data_.watchdog_deadline) return;
    data_.watchdog_armed = false;
    data_.watchdog_released = true;
    data_.watchdog_deadline = 0;
    for (ControllerSlot& slot : data_.slots) {
        end_modal(slot);
        reset_slot(slot, InputCode::none, InputCode::none);
    }
}

// The packet number must change exactly when what the game sees changes: the game skips
// readings whose number it has seen, so a filtered reading that changed under an unchanged
// number would be lost, and a number that moves while the modal holds the reading neutral
// would make the game process stale input.
//
// Between sessions the game reads the real function's numbers, so a session cannot continue
// the numbering of the one before. The rule: each session's first poll of a slot reports the
// real function's own number when the game receives the real reading unchanged and that
// number is above every number the library reported before (the very packet the real function
// numbered, so nothing seen is contradicted); otherwise it reports one more than the highest
// of the real number and every number the library reported before, a number the game cannot
// have seen from the library and has not yet been given by the real function. From there
// each change of the filtered reading adds one. (Numbers are compared without wrap-around.)
void SettingsInputState::process_poll(SettingsPlatform& platform, std::uint32_t index, std::uint32_t result,
                                      ControllerStateRecord& record) {
    ExclusiveLock guard(lock_);
    const std::uint64_t now = platform.tick_count_ms();
    release_watchdog_if_due(now);

    ControllerSlot& slot = data_.slots[index];
    if (result != 0) {
        slot.connected = false;
        slot.cached_reading = ControllerReading{};
        return;
    }

    const ControllerReading raw = record.reading;
    slot.cached_reading = raw;
    slot.connected = true;
    const ControllerReading filtered = chord_filter(slot, raw, now);
    record.reading = filtered;

    if (!slot.packet_started) {
        const std::uint32_t real = record.packet_number;
        const bool real_packet_unseen = !slot.reported_any_packet || real > slot.highest_reported_packet;
        if (filtered == raw && real_packet_unseen) {
            slot.reported_packet_number = real;
        } else {
            const std::uint32_t highest =
                slot.reported_any_packet ? std::max(real, slot.highest_reported_packet) : real;
            slot.reported_packet_number = highest + 1;
        }
        slot.packet_started = true;
    } else if (filtered == slot.last_reported_reading) {
        record.packet_number = slot.reported_packet_number;
        return;
    } else {
        ++slot.reported_packet_number;
    }
    slot.last_reported_reading = filtered;
    record.packet_number = slot.reported_packet_number;
    slot.highest_reported_packet = slot.reported_any_packet
                                       ? std::max(slot.highest_reported_packet, slot.reported_packet_number)
                                       : slot.reported_packet_number;
    slot.reported_any_packet = true;
}

bool SettingsInputState::is_connected() const {
    SharedLock guard(lock_);
    for (const ControllerSlot& slot : data_.slots) {
        if (slot.connected) return true;
    }
    return false;
}

int SettingsInputState::state_piece(int piece) const {
    if (piece < 0 || piece > 6) return 0;
    SharedLock guard(lock_);
    int bits = 0;
    for (const ControllerSlot& slot : data_.slots) {
        if (slot.connected) bits |= readout_piece(slot.cached_reading, piece);
    }
    return bits;
}

ControllerSlot SettingsInputState::slot_snapshot(std::size_t index) const {
    SharedLock guard(lock_);
    return data_.slots.at(index);
}

Chord SettingsInputState::committed_chord() const {
    SharedLock guard(lock_);
    return data_.committed;
}

Chord SettingsInputState::candidate_chord() const {
    SharedLock guard(lock_);
    return data_.candidate;
}

bool SettingsInputState::watchdog_armed() const {
    SharedLock guard(lock_);
    return data_.watchdog_armed;
}

void SettingsInputState::reset_to_initial_values() {
    ExclusiveLock guard(lock_);
    data_ = Data{};
}

}  // namespace lumora::settings_input
