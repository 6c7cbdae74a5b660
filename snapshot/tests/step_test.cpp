// The step's budget on an injected clock, and the hydration phases one work unit at a time.

#include <algorithm>
#include <random>
#include <tuple>

#include "fixture.hpp"

namespace snapshot_test {
namespace {

// A clock that moves by the next planned increment at every reading, and remembers them all.
struct FakeClock {
    static inline std::int64_t now = 1'000'000'000;
    static inline std::vector<std::int64_t> increments;
    static inline std::size_t next = 0;
    static inline std::vector<std::int64_t> readings;
    static std::int64_t read() {
        now += increments.empty() ? 0 : increments[next++ % increments.size()];
        readings.push_back(now);
        return now;
    }
    static void plan(std::vector<std::int64_t> steps) {
        increments = std::move(steps);
        next = 0;
        readings.clear();
    }
};

// Where a build stands after a work unit; every unit changes it.
using Progress = std::tuple<std::int32_t, std::size_t, bool, std::int32_t, std::uint64_t, std::uint64_t, FinishStage,
                            std::int32_t, std::int32_t, std::size_t, std::size_t, std::size_t, std::size_t>;
Progress progress(const SnapshotDatabase& db) {
    const BuildFinish& f = db.finish;
    return {db.context.processed_slots, db.records.size(), db.holds_record,      db.hydration.phase,
            db.hydration.active_cursor, db.hydration.passive_cursor, f.stage, f.cursor,
            f.passes,                   f.next_reread,       db.slot_table.index_places_ready(),
            f.publication.prepared_slots(), f.publication.size()};
}

class StepBudget : public SnapshotWorld {
protected:
    void SetUp() override {
        SnapshotWorld::SetUp();
        db.clock = &FakeClock::read;
    }

