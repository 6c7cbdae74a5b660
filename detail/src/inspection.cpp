/*
 * Registers and removes the game's "TogglePalDetailSkillInfo" action on an owner widget, with the
 * delegate pointed at the renderer's toggle. bind first classifies the registration function's
 * parameters, then checks the renderer's toggle, the handle's unregistration and the event's
 * integer type. Only after that does it release any held registration, fill the parameter block
 * and call the game. The returned handle is kept as an owned copy next to weak owner and renderer
 * pointers. release and release_for_teardown use that copy to unregister.
 */
#include "lumora/detail/inspection.hpp"


#include "host/output.hpp"
#include "lumora/actions/action_binding.hpp"
#include "lumora/actions/registration_record.hpp"
#include "lumora/core/error.hpp"
#include "lumora/reflection/binders.hpp"
#include "lumora/reflection/liveness.hpp"
#include "lumora/reflection/param_block.hpp"
#include "lumora/reflection/parameters.hpp"

namespace lumora::detail {

namespace {

using reflection::is_kind;
using reflection::is_live_object;

// Must take no parameters, since the delegate calls it with none.
constexpr const char16_t* kToggle = u"ToggleSKillInfo";
constexpr const char* kUnregisterContract = "inspection skill action unregister contract mismatch";

InspectionSkillAction instance;

// The registration function's parameters by kind: every parameter but the return value has to be
// one of the four, exactly once each.
struct InspectionParameters {
    host::FProperty* name = nullptr;
    host::FBoolProperty* display = nullptr;
    host::FDelegateProperty* delegate = nullptr;
    host::FProperty* event = nullptr;
    host::FStructProperty* handle = nullptr;
};

// A second parameter of the same kind throws the given text. For example, two bool inputs give
// "ambiguous inspection action display flag".
template <class Property>
void take_once(Property*& slot, host::FProperty* p, const char* ambiguous) {
    if (slot) throw Error(ambiguous);
    slot = static_cast<Property*>(p);
}

InspectionParameters classify(const host::UFunction* function) {
    InspectionParameters found;
    for (host::FProperty* p : reflection::parameters_of(function)) {
        const host::EPropertyFlags flags = p->GetPropertyFlags();
        // Skips properties that are not parameters.
        if (!(flags & host::CPF_Parm)) continue;
        if (flags & host::CPF_ReturnParm) {
            // The handle comes only from a struct return value. Any other return leaves it null,
            // and the final check then throws.
            if (is_kind<host::FStructProperty>(p)) found.handle = static_cast<host::FStructProperty*>(p);
            continue;
        }
        if (is_kind<host::FNameProperty>(p)) take_once(found.name, p, "ambiguous inspection action name");
        else if (is_kind<host::FBoolProperty>(p)) take_once(found.display, p, "ambiguous inspection action display flag");
        else if (is_kind<host::FDelegateProperty>(p)) take_once(found.delegate, p, "ambiguous inspection action delegate");
        else if (is_kind<host::FEnumProperty>(p) || is_kind<host::FNumericProperty>(p))
            take_once(found.event, p, "ambiguous inspection action event");
        else throw Error("unexpected inspection action parameter");
    }
    if (!found.name || !found.display || !found.delegate || !found.event || !found.handle)
        throw Error("inspection skill action registration contract mismatch");
    return found;
}

}  // namespace

InspectionSkillAction& inspection_skill_action() { return instance; }

void InspectionSkillAction::bind(host::UObject* owner, host::UObject* renderer, bool persistent) {
    if (!is_live_object(owner) || !is_live_object(renderer))
        throw Error("inspection skill action owner or renderer is null");
    // The same owner, renderer and flag while held: no game call at all.
    if (holds_registration() && owner_.Get() == owner && renderer_.Get() == renderer && persistent_ == persistent) return;

    reflection::ParamBlock block = reflection::prepare_call(
        owner, persistent ? u"RegisterActionBindingPersistent" : u"RegisterActionBinding");
    const InspectionParameters parameters = classify(block.function());
    const host::UFunction* toggle = renderer->GetFunctionByNameInChain(kToggle);
    if (!toggle) throw Error("native inspection skill toggle is unavailable");
    if (reflection::first_parameter(toggle, [](const host::FProperty* p) {
            return (p->GetPropertyFlags() & host::CPF_Parm) != 0;
        }))
        throw Error("native inspection skill toggle signature mismatch");
    // The handle type must be unregistrable on this owner before anything is registered.
    const host::UScriptStruct* handle_type = parameters.handle->GetStruct();
    actions::unregister_parameter(owner, handle_type, kUnregisterContract);
    if (!reflection::integer_access_of(parameters.event)) throw Error("inspection skill action event is not integer");

    // Placed after every check. If this release throws, bind ends with that error and the old
    // registration stays held.
    release();

    const host::FName action(u"TogglePalDetailSkillInfo");
    // Fills the block: the action name, display set to true, event 0, and the delegate bound to
    // the renderer's toggle.
    action.Write(block.place(parameters.name));
    reflection::write_bool(parameters.display, block.place(parameters.display), true);
    reflection::set_integer_parameter(parameters.event, block.place(parameters.event), 0);
    static_cast<host::FScriptDelegate*>(block.place(parameters.delegate))->BindUFunction(renderer, host::FName(kToggle));

    actions::CapturePause pause;  // the program's own registration is not the game's
    owner->ProcessEvent(block.function(), block.data());
    // The handle is kept as an owned copy; a registration whose handle cannot be kept (or whose
    // owner game code destroyed meanwhile) is undone at once rather than left unremovable.
    try {
        if (!is_live_object(owner) || !is_live_object(renderer))
            throw Error("inspection skill action owner or renderer is null");
        // The owned copy stays valid after the parameter block goes away.
        handle_ = reflection::StructValue::copy_of(handle_type, block.place(parameters.handle));
    } catch (...) {
        if (is_live_object(owner)) actions::unregister(owner, handle_type, block.place(parameters.handle), kUnregisterContract);
        throw;
    }
    // Recorded only after the handle was kept, so a failed bind leaves these fields cleared.
    owner_ = owner;
    renderer_ = renderer;
    persistent_ = persistent;
}

void InspectionSkillAction::release() {
    if (holds_registration()) {
        // When the owner is gone, the handle is forgotten without a game call.
        if (host::UObject* owner = owner_.Get(); is_live_object(owner))
            actions::unregister(owner, handle_, kUnregisterContract);
    }
    // Not reached when unregistration throws, so the registration stays held.
    handle_.reset();
    owner_.Reset();
    renderer_.Reset();
}

void InspectionSkillAction::release_for_teardown() noexcept {
    try {
        release();
    } catch (...) {
        host::Output::send(u"[LumoraPalboxSearch] inspection skill action cleanup failed; binding retained\n");
    }
}

}  // namespace lumora::detail
