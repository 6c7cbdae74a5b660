#include "lumora/snapshot/search_index.hpp"

#include <algorithm>
#include <cstdio>

namespace lumora::snapshot {

std::u16string number_text(std::int32_t number) {
    char digits[32];
    const int length = std::snprintf(digits, sizeof digits, "%d\n%03d", number, number);
    return std::u16string(digits, digits + length);
}

std::uint64_t topology_digest(const std::vector<SearchRecord>& records) {
    DigestStream stream;
    stream.u32(records.size());
    for (const SearchRecord& r : records) {
        stream.text(r.stableId);
        stream.u32(static_cast<std::uint32_t>(r.page));
        stream.u32(static_cast<std::uint32_t>(r.slotIndex));
    }
    return stream.value();
}

std::uint64_t content_digest(const std::vector<SearchRecord>& records) {
    DigestStream stream;
    stream.u32(records.size());
    for (const SearchRecord& r : records) {
        stream.text(r.stableId);
        stream.u32(static_cast<std::uint32_t>(r.page));
        stream.u32(static_cast<std::uint32_t>(r.slotIndex));
        stream.text(r.numberText);
        stream.list(r.speciesNames);
        stream.text(r.nickname);
        stream.list(r.partnerTexts);
        stream.list(r.activeSkillNames);
        stream.list(r.passiveSkillNames);
        stream.byte(r.matchesFilter ? 1 : 0);
    }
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

bool PositionTable::build(const std::vector<SearchRecord>& records) {
    std::size_t capacity = 8;
    while (capacity < records.size() * 2) capacity *= 2;
    slots_.assign(capacity, kEmpty);
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::u16string& id = records[i].stableId;
        if (id.empty()) {
            slots_.clear();
            return false;
        }
        std::size_t slot = hash_of(id) & mask;
        for (; slots_[slot] != kEmpty; slot = (slot + 1) & mask) {
            if (records[slots_[slot]].stableId == id) {
                slots_.clear();
                return false;
            }
        }
        slots_[slot] = static_cast<std::uint32_t>(i);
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
