#include "lumora/snapshot/search_index.hpp"

#include <algorithm>
#include <cstdio>

namespace lumora::snapshot {

std::u16string number_text(std::int32_t number) {
    char digits[32];
    const int length = std::snprintf(digits, sizeof digits, "%d\n%03d", number, number);
    return std::u16string(digits, digits + length);
}

void feed_topology(DigestStream& stream, const SearchRecord& r) {
    stream.text(r.stableId);
    stream.u32(static_cast<std::uint32_t>(r.page));
    stream.u32(static_cast<std::uint32_t>(r.slotIndex));
}

void feed_content(DigestStream& stream, const SearchRecord& r) {
    feed_topology(stream, r);
    stream.text(r.numberText);
    stream.list(r.speciesNames);
    stream.text(r.nickname);
    stream.list(r.partnerTexts);
    stream.list(r.activeSkillNames);
    stream.list(r.passiveSkillNames);
    stream.byte(r.matchesFilter ? 1 : 0);
}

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

std::string digest_text(std::uint64_t digest) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
    return std::string(text, 16);
}

namespace {

std::size_t hash_of(std::u16string_view text) { return std::hash<std::u16string_view>{}(text); }

}  // namespace

std::size_t PositionTable::capacity_for(std::size_t count) {
    std::size_t capacity = 8;
    while (capacity < count * 2) capacity *= 2;
    return capacity;
}

void PositionTable::reserve_for(std::size_t count) {
    capacity_ = capacity_for(count);
    slots_.clear();
    slots_.reserve(capacity_);
}

bool PositionTable::fill(std::size_t limit) {
    const std::size_t add = std::min(limit, capacity_ - slots_.size());
    slots_.insert(slots_.end(), add, kEmpty);
    return slots_.size() == capacity_;
}

bool PositionTable::insert(const std::vector<SearchRecord>& records, std::size_t position) {
    const std::u16string& id = records[position].stableId;
    if (id.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash_of(id) & mask;
    for (; slots_[slot] != kEmpty; slot = (slot + 1) & mask)
        if (records[slots_[slot]].stableId == id) return false;
    slots_[slot] = static_cast<std::uint32_t>(position);
    return true;
}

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

std::optional<std::size_t> PositionTable::find(const std::vector<SearchRecord>& records,
                                               std::u16string_view stable_id) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash_of(stable_id) & mask; slots_[slot] != kEmpty; slot = (slot + 1) & mask)
        if (records[slots_[slot]].stableId == stable_id) return slots_[slot];
    return std::nullopt;
}

bool SearchIndex::publish_snapshot(std::vector<SearchRecord>&& given) {
    std::vector<SearchRecord> records = std::move(given);
    const auto before = [](const SearchRecord& a, const SearchRecord& b) {
        if (a.page != b.page) return a.page < b.page;
        if (a.slotIndex != b.slotIndex) return a.slotIndex < b.slotIndex;
        return a.stableId < b.stableId;  // code unit values, a prefix first
    };
    // A build hands its records over in slot order, already sorted: the check spares the sort's
    // buffer and moves.
    if (!std::is_sorted(records.begin(), records.end(), before))
        std::stable_sort(records.begin(), records.end(), before);

    PositionTable positions;
    if (!positions.build(records)) return false;

    if (records == records_) return true;
    // Moving the vector keeps its element buffer, so the map's views stay valid.
    // The build reserved room for every slot; empty slots' room is not kept for the index's life.
    if (records.capacity() - records.size() > records.size() / 8) records.shrink_to_fit();
    records_ = std::move(records);
    positions_ = std::move(positions);
    ++revision_;
    digests_.reset();
    return true;
}

void IndexPublication::start(std::size_t count) {
    records_ = std::vector<SearchRecord>();
    records_.reserve(count);
    positions_.reserve_for(count);
    topology_ = DigestStream();
    content_ = DigestStream();
    topology_.u32(count);
    content_.u32(count);
    count_ = count;
    started_ = true;
    same_ = true;
}

bool IndexPublication::add(SearchRecord&& record, const SearchIndex& current) {
    if (records_.size() >= count_) return false;
    const std::size_t position = records_.size();
    // The list never grows past its reserved size, so the table's views of the stableIds in it
    // stay valid; a refused record is taken back out at once.
    records_.push_back(std::move(record));
    if (!positions_.insert(records_, position)) {
        records_.pop_back();
        return false;
    }
    const SearchRecord& added = records_.back();
    const std::vector<SearchRecord>& old = current.records();
    same_ = same_ && position < old.size() && old[position] == added;
    feed_topology(topology_, added);
    feed_content(content_, added);
    return true;
}

std::vector<SearchRecord> IndexPublication::take_records() {
    std::vector<SearchRecord> records = std::move(records_);
    records_ = std::vector<SearchRecord>();
    positions_ = PositionTable();
    count_ = 0;
    started_ = false;
    same_ = true;
    return records;
}

bool SearchIndex::commit(IndexPublication& publication) {
    const Digests computed{publication.topology_.value(), publication.content_.value()};
    if (publication.same_ && publication.records_.size() == records_.size()) {
        publication.positions_ = PositionTable();
        digests_ = computed;
        return false;
    }
    records_.swap(publication.records_);
    positions_ = std::move(publication.positions_);
    publication.positions_ = PositionTable();
    digests_ = computed;
    ++revision_;
    return true;
}

UpdateResult SearchIndex::update_in_place(std::u16string_view stable_id, const std::u16string& nickname,
                                          const std::vector<std::u16string>& active,
                                          const std::vector<std::u16string>& passive) {
    UpdateResult result;
    const auto position = find(stable_id);
    if (!position) return result;
    result.found = true;
    SearchRecord& record = records_[*position];
    if (record.nickname != nickname) {
        record.nickname = nickname;
        result.changedName = true;
    }
    if (record.activeSkillNames != active) {
        record.activeSkillNames = active;
        result.changedActive = true;
    }
    if (record.passiveSkillNames != passive) {
        record.passiveSkillNames = passive;
        result.changedPassive = true;
    }
    if (result.changedName || result.changedActive || result.changedPassive) {
        ++revision_;
        digests_.reset();
    }
    return result;
}

const SearchIndex::Digests& SearchIndex::digests() const {
    if (!digests_) digests_ = Digests{snapshot::topology_digest(records_), snapshot::content_digest(records_)};
    return *digests_;
}

std::optional<std::size_t> SearchIndex::find(std::u16string_view stable_id) const {
    return positions_.find(records_, stable_id);
}

}  // namespace lumora::snapshot
