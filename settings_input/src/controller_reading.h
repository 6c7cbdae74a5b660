#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lumora::settings_input {

// One controller reading, laid out like the system's game-controller record so that it can be
// copied in and out of the state record the controller function fills.
struct ControllerReading {
    std::uint16_t buttons = 0;
    std::uint8_t left_trigger = 0;
    std::uint8_t right_trigger = 0;
    std::int16_t left_x = 0;
    std::int16_t left_y = 0;
    std::int16_t right_x = 0;
    std::int16_t right_y = 0;

    friend bool operator==(const ControllerReading&, const ControllerReading&) = default;
};
static_assert(sizeof(ControllerReading) == 12);

// What XInputGetState fills: a packet number followed by the reading.
struct ControllerStateRecord {
    std::uint32_t packet_number = 0;
    ControllerReading reading;
};
static_assert(sizeof(ControllerStateRecord) == 16);
static_assert(offsetof(ControllerStateRecord, reading) == 4);

// The inputs a chord can be made of. 0 means no input.
enum class InputCode : std::uint8_t {
    none = 0,
    dpad_up = 1,
    dpad_down = 2,
    dpad_left = 3,
    dpad_right = 4,
    start = 5,
    back = 6,
    left_thumb = 7,
    right_thumb = 8,
    left_shoulder = 9,
    right_shoulder = 10,
    face_bottom = 11,
    face_right = 12,
    face_left = 13,
    face_top = 14,
    left_trigger = 15,
    right_trigger = 16,
    left_stick_up = 17,
    left_stick_down = 18,
    left_stick_left = 19,
    left_stick_right = 20,
    right_stick_up = 21,
    right_stick_down = 22,
    right_stick_left = 23,
    right_stick_right = 24,
};

// Every input code with its export suffix, in code order: X(suffix, code).
#define LUMORA_SETTINGS_INPUT_CODES(X) \
    X(dpad_up, 1)                      \
    X(dpad_down, 2)                    \
    X(dpad_left, 3)                    \
    X(dpad_right, 4)                   \
    X(start, 5)                        \
    X(back, 6)                         \
    X(left_thumb, 7)                   \
    X(right_thumb, 8)                  \
    X(left_shoulder, 9)                \
    X(right_shoulder, 10)              \
    X(face_bottom, 11)                 \
    X(face_right, 12)                  \
    X(face_left, 13)                   \
    X(face_top, 14)                    \
    X(left_trigger, 15)                \
    X(right_trigger, 16)               \
    X(left_stick_up, 17)               \
    X(left_stick_down, 18)             \
    X(left_stick_left, 19)             \
    X(left_stick_right, 20)            \
    X(right_stick_up, 21)              \
    X(right_stick_down, 22)            \
    X(right_stick_left, 23)            \
    X(right_stick_right, 24)

inline constexpr int kInputCodeCount = 24;

// A trigger counts as held at this value or more.
inline constexpr std::uint8_t kTriggerHeld = 30;
// A stick axis counts as deflected at this magnitude or more (beyond +-15999).
inline constexpr int kStickDeflected = 16000;
// A stick axis taken into a baseline counts as released once back within +-7000.
inline constexpr int kStickReleased = 7000;

// True when `code` is pressed in `reading`; false for InputCode::none.
bool is_pressed(const ControllerReading& reading, InputCode code);

// True when `a` and `b` are two directions of the same stick axis (e.g. left stick up and down).
bool same_stick_axis(InputCode a, InputCode b);

// Removes `code` from `reading`: clears its button bit, sets its trigger to 0, or centres its
// whole axis (both directions). No effect for InputCode::none.
void remove_code(ControllerReading& reading, InputCode code);

// Forces `code` fully on: sets its button bit, its trigger to 255, or its axis to +32767
// (up, right) or -32767 (down, left). No effect for InputCode::none.
void force_code_on(ControllerReading& reading, InputCode code);

// Inputs held when a baseline was taken; they stay hidden from the game until released.
struct Baseline {
    std::uint16_t buttons = 0;
    bool left_trigger_held = false;
    bool right_trigger_held = false;
    // Direction per axis (left x, left y, right x, right y): -1, 0 or +1.
    std::array<std::int8_t, 4> axis_direction{};

    friend bool operator==(const Baseline&, const Baseline&) = default;
};

// Baseline of everything held in `reading`.
Baseline take_baseline(const ControllerReading& reading);

// What the game may see of `reading` given `baseline`; inputs found released leave the
// baseline for good.
ControllerReading mask_with_baseline(const ControllerReading& reading, Baseline& baseline);

}  // namespace lumora::settings_input
