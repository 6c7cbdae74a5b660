/*
 * An in-memory platform layer for tests, installed by ScopedFakePlatform for its lifetime. Windows
 * (owner, subclass, delivered-message log), page protections, modules, key states and registered
 * messages all sit in maps guarded by mutex_. send_message copies the window's subclass under the
 * lock and calls it outside the lock. send_message_timeout additionally makes current_thread_id
 * report the window owner's thread during delivery, so owner checks in set_window_subclass and
 * remove_window_subclass pass as they would on the owning thread.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "library.h"

namespace lumora::settings_input::testing {
namespace {

// The thread a message sent through send_message_timeout is being delivered on, while it is.
thread_local std::optional<std::uint32_t> delivering_on_thread;

// Module names are stored and looked up lowercased, so lookup ignores case.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

void FakePlatform::set_main_image(std::byte* image) {
    std::lock_guard guard(mutex_);
    image_ = image;
}

void FakePlatform::add_module(const std::string& name, void* ordinal_2_export) {
    std::lock_guard guard(mutex_);
    modules_.push_back({lower(name), ordinal_2_export});
}

void FakePlatform::refuse_protection_changes(bool refuse) {
    std::lock_guard guard(mutex_);
    refuse_protection_ = refuse;
}

std::vector<FakePlatform::ProtectionChange> FakePlatform::protection_changes() const {
    std::lock_guard guard(mutex_);
    return protection_changes_;
}

std::uint32_t FakePlatform::protection_at(const void* address) const {
    std::lock_guard guard(mutex_);
    const auto found = protection_.find(address);
    // Addresses never given a protection read as kPageReadOnly.
    return found == protection_.end() ? kPageReadOnly : found->second;
}

void FakePlatform::set_protection(const void* address, std::uint32_t protection) {
    std::lock_guard guard(mutex_);
    protection_[address] = protection;
}

std::optional<std::uint32_t> FakePlatform::query_protection(const void* address) {
    std::lock_guard guard(mutex_);
    // While refusal is on, queries fail just like changes do.
    if (refuse_protection_) return std::nullopt;
    const auto found = protection_.find(address);
    return found == protection_.end() ? kPageReadOnly : found->second;
}

void FakePlatform::set_thread_handles_messages(std::uint32_t thread_id, bool handles) {
    std::lock_guard guard(mutex_);
    thread_handles_messages_[thread_id] = handles;
}

// The timeout is ignored. Delivery fails for unknown or destroyed windows, or when the owner
// thread was marked as not handling messages; threads never marked count as handling them.
std::optional<std::intptr_t> FakePlatform::send_message_timeout(WindowHandle window, std::uint32_t message,
                                                                std::uintptr_t wparam, std::intptr_t lparam,
                                                                std::uint32_t) {
    std::uint32_t owner_thread = 0;
    {
        std::lock_guard guard(mutex_);
        const auto found = windows_.find(window);
        if (found == windows_.end() || !found->second.exists) return std::nullopt;
        owner_thread = found->second.owner.thread_id;
        const auto handles = thread_handles_messages_.find(owner_thread);
        if (handles != thread_handles_messages_.end() && !handles->second) return std::nullopt;
    }
    // The outer value is saved and restored, so a delivery nested inside another leaves the outer
    // thread in place when it returns.
    const std::optional<std::uint32_t> outer = delivering_on_thread;
    delivering_on_thread = owner_thread;
    const std::intptr_t answer = send_message(window, message, wparam, lparam);
    delivering_on_thread = outer;
    return answer;
}

std::uint32_t FakePlatform::register_message(const char* name) {
    std::lock_guard guard(mutex_);
    // A new name gets 0xC000 plus the map size, so the first name gets 0xC001 and the second
    // 0xC002. Repeating a name returns its existing number.
    auto [entry, added] = registered_messages_.try_emplace(name, 0);
    if (added) entry->second = 0xC000 + static_cast<std::uint32_t>(registered_messages_.size());
    return entry->second;
}

void FakePlatform::sleep_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

std::uint32_t FakePlatform::current_thread_id() {
    // Only during a send_message_timeout delivery on this thread is the owner's id reported.
    return delivering_on_thread ? *delivering_on_thread : thread_id_.load();
}

void FakePlatform::set_key_down(int virtual_key, bool down) {
    std::lock_guard guard(mutex_);
    keys_[virtual_key] = down;
}

WindowHandle FakePlatform::create_window(WindowOwner owner) {
    std::lock_guard guard(mutex_);
    // Handles are counter values cast to pointers, stepping by 0x10. The fake only uses them as
    // map keys.
    auto* window = reinterpret_cast<WindowHandle>(next_window_);
    next_window_ += 0x10;
    Window& created = windows_[window];
    created.owner = owner;
    return window;
}

void FakePlatform::destroy_window(WindowHandle window) {
    // Message 0x0082 is sent before the window is marked gone, so a subclass still sees it.
    // Afterwards the subclass is dropped and the foreground is cleared if it pointed here.
    send_message(window, 0x0082, 0, 0);
    std::lock_guard guard(mutex_);
    Window& w = windows_.at(window);
    w.exists = false;
    w.subclass.reset();
    if (foreground_ == window) foreground_ = nullptr;
}

void FakePlatform::set_foreground(WindowHandle window) {
    std::lock_guard guard(mutex_);
    foreground_ = window;
}

std::intptr_t FakePlatform::send_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                         std::intptr_t lparam) {
    std::optional<Subclass> subclass;
    {
        std::lock_guard guard(mutex_);
        // The subclass is copied so it can be called after the guard is released. Unknown windows
        // throw here.
        subclass = windows_.at(window).subclass;
    }
    // The lock is not held while the subclass procedure runs: it calls back into the fake.
    if (subclass) return subclass->procedure(window, message, wparam, lparam, subclass->id, subclass->reference_data);
    // With no subclass installed, the message is appended to the window's delivered log and
    // kWindowProcedureResult is returned.
    return default_subclass_proc(window, message, wparam, lparam);
}

std::optional<FakePlatform::Subclass> FakePlatform::subclass_of(WindowHandle window) const {
    std::lock_guard guard(mutex_);
    return windows_.at(window).subclass;
}

std::vector<std::uint32_t> FakePlatform::delivered_messages(WindowHandle window) const {
    std::lock_guard guard(mutex_);
    return windows_.at(window).delivered;
}

std::byte* FakePlatform::main_image() {
    std::lock_guard guard(mutex_);
    return image_;
}

ModuleHandle FakePlatform::loaded_module(const char* name) {
    std::lock_guard guard(mutex_);
    const std::string wanted = lower(name);
    for (Module& module : modules_) {
        // The handle is the address of the matching Module entry, which export_by_ordinal casts
        // back.
        if (module.lower_name == wanted) return &module;
    }
    return nullptr;
}

void* FakePlatform::export_by_ordinal(ModuleHandle module, std::uint16_t ordinal) {
    std::lock_guard guard(mutex_);
    // Only ordinal 2 is answered.
    if (module == nullptr || ordinal != 2) return nullptr;
    return static_cast<Module*>(module)->ordinal_2_export;
}

std::optional<std::uint32_t> FakePlatform::change_protection(void* address, std::size_t size,
                                                             std::uint32_t protection) {
    std::lock_guard guard(mutex_);
    if (refuse_protection_) return std::nullopt;
    // Each accepted change is logged, and the protection it replaces is returned, read-only if
    // none was set.
    protection_changes_.push_back({address, size, protection});
    const auto found = protection_.find(address);
    const std::uint32_t previous = found == protection_.end() ? kPageReadOnly : found->second;
    protection_[address] = protection;
    return previous;
}

bool FakePlatform::is_key_down(int virtual_key) {
    std::lock_guard guard(mutex_);
    const auto found = keys_.find(virtual_key);
    return found != keys_.end() && found->second;
}

WindowHandle FakePlatform::foreground_window() {
    std::lock_guard guard(mutex_);
    return foreground_;
}

WindowOwner FakePlatform::window_owner(WindowHandle window) {
    std::lock_guard guard(mutex_);
    const auto found = windows_.find(window);
    // Unknown or destroyed windows give a default-constructed owner.
    if (found == windows_.end() || !found->second.exists) return {};
    return found->second.owner;
}

bool FakePlatform::window_exists(WindowHandle window) {
    std::lock_guard guard(mutex_);
    const auto found = windows_.find(window);
    return found != windows_.end() && found->second.exists;
}

bool FakePlatform::set_window_subclass(WindowHandle window, SubclassProcedure procedure, std::uintptr_t id,
                                       std::uintptr_t reference_data) {
    std::lock_guard guard(mutex_);
    const auto found = windows_.find(window);
    if (found == windows_.end() || !found->second.exists) return false;
    // Only the owning thread, as current_thread_id reports it, may install a subclass. It replaces
    // any subclass already present.
    if (found->second.owner.thread_id != current_thread_id()) return false;
    found->second.subclass = Subclass{procedure, id, reference_data};
    return true;
}

bool FakePlatform::remove_window_subclass(WindowHandle window, SubclassProcedure procedure, std::uintptr_t id) {
    std::lock_guard guard(mutex_);
    const auto found = windows_.find(window);
    if (found == windows_.end() || !found->second.exists) return false;
    if (found->second.owner.thread_id != current_thread_id()) return false;
    std::optional<Subclass>& subclass = found->second.subclass;
    // Removal needs both the same procedure and the same id as the installed subclass.
    if (!subclass || subclass->procedure != procedure || subclass->id != id) return false;
    subclass.reset();
    return true;
}

std::intptr_t FakePlatform::default_subclass_proc(WindowHandle window, std::uint32_t message, std::uintptr_t,
                                                  std::intptr_t) {
    std::lock_guard guard(mutex_);
    windows_.at(window).delivered.push_back(message);
    return kWindowProcedureResult;
}

// Installs fake_ and keeps the platform it replaced, which the destructor puts back.
ScopedFakePlatform::ScopedFakePlatform() : previous_(set_platform_for_testing(&fake_)) {}

ScopedFakePlatform::~ScopedFakePlatform() { set_platform_for_testing(previous_); }

}  // namespace lumora::settings_input::testing
