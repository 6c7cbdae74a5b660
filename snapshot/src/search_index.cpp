/*
 * Keeps the search index's per-record texts in one packed UTF-16 block per record, and holds the
 * sorted list of records behind an open-addressing table that maps each stableId to its position.
 * A whole list arrives either through publish_snapshot or through an IndexPublication, which is
 * started with a count, fed records with add and then handed to commit. Smaller edits go through
 * patch or update_in_place. Each change steps the revision, updates the folded texts and marks the
 * lowest position whose digest streams must be fed again. digests() replays only from that
 * position, using the stream state saved before each record.
 */
#include "lumora/snapshot/search_index.hpp"

#include <algorithm>
#include <atomic>
#include <array>
#include <cstdio>
#include <cstring>

namespace lumora::snapshot {

// Gives the number, a newline, then the number padded to three digits, so 7 becomes "7\n007" and
// 1234 becomes "1234\n1234"; each byte is widened to one UTF-16 unit.
std::u16string number_text(std::int32_t number) {
    char digits[32];
    const int length = std::snprintf(digits, sizeof digits, "%d\n%03d", number, number);
    return std::u16string(digits, digits + length);
}

void RecordTexts::clear() {
    numberText.clear();
    speciesNames.clear();
    nickname.clear();
    partnerTexts.clear();
    activeSkillNames.clear();
    passiveSkillNames.clear();
}

namespace {

// A length or count in the text block: one unit below 0x8000, else two units (the high bit
// marks the first, which holds bits 16..30).
constexpr std::size_t kOneUnitLimit = 0x8000;

// Each value below 2^31 fits this code: one unit up to 0x7fff, two units from 0x8000 on.
std::size_t code_units(std::size_t value) { return value < kOneUnitLimit ? 1 : 2; }

// For example 0x12345 is written as 0x8001 then 0x2345, and 0x7fff as the single unit 0x7fff.
char16_t* write_code(char16_t* at, std::size_t value) {
    if (value < kOneUnitLimit) {
        *at++ = static_cast<char16_t>(value);
    } else {
        *at++ = static_cast<char16_t>(0x8000 | (value >> 16));
        *at++ = static_cast<char16_t>(value & 0xffff);
    }
    return at;
}

// Reverses write_code: a first unit with its high bit set brings in a second unit, so 0x8001,
// 0x2345 reads back as (0x0001 << 16) | 0x2345 = 0x12345.
const char16_t* read_code(const char16_t* at, std::size_t& value) {
    if (*at < kOneUnitLimit) {
        value = *at;
        return at + 1;
    }
    value = (static_cast<std::size_t>(*at & 0x7fff) << 16) | at[1];
    return at + 2;
}

// Past one text (its length code and units).
const char16_t* skip_text(const char16_t* at) {
    std::size_t length = 0;
    at = read_code(at, length);
    return at + length;
}

// The fields of the block in their order: 0 number, 1 species, 2 nickname, 3 partner, 4 active,
// 5 passive. The lists' counts lead the block in that order.
constexpr int kFields = 6;
// Fields that are false here hold exactly one text and have no count in the block.
constexpr bool kIsList[kFields] = {false, true, false, true, true, true};

// One field's texts as views, for packing.
struct FieldSource {
    // Exactly one of single and list is set; the single case counts as a list of one.
    const std::u16string* single = nullptr;
    const std::vector<std::u16string>* list = nullptr;
    std::size_t count() const { return list ? list->size() : 1; }
    const std::u16string& at(std::size_t k) const { return list ? (*list)[k] : *single; }
};

// A record whose texts are all empty gets no block (nullptr), which keeps packing canonical.
// Otherwise the block is the four list counts, then each text as a length code followed by its
// units. For example, number "7\n007" with one species "Ab" and nothing else packs to 4 + (1 + 5)
// + (1 + 2) + 1 = 14 units.
std::unique_ptr<char16_t[]> pack(const RecordTexts& t) {
    const FieldSource fields[kFields] = {{&t.numberText, nullptr},   {nullptr, &t.speciesNames},
                                         {&t.nickname, nullptr},     {nullptr, &t.partnerTexts},
                                         {nullptr, &t.activeSkillNames}, {nullptr, &t.passiveSkillNames}};
    if (t.numberText.empty() && t.nickname.empty() && t.speciesNames.empty() && t.partnerTexts.empty() &&
        t.activeSkillNames.empty() && t.passiveSkillNames.empty())
        return nullptr;
    // The first pass sizes the block exactly, so the second pass writes every unit and the block
    // needs no initialisation.
    std::size_t units = 0;
    for (const FieldSource& field : fields) {
        if (field.list) units += code_units(field.list->size());
        for (std::size_t k = 0; k < field.count(); ++k) units += code_units(field.at(k).size()) + field.at(k).size();
    }
    auto block = std::make_unique_for_overwrite<char16_t[]>(units);
    char16_t* at = block.get();
    // All four counts are written before any text, so field() can read them without knowing the
    // text lengths.
    for (const FieldSource& field : fields)
        if (field.list) at = write_code(at, field.list->size());
    for (const FieldSource& field : fields) {
        for (std::size_t k = 0; k < field.count(); ++k) {
            const std::u16string& text = field.at(k);
            at = write_code(at, text.size());
            std::memcpy(at, text.data(), text.size() * sizeof(char16_t));
            at += text.size();
        }
    }
    return block;
}

}  // namespace

// at_ points at a text's length code; the view covers the units that follow it inside the record's
// block.
std::u16string_view TextList::iterator::operator*() const {
    std::size_t length = 0;
    const char16_t* units = read_code(at_, length);
    return std::u16string_view(units, length);
}

TextList::iterator& TextList::iterator::operator++() {
    at_ = skip_text(at_);
    --left_;
    return *this;
}

// Finding the k-th text walks past every earlier one, so indexing is linear in k.
std::u16string_view TextList::operator[](std::size_t k) const {
    iterator it = begin();
    while (k-- > 0) ++it;
    return *it;
}

std::vector<std::u16string> TextList::to_vector() const {
    std::vector<std::u16string> out;
    out.reserve(count_);
    for (std::u16string_view text : *this) out.emplace_back(text);
    return out;
}

// Texts are compared by content, so two lists in different blocks are equal when their texts match
// in order.
bool operator==(const TextList& a, const TextList& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const TextList& a, const std::vector<std::u16string>& b) {
    if (a.size() != b.size()) return false;
    auto other = b.begin();
    for (std::u16string_view text : a)
        if (text != *other++) return false;
    return true;
}

// With no block, every field is an empty list. Otherwise the counts are read first (singles count
// as 1), then every text of the earlier fields is skipped. The cost therefore grows with the texts
// before the wanted field, which must be 0 to 5.
TextList SearchRecord::field(int wanted) const {
    if (!texts_) return TextList();
    const char16_t* at = texts_.get();
    std::size_t counts[kFields];
    for (int f = 0; f < kFields; ++f) {
        counts[f] = 1;
        if (kIsList[f]) at = read_code(at, counts[f]);
    }
    for (int f = 0; f < wanted; ++f)
        for (std::size_t k = 0; k < counts[f]; ++k) at = skip_text(at);
    return TextList(at, counts[wanted]);
}

// The block's length is not stored; it is found by walking to the end of the last field's texts. A
// block always has at least six units (four counts and two single length codes), so 0 means the
// record has no block.
std::size_t SearchRecord::block_units() const {
    if (!texts_) return 0;
    const TextList last = field(kFields - 1);
    const char16_t* at = last.first_;
    for (std::size_t k = 0; k < last.size(); ++k) at = skip_text(at);
    return static_cast<std::size_t>(at - texts_.get());
}

// Only block_units() units are copied, and a record without a block stays without one.
SearchRecord::SearchRecord(const SearchRecord& other)
    : stableId(other.stableId), page(other.page), slotIndex(other.slotIndex), matchesFilter(other.matchesFilter) {
    if (const std::size_t units = other.block_units()) {
        texts_ = std::make_unique_for_overwrite<char16_t[]>(units);
        std::memcpy(texts_.get(), other.texts_.get(), units * sizeof(char16_t));
    }
}

// Copying first and then moving means a copy that fails leaves this record as it was.
SearchRecord& SearchRecord::operator=(const SearchRecord& other) {
    if (this != &other) {
        SearchRecord copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The single fields read as empty when there is no block, since field() would give an empty list
// with no front.
std::u16string_view SearchRecord::numberText() const { return texts_ ? field(0).front() : std::u16string_view(); }
TextList SearchRecord::speciesNames() const { return field(1); }
std::u16string_view SearchRecord::nickname() const { return texts_ ? field(2).front() : std::u16string_view(); }
TextList SearchRecord::partnerTexts() const { return field(3); }
TextList SearchRecord::activeSkillNames() const { return field(4); }
TextList SearchRecord::passiveSkillNames() const { return field(5); }

// The whole block is rebuilt from the given texts; all-empty texts drop it to nullptr.
void SearchRecord::set_texts(const RecordTexts& texts) { texts_ = pack(texts); }

RecordTexts SearchRecord::texts() const {
    RecordTexts t;
    t.numberText = numberText();
    t.speciesNames = speciesNames().to_vector();
    t.nickname = nickname();
    t.partnerTexts = partnerTexts().to_vector();
    t.activeSkillNames = activeSkillNames().to_vector();
    t.passiveSkillNames = passiveSkillNames().to_vector();
    return t;
}

// Every setter unpacks all texts, changes one field and repacks, so each call costs a full repack.
void SearchRecord::set_number_text(std::u16string_view text) {
    RecordTexts t = texts();
    t.numberText = text;
    set_texts(t);
}

void SearchRecord::set_species_names(std::vector<std::u16string> names) {
    RecordTexts t = texts();
    t.speciesNames = std::move(names);
    set_texts(t);
}

void SearchRecord::set_nickname(std::u16string_view text) {
    RecordTexts t = texts();
    t.nickname = text;
    set_texts(t);
}

void SearchRecord::set_partner_texts(std::vector<std::u16string> texts_in) {
    RecordTexts t = texts();
    t.partnerTexts = std::move(texts_in);
    set_texts(t);
}

void SearchRecord::set_active_skill_names(std::vector<std::u16string> names) {
    RecordTexts t = texts();
    t.activeSkillNames = std::move(names);
    set_texts(t);
}

void SearchRecord::set_passive_skill_names(std::vector<std::u16string> names) {
    RecordTexts t = texts();
    t.passiveSkillNames = std::move(names);
    set_texts(t);
}

// Packing is canonical (one block for given texts, none without texts), so equal texts are equal
// blocks.
bool operator==(const SearchRecord& a, const SearchRecord& b) {
    // The cheap fields are compared first; the blocks are compared by length and then unit by
    // unit.
    if (a.page != b.page || a.slotIndex != b.slotIndex || a.matchesFilter != b.matchesFilter ||
        a.stableId != b.stableId)
        return false;
    const std::size_t units = a.block_units();
    return units == b.block_units() &&
           (units == 0 || std::memcmp(a.texts_.get(), b.texts_.get(), units * sizeof(char16_t)) == 0);
}

// The order in which fields are fed fixes the digest values, so changing it changes every digest.
// IndexPublication and SearchIndex::digests() depend on these same feeds.
void feed_topology(DigestStream& stream, const SearchRecord& r) {
    stream.text(r.stableId);
    stream.u32(static_cast<std::uint32_t>(r.page));
    stream.u32(static_cast<std::uint32_t>(r.slotIndex));
}

// Content includes the topology feed, so a change of position also changes the content digest.
void feed_content(DigestStream& stream, const SearchRecord& r) {
    feed_topology(stream, r);
    stream.text(r.numberText());
    stream.list(r.speciesNames());
    stream.text(r.nickname());
    stream.list(r.partnerTexts());
    stream.list(r.activeSkillNames());
    stream.list(r.passiveSkillNames());
    stream.byte(r.matchesFilter ? 1 : 0);
}

// The record count is fed first, as IndexPublication::start and digests() also do, so their
// streams give the same values for the same list.
std::uint64_t topology_digest(const std::vector<SearchRecord>& records) {
    DigestStream stream;
    stream.u32(records.size());
    for (const SearchRecord& r : records) feed_topology(stream, r);
    return stream.value();
}

std::uint64_t content_digest(const std::vector<SearchRecord>& records) {
    DigestStream stream;
    stream.u32(records.size());
    for (const SearchRecord& r : records) feed_content(stream, r);
    return stream.value();
}

// Gives 16 lowercase hex digits, zero-padded, so 0x2a becomes "000000000000002a".
std::string digest_text(std::uint64_t digest) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
    return std::string(text, 16);
}

namespace {

std::size_t hash_of(const StableId& id) { return id.hash(); }

// Publication order: page, slotIndex, then stableId by code unit values, a prefix first.
bool before(const SearchRecord& a, const SearchRecord& b) {
    if (a.page != b.page) return a.page < b.page;
    if (a.slotIndex != b.slotIndex) return a.slotIndex < b.slotIndex;
    return a.stableId < b.stableId;
}

}  // namespace

// Gives the smallest power of two that is at least 8 and at least twice the count: 0 gives 8, and
// 5 gives 16. The table is therefore at most half full, so each probe run ends at an empty slot.
std::size_t PositionTable::capacity_for(std::size_t count) {
    std::size_t capacity = 8;
    while (capacity < count * 2) capacity *= 2;
    return capacity;
}

// This leaves the table with no slots. fill() must bring it to capacity before insert or find,
// because their masks need the slot count to be a power of two.
void PositionTable::reserve_for(std::size_t count) {
    capacity_ = capacity_for(count);
    slots_.clear();
    slots_.reserve(capacity_);
}

// Slots can be added in several steps of at most limit each; the call returns true once all
// capacity_ slots exist.
bool PositionTable::fill(std::size_t limit) {
    const std::size_t add = std::min(limit, capacity_ - slots_.size());
    slots_.insert(slots_.end(), add, kEmpty);
    return slots_.size() == capacity_;
}

// Linear probing from the id's hash. An empty stableId or one already present is refused, and the
// table is left as it was. Slots store positions into records, so the records at those positions
// must not have moved since they were inserted.
bool PositionTable::insert(const std::vector<SearchRecord>& records, std::size_t position) {
    const StableId& id = records[position].stableId;
    if (id.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash_of(id) & mask;
    for (; slots_[slot] != kEmpty; slot = (slot + 1) & mask)
        if (records[slots_[slot]].stableId == id) return false;
    slots_[slot] = static_cast<std::uint32_t>(position);
    return true;
}

// The entry must be present: the probe runs until it meets the slot holding this position and does
// not stop at an empty slot.
std::size_t PositionTable::slot_of(const StableId& stable_id, std::size_t position) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash_of(stable_id) & mask;
    while (slots_[slot] != position) slot = (slot + 1) & mask;
    return slot;
}

// Backward-shift deletion: walking on from the freed slot, an entry moves back into it unless its
// home slot lies cyclically between the freed slot (exclusive) and the entry (inclusive), where
// moving it would put it before its home; the entry's own slot is then the one freed.
void PositionTable::erase(const std::vector<SearchRecord>& records, std::size_t position) {
    // For example, with mask 7, a hole at 6 and an entry at 1 whose home is 6: the wrapped test (6
    // < 6 || 6 <= 1) is false, so the entry moves into slot 6.
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = slot_of(records[position].stableId, position);
    for (std::size_t next = (hole + 1) & mask; slots_[next] != kEmpty; next = (next + 1) & mask) {
        const std::size_t home = hash_of(records[slots_[next]].stableId) & mask;
        const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (stays) continue;
        slots_[hole] = slots_[next];
        hole = next;
    }
    slots_[hole] = kEmpty;
}

// Any empty or duplicate stableId fails the build and leaves the table with no slots, so find()
// then gives nullopt.
bool PositionTable::build(const std::vector<SearchRecord>& records) {
    reserve_for(records.size());
    fill(capacity_);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!insert(records, i)) {
            slots_.clear();
            return false;
        }
    }
    return true;
}

