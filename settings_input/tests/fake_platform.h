#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform.h"

namespace lumora::settings_input::testing {

// Page protection the fake reports for pages nobody changed (the system's read-only value).
inline constexpr std::uint32_t kPageReadOnly = 0x02;
// What the fake window's own procedure answers, so tests can see a message reached it.
inline constexpr std::intptr_t kWindowProcedureResult = 0x5A;

inline constexpr std::uint32_t kFakeProcessId = 4242;
inline constexpr std::uint32_t kFakeThreadId = 77;

// A scripted stand-in for the Windows services: an injected tick count and key states, a main
// image the test supplies, loaded modules with an ordinal-2 export, page protection that is
// recorded (and can be refused), and windows with a one-level subclass chain. Thread-safe.
class FakePlatform final : public SettingsPlatform {
public:
    struct ProtectionChange {
        void* address;
        std::size_t size;
        std::uint32_t protection;
    };
    struct Subclass {
        SubclassProcedure procedure;
        std::uintptr_t id;
        std::uintptr_t reference_data;
    };

    // Scripting.
    void set_main_image(std::byte* image);
    void add_module(const std::string& name, void* ordinal_2_export);
    void refuse_protection_changes(bool refuse);
    std::vector<ProtectionChange> protection_changes() const;
    std::uint32_t protection_at(const void* address) const;
    // The page at `address` has `protection` (as if set by the loader).
    void set_protection(const void* address, std::uint32_t protection);
    void set_tick(std::uint64_t now) { tick_.store(now); }
    void set_key_down(int virtual_key, bool down);
    void set_calling_thread(std::uint32_t thread_id) { thread_id_.store(thread_id); }
    // Whether the thread `thread_id` handles sent messages (it does unless told otherwise); a
    // message sent to a window of a thread that does not times out.
    void set_thread_handles_messages(std::uint32_t thread_id, bool handles);

    // A new window created by (process, thread); the fake's own process and thread by default.
    WindowHandle create_window(WindowOwner owner = {kFakeProcessId, kFakeThreadId});
    // Delivers the non-client destroy message through the window's subclass, then the window
    // is gone (and so is any subclass left on it).
    void destroy_window(WindowHandle window);
    void set_foreground(WindowHandle window);
    // Delivers a message the way the system does: to the subclass procedure when there is one,
    // else straight to the window's own procedure.
    std::intptr_t send_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
    std::optional<Subclass> subclass_of(WindowHandle window) const;
    // Messages that reached the window's own procedure, in order.
    std::vector<std::uint32_t> delivered_messages(WindowHandle window) const;

    // SettingsPlatform.
    std::byte* main_image() override;
    ModuleHandle loaded_module(const char* name) override;
    void* export_by_ordinal(ModuleHandle module, std::uint16_t ordinal) override;
    std::optional<std::uint32_t> change_protection(void* address, std::size_t size, std::uint32_t protection) override;
    std::optional<std::uint32_t> query_protection(const void* address) override;
    std::uint64_t tick_count_ms() override { return tick_.load(); }
    bool is_key_down(int virtual_key) override;
    WindowHandle foreground_window() override;
    WindowOwner window_owner(WindowHandle window) override;
    bool window_exists(WindowHandle window) override;
    bool set_window_subclass(WindowHandle window, SubclassProcedure procedure, std::uintptr_t id,
                             std::uintptr_t reference_data) override;
    bool remove_window_subclass(WindowHandle window, SubclassProcedure procedure, std::uintptr_t id) override;
    std::intptr_t default_subclass_proc(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                        std::intptr_t lparam) override;
    // Delivers the message as send_message does, as if on the window's thread, unless that
    // thread does not handle messages.
    std::optional<std::intptr_t> send_message_timeout(WindowHandle window, std::uint32_t message,
                                                      std::uintptr_t wparam, std::intptr_t lparam,
                                                      std::uint32_t timeout_ms) override;
    std::uint32_t register_message(const char* name) override;
    void sleep_briefly() override;
    std::uint32_t current_process_id() override { return kFakeProcessId; }
    std::uint32_t current_thread_id() override;

private:
    struct Window {
        WindowOwner owner;
        bool exists = true;
        std::optional<Subclass> subclass;
        std::vector<std::uint32_t> delivered;
    };
    struct Module {
        std::string lower_name;
        void* ordinal_2_export;
    };

    mutable std::mutex mutex_;
    std::atomic<std::uint64_t> tick_{0};
    std::atomic<std::uint32_t> thread_id_{kFakeThreadId};
    std::byte* image_ = nullptr;
    std::vector<Module> modules_;
    bool refuse_protection_ = false;
    std::vector<ProtectionChange> protection_changes_;
    std::map<const void*, std::uint32_t> protection_;
    std::map<int, bool> keys_;
    std::map<std::uint32_t, bool> thread_handles_messages_;
    std::map<std::string, std::uint32_t> registered_messages_;
    std::map<WindowHandle, Window> windows_;
    std::uintptr_t next_window_ = 0x10000;
    WindowHandle foreground_ = nullptr;
};

// Installs a FakePlatform as the library's platform for the object's life and restores the
// previous one afterwards.
class ScopedFakePlatform {
public:
    ScopedFakePlatform();
    ~ScopedFakePlatform();
    ScopedFakePlatform(const ScopedFakePlatform&) = delete;
    ScopedFakePlatform& operator=(const ScopedFakePlatform&) = delete;
    FakePlatform& operator*() { return fake_; }
    FakePlatform* operator->() { return &fake_; }

private:
    FakePlatform fake_;
    SettingsPlatform* previous_;
};

}  // namespace lumora::settings_input::testing
