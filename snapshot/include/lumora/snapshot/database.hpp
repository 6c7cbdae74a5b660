#pragma once
// The one SnapshotDatabase of the process: the build in progress (context, counters, records
// under construction, slot table, missing pages, the record being hydrated), the published
// SearchIndex, the text caches, the reconcile hints and the timing counters.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/property.hpp"
#include "lumora/snapshot/search_index.hpp"

namespace lumora::snapshot {

// Build states; any other stored value reports as "unavailable".
enum BuildState : std::int32_t {
    kStateEmpty = 0,
    kStateHydrationRequired = 1,
    kStateBuilding = 2,
    kStateReady = 3,
    kStateUnavailable = 4,
};

// The status word of a stored state value.
const char* state_word(std::int32_t state);

// An owned copy of one struct value, aligned to the struct's minimum alignment. Empty when the
// struct type or the data is null. Emptying destroys the value (`UStruct::DestroyStruct`).
class FilterSnapshot {
public:
    FilterSnapshot() = default;
    FilterSnapshot(const FilterSnapshot&) = delete;
    FilterSnapshot& operator=(const FilterSnapshot&) = delete;
    FilterSnapshot(FilterSnapshot&& other) noexcept;
    FilterSnapshot& operator=(FilterSnapshot&& other) noexcept;
    ~FilterSnapshot() { clear(); }

    bool empty() const { return !type_ || !data_; }
    const host::UScriptStruct* type() const { return type_; }
    const void* data() const { return data_; }

    // Empties, then makes a value of `type` (structure size at least 1, alignment at least 1) and
    // copies `source_value` into it with `source_property`'s complete-value copy. Throws
    // Error("filter snapshot alignment failed") when no aligned address leaves room for the value;
    // when the copy throws, the value is destroyed and the error passes on.
    void assign(const host::UScriptStruct* type, const host::FProperty* source_property, const void* source_value);
    // Destroys the value (when there is one) and frees the buffer.
    void clear() noexcept;
    // Forgets the value without destroying it: for the unloading library, when the engine that
    // owns the struct type may already be gone. Its buffer is freed, the value's own engine
    // memory is left to the engine.
    void abandon() noexcept;

private:
    const host::UScriptStruct* type_ = nullptr;
    std::unique_ptr<unsigned char[]> buffer_;
    void* data_ = nullptr;
};

struct BuildContext {
    host::FWeakObjectPtr storage;
    host::FWeakObjectPtr world_context;
    host::FWeakObjectPtr target_container;
    FilterSnapshot filter;
    host::UObject* pal_utility = nullptr;     // /Script/Pal.Default__PalUtility, looked up at Begin
    host::UObject* pal_ui_utility = nullptr;  // /Script/Pal.Default__PalUIUtility, looked up at Begin
    std::int64_t generation = 0;
    std::string culture;  // bytes as Lua gave them
    std::int32_t expected_pages = 0;
    std::int32_t slots_per_page = 30;
    std::int32_t processed_slots = 0;
    std::int32_t total_slots = 0;
};

struct BuildCounters {
    std::int32_t occupied_records = 0;
    std::int32_t number_values = 0;
    std::int32_t species_values = 0;
    std::int32_t partner_values = 0;
    std::int32_t active_values = 0;
    std::int32_t passive_values = 0;
};

// One slot of the slot table as SlotTable hands it out: the slot object read there and the
// stableId of the slot's record (empty when the slot has none).
struct SlotTableEntry {
    host::FWeakObjectPtr slot;
    StableId stable_id;
};

// Per flat slot, the slot object a build read there and the position of the slot's record in the
// list the table refers to: the records under construction while a build reads and re-checks,
// the published records once "ready" (during the publication the slots already passed name the
// publication's positions). The stableId is the record's own, never a copy. Beside it, the
// slot-object index: the slot of each slot object, found without a scan.
class SlotTable {
public:
    // Empties the table and makes `count` slots that hold no object and no record, whose records
    // will be in `records`; the slot-object index gets its room, empty (index_slot fills it).
    void assign(std::size_t count, const std::vector<SearchRecord>* records);
    // Empties the table and takes room for `count` slots, which `open` then makes one by one (a
    // build's slot reads, in order), and for the slot-object index, which `ready_index` readies.
    // Touches none of that room: the first touch of each fresh page (about ten microseconds on a
    // virtual machine) is paid in the build's units rather than all in its Begin.
    void start(std::size_t count, const std::vector<SearchRecord>* records);
    // Makes the slots up to `i` that are not made yet (no object, no record).
    void open(std::size_t i);
    // Readies up to `limit` more places of the slot-object index.
    void ready_index(std::size_t limit);
    // Whether every place of the slot-object index is ready, as index_slot needs.
    bool index_ready() const { return objects_.size() == index_places_; }
    // Places of the slot-object index readied so far.
    std::size_t index_places_ready() const { return objects_.size(); }
    // Frees everything; the table refers to no records.
    void clear() noexcept;
    // Empties the table as clear does, keeping its room for the next build (a box's worth of
    // touched pages, which a Begin would otherwise free and the build touch afresh).
    void reset() noexcept;
    std::size_t size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }

