#pragma once
// The published snapshot: one SearchRecord per occupied box slot, in (page, slotIndex, stableId)
// order, with a map from stableId to position, a revision counter and two digests.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lumora/snapshot/folded_texts.hpp"
#include "lumora/snapshot/stable_id.hpp"

namespace lumora::snapshot {

// Hash for UTF-16 keys that also accepts views, so lookups by a view allocate nothing.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view text) const noexcept { return std::hash<std::u16string_view>{}(text); }
};

// A map keyed by owned UTF-16 text, searchable by std::u16string_view.
template <class Value>
using TextMap = std::unordered_map<std::u16string, Value, TextHash, std::equal_to<>>;

// The texts of a record as separate strings: the shape a record's texts are gathered in (the
// build's hydration fills one and reuses its room) before SearchRecord packs them.
struct RecordTexts {
    std::u16string numberText;
    std::vector<std::u16string> speciesNames;
    std::u16string nickname;
    std::vector<std::u16string> partnerTexts;
    std::vector<std::u16string> activeSkillNames;
    std::vector<std::u16string> passiveSkillNames;

    // Empties every text and list.
    void clear();
    friend bool operator==(const RecordTexts&, const RecordTexts&) = default;
};

// A list of texts held by a record: a forward range of views into the record's text block, valid
// while the record lives and its texts are unchanged.
class TextList {
public:
    class iterator {
    public:
        using value_type = std::u16string_view;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        std::u16string_view operator*() const;
        iterator& operator++();
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.left_ == b.left_; }

    private:
        friend class TextList;
        iterator(const char16_t* at, std::size_t left) : at_(at), left_(left) {}
        const char16_t* at_ = nullptr;
        std::size_t left_ = 0;
    };

    TextList() = default;
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    iterator begin() const { return iterator(first_, count_); }
    iterator end() const { return iterator(nullptr, 0); }
    // The first text; the list must not be empty.
    std::u16string_view front() const { return *begin(); }
    // Text `k` (k < size()), found by walking the texts before it.
    std::u16string_view operator[](std::size_t k) const;
    std::vector<std::u16string> to_vector() const;

    friend bool operator==(const TextList& a, const TextList& b);
    friend bool operator==(const TextList& a, const std::vector<std::u16string>& b);

private:
    friend class SearchRecord;
    TextList(const char16_t* first, std::size_t count) : first_(first), count_(count) {}
    const char16_t* first_ = nullptr;
    std::size_t count_ = 0;
};

// One occupied box slot. All texts are UTF-16. The texts live in one heap block per record (none
// for a record without texts): the counts of the four lists, then each text as its length and its
// units, in the order the content digest feeds them. The block is rewritten whole by the setters,
// so reading is cheap and changing a text costs the record's texts.
class SearchRecord {
    std::unique_ptr<char16_t[]> texts_;  // first, so that the record packs into 56 bytes

public:
    StableId stableId;          // "<PlayerUId hex>:<InstanceId hex>", never empty once published
    std::int32_t page = 0;      // flat slot index / slots per page
    std::int32_t slotIndex = 0; // flat slot index % slots per page + 1
    bool matchesFilter = true;

    SearchRecord() = default;
    SearchRecord(const SearchRecord& other);
    SearchRecord(SearchRecord&&) noexcept = default;
    SearchRecord& operator=(const SearchRecord& other);
    SearchRecord& operator=(SearchRecord&&) noexcept = default;
    ~SearchRecord() = default;

    std::u16string_view numberText() const;  // "" or "<n>\n<n:03>"
    TextList speciesNames() const;
    std::u16string_view nickname() const;
    TextList partnerTexts() const;
    TextList activeSkillNames() const;
    TextList passiveSkillNames() const;

    // Every text at once: one allocation (none when every text and list is empty).
    void set_texts(const RecordTexts& texts);
    RecordTexts texts() const;
    // One text or list; the others stay.
    void set_number_text(std::u16string_view text);
    void set_species_names(std::vector<std::u16string> names);
    void set_nickname(std::u16string_view text);
    void set_partner_texts(std::vector<std::u16string> texts);
    void set_active_skill_names(std::vector<std::u16string> names);
    void set_passive_skill_names(std::vector<std::u16string> names);

    friend bool operator==(const SearchRecord& a, const SearchRecord& b);

private:
    // The units of the text block (0 without one).
    std::size_t block_units() const;
    // Where field `field` (0 number, 1 species, 2 nickname, 3 partner, 4 active, 5 passive)
    // starts in the block, and its number of texts.
    TextList field(int field) const;
};

