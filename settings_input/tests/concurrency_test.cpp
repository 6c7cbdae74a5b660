#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "test_support.h"

namespace lumora::settings_input::testing {
namespace {

using ConcurrencyTest = SettingsInputTest;

constexpr int kPolls = 20000;
constexpr std::chrono::seconds kHookedPollWait{30};

// The game's polling thread calls XInputGetState through its import entry while other threads
// switch the modal, change and apply chords, read every readout, initialize and shut down (so
// the entry is patched and restored under the poller) and type Escape into the watched window.
// Over the polls that went through the replacement, the packet number of each controller must
// change whenever the reading the game received changed, never go back, and never come back
// with a reading other than the one first seen under it (sessions start their numbering anew,
// so a number may also move on with an unchanged reading).
TEST_F(ConcurrencyTest, PollingThreadAndExportsRunTogether) {
    WindowHandle window = platform->create_window();
    platform->set_foreground(window);
    ASSERT_EQ(lumora_settings_input_initialize(), 1);

    std::atomic<bool> polling_done{false};
    std::atomic<int> numbering_faults{0};
    std::atomic<int> intercepted_polls{0};
    std::atomic<int> unexpected_results{0};
    std::atomic<std::uint32_t> escapes_sent{0};
    const std::uint32_t escapes_before = library().keyboard.escape_presses();

    std::thread poller([&] {
        const ControllerReading pattern[] = {kNeutral,
                                             buttons(button::left_thumb),
                                             buttons(button::left_thumb | button::right_thumb),
                                             buttons(button::face_bottom),
                                             sticks(0, 30000),
                                             triggers(200, 0),
                                             kNeutral};
        struct Last {
            ControllerReading reading;
            std::uint32_t packet;
        };
        std::optional<Last> last[kControllerSlots];
        std::map<std::uint32_t, ControllerReading> seen_under[kControllerSlots];
        // At least kPolls polls, and on until one of them met the hooked entry: on a loaded machine
        // the lifecycle thread may not have hooked the game before kPolls polls are done.
        const auto deadline = std::chrono::steady_clock::now() + kHookedPollWait;
        for (int i = 0; i < kPolls || (intercepted_polls.load() == 0 && std::chrono::steady_clock::now() < deadline);
             ++i) {
            const auto index = static_cast<std::uint32_t>(i % kControllerSlots);
            if (index == 3 && i % 7 == 0) {
                fake_controller::disconnect(3);
            } else {
                fake_controller::set(index, pattern[(i / 5) % std::size(pattern)]);
            }
            platform->set_tick(1000 + static_cast<std::uint64_t>(i));

            const std::uint64_t entry = std::atomic_ref<std::uint64_t>(*game_entry()).load();
            const auto function = reinterpret_cast<GetStateFunction>(static_cast<std::uintptr_t>(entry));
            ControllerStateRecord record;
            const std::uint32_t result = function(index, &record);
            if (result != 0 && result != kDeviceNotConnected) unexpected_results.fetch_add(1);
            if (result != 0 || entry != intercepted_get_state_address()) continue;

            intercepted_polls.fetch_add(1);
            if (last[index]) {
                const bool reading_changed = record.reading != last[index]->reading;
                if (record.packet_number < last[index]->packet) numbering_faults.fetch_add(1);
                if (reading_changed && record.packet_number == last[index]->packet) numbering_faults.fetch_add(1);
            }
            const auto [seen, added] = seen_under[index].try_emplace(record.packet_number, record.reading);
            if (!added && seen->second != record.reading) numbering_faults.fetch_add(1);
            last[index] = Last{record.reading, record.packet_number};
        }
        polling_done.store(true);
    });

    std::thread settings_screen([&] {
        int (*const firsts[])() = {&lumora_settings_input_first_left_thumb, &lumora_settings_input_first_face_bottom,
                                   &lumora_settings_input_first_left_stick_up};
        int (*const seconds[])() = {&lumora_settings_input_second_right_thumb,
                                    &lumora_settings_input_second_left_trigger,
                                    &lumora_settings_input_second_left_thumb};
        int (*const readouts[])() = {
            &lumora_settings_input_is_connected,          &lumora_settings_input_state_0,
            &lumora_settings_input_state_1,               &lumora_settings_input_state_2,
            &lumora_settings_input_state_3,               &lumora_settings_input_state_4,
            &lumora_settings_input_state_5,               &lumora_settings_input_state_6,
            &lumora_settings_input_function_state_0,      &lumora_settings_input_escape_physical_state,
            &lumora_settings_input_escape_press_epoch_0,  &lumora_settings_input_escape_press_epoch_7,
            &lumora_settings_input_take_chord,            &lumora_settings_input_take_watchdog_release,
            &lumora_settings_input_heartbeat,             &lumora_settings_input_is_hooked,
        };
        for (int round = 0; !polling_done.load(); ++round) {
            if (lumora_settings_input_modal_on() != 1) unexpected_results.fetch_add(1);
            for (auto readout : readouts) {
                const int value = readout();
                if (value < 0 || value > 15) unexpected_results.fetch_add(1);
            }
            const int off = lumora_settings_input_modal_off();
            if (off != 0 && off != 1) unexpected_results.fetch_add(1);
            firsts[round % 3]();
            seconds[round % 3]();
            lumora_settings_input_apply_chord();
        }
    });

    std::thread lifecycle([&] {
        while (!polling_done.load()) {
            if (lumora_settings_input_initialize() != 1) unexpected_results.fetch_add(1);
            std::this_thread::yield();
            if (lumora_settings_input_shutdown() != 1) unexpected_results.fetch_add(1);
            std::this_thread::yield();
        }
    });

    std::thread keyboard([&] {
        while (!polling_done.load()) {
            platform->send_message(window, kMessageKeyDown, 0x1B, 1);
            escapes_sent.fetch_add(1);
            platform->send_message(window, kMessageKeyDown, 0x1B, 1 | kPreviousKeyStateBit);
        }
    });

    poller.join();
    settings_screen.join();
    lifecycle.join();
    keyboard.join();

    EXPECT_GT(intercepted_polls.load(), 0);
    EXPECT_EQ(numbering_faults.load(), 0);
    EXPECT_EQ(unexpected_results.load(), 0);
    EXPECT_LE(library().keyboard.escape_presses() - escapes_before, escapes_sent.load());

    // The library is still consistent: a fresh session hides the controller in the modal.
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    platform->set_tick(100000);
    lumora_settings_input_modal_on();
    EXPECT_EQ(poll(0, buttons(button::face_top), 100000).reading, kNeutral);
    ASSERT_EQ(lumora_settings_input_modal_off(), 1);
    EXPECT_EQ(poll(0, kNeutral, 100001).reading, kNeutral);
    EXPECT_EQ(poll(0, buttons(button::face_top), 100002).reading, buttons(button::face_top));
}

// initialize and shutdown on two threads at once, with the game polling throughout: after each
// round the hook flag and the import entry agree, and every poll succeeds.
TEST_F(ConcurrencyTest, InitializeRacingShutdownKeepsTheHookFlagAndTheEntryInAgreement) {
    std::atomic<bool> stop{false};
    std::atomic<int> failed_polls{0};
    fake_controller::set(0, buttons(button::face_bottom));
    std::thread game([&] {
        while (!stop.load()) {
            ControllerStateRecord record;
            if (game_get_state(0, &record) != 0) failed_polls.fetch_add(1);
        }
    });
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> ready{0};
        int initialized = -1;
        int shut_down = -1;
        auto together = [&ready](auto work) {
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            work();
        };
        std::thread first(together, [&] { initialized = lumora_settings_input_initialize(); });
        std::thread second(together, [&] { shut_down = lumora_settings_input_shutdown(); });
        first.join();
        second.join();
        EXPECT_EQ(initialized, 1);
        EXPECT_TRUE(shut_down == 0 || shut_down == 1);
        const bool hooked = lumora_settings_input_is_hooked() == 1;
        EXPECT_EQ(image.entry_value(1, 1),
                  hooked ? address_of(&intercepted_get_state) : address_of(&fake_controller::get_state));
    }
    stop.store(true);
    game.join();
    EXPECT_EQ(failed_polls.load(), 0);
    EXPECT_EQ(lumora_settings_input_shutdown(), 1);
    EXPECT_EQ(image.entry_value(1, 1), address_of(&fake_controller::get_state));
}

}  // namespace
}  // namespace lumora::settings_input::testing