    // The list record positions refer to from now on.
    void refer_to(const std::vector<SearchRecord>* records) { records_ = records; }

    const host::FWeakObjectPtr& slot(std::size_t i) const { return slots_[i].slot; }
    // Makes slot `i` hold `object` (its index entry, if any, stays: see index_slot).
    void set_slot(std::size_t i, const host::UObject* object) { slots_[i].slot = object; }
    // The position of slot `i`'s record, -1 for none.
    std::int32_t record(std::size_t i) const { return slots_[i].record; }
    void set_record(std::size_t i, std::int32_t position) { slots_[i].record = position; }
    // The stableId of slot `i`'s record; null when it has none or its position lies outside the
    // list the table refers to.
    const StableId* stable_id(std::size_t i) const;
    // Slot `i` as an entry (the stableId copied out of its record).
    SlotTableEntry operator[](std::size_t i) const;

    // Enters slot `i`'s object into the slot-object index. A slot without an object enters
    // nothing; an object entered before keeps the slot it was entered with (a build enters its
    // slots in ascending order, so an object found twice answers its first slot).
    void index_slot(std::size_t i);
    // The slot `object` was entered with (compared as a weak pointer: index and serial number);
    // none for null, for an object entered in no slot, or before the slots are entered.
    std::optional<std::size_t> find(const host::UObject* object) const;
    // Slots entered into the slot-object index since assign.
    std::size_t indexed_slots() const { return indexed_; }

    // The entries in slot order, for tests.
    class const_iterator {
    public:
        SlotTableEntry operator*() const { return (*table_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }

    private:
        friend class SlotTable;
        const_iterator(const SlotTable* table, std::size_t at) : table_(table), at_(at) {}
        const SlotTable* table_;
        std::size_t at_;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, slots_.size()); }

private:
    struct Slot {
        host::FWeakObjectPtr slot;
        std::int32_t record = -1;
    };
    static constexpr std::uint32_t kFree = 0xffffffffu;
    // The index's home place for a weak pointer.
    std::size_t home_of(const host::FWeakObjectPtr& key) const;

    std::vector<Slot> slots_;
    const std::vector<SearchRecord>* records_ = nullptr;
    // Open addressing, linear probing: the flat slot entered at each place, kFree for none; at
    // most three quarters full.
    std::vector<std::uint32_t> objects_;
    std::size_t index_places_ = 0;  // places of the index once ready
    std::size_t indexed_ = 0;
};

// Record lists and folded texts the database let go of (Begin's reset, a failed build, what a
// publication replaced), destroyed a chunk at a time on later Begin, Step and Query calls, so that
// no single call pays for freeing a whole box (a box of 100,000 creatures holds 100,000 text
// blocks and some two thousand runs of folded texts). Never released from tick callbacks.
class RetiredLists {
public:
    // Takes the list over; an empty one only has its buffer, which is freed at once.
    void retire(std::vector<SearchRecord>&& list);
    // Takes the runs of every category over, leaving `texts` empty.
    void retire(FoldedTexts&& texts);
    // Destroys up to `limit` elements (a record, or a run of folded texts), runs first,
    // then the most recently retired last records first, and frees each list's buffer once it is
    // empty. Returns the number of elements destroyed.
    std::size_t release(std::size_t limit) noexcept;
    void release_all() noexcept;
    // Elements not yet destroyed.
    std::size_t elements() const;
    bool empty() const { return records_.empty() && runs_.empty() && placed_.empty(); }

private:
    std::vector<std::vector<SearchRecord>> records_;
    std::vector<std::vector<FoldedRun>> runs_;
    std::vector<std::vector<PlacedRun>> placed_;
};

// Elements Begin (and the query layer, on each Query) destroys of the retired lists.
inline constexpr std::size_t kCallReleaseElements = 1024;

