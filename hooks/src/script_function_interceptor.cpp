#include "lumora/hooks/script_function_interceptor.hpp"

namespace lumora::hooks {

ScriptFunctionInterceptor::ScriptFunctionInterceptor(std::u16string_view hook_name, std::u16string_view cleanup_name)
    : hook_name_(hook_name), cleanup_(cleanup_name) {}

// Reached when the library unloads, after the mod object's teardown: the host is not called.
ScriptFunctionInterceptor::~ScriptFunctionInterceptor() {
    drop_binding();
    cleanup_.abandon();
    hook_.abandon();
}

bool ScriptFunctionInterceptor::install() {
    if (hook_.registered()) return true;
    hook_ = CallbackRegistration(host::Hook::RegisterProcessLocalScriptFunctionPreCallback(
        [this](host::CallbackIterationData& data, host::UObject* context, host::FFrame& stack, void*) {
            on_script_call(data, context, stack);
        },
        hook_options(hook_name_)));
    return hook_.registered();
}

void ScriptFunctionInterceptor::drop_binding() {
    bound_ = false;
    hooked_function_ = nullptr;
    first_target_.Reset();
    second_target_.Reset();
}

void ScriptFunctionInterceptor::release() {
    drop_binding();
    schedule_cleanup();
}

void ScriptFunctionInterceptor::schedule_cleanup() {
    if (!hook_.registered()) return;
    cleanup_.schedule([this] { run_cleanup(); });
}

void ScriptFunctionInterceptor::run_cleanup() {
    // Bound again since the release: the hook serves the new binding and stays.
    if (bound_) return;
    hook_.unregister();
}

void ScriptFunctionInterceptor::teardown() {
    drop_binding();
    cleanup_.cancel();
    hook_.unregister();
}

}  // namespace lumora::hooks