// An empty table finds nothing. Otherwise the probe stops at the first empty slot, which the
// half-full sizing ensures exists.
std::optional<std::size_t> PositionTable::find(const std::vector<SearchRecord>& records,
                                               const StableId& stable_id) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash_of(stable_id) & mask; slots_[slot] != kEmpty; slot = (slot + 1) & mask)
        if (records[slots_[slot]].stableId == stable_id) return slots_[slot];
    return std::nullopt;
}

// The given list replaces the index only if every stableId is present and distinct; otherwise
// nothing changes and the result is false. A list equal to the current one is accepted without
// stepping the revision.
bool SearchIndex::publish_snapshot(std::vector<SearchRecord>&& given) {
    std::vector<SearchRecord> records = std::move(given);
    // A build hands its records over in slot order, already sorted: the check spares the sort's
    // buffer and moves.
    if (!std::is_sorted(records.begin(), records.end(), before))
        std::stable_sort(records.begin(), records.end(), before);

    // The table is built before the index is touched, so a refused list leaves every member as it
    // was.
    PositionTable positions;
    if (!positions.build(records)) return false;

    if (records == records_) return true;
    // Moving the vector keeps its element buffer, so the map's views stay valid.
    // The build reserved room for every slot; empty slots' room is not kept for the index's life.
    if (records.capacity() - records.size() > records.size() / 8) records.shrink_to_fit();
    // The revision step covers the whole list, from 0 to the old and the new counts.
    step_revision(0, records_.size(), records.size());
    records_ = std::move(records);
    positions_ = std::move(positions);
    texts_folded_ += folded_.rebuild(records_);
    // Dropping the saved stream states makes the states' size differ from the count, so the next
    // digests() feeds both streams from the start.
    std::vector<StreamStates>().swap(states_);
    mark_changed(0, true);
    return true;
}