// Where a build stands once every slot has been read. Game code can move, rename or take out
// creatures between two steps, so a slot read early may no longer hold what the build read
// there: before publishing, passes re-check every slot against what was read, and the slots that
// changed are read again. After a pass that finds nothing changed, the records are published in
// batches.
enum class FinishStage : std::int32_t {
    kReading = 0,    // the first reading of the slots
    kRechecking = 1, // a pass comparing every slot with what was read there
    kRereading = 2,  // reading again the slots the pass found changed
    kPublishing = 3, // moving the records into the new list, a batch per unit
};

struct BuildFinish {
    FinishStage stage = FinishStage::kReading;
    std::int32_t passes = 0;            // re-check passes begun
    std::int32_t cursor = 0;            // re-check or publication: the next flat slot index
    std::vector<std::int32_t> changed;  // slots the current pass found changed, ascending
    std::size_t next_reread = 0;        // the next entry of `changed` to read again
    IndexPublication publication;
    bool positions_ready = false;          // the publication's position table is ready for records
    std::int64_t publish_nanoseconds = 0;  // the publication units' time so far
};

// What the game answers about a species, cached by CharacterID text.
struct SpeciesMetadata {
    std::int64_t tribe_id = 0;
    host::FName resolved_character_id;
    bool is_pal = false;
    std::int32_t catalogue_number = 0;
    std::u16string species_name;
    std::u16string partner_skill_name;
    std::u16string first_activated_text;
};

// The record being hydrated, and everything its phases learn on the way.
struct HydrationContext {
    host::FWeakObjectPtr individual_parameter;
    SearchRecord record;  // its stableId, page and slotIndex; its texts gather in `texts`
    RecordTexts texts;    // packed into the record when it is appended; the room is reused
    host::FName character_id;
    std::u16string character_id_text;
    std::int64_t tribe_id = 0;
    host::FName resolved_character_id;
    bool is_pal = false;
    std::int32_t catalogue_number = 0;
    std::u16string partner_skill_name;
    std::u16string first_activated_text;
    std::vector<std::int64_t> active_skill_ids;
    std::vector<host::FName> passive_skill_names;
    std::uint64_t active_cursor = 0;
    std::uint64_t passive_cursor = 0;
    std::int32_t phase = 0;
};

struct TimingCounters {
    std::uint64_t build_start_time = 0;  // steady clock nanoseconds, 0 when unset
    std::uint64_t step_count = 0;
    std::uint64_t active_microseconds = 0;
    std::int64_t max_step_microseconds = 0;
    std::uint64_t wall_microseconds = 0;
    std::uint64_t species_metadata_hits = 0;
    std::uint64_t species_metadata_misses = 0;
    std::uint64_t publish_microseconds = 0;  // the sum of the publication units
    // Work units (slot reads and hydration questions) the build's steps performed; not part of
    // the status table, read by benchmarks.
    std::uint64_t work_units = 0;
};

// Which build a step works for. Game code runs inside every reflected call a step makes and may
// invalidate the snapshot or begin another build there (neither can be refused: Invalidate
// never fails and Begin resets on failure), freeing or replacing what the step was working on.
// A step takes a ticket before it calls the game and, after each call, goes on only while the
// database still runs that build (SnapshotDatabase::runs).
struct BuildTicket {
    std::int64_t generation = 0;
    std::uint64_t serial = 0;
};

// A steady clock in nanoseconds. Tests replace it to check the budget rules exactly.
using SteadyClock = std::int64_t (*)();

// Microseconds from `start` to `now` (both nanoseconds), truncated; 0 when `start` is 0.
inline std::int64_t elapsed_microseconds(std::uint64_t start, std::int64_t now) {
    if (start == 0) return 0;
    return (now - static_cast<std::int64_t>(start)) / 1000;
}

class SnapshotDatabase {
public:
    SnapshotDatabase();
    // The library is unloading: the engine may already be gone, so a kept filter value is
    // abandoned rather than destroyed. (Lua stop resets the database while the engine lives.)
    ~SnapshotDatabase();
    SnapshotDatabase(const SnapshotDatabase&) = delete;
    SnapshotDatabase& operator=(const SnapshotDatabase&) = delete;

