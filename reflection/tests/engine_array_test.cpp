// Growing and reading engine arrays through the host allocator.

#include "lumora/reflection/engine_array.hpp"

#include <limits>

#include "fixture.hpp"

namespace reflection_test {
namespace {

namespace r = lumora::reflection;

// One array goes through three cases. Growth past capacity reallocates and keeps the old elements.
// Growth within capacity keeps the buffer. A zero or overflowing count is rejected, and each
// rejection leaves ArrayNum unchanged.
TEST(EngineArray, GrowsThroughTheAllocatorKeepingElementsAndZeroFillingNewOnes) {
    reset_world();
    auto* inner = make_inner_property<FInt64Property>(u"E");
    layout::ScriptArray array;
    fill_array<int64>(array, {11, 22});
    // fill_array allocates exactly two elements, so capacity equals the count and any growth has
    // to reallocate.
    ASSERT_EQ(array.ArrayMax, 2);

    // 5 elements of 8 bytes ask for 40 bytes; the allocator's class is 48, so capacity 6.
    uint8* first = r::grow_engine_array(*layout::handle_of(&array), inner, 3);
    EXPECT_EQ(array.ArrayNum, 5);
    EXPECT_EQ(array.ArrayMax, 6);
    // The result points at the first new element, which is the base plus the old count times the
    // element size: 2 × 8 = byte 16.
    EXPECT_EQ(first, static_cast<uint8*>(array.Data) + 2 * sizeof(int64));
    const auto* values = static_cast<const int64*>(array.Data);
    EXPECT_EQ(values[0], 11);
    EXPECT_EQ(values[1], 22);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(values[i], 0) << i;

    // Within the capacity nothing moves.
    void* data = array.Data;
    // Slot 5 lies past ArrayNum 5 but inside ArrayMax 6, so the next grow reuses memory that
    // already holds a nonzero value.
    static_cast<int64*>(array.Data)[5] = -1;  // stale memory in the spare slot
    // Going from 5 to 6 fits the capacity of 6, so the result is byte 5 × 8 = 40 of the same
    // buffer.
    EXPECT_EQ(r::grow_engine_array(*layout::handle_of(&array), inner, 1), static_cast<uint8*>(data) + 5 * sizeof(int64));
    EXPECT_EQ(array.Data, data);
    EXPECT_EQ(static_cast<int64*>(array.Data)[5], 0) << "zero-filled even when reused";
    EXPECT_EQ(array.ArrayNum, 6);

    // A count of zero adds nothing and returns null rather than a pointer to the end.
    EXPECT_EQ(r::grow_engine_array(*layout::handle_of(&array), inner, 0), nullptr);
    EXPECT_EQ(array.ArrayNum, 6);
    // The count is already 6, so adding the largest int32 would overflow the 32-bit count; the
    // call throws this message instead.
    EXPECT_EQ(error_text([&] { r::grow_engine_array(*layout::handle_of(&array), inner, std::numeric_limits<int32>::max()); }),
              "reflected array is too large");
    EXPECT_EQ(array.ArrayNum, 6);
    // Hands the buffer back to the host allocator, which fill_array and grow_engine_array
    // allocated it from.
    array.Free();
}

// visited_count clamps the requested maximum to ArrayNum: 3 of 4 gives 3, and the largest uint64
// gives 4.
TEST(EngineArray, VisitsTheSmallerOfCountAndMaximum) {
    reset_world();
    layout::ScriptArray array;
    array.ArrayNum = 4;
    EXPECT_EQ(r::visited_count(*layout::handle_of(&array), 3), 3);
    EXPECT_EQ(r::visited_count(*layout::handle_of(&array), 4), 4);
    EXPECT_EQ(r::visited_count(*layout::handle_of(&array), std::numeric_limits<std::uint64_t>::max()), 4);
    EXPECT_EQ(r::visited_count(*layout::handle_of(&array), 0), 0);
    // A negative ArrayNum yields zero visits whatever the maximum.
    array.ArrayNum = -1;
    EXPECT_EQ(r::visited_count(*layout::handle_of(&array), 10), 0);
}

}  // namespace
}  // namespace reflection_test