    // Every state of a build of `box`, one work unit apart: a clock that jumps past any deadline
    // makes every step do exactly one unit.
    std::vector<Progress> unit_by_unit(Palbox& box, std::int64_t generation) {
        FakeClock::plan({3'000'000});
        begin(box, generation);
        std::vector<Progress> states{progress(db)};
        while (db.state == kStateBuilding) {
            run_step(db, generation, 2000, box.database());
            states.push_back(progress(db));
        }
        return states;
    }
};

TEST_F(StepBudget, EveryStepDoesExactlyOneUnitWhenTheDeadlineIsAlwaysPassed) {
    Palbox& box = make_box(options(60));
    const std::vector<Progress> states = unit_by_unit(box, 1);
    ASSERT_STREQ(state_word(db.state), "ready");
    for (std::size_t k = 1; k < states.size(); ++k) EXPECT_NE(states[k], states[k - 1]) << "unit " << k;
    EXPECT_EQ(db.timing.step_count, states.size() - 1);
    // A step reads the clock at its start, for its deadline, after its unit and for its timing.
    EXPECT_EQ(db.timing.max_step_microseconds, 3000 * 3);
    // The units after the last slot: one re-check pass of 60 units, the slot-object index and the
    // position table readied (at least one unit each), one unit per kPublishBatch slots.
    const auto rechecks = std::count_if(states.begin(), states.end(), [](const Progress& p) {
        return std::get<6>(p) == FinishStage::kRechecking;
    });
    EXPECT_EQ(rechecks, 60);
    EXPECT_EQ(db.finish.passes, 1);
}

// With a clock that moves 10 microseconds a reading, a step of budget B does B/10 units: the
// last reading that ends it is the first at or past the deadline. The budget is clamped first.
TEST_F(StepBudget, UnitsPerStepFollowTheClampedBudget) {
    Palbox& box = make_box(options(300));
    unit_by_unit(box, 1);  // warms the caches: every build below asks the same questions
    const std::vector<Progress> states = unit_by_unit(box, 100);
    const std::uint64_t revision = db.index.revision();
    const std::pair<std::int64_t, std::size_t> budgets[] = {{50, 10},   {0, 10},     {-7, 10},    {100, 10},
                                                            {101, 11},  {555, 56},   {2000, 200}, {10000, 200}};
    std::int64_t generation = 2;
    for (const auto& [budget, units] : budgets) {
        FakeClock::plan({10'000});
        begin(box, generation);
        std::size_t at = 0;
        while (db.state == kStateBuilding) {
            run_step(db, generation, budget, box.database());
            const auto reached = std::find(states.begin() + static_cast<std::ptrdiff_t>(at), states.end(), progress(db));
            ASSERT_NE(reached, states.end()) << "budget " << budget;
            const std::size_t done = static_cast<std::size_t>(reached - states.begin()) - at;
            at += done;
            if (db.state == kStateBuilding) EXPECT_EQ(done, units) << "budget " << budget;
            else EXPECT_LE(done, units) << "budget " << budget;  // the build completed
        }
        EXPECT_STREQ(state_word(db.state), "ready");
        EXPECT_EQ(db.index.revision(), revision);
        EXPECT_EQ(db.timing.max_step_microseconds, static_cast<std::int64_t>(units + 2) * 10);
        ++generation;
    }
}

// Under an irregular clock: no step ends while its clock is before the deadline (unless the
// build completed) and none goes on once a reading has reached it.
TEST_F(StepBudget, IrregularClockNeverStopsEarlyNorRunsTwoUnitsLate) {
    Palbox& box = make_box(options(240));
    std::mt19937 random(17);
    std::vector<std::int64_t> increments(997);
    for (auto& step : increments) step = std::uniform_int_distribution<std::int64_t>(1, 400'000)(random);
    for (std::int64_t budget : {100, 700, 2000}) {
        FakeClock::plan(increments);
        const std::int64_t generation = budget;
        begin(box, generation);
        std::uint64_t active = 0;
        while (db.state == kStateBuilding) {
            FakeClock::readings.clear();
            run_step(db, generation, budget, box.database());
            const auto& r = FakeClock::readings;
            // Readings: step start, deadline base, one after each unit, the step's timing and,
            // once ready, the wall time.
            const bool completed = db.state != kStateBuilding;
            ASSERT_GE(r.size(), completed ? 5u : 4u);
            const std::int64_t deadline = r[1] + budget * 1000;
            const std::size_t timing_at = completed ? r.size() - 2 : r.size() - 1;
            for (std::size_t k = 2; k + 1 < timing_at; ++k) EXPECT_LT(r[k], deadline) << "reading " << k;
            if (!completed) {
                EXPECT_GE(r[timing_at - 1], deadline);
            }
            active += static_cast<std::uint64_t>((r[timing_at] - r[0]) / 1000);
        }
        EXPECT_STREQ(state_word(db.state), "ready");
        EXPECT_EQ(db.timing.active_microseconds, active);
    }
}

// The phases of one record, one unit each: a new species asks every question, a cached one goes
// from phase 0 straight to the skills, skill ids (5, 0, 7) cost two name lookups and one unit
// that only moves on.
TEST_F(StepBudget, HydrationPhasesOneUnitEach) {
    Palbox& box = make_box(options(30, 1.0));
    box.set_skills(0, {5, 0, 7}, {u"None"});
    box.set_skills(1, {}, {});
    FakeClock::plan({3'000'000});
    begin(box, 1);
    std::vector<std::int32_t> phases;
    auto unit = [&] {
        run_step(db, 1, 100, box.database());
        phases.push_back(db.holds_record ? db.hydration.phase : -1);
    };
    unit();  // slot 0 read
    ASSERT_TRUE(db.holds_record);
    while (db.holds_record) unit();
    EXPECT_EQ(phases, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 9, 10, 11, -1}));
    EXPECT_EQ(db.records.back().activeSkillNames().size(), 2u);
    EXPECT_EQ(db.counters.active_values, 2);
    EXPECT_EQ(db.timing.species_metadata_misses, 1u);

    // Build the next slots until one of an already cached species comes up.
    const auto first_species = db.records.back().speciesNames().to_vector();
    for (int slot = 1; slot < 30; ++slot) {
        phases.clear();
        unit();  // slot read
        const bool cached = db.species_metadata_cache.count(db.hydration.character_id_text) != 0;
        const std::uint64_t hits = db.timing.species_metadata_hits;
        unit();  // phase 0
        if (cached) {
            EXPECT_EQ(db.timing.species_metadata_hits, hits + 1);
            EXPECT_EQ(phases.back(), 7);
        } else {
            EXPECT_EQ(phases.back(), 1);
        }
        while (db.holds_record) unit();
    }
    EXPECT_GT(db.timing.species_metadata_hits, 0u);
    EXPECT_EQ(db.timing.species_metadata_hits + db.timing.species_metadata_misses, 30u);
}

TEST_F(StepBudget, WithoutActiveSkillsTheSkillPhasesAreSkipped) {
    Palbox& box = make_box(options(30, 1.0));
    FakeClock::plan({3'000'000});
    begin(box, 1, "en", 0, false);
    std::vector<std::int32_t> phases;
    run_step(db, 1, 100, box.database());
    while (db.holds_record) {
        run_step(db, 1, 100, box.database());
        phases.push_back(db.holds_record ? db.hydration.phase : -1);
    }
    ASSERT_GE(phases.size(), 8u);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), 7), 0);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), 8), 0);
    EXPECT_TRUE(db.records.back().activeSkillNames().empty());
}

}  // namespace
}  // namespace snapshot_test