    // Back to "empty": the build context, counters, records under construction, slot table,
    // missing pages, held record, reason, hints, timing counters and flags are cleared, and
    // build_serial rises. The culture, the two default objects, the five caches and the
    // SearchIndex with its revision stay. The record lists (under construction, a publication in
    // progress with its folded texts) are retired, not destroyed, and the slot table's few
    // buffers freed: constant time.
    void reset_database();
    // "unavailable" with `reason`; the records under construction (retired), a publication in
    // progress (retired) and the held record are dropped, everything else stays.
    void fail_build(std::string_view reason);
    // Empties the five caches (a new culture).
    void clear_caches();
    // Drops the held record, if any.
    void drop_held_record();
    // Appends a finished record to the records under construction as the record of its slot
    // (flat index from its page and slotIndex) in the slot table; a record the slot had before
    // is replaced.
    void append_record(SearchRecord&& record);
    // The record of flat slot `index` before it is read again: its counters are taken back and
    // the slot has no record (the replaced one stays in `records`, unpublished). Only while the
    // slot table refers to the records under construction.
    void forget_slot_record(std::int32_t index);
    // Retires the records under construction and a publication in progress (its folded texts
    // too), and forgets where the build's finish stood.
    void drop_build_lists();

    std::int64_t now() const { return clock(); }

    // The build in progress now (meaningful while the state is "building").
    BuildTicket ticket() const { return BuildTicket{context.generation, build_serial}; }
    // True while the state is "building" and the build in progress is the one `ticket` names.
    bool runs(const BuildTicket& ticket) const {
        return state == kStateBuilding && context.generation == ticket.generation && build_serial == ticket.serial;
    }

    std::int32_t state = kStateEmpty;
    BuildContext context;
    BuildCounters counters;
    std::vector<SearchRecord> records;  // under construction
    std::size_t live_records = 0;       // slots with a record under construction
    BuildFinish finish;
    // Per flat slot, what the build (or a storage reconcile since) read there. Once "ready", a
    // slot's record is the published record whose page and slotIndex are that slot, and every
    // published record is its slot's record: a build publishes one record per slot it read an
    // identity in, and a storage reconcile moves records and slot records together.
    SlotTable slot_table;
    std::vector<std::int32_t> missing_pages;
    HydrationContext hydration;
    bool holds_record = false;
    SearchIndex index;
    std::string reason;
    TextMap<std::u16string> localized_name_cache;
    TextMap<std::u16string> partner_skill_name_cache;
    TextMap<std::u16string> active_skill_name_cache;
    TextMap<std::u16string> passive_skill_name_cache;
    TextMap<SpeciesMetadata> species_metadata_cache;
    std::vector<host::FWeakObjectPtr> slot_hints;
    std::vector<host::FWeakObjectPtr> storage_hints;
    TextMap<std::u16string> nickname_hints;
    std::vector<std::pair<host::FWeakObjectPtr, std::u16string>> nickname_hint_queue;
    TimingCounters timing;
    bool default_filter = false;
    bool active_requested = false;
    bool active_skills_ready = false;
    // Rises with every reset_database (so with every new build); never goes back.
    std::uint64_t build_serial = 0;
    RetiredLists retired;
    // Records the publication moved (each also compared and digested) and retired elements
    // destroyed, counting four position table slots made ready as one record; never goes back.
    // Work-counting clocks in tests and benchmarks read it.
    std::uint64_t records_touched = 0;
    // Texts the publications folded into the query texts (a text counted once per category it is
    // searched in); never goes back. Work-counting clocks read it beside records_touched.
    std::uint64_t texts_folded = 0;

    // The clock Begin and Step read; the platform's steady clock unless a test sets another.
    SteadyClock clock;
};

// The process-wide database, constructed when the library is loaded. Called on the game thread,
// it first applies a reset requested from another thread (request_reset), so that no snapshot
// work runs on a database an Invalidate has reset. Game thread only, like the database.
SnapshotDatabase& snapshot_database();

// Invalidate off the game thread: requests a reset_database that the game thread applies at its
// next snapshot_database() call, before any other snapshot work. Safe on any thread; requests
// made before the game thread gets to one are applied once.
void request_reset();
// Whether a requested reset waits for the game thread (for tests). Safe on any thread.
bool reset_requested();

// Destroys up to `limit` elements of the database's retired lists (counted in records_touched).
// Begin and Step call it; the query layer calls it on each Query. Never call it from a tick
// callback.
void release_retired(SnapshotDatabase& db, std::size_t limit = kCallReleaseElements);

// For tests: a database as freshly loaded (empty state, empty SearchIndex with revision 0,
// empty caches, the platform clock).
void reset_snapshot_database_for_tests();

}  // namespace lumora::snapshot