// Seeds both streams with the count, as topology_digest and content_digest do. Once all count
// records are added, the streams therefore hold those functions' values for the added list. same_
// stays true only while every added record equals the current index's record at the same position.
void IndexPublication::start(std::size_t count) {
    records_ = std::vector<SearchRecord>();
    records_.reserve(count);
    states_.clear();
    states_.reserve(count);
    positions_.reserve_for(count);
    folded_ = FoldedTexts();
    folded_.reserve(count);
    texts_folded_ = 0;
    topology_ = DigestStream();
    content_ = DigestStream();
    topology_.u32(count);
    content_.u32(count);
    count_ = count;
    started_ = true;
    same_ = true;
    first_differing_ = 0;
    last_differing_ = 0;
}

bool IndexPublication::add(SearchRecord&& record, const SearchIndex& current) {
    // At most count records are taken; any further record is refused.
    if (records_.size() >= count_) return false;
    const std::size_t position = records_.size();
    // The table compares the stableIds of the list's records; a refused record is taken back out
    // at once.
    records_.push_back(std::move(record));
    if (!positions_.insert(records_, position)) {
        records_.pop_back();
        return false;
    }
    // The state before each record is saved, matching what digests() stores in states_[i], so the
    // index can later feed from any position.
    states_.push_back(StreamStates{topology_.value(), content_.value()});
    const SearchRecord& added = records_.back();
    const std::vector<SearchRecord>& old = current.records();
    // Positions past the old list's end always count as differing, so same_ with a different count
    // means the new list is shorter.
    if (position >= old.size() || !(old[position] == added)) {
        if (same_) first_differing_ = position;
        last_differing_ = position;
        same_ = false;
    }
    feed_topology(topology_, added);
    feed_content(content_, added);
    texts_folded_ += folded_.append(added);
    // The folds are finished once the last expected record arrives.
    if (records_.size() == count_) folded_.finish();
    return true;
}

