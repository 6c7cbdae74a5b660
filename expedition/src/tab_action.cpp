#include "lumora/expedition/tab_action.hpp"

#include "lumora/actions/action_binding.hpp"
#include "lumora/core/error.hpp"
#include "lumora/reflection/liveness.hpp"
#include "lumora/reflection/param_block.hpp"

namespace lumora::expedition {

namespace {

using reflection::is_live_object;

constexpr const char16_t* kBridgeFunction = u"LumoraSearchTabAction";
constexpr const char* kUnregisterContract = "Expedition Tab binding unregister contract mismatch";

// The authored Tab's record. When the library unloads its registration is abandoned: the engine
// may be gone by then (a mod destroyed off the game thread keeps it and the library loaded until
// the process ends).
struct AuthoredTab {
    actions::ActionRegistrationRecord record;
    ~AuthoredTab() { record.abandon(); }
};
AuthoredTab authored;
ExpeditionTabAction tab_action;

}  // namespace

actions::ActionRegistrationRecord& authored_tab() { return authored.record; }
ExpeditionTabAction& expedition_tab_action() { return tab_action; }

bool ExpeditionTabAction::bound() const {
    return tab_bound_ && !tab_handle_.empty() && tab_owner_.Get() && bridge_.Get();
}

void ExpeditionTabAction::bind(host::UObject* owner, host::UObject* bridge) {
    if (blocked_) throw Error("Expedition Tab binding is blocked after an unregister failure");
    if (!owner || !bridge) throw Error("Expedition Tab action owner or bridge is null");
    if (!is_live_object(owner) || !is_live_object(bridge)) throw Error("Expedition Tab action owner or bridge is stale");
    if (!owner->GetClassPrivate() || owner->GetClassPrivate()->GetName() != u"WBP_PalExpedition_C")
        throw Error("unsupported Expedition Tab action owner class");
    const host::UFunction* bridge_function = bridge->GetFunctionByNameInChain(kBridgeFunction);
    if (!bridge_function || bridge_function->GetReturnProperty())
        throw Error("Expedition Tab action bridge function contract mismatch");
    if (bound() && tab_owner_.Get() == owner && bridge_.Get() == bridge) return;
    release();

    reflection::ParamBlock block = reflection::prepare_call(owner, u"RegisterActionBinding");
    const actions::RegisterParameters parameters = actions::classify_register(block.function());
    if (parameters.bool_inputs > 1 || parameters.delegate_inputs > 1)
        throw Error("RegisterActionBinding has ambiguous input parameters");
    if (!parameters.action_name || !parameters.handle || !parameters.display || !parameters.callback || !parameters.input_event)
        throw Error("RegisterActionBinding Expedition Tab contract mismatch");
    const host::UFunction* signature = parameters.callback->GetSignatureFunction();
    if (!signature || signature->GetReturnProperty() || signature->GetStructureSize() != bridge_function->GetStructureSize())
        throw Error("Expedition Tab action delegate signature mismatch");
    actions::unregister_parameter(owner, parameters.handle->GetStruct(), kUnregisterContract);
    actions::fill_register(block, parameters, host::FName(u"UITab"), false, 1, bridge, host::FName(kBridgeFunction));

    actions::CapturePause pause;  // the program's own registration is not the game's
    owner->ProcessEvent(block.function(), block.data());
    try {
        if (!is_live_object(owner)) throw Error("Expedition Tab action owner or bridge is stale");
        tab_handle_ = actions::copy_handle(block, parameters);
    } catch (...) {
        if (is_live_object(owner))
            actions::unregister(owner, parameters.handle->GetStruct(), block.place(parameters.handle), kUnregisterContract);
        throw;
    }
    tab_owner_ = owner;
    bridge_ = bridge;
    tab_bound_ = true;
}

void ExpeditionTabAction::release() {
    if (!tab_handle_.empty()) {
        if (host::UObject* owner = tab_owner_.Get(); is_live_object(owner)) {
            try {
                actions::unregister(owner, tab_handle_, kUnregisterContract);
            } catch (...) {
                blocked_ = true;
                throw;
            }
        }
        tab_handle_.reset();
    }
    tab_bound_ = false;
    tab_owner_.Reset();
    bridge_.Reset();
}

void ExpeditionTabAction::configure(host::UObject* owner, host::UObject* bridge, bool use_tab) {
    if (!owner || owner != authored.record.owner().Get() || !authored.record.holds_registration())
        throw Error("Authored Expedition Tab is unavailable");
    const bool was_bound = bound();
    try {
        if (use_tab) {
            authored.record.unregister(owner);
            bind(owner, bridge);
        } else {
            release();
            authored.record.register_again(owner);
        }
    } catch (...) {
        // Put back whichever Tab was registered before; a failure here is reported instead.
        if (was_bound && !bound()) bind(owner, bridge);
        else if (!was_bound && !bound()) authored.record.register_again(owner);
        throw;
    }
}

bool ExpeditionTabAction::lua_stop_step() {
    // The game's own Tab goes back wherever the program's binding and the authored record belong
    // to the same live widget, even when the bridge is gone: the Expedition never stays without a
    // Tab because a bridge died.
    host::UObject* owner = tab_owner_.Get();
    const bool authored_here = is_live_object(owner) && owner == authored.record.owner().Get() && authored.record.holds_registration();
    if (bound() || (tab_bound_ && !tab_handle_.empty() && authored_here)) {
        if (!authored_here) return false;
        try {
            release();
            authored.record.register_again(owner);
        } catch (...) {
            return false;
        }
        tab_bound_ = false;
        return true;
    }
    try {
        release();
    } catch (...) {
        // Nothing the program holds is bound; a refused removal only blocks later binds.
    }
    tab_bound_ = false;
    return true;
}

void ExpeditionTabAction::teardown() {
    try {
        release();
    } catch (...) {
        // Destruction goes on.
    }
    tab_bound_ = false;
}

void ExpeditionTabAction::reset_by_capture(host::UObject* widget) {
    if (tab_owner_.Get() != widget) release();
    tab_handle_.reset();
    tab_bound_ = false;
    blocked_ = false;
    tab_owner_.Reset();
    bridge_.Reset();
}

}  // namespace lumora::expedition
