#pragma once
// Keeping the published index current after a build: capture hints while the game's UI is
// active, then reconcile one creature in place or the hinted slots and creatures of the storage.

#include <cstdint>
#include <optional>
#include <string>

#include "host/object.hpp"
#include "lumora/snapshot/database.hpp"
#include "lumora/snapshot/identity.hpp"

namespace lumora::snapshot {

// The status word and the four flags of a reconcile.
struct ReconcileResult {
    const char* status = "unchanged";
    bool changedName = false;
    bool changedActive = false;
    bool changedPassive = false;
    bool changedStorage = false;
};

// Links followed by resolve_individual_parameter before it gives up: a cycle of "TargetSlot"
// or handle links in the game's objects ends with null instead of running forever.
inline constexpr int kMaxParameterLinks = 16;

// The object itself when it has "GetIndividualID", else "GetHandle" on it, else its "Handle"
// member; null when none.
host::UObject* find_handle(host::UObject* object);

// Where the walk to a creature's individual parameter ended.
struct ParameterWalk {
    host::UObject* parameter = nullptr;  // live, or null when the walk found none
    // No parameter, and a member or a call on the way named one that is destroyed (or pending
    // kill): the game's objects still point at a parameter that is gone for good.
    bool destroyed = false;
};

// Walks from a slot, handle or widget object to the creature's individual parameter (see
// ParameterWalk); no parameter when the walk finds none or follows more than kMaxParameterLinks
// links.
ParameterWalk walk_to_individual_parameter(host::UObject* object);

// walk_to_individual_parameter's parameter.
host::UObject* resolve_individual_parameter(host::UObject* object);

// The identity of the creature a hint source stands for: from the parameter, the handle, or the
// source itself ("GetIndividualID"); none when no call gives one.
std::optional<std::u16string> hint_identity(host::UObject* source);

// The handle, parameter and identity a live slot holds now; none without an identity.
std::optional<SlotIdentity> read_slot_identity(host::UObject* slot);

// Queues a hint when `object` is live and `generation` is the stored one, while the state is
// "ready" or a build has read every slot (it re-checks, reads changed slots again or publishes):
// "captured". A build applies the hints queued by then right after its commit (see run_step).
// Otherwise, and while a build still reads its slots, "stale" and nothing is kept.
const char* capture_slot_hint(SnapshotDatabase& db, std::int64_t generation, host::UObject* slot);
const char* capture_storage_hint(SnapshotDatabase& db, std::int64_t generation, host::UObject* source);
const char* capture_nickname_hint(SnapshotDatabase& db, std::int64_t generation, host::UObject* source,
                                  std::u16string nickname);

// Refreshes one creature's nickname and skill names in place. "stale" unless the source is not
// null, the generation is the stored one and the state is "ready"; "retryable" without an
// individual parameter; "not_found" without an identity or for one the index lacks; else
// "updated" or "unchanged". Throws the reflected calls' errors and
// Error("mutable_field_context_unavailable").
ReconcileResult reconcile_parameter(SnapshotDatabase& db, std::int64_t generation, host::UObject* source);

// Re-reads the hinted slots and creatures and republishes: "stale" (also when game code run
// inside one of its calls began another build or invalidated the snapshot), "retryable",
// "snapshot_required" (nothing changed but the drained nickname queue), "unavailable" (the new
// list could not be published), "updated" or "unchanged". Works on copies until it publishes, so
// an error leaves the index, slot table and hints as they were. A storage hint whose creature's
// parameter cannot be reached answers "retryable" while the parameter may come back (nothing
// names one, as on an unloaded page) and "snapshot_required" once the game's objects name a
// destroyed one. With no slot, storage or nickname hints left once the nickname queue is drained
// it answers "unchanged" at once, publishing nothing. A slot hint finds its slot through the slot
// table's slot-object index, without a scan of the slots.
ReconcileResult reconcile_storage(SnapshotDatabase& db, std::int64_t generation, host::UObject* database);

// Whether the box's live filter is the default one. Throws Error("live PalStorageSearchInfo
// unavailable") when an object is null, the UI utility default object is missing or the filter
// is not found; Error("PalStorageSearchInfo contract mismatch") and is_default_filter's errors.
// Does not read or change the database.
bool filter_is_default(host::UObject* world_context, host::UObject* hud_service);

}  // namespace lumora::snapshot
