#pragma once
// The script-function interceptor: one process-local script-function pre-callback, narrowed to
// calls of one game function on the widgets a class has bound. The class decides inside the
// callback whether the game's call goes ahead; this base owns the registration, the binding
// fields, the deferred release and the teardown.
//
// Lifecycle: Unhooked -> (install) Hooked-idle -> (a binding) Bound -> (release) Releasing ->
// (next engine tick) Unhooked, or stays hooked when bound again before the tick or when the host
// refused the unregistration. A binding that fails after install leaves the callback registered
// and inactive until the next release or teardown.
//
// Thread-safety: none. Binding, release, the pre-callback and the tick callback all run on the
// game thread and share the fields unguarded.

#include <string_view>

#include "host/hooks.hpp"
#include "lumora/hooks/callback_registration.hpp"

namespace lumora::hooks {

class ScriptFunctionInterceptor {
public:
    // `hook_name` and `cleanup_name` are the names the two registrations carry; they must
    // outlive the interceptor (string literals).
    ScriptFunctionInterceptor(std::u16string_view hook_name, std::u16string_view cleanup_name);
    // Abandons the hook and a pending cleanup without calling the host (a library unloading
    // must not); the mod object's teardown() has given them back before.
    virtual ~ScriptFunctionInterceptor();
    ScriptFunctionInterceptor(const ScriptFunctionInterceptor&) = delete;
    ScriptFunctionInterceptor& operator=(const ScriptFunctionInterceptor&) = delete;

    // Registers the pre-callback unless it is registered already; true when it is registered
    // afterwards. Every binding begins with it.
    bool install();

    // Drops the binding at once (not bound, no hooked function, both targets reset) and defers
    // the unregistration to the next engine tick (schedule_cleanup). Always succeeds.
    void release();

    // Immediate, non-deferred release for mod destruction: drops the binding, unregisters a
    // pending cleanup callback, then unregisters the pre-callback, keeping its id when the host
    // refuses.
    void teardown();

    bool bound() const { return bound_; }
    host::UFunction* hooked_function() const { return hooked_function_; }
    host::GlobalCallbackId hook_callback_id() const { return hook_.id(); }
    host::GlobalCallbackId cleanup_callback_id() const { return cleanup_.id(); }
    const host::FWeakObjectPtr& first_target() const { return first_target_; }
    const host::FWeakObjectPtr& second_target() const { return second_target_; }

protected:
    // Called for a call of the hooked function while bound (both first tests passed). The class
    // resolves its targets and calls `PreventOriginalFunctionCall` to suppress the game's call.
    // It must not throw, unregister or remove itself.
    virtual void on_hooked_call(host::CallbackIterationData& data, host::UObject* context, host::FFrame& stack) = 0;

    // The binding fields a class writes in its own bind.
    void set_binding(host::UFunction* function, bool bound) {
        hooked_function_ = function;
        bound_ = bound;
    }
    host::FWeakObjectPtr& first_target_slot() { return first_target_; }
    host::FWeakObjectPtr& second_target_slot() { return second_target_; }
    // Whether a call is one the interceptor reacts to: bound, and the executing function is the
    // hooked one. Cheapest test first.
    bool reacts_to(const host::FFrame& stack) const { return bound_ && stack.GetNode() == hooked_function_; }

private:
    // The pre-callback body: leaves after one flag test, then one read of the frame's function and
    // one pointer comparison, unless the call is one of the hooked function; allocates nothing
    // and resolves no weak pointer on that path.
    void on_script_call(host::CallbackIterationData& data, host::UObject* context, host::FFrame& stack) {
        if (!bound_) return;
        if (stack.GetNode() != hooked_function_) return;
        on_hooked_call(data, context, stack);
    }
    void drop_binding();
    void schedule_cleanup();
    void run_cleanup();

    std::u16string_view hook_name_;
    DeferredCleanup cleanup_;            // cleanup_callback_id
    CallbackRegistration hook_;          // hook_callback_id
    host::FWeakObjectPtr first_target_;
    host::FWeakObjectPtr second_target_;
    host::UFunction* hooked_function_ = nullptr;
    bool bound_ = false;
};

}  // namespace lumora::hooks
