#pragma once
// The typed reflected calls: each looks a game function up by name on the receiver, builds its
// parameter block, binds the inputs by kind, runs it with `UObject::ProcessEvent`, reads the
// result by kind and releases the block, on every exit exactly once.
//
// Common contract of every call below:
// - Error("function receiver is null") when `receiver` is null, before any lookup;
//   Error("required reflected function was not found") when the receiver's class chain has no
//   function named `function_name` (a zero-terminated wide text).
// - A required input that cannot be bound throws before the function runs:
//   Error("required reflected FName input was not found") or
//   Error("required reflected integer input was not found"). An object input is never required:
//   without a plain object input the call goes ahead without it.
// - A result of the wrong kind throws after the function has run (its effects stay).
// - Where a text is "<name> did not ...", <name> is `function_name` converted to UTF-8 with
//   utf16_to_utf8 (whose own error is thrown for an invalid name).
// - A function whose structure size is 0 runs with a null parameter pointer.
// Errors are never caught here; they leave the call after the block was released.
// Thread-safety: game thread only, as every game function call; no state is kept between calls.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/property.hpp"

namespace lumora::reflection {

// The bool return value. Error("reflected function did not return bool") when the function has
// no return value or it is not a bool property.
bool call_bool(host::UObject* receiver, const char16_t* function_name);

// As call_bool, with `name` bound by bind_name_input (required).
bool call_bool_with_name(host::UObject* receiver, const char16_t* function_name, host::FName name);

// The return value as a signed 64-bit integer: an integer numeric property, or an enum read
// through its underlying integer property. Otherwise Error(<name> + " did not return an
// enum/integer").
host::int64 call_integer(host::UObject* receiver, const char16_t* function_name);

// `name` bound by bind_name_input (required); the return value must be an integer numeric
// property (an enum is refused), else Error("reflected function did not return an integer").
host::int64 call_integer_with_name(host::UObject* receiver, const char16_t* function_name, host::FName name);

// The returned array of integers or enums: the first min(count, max_count) elements are read in
// order and the zeros among them dropped. Error("reflected skill getter did not return an
// array") when the return value is not an array, Error("reflected skill array did not contain
// integers") when its elements are neither enums nor integers.
std::vector<host::int64> call_integer_array(host::UObject* receiver, const char16_t* function_name,
                                            std::uint64_t max_count);

// The FName return value. Error("reflected function did not return FName") otherwise.
host::FName call_name(host::UObject* receiver, const char16_t* function_name);

// `value` bound by bind_integer_input (required); the FName return value, else
// Error(<name> + " did not return FName").
host::FName call_name_with_integer(host::UObject* receiver, const char16_t* function_name, host::int64 value);

// The returned array of FNames: the first min(count, max_count) elements in order, None names
// dropped. Error("reflected skill getter did not return an array") when the return value is not
// an array, Error("reflected passive-skill array did not contain FName") when its elements are
// not names.
std::vector<host::FName> call_name_array(host::UObject* receiver, const char16_t* function_name,
                                         std::uint64_t max_count);

// The object return value; null when there is none or it is not of object kind.
host::UObject* call_object(host::UObject* receiver, const char16_t* function_name);

// `input` bound by bind_object_input (not required); then as call_object.
host::UObject* call_object_with_object(host::UObject* receiver, const char16_t* function_name, host::UObject* input);

// Appends `objects` (nulls allowed) to the function's unique object-array input (an array
// parameter without the return flag whose elements are objects), then runs it; no result.
// Before the function runs: Error("reflected function has ambiguous object-array inputs") for a
// second such input, Error("reflected function did not accept an object array") for none.
void call_with_object_array(host::UObject* receiver, const char16_t* function_name,
                            std::span<host::UObject* const> objects);

// The function's unique object-array output (an array parameter with the out or return flag
// whose elements are objects): the first min(count, max_count) elements in order, nulls kept.
// After the call: Error("reflected function has ambiguous object-array outputs") for a second
// such output, Error("reflected function did not return an object array") for none.
std::vector<host::UObject*> call_object_array(host::UObject* receiver, const char16_t* function_name,
                                              std::uint64_t max_count);

// The value of the first out-parameter (not the return value) of object kind; null when none.
host::UObject* call_object_out(host::UObject* receiver, const char16_t* function_name);

// The text of the first FString parameter with the out or return flag, as the host reads it
// (FString::view); empty when there is none.
std::u16string call_string_out(host::UObject* receiver, const char16_t* function_name);

// `object` bound by bind_object_input (not required), then `value` by bind_integer_input
// (required). The first FText parameter with the out or return flag as text (FText::ToString);
// empty when there is none.
std::u16string call_text_with_object_integer(host::UObject* receiver, const char16_t* function_name,
                                             host::UObject* object, host::int64 value);

// As call_text_with_object_integer with `name` bound by bind_name_input (required) instead of
// the integer.
std::u16string call_text_with_object_name(host::UObject* receiver, const char16_t* function_name,
                                          host::UObject* object, host::FName name);

// `object` (not required), then `name` (required), then `value` (required); the FText result as
// in call_text_with_object_integer.
std::u16string call_text_with_object_name_integer(host::UObject* receiver, const char16_t* function_name,
                                                  host::UObject* object, host::FName name, host::int64 value);

}  // namespace lumora::reflection
