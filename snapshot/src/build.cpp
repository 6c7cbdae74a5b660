#include "lumora/snapshot/build.hpp"

#include <algorithm>

#include "lumora/snapshot/hydration.hpp"
#include "lumora/snapshot/reconcile.hpp"
#include "lumora/snapshot/storage.hpp"

namespace lumora::snapshot {

std::int64_t clamp_budget(std::int64_t requested) {
    return std::clamp(requested, kMinimumBudgetMicroseconds, kMaximumBudgetMicroseconds);
}

namespace {

bool all_slots_read(const SnapshotDatabase& db) {
    return db.context.processed_slots >= db.context.total_slots && !db.holds_record;
}

// Whether flat slot `index` holds something else than the build read there: another slot object,
// another identity, a creature whose data is no longer loaded, or another nickname.
bool slot_changed(const SnapshotDatabase& db, std::int32_t index, const SlotObservation& seen) {
    const auto at = static_cast<std::size_t>(index);
    if (db.slot_table.slot(at).Get() != seen.slot) return true;
    const StableId* read = db.slot_table.stable_id(at);
    if (!read) return !seen.identity.empty() || seen.loaded;  // read empty; a loaded creature without identity is news
    if (*read != StableId(seen.identity) || !seen.loaded) return true;
    return db.records[static_cast<std::size_t>(db.slot_table.record(at))].nickname() != seen.nickname;
}

void begin_recheck_pass(BuildFinish& finish) {
    finish.stage = FinishStage::kRechecking;
    finish.cursor = 0;
    finish.changed.clear();
    ++finish.passes;
}

// After a clean pass: the completion rule on texts, then the publication's list and table are
// allocated (their filling and the records' moves are later units).
void start_publication(SnapshotDatabase& db) {
    const BuildCounters& c = db.counters;
    if (c.occupied_records > 0 && c.species_values == 0 && c.partner_values == 0 && c.active_values == 0 &&
        c.passive_values == 0) {
        db.fail_build("localized_text_unavailable");
        return;
    }
    BuildFinish& finish = db.finish;
    std::vector<std::int32_t>().swap(finish.changed);
    finish.stage = FinishStage::kPublishing;
    finish.cursor = 0;
    finish.publication.start(db.live_records);
}

// A re-check pass has compared every slot. A storage that keeps changing would keep a build from
// ever publishing: every pass that finds a change is followed by re-reads and another pass, so
// the number of passes is bounded (kMaxRecheckPasses, see build.hpp).
void end_recheck_pass(SnapshotDatabase& db) {
    BuildFinish& finish = db.finish;
    if (finish.changed.empty()) {
        start_publication(db);
        return;
    }
    if (finish.passes >= kMaxRecheckPasses) {
        db.fail_build("storage_changed_during_build");
        return;
    }
    finish.stage = FinishStage::kRereading;
    finish.next_reread = 0;
}

// The stage changes a game unit may have brought: the first reading or the re-reads done (then
// the rule on missing pages, else a re-check pass), a re-check pass done.
void advance(SnapshotDatabase& db) {
    BuildFinish& finish = db.finish;
    switch (finish.stage) {
        case FinishStage::kReading:
            if (!all_slots_read(db)) return;
            break;
        case FinishStage::kRereading:
            if (db.holds_record || finish.next_reread < finish.changed.size()) return;
            break;
        case FinishStage::kRechecking:
            if (finish.cursor >= db.context.total_slots) end_recheck_pass(db);
            return;
        case FinishStage::kPublishing:
            return;
    }
    if (!db.missing_pages.empty()) {
        db.drop_build_lists();
        db.slot_table.clear();
        db.state = kStateHydrationRequired;
        db.reason = "page_data_incomplete";
        return;
    }
    begin_recheck_pass(finish);
}

// One unit that asks the game: a hydration phase of the held record, or the slot its stage is at.
void game_unit(SnapshotDatabase& db, host::UObject* database, const SlotArrayView& view) {
    if (db.holds_record) {
        hydrate_step(db, database);
        return;
    }
    BuildFinish& finish = db.finish;
    switch (finish.stage) {
        case FinishStage::kReading:
            read_next_slot(db, view);
            return;
        case FinishStage::kRechecking: {
            const std::int32_t index = finish.cursor;
            SlotObservation seen;
            if (!observe_slot(db, view, index, seen)) return;
            if (slot_changed(db, index, seen)) finish.changed.push_back(index);
            finish.cursor = index + 1;
            return;
        }
        case FinishStage::kRereading: {
            const std::int32_t index = finish.changed[finish.next_reread++];
            db.forget_slot_record(index);
            read_slot(db, view, index);
            return;
        }
        case FinishStage::kPublishing:
            return;
    }
}

// One publication unit, asking the game nothing: readies a page of the slot-object index or of
// the position table, or moves the records of the next kPublishBatch slots into the new list
// (folding their texts), each slot then naming its record's new position and its slot object
// entered into the slot-object index.
// The unit that passes the last slot commits, the slot table now refers to the published records,
// and the build is "ready"; a duplicate or empty identity fails it.
void publish_unit(SnapshotDatabase& db) {
    BuildFinish& finish = db.finish;
    IndexPublication& publication = finish.publication;
    if (!finish.positions_ready) {
        if (!db.slot_table.index_ready()) db.slot_table.ready_index(kPositionSlotsPerUnit);
        else finish.positions_ready = publication.prepare(kPositionSlotsPerUnit);
        ++db.records_touched;
        return;
    }
    const std::int32_t total = db.context.total_slots;
    const std::uint64_t folded = publication.texts_folded();
    std::size_t visited = 0;
    for (; visited < kPublishBatch && finish.cursor < total; ++visited) {
        const auto at = static_cast<std::size_t>(finish.cursor++);
        db.slot_table.index_slot(at);
        const std::int32_t record = db.slot_table.record(at);
        if (record < 0) continue;
        if (!publication.add(std::move(db.records[static_cast<std::size_t>(record)]), db.index)) {
            db.fail_build("snapshot_publish_failed");
            return;
        }
        db.slot_table.set_record(at, static_cast<std::int32_t>(publication.size() - 1));
    }
    db.records_touched += visited;
    db.texts_folded += publication.texts_folded() - folded;
    if (finish.cursor < total) return;

    // An equal list is not replaced; its records sit at the same positions.
    db.index.commit(publication);
    db.slot_table.refer_to(&db.index.records());
    db.retired.retire(publication.take_folded());
    db.retired.retire(publication.take_records());
    db.retired.retire(std::move(db.records));
    db.live_records = 0;
    db.active_skills_ready = db.active_requested;
    db.state = kStateReady;
}

// Hints the mod captured while the build re-checked and published (the slots were all read, so a
// change is past some slot's re-check) are applied by a storage reconcile right after the commit,
// as a ReconcileStorage would apply them once "ready". When the reconcile does not answer
// "updated" or "unchanged" (or fails) the hints stay queued, and the mod's own ReconcileStorage
// answers for them.
void apply_window_hints(SnapshotDatabase& db, host::UObject* database) {
    if (db.slot_hints.empty() && db.storage_hints.empty() && db.nickname_hint_queue.empty()) return;
    try {
        reconcile_storage(db, db.context.generation, database);
    } catch (const std::exception&) {
        // The hints are still queued: reconcile_storage works on copies until it publishes.
    }
}

}  // namespace

void run_step(SnapshotDatabase& db, std::int64_t generation, std::int64_t budget_microseconds, host::UObject* database) {
    const std::int64_t budget = clamp_budget(budget_microseconds);
    // Destroying a retired element costs well under a microsecond, so a quarter of the budget's
    // microseconds in elements keeps freeing to at most about a quarter of the step and leaves
    // the rest to the build.
    const auto release_share = static_cast<std::size_t>(budget / 4);
    SlotArrayView view;
    if (db.state != kStateBuilding || generation != db.context.generation || !check_build_context(db, database, view)) {
        release_retired(db, release_share);
        return;
    }

    const std::int64_t step_start = db.now();
    ++db.timing.step_count;
    const std::int64_t deadline_base = db.now();
    const std::int64_t deadline = deadline_base + budget * 1000;
    const std::uint64_t touched = db.records_touched;
    release_retired(db, release_share);
    // The first unit's time starts after the freeing (publication units are timed).
    std::int64_t unit_start = db.records_touched != touched ? db.now() : deadline_base;

    // Every game unit calls the game, and game code may invalidate the snapshot or begin another
    // build inside a call: the step then ends at once and touches nothing, its error included
    // (it concerns a build that no longer runs). The same code may have changed the storage, so
    // the slot array is looked up again before every slot read or re-check but the step's first
    // unit. Publication units call nothing.
    const BuildTicket ticket = db.ticket();
    bool view_checked = true;
    for (;;) {
        const bool publishing = !db.holds_record && db.finish.stage == FinishStage::kPublishing;
        if (publishing) {
            publish_unit(db);
            if (db.state == kStateUnavailable) return;
            if (db.state == kStateReady) {
                const std::uint64_t serial = db.build_serial;
                apply_window_hints(db, database);
                if (db.build_serial != serial) return;  // game code began another build
            }
        } else {
            try {
                if (!db.holds_record && !view_checked && !check_build_context(db, database, view)) return;
                game_unit(db, database, view);
            } catch (...) {
                if (!db.runs(ticket)) return;
                throw;
            }
            if (!db.runs(ticket)) return;
            advance(db);
            if (db.state == kStateUnavailable) return;
        }
        view_checked = false;
        ++db.timing.work_units;
        const std::int64_t now = db.now();
        if (publishing) {
            db.finish.publish_nanoseconds += now - unit_start;
            db.timing.publish_microseconds = static_cast<std::uint64_t>(db.finish.publish_nanoseconds / 1000);
        }
        unit_start = now;
        if (db.state != kStateBuilding || now >= deadline) break;
    }

    const std::int64_t elapsed = elapsed_microseconds(static_cast<std::uint64_t>(step_start), db.now());
    db.timing.active_microseconds += static_cast<std::uint64_t>(elapsed);
    db.timing.max_step_microseconds = std::max(db.timing.max_step_microseconds, elapsed);
    if (db.state == kStateReady)
        db.timing.wall_microseconds =
            static_cast<std::uint64_t>(elapsed_microseconds(db.timing.build_start_time, db.now()));
}

}  // namespace lumora::snapshot
