#pragma once
// Engine arrays at a property's place (host::FScriptArray, read through the host): element i at
// the array's data + i x the inner element size.

#include <cstdint>

#include "host/property.hpp"

namespace lumora::reflection {

// The number of elements a reader visits: the smaller of the stored count (a negative count
// reads as 0) and `max_count`.
inline host::int32 visited_count(const host::FScriptArray& array, std::uint64_t max_count) {
    const host::int32 num = array.Num();
    if (num <= 0) return 0;
    const auto count = static_cast<std::uint64_t>(num);
    return static_cast<host::int32>(count < max_count ? count : max_count);
}

// Address of element `index` of an array whose elements are `inner`.
inline host::uint8* element_at(const host::FScriptArray& array, const host::FProperty* inner, host::int32 index) {
    return static_cast<host::uint8*>(array.GetData()) + static_cast<std::ptrdiff_t>(index) * inner->GetElementSize();
}

// Appends `added` zero-filled elements of `inner` to `array` and returns the first of them (null
// when `added` is 0). The storage grows through the host allocator: when the capacity is too
// small it becomes what `FMemory::QuantizeSize` makes of the needed bytes, in whole elements,
// set with `FScriptArray::ResizeAllocation`. The caller constructs or sets the new elements.
// Throws Error("reflected array is too large") when the count would not fit in 32 bits.
host::uint8* grow_engine_array(host::FScriptArray& array, const host::FProperty* inner, std::size_t added);

}  // namespace lumora::reflection
