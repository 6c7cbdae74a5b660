// Object liveness through the global object array.

#include "lumora/reflection/liveness.hpp"

#include "fixture.hpp"

namespace reflection_test {
namespace {

using lumora::reflection::is_live_object;

using LivenessTest = ModelWorld;

// Liveness needs three things, checked in turn here: a non-null pointer, the global object array
// slot at the object's internal index still holding that pointer, and no pending-kill mark.
TEST_P(LivenessTest, OnlyTheObjectItsSlotStillHoldsAndThatIsNotPendingKillIsLive) {
    UObject* kept = new_object(actor_class, package, u"Kept");
    EXPECT_FALSE(is_live_object(nullptr));
    EXPECT_TRUE(is_live_object(kept));

    // The index is saved before destruction so the test can confirm later that the successor took
    // the same slot.
    const int32 index = kept->GetInternalIndex();
    destroy_object(kept);
    EXPECT_FALSE(is_live_object(kept)) << "destroyed, slot empty";
    UObject* successor = new_object(actor_class, package, u"Successor");
    ASSERT_EQ(successor->GetInternalIndex(), index) << "the fixture needs the slot reused";
    // After the slot is reused, it holds a different object, so the old pointer no longer matches
    // it.
    EXPECT_FALSE(is_live_object(kept)) << "its slot now holds another object";
    EXPECT_TRUE(is_live_object(successor));

    mark_pending_kill(successor);
    EXPECT_FALSE(is_live_object(successor)) << "pending kill is not allowed";
    // The slot alone would still pass, so only the pending-kill mark rejects it.
    EXPECT_TRUE(FUObjectArray::IndexToObject(index)->IsValid(true)) << "though the slot still holds it";

    UObject* forged = new_object(actor_class, package, u"Forged");
    const int32 real_index = forged->GetInternalIndex();
    // 1 << 30 is 1073741824, beyond any slot in this small world; -1 is below zero. Both lie
    // outside the array.
    set_internal_index(forged, 1 << 30);
    EXPECT_FALSE(is_live_object(forged)) << "an index outside the array";
    set_internal_index(forged, -1);
    EXPECT_FALSE(is_live_object(forged));
    // Restoring the real index shows the same object is live, so only the index made the
    // difference.
    set_internal_index(forged, real_index);
    EXPECT_TRUE(is_live_object(forged));
}

// Runs the suite once for each engine version in engine_versions, named by version_name.
INSTANTIATE_TEST_SUITE_P(EngineVersions, LivenessTest, engine_versions, version_name);

}  // namespace
}  // namespace reflection_test
