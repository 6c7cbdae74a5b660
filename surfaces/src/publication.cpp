/*
 * Carries one page of search results from the snapshot into the game's Palbox list widget.
 * publish_result_slots checks readiness, reruns the page query and compares the index revision
 * with the one Lua displayed. resolve_result_slots then maps each result's page and slot
 * coordinate to the live slot object and confirms its identity, and hand_to_surface passes the
 * resulting vector to the widget. direct_fill writes the child widgets and the slot map itself;
 * any failure there empties the map and falls back to the widget's SetCharacterSlots. Every
 * reflected call may run game code, so liveness and storage are checked again after each one.
 */
#include "lumora/surfaces/publication.hpp"

#include <algorithm>
#include <limits>

#include "lumora/core/constants.hpp"
#include "lumora/core/error.hpp"
#include "lumora/reflection/binders.hpp"
#include "lumora/reflection/calls.hpp"
#include "lumora/reflection/liveness.hpp"
#include "lumora/reflection/param_block.hpp"
#include "lumora/reflection/parameters.hpp"
#include "lumora/snapshot/identity.hpp"
#include "lumora/snapshot/reconcile.hpp"

namespace lumora::surfaces {

namespace {

using reflection::is_kind;

// The database must be ready and built for the same generation the caller queried, so a rebuild
// started since the query rejects the page.
void require_ready(const snapshot::SnapshotDatabase& db, std::int64_t generation) {
    if (db.state != snapshot::kStateReady || db.context.generation != generation)
        throw Error("native Palbox search index is not ready");
}

bool is_object_property(const host::FProperty* p) { return is_kind<host::FObjectPropertyBase>(p); }

// Reads an object property stored directly on `owner`. The caller must already have checked that
// it is an object property, because the cast is unchecked.
host::UObject* read_object(const host::FProperty* p, const host::UObject* owner) {
    return static_cast<const host::FObjectPropertyBase*>(p)->GetObjectPropertyValue(reflection::place_of(p, owner));
}

// Builds the parameter block of a one-object-parameter function on the child and dispatches it
// through ProcessEvent.
void run_with_object(host::UObject* child, const char16_t* function_name, host::UObject* object) {
    reflection::ParamBlock block = reflection::prepare_call(child, function_name);
    reflection::bind_object_input(block, object);
    child->ProcessEvent(block.function(), block.data());
}

void run_with_visibility(host::UObject* child, host::int64 visibility) {
    reflection::ParamBlock block = reflection::prepare_call(child, u"SetVisibility");
    // This error is raised inside direct_fill's try, so the map is emptied and SetCharacterSlots
    // takes over.
    if (!reflection::bind_integer_input(block, visibility)) throw Error("slot visibility contract mismatch");
    child->ProcessEvent(block.function(), block.data());
}

// Appends the pairs keys[i] -> values[i] to an object-to-object map (key and value initialised
// first), then rebuilds its hash.
void write_object_map(const host::FMapProperty* property, void* map, std::span<host::UObject* const> keys,
                      std::span<host::UObject* const> values) {
    if (keys.size() != values.size()) throw Error("object-map input count mismatch");
    const auto* key = static_cast<const host::FObjectPropertyBase*>(property->GetKeyProp());
    const auto* value = static_cast<const host::FObjectPropertyBase*>(property->GetValueProp());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Each pair is added uninitialised, so both halves are initialised before the objects are
        // stored. The final rehash makes the new keys findable.
        host::uint8* pair = property->GetPairPtr(map, property->AddUninitializedPair(map));
        key->InitializeValue(pair);
        value->InitializeValue(pair + property->GetValueOffset());
        key->SetObjectPropertyValue(pair, keys[i]);
        value->SetObjectPropertyValue(pair + property->GetValueOffset(), values[i]);
    }
    property->Rehash(map);
}

// The largest flat slot index accepted, so a computed index still fits the 32-bit signed range.
constexpr std::int64_t kMaxFlatIndex = std::numeric_limits<host::int32>::max();

}  // namespace

