#pragma once
// The Expedition's own Cancel, Escape and Tab bindings, captured as the game registers them in
// its Setup ("UICancel", then "UIEscape" and "UITab"), so that the Lua side can later take them
// away while the search is open. An instance post-hook on the base "RegisterActionBinding" of the
// bound Expedition widget copies each returned handle into the Setup cycle; the "UITab"
// registration is also recorded whole as the authored Tab, and the program's Tab action is reset.
//
// Widgets are held as weak references resolved on use: a new widget at a reused address never
// passes for the old one.
// Thread-safety: game thread only; no locks.

#include <array>
#include <string_view>

#include "host/hooks.hpp"
#include "lumora/hooks/callback_registration.hpp"
#include "lumora/reflection/struct_value.hpp"

namespace lumora::expedition {

// The handles of one Setup cycle of one Expedition widget.
class ExpeditionActionCycle {
public:
    enum Slot { Cancel, Escape, Tab };

    ExpeditionActionCycle() = default;
    ExpeditionActionCycle(const ExpeditionActionCycle&) = delete;
    ExpeditionActionCycle& operator=(const ExpeditionActionCycle&) = delete;
    // Abandons handles left at library unload without calling the engine's struct operations.
    ~ExpeditionActionCycle();

    // Copies the handle of `action` ("UICancel", "UIEscape", "UITab") that `owner`'s registration
    // returned at `value` (of `return_property`) into the cycle. "UICancel" opens a new cycle.
    // Throws Error("Expedition action owner is null"), Error("Expedition action arrived outside
    // its UICancel Setup cycle"), Error("Unsupported Expedition action key"),
    // Error("Duplicate Expedition action in one Setup cycle") (the cycle is discarded),
    // Error("RegisterActionBinding return contract mismatch"), Error("required reflected function
    // was not found") and Error("UnregisterActionBinding ref parameter contract mismatch").
    void capture(host::UObject* owner, std::u16string_view action, const host::FProperty* return_property, const void* value);

    // Open, of `widget`, all three handles of one struct type, and `widget`'s
    // "UnregisterActionBinding" takes that type by reference.
    bool complete(host::UObject* widget) const;
    // Open, of `widget` (when given: the owner must be it) and all three filled with one type.
    bool finished(host::UObject* widget) const;

    // Removes the game's Cancel and Escape bindings, and the Tab unless `preserve_tab`, then
    // discards the cycle. The Tab is removed through the authored record when that belongs to
    // the widget (its handle is the game's current one), else with the cycle's own copy.
    // Throws Error("Expedition action capture cycle is incomplete or stale") and the calls' errors.
    void release_actions(host::UObject* widget, bool preserve_tab);

    void discard();
    // Discards unless the open cycle belongs to another widget; whether it discarded.
    bool discard_for(host::UObject* widget);

    bool open() const { return open_; }
    const host::FWeakObjectPtr& owner() const { return owner_; }

private:
    const host::UScriptStruct* common_type() const;

    host::FWeakObjectPtr owner_;
    bool open_ = false;
    std::array<reflection::StructValue, 3> slots_;
};

class ExpeditionActionCaptureInterceptor {
public:
    ExpeditionActionCaptureInterceptor() : cleanup_(u"ReleaseExpeditionActionCaptureInterceptor") {}
    ExpeditionActionCaptureInterceptor(const ExpeditionActionCaptureInterceptor&) = delete;
    ExpeditionActionCaptureInterceptor& operator=(const ExpeditionActionCaptureInterceptor&) = delete;
    // Abandons a hook left at library unload: the host may be gone.
    ~ExpeditionActionCaptureInterceptor();

    // Hooks "RegisterActionBinding" for `widget` (an Expedition widget). The same widget while
    // armed keeps everything; another starts afresh (record, cycle and hook replaced). False for
    // another class, a missing function or a refused hook.
    bool bind(host::UObject* widget);
    // Disarms and forgets what was captured; the hook goes at the next engine tick.
    void release();
    // Mod destruction: disarms, cancels a pending cleanup and removes the hook at once.
    void teardown();

    bool armed() const { return armed_; }
    bool hook_installed() const { return hook_.installed(); }
    host::int32 hook_id() const { return hook_.id(); }

private:
    void on_register(host::ScriptCallContext& call);
    void remove_hook();

    hooks::DeferredCleanup cleanup_;
    hooks::InstancePostHook hook_;
    host::FWeakObjectPtr owner_;
    bool armed_ = false;
};

ExpeditionActionCycle& expedition_action_cycle();
ExpeditionActionCaptureInterceptor& expedition_action_capture();

}  // namespace lumora::expedition
