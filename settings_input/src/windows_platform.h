/*
 * Declares the Windows implementation of SettingsPlatform, in which each override forwards to one
 * system call. The #error stops any non-Windows build that includes this header.
 */
#pragma once

#if !defined(_WIN32)
#error "windows_platform.h is only for Windows builds"
#endif

#include "platform.h"

namespace lumora::settings_input {

// The real Windows services: kernel32 for modules, page protection, tick count and ids, user32
// for windows and key state, comctl32's window subclassing (looked up at run time).
class WindowsPlatform final : public SettingsPlatform {
public:
    std::byte* main_image() override;
    ModuleHandle loaded_module(const char* name) override;
    void* export_by_ordinal(ModuleHandle module, std::uint16_t ordinal) override;
    // On success, returns the protection the range had before, so the caller can put it back.
    std::optional<std::uint32_t> change_protection(void* address, std::size_t size, std::uint32_t protection) override;
    // Answers nullopt for an address whose pages are not committed.
    std::optional<std::uint32_t> query_protection(const void* address) override;
    std::uint64_t tick_count_ms() override;
    bool is_key_down(int virtual_key) override;
    WindowHandle foreground_window() override;
    WindowOwner window_owner(WindowHandle window) override;
    bool window_exists(WindowHandle window) override;
    // False when comctl32's SetWindowSubclass could not be found or the call itself fails.
    bool set_window_subclass(WindowHandle window, SubclassProcedure procedure, std::uintptr_t id,
                             std::uintptr_t reference_data) override;
    bool remove_window_subclass(WindowHandle window, SubclassProcedure procedure, std::uintptr_t id) override;
    // Passes the message down the subclass chain when DefSubclassProc is available, and to the
    // default window procedure otherwise.
    std::intptr_t default_subclass_proc(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                        std::intptr_t lparam) override;
    // Answers nullopt on a timeout, a hung target or a failed send; otherwise answers with the
    // message's result.
    std::optional<std::intptr_t> send_message_timeout(WindowHandle window, std::uint32_t message,
                                                      std::uintptr_t wparam, std::intptr_t lparam,
                                                      std::uint32_t timeout_ms) override;
    std::uint32_t register_message(const char* name) override;
    void sleep_briefly() override;
    std::uint32_t current_process_id() override;
    std::uint32_t current_thread_id() override;
};

}  // namespace lumora::settings_input
