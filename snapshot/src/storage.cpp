/*
 * Builds a snapshot database of a storage box's slots by reading game objects through reflection.
 * start_build either keeps the running build or resets the database, then resolves the box's
 * container and slot array, page size, utility objects and search filter. check_build_context
 * re-resolves the slot array for each step and fails the build when the box has changed.
 * read_next_slot and read_slot then fill the hydration record one slot at a time, while
 * observe_slot reads a slot's identity and nickname without touching the slot table. Reflected
 * calls run game code, so reads that follow them are guarded by the build ticket.
 */
#include "lumora/snapshot/storage.hpp"

#include <algorithm>
#include <limits>

#include "lumora/core/error.hpp"
#include "lumora/reflection/binders.hpp"
#include "lumora/reflection/calls.hpp"
#include "lumora/reflection/engine_array.hpp"
#include "lumora/reflection/liveness.hpp"
#include "lumora/reflection/param_block.hpp"
#include "lumora/reflection/parameters.hpp"
#include "lumora/snapshot/identity.hpp"

namespace lumora::snapshot {

using reflection::is_kind;
using reflection::place_of;

namespace {

// A game object read from a member or an array may already be gone; a gone object reads as
// null, as the game's own weak lookups would.
host::UObject* live_or_null(host::UObject* object) { return reflection::is_live_object(object) ? object : nullptr; }

// The object value of the storage's "TargetContainer"; `found` tells whether the member is an
// object property at all.
host::UObject* target_container_of(const host::UObject* storage, bool& found) {
    const host::FProperty* property = storage->GetPropertyByNameInChain(u"TargetContainer");
    found = is_kind<host::FObjectPropertyBase>(property);
    if (!found) return nullptr;
    return static_cast<const host::FObjectPropertyBase*>(property)->GetObjectPropertyValue(
        place_of(property, static_cast<const void*>(storage)));
}

// The container's "SlotArray" when it is an array of objects.
bool slot_array_of(const host::UObject* container, SlotArrayView& view) {
    const host::FProperty* property = container->GetPropertyByNameInChain(u"SlotArray");
    if (!is_kind<host::FArrayProperty>(property)) return false;
    const host::FProperty* inner = static_cast<const host::FArrayProperty*>(property)->GetInner();
    if (!is_kind<host::FObjectPropertyBase>(inner)) return false;
    view.element = static_cast<const host::FObjectPropertyBase*>(inner);
    // The view points into the container's own memory and is only usable while that container is
    // alive.
    view.array = static_cast<const host::FScriptArray*>(place_of(property, static_cast<const void*>(container)));
    return true;
}

std::int32_t slots_per_page_of(const host::UObject* storage) {
    const host::FProperty* property = storage->GetPropertyByNameInChain(u"SlotNumInPage");
    // Falls back to 30 slots per page when the member is missing or not an integer. The clamp to
    // at least 1 keeps the division and remainder in read_slot defined; a stored 0 becomes 1.
    if (!reflection::is_integer_numeric(property)) return 30;
    const host::int64 value = static_cast<const host::FNumericProperty*>(property)->GetSignedIntPropertyValue(
        place_of(property, static_cast<const void*>(storage)));
    return static_cast<std::int32_t>(std::clamp<host::int64>(value, 1, std::numeric_limits<std::int32_t>::max()));
}

bool pages_incomplete(std::int32_t total_slots, std::int32_t expected_pages, std::int32_t slots_per_page) {
    // An expected page count of 0 or less means there is no expectation. With 90 slots at 30 per
    // page, 4 pages are incomplete (90 < 120) and 3 pages are not. The 64-bit product cannot
    // overflow.
    return expected_pages > 0 &&
           static_cast<std::int64_t>(total_slots) < static_cast<std::int64_t>(expected_pages) * slots_per_page;
}

// The bool return value of a call that has run; Error(failure) when it is not a bool.
bool read_bool_result(const reflection::ParamBlock& block, const char* failure) {
    const host::FProperty* result = block.function()->GetReturnProperty();
    if (!is_kind<host::FBoolProperty>(result)) throw Error(failure);
    // After the call has run, the return value lies in the block at the return property's offset.
    return reflection::read_bool(static_cast<const host::FBoolProperty*>(result), block.data() + result->GetOffset_Internal());
}

}  // namespace

namespace {

// Either keeps the running or ready build or replaces it with a new one. Each failure goes through
// fail_build and returns at once.
void start_or_keep_build(SnapshotDatabase& db, host::UObject* storage, host::UObject* world_context,
                         host::UObject* hud_service, std::int64_t generation, std::string_view culture,
                         std::int32_t expected_pages, bool active_requested) {
    // A gone object is as unusable as a null one: its memory no longer holds its values.
    if (!reflection::is_live_object(storage) || !reflection::is_live_object(world_context) ||
        !reflection::is_live_object(hud_service) || generation <= 0) {
        db.fail_build("invalid_begin_context");
        return;
    }

    BuildContext& context = db.context;
    // A request for active skills restarts the build only when the skills are not ready and the
    // running build did not already ask for them.
    const bool continues = (db.state == kStateReady || db.state == kStateBuilding) &&
                           context.storage.Get() == storage && context.world_context.Get() == world_context &&
                           context.generation == generation && context.culture == culture &&
                           (!active_requested || db.active_skills_ready ||
                            (db.state == kStateBuilding && db.active_requested));
    if (continues) {
        // Continuing can only raise the expected page count. If the known slot count cannot fill
        // the new count, the build fails; for example, 60 slots at 30 per page fail when 3 pages
        // are expected.
        if (pages_incomplete(context.total_slots, expected_pages, context.slots_per_page))
            db.fail_build("storage_pages_incomplete");
        else
            context.expected_pages = std::max(context.expected_pages, expected_pages);
        return;
    }

    // Read before the culture is overwritten. The caches survive the first build, whose stored
    // culture is empty, and any rebuild in the same culture.
    const bool new_culture = !context.culture.empty() && context.culture != culture;
    db.reset_database();
    if (new_culture) db.clear_caches();

    context.storage = storage;
    context.world_context = world_context;
    context.generation = generation;
    context.culture.assign(culture);
    // A negative page count is stored as 0, which pages_incomplete treats as no expectation.
    context.expected_pages = std::max<std::int32_t>(expected_pages, 0);
    db.active_requested = active_requested;

    bool has_container_property = false;
    host::UObject* container = live_or_null(target_container_of(storage, has_container_property));
    if (!container) {
        db.fail_build("target_container_unavailable");
        return;
    }
    SlotArrayView view;
    if (!slot_array_of(container, view)) {
        db.fail_build("slot_array_contract_mismatch");
        return;
    }
    context.slots_per_page = slots_per_page_of(storage);
    context.total_slots = view.array->Num();
    // A box with no slots fails just like one with too few slots for its pages.
    if (context.total_slots < 1 || pages_incomplete(context.total_slots, context.expected_pages, context.slots_per_page)) {
        db.fail_build("storage_pages_incomplete");
        return;
    }
    // Both objects are the receivers of the filter calls, so the build cannot start without them.
    host::UObject* pal_utility = host::UObjectGlobals::FindObject(u"/Script/Pal.Default__PalUtility");
    host::UObject* pal_ui_utility = host::UObjectGlobals::FindObject(u"/Script/Pal.Default__PalUIUtility");
    if (!pal_utility || !pal_ui_utility) {
        db.fail_build("pal_utility_unavailable");
        return;
    }
    const FilterSource source = find_filter_source(hud_service, u"TransientData", u"PalStorageSearchInfo");
    if (!source.found) {
        db.fail_build("pal_storage_filter_unavailable");
        return;
    }
    copy_filter_snapshot(source, context.filter);
    context.target_container = container;
    context.pal_utility = pal_utility;
    context.pal_ui_utility = pal_ui_utility;
    // Runs game code and throws when the function's contract does not match.
    db.default_filter = is_default_filter(pal_ui_utility, world_context, context.filter);

    db.records.reserve(static_cast<std::size_t>(context.total_slots));
    // The slot table is sized to the slot count and is given the records vector.
    db.slot_table.start(static_cast<std::size_t>(context.total_slots), &db.records);
    db.timing.build_start_time = static_cast<std::uint64_t>(db.now());
    // The state becomes building only after every check has passed.
    db.state = kStateBuilding;
}

}  // namespace

void start_build(SnapshotDatabase& db, host::UObject* storage, host::UObject* world_context, host::UObject* hud_service,
                 std::int64_t generation, std::string_view culture, std::int32_t expected_pages, bool active_requested) {
    start_or_keep_build(db, storage, world_context, hud_service, generation, culture, expected_pages,
                        active_requested);
    // After the reset, so that a small box's previous lists are gone before its first step.
    release_retired(db);
}

// Each build object is held as a weak reference whose Get gives null once the object is gone. The
// box must still point at the same container, and the slot count must be unchanged. Replacing an
// element without changing the count is not detected here. On success `view` is filled for this
// step.
bool check_build_context(SnapshotDatabase& db, host::UObject* database, SlotArrayView& view) {
    host::UObject* storage = db.context.storage.Get();
    host::UObject* world_context = db.context.world_context.Get();
    host::UObject* container = db.context.target_container.Get();
    bool has_container_property = false;
    if (!storage || !world_context || !container || !reflection::is_live_object(database) ||
        target_container_of(storage, has_container_property) != container || !has_container_property) {
        db.fail_build("build_context_stale");
        return false;
    }
    if (!slot_array_of(container, view)) {
        db.fail_build("slot_array_contract_mismatch");
        return false;
    }
    if (view.array->Num() != db.context.total_slots) {
        db.fail_build("storage_changed_during_build");
        return false;
    }
    return true;
}

// Returns null for a null parameter or when "SaveParameter" is missing or not a struct.
const host::FStructProperty* save_parameter_of(const host::UObject* parameter) {
    if (!parameter) return nullptr;
    const host::FProperty* property = parameter->GetPropertyByNameInChain(u"SaveParameter");
    return is_kind<host::FStructProperty>(property) ? static_cast<const host::FStructProperty*>(property) : nullptr;
}

// Reads the name straight from the save structure when it has a name member of the expected size,
// and throws when the size differs. Otherwise it calls GetCharacterID, which runs game code.
host::FName read_character_id(host::UObject* parameter, const host::FStructProperty* save_parameter) {
    static const MemberName kCharacterId(u"CharacterID");
    const host::FProperty* member = save_parameter ? find_member(save_parameter->GetStruct(), kCharacterId) : nullptr;
    if (is_kind<host::FNameProperty>(member)) {
        if (member->GetElementSize() != host::FName::ValueSize()) throw Error(kTypeEqualityError);
        const void* save = place_of(save_parameter, static_cast<const void*>(parameter));
        return host::FName::Read(place_of(member, save));
    }
    return reflection::call_name(parameter, u"GetCharacterID");
}

// Returns empty text when the member is missing or not a string, and throws when its size differs.
std::u16string read_save_nickname(const host::UObject* parameter, const host::FStructProperty* save_parameter) {
    static const MemberName kNickName(u"NickName");
    const host::FProperty* member = save_parameter ? find_member(save_parameter->GetStruct(), kNickName) : nullptr;
    if (!is_kind<host::FStrProperty>(member)) return {};
    if (member->GetElementSize() != host::FString::ValueSize()) throw Error(kTypeEqualityError);
    const void* save = place_of(save_parameter, static_cast<const void*>(parameter));
    const auto* text = static_cast<const host::FString*>(place_of(member, save));
    return std::u16string(text->view());
}

void read_next_slot(SnapshotDatabase& db, const SlotArrayView& view) {
    // The counter advances before the read, so a throw or an early return still moves the next
    // call on to the next slot.
    const std::int32_t i = db.context.processed_slots;
    db.context.processed_slots = i + 1;
    read_slot(db, view, i);
}

void read_slot(SnapshotDatabase& db, const SlotArrayView& view, std::int32_t i) {
    // Game code runs inside the reflected calls below and may invalidate the snapshot or begin
    // another build, freeing or replacing the slot table. So the slot table is reached by index
    // and written only while the same build still runs; otherwise the unit ends untouched.
    const BuildTicket ticket = db.ticket();
    BuildContext& context = db.context;
    const auto at = static_cast<std::size_t>(i);
    // The page is zero-based and the slot index one-based. With 30 slots per page, i = 31 gives
    // page 1 and slot 2.
    const std::int32_t page = i / context.slots_per_page;
    const std::int32_t slot_index = i % context.slots_per_page + 1;

    host::UObject* slot = live_or_null(
        view.element->GetObjectPropertyValue(reflection::element_at(*view.array, view.element, i)));
    // The table entry is opened and set even for an empty slot.
    db.slot_table.open(at);
    db.slot_table.set_slot(at, slot);
    if (!slot) return;

    host::UObject* handle = live_or_null(object_member(slot, u"Handle"));
    host::UObject* parameter = live_or_null(object_member(slot, u"ReplicateIndividualParameter"));
    if (!parameter && handle) {
        parameter = live_or_null(reflection::call_object(handle, u"TryGetIndividualParameter"));
        if (!db.runs(ticket)) return;
    }

    // A slot with no parameter but with an identity belongs to a page that is not loaded. A slot
    // with no identity counts as empty.
    if (!parameter) {
        std::optional<std::u16string> identity = read_instance_identity(slot, u"ReplicateHandleID");
        if (!identity) identity = read_instance_identity(handle);
        if (!db.runs(ticket) || !identity) return;
        // In slot order a page is appended; a slot read again may name an earlier page.
        const auto place = std::lower_bound(db.missing_pages.begin(), db.missing_pages.end(), page);
        if (place == db.missing_pages.end() || *place != page) db.missing_pages.insert(place, page);
        return;
    }
    // Once any page is missing, loaded slots produce no record.
    if (!db.missing_pages.empty()) return;

    const host::FStructProperty* save_parameter = save_parameter_of(parameter);
    if (!save_parameter) throw Error("SaveParameter contract mismatch");
    const host::FName character_id = read_character_id(parameter, save_parameter);
    if (!db.runs(ticket)) return;

    // A call may also have destroyed the handle or the parameter: a gone object gets no call.
    std::optional<std::u16string> identity = read_instance_identity(live_or_null(handle));
    if (!identity) identity = read_instance_identity(slot, u"ReplicateHandleID");
    if (!identity) identity = read_instance_identity(live_or_null(parameter));
    if (!db.runs(ticket)) return;
    // A loaded creature must have an identity; missing one is an error, not an empty slot.
    if (!identity) throw Error("individual_id_unavailable");

    std::u16string nickname = read_save_nickname(parameter, save_parameter);
    // Drops any record still held before the shared hydration record is overwritten.
    db.drop_held_record();
    HydrationContext& hydration = db.hydration;
    SearchRecord& record = hydration.record;
    record = SearchRecord{};
    record.stableId = StableId(*identity);
    record.page = page;
    record.slotIndex = slot_index;
    hydration.texts.clear();
    hydration.texts.nickname = std::move(nickname);
    hydration.individual_parameter = parameter;
    hydration.character_id = character_id;
    hydration.character_id_text = character_id.ToString();
    ++db.counters.occupied_records;

    // Every hydration step starts over from phase 0, and holds_record marks the record as ready
    // for them.
    hydration.tribe_id = 0;
    hydration.resolved_character_id = host::FName();
    hydration.is_pal = false;
    hydration.catalogue_number = 0;
    hydration.partner_skill_name.clear();
    hydration.first_activated_text.clear();
    hydration.active_skill_ids.clear();
    hydration.passive_skill_names.clear();
    hydration.active_cursor = 0;
    hydration.passive_cursor = 0;
    hydration.phase = 0;
    db.holds_record = true;
}

// Returns false only when game code in a call ended or replaced the build. An empty slot still
// returns true, with everything else in `seen` left at its default.
bool observe_slot(SnapshotDatabase& db, const SlotArrayView& view, std::int32_t i, SlotObservation& seen) {
    const BuildTicket ticket = db.ticket();
    seen = SlotObservation{};
    host::UObject* slot = live_or_null(
        view.element->GetObjectPropertyValue(reflection::element_at(*view.array, view.element, i)));
    seen.slot = slot;
    if (!slot) return true;
    host::UObject* handle = live_or_null(object_member(slot, u"Handle"));
    host::UObject* parameter = live_or_null(object_member(slot, u"ReplicateIndividualParameter"));
    if (!parameter && handle) {
        parameter = live_or_null(reflection::call_object(handle, u"TryGetIndividualParameter"));
        if (!db.runs(ticket)) return false;
    }
    std::optional<std::u16string> identity;
    if (parameter) {
        // The order read_slot asks in, so that an unchanged creature gives the same identity.
        identity = read_instance_identity(live_or_null(handle));
        if (!identity) identity = read_instance_identity(slot, u"ReplicateHandleID");
        if (!identity) identity = read_instance_identity(live_or_null(parameter));
    } else {
        identity = read_instance_identity(slot, u"ReplicateHandleID");
        if (!identity) identity = read_instance_identity(handle);
    }
    if (!db.runs(ticket)) return false;
    if (identity) seen.identity = std::move(*identity);
    if (!parameter) return true;
    const host::FStructProperty* save_parameter = save_parameter_of(live_or_null(parameter));
    if (!save_parameter) return true;
    // `loaded` is set only when the parameter has a save structure, and only then is the nickname
    // read.
    seen.loaded = true;
    seen.nickname = read_save_nickname(parameter, save_parameter);
    return true;
}

// Looks in two places. If the holder is an object member, the structure is looked up on that
// object, and once the object is live the search stops there, found or not. If the holder is a
// struct member, the structure is looked up as a member of it.
FilterSource find_filter_source(const host::UObject* object, const char16_t* holder_name, const char16_t* struct_name) {
    FilterSource source;
    if (!object) return source;
    const host::FProperty* holder = object->GetPropertyByNameInChain(holder_name);
    if (is_kind<host::FObjectPropertyBase>(holder)) {
        host::UObject* value = live_or_null(static_cast<const host::FObjectPropertyBase*>(holder)->GetObjectPropertyValue(
            place_of(holder, static_cast<const void*>(object))));
        if (value) {
            const host::FProperty* member = value->GetPropertyByNameInChain(struct_name);
            if (is_kind<host::FStructProperty>(member)) {
                source.property = static_cast<const host::FStructProperty*>(member);
                source.value = place_of(member, static_cast<const void*>(value));
                source.found = true;
            }
            return source;
        }
    }
    if (is_kind<host::FStructProperty>(holder)) {
        const host::UScriptStruct* type = static_cast<const host::FStructProperty*>(holder)->GetStruct();
        if (!type) return source;
        const host::FProperty* member = find_member(type, struct_name);
        if (is_kind<host::FStructProperty>(member)) {
            source.property = static_cast<const host::FStructProperty*>(member);
            // Both offsets are applied in turn: the holder within the object, then the member
            // within the holder.
            source.value = place_of(member, place_of(holder, static_cast<const void*>(object)));
            source.found = true;
        }
    }
    return source;
}

void copy_filter_snapshot(const FilterSource& source, FilterSnapshot& destination) {
    // The destination is cleared first, so it stays empty when this throws.
    destination.clear();
    if (!source.property || !source.value) throw Error("filter snapshot source is unavailable");
    const host::UScriptStruct* type = source.property->GetStruct();
    if (!type) throw Error("filter snapshot structure is unavailable");
    destination.assign(type, source.property, source.value);
}

bool is_default_filter(host::UObject* pal_ui_utility, host::UObject* world_context, const FilterSnapshot& filter) {
    // An empty filter throws before any game code runs.
    if (filter.empty()) throw Error("PalStorageSearchInfo contract mismatch");
    reflection::ParamBlock block = reflection::prepare_call(pal_ui_utility, u"IsDefaultCharacterContainerSortInfo");
    reflection::bind_object_input(block, world_context);
    if (!reflection::bind_struct_input(block, filter.type(), filter.data()))
        throw Error("IsDefaultCharacterContainerSortInfo contract mismatch");
    pal_ui_utility->ProcessEvent(block.function(), block.data());
    return read_bool_result(block, "IsDefaultCharacterContainerSortInfo did not return bool");
}

bool match_filter(host::UObject* pal_utility, host::UObject* world_context, const FilterSnapshot& filter,
                  host::UObject* parameter) {
    if (!parameter) throw Error("function receiver is null");
    // The first call fills `save` with the creature's save structure. The second call's struct
    // input is taken from that memory, and `save` stays in scope until the end of the function.
    reflection::ParamBlock save = reflection::prepare_call(parameter, u"GetSaveParameter");
    parameter->ProcessEvent(save.function(), save.data());
    const host::FProperty* save_result = save.function()->GetReturnProperty();
    const bool has_save = is_kind<host::FStructProperty>(save_result) && save.data();
    if (filter.empty() || !has_save) throw Error("PalStorageSearchInfo contract mismatch");
    const auto* save_struct = static_cast<const host::FStructProperty*>(save_result);

    reflection::ParamBlock block = reflection::prepare_call(pal_utility, u"IsMatchCharacterContainerSortInfo");
    reflection::bind_object_input(block, world_context);
    if (!reflection::bind_struct_input(block, filter.type(), filter.data()) ||
        !reflection::bind_struct_input(block, save_struct->GetStruct(), save.place(save_struct)))
        throw Error("IsMatchCharacterContainerSortInfo contract mismatch");
    pal_utility->ProcessEvent(block.function(), block.data());
    return read_bool_result(block, "IsMatchCharacterContainerSortInfo did not return bool");
}

}  // namespace lumora::snapshot
