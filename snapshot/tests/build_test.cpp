// Whole builds against the simulated Palbox: the records agree with the game's truth, every
// reason word has a fixture that produces it, Begin keeps a build that continues, an error
// inside a work unit leaves the step, and game code that restarts the build inside a step ends
// it.

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>

#include "fixture.hpp"
#include "folded_view.hpp"
#include "host/hooks.hpp"
#include "lumora/reflection/liveness.hpp"
#include "lumora/snapshot/hydration.hpp"

namespace snapshot_test {
namespace {

struct BuildCase {
    const char* name;
    int slots;
    int per_page;
    const char* culture;
    bool custom_filter;
    bool active;
    std::uint32_t seed;
};

class FullBuild : public SnapshotWorld, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(FullBuild, PublishesTheTruthOfEveryOccupiedSlotWithItsCounters) {
    const BuildCase& c = GetParam();
    PalboxOptions o = options(c.slots, 0.85, c.seed);
    o.slots_per_page = c.per_page;
    o.culture = c.culture;
    o.custom_filter = c.custom_filter;
    Palbox& box = make_box(o);
    build(box, 7, c.culture, c.active);
    ASSERT_STREQ(state_word(db.state), "ready") << db.reason;

    std::vector<SearchRecord> expected;
    BuildCounters counts;
    std::map<std::u16string, int> species_seen;
    for (int i = 0; i < c.slots; ++i) {
        if (!box.creature(i)) continue;
        expected.push_back(expected_record(box, i, c.per_page, c.active));
        const SearchRecord& r = expected.back();
        ++counts.occupied_records;
        counts.number_values += r.numberText().empty() ? 0 : 1;
        counts.species_values += static_cast<int>(r.speciesNames().size());
        counts.partner_values += static_cast<int>(r.partnerTexts().size());
        counts.active_values += static_cast<int>(r.activeSkillNames().size());
        counts.passive_values += static_cast<int>(r.passiveSkillNames().size());
    }
    ASSERT_GT(expected.size(), 0u);
    ASSERT_EQ(db.index.record_count(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(describe(db.index.records()[k]), describe(expected[k])) << "record " << k;
    EXPECT_EQ(db.index.content_digest(), content_digest(expected));
    EXPECT_EQ(db.index.topology_digest(), topology_digest(expected));
    EXPECT_EQ(db.index.revision(), 1u);
    // The query texts came with the publication: what a fresh fold of the records gives.
    EXPECT_TRUE(folded_as_fresh(db.index));

    EXPECT_EQ(db.counters.occupied_records, counts.occupied_records);
    EXPECT_EQ(db.counters.number_values, counts.number_values);
    EXPECT_EQ(db.counters.species_values, counts.species_values);
    EXPECT_EQ(db.counters.partner_values, counts.partner_values);
    EXPECT_EQ(db.counters.active_values, counts.active_values);
    EXPECT_EQ(db.counters.passive_values, counts.passive_values);
    EXPECT_EQ(db.context.processed_slots, c.slots);
    EXPECT_EQ(db.context.total_slots, c.slots);
    EXPECT_EQ(db.context.slots_per_page, c.per_page);
    EXPECT_EQ(db.timing.species_metadata_hits + db.timing.species_metadata_misses,
              static_cast<std::uint64_t>(counts.occupied_records));
    EXPECT_EQ(db.active_skills_ready, c.active);
    EXPECT_EQ(db.default_filter, !c.custom_filter);
    if (c.custom_filter) {
        EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](const SearchRecord& r) { return !r.matchesFilter; }));
    }

