#pragma once

#include <atomic>
#include <cstdint>

#include "platform.h"

namespace lumora::settings_input {

// Subclass id of the keyboard watch on the game window.
inline constexpr std::uintptr_t kKeyboardSubclassId = 0x4C4D4553;

inline constexpr int kVirtualKeyEscape = 0x1B;
inline constexpr int kVirtualKeyF13 = 124;
inline constexpr std::uint32_t kMessageKeyDown = 0x0100;
inline constexpr std::uint32_t kMessageSystemKeyDown = 0x0104;
inline constexpr std::uint32_t kMessageNonClientDestroy = 0x0082;
// Name of the message by which a shutdown on another thread asks the watched window's thread to
// remove the subclass, how long it waits for the answer, and the answer once removed.
inline constexpr const char* kDetachMessageName = "LumoraSettingsInputDetachKeyboardWatch";
inline constexpr std::uint32_t kDetachTimeoutMs = 1000;
inline constexpr std::intptr_t kDetachAnswer = 0x4C4D4444;
// Bit of a key message's lparam that is set when the key was already down (auto-repeat).
inline constexpr std::intptr_t kPreviousKeyStateBit = std::intptr_t{1} << 30;

// Watches the game window for Escape presses through a window subclass. The watched window is
// shared between the exports and the subclass procedure on the window's thread; the press
// counter is a 32-bit value that wraps, is updated and read atomically and is never reset.
class KeyboardWatch {
public:
    KeyboardWatch() = default;
    KeyboardWatch(const KeyboardWatch&) = delete;
    KeyboardWatch& operator=(const KeyboardWatch&) = delete;

    // True when a watched window still exists. Otherwise subclasses the foreground window when
    // it exists and was created by the calling thread of this process, and remembers it.
    bool ensure(SettingsPlatform& platform);
    // Removes the subclass from the watched window and forgets it; true when no subclass of the
    // library is left on a window (the window was never watched, is gone, or the subclass was
    // removed). A subclass can only be removed on the window's own thread: from another thread
    // the window's thread is asked through a sent message (kDetachMessageName) and given
    // kDetachTimeoutMs to answer. When it does not (its thread is not handling messages), the
    // window stays watched and the answer is false: unloading the library would leave the
    // window calling into unloaded code. A later call tries again.
    bool detach(SettingsPlatform& platform);
    // The subclass procedure's work for one message (see keyboard_subclass_proc).
    std::intptr_t on_message(SettingsPlatform& platform, WindowHandle window, std::uint32_t message,
                             std::uintptr_t wparam, std::intptr_t lparam);

    WindowHandle watched_window() const { return watched_.load(std::memory_order_acquire); }
    std::uint32_t escape_presses() const { return escape_presses_.load(); }
    // Test support: lets a test put the counter near a boundary.
    void set_escape_presses_for_testing(std::uint32_t value) { escape_presses_.store(value); }
    // Test support: forgets the watched window without touching it.
    void reset_for_testing() { watched_.store(nullptr); }

private:
    void forget(WindowHandle window);

    std::atomic<WindowHandle> watched_{nullptr};
    // The registered detach message number, known once a window was subclassed (0 before).
    std::atomic<std::uint32_t> detach_message_{0};
    std::atomic<std::uint32_t> escape_presses_{0};
};

// The window subclass procedure: counts Escape key-downs (key-down or system-key-down of
// virtual key 0x1B) that are not auto-repeats, removes itself and forgets the window when the
// watched window is destroyed, and passes every message on to the default subclass procedure,
// except the library's own detach request, which it answers itself: it removes the subclass,
// forgets the window and answers kDetachAnswer.
std::intptr_t LUMORA_SYSTEM_CALL keyboard_subclass_proc(WindowHandle window, std::uint32_t message,
                                                        std::uintptr_t wparam, std::intptr_t lparam,
                                                        std::uintptr_t subclass_id, std::uintptr_t reference_data);

// Bits 0 to 3: F13+4k to F16+4k down in the asynchronous key state (`group` k from 0 to 2).
int function_key_state(SettingsPlatform& platform, int group);

// 0 when there is no foreground window or it belongs to another process; else 2 when Escape
// is down in the asynchronous key state, 1 when it is up.
int escape_physical_state(SettingsPlatform& platform);

}  // namespace lumora::settings_input
