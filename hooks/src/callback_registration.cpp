#include "lumora/hooks/callback_registration.hpp"

namespace lumora::hooks {

host::FCallbackOptions hook_options(std::u16string_view hook_name) {
    return host::FCallbackOptions{false, false, std::u16string(kOwnerModName), std::u16string(hook_name)};
}

host::FCallbackOptions cleanup_options(std::u16string_view cleanup_name) {
    return host::FCallbackOptions{true, false, std::u16string(kOwnerModName), std::u16string(cleanup_name)};
}

CallbackRegistration& CallbackRegistration::operator=(CallbackRegistration&& other) noexcept {
    if (this != &other) {
        discard();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

bool CallbackRegistration::unregister() {
    if (id_ == 0) return true;
    if (!host::Hook::UnregisterCallback(id_)) return false;
    id_ = 0;
    return true;
}

void CallbackRegistration::discard() {
    if (id_ != 0) host::Hook::UnregisterCallback(id_);
    id_ = 0;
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
        id_ = function->RegisterPostHookForInstance(std::move(callback), custom_data, instance);
    } catch (...) {
        id_ = -1;
        installed_ = false;
        throw;
    }
    function_ = function;
    instance_ = instance;
    installed_ = true;
}

bool InstancePostHook::remove() noexcept {
    bool removed = true;
    if (installed_ && function_) {
        try {
            function_->UnregisterHook(id_);
        } catch (...) {
            // The host no longer knows the hook; it is forgotten either way.
            removed = false;
        }
    }
    function_ = nullptr;
    id_ = -1;
    instance_.Reset();
    installed_ = false;
    return removed;
}

}  // namespace lumora::hooks
