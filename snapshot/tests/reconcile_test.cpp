// Reconcile follows the game after a build: renames, swaps, creatures taken out or moved, new
// skills; stale generations, "retryable" and "snapshot_required" change nothing; a storage hint
// ends once its parameter is gone for good; no hints cost nothing. Also the bound on the walk to
// a creature's individual parameter.

#include <algorithm>

#include "fixture.hpp"
#include "lumora/snapshot/identity.hpp"
#include "lumora/snapshot/reconcile.hpp"

namespace snapshot_test {
namespace {

class Reconcile : public SnapshotWorld {
public:
    void SetUp() override {
        SnapshotWorld::SetUp();
        box = &make_box(options(90, 0.7, 4));
        build(*box, kGeneration);
        ASSERT_STREQ(state_word(db.state), "ready");
    }

    // The published index is exactly what a fresh build of the box would publish now.
    void expect_index_is_truth() {
        std::vector<SearchRecord> expected;
        for (int i = 0; i < box->slot_count(); ++i)
            if (box->creature(i)) expected.push_back(expected_record(*box, i, 30, true));
        ASSERT_EQ(db.index.record_count(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ(describe(db.index.records()[k]), describe(expected[k])) << "record " << k;
        for (int i = 0; i < box->slot_count(); ++i) {
            const auto truth = box->creature(i);
            EXPECT_EQ(db.slot_table[static_cast<std::size_t>(i)].stable_id, truth ? truth->stable_id : u"") << "slot " << i;
        }
    }

    int occupied(int nth) const {
        for (int i = 0; i < box->slot_count(); ++i)
            if (box->creature(i) && nth-- == 0) return i;
        return -1;
    }
    int empty(int nth) const {
        for (int i = 0; i < box->slot_count(); ++i)
            if (!box->creature(i) && nth-- == 0) return i;
        return -1;
    }

    ReconcileResult storage() { return reconcile_storage(db, kGeneration, box->database()); }

    static constexpr std::int64_t kGeneration = 11;
    Palbox* box = nullptr;
};

std::string flags(const ReconcileResult& r) {
    return std::string(r.status) + (r.changedName ? " name" : "") + (r.changedActive ? " active" : "") +
           (r.changedPassive ? " passive" : "") + (r.changedStorage ? " storage" : "");
}

TEST_F(Reconcile, ParameterFollowsRenameAndNewSkills) {
    const int i = occupied(3);
    box->rename(i, u"Schnee \U0001F411");
    ReconcileResult r = reconcile_parameter(db, kGeneration, box->slot(i));
    EXPECT_EQ(flags(r), "updated name");
    EXPECT_EQ(db.index.revision(), 2u);
    EXPECT_EQ(flags(reconcile_parameter(db, kGeneration, box->parameter(i))), "unchanged");
    EXPECT_EQ(db.index.revision(), 2u);

    box->set_skills(i, {3, 0, 9}, {u"None"});
    EXPECT_EQ(flags(reconcile_parameter(db, kGeneration, box->slot(i))), "updated active passive");
    EXPECT_EQ(db.index.revision(), 3u);
    expect_index_is_truth();
}

TEST_F(Reconcile, ParameterOutcomesThatChangeNothing) {
    const std::uint64_t content = db.index.content_digest();
    EXPECT_EQ(flags(reconcile_parameter(db, kGeneration - 1, box->slot(occupied(0)))), "stale");
    EXPECT_EQ(flags(reconcile_parameter(db, kGeneration, nullptr)), "stale");
    EXPECT_EQ(flags(reconcile_parameter(db, kGeneration, box->slot(empty(0)))), "retryable");
    // A creature the index does not hold: one from another box.
    Palbox& other = make_box(options(30, 1.0, 99));
    EXPECT_EQ(flags(reconcile_parameter(db, kGeneration, other.slot(0))), "not_found");
    EXPECT_EQ(db.index.content_digest(), content);
    EXPECT_EQ(db.index.revision(), 1u);
}

TEST_F(Reconcile, StorageFollowsSwapTakeOutMoveAndRename) {
    struct Case {
        const char* name;
        void (*play)(Reconcile&);
        const char* flags;
        std::uint64_t revision_rise;
    };
    const Case cases[] = {
        {"swap two hinted slots",
         [](Reconcile& t) {
             const int a = t.occupied(0), b = t.occupied(5);
             t.box->move(a, b);
             capture_slot_hint(t.db, kGeneration, t.box->slot(a));
             capture_slot_hint(t.db, kGeneration, t.box->slot(b));
             capture_slot_hint(t.db, kGeneration, t.box->slot(b));  // a repeat is read once
         },
         "updated storage", 1},
        {"take a creature out",
         [](Reconcile& t) {
             const int a = t.occupied(2);
             t.box->clear(a);
             capture_slot_hint(t.db, kGeneration, t.box->slot(a));
         },
         "updated storage", 1},
        {"move from an unhinted slot into a hinted one",
         [](Reconcile& t) {
             const int from = t.occupied(4), to = t.empty(1);
             t.box->move(from, to);
             capture_slot_hint(t.db, kGeneration, t.box->slot(to));
         },
         "updated storage", 1},
        {"rename through a storage hint",
         [](Reconcile& t) {
             const int a = t.occupied(1);
             t.box->rename(a, u"Ren\u00e9e");
             capture_storage_hint(t.db, kGeneration, t.box->slot(a));
         },
         "updated name", 1},
        {"nickname hints: the later wins",
         [](Reconcile& t) {
             const int a = t.occupied(6);
             t.box->rename(a, u"Second");
             capture_nickname_hint(t.db, kGeneration, t.box->slot(a), u"First");
             capture_nickname_hint(t.db, kGeneration, t.box->slot(a), u"Second");
         },
         "updated name", 1},
        {"nothing changed", [](Reconcile& t) { capture_slot_hint(t.db, kGeneration, t.box->slot(t.occupied(0))); },
         "unchanged", 0},
    };
    for (const Case& c : cases) {
        const std::uint64_t before = db.index.revision();
        c.play(*this);
        EXPECT_EQ(flags(storage()), c.flags) << c.name;
        EXPECT_EQ(db.index.revision(), before + c.revision_rise) << c.name;
        EXPECT_TRUE(db.slot_hints.empty() && db.storage_hints.empty() && db.nickname_hints.empty()) << c.name;
        expect_index_is_truth();
    }
}

// A storage reconcile publishes exactly what a fresh build of the changed box publishes: the
// records in order, the slot table and both digests, so the fresh build that follows finds nothing
// to replace and keeps the revision. The index is patched, not copied: its list keeps its buffer.
TEST_F(Reconcile, StorageGivesWhatAFreshBuildGives) {
    struct Case {
        const char* name;
        void (*play)(Reconcile&, std::int64_t generation);
        const char* flags;
    };
    const Case cases[] = {
        {"one hint moves a creature to a later page",
         [](Reconcile& t, std::int64_t g) {
             const int from = t.occupied(1);
             int to = -1;
             for (int k = 0; t.empty(k) >= 0 && to < 60; ++k) to = t.empty(k);
             ASSERT_EQ(to / 30, 2);
             ASSERT_EQ(from / 30, 0);
             t.box->move(from, to);
             capture_slot_hint(t.db, g, t.box->slot(to));
         },
         "updated storage"},
        {"one hint renames",
         [](Reconcile& t, std::int64_t g) {
             const int a = t.occupied(30);
             t.box->rename(a, u"Neu");
             capture_storage_hint(t.db, g, t.box->slot(a));
         },
         "updated name"},
        {"one hint takes a creature out",
         [](Reconcile& t, std::int64_t g) {
             const int a = t.occupied(0);
             t.box->clear(a);
             capture_slot_hint(t.db, g, t.box->slot(a));
         },
         "updated storage"},
        {"a mix",
         [](Reconcile& t, std::int64_t g) {
             const int last = t.occupied(40), first = t.occupied(2), renamed = t.occupied(20), gone = t.occupied(10);
             const int to = t.empty(0);
             t.box->move(last, to);
             capture_slot_hint(t.db, g, t.box->slot(to));
             capture_slot_hint(t.db, g, t.box->slot(last));
             t.box->rename(renamed, u"Mixed");
             capture_nickname_hint(t.db, g, t.box->slot(renamed), u"Mixed");
             t.box->set_skills(first, {4}, {u"None"});
             capture_storage_hint(t.db, g, t.box->slot(first));
             t.box->clear(gone);
             capture_slot_hint(t.db, g, t.box->slot(gone));
         },
         "updated name active storage"},
    };
    std::int64_t generation = kGeneration;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SearchRecord* buffer = db.index.records().data();
        const std::uint64_t revision = db.index.revision();
        c.play(*this, generation);
        EXPECT_EQ(flags(reconcile_storage(db, generation, box->database())), c.flags);
        EXPECT_EQ(db.index.revision(), revision + 1);
        EXPECT_EQ(db.index.records().data(), buffer);
        expect_index_is_truth();
        const std::string topology = digest_text(db.index.topology_digest());
        const std::string content = digest_text(db.index.content_digest());

        build(*box, ++generation);
        ASSERT_STREQ(state_word(db.state), "ready");
        EXPECT_EQ(db.index.revision(), revision + 1);
        EXPECT_EQ(digest_text(db.index.topology_digest()), topology);
        EXPECT_EQ(digest_text(db.index.content_digest()), content);
    }
}

TEST_F(Reconcile, SwappedCreaturesKeepTheirIdentityAndTakeEachOthersPlace) {
    const int a = occupied(0), b = occupied(1);
    const std::u16string id_a = box->creature(a)->stable_id, id_b = box->creature(b)->stable_id;
    box->move(a, b);
    capture_slot_hint(db, kGeneration, box->slot(a));
    capture_slot_hint(db, kGeneration, box->slot(b));
    ASSERT_STREQ(storage().status, "updated");
    const SearchRecord& ra = db.index.records()[*db.index.find(id_a)];
    const SearchRecord& rb = db.index.records()[*db.index.find(id_b)];
    EXPECT_EQ(ra.slotIndex, b % 30 + 1);
    EXPECT_EQ(rb.slotIndex, a % 30 + 1);
}

TEST_F(Reconcile, StaleRetryableAndSnapshotRequiredChangeNothing) {
    const int a = occupied(0);
    EXPECT_STREQ(capture_slot_hint(db, kGeneration + 1, box->slot(a)), "stale");
    EXPECT_STREQ(capture_storage_hint(db, kGeneration, nullptr), "stale");
    EXPECT_TRUE(db.slot_hints.empty() && db.storage_hints.empty());
    EXPECT_EQ(flags(reconcile_storage(db, kGeneration - 1, box->database())), "stale");

    const std::uint64_t content = db.index.content_digest();
    const auto table = db.slot_table;
    box->clear(a);
    capture_slot_hint(db, kGeneration, box->slot(a));
    EXPECT_EQ(flags(reconcile_storage(db, kGeneration, nullptr)), "retryable");
    EXPECT_EQ(db.slot_hints.size(), 1u);

    // A second hint waits beside the first; then a hinted source that is gone.
    const int target = empty(0);
    box->move(occupied(0), target);
    capture_slot_hint(db, kGeneration, box->slot(target));

    host::UObject* doomed = box->slot(occupied(3));
    capture_storage_hint(db, kGeneration, doomed);
    host_model::destroy_object(doomed);
    EXPECT_EQ(flags(storage()), "snapshot_required");
    EXPECT_EQ(db.index.content_digest(), content);
    EXPECT_EQ(db.index.revision(), 1u);
    EXPECT_EQ(db.slot_table.size(), table.size());
    for (std::size_t k = 0; k < table.size(); ++k) EXPECT_EQ(db.slot_table[k].stable_id, table[k].stable_id) << k;
    EXPECT_EQ(db.slot_hints.size(), 2u);
    EXPECT_EQ(db.storage_hints.size(), 1u);

    // After a reset every hint is stale and the hints are gone.
    db.reset_database();
    EXPECT_TRUE(db.slot_hints.empty() && db.storage_hints.empty());
    EXPECT_EQ(flags(storage()), "stale");
}

// With no hints left once the nickname queue is drained, a storage reconcile answers
// "unchanged" at once, after the "stale" and "retryable" checks: no game call, and nothing
// copied or published (the slot table keeps its very buffer, the index its revision).
TEST_F(Reconcile, StorageWithoutHintsAnswersUnchangedAtOnce) {
    const host::FWeakObjectPtr* table = &db.slot_table.slot(0);
    const std::uint64_t content = db.index.content_digest();
    // A nickname hint whose source is destroyed before the reconcile drains to nothing.
    host::UObject* doomed = box->slot(occupied(2));
    ASSERT_STREQ(capture_nickname_hint(db, kGeneration, doomed, u"Gone"), "captured");
    host_model::destroy_object(doomed);
    host_model::enable_call_journal(true);

    EXPECT_EQ(flags(reconcile_storage(db, kGeneration - 1, box->database())), "stale");
    EXPECT_EQ(flags(reconcile_storage(db, kGeneration, nullptr)), "retryable");
    EXPECT_EQ(db.nickname_hint_queue.size(), 1u);
    EXPECT_EQ(flags(storage()), "unchanged");
    EXPECT_TRUE(db.nickname_hint_queue.empty());
    EXPECT_EQ(flags(storage()), "unchanged");

    EXPECT_TRUE(host_model::call_journal().empty());
    EXPECT_EQ(&db.slot_table.slot(0), table);
    EXPECT_EQ(db.index.revision(), 1u);
    EXPECT_EQ(db.index.content_digest(), content);
}

// A storage hint whose creature's parameter is out of reach: "retryable", the hint kept, while
// nothing names a parameter (an unloaded page; loading it brings the same parameter back), but
// "snapshot_required" once the game's objects name a destroyed parameter, which never comes
// back; the new build's reset drops the hint.
TEST_F(Reconcile, StorageHintWithoutAParameterWaitsOnlyWhileItMayComeBack) {
    const auto member = [](host::UObject* object, const char16_t* name) {
        return static_cast<const host::FObjectPropertyBase*>(object->GetPropertyByNameInChain(name));
    };
    const auto set_member = [&](host::UObject* object, const char16_t* name, host::UObject* value) {
        const auto* property = member(object, name);
        property->SetObjectPropertyValue(property->ContainerPtrToValuePtr<void>(object), value);
    };
    // The first creature whose slot names its parameter itself, and the first reached only
    // through its handle.
    int direct = -1, through_handle = -1;
    for (int i = 0; i < box->slot_count(); ++i) {
        if (!box->creature(i)) continue;
        int& which = object_member(box->slot(i), u"ReplicateIndividualParameter") ? direct : through_handle;
        if (which < 0) which = i;
    }
    ASSERT_GE(direct, 0);
    ASSERT_GE(through_handle, 0);

    for (int i : {direct, through_handle}) {
        SCOPED_TRACE(i);
        const std::uint64_t content = db.index.content_digest();
        host::UObject* slot = box->slot(i);
        host::UObject* handle = object_member(slot, u"Handle");
        host::UObject* parameter = box->parameter(i);
        host::UObject* slot_parameter = object_member(slot, u"ReplicateIndividualParameter");
        ASSERT_NE(handle, nullptr);
        ASSERT_NE(parameter, nullptr);

        // The page is unloaded: neither the slot nor the handle names a parameter.
        set_member(slot, u"ReplicateIndividualParameter", nullptr);
        set_member(handle, u"CachedIndividualParameter", nullptr);
        box->rename(i, u"Reloaded");
        ASSERT_STREQ(capture_storage_hint(db, kGeneration, slot), "captured");
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(flags(storage()), "retryable");
            EXPECT_EQ(db.storage_hints.size(), 1u);
        }
        EXPECT_EQ(db.index.content_digest(), content);

        // Loaded again: the same parameter, and the hint is consumed.
        set_member(slot, u"ReplicateIndividualParameter", slot_parameter);
        set_member(handle, u"CachedIndividualParameter", parameter);
        EXPECT_EQ(flags(storage()), "updated name");
        EXPECT_TRUE(db.storage_hints.empty());
        expect_index_is_truth();
    }

