#pragma once
// Detail return activation: the game activates a panel widget again through "ActivateWidget"
// when the player comes back to it from the creature detail screen. The interceptor watches that
// function on the one owner the Lua side bound and records that it ran; the Lua side consumes the
// record with a take, which is how it learns the player is back on the panel.
//
// Thread-safety: game thread only (the hook and the Lua calls); no locks.

#include "lumora/hooks/instance_post_hook_interceptor.hpp"

namespace lumora::detail {

class DetailReturnActivationInterceptor final : public hooks::InstancePostHookInterceptor {
public:
    DetailReturnActivationInterceptor();

    // Binds `owner` (false for a null or destroyed owner and the base class's refusals). A new
    // binding, even of the same owner, always waits for a new activation.
    bool bind(host::UObject* owner);

    // True, once, when "ActivateWidget" ran on the bound owner since the binding and `owner` is
    // that owner; the binding is then released. Otherwise false and nothing changes.
    bool take(host::UObject* owner);

    bool activation_seen() const { return activation_seen_; }

private:
    void on_owner_call(host::ScriptCallContext& call) override;
    void clear_class_flags() override { activation_seen_ = false; }

    bool activation_seen_ = false;
};

// The process-wide instance, constructed when the library is loaded.
DetailReturnActivationInterceptor& detail_return_activation();

}  // namespace lumora::detail
