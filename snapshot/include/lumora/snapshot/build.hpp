#pragma once
// The build driver's step: work units under a time budget, then the completion rules.

#include <cstdint>

#include "host/object.hpp"
#include "lumora/snapshot/database.hpp"

namespace lumora::snapshot {

inline constexpr std::int64_t kMinimumBudgetMicroseconds = 100;
inline constexpr std::int64_t kMaximumBudgetMicroseconds = 2000;

// The step budget: `requested` clamped to 100..2000 microseconds.
std::int64_t clamp_budget(std::int64_t requested);

// One build step for `generation`. Does nothing unless the state is "building" and the
// generation is the stored one. Otherwise checks the build context, then runs work units (a
// hydration phase when a record is held, else a slot read) until the clamped budget has passed
// on the database's clock or every slot is read and no record is held, at least one unit, and
// at most one unit past the deadline. A finished build ends in "hydration_required",
// "unavailable" ("localized_text_unavailable", "snapshot_publish_failed") or "ready" with the
// records published. The build context is checked again before every slot read but the step's
// first (game code may change the storage inside a unit). When game code run inside a unit
// invalidated the snapshot or began another build, the step ends at once and writes nothing
// more; an error of that unit is dropped then. Otherwise throws the errors of the work units.
void run_step(SnapshotDatabase& db, std::int64_t generation, std::int64_t budget_microseconds, host::UObject* database);

}  // namespace lumora::snapshot
