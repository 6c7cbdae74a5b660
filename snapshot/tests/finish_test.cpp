// A build's way to "ready" after its last slot: creatures moved, renamed or swapped between steps
// end with exactly the records a fresh build of the final box publishes; a storage that keeps
// changing ends "storage_changed_during_build"; the publication runs in units that keep every
// step within one unit of its budget on a clock that counts work, and gives exactly the records,
// revision and digests of the one-piece publication; replaced lists are freed in chunks on later
// calls.

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <tuple>

#include "fixture.hpp"
#include "host/hooks.hpp"
#include "lumora/snapshot/case_fold.hpp"
#include "lumora/snapshot/reconcile.hpp"

namespace snapshot_test {
namespace {

// Jumps past any deadline at every reading: every step does exactly one unit.
std::int64_t one_unit_clock() {
    static std::int64_t now = 1'000'000'000;
    return now += 1'000'000'000;
}

// The first slot in [from, to) that is occupied (or empty); throws when there is none.
int find_slot(const Palbox& box, int from, int to, bool occupied) {
    for (int i = std::max(from, 0); i < std::min(to, box.slot_count()); ++i)
        if (box.creature(i).has_value() == occupied) return i;
    throw std::runtime_error("the box has no fitting slot");
}

// What a published build holds, for comparing two builds.
struct Published {
    std::vector<SearchRecord> records;
    std::uint64_t topology = 0;
    std::uint64_t content = 0;
    std::uint64_t revision = 0;
    std::vector<std::int32_t> counters;
    std::vector<std::u16string> slot_ids;
};

Published published(const SnapshotDatabase& db) {
    Published p;
    p.records = db.index.records();
    p.topology = db.index.topology_digest();
    p.content = db.index.content_digest();
    p.revision = db.index.revision();
    const BuildCounters& c = db.counters;
    p.counters = {c.occupied_records, c.number_values,  c.species_values,
                  c.partner_values,   c.active_values,  c.passive_values};
    for (const SlotTableEntry& entry : db.slot_table) p.slot_ids.push_back(entry.stable_id.text());
    return p;
}

// A change the player makes between two steps. `boundary` is the first slot not yet read (or,
// during a re-check pass, not yet re-checked); slots well past it are picked as "unread".
struct ChangeCase {
    const char* name;
    bool during_recheck;  // false: while the slots are first read
    void (*change)(Palbox& box, int boundary);
    std::int32_t passes;  // re-check passes the build needs
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

constexpr int kUnreadMargin = 5;

void move_unread_to_read(Palbox& box, int boundary) {
    box.move(find_slot(box, boundary + kUnreadMargin, box.slot_count(), true), find_slot(box, 0, boundary, false));
}
void move_read_to_unread(Palbox& box, int boundary) {
    box.move(find_slot(box, 0, boundary, true), find_slot(box, boundary + kUnreadMargin, box.slot_count(), false));
}
void rename_read(Palbox& box, int boundary) { box.rename(find_slot(box, 0, boundary, true), u"Umbenannt \U0001F411"); }
void swap_read_with_unread(Palbox& box, int boundary) {
    box.move(find_slot(box, 0, boundary, true), find_slot(box, boundary + kUnreadMargin, box.slot_count(), true));
}
void swap_two_read(Palbox& box, int boundary) {
    const int first = find_slot(box, 0, boundary, true);
    box.move(first, find_slot(box, first + 1, boundary, true));
}
void take_out_read(Palbox& box, int boundary) { box.clear(find_slot(box, 0, boundary, true)); }

class WorldChangeDuringBuild : public SnapshotWorld, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(WorldChangeDuringBuild, EndsWithTheRecordsOfAFreshBuildOfTheFinalBox) {
    const ChangeCase& c = GetParam();
    Palbox& box = make_box(options(120, 0.6, 8));
    db.clock = &one_unit_clock;
    begin(box, 1);
    const auto reached = [&] {
        if (c.during_recheck) return db.finish.stage == FinishStage::kRechecking && db.finish.cursor >= 60;
        return db.context.processed_slots >= 60 && !db.holds_record;
    };
    for (int steps = 0; !reached(); ++steps) {
        ASSERT_STREQ(state_word(db.state), "building");
        ASSERT_LT(steps, 100000);
        run_step(db, 1, 100, box.database());
    }
    c.change(box, c.during_recheck ? db.finish.cursor : db.context.processed_slots);
    finish(box, 1);
    ASSERT_STREQ(state_word(db.state), "ready") << db.reason;
    EXPECT_EQ(db.finish.passes, c.passes);
    const Published changed = published(db);

