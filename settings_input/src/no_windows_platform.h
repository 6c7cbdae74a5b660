#pragma once

#include "platform.h"

namespace lumora::settings_input {

// The platform of a build without Windows: a process with no executable image to patch, no
// loaded modules, no windows and no keys down. Only the tick count is real (steady clock).
// Initialization therefore answers 0 and the readouts stay empty.
class NoWindowsPlatform final : public SettingsPlatform {
public:
    std::byte* main_image() override { return nullptr; }
    ModuleHandle loaded_module(const char*) override { return nullptr; }
    void* export_by_ordinal(ModuleHandle, std::uint16_t) override { return nullptr; }
    std::optional<std::uint32_t> change_protection(void*, std::size_t, std::uint32_t) override { return std::nullopt; }
    std::optional<std::uint32_t> query_protection(const void*) override { return std::nullopt; }
    std::uint64_t tick_count_ms() override;
    bool is_key_down(int) override { return false; }
    WindowHandle foreground_window() override { return nullptr; }
    WindowOwner window_owner(WindowHandle) override { return {}; }
    bool window_exists(WindowHandle) override { return false; }
    bool set_window_subclass(WindowHandle, SubclassProcedure, std::uintptr_t, std::uintptr_t) override { return false; }
    bool remove_window_subclass(WindowHandle, SubclassProcedure, std::uintptr_t) override { return false; }
    std::intptr_t default_subclass_proc(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) override { return 0; }
    std::optional<std::intptr_t> send_message_timeout(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t,
                                                      std::uint32_t) override {
        return std::nullopt;
    }
    std::uint32_t register_message(const char*) override { return 0; }
    void sleep_briefly() override;
    std::uint32_t current_process_id() override { return 0; }
    std::uint32_t current_thread_id() override { return 0; }
};

}  // namespace lumora::settings_input
