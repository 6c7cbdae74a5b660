/*
 * Maps each InputCode to a descriptor (a button bit, one of the two triggers, or one direction of
 * a stick axis) and uses it to test, clear or force that input in a ControllerReading. Baselines
 * record what is held in one reading. mask_with_baseline is then called on each later reading: it
 * zeroes baseline inputs that are still held and drops released ones from the baseline in place,
 * so an input hidden this way shows again once it has been let go and pressed anew. Sticks use a
 * wider release band than press threshold, so a baseline axis must come back near centre before it
 * is shown.
 */
#include "controller_reading.h"

namespace lumora::settings_input {
namespace {

enum class InputKind : std::uint8_t { none, button, left_trigger, right_trigger, axis };
enum class Axis : std::uint8_t { left_x, left_y, right_x, right_y };

struct InputDescriptor {
    InputKind kind = InputKind::none;
    std::uint16_t button_bit = 0;
    Axis axis = Axis::left_x;
    int direction = 0;  // +1 for up and right, -1 for down and left
};

// Button descriptors leave axis and direction unused; only kind and button_bit are read for them.
constexpr InputDescriptor button(std::uint16_t bit) { return {InputKind::button, bit, Axis::left_x, 0}; }
constexpr InputDescriptor stick(Axis axis, int direction) { return {InputKind::axis, 0, axis, direction}; }

// Indexed by input code.
constexpr std::array<InputDescriptor, kInputCodeCount + 1> kDescriptors{{
    {},
    button(0x0001),
    button(0x0002),
    button(0x0004),
    button(0x0008),
    button(0x0010),
    button(0x0020),
    button(0x0040),
    button(0x0080),
    button(0x0100),
    button(0x0200),
    button(0x1000),
    button(0x2000),
    button(0x4000),
    button(0x8000),
    {InputKind::left_trigger, 0, Axis::left_x, 0},
    {InputKind::right_trigger, 0, Axis::left_x, 0},
    stick(Axis::left_y, +1),
    stick(Axis::left_y, -1),
    stick(Axis::left_x, -1),
    stick(Axis::left_x, +1),
    stick(Axis::right_y, +1),
    stick(Axis::right_y, -1),
    stick(Axis::right_x, -1),
    stick(Axis::right_x, +1),
}};

// Codes past the table (index 25 or more, since it holds kInputCodeCount + 1 entries) fall back to
// entry 0, whose kind is none, so every operation treats them like InputCode::none.
const InputDescriptor& descriptor(InputCode code) {
    const auto index = static_cast<std::size_t>(code);
    return index < kDescriptors.size() ? kDescriptors[index] : kDescriptors[0];
}

// Writable overload, used by remove_code and force_code_on to overwrite a whole axis.
std::int16_t& axis_value(ControllerReading& reading, Axis axis) {
    switch (axis) {
        case Axis::left_x: return reading.left_x;
        case Axis::left_y: return reading.left_y;
        case Axis::right_x: return reading.right_x;
        case Axis::right_y: return reading.right_y;
    }
    // Reached only for a value outside the four Axis enumerators.
    return reading.left_x;
}

std::int16_t axis_value(const ControllerReading& reading, Axis axis) {
    switch (axis) {
        case Axis::left_x: return reading.left_x;
        case Axis::left_y: return reading.left_y;
        case Axis::right_x: return reading.right_x;
        case Axis::right_y: return reading.right_y;
    }
    return reading.left_x;
}

// Both bounds are inclusive: 16000 counts as deflected for direction +1 and -16000 for -1, while
// 15999 counts for neither.
bool deflected(int value, int direction) {
    return direction > 0 ? value >= kStickDeflected : value <= -kStickDeflected;
}

// Gives the baseline direction of one axis, e.g. -20000 gives -1 and 10000 gives 0.
std::int8_t deflection_direction(int value) {
    if (value >= kStickDeflected) return 1;
    if (value <= -kStickDeflected) return -1;
    return 0;
}

// Masks one axis against its baseline direction; the direction clears once the stick has come
// back within the release band.
std::int16_t mask_axis(std::int16_t value, std::int8_t& direction) {
    // With direction +1, 12000 still returns 0 although it is below the 16000 press threshold;
    // only at 7000 or less is the direction cleared and the value passed through. A stick pushed
    // straight to the opposite side, e.g. -20000, also clears it and is shown.
    if (direction > 0 && value > kStickReleased) return 0;
    if (direction < 0 && value < -kStickReleased) return 0;
    direction = 0;
    return value;
}

// Masks one trigger; the held flag clears once the trigger drops below the held threshold.
std::uint8_t mask_trigger(std::uint8_t value, bool& held) {
    // The value that clears the flag (anything below kTriggerHeld) is itself passed through, and
    // later presses are shown.
    if (held && value >= kTriggerHeld) return 0;
    held = false;
    return value;
}

}  // namespace

// True only when both codes are stick directions on one axis, e.g. left_stick_up and
// left_stick_down (both left_y); also true when a equals b and is a stick code, false for any
// button or trigger.
bool same_stick_axis(InputCode a, InputCode b) {
    const InputDescriptor& da = descriptor(a);
    const InputDescriptor& db = descriptor(b);
    return da.kind == InputKind::axis && db.kind == InputKind::axis && da.axis == db.axis;
}

bool is_pressed(const ControllerReading& reading, InputCode code) {
    const InputDescriptor& d = descriptor(code);
    switch (d.kind) {
        case InputKind::none: return false;
        case InputKind::button: return (reading.buttons & d.button_bit) != 0;
        case InputKind::left_trigger: return reading.left_trigger >= kTriggerHeld;
        case InputKind::right_trigger: return reading.right_trigger >= kTriggerHeld;
        case InputKind::axis: return deflected(axis_value(reading, d.axis), d.direction);
    }
    return false;
}

void remove_code(ControllerReading& reading, InputCode code) {
    const InputDescriptor& d = descriptor(code);
    switch (d.kind) {
        case InputKind::none: break;
        // The cast is needed because ~ promotes the 16-bit mask to int.
        case InputKind::button: reading.buttons = static_cast<std::uint16_t>(reading.buttons & ~d.button_bit); break;
        case InputKind::left_trigger: reading.left_trigger = 0; break;
        case InputKind::right_trigger: reading.right_trigger = 0; break;
        // Zeroes the whole axis, so the opposite direction of the same axis is removed too.
        case InputKind::axis: axis_value(reading, d.axis) = 0; break;
    }
}

void force_code_on(ControllerReading& reading, InputCode code) {
    const InputDescriptor& d = descriptor(code);
    switch (d.kind) {
        case InputKind::none: break;
        case InputKind::button: reading.buttons = static_cast<std::uint16_t>(reading.buttons | d.button_bit); break;
        case InputKind::left_trigger: reading.left_trigger = 255; break;
        case InputKind::right_trigger: reading.right_trigger = 255; break;
        // Uses -32767 rather than -32768 so both directions have the same magnitude.
        case InputKind::axis: axis_value(reading, d.axis) = static_cast<std::int16_t>(d.direction > 0 ? 32767 : -32767); break;
    }
}

Baseline take_baseline(const ControllerReading& reading) {
    Baseline baseline;
    baseline.buttons = reading.buttons;
    baseline.left_trigger_held = reading.left_trigger >= kTriggerHeld;
    baseline.right_trigger_held = reading.right_trigger >= kTriggerHeld;
    baseline.axis_direction = {deflection_direction(reading.left_x), deflection_direction(reading.left_y),
                               deflection_direction(reading.right_x), deflection_direction(reading.right_y)};
    return baseline;
}

ControllerReading mask_with_baseline(const ControllerReading& reading, Baseline& baseline) {
    ControllerReading masked = reading;
    // The baseline is narrowed first: with baseline 0x0011 and a reading of 0x0010 it becomes
    // 0x0010 and nothing shows; a later reading of 0x0011 then keeps baseline 0x0010 and shows
    // 0x0001.
    baseline.buttons = static_cast<std::uint16_t>(baseline.buttons & reading.buttons);
    masked.buttons = static_cast<std::uint16_t>(reading.buttons & ~baseline.buttons);
    masked.left_trigger = mask_trigger(reading.left_trigger, baseline.left_trigger_held);
    masked.right_trigger = mask_trigger(reading.right_trigger, baseline.right_trigger_held);
    // Indices 0 to 3 follow the order take_baseline fills: left x, left y, right x, right y.
    masked.left_x = mask_axis(reading.left_x, baseline.axis_direction[0]);
    masked.left_y = mask_axis(reading.left_y, baseline.axis_direction[1]);
    masked.right_x = mask_axis(reading.right_x, baseline.axis_direction[2]);
    masked.right_y = mask_axis(reading.right_y, baseline.axis_direction[3]);
    return masked;
}

}  // namespace lumora::settings_input
