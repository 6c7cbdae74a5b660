/*
 * Implements the condenser bulk-selection interceptor. File-local helpers read a result surface's
 * display slots by reflection, enable and mark the base Pal's slot, and rewrite the owner's
 * consumed-slot array, while the class methods put them in order. bind installs the
 * script-function pre-callback and records the owner's page functions. prepare reads the surface
 * twice around enabling the base slot, and activate marks the slots, updates the consumed list and
 * moves the prepared list to the active one. on_script_call swallows the owner's page functions
 * and may hand them to run_bulk_selection. After every step that runs game code, the weak pointers
 * are resolved again, because that code may change this state.
 */
#include "lumora/condenser/bulk_selection.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "lumora/core/error.hpp"
#include "lumora/reflection/binders.hpp"
#include "lumora/reflection/calls.hpp"
#include "lumora/reflection/engine_array.hpp"
#include "lumora/reflection/liveness.hpp"
#include "lumora/reflection/param_block.hpp"
#include "lumora/reflection/parameters.hpp"
#include "lumora/snapshot/identity.hpp"
#include "lumora/snapshot/reconcile.hpp"

namespace lumora::condenser {

namespace {

using reflection::is_kind;

// Turns a dead object into null, so later checks only have to test for null. This is how a
// non-live argument comes to count as null.
host::UObject* live_or_null(host::UObject* object) { return reflection::is_live_object(object) ? object : nullptr; }
// Gives the live object behind a weak pointer, or null. It is called again after each game call,
// because that call may have destroyed the pointee.
host::UObject* resolve(const host::FWeakObjectPtr& pointer) { return live_or_null(pointer.Get()); }

// The identity key of the Pal `slot` holds (its handle's identity); empty when there is none.
std::u16string key_of_slot(host::UObject* slot) {
    host::UObject* handle = snapshot::find_handle(live_or_null(slot));
    // A missing identity becomes an empty key. Callers treat empty as "no Pal": read_display_slots
    // rejects it, and an empty base key stops make_base_clickable and run_bulk_selection.
    return snapshot::read_instance_identity(handle).value_or(u"");
}

// The identity key of the base Pal: the owner's "BasePalHandle"; empty when there is none.
std::u16string base_key(host::UObject* owner) {
    host::UObject* handle = live_or_null(snapshot::object_member(owner, u"BasePalHandle"));
    return snapshot::read_instance_identity(handle).value_or(u"");
}

// The identity key of the Pal `widget` shows now ("GetTargetSlot"); empty when none.
std::u16string shown_key(host::UObject* widget) { return key_of_slot(reflection::call_object(widget, u"GetTargetSlot")); }

// Returns null when the widget has no IsEnableClick or it is not a bool property;
// read_display_slots uses that null to reject the slot.
const host::FBoolProperty* enable_click_property(const host::UObject* widget) {
    const host::FProperty* property = widget->GetPropertyByNameInChain(u"IsEnableClick");
    return is_kind<host::FBoolProperty>(property) ? static_cast<const host::FBoolProperty*>(property) : nullptr;
}

// Gives false both when the property is missing and when it is unset, so run_bulk_selection skips
// the slot in either case.
bool click_enabled(const host::UObject* widget) {
    const host::FBoolProperty* property = enable_click_property(widget);
    return property && reflection::read_bool(property, reflection::place_of(property, static_cast<const void*>(widget)));
}

// Calls `function_name` on `receiver` with its first bool input set to `value`; `contract_text`
// when the function has no bool input.
void call_with_bool(host::UObject* receiver, const char16_t* function_name, bool value, const char* contract_text) {
    // If bind_bool_input finds no bool input, contract_text is thrown. prepare or activate then
    // store it as last_error, and the test checks both texts.
    reflection::ParamBlock block = reflection::prepare_call(receiver, function_name);
    if (!reflection::bind_bool_input(block, value)) throw Error(contract_text);
    receiver->ProcessEvent(block.function(), block.data());
}

// The displayed result slots of `surface`, in display order.
std::vector<SlotEntry> read_display_slots(host::UObject* surface) {
    std::vector<SlotEntry> slots;
    // Each widget must be live, carry IsEnableClick and show a distinct, non-empty identity. A
    // single bad slot throws, so the caller gets no partial list.
    for (host::UObject* widget : reflection::call_object_array(surface, u"GetCurrentDisplaySlotWidgets", 30)) {
        widget = live_or_null(widget);
        if (!widget || !enable_click_property(widget)) throw Error("condenser result slot contract mismatch");
        std::u16string key = shown_key(widget);
        // The duplicate check is linear per slot, so it is quadratic overall: 6 slots take at most
        // 0+1+2+3+4+5 = 15 comparisons.
        const bool seen = std::any_of(slots.begin(), slots.end(), [&](const SlotEntry& e) { return e.identity_key == key; });
        if (key.empty() || seen) throw Error("condenser result slot identity mismatch");
        slots.push_back(SlotEntry{widget, std::move(key)});
    }
    return slots;
}

// Makes the slot showing the base Pal clickable, when the list shows it.
void make_base_clickable(host::UObject* owner, const std::vector<SlotEntry>& slots) {
    const std::u16string base = base_key(owner);
    // When there is no base Pal, or the base is not among the displayed slots, every slot is left
    // as it is and no error is raised.
    if (base.empty()) return;
    auto entry = std::find_if(slots.begin(), slots.end(), [&](const SlotEntry& e) { return e.identity_key == base; });
    if (entry == slots.end()) return;
    host::UObject* widget = resolve(entry->slot_widget);
    if (!widget) throw Error("condenser base slot became unavailable");
    // SetEnable runs game code that may destroy the widget, so the widget is resolved again before
    // IsEnableClick confirms the call took effect.
    call_with_bool(widget, u"SetEnable", true, "condenser base slot enable contract mismatch");
    widget = resolve(entry->slot_widget);
    if (!widget) throw Error("condenser base slot became unavailable");
    if (!click_enabled(widget)) throw Error("condenser base slot did not become clickable");
}

// Tells every slot still showing its Pal whether that Pal is the base, and points the owner's
// "BasePalSlot" at the slot that shows the base (null when none does).
void mark_base_slot(host::UObject* owner, const std::vector<SlotEntry>& slots) {
    const host::FProperty* base_slot = owner->GetPropertyByNameInChain(u"BasePalSlot");
    // The property's kind is checked before any game call, so a mismatch throws before any slot
    // has been touched.
    if (!is_kind<host::FObjectProperty>(base_slot)) throw Error("BasePalSlot contract mismatch");
    const std::u16string base = base_key(owner);
    host::FWeakObjectPtr marked;
    for (const SlotEntry& entry : slots) {
        host::UObject* widget = resolve(entry.slot_widget);
        // Only slots still showing the Pal recorded at read time get AnmEvent_BasePal; a slot now
        // showing another Pal is left alone.
        if (!widget || shown_key(widget) != entry.identity_key) continue;
        if (!(widget = resolve(entry.slot_widget))) continue;  // the question ran game code
        const bool is_base = entry.identity_key == base;
        call_with_bool(widget, u"AnmEvent_BasePal", is_base, "AnmEvent_BasePal contract mismatch");
        // The slot is kept as a weak pointer. At most one entry can match, because
        // read_display_slots rejects duplicate keys.
        if (is_base) marked = entry.slot_widget;
    }
    // The AnmEvent_BasePal calls may have destroyed the owner, so the owner is checked before its
    // memory is written. A marked slot that died in the meantime is written as null by resolve.
    if (!reflection::is_live_object(owner)) throw Error("condenser became unavailable");
    static_cast<const host::FObjectProperty*>(base_slot)
        ->SetObjectPropertyValue(reflection::place_of(base_slot, static_cast<void*>(owner)), resolve(marked));
}

// The identity keys of the Pals the condenser's model holds as resources.
std::unordered_set<std::u16string> consumed_keys(host::UObject* owner) {
    host::UObject* model = live_or_null(snapshot::object_member(owner, u"Model"));
    // A missing or dead Model throws. This fails activate, and during a run it makes
    // on_script_call deactivate.
    if (!model) throw Error("condenser model is unavailable");
    std::unordered_set<std::u16string> keys;
    for (host::UObject* slot : reflection::call_object_array(model, u"GetResourceSlots", 2048))
        if (std::u16string key = key_of_slot(slot); !key.empty()) keys.insert(std::move(key));
    return keys;
}

// Rewrites the owner's "CurrentConsumePalSlots" with the slots of `slots` whose Pals are
// resources and that still show them, in list order.
void update_consumed_slots(host::UObject* owner, const std::vector<SlotEntry>& slots) {
    // The consumed keys and the property's shape are both checked before anything is written, so a
    // contract mismatch leaves the array untouched.
    const std::unordered_set<std::u16string> consumed = consumed_keys(owner);
    const host::FProperty* property = owner->GetPropertyByNameInChain(u"CurrentConsumePalSlots");
    const auto* array_property = is_kind<host::FArrayProperty>(property) ? static_cast<const host::FArrayProperty*>(property) : nullptr;
    if (!array_property || !is_kind<host::FObjectProperty>(array_property->GetInner()))
        throw Error("CurrentConsumePalSlots contract mismatch");
    const auto* inner = static_cast<const host::FObjectPropertyBase*>(array_property->GetInner());

    std::vector<host::FWeakObjectPtr> kept;
    for (const SlotEntry& entry : slots) {
        // Slots whose Pal is not a resource, that are dead, or that now show another Pal are
        // dropped; kept stays in slot order.
        if (!consumed.contains(entry.identity_key)) continue;
        host::UObject* widget = resolve(entry.slot_widget);
        if (widget && shown_key(widget) == entry.identity_key) kept.push_back(entry.slot_widget);
    }
    // shown_key above ran game code, so the owner may have died before its array is written.
    if (!reflection::is_live_object(owner)) throw Error("condenser became unavailable");

    auto& array = *static_cast<host::FScriptArray*>(reflection::place_of(property, static_cast<void*>(owner)));
    // Every old element is set to null before the array is freed.
    for (host::int32 i = 0, n = array.Num(); i < n; ++i) inner->SetObjectPropertyValue(reflection::element_at(array, inner, i), nullptr);
    array.Free();
    std::size_t live = 0;
    // Counting and filling use the same resolve test, so i never passes the grown size. For
    // example, 3 kept slots with one destroyed meanwhile give an array of 2 with no null gap.
    for (const host::FWeakObjectPtr& widget : kept) live += resolve(widget) ? 1 : 0;
    reflection::grow_engine_array(array, inner, live);
    host::int32 i = 0;
    for (const host::FWeakObjectPtr& widget : kept)
        if (host::UObject* object = resolve(widget)) inner->SetObjectPropertyValue(reflection::element_at(array, inner, i++), object);
}

// This single instance is what condenser_bulk_selection returns; its destructor runs at library
// unload.
CondenserBulkSelectionInterceptor interceptor;

}  // namespace

// Uses abandon rather than unregister because the host may be gone at unload; teardown is the path
// that unregisters.
CondenserBulkSelectionInterceptor::~CondenserBulkSelectionInterceptor() { hook_.abandon(); }

// A non-empty text wins over the fallback, so an exception with an empty what() still leaves a
// message.
bool CondenserBulkSelectionInterceptor::fail(const char* fallback, const char* text) {
    last_error_ = (text && *text) ? text : fallback;
    return false;
}

// Leaves bound_ and active_ alone; each caller sets active_ itself.
void CondenserBulkSelectionInterceptor::drop_surfaces() {
    active_surface_.Reset();
    prepared_surface_.Reset();
    active_slots_.clear();
    prepared_slots_.clear();
}

// Every check runs before any member is written, so a failed bind keeps an existing binding. Only
// the hook registration happens early, and it stays even if the contract check then fails.
bool CondenserBulkSelectionInterceptor::bind(host::UObject* owner, host::UObject* search_input) {
    owner = live_or_null(owner);
    search_input = live_or_null(search_input);
    if (!owner) return fail("", "bind owner is unavailable");
    if (!search_input) return fail("", "bind search input is unavailable");
    // The pre-callback is registered only when none is held. A rebind reuses it, since
    // on_script_call reads the current members on each call.
    if (!hook_.registered()) {
        hook_ = hooks::CallbackRegistration(host::Hook::RegisterProcessLocalScriptFunctionPreCallback(
            [this](host::CallbackIterationData& data, host::UObject* context, host::FFrame& stack, void*) {
                on_script_call(data, context, stack);
            },
            hooks::hook_options(u"CondenserSearchBulkSelection")));
        if (!hook_.registered()) return fail("", "bind hook installation failed");
    }

    host::UFunction* select = owner->GetFunctionByNameInChain(u"OnePageSelect");
    host::UFunction* unselect = owner->GetFunctionByNameInChain(u"OnePageUnselect");
    auto object_property = [owner](const char16_t* name) {
        return is_kind<host::FObjectProperty>(owner->GetPropertyByNameInChain(name));
    };
    // Kinds are checked for the properties. "On Click Slot" and "HasKeyboardFocus" are only
    // checked to exist.
    const bool contract = select && unselect && owner->GetFunctionByNameInChain(u"On Click Slot") &&
                          search_input->GetFunctionByNameInChain(u"HasKeyboardFocus") && object_property(u"BasePalHandle") &&
                          object_property(u"BasePalSlot") && object_property(u"Model") &&
                          is_kind<host::FArrayProperty>(owner->GetPropertyByNameInChain(u"CurrentConsumePalSlots"));
    if (!contract) return fail("", "bind reflected contract mismatch");
    // Once recorded, the page functions must stay the same UFunction objects across rebinds.
    // release clears them, so a bind after release accepts new ones.
    if ((select_function_ && select_function_ != select) || (unselect_function_ && unselect_function_ != unselect))
        return fail("", "bind function identity changed");

    owner_ = owner;
    search_input_ = search_input;
    select_function_ = select;
    unselect_function_ = unselect;
    // A fresh binding starts inactive with no surfaces, so prepare and activate must follow before
    // any clicks run.
    drop_surfaces();
    bound_ = true;
    active_ = false;
    last_error_.clear();
    return true;
}

bool CondenserBulkSelectionInterceptor::prepare(host::UObject* owner, host::UObject* surface) {
    owner = live_or_null(owner);
    surface = live_or_null(surface);
    // Dead arguments count as null and fail here without touching any state.
    if (!bound_ || !owner || !surface || resolve(owner_) != owner) return fail("", "prepare ownership mismatch");
    try {
        // Two reads are taken because make_base_clickable runs game code (SetEnable) that may
        // change what the slots show; only the second read is kept.
        std::vector<SlotEntry> first = read_display_slots(surface);
        make_base_clickable(owner, first);
        if (!reflection::is_live_object(surface)) throw Error("prepare ownership mismatch");
        std::vector<SlotEntry> second = read_display_slots(surface);
        // The game ran in between: the binding must still be the one this call was made for.
        if (!bound_ || resolve(owner_) != owner) throw Error("prepare ownership mismatch");
        // A prepared surface replaces an active one. From then on on_script_call still swallows
        // page calls but runs no clicks until activate succeeds.
        prepared_surface_ = surface;
        active_surface_.Reset();
        prepared_slots_ = std::move(second);
        active_slots_.clear();
        active_ = false;
        last_error_.clear();
        return true;
    } catch (const std::exception& error) {
        // Any thrown failure drops both surfaces and both lists but keeps the binding.
        drop_surfaces();
        active_ = false;
        return fail("prepare unknown exception", error.what());
    } catch (...) {
        drop_surfaces();
        active_ = false;
        return fail("prepare unknown exception", nullptr);
    }
}

bool CondenserBulkSelectionInterceptor::activate(host::UObject* owner, host::UObject* surface) {
    owner = live_or_null(owner);
    surface = live_or_null(surface);
    // The surface must be the prepared one: preparing surface A and then activating surface B
    // fails with no change.
    if (!bound_ || !owner || !surface || resolve(owner_) != owner || resolve(prepared_surface_) != surface)
        return fail("", "activate ownership mismatch");
    try {
        // Game code runs below and may prepare again: work on this call's own list.
        std::vector<SlotEntry> slots = prepared_slots_;
        // Both steps run game code, so the check after them refuses activation if the binding or
        // the prepared surface changed in the meantime.
        mark_base_slot(owner, slots);
        update_consumed_slots(owner, slots);
        if (!bound_ || resolve(owner_) != owner || resolve(prepared_surface_) != surface)
            throw Error("activate ownership mismatch");
        active_surface_ = surface;
        active_slots_ = std::move(slots);
        // Moving the prepared list to the active side empties the prepared side, so a second
        // activate without another prepare fails the ownership check.
        prepared_slots_.clear();
        prepared_surface_.Reset();
        active_ = true;
        last_error_.clear();
        return true;
    } catch (const std::exception& error) {
        drop_surfaces();
        active_ = false;
        return fail("activate unknown exception", error.what());
    } catch (...) {
        drop_surfaces();
        active_ = false;
        return fail("activate unknown exception", nullptr);
    }
}

// Returns false without setting last_error, because the Lua suspend returns only the boolean.
bool CondenserBulkSelectionInterceptor::suspend(host::UObject* owner) {
    owner = live_or_null(owner);
    if (!bound_ || !owner || resolve(owner_) != owner) return false;
    active_ = false;
    drop_surfaces();
    return true;
}

// The hook stays registered, but on_script_call returns at its first check while bound_ is false,
// so the game's page functions run normally again.
void CondenserBulkSelectionInterceptor::release() {
    bound_ = false;
    active_ = false;
    dispatching_ = false;
    owner_.Reset();
    search_input_.Reset();
    drop_surfaces();
    select_function_ = nullptr;
    unselect_function_ = nullptr;
}

// unregister may be refused; the id is then kept, and a later teardown tries again.
void CondenserBulkSelectionInterceptor::teardown() {
    release();
    hook_.unregister();
}

void CondenserBulkSelectionInterceptor::on_script_call(host::CallbackIterationData& data, host::UObject* context,
                                                       host::FFrame& stack) {
    // The hook sees every script function call in the process, so the cheapest tests come first:
    // bound_, then the function's identity, then the receiver.
    if (!bound_) return;
    const host::UFunction* function = stack.GetNode();
    if (function != select_function_ && function != unselect_function_) return;
    if (!context || owner_.Get() != context) return;
    // From here on the game's own page selection never runs for the bound condenser.
    data.PreventOriginalFunctionCall();
    // While inactive, page calls are only swallowed. While dispatching_, a nested page call made
    // by a click's game code is swallowed without starting a second run.
    if (!active_ || dispatching_) return;
    host::UObject* search_input = resolve(search_input_);
    // A dead search input deactivates, so later page calls are swallowed and do nothing until
    // prepare and activate succeed again.
    if (!search_input) {
        active_ = false;
        return;
    }
    try {
        // While the search input has keyboard focus, the page call is swallowed and no click is
        // made.
        if (reflection::call_bool(search_input, u"HasKeyboardFocus")) return;
        dispatching_ = true;
        run_bulk_selection(function == select_function_ ? Page::Select : Page::Unselect);
        dispatching_ = false;
    } catch (...) {
        dispatching_ = false;
        active_ = false;
    }
}

// Checked before each click, so a run stops clicking once it is released, suspended, rebound or
// moved to another surface.
bool CondenserBulkSelectionInterceptor::same_run(host::UObject* owner, host::UObject* surface) const {
    return bound_ && active_ && resolve(owner_) == owner && resolve(active_surface_) == surface;
}

void CondenserBulkSelectionInterceptor::run_bulk_selection(Page page) {
    host::UObject* owner = resolve(owner_);
    host::UObject* surface = resolve(active_surface_);
    if (!owner || !surface) return;
    const std::u16string base = base_key(owner);
    if (base.empty()) return;

    // Each click runs game code that may release, suspend, rebind or destroy: the run walks its
    // own copy, re-checks the binding before every click, and updates the condenser it started on
    // for as long as that condenser lives.
    const host::FWeakObjectPtr run_owner = owner;
    const std::vector<SlotEntry> slots = active_slots_;
    // The consumed set is read once before any click. Clicks change the model, but each slot's
    // decision uses this starting set.
    const std::unordered_set<std::u16string> consumed = consumed_keys(owner);
    for (const SlotEntry& entry : slots) {
        // The base slot is never clicked. Select clicks only non-resource slots and Unselect only
        // resource slots. For example, with 6 enabled slots, base at 1 and resources at 2 and 3,
        // Select clicks 0, 4 and 5, and Unselect clicks 2 and 3.
        if (!same_run(owner, surface) || entry.identity_key == base) continue;
        host::UObject* widget = resolve(entry.slot_widget);
        if (!widget || !click_enabled(widget) || shown_key(widget) != entry.identity_key) continue;
        const bool is_resource = consumed.contains(entry.identity_key);
        if (page == Page::Select ? is_resource : !is_resource) continue;
        // click_enabled and shown_key ran game code, so the run and the widget are checked again
        // right before the click.
        if (!same_run(owner, surface) || !(widget = resolve(entry.slot_widget))) continue;
        reflection::ParamBlock block = reflection::prepare_call(owner, u"On Click Slot");
        reflection::bind_object_input(block, widget);
        owner->ProcessEvent(block.function(), block.data());
    }
    // The final update goes to the condenser the run started on, as long as it lives, even if the
    // binding changed meanwhile. A throw here reaches on_script_call's catch and deactivates.
    if (host::UObject* still = resolve(run_owner)) update_consumed_slots(still, slots);
}

CondenserBulkSelectionInterceptor& condenser_bulk_selection() { return interceptor; }

}  // namespace lumora::condenser
