/*
 * Records one "RegisterActionBinding" call the game made, so the binding can be taken away and
 * registered again with the same inputs. record rebuilds a fresh parameter block from the owner's
 * function and copies the game's plain inputs and returned handle into it. unregister sends the
 * stored handle back, and register_again calls the function again with that same block. The host
 * writes the new handle back into the block, so the next unregister uses it. A file-wide flag, set
 * by CapturePause, tells capture hooks to ignore the program's own registrations.
 */
#include "lumora/actions/registration_record.hpp"

#include "lumora/core/error.hpp"
#include "lumora/reflection/binders.hpp"
#include "lumora/reflection/parameters.hpp"

namespace lumora::actions {

namespace {

// One flag for the whole program. Its state is shared across every record and pause.
bool paused = false;

using reflection::is_kind;

// Kinds a registration's plain inputs may have besides the delegate: copied as they are.
bool is_plain_value(const host::FProperty* p) {
    return is_kind<host::FNameProperty>(p) || is_kind<host::FBoolProperty>(p) || is_kind<host::FEnumProperty>(p) ||
           is_kind<host::FNumericProperty>(p);
}

}  // namespace

bool capture_paused() { return paused; }

// The previous value is saved so nested pauses restore the outer state instead of clearing it.
CapturePause::CapturePause() : previous_(paused) { paused = true; }
CapturePause::~CapturePause() { paused = previous_; }

void ActionRegistrationRecord::reset() {
    live_ = false;
    registration_.reset();
    record_owner_.Reset();
}

void ActionRegistrationRecord::abandon() {
    live_ = false;
    // The block is abandoned before the optional is reset, so destroying it later does not call
    // into the host.
    if (registration_) registration_->abandon();
    registration_.reset();
    record_owner_.Reset();
}

void ActionRegistrationRecord::record(host::UObject* owner, const host::UFunction* observed, const void* parms,
                                      const host::FProperty* return_property, const void* return_value) {
    // Reset comes first, and the new state is committed only at the end, so any throw below leaves
    // the record reset.
    reset();
    // This is the first step that uses owner, so a null owner or a missing function fails here,
    // before any input is read.
    reflection::ParamBlock block = reflection::prepare_call(owner, u"RegisterActionBinding");
    if (observed != block.function()) throw Error("Tab registration function changed");

    bool any_parameter = false;
    bool delegate = false;
    for (host::FProperty* p : reflection::parameters_of(block.function())) {
        any_parameter = true;
        if (!reflection::is_plain_input(p)) continue;
        const void* source = reflection::place_of(p, parms);
        // Every delegate input must be bound to the owner itself. A handler on any other object is
        // refused.
        if (is_kind<host::FDelegateProperty>(p)) {
            if (static_cast<const host::FScriptDelegate*>(source)->GetUObject() != owner)
                throw Error("Authored Tab delegate is not owned by Expedition");
            delegate = true;
        } else if (!is_plain_value(p)) {
            throw Error("Unsupported authored Tab registration parameter");
        }
        // Each accepted plain input is copied from the game's block into the same property of the
        // new block. Outputs and the return value are skipped by the filter above.
        p->CopyCompleteValue(block.place(p), source);
    }
    if (!any_parameter || !delegate) throw Error("Authored Tab delegate is missing");
    // When a return value is supplied, the handle the game got back is kept in the block's return
    // slot. unregister reads it from there.
    if (return_property && return_value) return_property->CopyCompleteValue(block.place(return_property), return_value);

    record_owner_ = owner;
    registration_.emplace(std::move(block));
    live_ = true;
}

void ActionRegistrationRecord::require_owner(const host::UObject* widget) const {
    // Identity, not class, is compared. Once the owner is destroyed the weak pointer no longer
    // yields it, so a destroyed owner is refused as stale, as is a null widget.
    if (!widget || widget != record_owner_.Get() || !registration_)
        throw Error("Authored Tab registration is unavailable or stale");
}

void ActionRegistrationRecord::unregister(host::UObject* widget) {
    require_owner(widget);
    if (!live_) return;
    reflection::ParamBlock block = reflection::prepare_call(widget, u"UnregisterActionBinding");
    // The handle's struct type is taken from the recorded function's return value, and the
    // unregister parameter must be a by-reference parameter of that same type.
    const host::FProperty* result = registration_->function()->GetReturnProperty();
    host::FStructProperty* handle = nullptr;
    if (is_kind<host::FStructProperty>(result))
        handle = reflection::find_ref_struct_parameter(block.function(), static_cast<const host::FStructProperty*>(result)->GetStruct());
    if (!handle) throw Error("Authored Tab unregister contract changed");
    handle->CopyCompleteValue(block.place(handle), registration_->place(result));
    widget->ProcessEvent(block.function(), block.data());
    // live_ is cleared only after the call, so a throw above leaves it set.
    live_ = false;
}

host::UObject* ActionRegistrationRecord::register_again(host::UObject* widget) {
    require_owner(widget);
    if (live_) return widget;
    // Without a struct return the new handle would have nowhere to go, so the call is refused
    // before any registration is made.
    if (!is_kind<host::FStructProperty>(registration_->function()->GetReturnProperty()))
        throw Error("Authored Tab return contract changed");
    {
        // The pause covers only the host call, so a capture hook triggered by this registration
        // ignores it.
        CapturePause pause;
        // The recorded block is reused as it is. The host writes the new handle into its return
        // slot, and that handle replaces the old one for the next unregister.
        widget->ProcessEvent(registration_->function(), registration_->data());
    }
    live_ = true;
    return widget;
}

}  // namespace lumora::actions
