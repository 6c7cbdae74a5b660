/*
 * Tests how the library intercepts the game's controller get-state import entry, driven through
 * its exported C functions on the SettingsInputTest fixture, which supplies the synthetic image,
 * the fake platform and the fake controller. Initialize finds the entry, makes its page writable
 * (keeping execute where the page had it), stores the replacement's address and restores the
 * page's protection. Shutdown undoes this, but refuses while another hook holds the entry, and
 * reports failure while a poll is still inside the replacement. game_get_state calls through the
 * entry, so while hooked the replacement forwards to the real function and records the raw
 * readings of connected controllers for the state exports.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "test_support.h"

namespace lumora::settings_input::testing {
namespace {

// Its address marks the entry as taken by another hook; only that address matters here.
std::uint32_t LUMORA_SYSTEM_CALL foreign_get_state(std::uint32_t, ControllerStateRecord*) { return 42; }

using InterceptionTest = SettingsInputTest;

TEST_F(InterceptionTest, InitializeReplacesTheEntryUnderReadWriteProtectionAndRestoresIt) {
    const std::uint64_t original = *game_entry();
    // Precondition from the fixture: before initialize, the game's entry holds the fake
    // controller's function.
    ASSERT_EQ(original, address_of(&fake_controller::get_state));
    EXPECT_EQ(lumora_settings_input_is_hooked(), 0);

    EXPECT_EQ(lumora_settings_input_initialize(), 1);
    EXPECT_EQ(lumora_settings_input_is_hooked(), 1);
    EXPECT_EQ(image.entry_value(1, 1), address_of(&intercepted_get_state));
    // The replaced value is kept so the replacement can forward to it and shutdown can write it
    // back.
    EXPECT_EQ(library().interception.replaced_function(), &fake_controller::get_state);
    // Neighbouring entries are untouched.
    EXPECT_EQ(image.entry_value(1, 0), 0x7100u);
    EXPECT_EQ(image.entry_value(0, 0), 0x7000u);

    // Exactly two calls, both on the 8-byte entry: read-write for the store, then the read-only
    // value the fake reports for untouched pages.
    const auto changes = platform->protection_changes();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].address, game_entry());
    EXPECT_EQ(changes[0].size, 8u);
    EXPECT_EQ(changes[0].protection, kPageReadWrite);
    EXPECT_EQ(changes[1].address, game_entry());
    EXPECT_EQ(changes[1].protection, kPageReadOnly);
    EXPECT_EQ(platform->protection_at(game_entry()), kPageReadOnly);
}

TEST_F(InterceptionTest, GamePollsGoThroughTheRealFunction) {
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    fake_controller::set(0, buttons(button::face_top), 3);
    const std::uint64_t calls_before = fake_controller::calls();
    ControllerStateRecord record;
    EXPECT_EQ(game_get_state(0, &record), 0u);
    // The poll reaches the real function exactly once and its record comes back unchanged.
    EXPECT_EQ(fake_controller::calls(), calls_before + 1);
    EXPECT_EQ(record.reading, buttons(button::face_top));
    EXPECT_EQ(lumora_settings_input_is_connected(), 1);
    // state_3 carries bits 12 to 15 of the buttons; face_top gives 8, the top bit of that group.
    EXPECT_EQ(lumora_settings_input_state_3(), 8);
}

TEST_F(InterceptionTest, SecondInitializeDoesNotPatchAgain) {
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    // Someone else replaced the entry since; a second scan would take it back.
    std::atomic_ref<std::uint64_t>(*game_entry()).store(address_of(&foreign_get_state));
    const std::size_t changes_before = platform->protection_changes().size();

    // Initialize answers 1 while already hooked without scanning or touching protection, so the
    // foreign value stays in place.
    EXPECT_EQ(lumora_settings_input_initialize(), 1);
    EXPECT_EQ(image.entry_value(1, 1), address_of(&foreign_get_state));
    EXPECT_EQ(platform->protection_changes().size(), changes_before);
}

TEST_F(InterceptionTest, ShutdownPutsTheOriginalBackAndRestoresProtection) {
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    EXPECT_EQ(lumora_settings_input_shutdown(), 1);
    EXPECT_EQ(lumora_settings_input_is_hooked(), 0);
    EXPECT_EQ(image.entry_value(1, 1), address_of(&fake_controller::get_state));
    // Four calls: two for the install and two for the removal.
    EXPECT_EQ(platform->protection_changes().size(), 4u);
    EXPECT_EQ(platform->protection_at(game_entry()), kPageReadOnly);
    // A second shutdown has nothing to do.
    EXPECT_EQ(lumora_settings_input_shutdown(), 1);
    EXPECT_EQ(platform->protection_changes().size(), 4u);
}

// Another hook chained onto the replacement after initialize: its value leads into the
// library, so shutdown must neither overwrite it nor let the library be unloaded. Each row says
// what the other hook writes back when it unhooks; shutdown succeeds from then on.
struct ChainedHookCase {
    // Shown by SCOPED_TRACE so a failure names its row.
    const char* name;
    bool puts_back_the_replacement;  // else it puts back the real function
};

TEST_F(InterceptionTest, ShutdownStaysHookedWhileAnotherHookIsChainedOnAndSucceedsOnceItIsGone) {
    const ChainedHookCase cases[] = {
        {"the other hook puts back what it found, the replacement", true},
        {"the other hook puts back the real function", false},
    };
    // Both rows share one fixture; each iteration ends with a successful shutdown, so the next
    // initialize starts unhooked.
    for (const ChainedHookCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(lumora_settings_input_initialize(), 1);
        std::atomic_ref<std::uint64_t>(*game_entry()).store(address_of(&foreign_get_state));

        // Refused: the foreign value is left in place and the page is not left writable.
        EXPECT_EQ(lumora_settings_input_shutdown(), 0);
        EXPECT_EQ(lumora_settings_input_is_hooked(), 1);
        EXPECT_EQ(image.entry_value(1, 1), address_of(&foreign_get_state));
        EXPECT_EQ(lumora_settings_input_shutdown(), 0);  // still there: still refused
        EXPECT_EQ(platform->protection_at(game_entry()), kPageReadOnly);

        // Either value lets the next shutdown finish: both rows end with the real function in the
        // entry and the library unhooked.
        std::atomic_ref<std::uint64_t>(*game_entry())
            .store(c.puts_back_the_replacement ? address_of(&intercepted_get_state)
                                               : address_of(&fake_controller::get_state));
        EXPECT_EQ(lumora_settings_input_shutdown(), 1);
        EXPECT_EQ(lumora_settings_input_is_hooked(), 0);
        EXPECT_EQ(image.entry_value(1, 1), address_of(&fake_controller::get_state));
        EXPECT_EQ(platform->protection_at(game_entry()), kPageReadOnly);
    }
}

TEST_F(InterceptionTest, EntryHandedBackToTheReplacementAfterShutdownIsAdoptedWithoutSelfReference) {
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    ASSERT_EQ(lumora_settings_input_shutdown(), 1);
    // Someone who saw the replacement in the entry earlier writes it back after the shutdown.
    std::atomic_ref<std::uint64_t>(*game_entry()).store(address_of(&intercepted_get_state));

    EXPECT_EQ(lumora_settings_input_initialize(), 1);
    // The real function is taken from the library's earlier record, not from the entry, so the
    // replacement does not end up forwarding to itself.
    EXPECT_EQ(library().interception.replaced_function(), &fake_controller::get_state);
    EXPECT_EQ(poll(0, buttons(button::back), 1000).reading, buttons(button::back));
    EXPECT_EQ(lumora_settings_input_shutdown(), 1);
    EXPECT_EQ(image.entry_value(1, 1), address_of(&fake_controller::get_state));
}

// A poll inside a slow real function when the entry is restored: shutdown may only answer 1
// once it has left the replacement.
TEST_F(InterceptionTest, ShutdownWaitsForAPollInsideTheReplacement) {
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    fake_controller::set(0, buttons(button::face_top), 3);
    // hold_calls makes the fake's get_state block, so the game thread stays inside the replacement
    // until released.
    fake_controller::hold_calls(true);
    std::uint32_t poll_result = 99;
    std::thread game([&] {
        ControllerStateRecord record;
        poll_result = game_get_state(0, &record);
    });
    while (fake_controller::calls_held() == 0) std::this_thread::yield();
    EXPECT_EQ(library().interception.polls_inside(), 1u);

    // The poll does not leave within the bound: 0, with the entry already restored.
    EXPECT_EQ(lumora_settings_input_shutdown(), 0);
    // The entry no longer points at the replacement, so new polls go straight to the real function
    // even though shutdown answered 0.
    EXPECT_EQ(lumora_settings_input_is_hooked(), 0);
    EXPECT_EQ(image.entry_value(1, 1), address_of(&fake_controller::get_state));

    // A later shutdown waits while the poll leaves during its wait.
    std::atomic<int> second_shutdown{-1};
    std::thread settings([&] { second_shutdown.store(lumora_settings_input_shutdown()); });
    // Gives the second shutdown time to begin waiting before the poll is released; if it starts
    // later it finds no poll inside and still answers 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fake_controller::hold_calls(false);
    game.join();
    settings.join();
    // The held poll completes normally with the fake's success status.
    EXPECT_EQ(poll_result, 0u);
    EXPECT_EQ(second_shutdown.load(), 1);
    EXPECT_EQ(library().interception.polls_inside(), 0u);
}

// The import entry may share its page with code that runs during the patch: an executable
// page stays executable while the entry is writable, and every page gets its protection back.
struct ProtectionCase {
    // Shown by SCOPED_TRACE.
    const char* name;
    // Protection the page has before initialize, which must be back after each patch.
    std::uint32_t before;
    // Protection requested while the entry is written.
    std::uint32_t while_patching;
};

// The rows use the system's page-protection values: the four execute kinds map to
// execute-read-write while patching, the rest (write-copy included) to read-write. Each iteration
// initializes and shuts down, so it adds exactly four changes, and every iteration relies on the
// previous one having ended unhooked.
TEST_F(InterceptionTest, EntryIsMadeWritableWithoutLosingExecuteAndItsProtectionIsRestored) {
    const ProtectionCase cases[] = {
        {"read-only", 0x02, kPageReadWrite},
        {"write-copy", 0x08, kPageReadWrite},
        {"read-write", 0x04, kPageReadWrite},
        {"execute", 0x10, kPageExecuteReadWrite},
        {"execute-read", 0x20, kPageExecuteReadWrite},
        {"execute-read-write", 0x40, kPageExecuteReadWrite},
        {"execute-write-copy", 0x80, kPageExecuteReadWrite},
    };
    for (const ProtectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeds the page as the loader would have set it, so the library must read it back rather
        // than assume read-only.
        platform->set_protection(game_entry(), c.before);
        const std::size_t changes_before = platform->protection_changes().size();
        ASSERT_EQ(lumora_settings_input_initialize(), 1);
        ASSERT_EQ(lumora_settings_input_shutdown(), 1);
        const auto changes = platform->protection_changes();
        ASSERT_EQ(changes.size(), changes_before + 4);
        EXPECT_EQ(changes[changes_before].protection, c.while_patching);      // install
        EXPECT_EQ(changes[changes_before + 1].protection, c.before);
        EXPECT_EQ(changes[changes_before + 2].protection, c.while_patching);  // remove
        EXPECT_EQ(changes[changes_before + 3].protection, c.before);
        EXPECT_EQ(platform->protection_at(game_entry()), c.before);
    }
}

TEST_F(InterceptionTest, ReadoutReportsNoControllerAfterShutdown) {
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    // Slot 2 with face_top and dpad_up sets state_3 to 8 and state_0 to 1.
    poll(2, buttons(button::face_top | button::dpad_up), 1000);
    ASSERT_EQ(lumora_settings_input_is_connected(), 1);
    ASSERT_EQ(lumora_settings_input_state_3(), 8);

    ASSERT_EQ(lumora_settings_input_shutdown(), 1);
    // Shutdown empties the readout, and later polls reach the real function directly, so nothing
    // refills it.
    EXPECT_EQ(lumora_settings_input_is_connected(), 0);
    EXPECT_EQ(lumora_settings_input_state_0(), 0);
    EXPECT_EQ(lumora_settings_input_state_3(), 0);
    // The game now polls the real function: the readout stays empty.
    fake_controller::set(2, buttons(button::face_top));
    ControllerStateRecord record;
    EXPECT_EQ(game_get_state(2, &record), 0u);
    EXPECT_EQ(lumora_settings_input_is_connected(), 0);
}

// A fresh library finds its own replacement in the entry but has no real function to forward to,
// so it refuses rather than adopt it.
TEST_F(InterceptionTest, EntryAlreadyHoldingTheReplacementIsRefusedWhenNoRealFunctionIsKnown) {
    std::atomic_ref<std::uint64_t>(*game_entry()).store(address_of(&intercepted_get_state));
    EXPECT_EQ(lumora_settings_input_initialize(), 0);
    EXPECT_EQ(lumora_settings_input_is_hooked(), 0);
    EXPECT_EQ(library().interception.replaced_function(), nullptr);
}

// When protection cannot be changed, initialize answers 0 without writing the entry; game polls
// then reach the real function directly, so the readout stays empty.
TEST_F(InterceptionTest, RefusedProtectionChangeLeavesTheGameAlone) {
    platform->refuse_protection_changes(true);
    EXPECT_EQ(lumora_settings_input_initialize(), 0);
    EXPECT_EQ(lumora_settings_input_is_hooked(), 0);
    EXPECT_EQ(image.entry_value(1, 1), address_of(&fake_controller::get_state));

    fake_controller::set(0, buttons(button::face_top), 3);
    ControllerStateRecord record;
    EXPECT_EQ(game_get_state(0, &record), 0u);
    EXPECT_EQ(lumora_settings_input_is_connected(), 0);
    EXPECT_EQ(lumora_settings_input_state_3(), 0);
}

// The replacement stays in the entry after the refused restore, so a later shutdown can retry once
// protection changes are allowed.
TEST_F(InterceptionTest, RefusedProtectionChangeAtShutdownKeepsTheReplacementForALaterTry) {
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    platform->refuse_protection_changes(true);
    EXPECT_EQ(lumora_settings_input_shutdown(), 0);
    EXPECT_EQ(lumora_settings_input_is_hooked(), 1);
    EXPECT_EQ(image.entry_value(1, 1), address_of(&intercepted_get_state));

    platform->refuse_protection_changes(false);
    EXPECT_EQ(lumora_settings_input_shutdown(), 1);
    EXPECT_EQ(image.entry_value(1, 1), address_of(&fake_controller::get_state));
}

// Without an XInput import there is nothing to patch and no protection call; shutdown answers 1
// because there is nothing to undo.
TEST_F(InterceptionTest, ExecutableWithoutXInputImportIsNotIntercepted) {
    SyntheticPeImage plain({{"kernel32.dll", {ImportedFunction::by_name("GetTickCount64", 0x7000)}}});
    platform->set_main_image(plain.base());
    EXPECT_EQ(lumora_settings_input_initialize(), 0);
    EXPECT_EQ(lumora_settings_input_is_hooked(), 0);
    EXPECT_TRUE(platform->protection_changes().empty());
    EXPECT_EQ(lumora_settings_input_shutdown(), 1);
}

// Called directly before initialize, the replacement has no real function and answers
// not-connected without calling the fake.
TEST_F(InterceptionTest, ReplacementAnswersNotConnectedWhileNoRealFunctionIsKnown) {
    ControllerStateRecord record;
    EXPECT_EQ(intercepted_get_state(0, &record), kDeviceNotConnected);
    EXPECT_EQ(fake_controller::calls(), 0u);
}

// dpad_left gives state_0 4. After the disconnect the real function's status passes through, the
// record keeps the caller's values, and the slot is marked disconnected with its cached reading
// reset to neutral, so state_0 drops to 0.
TEST_F(InterceptionTest, MissingControllerPassesThroughAndEmptiesItsReadout) {
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    poll(1, buttons(button::dpad_left), 1000);
    ASSERT_EQ(lumora_settings_input_state_0(), 4);

    fake_controller::disconnect(1);
    ControllerStateRecord record;
    record.packet_number = 1234;
    record.reading = buttons(0xABCD);
    EXPECT_EQ(game_get_state(1, &record), kDeviceNotConnected);
    EXPECT_EQ(record.packet_number, 1234u);
    EXPECT_EQ(record.reading, buttons(0xABCD));
    EXPECT_EQ(lumora_settings_input_is_connected(), 0);
    EXPECT_EQ(lumora_settings_input_state_0(), 0);
    EXPECT_FALSE(library().state.slot_snapshot(1).connected);
    EXPECT_EQ(library().state.slot_snapshot(1).cached_reading, kNeutral);
}

// Index 4 lies beyond the four tracked slots and is forwarded unfiltered even while the modal is
// on; a null record reaches the real function, which answers bad-arguments. Neither poll records a
// connected controller.
TEST_F(InterceptionTest, IndexesBeyondThreeAndNullRecordsPassThroughUnfiltered) {
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    lumora_settings_input_modal_on();
    fake_controller::set(4, buttons(button::face_left), 77);
    ControllerStateRecord record;
    EXPECT_EQ(game_get_state(4, &record), 0u);
    EXPECT_EQ(record.reading, buttons(button::face_left));
    EXPECT_EQ(record.packet_number, 77u);
    EXPECT_EQ(game_get_state(0, nullptr), kBadArguments);
    EXPECT_EQ(lumora_settings_input_is_connected(), 0);
}

// Readout: each row connects controllers with readings and expects the seven state exports.
struct ReadoutCase {
    const char* name;
    std::vector<std::pair<std::uint32_t, ControllerReading>> controllers;
    // Expected results of state_0 to state_6, in that order.
    std::array<int, 7> states;
};

// From the rows: state_0 to state_3 are the button nibbles from low to high; state_4 has bit 0 for
// the left and bit 1 for the right trigger at 30 or more; state_5 (left stick) and state_6 (right
// stick) use bit 0 up, bit 1 down, bit 2 left and bit 3 right at a deflection of 16000. Values
// from all connected controllers are OR'd, so in the last row dpad_up on controller 0 and
// dpad_down on controller 2 give state_0 0b0011.
TEST_F(InterceptionTest, StateExportsCombineTheUnfilteredReadingsOfConnectedControllers) {
    const ReadoutCase cases[] = {
        {"d-pad", {{0, buttons(0x000F)}}, {0xF, 0, 0, 0, 0, 0, 0}},
        {"start back thumbs", {{0, buttons(0x00F0)}}, {0, 0xF, 0, 0, 0, 0, 0}},
        {"shoulders and the two unnamed bits", {{0, buttons(0x0F00)}}, {0, 0, 0xF, 0, 0, 0, 0}},
        {"face buttons", {{0, buttons(0xF000)}}, {0, 0, 0, 0xF, 0, 0, 0}},
        {"triggers at the threshold", {{0, triggers(30, 30)}}, {0, 0, 0, 0, 3, 0, 0}},
        {"triggers below", {{0, triggers(29, 29)}}, {0, 0, 0, 0, 0, 0, 0}},
        {"left stick up right", {{0, sticks(16000, 16000)}}, {0, 0, 0, 0, 0, 0b1001, 0}},
        {"left stick down left", {{0, sticks(-16000, -16000)}}, {0, 0, 0, 0, 0, 0b0110, 0}},
        {"right stick down right", {{0, sticks(0, 0, 20000, -20000)}}, {0, 0, 0, 0, 0, 0, 0b1010}},
        {"sticks short of deflection", {{0, sticks(15999, -15999, -15999, 15999)}}, {0, 0, 0, 0, 0, 0, 0}},
        {"OR over controllers",
         {{0, buttons(button::dpad_up)}, {2, buttons(button::dpad_down | button::face_top)}, {3, triggers(0, 99)}},
         {0b0011, 0, 0, 0b1000, 0b10, 0, 0}},
    };
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    lumora_settings_input_modal_on();  // the readout sees through the modal
    int (*const exports[7])() = {&lumora_settings_input_state_0, &lumora_settings_input_state_1,
                                 &lumora_settings_input_state_2, &lumora_settings_input_state_3,
                                 &lumora_settings_input_state_4, &lumora_settings_input_state_5,
                                 &lumora_settings_input_state_6};
    for (const ReadoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Disconnect every slot first so controllers from the previous row do not leak into this
        // one.
        for (std::uint32_t index = 0; index < 4; ++index) fake_controller::disconnect(index);
        for (const auto& [index, reading] : c.controllers) fake_controller::set(index, reading);
        // Poll every slot so each slot's cached reading is refreshed, and slots without a
        // controller are emptied.
        for (std::uint32_t index = 0; index < 4; ++index) {
            ControllerStateRecord record;
            game_get_state(index, &record);
        }
        EXPECT_EQ(lumora_settings_input_is_connected(), 1);
        for (int piece = 0; piece < 7; ++piece) EXPECT_EQ(exports[piece](), c.states[piece]) << "state_" << piece;
    }
}

}  // namespace
}  // namespace lumora::settings_input::testing