FoldedTexts IndexPublication::take_folded() {
    FoldedTexts folded = std::move(folded_);
    folded_ = FoldedTexts();
    return folded;
}

// Besides handing over the records, this resets the publication so it must be started again before
// more adds.
std::vector<SearchRecord> IndexPublication::take_records() {
    std::vector<SearchRecord> records = std::move(records_);
    records_ = std::vector<SearchRecord>();
    states_.clear();
    positions_.reset();
    folded_ = FoldedTexts();
    texts_folded_ = 0;
    count_ = 0;
    started_ = false;
    same_ = true;
    return records;
}

// Returns false when the new list equals the current one; the records and table are kept, and only
// the digests and states are taken. Otherwise the lists are swapped and the revision step covers
// the span the publication found to differ. The publication is left holding the index's old
// records, folds and table.
bool SearchIndex::commit(IndexPublication& publication) {
    // Equal lists give equal streams, so the publication's states serve the index either way.
    digests_ = Digests{publication.topology_.value(), publication.content_.value()};
    states_.swap(publication.states_);
    topology_dirty_ = kClean;
    content_dirty_ = kClean;
    if (publication.same_ && publication.records_.size() == records_.size()) {
        // Texts folded before the folds were forgotten give way to the publication's.
        if (!folded_.current()) std::swap(folded_, publication.folded_);
        return false;
    }
    // Equal counts: the records after the last differing one kept their places. Otherwise only
    // the ones before the first differing one are known to have.
    const std::size_t old_count = records_.size(), new_count = publication.records_.size();
    // Here same_ with a different count can only mean a shorter list (see add), so the step is
    // from new_count to old_count, ending at new_count.
    if (publication.same_) step_revision(new_count, old_count, new_count);  // the list lost its end
    else if (old_count == new_count)
        step_revision(publication.first_differing_, publication.last_differing_ + 1, publication.last_differing_ + 1);
    else
        step_revision(publication.first_differing_, old_count, new_count);
    records_.swap(publication.records_);
    std::swap(folded_, publication.folded_);
    std::swap(positions_, publication.positions_);
    return true;
}