// The text of the catalogue number: the decimal number, a line feed, the number zero-padded to
// at least three digits ("7\n007", "123\n123").
std::u16string number_text(std::int32_t number);

// The four flags an update in place reports.
struct UpdateResult {
    bool found = false;
    bool changedName = false;
    bool changedActive = false;
    bool changedPassive = false;
};

// The digest start value; both digests of an empty index.
inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// 64-bit FNV-1a over the byte stream the digests are defined on.
class DigestStream {
public:
    DigestStream() = default;
    // Resumes a stream whose value() was `state`: feeding it the rest of the bytes gives the
    // value of the whole stream.
    explicit DigestStream(std::uint64_t state) : hash_(state) {}
    std::uint64_t value() const { return hash_; }
    void byte(std::uint8_t b) { hash_ = (hash_ ^ b) * kFnvPrime; }
    // The low 32 bits of `v`, least significant byte first.
    void u32(std::uint64_t v) {
        for (int shift = 0; shift < 32; shift += 8) byte(static_cast<std::uint8_t>(v >> shift));
    }
    // The number of code units, then each unit as a u32.
    void text(std::u16string_view s) {
        u32(s.size());
        for (char16_t unit : s) u32(unit);
    }
    // The text of `id`, as text() feeds it.
    void text(const StableId& id) {
        StableId::Buffer buffer;
        text(id.text(buffer));
    }
    // The number of entries, then each entry as text.
    void list(const TextList& entries) {
        u32(entries.size());
        for (std::u16string_view entry : entries) text(entry);
    }

private:
    std::uint64_t hash_ = kFnvOffsetBasis;
};

// One record's part of each digest stream (after the record count).
void feed_topology(DigestStream& stream, const SearchRecord& record);
void feed_content(DigestStream& stream, const SearchRecord& record);

// FNV-1a over the record count, then each record's stableId, page and slotIndex.
std::uint64_t topology_digest(const std::vector<SearchRecord>& records);
// FNV-1a over the record count, then every field of each record in declaration order, the last
// one a byte 1 or 0 for matchesFilter.
std::uint64_t content_digest(const std::vector<SearchRecord>& records);
// The digest as pushed to Lua: 16 lowercase hexadecimal digits.
std::string digest_text(std::uint64_t digest);

// The value of both digest streams before one record: after the record count and every earlier
// record.
struct StreamStates {
    std::uint64_t topology = kFnvOffsetBasis;
    std::uint64_t content = kFnvOffsetBasis;
};

// One change of SearchIndex::patch: the record `stableId` becomes `record` (replaced or added), or
// is taken out when `record` is empty.
struct RecordChange {
    StableId stableId;
    std::optional<SearchRecord> record;
};

// Where a patch changed the list: positions [first, end) of the new list hold every record it
// added, replaced or moved; every record outside them kept its position and content.
struct PatchedRange {
    std::size_t first = 0;
    std::size_t end = 0;
};

// What the last rise of an index's revision changed, for caches that follow the records by
// position: records [first, old_end) of the list at revision `from` became [first, new_end) at
// revision from + 1; every record before `first` kept its position and content, every record
// from `old_end` on kept its content and moved by new_end - old_end.
struct RevisionStep {
    std::uint64_t from = 0;
    std::size_t first = 0;
    std::size_t old_end = 0;
    std::size_t new_end = 0;
};

// The positions map of a published record list: finds a record's position by its stableId
// without a node per record. Probing is linear from the stableId's hash.
class PositionTable {
public:
    // Indexes `records` afresh. False (the table then holds nothing) when a stableId is empty or
    // appears twice.
    bool build(const std::vector<SearchRecord>& records);
    // The position of `stable_id` in the `records` the table was built over.
    std::optional<std::size_t> find(const std::vector<SearchRecord>& records, const StableId& stable_id) const;