    // Destroyed: the slot (or only the handle) still names the parameter.
    const std::uint64_t revision = db.index.revision();
    const std::uint64_t renamed = db.index.content_digest();
    for (int i : {direct, through_handle}) {
        SCOPED_TRACE(i);
        ASSERT_STREQ(capture_storage_hint(db, kGeneration, box->slot(i)), "captured");
        host_model::destroy_object(box->parameter(i));
        EXPECT_EQ(flags(storage()), "snapshot_required");
        EXPECT_EQ(flags(storage()), "snapshot_required");
        EXPECT_EQ(db.storage_hints.size(), 1u);
        EXPECT_EQ(db.index.revision(), revision);
        EXPECT_EQ(db.index.content_digest(), renamed);
        db.storage_hints.clear();
    }
    ASSERT_STREQ(capture_storage_hint(db, kGeneration, box->slot(direct)), "captured");
    begin(*box, kGeneration + 1);
    EXPECT_TRUE(db.storage_hints.empty());
    EXPECT_TRUE(host_model::dead_calls().empty());
}

// A cycle of "TargetSlot" links (and one through "Handle") ends with null, not a hang.
TEST_F(SnapshotWorld, ParameterWalkGivesUpOnACycle) {
    host::UObject* package = host_model::create_package(u"/Script/CycleTest");
    host::UClass* widget = host_model::define_class(package, u"LinkedWidget");
    auto* target = host_model::add_object_property(widget, u"TargetSlot", widget);
    host::UClass* holder = host_model::define_class(package, u"HandleHolder");
    auto* handle = host_model::add_object_property(holder, u"Handle", holder);
    host::UObject* a = host_model::new_object(widget, package, u"A");
    host::UObject* b = host_model::new_object(widget, package, u"B");
    target->SetObjectPropertyValue(target->ContainerPtrToValuePtr<void>(a), b);
    target->SetObjectPropertyValue(target->ContainerPtrToValuePtr<void>(b), a);
    EXPECT_EQ(resolve_individual_parameter(a), nullptr);
    host::UObject* c = host_model::new_object(holder, package, u"C");
    host::UObject* d = host_model::new_object(holder, package, u"D");
    handle->SetObjectPropertyValue(handle->ContainerPtrToValuePtr<void>(c), d);
    handle->SetObjectPropertyValue(handle->ContainerPtrToValuePtr<void>(d), c);
    EXPECT_EQ(resolve_individual_parameter(c), nullptr);
    EXPECT_EQ(hint_identity(c), std::nullopt);

    // A chain that does reach a parameter is followed: widget -> widget -> slot.
    Palbox& box = make_box(options(30, 1.0));
    host::UObject* e = host_model::new_object(widget, package, u"E");
    target->SetObjectPropertyValue(target->ContainerPtrToValuePtr<void>(a), e);
    target->SetObjectPropertyValue(target->ContainerPtrToValuePtr<void>(e), box.slot(0));
    EXPECT_EQ(resolve_individual_parameter(a), box.parameter(0));
}

TEST_F(SnapshotWorld, FilterIsDefaultAsksTheGame) {
    Palbox& plain = make_box(options(30));
    PalboxOptions custom = options(30);
    custom.custom_filter = true;
    Palbox& filtered = make_box(custom);
    EXPECT_TRUE(filter_is_default(plain.world_context(), plain.hud_service()));
    EXPECT_FALSE(filter_is_default(filtered.world_context(), filtered.hud_service()));
    filtered.remove_filter_holder();
    EXPECT_EQ(error_text([&] { filter_is_default(filtered.world_context(), filtered.hud_service()); }),
              "live PalStorageSearchInfo unavailable");
    EXPECT_EQ(error_text([&] { filter_is_default(nullptr, plain.hud_service()); }),
              "live PalStorageSearchInfo unavailable");
    EXPECT_EQ(snapshot_database().state, kStateEmpty);
}

}  // namespace
}  // namespace snapshot_test
