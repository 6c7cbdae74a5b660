/*
 * The shared steps for binding a widget's actions by reflection. classify_register locates a
 * registration function's parameters once. fill_register writes one registration's inputs into a
 * parameter block of that same function; the caller runs it, and copy_handle then takes the
 * returned handle out of the block. The two unregister overloads find the widget's by-reference
 * handle parameter and call "UnregisterActionBinding" with a copy of a handle. Every lookup
 * failure is thrown before the host is called.
 */
#include "lumora/actions/action_binding.hpp"


#include "lumora/core/error.hpp"
#include "lumora/reflection/binders.hpp"
#include "lumora/reflection/parameters.hpp"

namespace lumora::actions {

using reflection::is_kind;
using reflection::is_plain_input;

// Checks run in order on each parameter. The name and return checks come before the plain-input
// filter, so an output can also match them. The handle assignment has no guard, so the last struct
// return wins. The post-increment counts every plain bool or delegate but keeps only the first:
// two bool inputs give display = the first and bool_inputs = 2.
RegisterParameters classify_register(const host::UFunction* function) {
    RegisterParameters found;
    for (host::FProperty* p : reflection::parameters_of(function)) {
        if (is_kind<host::FNameProperty>(p) && !found.action_name && p->GetName() == u"ActionName") found.action_name = p;
        if ((p->GetPropertyFlags() & host::CPF_ReturnParm) && is_kind<host::FStructProperty>(p))
            found.handle = static_cast<host::FStructProperty*>(p);
        if (!is_plain_input(p)) continue;
        if (is_kind<host::FBoolProperty>(p) && found.bool_inputs++ == 0) found.display = static_cast<host::FBoolProperty*>(p);
        if (is_kind<host::FDelegateProperty>(p) && found.delegate_inputs++ == 0)
            found.callback = static_cast<host::FDelegateProperty*>(p);
    }
    found.input_event = reflection::find_integer_input(function);
    return found;
}

void fill_register(reflection::ParamBlock& block, const RegisterParameters& parameters, host::FName action,
                   bool display, host::int64 input_event, host::UObject* delegate_object, host::FName delegate_function) {
    action.Write(block.place(parameters.action_name));
    // The bool goes through write_bool and not a plain store, since a bool property can be a bit
    // in a shared byte (field mask and byte offset).
    reflection::write_bool(parameters.display, block.place(parameters.display), display);
    // input_event is an int64 but the parameter can be narrower, such as a byte, so it is written
    // through the integer helper and not stored directly.
    reflection::set_integer_parameter(parameters.input_event, block.place(parameters.input_event), input_event);
    static_cast<host::FScriptDelegate*>(block.place(parameters.callback))->BindUFunction(delegate_object, delegate_function);
}

reflection::StructValue copy_handle(const reflection::ParamBlock& block, const RegisterParameters& parameters) {
    // The handle is copied into an owned value so it stays valid after the block is gone.
    return reflection::StructValue::copy_of(parameters.handle->GetStruct(), block.place(parameters.handle));
}

host::FStructProperty* unregister_parameter(const host::UObject* owner, const host::UScriptStruct* type,
                                            const char* contract_text) {
    host::UFunction* function = owner->GetFunctionByNameInChain(u"UnregisterActionBinding");
    if (!function) throw Error("required reflected function was not found");
    // Only a by-reference parameter of exactly the handle's struct type matches.
    host::FStructProperty* parameter = reflection::find_ref_struct_parameter(function, type);
    if (!parameter) throw Error(contract_text);
    return parameter;
}

void unregister(host::UObject* owner, const host::UScriptStruct* type, const void* value, const char* contract_text) {
    // The parameter is looked up before the call block is built, so a changed contract throws
    // before anything is prepared or called.
    host::FStructProperty* parameter = unregister_parameter(owner, type, contract_text);
    reflection::ParamBlock block = reflection::prepare_call(owner, u"UnregisterActionBinding");
    type->CopyScriptStruct(block.place(parameter), value);
    owner->ProcessEvent(block.function(), block.data());
}

void unregister(host::UObject* owner, const reflection::StructValue& handle, const char* contract_text) {
    unregister(owner, handle.type(), handle.data(), contract_text);
}

}  // namespace lumora::actions
