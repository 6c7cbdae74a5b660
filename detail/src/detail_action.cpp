/*
 * Binds a game input action on a creature panel to the Lua bridge and, when asked, opens the
 * monster-detail screen for the bound slot's creature. bind checks its inputs, releases any
 * earlier binding, calls the owner's "RegisterActionBinding" with the bridge's function as the
 * delegate target, and keeps an owned copy of the returned handle plus weak pointers to owner,
 * slot and bridge. refresh and execute act only while active() holds. execute walks from the slot
 * to a creature handle, then through PalUtility's HUD service, a dispatch parameter and "ShowUI".
 * A failed unregistration sets blocked_, which makes every later bind and refresh throw.
 */
#include "lumora/detail/detail_action.hpp"

#include <array>
#include <utility>
#include <string_view>

#include "lumora/actions/action_binding.hpp"
#include "lumora/core/error.hpp"
#include "lumora/reflection/binders.hpp"
#include "lumora/reflection/calls.hpp"
#include "lumora/reflection/liveness.hpp"
#include "lumora/reflection/param_block.hpp"
#include "lumora/reflection/parameters.hpp"
#include "lumora/snapshot/identity.hpp"

namespace lumora::detail {

namespace {

using reflection::is_kind;
using reflection::is_live_object;

// The bridge function the delegate names. bind requires it to have no return value, and
// register_binding requires its parameter block to match the delegate signature's size.
constexpr const char16_t* kBridgeFunction = u"LumoraPalboxViewDetailAction";
// Panel mode accepts the Expedition or the condenser as owner, and merchant mode accepts only the
// merchant display. execute reads a different hovered-slot property for the Expedition than for
// the other two.
constexpr std::u16string_view kExpedition = u"WBP_PalExpedition_C";
constexpr std::u16string_view kCondenser = u"WBP_IngameMenu_PalCondense_C";
constexpr std::u16string_view kMerchantDisplay = u"WBP_PalShop_ForDisplay_C";
// Given both to the pre-registration check and to every real unregistration, so each mismatch
// reports this one text.
constexpr const char* kUnregisterContract = "detail binding unregister contract mismatch";

// Turns a destroyed object into null, so the single null test after each call also rejects
// destroyed results.
host::UObject* live_or_null(host::UObject* object) { return is_live_object(object) ? object : nullptr; }

bool has_function(const host::UObject* object, const char16_t* name) { return object->GetFunctionByNameInChain(name) != nullptr; }

std::u16string class_name(const host::UObject* object) { return object->GetClassPrivate()->GetName(); }

// A condenser with a base Pal chosen takes no detail action.
void check_condenser_base(const host::UObject* owner) {
    // Any owner class other than the condenser passes without a check.
    if (class_name(owner) != kCondenser) return;
    const host::FProperty* base = owner->GetPropertyByNameInChain(u"BasePalHandle");
    // A missing or non-object "BasePalHandle" throws rather than reading as "nothing selected".
    if (!is_kind<host::FObjectProperty>(base)) throw Error("condenser base-Pal contract is unavailable");
    // Any non-null handle counts as a chosen base Pal.
    if (snapshot::object_member(owner, u"BasePalHandle")) throw Error("condenser base Pal is already selected");
}

// The creature the slot widget stands for: the target object and its handle.
struct DetailTarget {
    host::UObject* target = nullptr;
    host::UObject* handle = nullptr;
};

// A slot takes one of two shapes. Either it has GetTargetSlot, which names the target, or it has
// GetHandle and is its own target. A slot with neither leaves the target null, which is reported
// as stale.
DetailTarget resolve_target(host::UObject* slot) {
    DetailTarget found;
    if (has_function(slot, u"GetTargetSlot")) {
        found.target = reflection::call_object(slot, u"GetTargetSlot");
        if (!found.target) found.target = reflection::call_object_out(slot, u"GetTargetSlot");
    } else if (has_function(slot, u"GetHandle")) {
        found.target = slot;
    }
    if (!is_live_object(found.target)) throw Error("detail target is stale");

    host::UObject* target = found.target;
    // The handle is tried in order: the target's GetHandle result, then its "Handle" member, then
    // the target itself when it has GetIndividualID.
    if (has_function(target, u"GetHandle")) found.handle = reflection::call_object(target, u"GetHandle");
    if (!found.handle) found.handle = snapshot::object_member(target, u"Handle");
    if (!found.handle && has_function(target, u"GetIndividualID")) found.handle = target;
    if (!is_live_object(found.handle)) throw Error("detail handle is stale");
    // A handle with no identity, or an empty one, is refused before any screen is opened.
    const std::optional<std::u16string> identity = snapshot::read_instance_identity(found.handle);
    if (!identity || identity->empty()) throw Error("detail target identity is unavailable");
    return found;
}

// The object return value of the call `block` made; null when none.
host::UObject* object_result(const reflection::ParamBlock& block) {
    // Reads the return property of the function the block was prepared for. A return that is not
    // an object property gives null.
    const host::FProperty* result = block.function()->GetReturnProperty();
    if (!is_kind<host::FObjectPropertyBase>(result)) return nullptr;
    return static_cast<const host::FObjectPropertyBase*>(result)->GetObjectPropertyValue(block.place(result));
}

// Opens the game's monster-detail screen for `target` on `owner`. Every object is tested for
// life before the game is called on it: each call runs game code that may destroy any of them.
void open_monster_detail(host::UObject* owner, const DetailTarget& detail) {
    // A target that has no IsEmpty counts as empty, so the screen opens only for a target that
    // reports a creature.
    if (!has_function(detail.target, u"IsEmpty") || reflection::call_bool(detail.target, u"IsEmpty"))
        throw Error("detail target is empty");
    // PalUtility's class default object is the callee of GetHUDService and ShowUI.
    host::UObject* utility = live_or_null(host::UObjectGlobals::FindObject(u"/Script/Pal.Default__PalUtility"));
    if (!utility) throw Error("PalUtility is unavailable");
    if (!is_live_object(owner)) throw Error("detail action ownership is stale");
    host::UObject* hud = live_or_null(reflection::call_object_with_object(utility, u"GetHUDService", owner));
    if (!hud) throw Error("detail HUD lift contract is unavailable");
    // A lift model without IsLift is refused like a missing one. While a lift is in progress the
    // detail screen is refused.
    host::UObject* lift = live_or_null(reflection::call_object(hud, u"GetLiftSlotModel"));
    if (!lift || !has_function(lift, u"IsLift")) throw Error("detail HUD lift contract is unavailable");
    if (reflection::call_bool(lift, u"IsLift")) throw Error("detail UI is blocked while lifting");

    host::UObject* dispatch_class = host::UObjectGlobals::FindObject(u"/Script/Pal.PalHUDDispatchParameter_MonsterDetail");
    if (!dispatch_class) throw Error("monster-detail dispatch class is unavailable");
    // Checked again because the IsLift and GetLiftSlotModel calls ran game code.
    if (!is_live_object(hud) || !is_live_object(owner)) throw Error("detail HUD lift contract is unavailable");
    host::UObject* dispatch = nullptr;
    {
        reflection::ParamBlock block = reflection::prepare_call(hud, u"CreateDispatchParameterForK2Node");
        const std::array<host::UObject*, 2> inputs = {owner, dispatch_class};
        reflection::bind_object_inputs(block, inputs);
        // The HUD creates a dispatch parameter of the class passed in, and the new object comes
        // back as the return value.
        hud->ProcessEvent(block.function(), block.data());
        dispatch = live_or_null(object_result(block));
    }
    if (!dispatch) throw Error("monster-detail dispatch parameter was not created");

    const host::FProperty* individual = dispatch->GetPropertyByNameInChain(u"IndividualHandle");
    if (!is_kind<host::FObjectPropertyBase>(individual)) throw Error("monster-detail IndividualHandle contract is unavailable");
    const auto* handle_property = static_cast<const host::FObjectPropertyBase*>(individual);
    const host::UClass* handle_class = handle_property->GetPropertyClass();
    // The handle must still live after the create call and be an instance of the property's
    // declared class. Only then is it written into the dispatch parameter.
    if (!is_live_object(detail.handle)) throw Error("detail handle is stale");
    if (!handle_class || !detail.handle->IsA(handle_class)) throw Error("monster-detail IndividualHandle type mismatch");
    handle_property->SetObjectPropertyValue(reflection::place_of(individual, static_cast<void*>(dispatch)), detail.handle);

    if (!is_live_object(utility) || !is_live_object(owner) || !is_live_object(dispatch))
        throw Error("detail action ownership is stale");
    reflection::ParamBlock show = reflection::prepare_call(utility, u"ShowUI");
    const std::array<host::UObject*, 2> inputs = {owner, dispatch};
    reflection::bind_object_inputs(show, inputs);
    // ShowUI's integer input carries the widget type, and 2 is written into it. A ShowUI without
    // an integer input is refused before the call.
    host::FProperty* widget_type = reflection::find_integer_input(show.function());
    if (!widget_type) throw Error("ShowUI type contract is unavailable");
    reflection::set_integer_parameter(widget_type, show.place(widget_type), 2);
    utility->ProcessEvent(show.function(), show.data());
}

// The panel instance (false) and the merchant instance (true), both static objects.
DetailActionBinding panel_instance(false);
DetailActionBinding merchant_instance(true);

}  // namespace

DetailActionBinding::~DetailActionBinding() { binding_handle_.abandon(); }

// All three weak pointers must resolve. A destroyed slot therefore sends bind down its full path
// and makes execute refuse.
bool DetailActionBinding::active() const {
    return registered_ && !binding_handle_.empty() && owner_.Get() && slot_.Get() && bridge_.Get();
}

void DetailActionBinding::check_owner_class(const host::UObject* owner) const {
    // Tested before class_name reads the class's name.
    if (!owner->GetClassPrivate()) throw Error("detail action owner class is unavailable");
    const std::u16string name = class_name(owner);
    // For example, in panel mode an owner of class WBP_PalShop_ForDisplay_C is refused, while in
    // merchant mode it is the only class accepted.
    const bool accepted = merchant_mode_ ? name == kMerchantDisplay : (name == kExpedition || name == kCondenser);
    if (!accepted) throw Error("unsupported detail action owner class");
}

void DetailActionBinding::bind(host::UObject* owner, host::UObject* slot, host::UObject* bridge) {
    // Counted before any check, so refused calls count too.
    ++counters_.bindCalls;
    if (blocked_) throw Error("detail action binding is blocked after an unregister failure");
    if (!owner || !slot || !bridge) throw Error("detail action owner, slot, or bridge is null");
    if (!is_live_object(owner) || !is_live_object(slot) || !is_live_object(bridge))
        throw Error("detail action owner, slot, or bridge is stale");
    // Fast path: the same owner and bridge while active replace only the slot. It makes no game
    // call and does not run the class check again.
    if (active() && owner_.Get() == owner && bridge_.Get() == bridge) {
        ++counters_.reusedBindings;
        slot_ = slot;
        return;
    }
    check_owner_class(owner);
    const host::UFunction* bridge_function = bridge->GetFunctionByNameInChain(kBridgeFunction);
    if (!bridge_function || bridge_function->GetReturnProperty()) throw Error("detail action bridge function contract mismatch");

    // Release comes before the condenser check. A condenser with a base Pal chosen therefore loses
    // any earlier binding and ends with none. A release that throws sets blocked_ and ends the
    // bind.
    release();  // from here on a failure leaves nothing bound
    check_condenser_base(owner);
    register_binding(owner, bridge);
    // Set only after register_binding returns, so a throw leaves the fields as release cleared
    // them.
    owner_ = owner;
    slot_ = slot;
    bridge_ = bridge;
    registered_ = true;
}

void DetailActionBinding::register_binding(host::UObject* owner, host::UObject* bridge) {
    reflection::ParamBlock block = reflection::prepare_call(owner, u"RegisterActionBinding");
    const actions::RegisterParameters parameters = actions::classify_register(block.function());
    // At most one bool input and one delegate input are allowed, and all five parts must be found.
    if (parameters.bool_inputs > 1 || parameters.delegate_inputs > 1)
        throw Error("RegisterActionBinding has ambiguous input parameters");
    if (!parameters.action_name || !parameters.handle || !parameters.display || !parameters.callback || !parameters.input_event)
        throw Error("RegisterActionBinding detail contract mismatch");
    const host::UFunction* signature = parameters.callback->GetSignatureFunction();
    const host::UFunction* bridge_function = bridge->GetFunctionByNameInChain(kBridgeFunction);
    // bind has already confirmed the bridge function exists, so its structure size can be read
    // directly here.
    if (!signature || signature->GetReturnProperty() || signature->GetStructureSize() != bridge_function->GetStructureSize())
        throw Error("detail action delegate signature mismatch");
    // Runs with the unregister contract's text before the registration call, so a mismatch there
    // throws while nothing is registered yet.
    actions::unregister_parameter(owner, parameters.handle->GetStruct(), kUnregisterContract);

    const host::FName action(merchant_mode_ ? u"Condense_OnePageSelect" : u"PalBoxDetailStatus");
    actions::fill_register(block, parameters, action, true, 1, bridge, host::FName(kBridgeFunction));
    // The attempt is counted before the call and the success after it returns, so the two counts
    // differ only when the call does not return normally.
    ++counters_.registrationAttempts;
    owner->ProcessEvent(block.function(), block.data());
    ++counters_.registrations;

    try {
        if (!is_live_object(owner)) throw Error("detail action owner, slot, or bridge is stale");
        binding_handle_ = actions::copy_handle(block, parameters);
    } catch (...) {
        // A registration whose handle cannot be kept is undone at once.
        try {
            if (is_live_object(owner))
                actions::unregister(owner, parameters.handle->GetStruct(), block.place(parameters.handle), kUnregisterContract);
        } catch (...) {
            // The undo failed: blocked_ makes every later bind and refresh throw. The original
            // error is rethrown in either case.
            blocked_ = true;
        }
        throw;
    }
}

void DetailActionBinding::release() {
    ++counters_.releaseCalls;
    // `executing` stays: an execute in progress clears it itself when it returns, so a release
    // and bind from inside the detail screen cannot open a second one.
    registered_ = false;
    if (binding_handle_.empty()) {
        ++counters_.emptyReleases;
    } else if (host::UObject* owner = live_or_null(owner_.Get())) {
        try {
            actions::unregister(owner, binding_handle_, kUnregisterContract);
        } catch (...) {
            blocked_ = true;
            // The resets below are skipped, so the handle and weak pointers stay held.
            throw;
        }
        ++counters_.unregistrations;
    }
    binding_handle_.reset();
    owner_.Reset();
    slot_.Reset();
    bridge_.Reset();
}

bool DetailActionBinding::refresh(host::UObject* owner, host::UObject* slot) {
    if (blocked_) throw Error("detail action binding is blocked after an unregister failure");
    if (!owner || !slot) throw Error("detail action owner or slot is null");
    if (!is_live_object(owner) || !is_live_object(slot)) throw Error("detail action owner or slot is stale");
    // Inactive, or bound to another owner: nothing changes.
    if (!active() || owner_.Get() != owner) return false;
    slot_ = slot;
    return true;
}

void DetailActionBinding::execute(host::UObject* owner) {
    // Guards against re-entry from the game code that opening the screen runs.
    if (executing_) throw Error("detail action is already executing");
    if (!active() || !owner || owner_.Get() != owner) throw Error("detail action ownership is stale");
    check_owner_class(owner);
    check_condenser_base(owner);

    // The Expedition keeps its hovered slot in "CachedLastHoveredSlot", and the condenser and
    // merchant display keep theirs in "CachedSlot".
    const char16_t* hovered_name = class_name(owner) == kExpedition ? u"CachedLastHoveredSlot" : u"CachedSlot";
    const host::FProperty* hovered = owner->GetPropertyByNameInChain(hovered_name);
    if (!is_kind<host::FObjectPropertyBase>(hovered)) throw Error("detail action hovered-slot contract is unavailable");
    host::UObject* slot = slot_.Get();
    if (static_cast<const host::FObjectPropertyBase*>(hovered)->GetObjectPropertyValue(
            reflection::place_of(hovered, static_cast<const void*>(owner))) != slot)
        throw Error("detail action slot is no longer hovered");
    // An owner without IsActivated is treated as inactive.
    if (!has_function(owner, u"IsActivated") || !reflection::call_bool(owner, u"IsActivated"))
        throw Error("detail action owner is not active");
    if (!is_live_object(slot)) throw Error("detail action ownership is stale");
    const DetailTarget target = resolve_target(slot);

    // Cleared on both the normal path and the throwing path, so one failed open never blocks later
    // ones.
    executing_ = true;
    try {
        open_monster_detail(owner, target);
    } catch (...) {
        executing_ = false;
        throw;
    }
    executing_ = false;
}

// Returns the counts gathered so far and zeroes the fields in the same step.
DetailActionCounters DetailActionBinding::take_counters() { return std::exchange(counters_, DetailActionCounters{}); }

DetailActionBinding& panel_detail_action() { return panel_instance; }
DetailActionBinding& merchant_bulk_action() { return merchant_instance; }

}  // namespace lumora::detail
