#pragma once
// Reading the game's Palbox storage: Begin's discovery of the storage, its slot container, page
// size and box filter (start_build), the check every build step makes first
// (check_build_context), one slot per work unit (read_next_slot), and the box filter checks.

#include <cstdint>
#include <string>
#include <string_view>

#include "host/property.hpp"
#include "lumora/snapshot/database.hpp"

namespace lumora::snapshot {

// The slot container's engine array and its element property, valid for one build step.
struct SlotArrayView {
    const host::FObjectPropertyBase* element = nullptr;
    const host::FScriptArray* array = nullptr;
};

// Where the box's live filter value lies.
struct FilterSource {
    const host::FStructProperty* property = nullptr;
    const void* value = nullptr;
    bool found = false;
};

// Begin's part of a build: checks the arguments, keeps a build that continues, or starts a new
// one (see the build driver). The outcome is the database state; reason words are stored with
// fail_build. Then destroys kCallReleaseElements elements of the retired lists (the reset's
// own first). Throws the errors of copy_filter_snapshot, is_default_filter and the reflected
// calls (nothing is released then).
void start_build(SnapshotDatabase& db, host::UObject* storage, host::UObject* world_context, host::UObject* hud_service,
                 std::int64_t generation, std::string_view culture, std::int32_t expected_pages, bool active_requested);

// Re-checks the build context before a step's work: live storage, world context and container,
// a non-null `database`, the same container behind "TargetContainer", an object "SlotArray" of
// the same length. On failure stores the reason word with fail_build and returns false.
bool check_build_context(SnapshotDatabase& db, host::UObject* database, SlotArrayView& view);

// One work unit of page reading: the slot at the next flat index becomes a started record, a
// missing page, or nothing. `view` must be current (check_build_context) when it is called.
// When game code run inside one of its reflected calls invalidated the snapshot or began another
// build, it returns without writing anything more. Throws Error("SaveParameter contract mismatch"),
// Error("individual_id_unavailable"), the type-equality error and the reflected calls' errors.
void read_next_slot(SnapshotDatabase& db, const SlotArrayView& view);
// read_next_slot's unit for flat slot `index` (0 <= index < total slots), counting nothing as
// processed: a slot read again. A missing page joins the missing pages in ascending order.
void read_slot(SnapshotDatabase& db, const SlotArrayView& view, std::int32_t index);

// What a slot holds now, read the way read_slot reads it, for comparing with what was read.
struct SlotObservation {
    host::UObject* slot = nullptr;  // the live slot object, or null
    std::u16string identity;        // empty: no identity
    bool loaded = false;            // a live individual parameter with a "SaveParameter" struct
    std::u16string nickname;        // the save nickname, when loaded
};

// Observes flat slot `index` into `seen` and writes nothing else. False when game code run inside
// one of its reflected calls invalidated the snapshot or began another build (`seen` is then
// meaningless). Throws the type-equality error of read_save_nickname and the reflected calls'
// errors.
bool observe_slot(SnapshotDatabase& db, const SlotArrayView& view, std::int32_t index, SlotObservation& seen);

// The struct `struct_name` inside the object's member `holder_name` (an object or a struct).
// Never throws.
FilterSource find_filter_source(const host::UObject* object, const char16_t* holder_name, const char16_t* struct_name);

// Empties `destination`, then copies the source's value into it. Throws
// Error("filter snapshot source is unavailable"), Error("filter snapshot structure is
// unavailable"), Error("filter snapshot alignment failed") or the copy's error.
void copy_filter_snapshot(const FilterSource& source, FilterSnapshot& destination);

// The game's "IsDefaultCharacterContainerSortInfo" for the snapshot's value. Throws
// Error("PalStorageSearchInfo contract mismatch") for an empty snapshot,
// Error("IsDefaultCharacterContainerSortInfo contract mismatch") when the value cannot be bound,
// Error("IsDefaultCharacterContainerSortInfo did not return bool"), and prepare_call's errors.
bool is_default_filter(host::UObject* pal_ui_utility, host::UObject* world_context, const FilterSnapshot& filter);

// The game's "IsMatchCharacterContainerSortInfo" for the creature behind `parameter`. Throws
// Error("function receiver is null") for a null parameter, Error("PalStorageSearchInfo contract
// mismatch"), Error("IsMatchCharacterContainerSortInfo contract mismatch"),
// Error("IsMatchCharacterContainerSortInfo did not return bool"), and prepare_call's errors.
bool match_filter(host::UObject* pal_utility, host::UObject* world_context, const FilterSnapshot& filter,
                  host::UObject* parameter);

// The creature's CharacterID: the SaveParameter struct's name member "CharacterID" (the
// type-equality error when its element size is not the host's name size), else
// "GetCharacterID" on the parameter.
host::FName read_character_id(host::UObject* parameter, const host::FStructProperty* save_parameter);

// The SaveParameter struct's "NickName" string: empty when missing or not a string; the
// type-equality error for a string whose element size is not the host's string size.
std::u16string read_save_nickname(const host::UObject* parameter, const host::FStructProperty* save_parameter);

// The parameter's "SaveParameter" struct property, or null.
const host::FStructProperty* save_parameter_of(const host::UObject* parameter);

inline constexpr const char* kTypeEqualityError =
    "Type equality assertion failed: GetElementSize() != TTypeFundamentals::CPPSize";

}  // namespace lumora::snapshot
