/*
 * Counts Escape presses on a window of the calling thread through a window subclass, and reads
 * function-key and Escape states. ensure installs the subclass on the foreground window and
 * registers the detach message first. on_message runs on the window's thread through
 * keyboard_subclass_proc; it counts presses and removes the subclass when the window is destroyed
 * or when detach asks for it. detach removes the subclass directly on the owning thread; from any
 * other thread it sends that request and waits for the answer.
 */
#include "keyboard_watch.h"

#include "library.h"

namespace lumora::settings_input {

bool KeyboardWatch::ensure(SettingsPlatform& platform) {
    WindowHandle watched = watched_window();
    // A remembered window that still exists keeps its subclass, so nothing is installed twice.
    if (watched != nullptr && platform.window_exists(watched)) return true;

    WindowHandle foreground = platform.foreground_window();
    if (foreground == nullptr || !platform.window_exists(foreground)) return false;
    const WindowOwner owner = platform.window_owner(foreground);
    // Only the window's own thread can subclass it, so a foreground window of another thread or
    // process is refused.
    if (owner.process_id != platform.current_process_id() || owner.thread_id != platform.current_thread_id()) {
        return false;
    }
    // The message is registered before subclassing so on_message can recognise it at once; a 0
    // answer is retried on the next ensure.
    if (detach_message_.load() == 0) detach_message_.store(platform.register_message(kDetachMessageName));
    if (!platform.set_window_subclass(foreground, &keyboard_subclass_proc, kKeyboardSubclassId, 0)) return false;
    watched_.store(foreground, std::memory_order_release);
    return true;
}

void KeyboardWatch::forget(WindowHandle window) {
    WindowHandle expected = window;
    // Clears only while the watch still holds `window`, so a watch set on another window meanwhile
    // survives.
    watched_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

bool KeyboardWatch::detach(SettingsPlatform& platform) {
    WindowHandle watched = watched_window();
    if (watched == nullptr) return true;
    if (!platform.window_exists(watched)) {
        forget(watched);
        return true;
    }
    // On the owning thread the subclass is removed directly; the removal's result is not checked.
    if (platform.window_owner(watched).thread_id == platform.current_thread_id()) {
        platform.remove_window_subclass(watched, &keyboard_subclass_proc, kKeyboardSubclassId);
        forget(watched);
        return true;
    }
    const std::uint32_t request = detach_message_.load();
    if (request != 0) {
        const std::optional<std::intptr_t> answer =
            platform.send_message_timeout(watched, request, kKeyboardSubclassId, 0, kDetachTimeoutMs);
        // Only kDetachAnswer proves the subclass was removed; a timeout or any other answer falls
        // through to the checks below.
        if (answer == kDetachAnswer) return true;
    }
    // The watch may have gone meanwhile: the window was destroyed (its subclass goes with it),
    // or an earlier request that timed out was handled late by the window's thread.
    if (watched_window() != watched || !platform.window_exists(watched)) {
        forget(watched);
        return true;
    }
    return false;
}

std::intptr_t KeyboardWatch::on_message(SettingsPlatform& platform, WindowHandle window, std::uint32_t message,
                                        std::uintptr_t wparam, std::intptr_t lparam) {
    const bool key_down = message == kMessageKeyDown || message == kMessageSystemKeyDown;
    // Bit 30 set marks an auto-repeat, so holding Escape down counts one press.
    if (key_down && wparam == kVirtualKeyEscape && (lparam & kPreviousKeyStateBit) == 0) {
        escape_presses_.fetch_add(1);
    } else if (message == kMessageNonClientDestroy && window == watched_window()) {
        platform.remove_window_subclass(window, &keyboard_subclass_proc, kKeyboardSubclassId);
        forget(window);
    } else if (message != 0 && message == detach_message_.load() && wparam == kKeyboardSubclassId &&
               window == watched_window()) {
        // Answering 0 instead of kDetachAnswer makes detach find the watch still in place and
        // return false.
        if (!platform.remove_window_subclass(window, &keyboard_subclass_proc, kKeyboardSubclassId)) return 0;
        forget(window);
        return kDetachAnswer;
    }
    return platform.default_subclass_proc(window, message, wparam, lparam);
}

std::intptr_t LUMORA_SYSTEM_CALL keyboard_subclass_proc(WindowHandle window, std::uint32_t message,
                                                        std::uintptr_t wparam, std::intptr_t lparam, std::uintptr_t,
                                                        std::uintptr_t) {
    return library().keyboard.on_message(platform(), window, message, wparam, lparam);
}

int function_key_state(SettingsPlatform& platform, int group) {
    int bits = 0;
    // Example: group 1 tests virtual keys 128 to 131 (F17 to F20), and F18 alone down gives bit 1,
    // so the result is 2.
    for (int i = 0; i < 4; ++i) {
        if (platform.is_key_down(kVirtualKeyF13 + 4 * group + i)) bits |= 1 << i;
    }
    return bits;
}

int escape_physical_state(SettingsPlatform& platform) {
    WindowHandle foreground = platform.foreground_window();
    if (foreground == nullptr) return 0;
    // Only the process is checked here, not the thread, unlike ensure.
    if (platform.window_owner(foreground).process_id != platform.current_process_id()) return 0;
    return platform.is_key_down(kVirtualKeyEscape) ? 2 : 1;
}

}  // namespace lumora::settings_input
