/*
 * Typed wrappers that call a named reflected function on a receiver and return one result. Every
 * wrapper goes through reflected_call: prepare_call finds the function and builds an initialized
 * ParamBlock, a bind step writes the inputs, ProcessEvent runs the function on the block, and a
 * read step takes the result from the return or out parameters before the block is released. Most
 * readers throw Error when the result property has the wrong kind. The object, out-object, string
 * and text readers return null or empty instead. Array readers copy at most visited_count
 * elements, and the integer and name readers drop zero values.
 */
#include "lumora/reflection/calls.hpp"

#include <string_view>

#include "lumora/core/error.hpp"
#include "lumora/core/text.hpp"
#include "lumora/reflection/binders.hpp"
#include "lumora/reflection/engine_array.hpp"
#include "lumora/reflection/param_block.hpp"
#include "lumora/reflection/parameters.hpp"

namespace lumora::reflection {

namespace {

// The common sequence: the two checks and the block, the inputs, the call, the result. The
// block's destructor releases it on every exit, including an exception from `bind` or `read`.
template <class Bind, class Read>
auto reflected_call(host::UObject* receiver, const char16_t* function_name, Bind&& bind, Read&& read) {
    // prepare_call throws for a null receiver or an unknown function name, before any input is
    // bound.
    ParamBlock block = prepare_call(receiver, function_name);
    bind(block);
    // Inputs must be in the block before ProcessEvent, and read runs afterwards while the block
    // still lives; each reader returns values copied out of the block, so nothing refers to it
    // once it is released.
    receiver->ProcessEvent(block.function(), block.data());
    return read(block);
}

// Bind step for functions without inputs; the block keeps the values that initialization gave it.
constexpr auto no_inputs = [](ParamBlock&) {};

// Prefixes the message with the function's name, converted to UTF-8: name u"GetLevel" with tail "
// did not return FName" gives "GetLevel did not return FName".
[[noreturn]] void fail_with_function_name(const char16_t* function_name, const char* tail) {
    throw Error(utf16_to_utf8(std::u16string_view(function_name)) + tail);
}

// Turns a missing FName input into an Error, so the function is never called with its default
// name.
void require_name_input(ParamBlock& block, host::FName name) {
    if (!bind_name_input(block, name)) throw Error("required reflected FName input was not found");
}

void require_integer_input(ParamBlock& block, host::int64 value) {
    if (!bind_integer_input(block, value)) throw Error("required reflected integer input was not found");
}

bool read_return_bool(const ParamBlock& block) {
    const host::FProperty* p = block.function()->GetReturnProperty();
    if (!is_kind<host::FBoolProperty>(p)) throw Error("reflected function did not return bool");
    return read_bool(static_cast<const host::FBoolProperty*>(p), block.place(p));
}

host::FName read_name(const void* place) { return host::FName::Read(place); }

// Unlike the bool, integer and name readers, a return that is not an object yields null rather
// than an exception.
host::UObject* read_return_object(const ParamBlock& block) {
    const host::FProperty* p = block.function()->GetReturnProperty();
    if (!is_kind<host::FObjectPropertyBase>(p)) return nullptr;
    return static_cast<const host::FObjectPropertyBase*>(p)->GetObjectPropertyValue(block.place(p));
}

// The returned engine array of a skill getter; throws when the return value is not an array.
const host::FArrayProperty* return_array_property(const ParamBlock& block) {
    const host::FProperty* p = block.function()->GetReturnProperty();
    if (!is_kind<host::FArrayProperty>(p)) throw Error("reflected skill getter did not return an array");
    return static_cast<const host::FArrayProperty*>(p);
}

// Both the parameter and its element type must match: an array whose elements are objects.
bool is_object_array(const host::FProperty* p) {
    return is_kind<host::FArrayProperty>(p) && is_kind<host::FObjectPropertyBase>(static_cast<const host::FArrayProperty*>(p)->GetInner());
}

// Either flag qualifies, so a return value and an out parameter are treated alike.
bool is_out_or_return(const host::FProperty* p) {
    return p->HasAnyPropertyFlags(host::CPF_OutParm | host::CPF_ReturnParm);
}

// The text of the first FText parameter with the out or return flag; empty when none.
std::u16string read_first_text(const ParamBlock& block) {
    const host::FProperty* p = first_parameter(block.function(), [](const host::FProperty* q) {
        return is_kind<host::FTextProperty>(q) && is_out_or_return(q);
    });
    if (!p) return {};
    // ToString copies the text, so the result outlives the block.
    return static_cast<const host::FText*>(block.place(p))->ToString();
}

}  // namespace

bool call_bool(host::UObject* receiver, const char16_t* function_name) {
    return reflected_call(receiver, function_name, no_inputs, read_return_bool);
}

bool call_bool_with_name(host::UObject* receiver, const char16_t* function_name, host::FName name) {
    return reflected_call(
        receiver, function_name, [&](ParamBlock& block) { require_name_input(block, name); }, read_return_bool);
}

host::int64 call_integer(host::UObject* receiver, const char16_t* function_name) {
    // integer_access_of accepts enum as well as integer returns; on failure the error names the
    // function.
    return reflected_call(receiver, function_name, no_inputs, [&](const ParamBlock& block) {
        const host::FProperty* p = block.function()->GetReturnProperty();
        const host::FNumericProperty* access = integer_access_of(p);
        if (!access) fail_with_function_name(function_name, " did not return an enum/integer");
        return access->GetSignedIntPropertyValue(block.place(p));
    });
}

host::int64 call_integer_with_name(host::UObject* receiver, const char16_t* function_name, host::FName name) {
    return reflected_call(
        receiver, function_name, [&](ParamBlock& block) { require_name_input(block, name); },
        [](const ParamBlock& block) {
            // This reader checks with is_integer_numeric rather than integer_access_of, and its
            // error text does not name the function.
            const host::FProperty* p = block.function()->GetReturnProperty();
            if (!is_integer_numeric(p)) throw Error("reflected function did not return an integer");
            return static_cast<const host::FNumericProperty*>(p)->GetSignedIntPropertyValue(block.place(p));
        });
}

std::vector<host::int64> call_integer_array(host::UObject* receiver, const char16_t* function_name,
                                            std::uint64_t max_count) {
    return reflected_call(receiver, function_name, no_inputs, [&](const ParamBlock& block) {
        const host::FArrayProperty* array_property = return_array_property(block);
        const host::FProperty* inner = array_property->GetInner();
        const host::FNumericProperty* access = integer_access_of(inner);
        if (!access) throw Error("reflected skill array did not contain integers");
        const auto& array = *static_cast<const host::FScriptArray*>(block.place(array_property));
        // visited_count caps how many elements are read by max_count.
        const host::int32 visited = visited_count(array, max_count);
        std::vector<host::int64> values;
        values.reserve(static_cast<std::size_t>(visited));
        // Zero elements are skipped, so the vector can be shorter than visited, and an array of
        // zeros gives an empty vector.
        for (host::int32 i = 0; i < visited; ++i)
            if (host::int64 value = access->GetSignedIntPropertyValue(element_at(array, inner, i)); value != 0)
                values.push_back(value);
        return values;
    });
}

host::FName call_name(host::UObject* receiver, const char16_t* function_name) {
    return reflected_call(receiver, function_name, no_inputs, [](const ParamBlock& block) {
        const host::FProperty* p = block.function()->GetReturnProperty();
        if (!is_kind<host::FNameProperty>(p)) throw Error("reflected function did not return FName");
        return read_name(block.place(p));
    });
}

host::FName call_name_with_integer(host::UObject* receiver, const char16_t* function_name, host::int64 value) {
    return reflected_call(
        receiver, function_name, [&](ParamBlock& block) { require_integer_input(block, value); },
        [&](const ParamBlock& block) {
            const host::FProperty* p = block.function()->GetReturnProperty();
            if (!is_kind<host::FNameProperty>(p)) fail_with_function_name(function_name, " did not return FName");
            return read_name(block.place(p));
        });
}

std::vector<host::FName> call_name_array(host::UObject* receiver, const char16_t* function_name,
                                         std::uint64_t max_count) {
    return reflected_call(receiver, function_name, no_inputs, [&](const ParamBlock& block) {
        const host::FArrayProperty* array_property = return_array_property(block);
        const host::FProperty* inner = array_property->GetInner();
        if (!is_kind<host::FNameProperty>(inner)) throw Error("reflected passive-skill array did not contain FName");
        const auto& array = *static_cast<const host::FScriptArray*>(block.place(array_property));
        const host::int32 visited = visited_count(array, max_count);
        std::vector<host::FName> names;
        names.reserve(static_cast<std::size_t>(visited));
        // Elements equal to the default FName are skipped in the same way.
        for (host::int32 i = 0; i < visited; ++i)
            if (host::FName name = read_name(element_at(array, inner, i)); name != host::FName())
                names.push_back(name);
        return names;
    });
}

host::UObject* call_object(host::UObject* receiver, const char16_t* function_name) {
    return reflected_call(receiver, function_name, no_inputs, read_return_object);
}

// When the function has no plain object input, bind_object_input writes nothing and the call still
// goes ahead.
host::UObject* call_object_with_object(host::UObject* receiver, const char16_t* function_name, host::UObject* input) {
    return reflected_call(
        receiver, function_name, [&](ParamBlock& block) { bind_object_input(block, input); }, read_return_object);
}

void call_with_object_array(host::UObject* receiver, const char16_t* function_name,
                            std::span<host::UObject* const> objects) {
    reflected_call(
        receiver, function_name,
        [&](ParamBlock& block) {
            // The target is the single parameter-flagged, non-return object array; out arrays are
            // not excluded. None, or more than one, throws before anything is written.
            const host::FArrayProperty* target = nullptr;
            for (const host::FProperty* p : parameters_of(block.function())) {
                const host::EPropertyFlags flags = p->GetPropertyFlags();
                if (!(flags & host::CPF_Parm) || (flags & host::CPF_ReturnParm) || !is_object_array(p)) continue;
                if (target) throw Error("reflected function has ambiguous object-array inputs");
                target = static_cast<const host::FArrayProperty*>(p);
            }
            if (!target) throw Error("reflected function did not accept an object array");
            const auto* inner = static_cast<const host::FObjectPropertyBase*>(target->GetInner());
            auto& array = *static_cast<host::FScriptArray*>(block.place(target));
            // grow_engine_array appends objects.size() zeroed elements after any existing ones and
            // returns the first new one; with no objects it returns null and the loop below does
            // not run.
            host::uint8* first = grow_engine_array(array, inner, objects.size());
            for (std::size_t i = 0; i < objects.size(); ++i)
                inner->SetObjectPropertyValue(first + i * static_cast<std::size_t>(inner->GetElementSize()), objects[i]);
        },
        [](const ParamBlock&) {});
}

std::vector<host::UObject*> call_object_array(host::UObject* receiver, const char16_t* function_name,
                                              std::uint64_t max_count) {
    return reflected_call(receiver, function_name, no_inputs, [&](const ParamBlock& block) {
        const host::FArrayProperty* source = nullptr;
        for (const host::FProperty* p : parameters_of(block.function())) {
            // Only parameter-flagged object arrays that are out or return qualify, and there must
            // be exactly one of them.
            if (!p->HasAnyPropertyFlags(host::CPF_Parm) || !is_out_or_return(p) || !is_object_array(p)) continue;
            if (source) throw Error("reflected function has ambiguous object-array outputs");
            source = static_cast<const host::FArrayProperty*>(p);
        }
        if (!source) throw Error("reflected function did not return an object array");
        const auto* inner = static_cast<const host::FObjectPropertyBase*>(source->GetInner());
        const auto& array = *static_cast<const host::FScriptArray*>(block.place(source));
        const host::int32 visited = visited_count(array, max_count);
        std::vector<host::UObject*> objects;
        objects.reserve(static_cast<std::size_t>(visited));
        // Null elements are kept, unlike the zero filtering of the integer and name arrays.
        for (host::int32 i = 0; i < visited; ++i) objects.push_back(inner->GetObjectPropertyValue(element_at(array, inner, i)));
        return objects;
    });
}

host::UObject* call_object_out(host::UObject* receiver, const char16_t* function_name) {
    return reflected_call(receiver, function_name, no_inputs, [](const ParamBlock& block) -> host::UObject* {
        // The first out object parameter that is not the return value; null when there is none.
        const host::FProperty* p = first_parameter(block.function(), [](const host::FProperty* q) {
            const host::EPropertyFlags flags = q->GetPropertyFlags();
            return (flags & host::CPF_Parm) && (flags & host::CPF_OutParm) && !(flags & host::CPF_ReturnParm) &&
                   is_kind<host::FObjectPropertyBase>(q);
        });
        if (!p) return nullptr;
        return static_cast<const host::FObjectPropertyBase*>(p)->GetObjectPropertyValue(block.place(p));
    });
}

std::u16string call_string_out(host::UObject* receiver, const char16_t* function_name) {
    return reflected_call(receiver, function_name, no_inputs, [](const ParamBlock& block) -> std::u16string {
        // The first string parameter flagged out or return, whichever comes first in declaration
        // order; empty when there is none.
        const host::FProperty* p = first_parameter(block.function(), [](const host::FProperty* q) {
            return is_kind<host::FStrProperty>(q) && is_out_or_return(q);
        });
        if (!p) return {};
        return std::u16string(static_cast<const host::FString*>(block.place(p))->view());
    });
}

std::u16string call_text_with_object_integer(host::UObject* receiver, const char16_t* function_name,
                                             host::UObject* object, host::int64 value) {
    return reflected_call(
        receiver, function_name,
        [&](ParamBlock& block) {
            // The object input is optional and the integer input is required; the two go into
            // different slots, so the order of binding does not change the result.
            bind_object_input(block, object);
            require_integer_input(block, value);
        },
        read_first_text);
}

std::u16string call_text_with_object_name(host::UObject* receiver, const char16_t* function_name,
                                          host::UObject* object, host::FName name) {
    return reflected_call(
        receiver, function_name,
        [&](ParamBlock& block) {
            bind_object_input(block, object);
            // As above, the object is bound when there is a slot for it, and a missing FName input
            // throws before the call.
            require_name_input(block, name);
        },
        read_first_text);
}

std::u16string call_text_with_object_name_integer(host::UObject* receiver, const char16_t* function_name,
                                                  host::UObject* object, host::FName name, host::int64 value) {
    return reflected_call(
        receiver, function_name,
        [&](ParamBlock& block) {
            bind_object_input(block, object);
            // The FName and the integer must both be found, or the call is abandoned with an Error
            // before ProcessEvent.
            require_name_input(block, name);
            require_integer_input(block, value);
        },
        read_first_text);
}

}  // namespace lumora::reflection