    // The truth of the final box, record by record.
    ASSERT_EQ(changed.records.size(), static_cast<std::size_t>(std::count_if(
                                          changed.slot_ids.begin(), changed.slot_ids.end(),
                                          [](const std::u16string& id) { return !id.empty(); })));
    std::size_t k = 0;
    for (int i = 0; i < box.slot_count(); ++i) {
        if (!box.creature(i)) continue;
        ASSERT_LT(k, changed.records.size());
        EXPECT_EQ(describe(changed.records[k]), describe(expected_record(box, i, 30, true))) << "slot " << i;
        ++k;
    }
    EXPECT_EQ(k, changed.records.size());

    // A fresh build of the final box publishes the same: records, digests, counters and slot
    // table, and the revision stays (nothing to replace).
    build(box, 2);
    ASSERT_STREQ(state_word(db.state), "ready") << db.reason;
    EXPECT_EQ(db.finish.passes, 1);
    const Published fresh = published(db);
    EXPECT_TRUE(fresh.records == changed.records);
    EXPECT_EQ(fresh.topology, changed.topology);
    EXPECT_EQ(fresh.content, changed.content);
    EXPECT_EQ(fresh.revision, changed.revision);
    EXPECT_EQ(fresh.counters, changed.counters);
    EXPECT_EQ(fresh.slot_ids, changed.slot_ids);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, WorldChangeDuringBuild,
    ::testing::Values(ChangeCase{"move_to_a_read_slot", false, move_unread_to_read, 2},
                      ChangeCase{"move_to_an_unread_slot", false, move_read_to_unread, 2},
                      ChangeCase{"rename_of_a_read_creature", false, rename_read, 2},
                      ChangeCase{"swap_of_a_read_and_an_unread_creature", false, swap_read_with_unread, 2},
                      ChangeCase{"swap_of_two_read_creatures", false, swap_two_read, 2},
                      ChangeCase{"read_creature_taken_out", false, take_out_read, 2},
                      // While a pass re-checks: the slot not yet re-checked shows the change at
                      // once, the other one in the next pass.
                      ChangeCase{"move_to_a_rechecked_slot", true, move_unread_to_read, 3},
                      ChangeCase{"move_to_a_slot_not_yet_rechecked", true, move_read_to_unread, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A change the player makes while the build re-checks or publishes, with the hints the mod's
// screens capture for it: slot hints on both slots of a move, a storage or nickname hint for a
// rename. Slots below `boundary` are behind the build's re-check or publication cursor.
struct WindowChange {
    const char* name;
    void (*change)(SnapshotDatabase& db, Palbox& box, int boundary);
};

void PrintTo(const WindowChange& c, std::ostream* out) { *out << c.name; }

void hint_slots(SnapshotDatabase& db, Palbox& box, std::initializer_list<int> slots) {
    for (int slot : slots) ASSERT_STREQ(capture_slot_hint(db, 1, box.slot(slot)), "captured") << slot;
}

// Where in the window the change comes.
enum class Window { Rechecking, Rereading, PublicationStart, PublicationMidway, BeforeCommit };

const char* window_name(Window w) {
    switch (w) {
        case Window::Rechecking: return "rechecking";
        case Window::Rereading: return "rereading";
        case Window::PublicationStart: return "publication_start";
        case Window::PublicationMidway: return "publication_midway";
        case Window::BeforeCommit: return "before_commit";
    }
    return "?";
}

void PrintTo(Window w, std::ostream* out) { *out << window_name(w); }

const WindowChange kWindowChanges[] = {
    {"move_between_passed_slots",
     [](SnapshotDatabase& db, Palbox& box, int boundary) {
         const int from = find_slot(box, 0, boundary, true), to = find_slot(box, 0, boundary, false);
         box.move(from, to);
         hint_slots(db, box, {from, to});
     }},
    {"move_to_a_later_slot",
     [](SnapshotDatabase& db, Palbox& box, int boundary) {
         const int from = find_slot(box, 0, boundary, true), to = find_slot(box, boundary, box.slot_count(), false);
         box.move(from, to);
         hint_slots(db, box, {from, to});
     }},
    {"swap_of_two_passed_creatures",
     [](SnapshotDatabase& db, Palbox& box, int boundary) {
         const int first = find_slot(box, 0, boundary, true), second = find_slot(box, first + 1, boundary, true);
         box.move(first, second);
         hint_slots(db, box, {first, second});
     }},
    {"passed_creature_taken_out",
     [](SnapshotDatabase& db, Palbox& box, int boundary) {
         const int slot = find_slot(box, 0, boundary, true);
         box.clear(slot);
         hint_slots(db, box, {slot});
     }},
    {"rename_with_a_storage_hint",
     [](SnapshotDatabase& db, Palbox& box, int boundary) {
         const int slot = find_slot(box, 0, boundary, true);
         box.rename(slot, u"Sp\u00e4t \U0001F411");
         ASSERT_STREQ(capture_storage_hint(db, 1, box.slot(slot)), "captured");
     }},
    {"rename_with_a_nickname_hint",
     [](SnapshotDatabase& db, Palbox& box, int boundary) {
         const int slot = find_slot(box, 0, boundary, true);
         box.rename(slot, u"Later");
         ASSERT_STREQ(capture_nickname_hint(db, 1, box.slot(slot), u"Later"), "captured");
     }},
};

class ChangeInTheFinishWindow : public SnapshotWorld,
                                public ::testing::WithParamInterface<std::tuple<Window, WindowChange>> {};

// Without its hints such a change would be lost: the re-check has passed the slots, or the
// publication is moving records that are no longer true. The build takes the hints and applies
// them right after its commit, so it publishes what a fresh build of the final box publishes.
TEST_P(ChangeInTheFinishWindow, EndsWithTheRecordsOfAFreshBuildOfTheFinalBox) {
    const auto& [window, change] = GetParam();
    Palbox& box = make_box(options(300, 0.6, 12));
    db.clock = &one_unit_clock;
    begin(box, 1);
    const int total = box.slot_count();
    const auto stage = [&] { return db.state == kStateBuilding ? db.finish.stage : FinishStage::kReading; };
    const auto reached = [&] {
        switch (window) {
            case Window::Rechecking: return stage() == FinishStage::kRechecking && db.finish.cursor >= total / 2;
            case Window::Rereading: return stage() == FinishStage::kRereading;
            case Window::PublicationStart:
                return stage() == FinishStage::kPublishing && !db.finish.positions_ready;
            case Window::PublicationMidway: return stage() == FinishStage::kPublishing && db.finish.cursor >= total / 2;
            case Window::BeforeCommit:
                return stage() == FinishStage::kPublishing &&
                       db.finish.cursor + static_cast<std::int32_t>(kPublishBatch) >= total;
        }
        return false;
    };
    bool renamed_unhinted = false;
    for (int steps = 0; !reached(); ++steps) {
        ASSERT_STREQ(state_word(db.state), "building");
        ASSERT_LT(steps, 100000);
        // A change while the slots are read makes the first pass find something to read again.
        if (window == Window::Rereading && !renamed_unhinted && db.context.processed_slots >= total / 2) {
            box.rename(find_slot(box, 0, total / 4, true), u"Early");
            renamed_unhinted = true;
        }
        run_step(db, 1, 100, box.database());
    }
    const bool cursor_window = window == Window::Rechecking || window == Window::PublicationMidway ||
                               window == Window::BeforeCommit;
    change.change(db, box, cursor_window ? db.finish.cursor : total / 2);
    if (::testing::Test::HasFatalFailure()) return;
    finish(box, 1);
    ASSERT_STREQ(state_word(db.state), "ready") << db.reason;
    EXPECT_TRUE(db.slot_hints.empty() && db.storage_hints.empty() && db.nickname_hints.empty() &&
                db.nickname_hint_queue.empty());
    const Published changed = published(db);

    std::size_t k = 0;
    for (int i = 0; i < total; ++i) {
        const auto truth = box.creature(i);
        EXPECT_EQ(changed.slot_ids[static_cast<std::size_t>(i)], truth ? truth->stable_id : u"") << "slot " << i;
        if (!truth) continue;
        ASSERT_LT(k, changed.records.size());
        EXPECT_EQ(describe(changed.records[k]), describe(expected_record(box, i, 30, true))) << "slot " << i;
        ++k;
    }
    EXPECT_EQ(k, changed.records.size());

    build(box, 2);
    ASSERT_STREQ(state_word(db.state), "ready") << db.reason;
    const Published fresh = published(db);
    EXPECT_TRUE(fresh.records == changed.records);
    EXPECT_EQ(fresh.topology, changed.topology);
    EXPECT_EQ(fresh.content, changed.content);
    EXPECT_EQ(fresh.revision, changed.revision);  // nothing left to replace
    EXPECT_EQ(fresh.slot_ids, changed.slot_ids);
}

INSTANTIATE_TEST_SUITE_P(
    Window, ChangeInTheFinishWindow,
    ::testing::Combine(::testing::Values(Window::Rechecking, Window::Rereading, Window::PublicationStart,
                                         Window::PublicationMidway, Window::BeforeCommit),
                       ::testing::ValuesIn(kWindowChanges)),
    [](const auto& info) {
        return std::string(window_name(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

// While the slots are first read, hints are "stale" (the reading will see the change) and nothing
// is kept; from the first re-check on they are taken.
TEST_F(SnapshotWorld, HintsAreStaleWhileTheSlotsAreReadAndTakenOnceAllAreRead) {
    Palbox& box = make_box(options(90, 0.7, 5));
    db.clock = &one_unit_clock;
    begin(box, 1);
    const int slot = find_slot(box, 0, 30, true);
    while (db.context.processed_slots < 60) run_step(db, 1, 100, box.database());
    EXPECT_STREQ(capture_slot_hint(db, 1, box.slot(slot)), "stale");
    EXPECT_STREQ(capture_storage_hint(db, 1, box.slot(slot)), "stale");
    EXPECT_STREQ(capture_nickname_hint(db, 1, box.slot(slot), u"x"), "stale");
    EXPECT_TRUE(db.slot_hints.empty() && db.storage_hints.empty() && db.nickname_hint_queue.empty());
    while (db.finish.stage != FinishStage::kRechecking) run_step(db, 1, 100, box.database());
    EXPECT_STREQ(capture_slot_hint(db, 2, box.slot(slot)), "stale");  // another generation
    EXPECT_STREQ(capture_slot_hint(db, 1, box.slot(slot)), "captured");
    EXPECT_EQ(db.slot_hints.size(), 1u);
}

// A hint the commit cannot apply (its slot object was destroyed) stays queued and the build is
// still "ready"; the mod's own storage reconcile then answers for it.
TEST_F(SnapshotWorld, AWindowHintTheCommitCannotApplyStaysQueued) {
    Palbox& box = make_box(options(90, 0.7, 6));
    db.clock = &one_unit_clock;
    begin(box, 1);
    while (db.state == kStateBuilding && db.finish.stage != FinishStage::kPublishing)
        run_step(db, 1, 100, box.database());
    host::UObject* doomed = box.slot(find_slot(box, 0, 90, true));
    ASSERT_STREQ(capture_slot_hint(db, 1, doomed), "captured");
    host_model::destroy_object(doomed);
    finish(box, 1);
    ASSERT_STREQ(state_word(db.state), "ready") << db.reason;
    EXPECT_EQ(db.index.revision(), 1u);
    EXPECT_EQ(db.slot_hints.size(), 1u);
    EXPECT_STREQ(reconcile_storage(db, 1, box.database()).status, "snapshot_required");
}

TEST_F(SnapshotWorld, StorageChangingOnEveryPassEndsStorageChangedDuringBuild) {
    Palbox& box = make_box(options(60, 0.8, 2));
    const int renamed = find_slot(box, 0, 60, true);
    db.clock = &one_unit_clock;
    begin(box, 1);
    int renames = 0;
    std::int32_t passes = 0;
    for (int steps = 0; db.state == kStateBuilding && steps < 100000; ++steps) {
        run_step(db, 1, 100, box.database());
        passes = std::max(passes, db.finish.passes);
        // Once reading is over, the creature is renamed after every step: every pass sees it.
        if (db.finish.stage != FinishStage::kReading) box.rename(renamed, u"Name " + std::u16string(1, u'A' + renames++ % 26));
    }
    EXPECT_STREQ(state_word(db.state), "unavailable");
    EXPECT_EQ(db.reason, "storage_changed_during_build");
    EXPECT_EQ(passes, kMaxRecheckPasses);
    EXPECT_GT(renames, kMaxRecheckPasses * 60);  // every pass ran whole
    EXPECT_TRUE(db.records.empty());
    EXPECT_EQ(db.index.record_count(), 0u);
}

// A clock that counts work, not readings: one microsecond per game call (every ProcessEvent), per
// record the database touched (records_touched), per text a publication folded (texts_folded)
// and per code unit whose fold was asked of the platform (folds_resolved).
struct WorkClock {
    static inline std::int64_t calls = 0;
    static inline const SnapshotDatabase* database = nullptr;
    static std::int64_t read() {
        return 1'000'000'000 +
               1000 * (calls + static_cast<std::int64_t>(database->records_touched + database->texts_folded +
                                                         folds_resolved()));
    }
};

// The texts the query categories search in `record` (none when it fails the box filter).
std::size_t searched_texts(const SearchRecord& record) {
    if (!record.matchesFilter) return 0;
    std::size_t texts = (record.numberText().empty() ? 0 : 1) + (record.nickname().empty() ? 0 : 1);
    for (const TextList& list : {record.speciesNames(), record.partnerTexts(), record.activeSkillNames(),
                                 record.passiveSkillNames()})
        texts += static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [](auto t) { return !t.empty(); }));
    return texts;
}

// Counts every game call while it lives.
class CallCounter {
public:
    CallCounter() {
        id_ = host::Hook::RegisterProcessEventPreCallback(
            [](host::CallbackIterationData&, host::UObject*, host::UFunction*, void*) { ++WorkClock::calls; },
            {false, false, u"Test", u"CallCounter"});
    }
    ~CallCounter() { host::Hook::UnregisterCallback(id_); }
    CallCounter(const CallCounter&) = delete;
    CallCounter& operator=(const CallCounter&) = delete;
    bool registered() const { return id_ != 0; }

private:
    host::GlobalCallbackId id_ = 0;
};

std::size_t position_capacity(std::size_t records) {
    std::size_t capacity = 8;
    while (capacity < records * 2) capacity *= 2;
    return capacity;
}

// The slot table's slot-object index: at most three quarters full.
std::size_t object_places(std::size_t slots) { return slots + slots / 3 + 1; }

// Every build starts from forgotten folds, as a process's first build does: the Japanese box's
// new units are resolved in the build's own units, the one text that brings them each, and the
// publication folds every record's texts with table reads only, kPublishBatch records a unit.
TEST_F(SnapshotWorld, PublicationInUnitsKeepsEveryStepWithinOneUnitOfItsBudget) {
    struct Box {
        int slots;
        const char* culture;
    };
    // 100,000 slots take minutes under the sanitizers: only the optimized build runs them.
#ifdef NDEBUG
    const Box boxes[] = {{960, "en"}, {960, "ja"}, {9600, "en"}, {100000, "en"}};
#else
    const Box boxes[] = {{960, "en"}, {960, "ja"}, {9600, "en"}};
#endif
    CallCounter counter;
    ASSERT_TRUE(counter.registered());
    for (const auto& [slots, culture] : boxes) {
        PalboxOptions o = options(slots, 0.85, 3);
        o.culture = culture;
        Palbox& box = make_box(o);
        // The one-piece publication of the box's truth, for comparison.
        std::vector<SearchRecord> truth;
        std::size_t texts = 0;
        std::size_t most_texts = 0;
        for (int i = 0; i < slots; ++i) {
            if (!box.creature(i)) continue;
            truth.push_back(expected_record(box, i, 30, true));
            texts += searched_texts(truth.back());
            most_texts = std::max(most_texts, searched_texts(truth.back()));
        }
        SearchIndex one_piece;
        ASSERT_TRUE(one_piece.publish_snapshot(std::vector<SearchRecord>(truth)));
        // The largest unit: a publication unit of kPublishBatch slots and their records' texts.
        const auto largest_unit = static_cast<std::int64_t>(kPublishBatch * (1 + most_texts));

        for (const std::int64_t budget : {100, 500, 2000}) {
            SCOPED_TRACE(std::to_string(slots) + " slots in " + culture + ", budget " + std::to_string(budget));
            reset_snapshot_database_for_tests();
            forget_folds();
            WorkClock::database = &db;
            db.clock = &WorkClock::read;
            const std::uint64_t resolved_before = folds_resolved();
            const std::uint64_t folded_before = db.texts_folded;
            begin(box, 1, culture);
            std::int64_t longest = 0;
            int publishing_steps = 0;
            while (db.state == kStateBuilding) {
                if (db.finish.stage == FinishStage::kPublishing) ++publishing_steps;
                const std::int64_t before = WorkClock::read();
                run_step(db, 1, budget, box.database());
                longest = std::max(longest, (WorkClock::read() - before) / 1000);
            }
            ASSERT_STREQ(state_word(db.state), "ready") << db.reason;
            // The final step included: past the budget by at most one unit.
            EXPECT_LE(longest, budget + largest_unit);
            EXPECT_EQ(db.timing.max_step_microseconds, longest);
            EXPECT_GT(publishing_steps, slots >= 9600 ? 1 : 0);

            // Exactly the one-piece publication's records, revision and digests.
            EXPECT_TRUE(db.index.records() == one_piece.records());
            EXPECT_EQ(db.index.revision(), one_piece.revision());
            EXPECT_EQ(db.index.topology_digest(), one_piece.topology_digest());
            EXPECT_EQ(db.index.content_digest(), one_piece.content_digest());
            EXPECT_EQ(db.index.content_digest(), content_digest(db.index.records()));
            EXPECT_EQ(db.index.topology_digest(), topology_digest(db.index.records()));
            for (std::size_t k = 0; k < truth.size(); k += 97)
                EXPECT_EQ(db.index.find(truth[k].stableId), one_piece.find(truth[k].stableId));

            // The publication's time is the sum of its units: readying the slot-object index and
            // the position table (a page of places a unit, counted as one record), passing every
            // slot and folding every searched text; no fold is resolved there.
            const auto pages = [](std::size_t places) {
                return (places + kPositionSlotsPerUnit - 1) / kPositionSlotsPerUnit;
            };
            const std::size_t fill_units =
                pages(object_places(static_cast<std::size_t>(slots))) + pages(position_capacity(truth.size()));
            EXPECT_EQ(db.timing.publish_microseconds, fill_units + static_cast<std::size_t>(slots) + texts);
            EXPECT_EQ(db.texts_folded - folded_before, texts);
            if (std::string(culture) == "ja") {
                EXPECT_GT(folds_resolved() - resolved_before, 100u);
            }
            // The index serves the publication's folded texts as they are: nothing is folded again.
            const std::uint64_t index_folded = db.index.texts_folded();
            for (std::size_t c = 0; c < kTextCategories; ++c) db.index.folded_texts(static_cast<TextCategory>(c));
            EXPECT_EQ(db.index.texts_folded(), index_folded);
        }
    }
}

TEST_F(SnapshotWorld, ReplacedListsAreFreedInChunksOnLaterCalls) {
    Palbox& first = make_box(options(960, 0.85, 1));
    Palbox& second = make_box(options(960, 0.85, 2));
    build(first, 1);
    ASSERT_STREQ(state_word(db.state), "ready");
    const std::size_t old_records = db.index.record_count();
    // Begin frees what its reset let go of first (the first build's slot table and spent list).
    begin(second, 2);
    const std::size_t after_begin = db.retired.elements();
    finish(second, 2);
    ASSERT_STREQ(state_word(db.state), "ready");
    ASSERT_EQ(db.index.revision(), 2u);
    // The replaced list and folded texts were not destroyed by the step that committed: they wait,
    // whole (the texts as runs of records, in each of the five categories).
    std::size_t waiting = db.retired.elements();
    const std::size_t old_runs =
        kTextCategories * ((old_records + FoldedCategory::kRunRecords - 1) / FoldedCategory::kRunRecords);
    EXPECT_GE(waiting, old_records + old_runs);
    EXPECT_GE(after_begin + old_records + old_runs + db.index.record_count(), waiting);

    struct Call {
        const char* name;
        void (*call)(SnapshotDatabase&, Palbox&);
        std::size_t chunk;
    };
    const Call calls[] = {
        {"a step of budget 2000 once ready", [](SnapshotDatabase& d, Palbox& b) { run_step(d, 2, 2000, b.database()); }, 500},
        {"a step of another generation", [](SnapshotDatabase& d, Palbox& b) { run_step(d, 9, 100, b.database()); }, 25},
        {"a query's release", [](SnapshotDatabase& d, Palbox&) { release_retired(d); }, kCallReleaseElements},
        {"a Begin that keeps the build", [](SnapshotDatabase& d, Palbox& b) {
             start_build(d, b.storage(), b.world_context(), b.hud_service(), 2, "en", 0, true);
         }, kCallReleaseElements},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        ASSERT_GT(waiting, 0u);
        const std::uint64_t touched = db.records_touched;
        call.call(db, second);
        EXPECT_STREQ(state_word(db.state), "ready");
        const std::size_t freed = std::min(waiting, call.chunk);
        EXPECT_EQ(db.retired.elements(), waiting - freed);
        EXPECT_EQ(db.records_touched - touched, freed);
        waiting = db.retired.elements();
    }
    while (db.retired.elements() > 0) release_retired(db);
    EXPECT_TRUE(db.retired.empty());
}

}  // namespace
}  // namespace snapshot_test
