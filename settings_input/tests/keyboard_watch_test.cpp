/*
 * Tests how the library watches the calling thread's foreground window for Escape key-downs.
 * Initialize, ensure or the epoch exports subclass that window. Each first Escape key-down or
 * system-key-down that reaches the subclass adds one to a 32-bit counter, and every message is
 * still passed on to the window. The eight epoch exports each return one four-bit nibble of that
 * counter, and answer zero while nothing is watched. The watch ends when the window is destroyed
 * or on shutdown; a shutdown from another thread needs the window's thread to handle messages.
 * Separate exports report Escape's physical state and the F13 to F24 keys.
 */
#include <gtest/gtest.h>

#include <array>

#include "test_support.h"

namespace lumora::settings_input::testing {
namespace {

constexpr std::uint32_t kKeyUp = 0x0101;
constexpr std::uint32_t kChar = 0x0102;
// An lparam with this bit set is a key-down of a key that was already down, that is an
// auto-repeat, which the watch must not count.
constexpr std::intptr_t kRepeat = kPreviousKeyStateBit;

// Indexed by nibble: export k returns bits 4k to 4k+3 of the press counter, so 0x9ABCDEF1 reads
// back as {1, F, E, D, C, B, A, 9}.
int (*const kEpochExports[8])() = {
    &lumora_settings_input_escape_press_epoch_0, &lumora_settings_input_escape_press_epoch_1,
    &lumora_settings_input_escape_press_epoch_2, &lumora_settings_input_escape_press_epoch_3,
    &lumora_settings_input_escape_press_epoch_4, &lumora_settings_input_escape_press_epoch_5,
    &lumora_settings_input_escape_press_epoch_6, &lumora_settings_input_escape_press_epoch_7,
};

// Calls all eight exports in order. A call can itself set up the watch, so reading the epochs is
// not free of side effects.
std::array<int, 8> epochs() {
    std::array<int, 8> values{};
    for (std::size_t k = 0; k < 8; ++k) values[k] = kEpochExports[k]();
    return values;
}

class KeyboardWatchTest : public SettingsInputTest {
protected:
    // The fixture's window belongs to the process and thread that act as the caller, so making it
    // foreground is what lets the library watch it.
    void SetUp() override {
        SettingsInputTest::SetUp();
        window = platform->create_window();
    }

    // Reads the raw counter. Tests compare it against a value read at the start rather than
    // assuming it begins at zero.
    std::uint32_t presses() const { return library().keyboard.escape_presses(); }

