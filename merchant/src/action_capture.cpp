/*
 * Watches one merchant display widget's calls to the game's native RegisterActionBinding and keeps
 * the three UI registrations so the Lua side can remove and replay them. bind installs the
 * post-hook and sets owner_; on_register fills records_ only while recording_ is set; ready,
 * takeover and restore all require complete() first. release restores complete records, then
 * clears records_, the hook and owner_.
 */
#include "lumora/merchant/action_capture.hpp"

#include "host/output.hpp"
#include "lumora/core/error.hpp"
#include "lumora/reflection/liveness.hpp"
#include "lumora/reflection/parameters.hpp"

namespace lumora::merchant {

namespace {

using reflection::is_kind;
using reflection::is_live_object;

// Only the widget's own class name is compared, so a class of any other name is refused even if it
// derives from this one.
constexpr std::u16string_view kMerchantDisplayClass = u"WBP_PalShop_ForDisplay_C";
constexpr const char16_t* kRegisterFunction = u"/Script/Pal.PalUserWidget:RegisterActionBinding";

// A single static instance backs merchant_action_capture(); its destructor only abandons, so
// cleanup must come from release() beforehand.
MerchantActionCapture capture;

// Yields null for a cleared weak pointer or an object that is no longer live, so a destroyed
// widget never counts as the owner.
host::UObject* resolve(const host::FWeakObjectPtr& pointer) {
    host::UObject* object = pointer.Get();
    return is_live_object(object) ? object : nullptr;
}

void log_shutdown_failure(std::u16string_view step) {
    host::Output::send(u"[Lumora] Merchant action {} failed during shutdown\n", step);
}

}  // namespace

MerchantActionCapture& merchant_action_capture() { return capture; }

MerchantActionCapture::~MerchantActionCapture() {
    hook_.abandon();
    for (actions::ActionRegistrationRecord& record : records_) record.abandon();
}

bool MerchantActionCapture::bind(host::UObject* widget) {
    if (!is_live_object(widget)) return false;
    const host::UClass* type = widget->GetClassPrivate();
    if (!type || type->GetNamePrivate() != host::FName(kMerchantDisplayClass)) return false;
    // Rebinding the same widget with the hook in place keeps the recorded bindings instead of
    // restoring and clearing them.
    if (resolve(owner_) == widget && hook_.function()) return true;
    // Restores and clears any earlier widget's capture before the new owner is set.
    release();

    auto* function = static_cast<host::UFunction*>(host::UObjectGlobals::FindObject(kRegisterFunction));
    // The game's own native function: an entry of its own (not the script-execution entry a
    // blueprint function runs through) and the native flag.
    if (!function || !function->GetFunc419() || function->GetFunc419() == host::ScriptExecutionEntry() ||
        !(function->GetFunctionFlags() & host::FUNC_Native))
        return false;
    // on_register compares the calling widget against owner_, so the owner is stored before the
    // hook can fire; a failed install clears it again through release().
    owner_ = widget;
    try {
        hook_.install_or_throw(
            function, [this](host::ScriptCallContext& call, void*) { on_register(call); }, this, widget);
    } catch (...) {
        release();
        throw;
    }
    return true;
}

bool MerchantActionCapture::complete(host::UObject* widget) const {
    if (!is_live_object(widget) || owner_.Get() != widget) return false;
    for (const actions::ActionRegistrationRecord& record : records_)
        if (record.owner().Get() != widget || !record.holds_registration()) return false;
    return true;
}

bool MerchantActionCapture::ready(host::UObject* widget) {
    if (!complete(widget)) return false;
    recording_ = false;
    return true;
}

void MerchantActionCapture::takeover(host::UObject* widget, bool use_tab) {
    if (!complete(widget)) throw Error("Merchant action capture is incomplete or stale");
    recording_ = false;
    // Only unregisters; the records stay intact, so a later restore can register the same bindings
    // again.
    records_[Cancel].unregister(widget);
    records_[Escape].unregister(widget);
    if (use_tab) records_[Tab].unregister(widget);
}

void MerchantActionCapture::restore(host::UObject* widget) {
    if (!complete(widget)) throw Error("Merchant action capture is incomplete or stale");
    recording_ = false;
    // Registers all three records in Cancel, Escape, Tab order, including Tab when takeover left
    // it in place.
    for (actions::ActionRegistrationRecord& record : records_) record.register_again(widget);
}

void MerchantActionCapture::close(host::UObject* widget) {
    if (!widget || owner_.Get() != widget) return;
    reset_records();
    recording_ = false;
}

void MerchantActionCapture::reset_records() {
    for (actions::ActionRegistrationRecord& record : records_) record.reset();
}

void MerchantActionCapture::release() noexcept {
    // Only a complete set is given back; a partial set is just dropped.
    if (host::UObject* widget = resolve(owner_); widget && complete(widget)) {
        try {
            restore(widget);
        } catch (...) {
            log_shutdown_failure(u"restore");
        }
    }
    reset_records();
    recording_ = false;
    // An id of -1 means there is nothing to remove; a failed removal is logged and the hook is
    // abandoned regardless.
    if (hook_.installed() && hook_.id() != -1 && !hook_.remove()) log_shutdown_failure(u"registration hook removal");
    hook_.abandon();
    owner_.Reset();
}

void MerchantActionCapture::on_register(host::ScriptCallContext& call) {
    // Registrations made while capture is paused are not recorded.
    if (actions::capture_paused()) return;
    host::UObject* widget = call.Context;
    // Without return storage there is no result to copy into a record.
    if (!widget || widget != owner_.Get() || !call.Result) return;
    const void* locals = call.TheStack.GetLocals();
    if (!locals) return;
    const host::UFunction* function = hook_.function();
    if (!function) return;
    const host::FProperty* name_property = reflection::first_parameter(function, [](const host::FProperty* p) {
        return p->GetName() == u"ActionName";
    });
    const host::FProperty* result = function->GetReturnProperty();
    // Both parameter kinds are checked before their raw memory is read from the locals.
    if (!is_kind<host::FNameProperty>(name_property) || !is_kind<host::FStructProperty>(result)) return;

    const host::FName action = host::FName::Read(reflection::place_of(name_property, locals));
    Slot slot;
    if (action == host::FName(u"UICancel")) slot = Cancel;
    else if (action == host::FName(u"UIEscape")) slot = Escape;
    else if (action == host::FName(u"UITab")) slot = Tab;
    else return;

    // Only the game's authored delegates count: every delegate input bound to this widget's own
    // handler for the action.
    const host::FName handler(slot == Tab ? u"ConfirmSellOrClose" : u"OnCancelEvent");
    bool has_delegate = false;
    for (const host::FProperty* p : reflection::parameters_of(function)) {
        if (!reflection::is_plain_input(p) || !is_kind<host::FDelegateProperty>(p)) continue;
        const auto* delegate = static_cast<const host::FScriptDelegate*>(reflection::place_of(p, locals));
        // One delegate bound anywhere else rejects the whole registration at once, not just that
        // parameter.
        if (delegate->GetUObject() != widget || delegate->GetFunctionName() != handler) return;
        has_delegate = true;
    }
    if (!has_delegate) return;

    try {
        // Each Cancel throws away the previous set and starts recording again, even after ready
        // has stopped it.
        if (slot == Cancel) {
            reset_records();
            recording_ = true;
        }
        if (!recording_) return;
        // Enforces the order: Escape needs a recorded Cancel and Tab needs a recorded Escape, so a
        // Tab arriving right after Cancel is ignored.
        if (slot != Cancel) {
            const actions::ActionRegistrationRecord& before = records_[slot == Escape ? Cancel : Escape];
            if (before.owner().Get() != widget || !before.holds_registration()) return;
        }
        records_[slot].record(widget, function, locals, result, call.Result);
    } catch (...) {
        // The game's registration stands; only what was recorded is dropped.
        reset_records();
        recording_ = false;
    }
}

}  // namespace lumora::merchant