void publish_result_slots(const snapshot::SnapshotDatabase& db, const PublicationRequest& request) {
    query::require_ready(db, request.generation, request.category, true);
    // A negative page is clamped to 0 before the unsigned conversion, so page -3 queries the first
    // page instead of wrapping to a huge value.
    const std::uint64_t page = request.page < 0 ? 0 : static_cast<std::uint64_t>(request.page);
    const query::QueryPage result = query::run_page_query(db.index, request.category, request.query, page, kPageSize);
    // The revision is compared after the query but before any resolution or widget call, so a
    // changed index rejects the page while the widget is still untouched.
    if (db.index.revision() != static_cast<std::uint64_t>(request.revision))
        throw Error("query revision changed before publication");
    const std::vector<host::UObject*> slots = resolve_result_slots(db, request.generation, result.entries);
    hand_to_surface(request.surface, slots, request.skip_direct_fill);
}

std::vector<host::UObject*> resolve_result_slots(const snapshot::SnapshotDatabase& db, std::int64_t generation,
                                                 const std::vector<query::QueryResultEntry>& entries) {
    require_ready(db, generation);
    host::UObject* storage = db.context.storage.Get();
    host::UObject* container = db.context.target_container.Get();
    // The storage's TargetContainer must still be the container captured in the snapshot;
    // otherwise the recorded slot table no longer describes it.
    if (!storage || !container || snapshot::object_member(storage, u"TargetContainer") != container)
        throw Error("query context is stale");

    const host::FProperty* slot_array = container->GetPropertyByNameInChain(u"SlotArray");
    if (!is_kind<host::FArrayProperty>(slot_array) ||
        !is_object_property(static_cast<const host::FArrayProperty*>(slot_array)->GetInner()))
        throw Error("slot array contract mismatch");
    const auto* element = static_cast<const host::FObjectPropertyBase*>(static_cast<const host::FArrayProperty*>(slot_array)->GetInner());
    const auto& live = *static_cast<const host::FScriptArray*>(reflection::place_of(slot_array, container));

    const std::int64_t total = db.context.total_slots;
    // Both the live array and the recorded slot table must still have the snapshot's slot count.
    if (live.Num() != total || static_cast<std::int64_t>(db.slot_table.size()) != total) throw Error("query storage changed");

    const auto element_size = static_cast<std::size_t>(element->GetElementSize());
    std::vector<host::UObject*> slots;
    slots.reserve(entries.size());
    const std::int64_t per_page = db.context.slots_per_page;
    for (const query::QueryResultEntry& entry : entries) {
        const std::int64_t p = entry.page;
        const std::int64_t s = entry.slotIndex;
        // Slot indices are 1-based within a page, and the flat index is per_page * page + slot -
        // 1. For example, with 30 per page, page 2 slot 5 gives 64. The per_page < 1 check comes
        // before the arithmetic, and the flat index must fit both the int32 bound and the slot
        // table.
        if (p < 0 || s < 1 || per_page < 1 || s > per_page || per_page * p + s - 1 > kMaxFlatIndex ||
            per_page * p + (s - 1) >= static_cast<std::int64_t>(db.slot_table.size()))
            throw Error("query result coordinate is stale");
        const auto flat = static_cast<std::size_t>(per_page * p + (s - 1));

        const snapshot::SlotTableEntry& recorded = db.slot_table[flat];
        host::UObject* slot = recorded.slot.Get();
        // Read afresh for every entry: the identity read below runs game code, which may destroy
        // the container or grow its array.
        if (db.context.target_container.Get() != container) throw Error("query context is stale");
        const auto* live_data = static_cast<const host::uint8*>(live.GetData());
        if (live.Num() != total || !live_data) throw Error("query storage changed");
        // Reads the live array element at the flat index, which must be the very object the
        // snapshot recorded for this stable id.
        host::UObject* at_index = element->GetObjectPropertyValue(live_data + flat * element_size);
        if (recorded.stable_id != entry.stableId || !slot || slot != at_index) throw Error("query result slot is stale");
        // Last, the slot's own identity is read from the game and must still carry the query's
        // stable id; a missing parameter counts as stale.
        const std::optional<snapshot::SlotIdentity> identity = snapshot::read_slot_identity(slot);
        if (!identity || !identity->parameter || identity->identity != entry.stableId) throw Error("query result slot is stale");
        // Every entry is checked before the vector is returned, so one stale result throws and
        // nothing reaches the widget.
        slots.push_back(slot);
    }
    return slots;
}

