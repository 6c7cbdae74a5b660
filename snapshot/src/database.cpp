#include "lumora/snapshot/database.hpp"

#include <algorithm>
#include <cstdint>

#include "lumora/core/error.hpp"
#include "lumora/platform/platform.hpp"

namespace lumora::snapshot {

const char* state_word(std::int32_t state) {
    switch (state) {
        case kStateEmpty: return "empty";
        case kStateHydrationRequired: return "hydration_required";
        case kStateBuilding: return "building";
        case kStateReady: return "ready";
        default: return "unavailable";
    }
}

FilterSnapshot::FilterSnapshot(FilterSnapshot&& other) noexcept
    : type_(std::exchange(other.type_, nullptr)),
      buffer_(std::move(other.buffer_)),
      data_(std::exchange(other.data_, nullptr)) {}

FilterSnapshot& FilterSnapshot::operator=(FilterSnapshot&& other) noexcept {
    if (this != &other) {
        clear();
        type_ = std::exchange(other.type_, nullptr);
        buffer_ = std::move(other.buffer_);
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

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

    type_ = type;
    buffer_ = std::move(buffer);
    data_ = data;
    type->InitializeStruct(data_, 1);
    try {
        source_property->CopyCompleteValue(data_, source_value);
    } catch (...) {
        clear();
        throw;
    }
}

void FilterSnapshot::clear() noexcept {
    if (type_ && data_) type_->DestroyStruct(data_, 1);
    type_ = nullptr;
    data_ = nullptr;
    buffer_.reset();
}

void FilterSnapshot::abandon() noexcept {
    type_ = nullptr;
    data_ = nullptr;
    buffer_.reset();
}

namespace {

template <class Element>
void retire_into(std::vector<std::vector<Element>>& lists, std::vector<Element>&& list) {
    if (list.empty()) {
        std::vector<Element>().swap(list);
        return;
    }
    lists.push_back(std::move(list));
    list = std::vector<Element>();
}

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

void RetiredLists::retire(std::vector<SlotTableEntry>&& table) { retire_into(tables_, std::move(table)); }

std::size_t RetiredLists::release(std::size_t limit) noexcept {
    const std::size_t records = release_from(records_, limit);
    return records + release_from(tables_, limit - records);
}

void RetiredLists::release_all() noexcept {
    records_.clear();
    tables_.clear();
}

std::size_t RetiredLists::elements() const {
    std::size_t total = 0;
    for (const auto& list : records_) total += list.size();
    for (const auto& table : tables_) total += table.size();
    return total;
}

SnapshotDatabase::SnapshotDatabase() : clock(&platform::steady_now_nanoseconds) {}

SnapshotDatabase::~SnapshotDatabase() { context.filter.abandon(); }

void SnapshotDatabase::drop_held_record() {
    if (!holds_record) return;
    holds_record = false;
    hydration.record = SearchRecord{};
    hydration.individual_parameter.Reset();
}

void SnapshotDatabase::append_record(SearchRecord&& record) {
    const std::int64_t index =
        static_cast<std::int64_t>(record.page) * context.slots_per_page + record.slotIndex - 1;
    if (index >= 0 && static_cast<std::size_t>(index) < slot_records.size()) {
        forget_slot_record(static_cast<std::int32_t>(index));
        slot_records[static_cast<std::size_t>(index)] = static_cast<std::int32_t>(records.size());
        ++live_records;
    }
    records.push_back(std::move(record));
}

void SnapshotDatabase::forget_slot_record(std::int32_t index) {
    const auto at = static_cast<std::size_t>(index);
    if (index < 0 || at >= slot_records.size() || slot_records[at] < 0) return;
    const SearchRecord& old = records[static_cast<std::size_t>(slot_records[at])];
    counters.occupied_records -= 1;
    counters.number_values -= old.numberText.empty() ? 0 : 1;
    counters.species_values -= static_cast<std::int32_t>(old.speciesNames.size());
    counters.partner_values -= static_cast<std::int32_t>(old.partnerTexts.size());
    counters.active_values -= static_cast<std::int32_t>(old.activeSkillNames.size());
    counters.passive_values -= static_cast<std::int32_t>(old.passiveSkillNames.size());
    slot_records[at] = -1;
    --live_records;
}

void SnapshotDatabase::drop_build_lists() {
    retired.retire(std::move(records));
    retired.retire(finish.publication.take_records());
    std::vector<std::int32_t>().swap(slot_records);
    live_records = 0;
    finish = BuildFinish{};
}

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
    retired.retire(std::move(slot_table));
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
}  // namespace

SnapshotDatabase& snapshot_database() { return storage(); }

void release_retired(SnapshotDatabase& db, std::size_t limit) { db.records_touched += db.retired.release(limit); }

void reset_snapshot_database_for_tests() {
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
