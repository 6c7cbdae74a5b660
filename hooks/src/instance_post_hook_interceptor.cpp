#include "lumora/hooks/instance_post_hook_interceptor.hpp"

namespace lumora::hooks {

InstancePostHookInterceptor::InstancePostHookInterceptor(const char16_t* function_name,
                                                         std::u16string_view cleanup_name)
    : function_name_(function_name), cleanup_(cleanup_name) {}

// Reached when the library unloads, after the mod object's teardown: the host is not called.
InstancePostHookInterceptor::~InstancePostHookInterceptor() {
    cleanup_.abandon();
    hook_.abandon();
}

bool InstancePostHookInterceptor::bind(host::UObject* owner) {
    if (!owner) return false;
    host::UFunction* function = owner->GetFunctionByNameInChain(function_name_);
    if (!function) return false;
    if (hook_.function() && hook_.function() != function) return false;

    // The host fires an instance post-hook only for the instance it was registered for: a hook
    // kept for the previous owner would never fire for this one. Once that hook is gone the
    // previous binding cannot stay in force, so a refused registration leaves nothing bound.
    if (hook_.installed() && !hook_.serves(owner)) {
        hook_.remove();
        disarm();
    }
    if (!hook_.installed()) {
        const bool installed = hook_.install(
            function, [this](host::ScriptCallContext& call, void*) { on_post_call(call); }, this, owner);
        if (!installed) return false;
    }
    owner_ = owner;
    armed_ = true;
    clear_class_flags();
    return true;
}

void InstancePostHookInterceptor::disarm() {
    armed_ = false;
    clear_class_flags();
    owner_.Reset();
}

void InstancePostHookInterceptor::release() {
    disarm();
    if (!hook_.installed()) return;
    cleanup_.schedule([this] { run_cleanup(); });
}

void InstancePostHookInterceptor::run_cleanup() {
    if (armed_ || !hook_.installed() || !hook_.function()) return;
    hook_.remove();
}

void InstancePostHookInterceptor::teardown() {
    disarm();
    cleanup_.cancel();
    if (hook_.installed()) hook_.remove();
}

}  // namespace lumora::hooks