// The current records are sorted, and so are the changed ones: the new list is the old one up to
// the first place a change touches (an old record taken out or replaced, or where the first new
// record sorts in), a merge of the untouched old records and the new ones up to the last such
// place, then the old rest, moved by the change of count. Only the merged window is rearranged
// (and the rest when the count changed); the position table loses the old records first, while
// every entry still names its record's position, then the moved records' slots are found by
// position before any record moves, and get their new positions once all have moved.
bool SearchIndex::patch(std::vector<RecordChange>&& given, PatchedRange* range) {
    // No change is made to the index until the change list has passed the checks below, and a
    // refused list gives false. A change is refused if its stableId is empty, if its record names
    // another stableId, or if its stableId appears twice.
    std::vector<RecordChange> changes = std::move(given);
    std::vector<const StableId*> ids;
    ids.reserve(changes.size());
    for (const RecordChange& change : changes) {
        if (change.stableId.empty() || (change.record && change.record->stableId != change.stableId)) return false;
        ids.push_back(&change.stableId);
    }
    // The ids are sorted through pointers so duplicates meet as neighbours without copying any
    // stableId.
    std::sort(ids.begin(), ids.end(), [](const auto* a, const auto* b) { return *a < *b; });
    if (std::adjacent_find(ids.begin(), ids.end(), [](const auto* a, const auto* b) { return *a == *b; }) != ids.end())
        return false;

    std::vector<std::size_t> outs;
    std::vector<SearchRecord> ins;
    bool topology = false;
    std::array<bool, kTextCategories> refold{};  // categories whose texts a change touched
    for (RecordChange& change : changes) {
        if (const std::optional<std::size_t> at = find(change.stableId)) {
            const SearchRecord& old = records_[*at];
            // A change naming a present record with an equal record, or removing an absent one, is
            // dropped. A replacement counts as a taking-out plus an insertion.
            if (change.record && *change.record == old) continue;
            topology = topology || !change.record || change.record->page != old.page ||
                       change.record->slotIndex != old.slotIndex;
            if (change.record)
                for (std::size_t c = 0; c < kTextCategories; ++c)
                    refold[c] = refold[c] || !same_category_texts(*change.record, old, static_cast<TextCategory>(c));
            outs.push_back(*at);
        } else {
            if (!change.record) continue;
            topology = true;
        }
        if (change.record) ins.push_back(std::move(*change.record));
    }
    if (outs.empty() && ins.empty()) return true;
    std::sort(outs.begin(), outs.end());
    std::sort(ins.begin(), ins.end(), before);

    const std::size_t n = records_.size();
    const auto sorts_in_at = [this](const SearchRecord& record) {
        return static_cast<std::size_t>(std::lower_bound(records_.begin(), records_.end(), record, before) -
                                        records_.begin());
    };
    // For example, with n = 10, outs {3, 6} and two new records that sort in at 2 and 8 among the
    // old ones, first = 2 and end = 8. The count stays 10, so there are no tail moves, and the
    // window holds 8 - 2 - 2 + 2 = 6 records.
    std::size_t first = outs.empty() ? n : outs.front();
    std::size_t end = outs.empty() ? 0 : outs.back() + 1;
    if (!ins.empty()) {
        first = std::min(first, sorts_in_at(ins.front()));
        end = std::max(end, sorts_in_at(ins.back()));
    }
    const std::size_t count = n - outs.size() + ins.size();
    // When the count changes, the n - end records after the window shift by count - n, so their
    // table entries need new positions too.
    const std::size_t tail_moves = count != n ? n - end : 0;

    // Everything that may allocate comes before the first change.
    std::vector<SearchRecord> window;
    window.reserve(end - first - outs.size() + ins.size());
    // When the table reports it cannot hold the new count, it is rebuilt once all records are in
    // place, and no moves are tracked.
    const bool rebuild = !positions_.holds(count);
    std::vector<std::pair<std::size_t, std::size_t>> moved;  // position table slot, new position
    std::vector<std::size_t> added;                           // new records' positions
    if (!rebuild) {
        moved.reserve(end - first + tail_moves);
        added.reserve(ins.size());
    }
    // The spare sixteenth leaves room for later growth: a count of 160 reserves 170.
    if (count > records_.capacity()) records_.reserve(count + count / 16);

    if (!rebuild)
        for (std::size_t at : outs) positions_.erase(records_, at);
    auto out = outs.begin();
    auto in = ins.begin();
    const auto take_in = [&] {
        if (!rebuild) added.push_back(first + window.size());
        window.push_back(std::move(*in++));
    };
    for (std::size_t i = first; i < end; ++i) {
        if (out != outs.end() && *out == i) {
            ++out;
            continue;
        }
        while (in != ins.end() && before(*in, records_[i])) take_in();
        const std::size_t to = first + window.size();
        // The slot is found while the record is still at its old position i, before anything
        // moves.
        if (!rebuild && to != i) moved.emplace_back(positions_.slot_of(records_[i].stableId, i), to);
        window.push_back(std::move(records_[i]));
    }
    while (in != ins.end()) take_in();
    if (!rebuild)
        for (std::size_t i = end; i < end + tail_moves; ++i)
            moved.emplace_back(positions_.slot_of(records_[i].stableId, i), i + count - n);

    // The list is resized at the window's end, so the records from end onwards shift by count - n
    // and the window's new span [first, first + window.size()) has exactly the right room.
    if (count > n) records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(end), count - n, SearchRecord{});
    if (count < n)
        records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(end - (n - count)),
                       records_.begin() + static_cast<std::ptrdiff_t>(end));
    std::move(window.begin(), window.end(), records_.begin() + static_cast<std::ptrdiff_t>(first));

    if (rebuild) {
        positions_.build(records_);
    } else {
        // Positions are set only after every record has moved. New records are inserted last,
        // because insert compares stableIds at the positions stored in the table.
        for (const auto& [slot, to] : moved) positions_.set_slot(slot, to);
        for (std::size_t at : added) positions_.insert(records_, at);
    }
    // Moved or taken out records change every category's order.
    if (topology) refold.fill(true);
    // Only the window is refolded, given as the old span first..end and the new span ending at
    // first + window.size().
    for (std::size_t c = 0; c < kTextCategories; ++c)
        if (refold[c])
            texts_folded_ += folded_.category(static_cast<TextCategory>(c))
                                 .replace(records_, first, end, first + window.size(), static_cast<TextCategory>(c));
    step_revision(first, end, first + window.size());
    // A change of count shifts every later position, so both digest streams start over. Otherwise
    // content is fed again from first, and topology only if an order or position changed.
    if (count != n) mark_changed(0, true);
    else mark_changed(first, topology);
    // A change of count reports everything from first to the new count as touched, because the
    // tail moved.
    if (range) *range = PatchedRange{first, count != n ? count : first + window.size()};
    return true;
}

