#pragma once
// The instance post-hook interceptor: a post-hook on one game function, registered for the one
// widget the Lua side has bound (the owner), armed while the binding is in force. The class
// records what it needs after each call of the function on the owner; this base owns the
// post-hook, the binding fields, the deferred release and the teardown.
//
// A post-hook serves the instance it was registered for (the host fires it only for that
// instance). So a binding that names another owner while the hook is installed removes the hook
// and registers it again for the new owner; binding the same owner again registers nothing.
//
// Thread-safety: none; game thread only, like the host's hooks.

#include <string_view>

#include "host/hooks.hpp"
#include "lumora/hooks/callback_registration.hpp"

namespace lumora::hooks {

class InstancePostHookInterceptor {
public:
    // `function_name` is the hooked function looked up by name on the owner's class chain;
    // `cleanup_name` the name the cleanup registration carries. Both must outlive the interceptor
    // (string literals).
    InstancePostHookInterceptor(const char16_t* function_name, std::u16string_view cleanup_name);
    // Abandons the hook and a pending cleanup without calling the host (a library unloading
    // must not); the mod object's teardown() has given them back before.
    virtual ~InstancePostHookInterceptor();
    InstancePostHookInterceptor(const InstancePostHookInterceptor&) = delete;
    InstancePostHookInterceptor& operator=(const InstancePostHookInterceptor&) = delete;

    // Binds `owner` and arms the interceptor. False for a null owner, when the owner's class chain
    // has no function of that name, when the function differs from the one the installed hook is
    // on (one function for the whole registration), or when the host refuses the post-hook (then
    // no hook is installed). Otherwise the hook is registered for `owner` unless it already serves
    // it, the owner is kept, the class flags cleared, and the answer is true.
    bool bind(host::UObject* owner);

    // Disarms at once (class flags cleared, owner reset; the hook stays until removed) and defers
    // the hook's removal to the next engine tick. Always succeeds.
    void release();

    // Immediate, non-deferred release for mod destruction: disarms, unregisters a pending cleanup
    // callback, then removes the post-hook when installed.
    void teardown();

    bool armed() const { return armed_; }
    bool hook_installed() const { return hook_.installed(); }
    host::UFunction* hooked_function() const { return hook_.function(); }
    host::int32 hook_id() const { return hook_.id(); }
    host::GlobalCallbackId cleanup_callback_id() const { return cleanup_.id(); }
    const host::FWeakObjectPtr& owner() const { return owner_; }

protected:
    // Called after each call of the hooked function on the owner while armed. Must not throw.
    virtual void on_owner_call(host::ScriptCallContext& call) = 0;
    // Clears the class flags (with every arming and disarming).
    virtual void clear_class_flags() {}

private:
    void on_post_call(host::ScriptCallContext& call) {
        if (!armed_) return;
        if (call.Context != owner_.Get()) return;
        on_owner_call(call);
    }
    void disarm();
    void run_cleanup();

    const char16_t* function_name_;
    DeferredCleanup cleanup_;  // cleanup_callback_id
    InstancePostHook hook_;    // hooked_function, hook_id, hook_installed
    host::FWeakObjectPtr owner_;
    bool armed_ = false;
};

}  // namespace lumora::hooks
