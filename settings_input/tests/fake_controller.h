#pragma once

#include <cstdint>

#include "controller_reading.h"
#include "platform.h"

namespace lumora::settings_input::testing {

// System error code the real controller function answers for an index it does not serve.
inline constexpr std::uint32_t kBadArguments = 160;
inline constexpr std::uint32_t kFakeControllerIndexes = 8;

// Stands in for the real XInputGetState: what it answers for each index is scripted by the
// test. Like the real function it fills a state record only on success and numbers packets
// itself. Thread-safe.
namespace fake_controller {

// All indexes disconnected, packet numbers 0, call count 0.
void reset();
// The controller at `index` is connected and answers `reading` with `packet_number`.
void set(std::uint32_t index, const ControllerReading& reading, std::uint32_t packet_number);
// The controller at `index` is connected and answers `reading`; its packet number advances by
// one when the reading differs from the previous one.
void set(std::uint32_t index, const ControllerReading& reading);
void disconnect(std::uint32_t index);
// Calls of get_state so far.
std::uint64_t calls();
// While held, every call of get_state waits inside it (like a slow real function) until the
// hold is lifted.
void hold_calls(bool hold);
// Calls waiting inside get_state because of the hold.
std::uint32_t calls_held();

std::uint32_t LUMORA_SYSTEM_CALL get_state(std::uint32_t index, ControllerStateRecord* state);

}  // namespace fake_controller

}  // namespace lumora::settings_input::testing