// Counts up from 1 across all indexes and threads. Relaxed order is enough because only the
// uniqueness of each value matters.
std::uint64_t SearchIndex::next_lineage() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// The step records the revision it leaves, together with the span that changed: first..old_end in
// the old list became first..new_end.
void SearchIndex::step_revision(std::size_t first, std::size_t old_end, std::size_t new_end) {
    last_step_ = RevisionStep{revision_, first, old_end, new_end};
    ++revision_;
}

// Keeps the lowest position marked so far, so that later marks can only widen the part that gets
// fed again.
void SearchIndex::mark_changed(std::size_t position, bool topology) {
    content_dirty_ = std::min(content_dirty_, position);
    if (topology) topology_dirty_ = std::min(topology_dirty_, position);
}

// Changes only the nickname and skill texts of the record with this stableId. An unknown id gives
// a result with found false and changes nothing. If all three are already equal, the revision is
// not stepped.
UpdateResult SearchIndex::update_in_place(const StableId& stable_id, std::u16string_view nickname,
                                          const std::vector<std::u16string>& active,
                                          const std::vector<std::u16string>& passive) {
    UpdateResult result;
    const auto position = find(stable_id);
    if (!position) return result;
    result.found = true;
    SearchRecord& record = records_[*position];
    result.changedName = record.nickname() != nickname;
    result.changedActive = !(record.activeSkillNames() == active);
    result.changedPassive = !(record.passiveSkillNames() == passive);
    if (result.changedName || result.changedActive || result.changedPassive) {
        RecordTexts texts = record.texts();
        texts.nickname = nickname;
        texts.activeSkillNames = active;
        texts.passiveSkillNames = passive;
        record.set_texts(texts);
        // Only categories whose texts changed are refolded, each for this single position.
        const std::pair<bool, TextCategory> touched[] = {{result.changedName, TextCategory::Name},
                                                         {result.changedActive, TextCategory::Active},
                                                         {result.changedPassive, TextCategory::Passive}};
        for (const auto& [changed, category] : touched)
            if (changed)
                texts_folded_ += folded_.category(category).replace(records_, *position, *position + 1, *position + 1,
                                                                    category);
        step_revision(*position, *position + 1, *position + 1);
        // The stableId, page and slot are untouched, so only the content stream is fed again.
        mark_changed(*position, false);
    }
    return result;
}

