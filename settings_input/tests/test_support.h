#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ostream>

#include "controller_reading.h"
#include "fake_controller.h"
#include "fake_platform.h"
#include "interception.h"
#include "library.h"
#include "lumora_settings_input.h"
#include "synthetic_pe_image.h"

namespace lumora::settings_input {

inline void PrintTo(const ControllerReading& r, std::ostream* os) {
    *os << "{buttons 0x" << std::hex << r.buttons << std::dec << ", triggers " << int{r.left_trigger} << "/"
        << int{r.right_trigger} << ", left " << r.left_x << "," << r.left_y << ", right " << r.right_x << ","
        << r.right_y << "}";
}

namespace testing {

// Button bits of a controller reading.
namespace button {
inline constexpr std::uint16_t dpad_up = 0x0001;
inline constexpr std::uint16_t dpad_down = 0x0002;
inline constexpr std::uint16_t dpad_left = 0x0004;
inline constexpr std::uint16_t dpad_right = 0x0008;
inline constexpr std::uint16_t start = 0x0010;
inline constexpr std::uint16_t back = 0x0020;
inline constexpr std::uint16_t left_thumb = 0x0040;
inline constexpr std::uint16_t right_thumb = 0x0080;
inline constexpr std::uint16_t left_shoulder = 0x0100;
inline constexpr std::uint16_t right_shoulder = 0x0200;
inline constexpr std::uint16_t face_bottom = 0x1000;
inline constexpr std::uint16_t face_right = 0x2000;
inline constexpr std::uint16_t face_left = 0x4000;
inline constexpr std::uint16_t face_top = 0x8000;
}  // namespace button

constexpr ControllerReading buttons(std::uint16_t bits) {
    ControllerReading r;
    r.buttons = bits;
    return r;
}

constexpr ControllerReading triggers(std::uint8_t left, std::uint8_t right) {
    ControllerReading r;
    r.left_trigger = left;
    r.right_trigger = right;
    return r;
}

constexpr ControllerReading sticks(std::int16_t left_x, std::int16_t left_y, std::int16_t right_x = 0,
                                   std::int16_t right_y = 0) {
    ControllerReading r;
    r.left_x = left_x;
    r.left_y = left_y;
    r.right_x = right_x;
    r.right_y = right_y;
    return r;
}

inline constexpr ControllerReading kNeutral{};

inline std::uint64_t address_of(GetStateFunction function) { return reinterpret_cast<std::uintptr_t>(function); }

// The library on a fake platform whose main image imports XInputGetState by name from
// xinput1_4.dll, bound to the fake controller. Each test starts from the load-time state and
// ends with a shutdown.
class SettingsInputTest : public ::testing::Test {
protected:
    SettingsInputTest()
        : image({{"kernel32.dll", {ImportedFunction::by_name("GetTickCount64", 0x7000)}},
                 {"xinput1_4.dll",
                  {ImportedFunction::by_name("XInputSetState", 0x7100),
                   ImportedFunction::by_name("XInputGetState", address_of(&fake_controller::get_state))}}}) {}

    void SetUp() override {
        fake_controller::reset();
        reset_library_for_testing();
        platform->set_main_image(image.base());
        platform->add_module("xinput1_4.dll", reinterpret_cast<void*>(&fake_controller::get_state));
    }

    void TearDown() override {
        lumora_settings_input_shutdown();
        reset_library_for_testing();
    }

    std::uint64_t* game_entry() { return image.entry(1, 1); }

    // Calls XInputGetState the way the game does: through its import entry.
    std::uint32_t game_get_state(std::uint32_t index, ControllerStateRecord* state) {
        const auto function = reinterpret_cast<GetStateFunction>(
            static_cast<std::uintptr_t>(std::atomic_ref<std::uint64_t>(*game_entry()).load()));
        return function(index, state);
    }

    // The controller at `index` reads `raw`; the game polls it at tick `now`. Returns what the
    // game received (the poll must succeed).
    ControllerStateRecord poll(std::uint32_t index, const ControllerReading& raw, std::uint64_t now) {
        fake_controller::set(index, raw);
        platform->set_tick(now);
        ControllerStateRecord record;
        EXPECT_EQ(game_get_state(index, &record), 0u);
        return record;
    }

    ScopedFakePlatform platform;
    SyntheticPeImage image;
};

}  // namespace testing
}  // namespace lumora::settings_input