    WindowHandle window = nullptr;
};

TEST_F(KeyboardWatchTest, InitializeWatchesTheCallingThreadsForegroundWindow) {
    platform->set_foreground(window);
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    const auto subclass = platform->subclass_of(window);
    ASSERT_TRUE(subclass.has_value());
    EXPECT_EQ(subclass->procedure, &keyboard_subclass_proc);
    // The fake platform recorded the library's procedure, a fixed subclass id and zero reference
    // data for this window.
    EXPECT_EQ(subclass->id, 0x4C4D4553u);
    EXPECT_EQ(subclass->reference_data, 0u);
    EXPECT_EQ(library().keyboard.watched_window(), window);
}

struct MessageCase {
    const char* name;
    std::uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
    std::uint32_t counted;
};

// Each case sends one message straight to the window. It checks the change in the count, and that
// the message reached the window's own procedure exactly once with that procedure's result
// returned, so the subclass never swallows a key.
TEST_F(KeyboardWatchTest, CountsEscapeKeyDownsButNotRepeatsAndPassesEveryMessageOn) {
    // Only a first Escape key-down, normal or system, is counted. Repeats, key-ups, character
    // messages and other keys, F13 included, leave the count alone.
    const MessageCase cases[] = {
        {"key-down of Escape", kMessageKeyDown, 0x1B, 0x00010001, 1},
        {"system-key-down of Escape", kMessageSystemKeyDown, 0x1B, 0x20010001, 1},
        {"auto-repeat of Escape", kMessageKeyDown, 0x1B, 0x00010001 | kRepeat, 0},
        {"system auto-repeat of Escape", kMessageSystemKeyDown, 0x1B, kRepeat, 0},
        {"key-up of Escape", kKeyUp, 0x1B, 0xC0010001, 0},
        {"character Escape", kChar, 0x1B, 0x00010001, 0},
        {"key-down of another key", kMessageKeyDown, 0x41, 0x001E0001, 0},
        {"key-down of F13", kMessageKeyDown, 124, 0x00640001, 0},
    };
    platform->set_foreground(window);
    // ensure installs the watch directly, without going through initialize.
    ASSERT_TRUE(library().keyboard.ensure(*platform));
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t before = presses();
        const std::size_t delivered_before = platform->delivered_messages(window).size();
        EXPECT_EQ(platform->send_message(window, c.message, c.wparam, c.lparam), kWindowProcedureResult);
        EXPECT_EQ(presses() - before, c.counted);
        const auto delivered = platform->delivered_messages(window);
        ASSERT_EQ(delivered.size(), delivered_before + 1);
        EXPECT_EQ(delivered.back(), c.message);
    }
}

// Worked count: one key-down, twenty repeats and a key-up add 1, and three press-release pairs add
// 3 more. The total is start + 4, and epoch 0 shows (start + 4) & 0xF.
TEST_F(KeyboardWatchTest, HoldingEscapeCountsOnceAndThreePressesCountThree) {
    platform->set_foreground(window);
    const std::uint32_t start = presses();
    // Calling epoch 0 here sets up the watch, so the key-downs below are counted.
    ASSERT_EQ(lumora_settings_input_escape_press_epoch_0(), static_cast<int>(start & 0xF));

    platform->send_message(window, kMessageKeyDown, 0x1B, 1);
    for (int repeat = 0; repeat < 20; ++repeat) platform->send_message(window, kMessageKeyDown, 0x1B, 1 | kRepeat);
    platform->send_message(window, kKeyUp, 0x1B, 0xC0000001);
    EXPECT_EQ(presses() - start, 1u);

    for (int press = 0; press < 3; ++press) {
        platform->send_message(window, kMessageKeyDown, 0x1B, 1);
        platform->send_message(window, kKeyUp, 0x1B, 0xC0000001);
    }
    EXPECT_EQ(presses() - start, 4u);
    EXPECT_EQ(lumora_settings_input_escape_press_epoch_0(), static_cast<int>((start + 4) & 0xF));
}

TEST_F(KeyboardWatchTest, EpochExportsSplitTheCounterIntoNibbles) {
    platform->set_foreground(window);
    library().keyboard.set_escape_presses_for_testing(0x9ABCDEF0);
    platform->send_message(window, kMessageKeyDown, 0x1B, 1);  // not yet watched: not counted
    // The call to epoch 7 sets up the watch, so the next key-down takes 0x9ABCDEF0 to 0x9ABCDEF1.
    EXPECT_EQ(lumora_settings_input_escape_press_epoch_7(), 0x9);
    platform->send_message(window, kMessageKeyDown, 0x1B, 1);
    EXPECT_EQ(epochs(), (std::array<int, 8>{0x1, 0xF, 0xE, 0xD, 0xC, 0xB, 0xA, 0x9}));
}

// 0xFFFFFFFF plus one Escape press wraps to 0, so every nibble drops from 15 to 0.
TEST_F(KeyboardWatchTest, CounterWrapsAt32Bits) {
    platform->set_foreground(window);
    ASSERT_TRUE(library().keyboard.ensure(*platform));
    library().keyboard.set_escape_presses_for_testing(0xFFFFFFFF);
    EXPECT_EQ(epochs(), (std::array<int, 8>{15, 15, 15, 15, 15, 15, 15, 15}));
    platform->send_message(window, kMessageKeyDown, 0x1B, 1);
    EXPECT_EQ(presses(), 0u);
    EXPECT_EQ(epochs(), (std::array<int, 8>{}));
}

struct ForegroundCase {
    const char* name;
    bool window_in_foreground;
    WindowOwner owner;
};

// A foreground window counts as the caller's only if both its process id and thread id match. In
// each failing case the exports read 0 and nothing is subclassed, even though the counter holds
// 0x87654321.
TEST_F(KeyboardWatchTest, EpochExportsAnswerZeroWithoutAForegroundWindowOfTheCallingThread) {
    const ForegroundCase cases[] = {
        {"no foreground window", false, {}},
        {"foreground window of another thread", true, {kFakeProcessId, kFakeThreadId + 1}},
        {"foreground window of another process", true, {kFakeProcessId + 1, kFakeThreadId}},
    };
    library().keyboard.set_escape_presses_for_testing(0x87654321);
    for (const ForegroundCase& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHandle other = platform->create_window(c.owner);
        platform->set_foreground(c.window_in_foreground ? other : nullptr);
        EXPECT_EQ(epochs(), (std::array<int, 8>{}));
        EXPECT_FALSE(platform->subclass_of(other).has_value());
        EXPECT_EQ(library().keyboard.watched_window(), nullptr);
    }
    platform->set_foreground(window);
    // Once the caller's own window is foreground, the nibbles of 0x87654321 read back from epoch 0
    // upward as 1 to 8.
    EXPECT_EQ(epochs(), (std::array<int, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// While the watched window still exists, ensure returns true and does not move the watch to the
// new foreground window.
TEST_F(KeyboardWatchTest, WatchedWindowStaysWatchedWhileItExistsEvenOutOfTheForeground) {
    platform->set_foreground(window);
    ASSERT_TRUE(library().keyboard.ensure(*platform));
    WindowHandle second = platform->create_window();
    platform->set_foreground(second);
    EXPECT_TRUE(library().keyboard.ensure(*platform));
    EXPECT_EQ(library().keyboard.watched_window(), window);
    EXPECT_FALSE(platform->subclass_of(second).has_value());
}

TEST_F(KeyboardWatchTest, DestroyedWindowIsForgottenAndItsSubclassRemoved) {
    platform->set_foreground(window);
    ASSERT_TRUE(library().keyboard.ensure(*platform));
    const std::uint32_t before = presses();
    platform->send_message(window, kMessageKeyDown, 0x1B, 1);

    // The non-client destroy message is the last one delivered, and by then the library has
    // dropped the watch. With nothing watched, epoch 0 answers 0 instead of the count.
    platform->destroy_window(window);
    EXPECT_EQ(library().keyboard.watched_window(), nullptr);
    const auto delivered = platform->delivered_messages(window);
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered.back(), kMessageNonClientDestroy);
    EXPECT_EQ(lumora_settings_input_escape_press_epoch_0(), 0);

    // A new game window is watched once it is in the foreground; the count goes on.
    WindowHandle next = platform->create_window();
    // The next export call watches the new foreground window, and the counter keeps the earlier
    // press: before + 1, then before + 2 after another key-down.
    platform->set_foreground(next);
    EXPECT_EQ(lumora_settings_input_escape_press_epoch_0(), static_cast<int>((before + 1) & 0xF));
    EXPECT_EQ(library().keyboard.watched_window(), next);
    platform->send_message(next, kMessageKeyDown, 0x1B, 1);
    EXPECT_EQ(presses(), before + 2);
}

// Only the destruction of the watched window itself clears the watch.
TEST_F(KeyboardWatchTest, DestroyingAnotherWindowLeavesTheWatchAlone) {
    platform->set_foreground(window);
    ASSERT_TRUE(library().keyboard.ensure(*platform));
    WindowHandle other = platform->create_window();
    platform->destroy_window(other);
    EXPECT_EQ(library().keyboard.watched_window(), window);
    EXPECT_TRUE(platform->subclass_of(window).has_value());
}

TEST_F(KeyboardWatchTest, ShutdownRemovesTheSubclass) {
    platform->set_foreground(window);
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    ASSERT_TRUE(platform->subclass_of(window).has_value());
    ASSERT_EQ(lumora_settings_input_shutdown(), 1);
    EXPECT_FALSE(platform->subclass_of(window).has_value());
    EXPECT_EQ(library().keyboard.watched_window(), nullptr);
    const std::uint32_t before = presses();
    // With the subclass removed, an Escape key-down no longer changes the count.
    platform->send_message(window, kMessageKeyDown, 0x1B, 1);
    EXPECT_EQ(presses(), before);
}

constexpr std::uint32_t kOtherThread = 91;

// A subclass can only be removed on its window's thread: a shutdown on another thread asks that
// thread, and answers 0 (keeping the watch) while it does not handle messages.
TEST_F(KeyboardWatchTest, ShutdownFromAnotherThreadHasTheWindowsThreadRemoveTheSubclass) {
    platform->set_foreground(window);
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    platform->set_calling_thread(kOtherThread);

    // The window's thread does not handle messages, so the request cannot be served: shutdown
    // answers 0, and the subclass keeps counting.
    platform->set_thread_handles_messages(kFakeThreadId, false);
    EXPECT_EQ(lumora_settings_input_shutdown(), 0);
    EXPECT_TRUE(platform->subclass_of(window).has_value());
    EXPECT_EQ(library().keyboard.watched_window(), window);
    const std::uint32_t before = presses();
    platform->send_message(window, kMessageKeyDown, 0x1B, 1);
    EXPECT_EQ(presses(), before + 1);

    // Once that thread handles messages, the same call succeeds, and later key-downs are no longer
    // counted.
    platform->set_thread_handles_messages(kFakeThreadId, true);
    EXPECT_EQ(lumora_settings_input_shutdown(), 1);
    EXPECT_FALSE(platform->subclass_of(window).has_value());
    EXPECT_EQ(library().keyboard.watched_window(), nullptr);
    platform->send_message(window, kMessageKeyDown, 0x1B, 1);
    EXPECT_EQ(presses(), before + 1);
    // The detach request is the library's own: the window's procedure never saw it.
    for (std::uint32_t message : platform->delivered_messages(window)) EXPECT_LT(message, 0xC000u);
}

// With the window already destroyed there is nothing to detach, so a shutdown from another thread
// succeeds even though the window's thread handles no messages.
TEST_F(KeyboardWatchTest, ShutdownFromAnotherThreadAfterTheWindowIsGoneSucceeds) {
    platform->set_foreground(window);
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    platform->destroy_window(window);
    platform->set_calling_thread(kOtherThread);
    platform->set_thread_handles_messages(kFakeThreadId, false);
    EXPECT_EQ(lumora_settings_input_shutdown(), 1);
    EXPECT_EQ(library().keyboard.watched_window(), nullptr);
}

// Once a window is watched, every thread reads the counter, not only the one that watched it.
TEST_F(KeyboardWatchTest, EpochExportsReadTheCounterOnEveryThreadOnceAWindowIsWatched) {
    platform->set_calling_thread(kOtherThread);
    platform->set_foreground(window);
    library().keyboard.set_escape_presses_for_testing(0x5);
    EXPECT_EQ(lumora_settings_input_escape_press_epoch_0(), 0);  // nothing watched, not its window
    platform->set_calling_thread(kFakeThreadId);
    ASSERT_EQ(lumora_settings_input_escape_press_epoch_0(), 5);  // watches its foreground window
    platform->set_calling_thread(kOtherThread);
    EXPECT_EQ(lumora_settings_input_escape_press_epoch_0(), 5);
}

// physical_state answers 0 with no foreground window or one of another process, else 1 for Escape
// up and 2 for Escape down. Unlike the epoch exports, a window of another thread of the same
// process is enough.
TEST_F(KeyboardWatchTest, EscapePhysicalState) {
    WindowHandle other_thread = platform->create_window({kFakeProcessId, kFakeThreadId + 5});
    WindowHandle other_process = platform->create_window({kFakeProcessId + 1, 1});
    struct Case {
        const char* name;
        WindowHandle foreground;
        bool escape_down;
        int expected;
    } cases[] = {
        {"no foreground window", nullptr, true, 0},
        {"window of another process", other_process, true, 0},
        {"own window, Escape up", window, false, 1},
        {"own window, Escape down", window, true, 2},
        {"window of another thread of this process, Escape down", other_thread, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform->set_foreground(c.foreground);
        platform->set_key_down(0x1B, c.escape_down);
        EXPECT_EQ(lumora_settings_input_escape_physical_state(), c.expected);
    }
    // It also set up the keyboard watch on the calling thread's window.
    EXPECT_EQ(library().keyboard.watched_window(), window);
}

// Key codes 124 to 135 are F13 to F24. Key k of that range sits at bit k % 4 of export k / 4, and
// no foreground window is needed.
TEST_F(KeyboardWatchTest, FunctionKeyExportsReadF13ToF24WithoutAForegroundCheck) {
    int (*const exports[3])() = {&lumora_settings_input_function_state_0, &lumora_settings_input_function_state_1,
                                 &lumora_settings_input_function_state_2};
    platform->set_foreground(nullptr);
    for (int key = 0; key < 12; ++key) {
        SCOPED_TRACE(::testing::Message() << "F" << 13 + key);
        platform->set_key_down(124 + key, true);
        for (int group = 0; group < 3; ++group) {
            EXPECT_EQ(exports[group](), group == key / 4 ? 1 << (key % 4) : 0);
        }
        platform->set_key_down(124 + key, false);
    }
    // Worked example: F13 (124) and F16 (127) give 0b1001 in export 0, and F24 (135) sets bit 3 of
    // export 2. Codes 123 and 136 fall outside the range and set nothing.
    platform->set_key_down(123, true);  // F12
    platform->set_key_down(136, true);  // past F24
    platform->set_key_down(124, true);
    platform->set_key_down(127, true);
    platform->set_key_down(135, true);
    EXPECT_EQ(exports[0](), 0b1001);
    EXPECT_EQ(exports[1](), 0);
    EXPECT_EQ(exports[2](), 0b1000);
}

}  // namespace
}  // namespace lumora::settings_input::testing
