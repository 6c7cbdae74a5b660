#pragma once
// The binders, which write one input of a kind into a parameter block without knowing the
// function's exact signature, and the parameter searches, which must find exactly one parameter
// of a kind. All walk the function's own parameters in declaration order (parameters_of).

#include <span>

#include "lumora/reflection/param_block.hpp"

namespace lumora::reflection {

// Writes `value` into the first plain input of bool kind. True when written, false when the
// function has none. Never throws.
bool bind_bool_input(ParamBlock& block, bool value);

// Writes `value` into the first plain input that is an enum (through its underlying integer
// property) or an integer numeric property, truncated to its width. True when written, false
// when there is none. Never throws.
bool bind_integer_input(ParamBlock& block, host::int64 value);

// Writes the 8-byte name into the first named input (by-value or by-reference, never a pure
// output) of FName kind. True when written, false when there is none. Never throws.
bool bind_name_input(ParamBlock& block, host::FName value);

// Writes `value` (null allowed) into the first plain input of object kind with the property's
// setter; when the function has no such input nothing is written. Never throws.
void bind_object_input(ParamBlock& block, host::UObject* value);

// Copies the struct value at `source` (complete-value copy) into the first named input of struct
// kind whose struct is exactly `type`. False when `type` or `source` is null or there is no such
// input; true when copied. Never throws.
bool bind_struct_input(ParamBlock& block, const host::UScriptStruct* type, const void* source);

// Writes `objects` into every plain input of object kind, in declaration order, after checking
// them all:
// - the number of such inputs must equal the number of objects, else
//   Error("reflected function object-input contract mismatch");
// - each object must be non-null and of its input's declared class (an input without a declared
//   class accepts nothing); when that fails for exactly two objects they are tried swapped; if
//   the check still fails, Error("reflected function object-input type mismatch").
// An empty list with no object inputs passes. Nothing is written unless every check passed.
void bind_object_inputs(ParamBlock& block, std::span<host::UObject* const> objects);

// The ref parameter (parameter, out and reference flags; neither return nor const flag) of
// struct kind whose struct is exactly `type`; null when there is none (or `type` is null).
// A second match throws Error("UnregisterActionBinding has ambiguous ref parameters").
host::FStructProperty* find_ref_struct_parameter(const host::UFunction* function, const host::UScriptStruct* type);

// The plain input that is an enum or of numeric kind (integer or not); null when there is none.
// A second match throws Error("RegisterActionBinding has ambiguous integer inputs").
host::FProperty* find_integer_input(const host::UFunction* function);

// Writes `value` at `place` (the value's address: base + the property's offset, e.g.
// ParamBlock::place) through the enum's underlying integer property or through `property` when
// it is an integer numeric property. Any other property, or null, throws
// Error("RegisterActionBinding input-event parameter is not integer") and writes nothing.
void set_integer_parameter(const host::FProperty* property, void* place, host::int64 value);

}  // namespace lumora::reflection