void hand_to_surface(host::UObject* surface, std::span<host::UObject* const> slots, bool skip_direct_fill) {
    // A destroyed list is refused before any widget call; a null one fails in the game's function.
    if (surface && !reflection::is_live_object(surface)) throw Error("result surface is stale");
    // With skip_direct_fill set, the game's SetCharacterSlots is used directly.
    if (!skip_direct_fill) {
        bool filled = false;
        try {
            filled = direct_fill(surface, slots);
        } catch (...) {
            // By this point direct_fill has already emptied the map, unless the surface is gone.
            filled = false;  // the game's own function decides instead
        }
        if (filled) return;
        // Game code run inside the fill may have destroyed the list.
        if (surface && !reflection::is_live_object(surface)) throw Error("result surface is stale");
    }
    // Errors from SetCharacterSlots are not caught here, so they reach the caller of
    // publish_result_slots.
    reflection::call_with_object_array(surface, u"SetCharacterSlots", slots);
}

bool direct_fill(host::UObject* surface, std::span<host::UObject* const> slots) {
    // A null surface returns false, so hand_to_surface goes straight to SetCharacterSlots.
    if (!surface) return false;
    const host::FProperty* scroll_property = surface->GetPropertyByNameInChain(u"WBP_BoxPalScrollList");
    if (!is_object_property(scroll_property)) return false;
    host::UObject* scroll = read_object(scroll_property, surface);
    if (!scroll) return false;
    const host::FProperty* map_found = surface->GetPropertyByNameInChain(u"CurrentPalBoxSlotMap");
    if (!is_kind<host::FMapProperty>(map_found)) return false;
    const auto* map_property = static_cast<const host::FMapProperty*>(map_found);
    if (!is_object_property(map_property->GetKeyProp()) || !is_object_property(map_property->GetValueProp())) return false;
    void* map = reflection::place_of(map_property, surface);
    // A map that is not empty already holds the game's own pairs, so the fill is refused before
    // any widget is touched.
    if (map_property->Num(map) != 0) return false;

    // Game code runs inside every widget call below and may destroy the list, its scroll list or
    // a child, or put pairs into the slot map. So each widget is checked right before each call on
    // it, and the map once more right before the pairs are written: a gone widget or a map no
    // longer empty fails the fill like a call that raises, and the map is emptied (the page's
    // pairs beside the game's would name a slot twice) for the game's own function to take over.
    const auto require_live = [](const host::UObject* widget, const char* failure) {
        if (!reflection::is_live_object(widget)) throw Error(failure);
    };
    try {
        require_live(scroll, "result scroll list is stale");
        const std::vector<host::UObject*> children =
            reflection::call_object_array(scroll, u"Get All Children", kPageSize);
        // Plain returns inside the try leave the catch unused, because nothing has been written
        // yet.
        if (children.empty()) return false;
        for (host::UObject* child : children) {
            if (!child) return false;
            require_live(child, "result slot widget is stale");
            if (!child->GetFunctionByNameInChain(u"Setup") || !child->GetFunctionByNameInChain(u"SetVisibility"))
                return false;
        }
        // Slots beyond the child widgets can only go through AddCharacterSlots, so the fill is
        // refused up front when the scroll list lacks that function.
        if (slots.size() > children.size() && !scroll->GetFunctionByNameInChain(u"AddCharacterSlots")) return false;

        // For example, 7 slots and 5 children give shown = 5: children 0 to 4 get slots 0 to 4 and
        // are made visible, and slots 5 and 6 go to AddCharacterSlots. With 3 slots and 5
        // children, children 3 and 4 are set up with null and collapsed.
        const std::size_t shown = std::min(slots.size(), children.size());
        for (std::size_t i = 0; i < children.size(); ++i) {
            require_live(children[i], "result slot widget is stale");
            run_with_object(children[i], u"Setup", i < shown ? slots[i] : nullptr);
            require_live(children[i], "result slot widget is stale");
            run_with_visibility(children[i], i < shown ? 0 : 1);  // Visible, Collapsed
        }
        require_live(surface, "result surface is stale");
        if (map_property->Num(map) != 0) throw Error("result slot map changed during the fill");
        // Keys are the slot objects and values are the child widgets showing them, for the shown
        // prefix only.
        write_object_map(map_property, map, slots.first(shown), std::span<host::UObject* const>(children).first(shown));
        if (slots.size() > shown) {
            require_live(scroll, "result scroll list is stale");
            reflection::call_with_object_array(scroll, u"AddCharacterSlots", slots.subspan(shown));
        }
    } catch (...) {
        // The map lives inside the surface, so it is emptied only while the surface is still live,
        // and the exception is then rethrown to hand_to_surface.
        if (reflection::is_live_object(surface)) map_property->EmptyValues(map);
        throw;
    }
    return true;
}

}  // namespace lumora::surfaces
