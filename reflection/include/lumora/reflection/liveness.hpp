#pragma once
// Whether an object kept from an earlier call may still be used.

#include "host/object.hpp"

namespace lumora::reflection {

// True only when `object` is not null, the global object array has a slot at the object's
// internal index, that slot holds this very object, and the slot is valid without allowing
// pending kill (`FUObjectItem::IsValid(false)`). A destroyed object whose index now belongs to
// another object, and an object marked pending kill, are not live. Never throws; reads the
// object's header, so the pointer must still be memory the engine keeps (it pools destroyed
// objects).
bool is_live_object(const host::UObject* object);

}  // namespace lumora::reflection
