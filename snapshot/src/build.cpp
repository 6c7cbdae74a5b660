#include "lumora/snapshot/build.hpp"

#include <algorithm>

#include "lumora/snapshot/hydration.hpp"
#include "lumora/snapshot/storage.hpp"

namespace lumora::snapshot {

std::int64_t clamp_budget(std::int64_t requested) {
    return std::clamp(requested, kMinimumBudgetMicroseconds, kMaximumBudgetMicroseconds);
}

namespace {

bool all_slots_read(const SnapshotDatabase& db) {
    return db.context.processed_slots >= db.context.total_slots && !db.holds_record;
}

// The completion rules. False when the build failed (no timing is recorded then).
bool complete(SnapshotDatabase& db) {
    if (!db.missing_pages.empty()) {
        db.records.clear();
        db.slot_table.clear();
        db.state = kStateHydrationRequired;
        db.reason = "page_data_incomplete";
        return true;
    }
    const BuildCounters& c = db.counters;
    if (c.occupied_records > 0 && c.species_values == 0 && c.partner_values == 0 && c.active_values == 0 &&
        c.passive_values == 0) {
        db.fail_build("localized_text_unavailable");
        return false;
    }
    const std::int64_t publish_start = db.now();
    if (!db.index.publish_snapshot(std::move(db.records))) {
        db.records.clear();
        db.fail_build("snapshot_publish_failed");
        return false;
    }
    db.records.clear();
    db.timing.publish_microseconds =
        static_cast<std::uint64_t>(elapsed_microseconds(static_cast<std::uint64_t>(publish_start), db.now()));
    db.active_skills_ready = db.active_requested;
    db.state = kStateReady;
    return true;
}

}  // namespace

void run_step(SnapshotDatabase& db, std::int64_t generation, std::int64_t budget_microseconds, host::UObject* database) {
    if (db.state != kStateBuilding || generation != db.context.generation) return;
    SlotArrayView view;
    if (!check_build_context(db, database, view)) return;

    const std::int64_t step_start = db.now();
    ++db.timing.step_count;
    const std::int64_t deadline = db.now() + clamp_budget(budget_microseconds) * 1000;

    // Every unit calls the game, and game code may invalidate the snapshot or begin another
    // build inside a call: the step then ends at once and touches nothing, its error included
    // (it concerns a build that no longer runs). The same code may have changed the storage, so
    // the slot array is looked up again before every slot read but the step's first unit.
    const BuildTicket ticket = db.ticket();
    bool view_checked = true;
    for (;;) {
        try {
            if (db.holds_record) {
                hydrate_step(db, database);
            } else {
                if (!view_checked && !check_build_context(db, database, view)) return;
                read_next_slot(db, view);
            }
        } catch (...) {
            if (!db.runs(ticket)) return;
            throw;
        }
        view_checked = false;
        if (!db.runs(ticket)) return;
        ++db.timing.work_units;
        if (all_slots_read(db) || db.now() >= deadline) {
            if (all_slots_read(db) && !complete(db)) return;
            break;
        }
    }

    const std::int64_t elapsed = elapsed_microseconds(static_cast<std::uint64_t>(step_start), db.now());
    db.timing.active_microseconds += static_cast<std::uint64_t>(elapsed);
    db.timing.max_step_microseconds = std::max(db.timing.max_step_microseconds, elapsed);
    if (db.state == kStateReady)
        db.timing.wall_microseconds =
            static_cast<std::uint64_t>(elapsed_microseconds(db.timing.build_start_time, db.now()));
}

}  // namespace lumora::snapshot
