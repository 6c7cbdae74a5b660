#pragma once
// The merchant script hooks: Lua callbacks run after ten script functions of the game's two
// merchant widgets, on every widget instance. A registration names a function by its object but
// is kept by its name chain (the function's name, its class's, its package's), so a blueprint
// reloaded with new function objects still matches. One process-local script-function
// post-callback serves every registration; the game's call is only observed, never changed.
//
// The dispatcher holds no Lua: the Lua side hands over each callback as a registry reference
// and supplies the invoker that runs it.
//
// Thread-safety: game thread only, but for drop_state, which off the game thread only posts the
// state (stopped_states.hpp). bind refuses other threads and the post-callback ignores them; reset
// must not run off the game thread.

#include <optional>
#include <string>
#include <vector>

#include "host/hooks.hpp"
#include "lumora/hooks/callback_registration.hpp"
#include "lumora/lua_bridge/arguments.hpp"
#include "lumora/merchant/stopped_states.hpp"

struct lua_State;

namespace lumora::merchant {

// Runs the callback at registry reference `ref` of the state `state` (a main thread) with the
// widget and, when `passes_slot_button`, the slot button (null passes nil). Answers the failure
// text, or nothing when the callback returned normally. Must leave the state's stack as it found
// it and must not throw.
using CallbackInvoker = std::optional<std::string> (*)(lua_State* state, int ref, host::UObject* widget,
                                                       bool passes_slot_button, host::UObject* slot_button);

// The registration's answer when nothing failed.
enum class BindOutcome { Bound, NotReady };

class MerchantScriptHookDispatcher {
public:
    // Every registration may hold one callback at most per name chain; ten functions qualify.
    static constexpr int kMaxRegistrations = 10;

    MerchantScriptHookDispatcher() = default;
    MerchantScriptHookDispatcher(const MerchantScriptHookDispatcher&) = delete;
    MerchantScriptHookDispatcher& operator=(const MerchantScriptHookDispatcher&) = delete;
    // Abandons what is left without calling the host or Lua, which may be gone when the library
    // unloads; the mod object's destruction resets the dispatcher before that.
    ~MerchantScriptHookDispatcher();

    // Registers `callback` for `function`'s name chain, replacing the callback registered for the
    // same chain. NotReady off the game thread and while the function has no native entry yet
    // (nothing changes). Throws Error("merchant script hooks are shutting down"),
    // Error("merchant script function is stale") for a null or dead function,
    // Error("merchant script function contract mismatch") for a native function,
    // Error("function is outside merchant script hook scope"),
    // Error("merchant SlotButton parameter unavailable") and
    // Error("merchant script post callback unavailable"); after the last one the replaced
    // registration stays removed. `invoker` runs the callbacks.
    BindOutcome bind(host::UFunction* function, lua::LuaCallbackRef callback, CallbackInvoker invoker);

    // Drops every registration and the post-callback. Inside a dispatch on the game thread it
    // only marks the dispatcher shutting down; the outermost dispatch finishes the reset. A
    // post-callback the host refuses to unregister stays registered (and idle): the next reset
    // or registration tries again, and a registration meanwhile uses it instead of adding one.
    void reset();

    // Drops the registrations whose callbacks live in the Lua state whose main thread is `state`,
    // releasing their references while the state is open (a Lua mod is stopping). Inside a
    // dispatch the drop waits for the end of the outermost dispatch. Any thread: off the game
    // thread it only posts the state, and the game thread forgets those callbacks (without
    // touching the state, which may be closed by then) before its next dispatch, registration,
    // drop or reset; no callback of the state is dispatched after that.
    void drop_state(lua_State* state);

    int registered_count() const { return static_cast<int>(entries_.size()); }
    host::GlobalCallbackId post_callback_id() const { return post_callback_.id(); }
    int dispatch_depth() const { return dispatch_depth_; }
    bool shutting_down() const { return shutting_down_; }

private:
    struct Entry {
        std::vector<host::FName> name_chain;  // the function's name, then each outer's
        lua::LuaCallbackRef callback;
        bool passes_slot_button = false;
    };

    // Open-addressing set of the registered functions' own names: the one lookup the
    // post-callback makes for a call that is none of them.
    class NameSet {
    public:
        void rebuild(const std::vector<Entry>& entries);
        bool contains(host::FName name) const {
            for (unsigned i = slot_of(name);; i = (i + 1) & kMask) {
                if (slots_[i] == name) return true;
                if (slots_[i].IsNone()) return false;
            }
        }

    private:
        static constexpr unsigned kSlots = 32;  // more than three times kMaxRegistrations: short probes
        static constexpr unsigned kMask = kSlots - 1;
        static unsigned slot_of(host::FName name) {
            return static_cast<unsigned>((name.GetKey() * 0x9E3779B97F4A7C15ull) >> 59);
        }
        host::FName slots_[kSlots];
    };

    void on_script_call(host::CallbackIterationData& data, host::UObject* context, host::FFrame& stack);
    void dispatch_entry(const Entry& entry, host::UObject* context, host::FFrame& stack);
    void finish_outermost_dispatch(host::CallbackIterationData& data);
    void erase_entries_of(lua_State* state);
    // Game thread: abandons the callbacks of the states posted as stopped, and outside a
    // dispatch erases the registrations left without a callback.
    void forget_stopped_states();
    void clear_entries();

    std::vector<Entry> entries_;  // registration order
    NameSet names_;
    hooks::CallbackRegistration post_callback_;  // post_callback_id
    CallbackInvoker invoker_ = nullptr;
    std::vector<lua_State*> pending_drops_;
    StoppedStates stopped_;  // states whose Lua mod stopped off the game thread
    int dispatch_depth_ = 0;
    bool shutting_down_ = false;
    bool retry_unregistration_ = false;  // the host refused to unregister post_callback_
};

// The process-wide dispatcher, constructed when the library is loaded.
MerchantScriptHookDispatcher& merchant_script_hooks();

}  // namespace lumora::merchant