    // Building piece by piece, for a list that grows one record at a time. `reserve_for` makes
    // room for `count` records in one allocation (none when the table's room suffices) and
    // empties the table; `fill` then marks up to `limit` more slots free and answers true once
    // every slot is (only then may `insert` run).
    void reserve_for(std::size_t count);
    // Empties the table, keeping its room.
    void reset() {
        slots_.clear();
        capacity_ = 0;
    }
    bool fill(std::size_t limit);
    std::size_t filled_slots() const { return slots_.size(); }
    // Enters records[position]. False, with nothing entered, when its stableId is empty or
    // already entered.
    bool insert(const std::vector<SearchRecord>& records, std::size_t position);
    // Takes records[position] out (it must have been entered), moving later entries of its probe
    // run back so that no lookup needs a marker.
    void erase(const std::vector<SearchRecord>& records, std::size_t position);
    // The slot holding `position`, entered under `stable_id`; asks nothing of the records, so it
    // may run while they are rearranged. Requires the entry to be there.
    std::size_t slot_of(const StableId& stable_id, std::size_t position) const;
    // Makes `slot` (from slot_of) hold `position`.
    void set_slot(std::size_t slot, std::size_t position) { slots_[slot] = static_cast<std::uint32_t>(position); }
    // Whether `count` records keep the load at most one half.
    bool holds(std::size_t count) const { return !slots_.empty() && count * 2 <= slots_.size(); }

private:
    static constexpr std::uint32_t kEmpty = 0xffffffffu;
    static std::size_t capacity_for(std::size_t count);
    std::vector<std::uint32_t> slots_;  // record positions; kEmpty marks a free slot
    std::size_t capacity_ = 0;          // slots once filled
};

class SearchIndex;

// A record list published piece by piece, so that no single call pays for a whole box: the list
// is allocated once at its exact size, each added record enters a pending position table, is
// compared with the current record at its position, feeds both digest streams (their states
// before each record are kept, 16 bytes a record) and has its texts folded into pending query
// texts; SearchIndex::commit then swaps list, positions, digests and folded texts in constant
// time. The result is exactly what publish_snapshot gives for the same (sorted) records.
class IndexPublication {
public:
    // Begins a publication of exactly `count` records: one allocation for the list, one for the
    // stream states, one for the position table (which `prepare` then readies).
    void start(std::size_t count);
    bool started() const { return started_; }
    // Readies up to `limit` more position slots; true once the table is ready for `add`.
    bool prepare(std::size_t limit) { return positions_.fill(limit); }
    std::size_t prepared_slots() const { return positions_.filled_slots(); }
    // Appends `record` and folds its texts. Records come in publication order: (page, slotIndex,
    // stableId), as publish_snapshot sorts them. False, with nothing appended, when its stableId
    // is empty or was added before, or when all `count` records are in.
    bool add(SearchRecord&& record, const SearchIndex& current);
    std::size_t size() const { return records_.size(); }
    bool complete() const { return started_ && records_.size() == count_; }
    // Texts folded since start (every category counted).
    std::uint64_t texts_folded() const { return texts_folded_; }
    // The folded texts it holds: the ones folded so far, or after a commit the ones the index let
    // go of (or its own, when the index kept its texts). It holds none afterwards.
    FoldedTexts take_folded();
    // The list it holds: the records added so far, or after a commit the list the index let go
    // of. The publication is empty afterwards (folded texts not taken before are destroyed) but
    // keeps the room of its stream states and position table, which the next `start` reuses: a
    // build's tables are a box's worth of touched pages, whose freeing and fresh allocation cost
    // a unit or a Begin up to a millisecond.
    std::vector<SearchRecord> take_records();

private:
    friend class SearchIndex;
    std::vector<SearchRecord> records_;
    std::vector<StreamStates> states_;  // before each record of `records_`
    PositionTable positions_;
    FoldedTexts folded_;
    DigestStream topology_;
    DigestStream content_;
    std::uint64_t texts_folded_ = 0;
    std::size_t count_ = 0;
    bool started_ = false;
    bool same_ = true;  // every record added so far equals the current record at its position
    // The first and last position whose record differs from the current one there (or has none).
    std::size_t first_differing_ = 0;
    std::size_t last_differing_ = 0;
};

class SearchIndex {
public:
    // Sorts `records` stably by (page, slotIndex, stableId by code units, shorter prefix first)
    // and publishes them. False, with records, map and revision untouched, when a record has an
    // empty stableId or two share one. When the sorted list equals the current records nothing
    // is replaced and the revision stays; otherwise the list replaces them and the revision rises
    // by 1. `records` is consumed in every case.
    bool publish_snapshot(std::vector<SearchRecord>&& records);
    // Publishes a complete publication in constant time, with publish_snapshot's outcome: when
    // its records equal the current ones nothing is replaced (the publication keeps its own list
    // and folded texts) and the revision stays, else list, positions, digests and folded texts
    // are swapped in, the revision rises by 1 and the publication holds the replaced ones. Either
    // way the publication's list and folded texts are left for the caller to take
    // (IndexPublication::take_folded, take_records) and free. True when replaced.
    bool commit(IndexPublication& publication);

