#pragma once
// Completing a started record, one question to the game per work unit (hydrate_step), and the
// two synchronous variants reconcile uses (read_mutable_fields, build_new_record).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/property.hpp"
#include "lumora/snapshot/database.hpp"
#include "lumora/snapshot/identity.hpp"

namespace lumora::snapshot {

// Hydration phases that matter to callers.
inline constexpr std::int32_t kPhaseActiveSkills = 7;
inline constexpr std::int32_t kPhasePassiveSkills = 9;
inline constexpr std::int32_t kPhaseFinish = 11;

// Most skills a creature is asked for.
inline constexpr std::uint64_t kMaxActiveSkills = 512;
inline constexpr std::uint64_t kMaxPassiveSkills = 32;

// One phase of the held record (the database must hold one). A phase that brings a text (the
// first brings the nickname) resolves the folds of its new code units (resolve_folds). Throws
// Error("record_context_stale") when the individual parameter or the world context is gone or
// `database` is null or gone, and the errors of the reflected calls and of match_filter. The
// last phase appends the record to the records under construction (SnapshotDatabase::append_record)
// and empties the context.
// When game code run inside a call invalidated the snapshot or began another build, the phase
// returns without writing the answer.
void hydrate_step(SnapshotDatabase& db, host::UObject* database);

// The localized species name of `character_id` (whose text is `character_id_text`), through
// the localized name cache; empty for None.
std::u16string localized_species_name(SnapshotDatabase& db, host::UObject* database, host::UObject* world_context,
                                      host::FName character_id, std::u16string_view character_id_text);

struct MutableFields {
    std::u16string nickname;
    std::vector<std::u16string> active;
    std::vector<std::u16string> passive;
};

// The nickname and skill names of the creature behind `parameter` as the game shows them now
// (active names only when the published records carry them). Changes no counter. Throws
// Error("mutable_field_context_unavailable") when the parameter is null, the world context is
// gone or the UI utility object is not set.
MutableFields read_mutable_fields(SnapshotDatabase& db, host::UObject* parameter);

// A complete record for a creature the index does not hold, at flat slot index `index`.
// Changes no counter. Throws Error("new_record_context_unavailable") when the slot has no
// parameter, the parameter no "SaveParameter" struct, or the world context is gone; and the
// reflected calls' errors.
SearchRecord build_new_record(SnapshotDatabase& db, const SlotIdentity& slot, std::int32_t index, host::UObject* database);

}  // namespace lumora::snapshot
