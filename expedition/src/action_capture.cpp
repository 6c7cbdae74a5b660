/*
 * Captures the handles that an Expedition widget's Setup gets back from RegisterActionBinding, and
 * later uses them to unregister those bindings. The interceptor installs an instance post-hook on
 * the base function for one widget. On each call, `on_register` reads ActionName from the frame's
 * locals and passes the returned struct to the cycle; for UITab it also records the authored Tab
 * and resets the program's Tab action. The cycle opens on UICancel, accepts UIEscape and UITab
 * only from the same live owner, and rejects duplicates. `release` defers hook removal to a
 * scheduled cleanup, while `teardown` removes the hook at once.
 */
#include "lumora/expedition/action_capture.hpp"

#include <string>

#include "lumora/actions/action_binding.hpp"
#include "lumora/actions/registration_record.hpp"
#include "lumora/core/error.hpp"
#include "lumora/expedition/tab_action.hpp"
#include "lumora/reflection/binders.hpp"
#include "lumora/reflection/liveness.hpp"
#include "lumora/reflection/parameters.hpp"

namespace lumora::expedition {

namespace {

using reflection::is_kind;

constexpr std::u16string_view kExpeditionClass = u"WBP_PalExpedition_C";
constexpr const char* kRefContract = "UnregisterActionBinding ref parameter contract mismatch";

// A null widget or a widget without a class yields false rather than a crash.
bool is_expedition(const host::UObject* widget) {
    return widget && widget->GetClassPrivate() && widget->GetClassPrivate()->GetNamePrivate() == host::FName(kExpeditionClass);
}

// The live object behind `pointer`; null once it is gone.
host::UObject* resolve(const host::FWeakObjectPtr& pointer) {
    // Null unless `is_live_object` accepts the object, so comparisons against a destroyed owner
    // fail instead of matching a stale address.
    host::UObject* object = pointer.Get();
    return reflection::is_live_object(object) ? object : nullptr;
}

// Both singletons live in this file. The hook and cleanup lambdas capture `this`, which stays
// valid for the life of these statics.
ExpeditionActionCycle cycle;
ExpeditionActionCaptureInterceptor capture_interceptor;

}  // namespace

ExpeditionActionCycle& expedition_action_cycle() { return cycle; }
ExpeditionActionCaptureInterceptor& expedition_action_capture() { return capture_interceptor; }

// --- the Setup cycle ------------------------------------------------------------------------------

ExpeditionActionCycle::~ExpeditionActionCycle() {
    // Slots are abandoned, not reset, because the header forbids calling the engine's struct
    // operations at library unload.
    for (reflection::StructValue& slot : slots_) slot.abandon();
}

void ExpeditionActionCycle::discard() {
    for (reflection::StructValue& slot : slots_) slot.reset();
    owner_.Reset();
    open_ = false;
}

bool ExpeditionActionCycle::discard_for(host::UObject* widget) {
    // An open cycle of another widget is kept and false is returned. Example: with a cycle open
    // for A, `discard_for(B)` keeps it and returns false. If A is dead, `resolve` yields null, so
    // `discard_for(nullptr)` discards it and returns true.
    if (open_ && resolve(owner_) != widget) return false;
    discard();
    return true;
}

void ExpeditionActionCycle::capture(host::UObject* owner, std::u16string_view action, const host::FProperty* return_property,
                                    const void* value) {
    if (!owner) throw Error("Expedition action owner is null");
    Slot slot;
    if (action == u"UICancel") {
        // A new UICancel drops any earlier cycle, including a partial one from an interrupted
        // Setup, before this one opens.
        discard();
        owner_ = owner;
        open_ = true;
        slot = Cancel;
    } else if (action == u"UIEscape" || action == u"UITab") {
        if (!open_ || resolve(owner_) != owner) throw Error("Expedition action arrived outside its UICancel Setup cycle");
        slot = action == u"UIEscape" ? Escape : Tab;
    } else {
        throw Error("Unsupported Expedition action key");
    }
    // Example: UICancel, UIEscape, then UIEscape again: the second UIEscape finds its slot filled,
    // and the whole cycle is thrown away.
    if (!slots_[slot].empty()) {
        discard();
        throw Error("Duplicate Expedition action in one Setup cycle");
    }
    if (!return_property || !value || !(return_property->GetPropertyFlags() & host::CPF_ReturnParm) ||
        !is_kind<host::FStructProperty>(return_property))
        throw Error("RegisterActionBinding return contract mismatch");
    const host::UScriptStruct* type = static_cast<const host::FStructProperty*>(return_property)->GetStruct();
    // The owner's unregister must take this struct type by reference before the copy is kept, so
    // no handle is stored that could never be given back.
    actions::unregister_parameter(owner, type, kRefContract);
    slots_[slot] = reflection::StructValue::copy_of(type, value);
}

const host::UScriptStruct* ExpeditionActionCycle::common_type() const {
    // Starts from Cancel's type. Any empty slot or differing type makes the result null, so a null
    // result means incomplete or mixed.
    const host::UScriptStruct* type = slots_[Cancel].type();
    for (const reflection::StructValue& slot : slots_)
        if (slot.empty() || slot.type() != type) return nullptr;
    return type;
}

bool ExpeditionActionCycle::finished(host::UObject* widget) const {
    return open_ && widget && resolve(owner_) == widget && common_type();
}

bool ExpeditionActionCycle::complete(host::UObject* widget) const {
    if (!finished(widget)) return false;
    // Unlike `finished`, this also asks reflection whether the widget's unregister accepts the
    // common type, and throws if the function is missing.
    const host::UFunction* unregister = widget->GetFunctionByNameInChain(u"UnregisterActionBinding");
    if (!unregister) throw Error("required reflected function was not found");
    return reflection::find_ref_struct_parameter(unregister, common_type()) != nullptr;
}

void ExpeditionActionCycle::release_actions(host::UObject* widget, bool preserve_tab) {
    if (!complete(widget)) throw Error("Expedition action capture cycle is incomplete or stale");
    // Cancel goes before Escape. If either call throws, the `discard` at the end is skipped and
    // the cycle keeps every handle.
    actions::unregister(widget, slots_[Cancel], kRefContract);
    actions::unregister(widget, slots_[Escape], kRefContract);
    if (!preserve_tab) {
        // After the Tab was taken and given back, the game holds a newer handle than the cycle's
        // copy: the record has it, so the record removes the Tab when it belongs to this widget.
        actions::ActionRegistrationRecord& record = authored_tab();
        // The record is used only when it belongs to this widget and still holds a registration.
        // Otherwise the cycle's own Tab copy is unregistered.
        if (record.owner().Get() == widget && record.holds_registration()) record.unregister(widget);
        else actions::unregister(widget, slots_[Tab], kRefContract);
    }
    discard();
}

// --- the capture hook ---------------------------------------------------------------------------

ExpeditionActionCaptureInterceptor::~ExpeditionActionCaptureInterceptor() {
    // At library unload the host may be gone, so the pending cleanup and the hook are dropped
    // without touching the engine.
    cleanup_.abandon();
    hook_.abandon();
}

bool ExpeditionActionCaptureInterceptor::bind(host::UObject* widget) {
    if (!reflection::is_live_object(widget) || !is_expedition(widget)) return false;
    // Rebinding the same armed widget keeps the hook, the cycle and the authored record.
    if (hook_.installed() && armed_ && resolve(owner_) == widget) return true;

    authored_tab().reset();
    cycle.discard();
    armed_ = false;
    owner_.Reset();
    // Cancelling the pending cleanup keeps a deferred release from later removing the hook about
    // to be installed.
    cleanup_.cancel();
    remove_hook();

    // The game's Setup calls the base function even where a class overrides it.
    auto* function = static_cast<host::UFunction*>(host::UObjectGlobals::FindObject(u"/Script/Pal.PalUserWidget:RegisterActionBinding"));
    if (!function) return false;
    // The hook is an instance post-hook scoped to `widget`; the lambda forwards each call to
    // `on_register`.
    const bool installed = hook_.install(
        function, [this](host::ScriptCallContext& call, void*) { on_register(call); }, this, widget);
    // On failure the state stays disarmed with no owner, as set above.
    if (!installed) return false;
    owner_ = widget;
    armed_ = true;
    return true;
}

void ExpeditionActionCaptureInterceptor::remove_hook() { hook_.remove(); }

void ExpeditionActionCaptureInterceptor::release() {
    // Disarming happens at once, so `on_register` ignores calls before the hook itself goes.
    armed_ = false;
    owner_.Reset();
    authored_tab().reset();
    cycle.discard();
    if (!hook_.installed()) return;
    // This lambda runs only if no later `bind` or `teardown` cancelled it, so clearing the state
    // again here cannot undo a newer binding.
    cleanup_.schedule([this] {
        cycle.discard();
        armed_ = false;
        owner_.Reset();
        remove_hook();
    });
}

void ExpeditionActionCaptureInterceptor::teardown() {
    authored_tab().reset();
    cycle.discard();
    armed_ = false;
    owner_.Reset();
    cleanup_.cancel();
    remove_hook();
}

void ExpeditionActionCaptureInterceptor::on_register(host::ScriptCallContext& call) {
    // While `capture_paused` reports true, registrations pass through uncaptured.
    if (actions::capture_paused()) return;
    host::UObject* owner = call.Context;
    // Only calls on the armed, still live Expedition widget are captured.
    if (!armed_ || !owner || resolve(owner_) != owner || !is_expedition(owner)) return;
    const host::UFunction* function = hook_.function();
    // The handle is read from `call.Result`, and ActionName from the frame's locals; without
    // either there is nothing to capture.
    if (!function || !call.Result) return;
    host::uint8* const locals = call.TheStack.GetLocals();
    if (!locals) return;

    // The action is found by the parameter named ActionName, not by its position.
    const host::FProperty* name_property = reflection::first_parameter(function, [](const host::FProperty* p) {
        return p->GetName() == u"ActionName";
    });
    const host::FProperty* result = function->GetReturnProperty();
    if (!is_kind<host::FNameProperty>(name_property) || !is_kind<host::FStructProperty>(result)) return;
    // Reads the FName stored at that parameter's offset within the locals.
    const host::FName action = host::FName::Read(reflection::place_of(name_property, static_cast<const void*>(locals)));
    const host::FName cancel(u"UICancel"), escape(u"UIEscape"), tab(u"UITab");
    if (action != cancel && action != escape && action != tab) return;
    // A further Tab registration in a finished cycle is not the game's Setup.
    if (action == tab && cycle.finished(owner)) return;

    try {
        // UICancel opens a new Setup, so the previous Setup's authored Tab record is dropped
        // first.
        if (action == cancel) authored_tab().reset();
        cycle.capture(owner, action == cancel ? u"UICancel" : action == escape ? u"UIEscape" : u"UITab", result, call.Result);
        if (action == tab) {
            authored_tab().record(owner, function, locals, result, call.Result);
            // The freshly captured Tab replaces any program Tab binding; `reset_by_capture` may
            // throw, which the catch below handles.
            expedition_tab_action().reset_by_capture(owner);
        }
    } catch (...) {
        // The game's registration has happened and is left alone; what was captured is dropped.
        authored_tab().reset();
        // `discard_for` leaves a cycle that belongs to another widget untouched.
        cycle.discard_for(owner);
    }
}

}  // namespace lumora::expedition
