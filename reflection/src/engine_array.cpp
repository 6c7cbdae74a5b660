#include "lumora/reflection/engine_array.hpp"

#include <cstring>
#include <limits>

#include "lumora/core/error.hpp"

namespace lumora::reflection {

host::uint8* grow_engine_array(host::FScriptArray& array, const host::FProperty* inner, std::size_t added) {
    if (added == 0) return nullptr;
    const auto element_size = static_cast<std::size_t>(inner->GetElementSize());
    const auto alignment = static_cast<host::uint32>(inner->GetMinAlignment());
    const host::int32 num = array.Num();
    const auto old_count = static_cast<std::size_t>(num < 0 ? 0 : num);
    constexpr auto limit = static_cast<std::size_t>(std::numeric_limits<host::int32>::max());
    if (added > limit - old_count || (element_size != 0 && (old_count + added) > limit / element_size))
        throw Error("reflected array is too large");
    const std::size_t new_count = old_count + added;

    const host::int32 max = array.Max();
    if (new_count > static_cast<std::size_t>(max < 0 ? 0 : max)) {
        // The allocator hands out whole size classes; taking all of it as capacity is how the
        // engine's own arrays grow, so a later append of the same array does not reallocate.
        std::size_t capacity = new_count;
        if (element_size != 0) {
            const std::size_t quantized = host::FMemory::QuantizeSize(new_count * element_size, alignment) / element_size;
            if (quantized > capacity) capacity = quantized < limit ? quantized : limit;
        }
        array.ResizeAllocation(static_cast<host::int32>(capacity), element_size, alignment);
    }
    host::uint8* first = static_cast<host::uint8*>(array.GetData()) + old_count * element_size;
    std::memset(first, 0, added * element_size);
    array.SetNum(static_cast<host::int32>(new_count));
    return first;
}

}  // namespace lumora::reflection
