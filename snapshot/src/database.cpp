/*
 * Keeps the process-wide snapshot database: the state a build works on, its search records, a slot
 * table that maps slots to records and objects to slots, and lists of storage retired from earlier
 * builds. FilterSnapshot holds an aligned copy of a reflected struct value. Callers reach the
 * database through snapshot_database(). That function first applies any reset another thread asked
 * for through request_reset, but only on the game thread. Resetting or failing a build moves
 * records and folded texts into RetiredLists instead of freeing them, and release_retired later
 * destroys at most a given number of those elements per call.
 */
#include "lumora/snapshot/database.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "host/core.hpp"
#include "lumora/core/error.hpp"
#include "lumora/platform/platform.hpp"

namespace lumora::snapshot {

// Maps a state code to its word. Any code outside the four named cases, kStateUnavailable
// included, gives "unavailable".
const char* state_word(std::int32_t state) {
    switch (state) {
        case kStateEmpty: return "empty";
        case kStateHydrationRequired: return "hydration_required";
        case kStateBuilding: return "building";
        case kStateReady: return "ready";
        default: return "unavailable";
    }
}

// Leaves the source with a null type and null data, so a later clear() on it destroys nothing.
FilterSnapshot::FilterSnapshot(FilterSnapshot&& other) noexcept
    : type_(std::exchange(other.type_, nullptr)),
      buffer_(std::move(other.buffer_)),
      data_(std::exchange(other.data_, nullptr)) {}

// Runs clear() first, so the old value is destroyed through its own type before the other's value
// is taken over.
FilterSnapshot& FilterSnapshot::operator=(FilterSnapshot&& other) noexcept {
    if (this != &other) {
        clear();
        type_ = std::exchange(other.type_, nullptr);
        buffer_ = std::move(other.buffer_);
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

// Allocates size + alignment − 1 bytes and rounds the start up to the alignment, so an aligned
// block of size bytes always fits. For example, size 24 and alignment 8 give 31 bytes; a start 5
// bytes short of a multiple of 8 rounds up by 5, and 5 + 24 = 29 ≤ 31. Sizes and alignments below
// 1 are raised to 1.
void FilterSnapshot::assign(const host::UScriptStruct* type, const host::FProperty* source_property,
                            const void* source_value) {
    clear();
    const std::size_t size = static_cast<std::size_t>(std::max<host::int32>(type->GetStructureSize(), 1));
    const std::size_t alignment = static_cast<std::size_t>(std::max<host::int32>(type->GetMinAlignment(), 1));
    const std::size_t capacity = size + alignment - 1;
    auto buffer = std::make_unique<unsigned char[]>(capacity);
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.get());
    const std::uintptr_t aligned = (start + alignment - 1) / alignment * alignment;
    if (aligned - start + size > capacity) throw Error("filter snapshot alignment failed");
    void* data = reinterpret_cast<void*>(aligned);

    // The fields are set before the struct is initialized, so that clear() in the catch below
    // destroys the initialized value and frees the buffer.
    type_ = type;
    buffer_ = std::move(buffer);
    data_ = data;
    type->InitializeStruct(data_, 1);
    try {
        // If the copy throws, the partly copied value is destroyed and the snapshot left empty
        // before the error is passed on.
        source_property->CopyCompleteValue(data_, source_value);
    } catch (...) {
        clear();
        throw;
    }
}

// Destroys the struct only when both a type and data are set, then frees the storage. On an empty
// snapshot this does nothing, so repeated calls are harmless.
void FilterSnapshot::clear() noexcept {
    if (type_ && data_) type_->DestroyStruct(data_, 1);
    type_ = nullptr;
    data_ = nullptr;
    buffer_.reset();
}

// Frees the buffer without DestroyStruct, so the struct's own destructor never runs for the held
// value.
void FilterSnapshot::abandon() noexcept {
    type_ = nullptr;
    data_ = nullptr;
    buffer_.reset();
}

namespace {

// Keeps a non-empty list for later release and leaves the source empty with no capacity. An empty
// list holds nothing to defer, so its capacity is freed at once by swapping with a fresh vector.
template <class Element>
void retire_into(std::vector<std::vector<Element>>& lists, std::vector<Element>&& list) {
    if (list.empty()) {
        std::vector<Element>().swap(list);
        return;
    }
    lists.push_back(std::move(list));
    list = std::vector<Element>();
}

// Destroys up to limit elements, erasing from the back of the last list and popping each list once
// it is empty. Example: lists of 5 and 3 with limit 4 erase all 3, pop that list, then erase 1 of
// the 5, returning 4.
template <class Element>
std::size_t release_from(std::vector<std::vector<Element>>& lists, std::size_t limit) noexcept {
    std::size_t destroyed = 0;
    while (!lists.empty() && destroyed < limit) {
        std::vector<Element>& list = lists.back();
        const std::size_t take = std::min(limit - destroyed, list.size());
        list.erase(list.end() - static_cast<std::ptrdiff_t>(take), list.end());
        destroyed += take;
        if (list.empty()) lists.pop_back();
    }
    return destroyed;
}

}  // namespace

void RetiredLists::retire(std::vector<SearchRecord>&& list) { retire_into(records_, std::move(list)); }

// Takes each category's folded and placed runs out of texts, which leaves those categories empty,
// and retires the two kinds into separate lists.
void RetiredLists::retire(FoldedTexts&& texts) {
    for (std::size_t c = 0; c < kTextCategories; ++c) {
        FoldedCategory::Runs runs = texts.category(static_cast<TextCategory>(c)).take_runs();
        retire_into(runs_, std::move(runs.folded));
        retire_into(placed_, std::move(runs.placed));
    }
}

// Spends one limit across three lists in turn: folded runs first, then placed runs, then records.
// Each later list gets only what the earlier ones left, so the total never exceeds limit.
std::size_t RetiredLists::release(std::size_t limit) noexcept {
    std::size_t destroyed = release_from(runs_, limit);
    destroyed += release_from(placed_, limit - destroyed);
    return destroyed + release_from(records_, limit - destroyed);
}

// Frees every retired list at once, with no limit.
void RetiredLists::release_all() noexcept {
    runs_.clear();
    placed_.clear();
    records_.clear();
}

// Counts the elements still waiting. A retired run counts as one element, whatever texts it holds.
std::size_t RetiredLists::elements() const {
    std::size_t total = 0;
    for (const auto& list : records_) total += list.size();
    for (const auto& list : runs_) total += list.size();
    for (const auto& list : placed_) total += list.size();
    return total;
}

namespace {

// Places in the slot-object index for `slots` slots: at most three quarters full.
std::size_t object_places_for(std::size_t slots) { return slots == 0 ? 0 : slots + slots / 3 + 1; }

}  // namespace

// Sizes everything at once: count empty slots and an index with all of its places free.
void SlotTable::assign(std::size_t count, const std::vector<SearchRecord>* records) {
    slots_.assign(count, Slot{});
    index_places_ = object_places_for(count);
    objects_.assign(index_places_, kFree);
    indexed_ = 0;
    records_ = records;
}

// Begins an incremental fill. Slots and index start empty but reserved, and index_places_ holds
// the final index size that ready_index grows toward.
void SlotTable::start(std::size_t count, const std::vector<SearchRecord>* records) {
    slots_.clear();
    slots_.reserve(count);
    objects_.clear();
    objects_.reserve(object_places_for(count));
    index_places_ = object_places_for(count);
    indexed_ = 0;
    records_ = records;
}

// Grows the slot list so that slot i exists; an i already inside leaves the list as it is.
void SlotTable::open(std::size_t i) {
    if (i >= slots_.size()) slots_.resize(i + 1);
}

// Adds at most limit free places and never goes past index_places_, so each call's growth of the
// index is bounded.
void SlotTable::ready_index(std::size_t limit) {
    objects_.insert(objects_.end(), std::min(limit, index_places_ - objects_.size()), kFree);
}

// Keeps the vectors' capacity for the next fill, whereas clear() below swaps with empty vectors to
// free it.
void SlotTable::reset() noexcept {
    slots_.clear();
    objects_.clear();
    index_places_ = 0;
    indexed_ = 0;
    records_ = nullptr;
}

void SlotTable::clear() noexcept {
    std::vector<Slot>().swap(slots_);
    std::vector<std::uint32_t>().swap(objects_);
    index_places_ = 0;
    indexed_ = 0;
    records_ = nullptr;
}

// Returns null when the slot has no record (a negative position), no record list is set, or the
// position is past the list's end, so a stale position never reads outside the records.
const StableId* SlotTable::stable_id(std::size_t i) const {
    const std::int32_t position = slots_[i].record;
    if (position < 0 || !records_ || static_cast<std::size_t>(position) >= records_->size()) return nullptr;
    return &(*records_)[static_cast<std::size_t>(position)].stableId;
}

// A slot without a record yields a default StableId.
SlotTableEntry SlotTable::operator[](std::size_t i) const {
    const StableId* id = stable_id(i);
    return SlotTableEntry{slots_[i].slot, id ? *id : StableId()};
}

// Why this shape: the index maps an object (its weak key, 8 bytes) to a slot, and
// the slot table already holds that weak pointer, so a place keeps only the slot (4 bytes) and a
// probe compares the slot's own weak pointer. The place count need not be a power of two: the
// home place is the high half of the hash times the count.
std::size_t SlotTable::home_of(const host::FWeakObjectPtr& key) const {
    // The weak key's bits are mixed by shifts and a multiply. The home place is then the high 64
    // bits of h × places, which is always below places. Example: with 41 places and h = 2^63, high
    // = 2^31 × 41, low = 0, and (high + low) >> 32 gives 20.
    std::uint64_t h = key.GetKey();
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    const std::uint64_t places = objects_.size();
    // (h * places) >> 64 without a 128-bit type.
    const std::uint64_t high = (h >> 32) * places;
    const std::uint64_t low = ((h & 0xffffffffULL) * places) >> 32;
    return static_cast<std::size_t>((high + low) >> 32);
}

// Linear probing from the home place, wrapping to place 0 at the end. A weak pointer already
// indexed keeps its first slot and is not added again. Unset keys are skipped, and nothing is
// indexed until the index is ready.
void SlotTable::index_slot(std::size_t i) {
    const host::FWeakObjectPtr& key = slots_[i].slot;
    if (!key.IsSet() || objects_.empty() || !index_ready()) return;
    std::size_t place = home_of(key);
    for (; objects_[place] != kFree; place = place + 1 == objects_.size() ? 0 : place + 1)
        if (slots_[objects_[place]].slot == key) return;
    objects_[place] = static_cast<std::uint32_t>(i);
    ++indexed_;
}

// Probes the same sequence as index_slot and stops at the first free place. A hit compares the
// stored slot's weak pointer with the key built from object.
std::optional<std::size_t> SlotTable::find(const host::UObject* object) const {
    if (!object || objects_.empty() || !index_ready()) return std::nullopt;
    const host::FWeakObjectPtr key(object);
    if (!key.IsSet()) return std::nullopt;  // an object being destroyed has no weak pointer
    for (std::size_t place = home_of(key); objects_[place] != kFree;
         place = place + 1 == objects_.size() ? 0 : place + 1)
        if (slots_[objects_[place]].slot == key) return objects_[place];
    return std::nullopt;
}

// The clock starts as the platform steady clock; reset_snapshot_database_for_tests restores it.
SnapshotDatabase::SnapshotDatabase() : clock(&platform::steady_now_nanoseconds) {}

SnapshotDatabase::~SnapshotDatabase() { context.filter.abandon(); }

// Empties the hydration state of the held record. It returns at once when no record is held, so
// calling it twice is harmless.
void SnapshotDatabase::drop_held_record() {
    if (!holds_record) return;
    holds_record = false;
    hydration.record = SearchRecord{};
    hydration.texts.clear();
    hydration.individual_parameter.Reset();
}

// Slot index from page and 1-based slot: with 30 slots per page, page 2 slot 5 gives 2 × 30 + 5 −
// 1 = 64. Inside the slot table, the slot's previous record is forgotten and the slot then points
// at this record's position. Outside it, the record is still appended, but no slot refers to it
// and live_records does not grow.
void SnapshotDatabase::append_record(SearchRecord&& record) {
    const std::int64_t index =
        static_cast<std::int64_t>(record.page) * context.slots_per_page + record.slotIndex - 1;
    if (index >= 0 && static_cast<std::size_t>(index) < slot_table.size()) {
        forget_slot_record(static_cast<std::int32_t>(index));
        slot_table.set_record(static_cast<std::size_t>(index), static_cast<std::int32_t>(records.size()));
        ++live_records;
    }
    records.push_back(std::move(record));
}

// Subtracts the counters the slot's current record added and detaches the slot; the record itself
// stays in records. Negative, out-of-range or record-less slots are ignored.
void SnapshotDatabase::forget_slot_record(std::int32_t index) {
    const auto at = static_cast<std::size_t>(index);
    if (index < 0 || at >= slot_table.size() || slot_table.record(at) < 0) return;
    const SearchRecord& old = records[static_cast<std::size_t>(slot_table.record(at))];
    counters.occupied_records -= 1;
    counters.number_values -= old.numberText().empty() ? 0 : 1;
    counters.species_values -= static_cast<std::int32_t>(old.speciesNames().size());
    counters.partner_values -= static_cast<std::int32_t>(old.partnerTexts().size());
    counters.active_values -= static_cast<std::int32_t>(old.activeSkillNames().size());
    counters.passive_values -= static_cast<std::int32_t>(old.passiveSkillNames().size());
    slot_table.set_record(at, -1);
    --live_records;
}

// Retires the folded texts, the build's records and the publication's records. BuildFinish is then
// reset, but the publication is moved out and back so that its tables keep their allocations.
void SnapshotDatabase::drop_build_lists() {
    retired.retire(finish.publication.take_folded());
    retired.retire(std::move(records));
    retired.retire(finish.publication.take_records());
    live_records = 0;
    // The publication keeps the room of its tables for the next build (take_records).
    IndexPublication publication = std::move(finish.publication);
    finish = BuildFinish{};
    finish.publication = std::move(publication);
}

// Incrementing build_serial makes any cached_text lookup in flight skip storing its answer. The
// context, counters, lists, slot table, hints and timing all go back to their empty values.
void SnapshotDatabase::reset_database() {
    state = kStateEmpty;
    ++build_serial;
    context.storage.Reset();
    context.world_context.Reset();
    context.target_container.Reset();
    context.filter.clear();

    context.generation = 0;
    context.expected_pages = 0;
    context.slots_per_page = 30;
    context.processed_slots = 0;
    context.total_slots = 0;
    counters = BuildCounters{};

    drop_build_lists();
    slot_table.reset();
    missing_pages.clear();
    drop_held_record();
    reason.clear();

    slot_hints.clear();
    storage_hints.clear();
    nickname_hints.clear();
    nickname_hint_queue.clear();

    timing = TimingCounters{};
    default_filter = false;
    active_requested = false;
    active_skills_ready = false;
}

// Unlike reset_database, keeps the context, slot table and hints, drops the build's lists and held
// record, and stores why the build failed.
void SnapshotDatabase::fail_build(std::string_view why) {
    state = kStateUnavailable;
    drop_build_lists();
    drop_held_record();
    reason.assign(why);
}

void SnapshotDatabase::clear_caches() {
    localized_name_cache.clear();
    partner_skill_name_cache.clear();
    active_skill_name_cache.clear();
    passive_skill_name_cache.clear();
    species_metadata_cache.clear();
}

namespace {
SnapshotDatabase& storage() {
    static SnapshotDatabase database;
    return database;
}
// Constructed when the library is loaded, not on first use.
[[maybe_unused]] SnapshotDatabase& constructed_at_load = storage();

// The one piece of the database another thread may write: a reset an Invalidate requested.
std::atomic<bool> requested_reset{false};

// Out of line: snapshot_database() stays one load and a branch while nothing is requested.
[[gnu::noinline]] void apply_requested_reset(SnapshotDatabase& database) {
    // Only the game thread applies the reset. exchange clears the flag as it takes it, so one
    // request causes at most one reset. On another thread the flag stays set, and the next
    // game-thread access applies it.
    if (host::IsInGameThreadRaw() && requested_reset.exchange(false, std::memory_order_acq_rel)) database.reset_database();
}
}  // namespace

// Access through this function applies any pending reset before the database is used, on the game
// thread.
SnapshotDatabase& snapshot_database() {
    SnapshotDatabase& database = storage();
    if (requested_reset.load(std::memory_order_acquire)) [[unlikely]] apply_requested_reset(database);
    return database;
}

// May be called from any thread; it only sets the flag, and the game thread performs the reset
// later.
void request_reset() { requested_reset.store(true, std::memory_order_release); }

bool reset_requested() { return requested_reset.load(std::memory_order_acquire); }

// Adds the number of elements destroyed to records_touched.
void release_retired(SnapshotDatabase& db, std::size_t limit) { db.records_touched += db.retired.release(limit); }

// Drops any pending request first. On top of reset_database, it clears the culture, the utility
// pointers, the caches, the index and every retired list, and it restores the clock, so each test
// starts from a fresh database.
void reset_snapshot_database_for_tests() {
    requested_reset.store(false, std::memory_order_relaxed);
    SnapshotDatabase& database = storage();
    database.reset_database();
    database.context.culture.clear();
    database.context.pal_utility = nullptr;
    database.context.pal_ui_utility = nullptr;
    database.clear_caches();
    database.index = SearchIndex{};
    database.retired.release_all();
    database.clock = &platform::steady_now_nanoseconds;
}

}  // namespace lumora::snapshot
