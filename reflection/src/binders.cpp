/*
 * Writes caller values into a ParamBlock's parameter slots by walking the function's parameters in
 * declaration order and taking the first one a predicate accepts. The single-value binders report
 * with a bool whether a slot was found, and leave the block unchanged when none was.
 * bind_object_inputs and the two searches throw Error instead, on a count, class or ambiguity
 * mismatch. bind_object_inputs checks every object before it writes any, so a failed check leaves
 * the block unchanged. set_integer_parameter writes through whichever integer accessor the
 * property offers, enum or numeric.
 */
#include "lumora/reflection/binders.hpp"


#include "lumora/core/error.hpp"
#include "lumora/reflection/parameters.hpp"

namespace lumora::reflection {

namespace {

// An object input is a plain input whose property belongs to the object-property family; out, ref
// and return object parameters do not count.
bool is_plain_object_input(const host::FProperty* p) {
    return is_plain_input(p) && is_kind<host::FObjectPropertyBase>(p);
}

// Whether every object passes its plain object input: declared class set, object not null and
// of that class. With `swapped` the first two objects trade places.
bool object_inputs_accept(const host::UFunction* function, std::span<host::UObject* const> objects, bool swapped) {
    // i counts object inputs, not parameters, so objects[i] pairs with the i-th plain object
    // input; the caller must have checked that objects holds exactly that many.
    std::size_t i = 0;
    for (host::FProperty* p : parameters_of(function)) {
        if (!is_plain_object_input(p)) continue;
        // With swapped set, input 0 reads objects[1] and input 1 reads objects[0]; inputs from
        // index 2 on keep their own index.
        std::size_t source = swapped && i < 2 ? 1 - i : i;
        host::UObject* object = objects[source];
        const host::UClass* declared = static_cast<const host::FObjectPropertyBase*>(p)->GetPropertyClass();
        // A null declared class fails, and so does a null object; IsA also accepts subclasses, so
        // a Dog object passes an Animal input.
        if (!declared || !object || !object->IsA(declared)) return false;
        ++i;
    }
    return true;
}

}  // namespace

// Only a plain bool input qualifies; write_bool sets just this property's bit, so a bitfield
// neighbour in the same byte keeps its value.
bool bind_bool_input(ParamBlock& block, bool value) {
    host::FProperty* p = first_parameter(block.function(), [](const host::FProperty* q) {
        return is_plain_input(q) && is_kind<host::FBoolProperty>(q);
    });
    if (!p) return false;
    write_bool(static_cast<const host::FBoolProperty*>(p), block.place(p), value);
    return true;
}

// The predicate stores integer_access_of on every plain input it sees; because the search stops at
// the first accepted parameter, access is left holding that parameter's accessor. A value wider
// than the slot is truncated: 300 written to an int8 reads back as 44.
bool bind_integer_input(ParamBlock& block, host::int64 value) {
    const host::FNumericProperty* access = nullptr;
    host::FProperty* p = first_parameter(block.function(), [&](const host::FProperty* q) {
        return is_plain_input(q) && (access = integer_access_of(q)) != nullptr;
    });
    if (!p) return false;
    access->SetIntPropertyValue(block.place(p), value);
    return true;
}

// Named inputs include ref parameters, so a by-ref FName can be chosen ahead of a later plain one;
// the name is written raw into the slot.
bool bind_name_input(ParamBlock& block, host::FName value) {
    host::FProperty* p = first_parameter(block.function(), [](const host::FProperty* q) {
        return is_named_input(q) && is_kind<host::FNameProperty>(q);
    });
    if (!p) return false;
    value.Write(block.place(p));
    return true;
}

// Returns nothing and writes nothing when there is no plain object input; the object's class is
// not checked here.
void bind_object_input(ParamBlock& block, host::UObject* value) {
    host::FProperty* p = first_parameter(block.function(), is_plain_object_input);
    if (p) static_cast<const host::FObjectPropertyBase*>(p)->SetObjectPropertyValue(block.place(p), value);
}

// A null type or source returns false before any search. A parameter matches only when its struct
// is exactly `type`, and CopyCompleteValue makes a deep copy, so owned members such as strings get
// storage of their own.
bool bind_struct_input(ParamBlock& block, const host::UScriptStruct* type, const void* source) {
    if (!type || !source) return false;
    host::FProperty* p = first_parameter(block.function(), [type](const host::FProperty* q) {
        return is_named_input(q) && is_kind<host::FStructProperty>(q) &&
               static_cast<const host::FStructProperty*>(q)->GetStruct() == type;
    });
    if (!p) return false;
    p->CopyCompleteValue(block.place(p), source);
    return true;
}

void bind_object_inputs(ParamBlock& block, std::span<host::UObject* const> objects) {
    const host::UFunction* function = block.function();
    std::size_t inputs = 0;
    for (host::FProperty* p : parameters_of(function))
        if (is_plain_object_input(p)) ++inputs;
    // The count is checked before the classes, so a wrong number of objects always reports the
    // contract error and never the type error.
    if (inputs != objects.size()) throw Error("reflected function object-input contract mismatch");

    // Callers name two objects in whichever order they think of them; a function taking two
    // objects of different classes is still bound unambiguously by trying the other order.
    // Three or more are never permuted.
    bool swapped = false;
    if (!object_inputs_accept(function, objects, false)) {
        if (objects.size() == 2 && object_inputs_accept(function, objects, true)) swapped = true;
        else throw Error("reflected function object-input type mismatch");
    }

    // Writing starts only after the acceptance check has passed in one order or the other, so a
    // failed check never leaves some inputs filled.
    std::size_t i = 0;
    for (host::FProperty* p : parameters_of(function)) {
        if (!is_plain_object_input(p)) continue;
        host::UObject* object = objects[swapped && i < 2 ? 1 - i : i];
        static_cast<const host::FObjectPropertyBase*>(p)->SetObjectPropertyValue(block.place(p), object);
        ++i;
    }
}

// Returns null for a null type or when no ref parameter has exactly that struct. The scan goes on
// past the first match so that a second one throws.
host::FStructProperty* find_ref_struct_parameter(const host::UFunction* function, const host::UScriptStruct* type) {
    if (!type) return nullptr;
    host::FStructProperty* found = nullptr;
    for (host::FProperty* p : parameters_of(function)) {
        if (!is_ref_parameter(p) || !is_kind<host::FStructProperty>(p)) continue;
        auto* candidate = static_cast<host::FStructProperty*>(p);
        if (candidate->GetStruct() != type) continue;
        if (found) throw Error("UnregisterActionBinding has ambiguous ref parameters");
        found = candidate;
    }
    return found;
}

// Any plain enum or numeric input counts, floats included, so the parameter found may still be one
// that set_integer_parameter rejects. Null when there is none; a second candidate throws.
host::FProperty* find_integer_input(const host::UFunction* function) {
    host::FProperty* found = nullptr;
    for (host::FProperty* p : parameters_of(function)) {
        if (!is_plain_input(p) || !(is_kind<host::FEnumProperty>(p) || is_kind<host::FNumericProperty>(p))) continue;
        if (found) throw Error("RegisterActionBinding has ambiguous integer inputs");
        found = p;
    }
    return found;
}

// Throws for any property without an integer accessor, such as a float, an FName or null, and
// writes nothing. An enum is written through its underlying integer.
void set_integer_parameter(const host::FProperty* property, void* place, host::int64 value) {
    const host::FNumericProperty* access = integer_access_of(property);
    if (!access) throw Error("RegisterActionBinding input-event parameter is not integer");
    access->SetIntPropertyValue(place, value);
}

}  // namespace lumora::reflection
