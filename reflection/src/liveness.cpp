/*
 * Checks a pointer against the engine's global object array: the entry at the object's internal
 * index must hold this same pointer and report itself valid.
 */
#include "lumora/reflection/liveness.hpp"

namespace lumora::reflection {

bool is_live_object(const host::UObject* object) {
    if (!object) return false;
    const host::FUObjectItem* item = host::FUObjectArray::IndexToObject(object->GetInternalIndex());
    // The identity check rejects a stale pointer whose slot now holds another object, even when
    // that entry is valid.
    return item && item->GetUObject() == object && item->IsValid(false);
}

}  // namespace lumora::reflection
