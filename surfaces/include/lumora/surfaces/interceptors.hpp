#pragma once
// The two interceptors that keep the game's Palbox screen from undoing a search, each one
// process-wide instance shared by every Lua state the search API is registered into:
//
// - ResultPageInterceptor holds back the game's own "SetCurrentPage" on up to two bound result
//   surfaces, so that the list keeps the published results and paging stays with the Lua side;
// - ViewDetailInterceptor holds back the action owner's "OnViewDetailInput" while the search
//   text input has keyboard focus, so that a key typed into the search box opens no detail view.
//
// Both are script-function interceptors (hooks/): release defers the unregistration to the next
// engine tick, teardown gives everything back at once.
// Thread-safety: game thread only; no locks.

#include "lumora/hooks/script_function_interceptor.hpp"

namespace lumora::surfaces {

class ResultPageInterceptor final : public hooks::ScriptFunctionInterceptor {
public:
    ResultPageInterceptor();

    // Binds `surface` into a free slot. False for a null or destroyed surface, when the pre-callback cannot be
    // registered, when the surface's class chain has no "SetCurrentPage", when that function
    // differs from the hooked one, or when two other live surfaces are bound (the bindings stay
    // as they were). A surface already bound keeps its slot. A slot whose widget no longer
    // resolves is free. The answer is whether either slot resolves afterwards.
    bool bind(host::UObject* surface);

protected:
    void on_hooked_call(host::CallbackIterationData& data, host::UObject* context, host::FFrame& stack) override;
};

class ViewDetailInterceptor final : public hooks::ScriptFunctionInterceptor {
public:
    ViewDetailInterceptor();

    // Binds the pair, replacing any earlier one. False, keeping the earlier pair, when either
    // object is null or destroyed, when the pre-callback cannot be registered, when the owner's
    // class chain has no "OnViewDetailInput", or when that function differs from the hooked one.
    bool bind(host::UObject* owner, host::UObject* search_input);

protected:
    // Asks the search input "HasKeyboardFocus" (a call into game code) for calls on the owner;
    // a failing question lets the input through.
    void on_hooked_call(host::CallbackIterationData& data, host::UObject* context, host::FFrame& stack) override;
};

// The process-wide instances, constructed when the library is loaded.
ResultPageInterceptor& result_page_interceptor();
ViewDetailInterceptor& view_detail_interceptor();

// For tests: both interceptors torn down at once (as at mod destruction).
void reset_interceptors_for_tests();

}  // namespace lumora::surfaces