// Digests are computed lazily. Each stream is fed again from its lowest marked position, starting
// from the state saved before that record, and the states of every record from there on are saved
// afresh.
const SearchIndex::Digests& SearchIndex::digests() const {
    if (topology_dirty_ == kClean && content_dirty_ == kClean) return digests_;
    const std::size_t count = records_.size();
    // The list changed its count, so both streams start over (mark_changed(0, true)); a buffer
    // much larger than the list is not kept.
    if (states_.size() != count) {
        // A buffer that is too small, or whose slack exceeds an eighth, is replaced: with 100
        // records and a capacity of 120 (slack 20, limit 12), a fresh vector of 100 is made.
        if (states_.capacity() < count || states_.capacity() - count > count / 8)
            std::vector<StreamStates>(count).swap(states_);
        else
            states_.resize(count);
        topology_dirty_ = 0;
        content_dirty_ = 0;
    }
    const auto refeed = [&](std::size_t from, std::uint64_t StreamStates::*state,
                            void (*feed)(DigestStream&, const SearchRecord&)) {
        DigestStream stream;
        // A start at 0, or at or past the end, seeds a new stream with the count, as
        // topology_digest does; any other start resumes from the state saved before that record.
        if (from == 0 || from >= count) {
            from = 0;
            stream.u32(count);
        } else {
            stream = DigestStream(states_[from].*state);
        }
        for (std::size_t i = from; i < count; ++i) {
            states_[i].*state = stream.value();
            feed(stream, records_[i]);
        }
        // The number of records fed is kept for the index's accounting.
        records_digested_ += count - from;
        return stream.value();
    };
    if (topology_dirty_ != kClean) digests_.topology = refeed(topology_dirty_, &StreamStates::topology, &feed_topology);
    if (content_dirty_ != kClean) digests_.content = refeed(content_dirty_, &StreamStates::content, &feed_content);
    topology_dirty_ = kClean;
    content_dirty_ = kClean;
    return digests_;
}

const FoldedCategory& SearchIndex::folded_texts(TextCategory category) const {
    // Folds that are not current are rebuilt on first use, so this const read may do the work of a
    // full rebuild.
    if (!folded_.current()) texts_folded_ += folded_.rebuild(records_);
    return folded_.category(category);
}

// Returns the position in records() of the record with this stableId, or nullopt.
std::optional<std::size_t> SearchIndex::find(const StableId& stable_id) const {
    return positions_.find(records_, stable_id);
}

}  // namespace lumora::snapshot
