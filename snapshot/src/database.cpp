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

SnapshotDatabase::SnapshotDatabase() : clock(&platform::steady_now_nanoseconds) {}

SnapshotDatabase::~SnapshotDatabase() { context.filter.abandon(); }

void SnapshotDatabase::drop_held_record() {
    if (!holds_record) return;
    holds_record = false;
    hydration.record = SearchRecord{};
    hydration.individual_parameter.Reset();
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

    records.clear();
    records.shrink_to_fit();
    slot_table.clear();
    slot_table.shrink_to_fit();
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
    records.clear();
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

void reset_snapshot_database_for_tests() {
    SnapshotDatabase& database = storage();
    database.reset_database();
    database.context.culture.clear();
    database.context.pal_utility = nullptr;
    database.context.pal_ui_utility = nullptr;
    database.clear_caches();
    database.index = SearchIndex{};
    database.clock = &platform::steady_now_nanoseconds;
}

}  // namespace lumora::snapshot
