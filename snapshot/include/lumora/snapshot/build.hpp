#pragma once
// The build driver's step: work units under a time budget, then the completion rules.

#include <cstddef>
#include <cstdint>

#include "host/object.hpp"
#include "lumora/snapshot/database.hpp"

namespace lumora::snapshot {

inline constexpr std::int64_t kMinimumBudgetMicroseconds = 100;
inline constexpr std::int64_t kMaximumBudgetMicroseconds = 2000;

// Re-check passes a build makes at most before it gives up on a storage that keeps changing.
// A pass reads every slot's identity again (one unit per slot, a fraction of the first reading,
// which spends a dozen units on each occupied slot), and a pass that finds changes is followed
// by re-reads of those slots and another pass. The game sorting the box, or a player moving
// creatures faster than a pass takes, would otherwise keep the build "building" for ever. Three
// passes allow two rounds of re-reads (a creature moved while the slots were read, another while
// the changed ones were read again) and bound a build's extra cost to three identity reads of the
// box; past them the build ends "storage_changed_during_build" and the mod's next Begin starts
// afresh.
inline constexpr std::int32_t kMaxRecheckPasses = 3;

// Slots a publication unit passes (moving the record of each occupied one and folding its texts).
// A record's move, position entry, comparison, digests and folds cost one to several
// microseconds once the lists outgrow the caches (100,000 records), and the first touch of a
// fresh page of the new lists costs about ten more on a virtual machine: a unit of one slot keeps
// the most a step runs past its deadline to the cost of one record.
inline constexpr std::size_t kPublishBatch = 1;

// Places a unit readies of the slot table's slot-object index or of the position table: one
// 4 KiB page, so that a unit meets at most one fresh page. The work clock counts such a unit as
// one record.
inline constexpr std::size_t kPositionSlotsPerUnit = 1024;

// The step budget: `requested` clamped to 100..2000 microseconds.
std::int64_t clamp_budget(std::int64_t requested);

// One build step for `generation`. First destroys a share of the retired lists (a quarter of the
// clamped budget's microseconds in elements), inside the step's time when the step builds. Does
// nothing more unless the state is "building" and the generation is the stored one. Otherwise
// checks the build context, then runs work units until the clamped budget has passed on the
// database's clock or the build has left "building", at least one unit, and at most one unit
// past the deadline. The units, in order: a slot read (a hydration phase when a record is held)
// for every slot; then re-check passes, one slot a unit, comparing each slot's slot object,
// identity and save nickname with what was read there, the changed slots read again after a pass
// (at most kMaxRecheckPasses passes); then the publication in units (IndexPublication): the
// slot table's slot-object index and the position table readied, then kPublishBatch slots a unit
// (each slot's object entering the slot-object index, each record's texts folded into the pending
// query texts, whose folds the hydration phases resolved as the texts came); the unit that passes
// the last slot commits (the query texts swapped in with the records) and then applies the hints
// captured since every slot was read, as reconcile_storage does (their errors are dropped and
// they stay queued when it does not apply them). A build ends in "hydration_required" (missing
// pages once the slots are read), "unavailable" ("localized_text_unavailable" and
// "storage_changed_during_build" before the publication, "snapshot_publish_failed" during it) or
// "ready" with the records published: the revision and digests are exactly those
// SearchIndex::publish_snapshot gives for the records; publish_microseconds is the sum of the
// publication units. The build context is checked again
// before every slot read or re-check but the step's first (game code may change the storage
// inside a unit). When game code run inside a unit invalidated the snapshot or began another
// build, the step ends at once and writes nothing more; an error of that unit is dropped then.
// Otherwise throws the errors of the work units.
void run_step(SnapshotDatabase& db, std::int64_t generation, std::int64_t budget_microseconds, host::UObject* database);

}  // namespace lumora::snapshot