    // The slot table names the record of every occupied slot.
    for (int i = 0; i < c.slots; ++i) {
        const auto truth = box.creature(i);
        EXPECT_EQ(db.slot_table[static_cast<std::size_t>(i)].stable_id, truth ? truth->stable_id : u"") << i;
        EXPECT_EQ(db.slot_table[static_cast<std::size_t>(i)].slot.Get(), box.slot(i)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Boxes, FullBuild,
                         ::testing::Values(BuildCase{"english_default", 960, 30, "en", false, true, 1},
                                           BuildCase{"japanese_custom_filter", 300, 30, "ja", true, true, 5},
                                           BuildCase{"without_active_skills", 240, 30, "en", false, false, 9},
                                           BuildCase{"seven_per_page", 100, 7, "en", true, true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// One fixture per reason word; `change` runs before Begin, `between` after the first Step.
struct ReasonCase {
    const char* reason;
    void (*change)(Palbox&);
    void (*between)(Palbox&);
    std::int64_t generation;
    std::int32_t expected_pages;
    const char* culture;
    const char* state;
};

class ReasonWords : public SnapshotWorld, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(ReasonWords, FixtureProducesTheWord) {
    const ReasonCase& c = GetParam();
    PalboxOptions o = options(90);
    o.culture = c.culture;
    if (std::string(c.reason) == "page_data_incomplete") o.unloaded_pages = {1};
    Palbox& box = make_box(o);
    if (c.change) c.change(box);
    start_build(db, box.storage(), box.world_context(), box.hud_service(), c.generation, c.culture, c.expected_pages, true);
    if (db.state == kStateBuilding) {
        run_step(db, c.generation, 100, box.database());
        if (c.between) c.between(box);
        finish(box, c.generation);
    }
    EXPECT_STREQ(state_word(db.state), c.state);
    EXPECT_EQ(db.reason, c.reason);
}

void no_change(Palbox&) {}
void destroy_utility(Palbox&) {
    host_model::destroy_object(host::UObjectGlobals::FindObject(u"/Script/Pal.Default__PalUtility"));
}
void first_creature_twice(Palbox& box) {
    int first = -1;
    for (int i = 0; i < box.slot_count(); ++i) {
        if (!box.creature(i)) continue;
        if (first < 0) first = i;
        else {
            box.share_identity(first, i);
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryWord, ReasonWords,
    ::testing::Values(
        ReasonCase{"invalid_begin_context", nullptr, nullptr, 0, 0, "en", "unavailable"},
        ReasonCase{"storage_pages_incomplete", nullptr, nullptr, 1, 4, "en", "unavailable"},
        ReasonCase{"target_container_unavailable", [](Palbox& b) { b.set_target_container(nullptr); }, nullptr, 1, 0,
                   "en", "unavailable"},
        ReasonCase{"slot_array_contract_mismatch", [](Palbox& b) { b.break_slot_array(); }, nullptr, 1, 0, "en",
                   "unavailable"},
        ReasonCase{"pal_utility_unavailable", destroy_utility, nullptr, 1, 0, "en", "unavailable"},
        ReasonCase{"pal_storage_filter_unavailable", [](Palbox& b) { b.remove_filter_holder(); }, nullptr, 1, 0, "en",
                   "unavailable"},
        ReasonCase{"build_context_stale", nullptr, [](Palbox& b) { host_model::destroy_object(b.storage()); }, 1, 0, "en",
                   "unavailable"},
        ReasonCase{"storage_changed_during_build", nullptr, [](Palbox& b) { b.resize(91); }, 1, 0, "en", "unavailable"},
        ReasonCase{"slot_array_contract_mismatch", nullptr, [](Palbox& b) { b.break_slot_array(); }, 1, 0, "en",
                   "unavailable"},
        ReasonCase{"localized_text_unavailable", nullptr, nullptr, 1, 0, "xx", "unavailable"},
        ReasonCase{"snapshot_publish_failed", first_creature_twice, nullptr, 1, 0, "en", "unavailable"},
        ReasonCase{"page_data_incomplete", no_change, nullptr, 1, 0, "en", "hydration_required"}),
    [](const auto& info) {
        return std::string(info.param.reason) + (info.param.between ? "_during_build" : "");
    });

TEST_F(SnapshotWorld, UnloadedPageListsMissingPagesInOrderAndBuildsNoRecords) {
    PalboxOptions o = options(300, 1.0);
    o.unloaded_pages = {3, 7};
    Palbox& box = make_box(o);
    build(box);
    EXPECT_STREQ(state_word(db.state), "hydration_required");
    EXPECT_EQ(db.missing_pages, (std::vector<std::int32_t>{3, 7}));
    EXPECT_EQ(db.reason, "page_data_incomplete");
    EXPECT_EQ(db.context.processed_slots, 300);
    EXPECT_TRUE(db.records.empty());
    EXPECT_TRUE(db.slot_table.empty());
    EXPECT_EQ(db.counters.occupied_records, 90);  // pages 0..2 were read before page 3 was missing
    EXPECT_EQ(db.index.record_count(), 0u);

    box.load_pages();
    build(box, 2);
    EXPECT_STREQ(state_word(db.state), "ready");
    EXPECT_EQ(db.index.record_count(), 300u);
}

TEST_F(SnapshotWorld, EmptyBoxPublishesNothingAndIsReady) {
    Palbox& box = make_box(options(60, 0.0));
    build(box);
    EXPECT_STREQ(state_word(db.state), "ready");
    EXPECT_EQ(db.index.record_count(), 0u);
    EXPECT_EQ(digest_text(db.index.content_digest()), "4d25767f9dce13f5");
}

TEST_F(SnapshotWorld, PageCountAndSlotsPerPageRules) {
    struct Case {
        int slots;
        int per_page;
        std::int32_t expected_pages;
        std::int32_t stored_per_page;
        const char* state;
    };
    const Case cases[] = {
        {89, 30, 3, 30, "unavailable"}, {90, 30, 3, 30, "building"}, {0, 30, 0, 30, "unavailable"},
        {10, 30, 0, 30, "building"},    {5, 0, 5, 1, "building"},    {5, -5, 6, 1, "unavailable"},
    };
    for (const Case& c : cases) {
        reset_snapshot_database_for_tests();
        PalboxOptions o = options(std::max(c.slots, 1));
        Palbox& box = make_box(o);
        if (c.slots == 0) box.resize(0);
        // The page size the storage reports, written as the game would.
        auto* per_page = box.storage()->GetPropertyByNameInChain(u"SlotNumInPage");
        static_cast<host::FNumericProperty*>(per_page)->SetIntPropertyValue(
            per_page->ContainerPtrToValuePtr<void>(box.storage()), c.per_page);
        begin(box, 1, "en", c.expected_pages);
        EXPECT_STREQ(state_word(db.state), c.state) << c.slots << " slots, " << c.per_page << " per page";
        if (db.state == kStateBuilding) EXPECT_EQ(db.context.slots_per_page, c.stored_per_page);
        else EXPECT_EQ(db.reason, "storage_pages_incomplete");
    }
}

TEST_F(SnapshotWorld, BeginContinuesTheSameBuildAndRestartsOtherwise) {
    Palbox& box = make_box(options(120));
    begin(box, 5, "en", 0, false);
    run_step(db, 5, 100, box.database());
    const std::int32_t processed = db.context.processed_slots;
    ASSERT_GT(processed, 0);

    begin(box, 5, "en", 4, false);  // same build: kept, expected pages grow
    EXPECT_EQ(db.context.processed_slots, processed);
    EXPECT_EQ(db.context.expected_pages, 4);
    begin(box, 5, "en", 5, false);  // 5 pages of 30 > 120 slots
    EXPECT_EQ(db.reason, "storage_pages_incomplete");

    begin(box, 5, "en", 0, false);  // unavailable is not continued: a new build
    EXPECT_STREQ(state_word(db.state), "building");
    EXPECT_EQ(db.context.processed_slots, 0);
    finish(box, 5);
    ASSERT_STREQ(state_word(db.state), "ready");
    const std::uint64_t steps = db.timing.step_count;

    begin(box, 5, "en", 0, false);  // ready and the same: answered at once
    EXPECT_STREQ(state_word(db.state), "ready");
    EXPECT_EQ(db.timing.step_count, steps);
    begin(box, 5, "en", 0, true);  // the build had no active skills: restart
    EXPECT_STREQ(state_word(db.state), "building");
    finish(box, 5);
    begin(box, 5, "en", 0, true);
    EXPECT_STREQ(state_word(db.state), "ready");
    begin(box, 5, "en", 0, false);  // a build with active skills serves one without
    EXPECT_STREQ(state_word(db.state), "ready");
    begin(box, 6, "en", 0, false);  // a new generation starts over
    EXPECT_STREQ(state_word(db.state), "building");
    EXPECT_EQ(db.context.generation, 6);
}

TEST_F(SnapshotWorld, CachesSurviveANewGenerationAndEmptyOnANewCulture) {
    Palbox& box = make_box(options(200));
    build(box, 1, "en");
    ASSERT_STREQ(state_word(db.state), "ready");
    const std::uint64_t first_misses = db.timing.species_metadata_misses;
    EXPECT_GT(first_misses, 0u);
    EXPECT_GT(db.timing.species_metadata_hits, 0u);  // some species appear twice
    const std::uint64_t content = db.index.content_digest();

    build(box, 2, "en");  // warm: every species is a hit
    EXPECT_EQ(db.timing.species_metadata_misses, 0u);
    EXPECT_EQ(db.timing.species_metadata_hits, static_cast<std::uint64_t>(db.counters.occupied_records));
    EXPECT_EQ(db.index.content_digest(), content);
    EXPECT_EQ(db.index.revision(), 1u);  // the same records: published, revision kept
    EXPECT_TRUE(folded_as_fresh(db.index));

    box.set_culture("ja");
    build(box, 3, "ja");  // a new culture empties the caches: Japanese texts
    EXPECT_EQ(db.timing.species_metadata_misses, first_misses);
    EXPECT_NE(db.index.content_digest(), content);
    EXPECT_EQ(db.index.revision(), 2u);
    EXPECT_TRUE(folded_as_fresh(db.index));

    db.reset_database();
    EXPECT_FALSE(db.species_metadata_cache.empty());  // a reset keeps the caches
}

TEST_F(SnapshotWorld, WorkUnitErrorsLeaveTheStep) {
    Palbox& box = make_box(options(60, 1.0));
    begin(box);
    run_step(db, 1, 100, box.database());
    ASSERT_TRUE(db.holds_record || db.context.processed_slots < 60);
    // Make sure a record is held, then take its creature's parameter away.
    while (!db.holds_record) run_step(db, 1, 100, box.database());
    host::UObject* parameter = db.hydration.individual_parameter.Get();
    ASSERT_NE(parameter, nullptr);
    host_model::destroy_object(parameter);
    EXPECT_EQ(error_text([&] { run_step(db, 1, 100, box.database()); }), "record_context_stale");
    EXPECT_EQ(error_text([&] { hydrate_step(db, nullptr); }), "record_context_stale");
}

// A host whose own name or string values are not the size of the SaveParameter's CharacterID or
// NickName property (an engine build with 12-byte names, say) does not hold those values as the
// property does: reading the slot raises the type-equality error instead of reading them.
struct ForgedValueSizes {
    const char* kind;
    int32_t name;    // -1: the replacement host's own size
    int32_t string;
};
ForgedValueSizes g_sizes;
int32_t (*g_host_value_size)(LumoraFieldKind) = nullptr;

TEST_F(SnapshotWorld, AHostOfOtherValueSizesRaisesTheTypeEqualityError) {
    struct ReinstallReplacementHost {
        ~ReinstallReplacementHost() { host::install_operations(lumora_replacement_host_operations()); }
    };
    for (const ForgedValueSizes& c : {ForgedValueSizes{"12-byte names", 12, -1}, ForgedValueSizes{"24-byte strings", -1, 24}}) {
        SCOPED_TRACE(c.kind);
        g_sizes = c;
        LumoraHostOperations table = *lumora_replacement_host_operations();
        g_host_value_size = table.kind_value_size;
        table.kind_value_size = [](LumoraFieldKind kind) {
            const int32_t forged = kind == LUMORA_FIELD_NAME ? g_sizes.name : kind == LUMORA_FIELD_STR ? g_sizes.string : -1;
            return forged >= 0 ? forged : g_host_value_size(kind);
        };
        Palbox& box = make_box(options(30, 1.0));
        const ReinstallReplacementHost reinstall;
        ASSERT_TRUE(host::install_operations(&table));
        begin(box);
        EXPECT_EQ(error_text([&] {
                      while (db.state == kStateBuilding) run_step(db, 1, 100, box.database());
                  }),
                  kTypeEqualityError);
    }
}

// Game code run inside a call a step makes (here a process-event pre-callback on a function the
// slot read or the hydration calls) may invalidate the snapshot or begin another build. The step
// then ends at once and writes nothing into what the re-entrant call left: no slot table entry,
// record, counter or timing of the old build (under ASan: nothing written into a freed or
// reallocated slot table), and the new build runs to the truth.
TEST_F(SnapshotWorld, GameCodeThatRestartsTheBuildInsideAStepEndsTheStep) {
    enum class Action { Invalidate, BeginAgain, BeginSmallerBox };
    struct Case {
        const char* name;
        const char16_t* function;  // the game function whose call runs the re-entrant code
        Action action;
    };
    const Case cases[] = {
        {"invalidate while a slot is read", u"GetIndividualID", Action::Invalidate},
        {"begin again while a slot is read", u"GetIndividualID", Action::BeginAgain},
        {"begin a smaller box while a slot is read", u"GetIndividualID", Action::BeginSmallerBox},
        {"invalidate while a record is hydrated", u"GetPassiveSkillList", Action::Invalidate},
        {"begin again while a record is hydrated", u"GetPassiveSkillList", Action::BeginAgain},
        {"begin a smaller box while a record is hydrated", u"GetPassiveSkillList", Action::BeginSmallerBox},
    };
    Palbox& box = make_box(options(120, 1.0, 6));
    Palbox& small = make_box(options(30, 1.0, 7));
    // Past the end of the smaller box's slot table, so a stale write would land outside it.
    constexpr std::int32_t kFromSlot = 70;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_snapshot_database_for_tests();
        Palbox& next = c.action == Action::BeginSmallerBox ? small : box;
        bool fired = false;
        const host::GlobalCallbackId hook = host::Hook::RegisterProcessEventPreCallback(
            [&](host::CallbackIterationData&, host::UObject*, host::UFunction* function, void*) {
                if (fired || db.state != kStateBuilding || db.context.generation != 1 ||
                    db.context.processed_slots <= kFromSlot || function->GetName() != c.function)
                    return;
                fired = true;
                if (c.action == Action::Invalidate) db.reset_database();
                else begin(next, 2);
            },
            {false, false, u"Test", u"Reentrant"});
        ASSERT_NE(hook, 0u);
        begin(box, 1);
        for (int steps = 0; db.state == kStateBuilding && db.context.generation == 1 && steps < 100000; ++steps)
            run_step(db, 1, 2000, box.database());
        host::Hook::UnregisterCallback(hook);
        ASSERT_TRUE(fired);

        EXPECT_EQ(db.timing.step_count, 0u);
        EXPECT_EQ(db.timing.work_units, 0u);
        EXPECT_EQ(db.context.processed_slots, 0);
        EXPECT_FALSE(db.holds_record);
        EXPECT_TRUE(db.records.empty());
        EXPECT_TRUE(db.missing_pages.empty());
        EXPECT_EQ(db.counters.occupied_records, 0);
        if (c.action == Action::Invalidate) {
            EXPECT_STREQ(state_word(db.state), "empty");
            EXPECT_TRUE(db.slot_table.empty());
            continue;
        }
        ASSERT_STREQ(state_word(db.state), "building");
        EXPECT_EQ(db.context.generation, 2);
        // The new build's table makes its slots as they are read: the ended step wrote none.
        EXPECT_TRUE(db.slot_table.empty());

        finish(next, 2);
        ASSERT_STREQ(state_word(db.state), "ready");
        ASSERT_EQ(db.index.record_count(), static_cast<std::size_t>(next.slot_count()));
        for (int i = 0; i < next.slot_count(); ++i)
            EXPECT_EQ(describe(db.index.records()[static_cast<std::size_t>(i)]),
                      describe(expected_record(next, i, 30, true)))
                << "record " << i;
    }
    EXPECT_TRUE(host_model::dead_calls().empty());
}

TEST_F(SnapshotWorld, StepForAnotherGenerationDoesNothing) {
    Palbox& box = make_box(options(60));
    begin(box, 3);
    run_step(db, 4, 2000, box.database());
    EXPECT_EQ(db.timing.step_count, 0u);
    EXPECT_EQ(db.context.processed_slots, 0);
    EXPECT_STREQ(state_word(db.state), "building");
    run_step(db, 3, 2000, nullptr);  // a null database object: the context is stale
    EXPECT_EQ(db.reason, "build_context_stale");
    EXPECT_EQ(db.timing.step_count, 0u);
}

}  // namespace
}  // namespace snapshot_test