    // Applies `changes` as publish_snapshot would publish the current records with the changes
    // made, with its outcome: the revision rises by 1 when the list differs, else nothing is
    // replaced. False, with nothing changed, when a change's stableId is empty or appears twice,
    // or its record names another stableId. A change that leaves its record as it is (or takes
    // out a stableId the index lacks) changes nothing. Costs the records between the first and
    // the last place a change touches, and when the count changes the records after them too;
    // the position table is rebuilt only when it would be more than half full. `changes` is
    // consumed in every case. When the list changed and `range` is given, it receives where.
    // The folded texts of a category are folded again only when a change touched its texts or
    // moved records: the runs of the changed records (FoldedCategory::replace).
    bool patch(std::vector<RecordChange>&& changes, PatchedRange* range = nullptr);

    // Replaces the nickname, active and passive skill names of the record `stable_id` where they
    // differ, and raises the revision once when anything changed. Nothing else is touched but
    // the record's run in the folded texts of the categories it changed.
    UpdateResult update_in_place(const StableId& stable_id, std::u16string_view nickname,
                                 const std::vector<std::u16string>& active, const std::vector<std::u16string>& passive);

    // The position of the record `stable_id` (a text converts to a StableId, without allocating
    // when it is in the game's form).
    std::optional<std::size_t> find(const StableId& stable_id) const;
    std::size_t record_count() const { return records_.size(); }
    std::uint64_t revision() const { return revision_; }
    // What the revision's last rise changed (all zero before the first).
    const RevisionStep& last_step() const { return last_step_; }
    // Different for every index made (a copy or a move carries it along): revisions compare
    // within one lineage only.
    std::uint64_t lineage() const { return lineage_; }
    const std::vector<SearchRecord>& records() const { return records_; }
    // The current records' folded texts of `category` (a publication, a patch and an update in
    // place keep them current). Folded afresh here only when the folds were forgotten since
    // (forget_folds, for tests and benchmarks).
    const FoldedCategory& folded_texts(TextCategory category) const;
    // The bytes the folded texts of every category hold.
    std::size_t folded_bytes() const { return folded_.bytes(); }
    // Texts folded by the index itself since it was made (publish_snapshot, patches, updates in
    // place, folding afresh; a text counted once per category; a publication's folding is not
    // counted); read by tests and benchmarks.
    std::uint64_t texts_folded() const { return texts_folded_; }
    // Both digests of the current records. The streams' states before each record are kept, so
    // the first demand after a change feeds the streams from the first changed record on only
    // (from the start when the count changed: it leads both streams); status tables that report
    // an unchanged index cost nothing.
    std::uint64_t topology_digest() const { return digests().topology; }
    std::uint64_t content_digest() const { return digests().content; }
    // Records fed to a digest stream since the index was made (a record fed to both counts
    // twice; a publication's feeding is not counted); read by tests and benchmarks.
    std::uint64_t records_digested() const { return records_digested_; }

private:
    struct Digests {
        std::uint64_t topology;
        std::uint64_t content;
    };
    const Digests& digests() const;

    static constexpr std::size_t kClean = static_cast<std::size_t>(-1);
    // The digests need the streams fed again from record `position` on (all of them when
    // `topology`, else the content stream only).
    void mark_changed(std::size_t position, bool topology);

    mutable Digests digests_{kFnvOffsetBasis, kFnvOffsetBasis};
    // Per record, the streams' states before it; valid below the dirty positions.
    mutable std::vector<StreamStates> states_;
    // The first record each stream must be fed again from; kClean when its digest is current.
    mutable std::size_t topology_dirty_ = 0;
    mutable std::size_t content_dirty_ = 0;
    mutable std::uint64_t records_digested_ = 0;
    mutable std::uint64_t texts_folded_ = 0;
    std::vector<SearchRecord> records_;
    // Mutable only for folding afresh after forgotten folds (folded_texts).
    mutable FoldedTexts folded_;
    // stableId -> position: open addressing over the records' own stableIds, 4 bytes a slot at a
    // load of at most one half. Valid while `records_` is only replaced as a whole
    // and no stableId changes in place.
    PositionTable positions_;
    std::uint64_t revision_ = 0;
    RevisionStep last_step_;
    std::uint64_t lineage_ = next_lineage();

    static std::uint64_t next_lineage();
    // Raises the revision by 1; the records [first, old_end) became [first, new_end).
    void step_revision(std::size_t first, std::size_t old_end, std::size_t new_end);
};

}  // namespace lumora::snapshot
