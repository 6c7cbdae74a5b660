#pragma once
// Publication of a result page into the game's own Palbox list widget (the result surface):
// the page query is run again, every result is proved to sit where the snapshot saw it, and the
// game's own slot objects are handed to the widget, by filling its child slot widgets directly
// or through its "SetCharacterSlots".
//
// Every failure is an Error with its fixed text; the snapshot is never changed. Failures before
// the hand-over leave the widget untouched: one stale result rejects the whole page.
// Thread-safety: game thread only; the reflected calls run game code synchronously.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/object.hpp"
#include "lumora/query/query.hpp"
#include "lumora/snapshot/database.hpp"

namespace lumora::surfaces {

struct PublicationRequest {
    host::UObject* surface = nullptr;  // the Palbox list widget (may be null: the calls then fail)
    std::int64_t generation = 0;
    query::SearchCategory category = query::SearchCategory::Name;
    std::u16string query;     // converted query text
    std::int64_t page = 0;    // 0-based; negative counts as 0
    std::int64_t revision = 0;  // the revision the Lua side displayed
    bool skip_direct_fill = false;
};

// The whole publication: snapshot checks (Error("native Palbox search index is not ready"),
// Error("native active-skill index is not ready")), the page query of kPageSize entries, the
// revision check (Error("query revision changed before publication"), nothing written yet), the
// resolution and the hand-over.
void publish_result_slots(const snapshot::SnapshotDatabase& db, const PublicationRequest& request);

// The live slot objects of `entries`, one per entry in order, all or nothing. Errors:
// "native Palbox search index is not ready", "query context is stale", "slot array contract
// mismatch", "query storage changed", "query result coordinate is stale", "query result slot is
// stale".
std::vector<host::UObject*> resolve_result_slots(const snapshot::SnapshotDatabase& db, std::int64_t generation,
                                                 const std::vector<query::QueryResultEntry>& entries);

// Hands `slots` to the surface: "SetCharacterSlots" alone with `skip_direct_fill`, otherwise the
// direct fill, falling back to "SetCharacterSlots" when it reports failure or raises. Errors are
// Error("result surface is stale") for a destroyed surface, before any widget call or when the
// fill destroyed it, and those of the "SetCharacterSlots" call.
void hand_to_surface(host::UObject* surface, std::span<host::UObject* const> slots, bool skip_direct_fill);

// Fills the surface's scroll list directly: children set up with the slot objects and visible,
// the rest set up with nothing and collapsed, the slot map filled and rehashed, slot objects
// beyond the children through "AddCharacterSlots". False, with nothing touched, when the surface
// lacks the scroll list or the map, the map is not empty, there are no children, a child lacks
// "Setup" or "SetVisibility", or more slots than children meet a list without
// "AddCharacterSlots". Raises, after emptying the map (unless the surface is gone), when a call
// raises, when the scroll list or a child is destroyed before a call on it (game code runs inside
// each call), when the surface is destroyed before the map is written, and when the map is no
// longer empty right before the pairs are written.
bool direct_fill(host::UObject* surface, std::span<host::UObject* const> slots);

}  // namespace lumora::surfaces
