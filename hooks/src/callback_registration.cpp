/*
 * Keeps the two counts behind callbacks_remaining() and implements the owners of host callbacks. A
 * registration that holds an id raises held. Unregistering, removing or forgetting it lowers held,
 * and abandoning it moves it from held to lost, so the sum is zero only after every callback has
 * gone back through the host. CallbackRegistration::discard tries unregister first and falls back
 * to abandon. InstancePostHook catches host exceptions on install and removal and keeps its
 * installed_ flag in step with the counts.
 */
#include "lumora/hooks/callback_registration.hpp"

namespace lumora::hooks {

namespace {
// The ledger behind callbacks_remaining(): registrations held, and those let go of while the
// host may still hold them.
int held = 0;
int lost = 0;
}  // namespace

int callbacks_remaining() { return held + lost; }

void forget_lost_callbacks_for_tests() { lost = 0; }

host::FCallbackOptions hook_options(std::u16string_view hook_name) {
    return host::FCallbackOptions{false, false, std::u16string(kOwnerModName), std::u16string(hook_name)};
}

host::FCallbackOptions cleanup_options(std::u16string_view cleanup_name) {
    return host::FCallbackOptions{true, false, std::u16string(kOwnerModName), std::u16string(cleanup_name)};
}

// Self-assignment is skipped because discard() would give back the very id that exchange then
// takes, leaving this object holding 0.
CallbackRegistration& CallbackRegistration::operator=(CallbackRegistration&& other) noexcept {
    if (this != &other) {
        discard();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

// Only a nonzero id is counted, so wrapping a refused registration (0) leaves held unchanged.
CallbackRegistration::CallbackRegistration(host::GlobalCallbackId id) : id_(id) {
    if (id_ != 0) ++held;
}

bool CallbackRegistration::unregister() {
    if (id_ == 0) return true;
    if (!host::Hook::UnregisterCallback(id_)) return false;
    id_ = 0;
    --held;
    return true;
}

void CallbackRegistration::discard() {
    // A refused unregister leaves id_ nonzero, and abandon() then moves it from held to lost.
    if (id_ != 0 && !unregister()) abandon();
}

void CallbackRegistration::forget() {
    if (id_ == 0) return;
    id_ = 0;
    --held;
}

void CallbackRegistration::abandon() {
    if (id_ == 0) return;
    forget();
    ++lost;
}

bool InstancePostHook::install(host::UFunction* function, host::PostHookCallback callback, void* custom_data,
                               host::UObject* instance) {
    try {
        install_or_throw(function, std::move(callback), custom_data, instance);
    } catch (...) {
        return false;
    }
    return true;
}

void InstancePostHook::install_or_throw(host::UFunction* function, host::PostHookCallback callback, void* custom_data,
                                        host::UObject* instance) {
    try {
        // id_ is set from the host's answer only on success; on a throw it goes back to -1 and the
        // exception reaches install(), which turns it into false.
        id_ = function->RegisterPostHookForInstance(std::move(callback), custom_data, instance);
    } catch (...) {
        id_ = -1;
        installed_ = false;
        throw;
    }
    function_ = function;
    instance_ = instance;
    installed_ = true;
    ++held;
}

bool InstancePostHook::remove() noexcept {
    bool removed = true;
    if (installed_ && function_) {
        try {
            function_->UnregisterHook(id_);
        } catch (...) {
            // The hook is forgotten either way; the host may still hold it.
            removed = false;
            ++lost;
        }
    }
    // held drops even when the host threw, because the hook is forgotten either way and the catch
    // has already counted it as lost.
    if (installed_) --held;
    function_ = nullptr;
    id_ = -1;
    instance_.Reset();
    installed_ = false;
    return removed;
}

void InstancePostHook::abandon() noexcept {
    if (installed_) {
        --held;
        ++lost;
    }
    function_ = nullptr;
    id_ = -1;
    instance_.Reset();
    installed_ = false;
}

}  // namespace lumora::hooks
