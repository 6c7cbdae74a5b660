/*
 * Implements the two process-wide interceptors. Each bind checks that its targets are live,
 * installs the shared pre-callback through the base class, looks up the hooked function in the
 * target's class chain, and records the targets in the base's two weak slots. The hooked-call
 * handlers resolve those slots again on every call, so a destroyed target simply stops matching
 * instead of dangling. ResultPageInterceptor treats the two slots as a pool of up to two surfaces,
 * while ViewDetailInterceptor uses them as an owner and search-input pair. Both instances are
 * file-scope statics, and the test reset tears them down together.
 */
#include "lumora/surfaces/interceptors.hpp"

#include "lumora/reflection/calls.hpp"
#include "lumora/reflection/liveness.hpp"

namespace lumora::surfaces {

namespace {

// Turns a weak slot into a pointer only while the object is still live. A stale or destroyed
// target yields null, so it matches no context and bind treats its slot as free.
host::UObject* resolve(const host::FWeakObjectPtr& target) {
    host::UObject* object = target.Get();
    return reflection::is_live_object(object) ? object : nullptr;
}

ResultPageInterceptor result_page;
ViewDetailInterceptor view_detail;

}  // namespace

ResultPageInterceptor::ResultPageInterceptor()
    : ScriptFunctionInterceptor(u"ResultSurfaceSetCurrentPage", u"ReleaseResultSurfaceInterceptor") {}

bool ResultPageInterceptor::bind(host::UObject* surface) {
    if (!reflection::is_live_object(surface)) return false;
    if (!install()) return false;
    host::UFunction* function = surface->GetFunctionByNameInChain(u"SetCurrentPage");
    if (!function) return false;
    // One pre-callback covers one function, so once a function is hooked every later surface must
    // resolve to that same UFunction. A class with its own SetCurrentPage is refused.
    if (hooked_function() && hooked_function() != function) return false;

    host::UObject* first = resolve(first_target());
    host::UObject* second = resolve(second_target());
    // A surface already in either slot stays where it is. Otherwise the first slot that no longer
    // resolves is reused, so a destroyed surface makes room for a new one.
    if (surface != first && surface != second) {
        if (!first) first_target_slot() = surface;
        else if (!second) second_target_slot() = surface;
        else return false;
    }
    // The slots are resolved again after the write, so the active flag says whether any live
    // surface is bound.
    set_binding(function, resolve(first_target()) || resolve(second_target()));
    return bound();
}

void ResultPageInterceptor::on_hooked_call(host::CallbackIterationData& data, host::UObject* context, host::FFrame&) {
    if (!context) return;
    host::UObject* first = resolve(first_target());
    host::UObject* second = resolve(second_target());
    // Only calls on a bound surface are stopped; another widget of the same class pages normally.
    if (context == first || context == second) data.PreventOriginalFunctionCall();
}

ViewDetailInterceptor::ViewDetailInterceptor()
    : ScriptFunctionInterceptor(u"FocusedSearchViewDetail", u"ReleaseViewDetailInterceptor") {}

bool ViewDetailInterceptor::bind(host::UObject* owner, host::UObject* search_input) {
    // A refused pair leaves the earlier one bound.
    if (!reflection::is_live_object(owner) || !reflection::is_live_object(search_input)) return false;
    if (!install()) return false;
    host::UFunction* function = owner->GetFunctionByNameInChain(u"OnViewDetailInput");
    if (!function) return false;
    if (hooked_function() && hooked_function() != function) return false;
    first_target_slot() = owner;
    second_target_slot() = search_input;
    set_binding(function, true);
    return true;
}

void ViewDetailInterceptor::on_hooked_call(host::CallbackIterationData& data, host::UObject* context, host::FFrame& stack) {
    host::UObject* owner = resolve(first_target());
    host::UObject* search_input = resolve(second_target());
    // Calls on any other owner, or calls made after either target has gone, pass through
    // untouched.
    if (!owner || !search_input || context != owner) return;
    bool focused = false;
    try {
        focused = reflection::call_bool(search_input, u"HasKeyboardFocus");
    } catch (...) {
        return;  // a question that fails lets the input through
    }
    // The focus question ran game code, which may have released or rebound the guard.
    if (focused && reacts_to(stack)) data.PreventOriginalFunctionCall();
}

ResultPageInterceptor& result_page_interceptor() { return result_page; }
ViewDetailInterceptor& view_detail_interceptor() { return view_detail; }

void reset_interceptors_for_tests() {
    view_detail.teardown();
    result_page.teardown();
}

}  // namespace lumora::surfaces
