#pragma once
// The merchant double-click: a right-button double-click on a widget the Lua side claims becomes
// a plain mouse-button-down on that widget, and the game's own double-click handling does not run
// for it. One process-event pre-callback watches "/Script/UMG.UserWidget:OnMouseButtonDoubleClick";
// the Lua side's ownership callback decides, per double-click, whether a widget is claimed.
//
// The interceptor holds no Lua: the callback is a registry reference, run by the invoker the Lua
// side supplies.
//
// Thread-safety: game thread only, but for drop_state, which off the game thread only posts the
// state (stopped_states.hpp). The ownership callback runs inside the pre-callback and may bind or
// release: a release then waits for the end of the dispatch, a bind is refused.

#include "host/hooks.hpp"
#include "lumora/hooks/callback_registration.hpp"
#include "lumora/lua_bridge/arguments.hpp"
#include "lumora/merchant/stopped_states.hpp"

struct lua_State;

namespace lumora::merchant {

// What the ownership callback answered.
enum class Claim { Claimed, Declined, Failed };

// Runs the callback at registry reference `ref` of the state `state` (a main thread) with
// `widget`: Claimed when it returned the boolean true, Declined for any other result, Failed when
// it raised. Must leave the state's stack as it found it and must not throw.
using ClaimInvoker = Claim (*)(lua_State* state, int ref, host::UObject* widget);

class MerchantDoubleClickInterceptor {
public:
    MerchantDoubleClickInterceptor() = default;
    MerchantDoubleClickInterceptor(const MerchantDoubleClickInterceptor&) = delete;
    MerchantDoubleClickInterceptor& operator=(const MerchantDoubleClickInterceptor&) = delete;
    // Abandons what is left without calling the host or Lua, which may be gone when the library
    // unloads; the mod object's destruction releases the interceptor before that.
    ~MerchantDoubleClickInterceptor();

    // Binds `widget` (the merchant widget) with `callback`, run by `invoker`. Releases the current
    // binding first. Throws Error("merchant double-click binding is dispatching"),
    // Error("merchant double-click input contract unavailable") for a null or dead widget or when
    // the double-click function or the input library is missing, and Error("merchant double-click
    // callback unavailable") when the host refuses the pre-callback (nothing is bound then).
    void bind(host::UObject* widget, lua::LuaCallbackRef callback, ClaimInvoker invoker);

    // Drops the binding, the pre-callback and the callback reference; during a dispatch only
    // marks the release, which the dispatch carries out when it ends.
    void release();

    // Releases the binding when its callback lives in the Lua state whose main thread is
    // `state` (a Lua mod is stopping): the reference is given back now, while the state is open.
    // Any thread: off the game thread it only posts the state, and the game thread forgets the
    // callback (without touching the state, which may be closed by then) and releases the binding
    // at its next double-click, bind, release or drop; the callback is never run after that.
    void drop_state(lua_State* state);

    bool bound() const { return callback_id_.registered(); }
    bool dispatching() const { return dispatching_; }
    bool release_pending() const { return release_pending_; }
    host::GlobalCallbackId callback_id() const { return callback_id_.id(); }

private:
    void on_process_event(host::CallbackIterationData& iteration, host::UObject* context, host::UFunction* function,
                          void* parms);
    void forward(host::CallbackIterationData& iteration, host::UObject* context, host::UFunction* function, void* parms);
    // Game thread: abandons the callback when its state was posted as stopped; true then.
    bool forget_stopped_state();

    hooks::CallbackRegistration callback_id_;
    host::FWeakObjectPtr owner_;
    host::UFunction* double_click_function_ = nullptr;  // compared only, never called through
    host::FWeakObjectPtr input_library_;
    lua::LuaCallbackRef callback_;  // lua, callback_ref
    ClaimInvoker invoker_ = nullptr;
    bool dispatching_ = false;
    bool release_pending_ = false;
    StoppedStates stopped_;  // states whose Lua mod stopped off the game thread
};

// The process-wide instance, constructed when the library is loaded.
MerchantDoubleClickInterceptor& merchant_double_click();

}  // namespace lumora::merchant
