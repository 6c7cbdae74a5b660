#pragma once
// The mechanics every feature that binds the game's actions shares: a widget registers an action
// name with a delegate through "RegisterActionBinding" and gets a handle struct back; unregistering
// needs that handle, passed by reference to "UnregisterActionBinding". Each feature applies its
// own rules and texts to what is found here.
//
// Thread-safety: game thread only, as every game call.

#include "host/property.hpp"
#include "lumora/reflection/param_block.hpp"
#include "lumora/reflection/struct_value.hpp"

namespace lumora::actions {

// The parameters of a registration function, classified by kind (declaration order decides
// which one is kept where several qualify; the counts tell a feature whether that happened).
struct RegisterParameters {
    host::FProperty* action_name = nullptr;         // the parameter named "ActionName", when an FName
    host::FStructProperty* handle = nullptr;        // the return value, when of struct kind
    host::FBoolProperty* display = nullptr;         // the first plain bool input
    host::FDelegateProperty* callback = nullptr;    // the first plain delegate input
    host::FProperty* input_event = nullptr;         // reflection::find_integer_input's answer
    int bool_inputs = 0;
    int delegate_inputs = 0;
};

// Classifies `function`'s parameters. Throws find_integer_input's error for two integer inputs.
RegisterParameters classify_register(const host::UFunction* function);

// Writes the registration's inputs into `block` (a block of the classified function): the action
// name, the bool input, the input event (set_integer_parameter's error when it is no integer)
// and the delegate (the object and the function name).
void fill_register(reflection::ParamBlock& block, const RegisterParameters& parameters, host::FName action,
                   bool display, host::int64 input_event, host::UObject* delegate_object, host::FName delegate_function);

// The owned copy of the handle a registration call left in `block`.
reflection::StructValue copy_handle(const reflection::ParamBlock& block, const RegisterParameters& parameters);

// Calls "UnregisterActionBinding" on `owner` with `handle` copied into its by-reference
// parameter of the handle's struct type. Throws Error("required reflected function was not
// found") and Error(contract_text) when the function has no such parameter.
void unregister(host::UObject* owner, const reflection::StructValue& handle, const char* contract_text);
// The same with the handle value of `type` at `value` (a handle not yet copied).
void unregister(host::UObject* owner, const host::UScriptStruct* type, const void* value, const char* contract_text);

// The by-reference handle parameter of `owner`'s "UnregisterActionBinding" for handles of
// `type`: Error("required reflected function was not found"), Error(contract_text) when none.
host::FStructProperty* unregister_parameter(const host::UObject* owner, const host::UScriptStruct* type,
                                            const char* contract_text);

}  // namespace lumora::actions
