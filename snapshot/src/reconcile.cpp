#include "lumora/snapshot/reconcile.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lumora/core/error.hpp"
#include "lumora/reflection/calls.hpp"
#include "lumora/reflection/liveness.hpp"
#include "lumora/snapshot/hydration.hpp"
#include "lumora/snapshot/storage.hpp"

namespace lumora::snapshot {

namespace {

host::UObject* live_or_null(host::UObject* object) { return reflection::is_live_object(object) ? object : nullptr; }

bool has_function(const host::UObject* object, const char16_t* name) {
    return object->GetFunctionByNameInChain(name) != nullptr;
}

ReconcileResult early(const char* status) {
    ReconcileResult result;
    result.status = status;
    return result;
}

// Brings a record that came from the published index up to date with its creature: names and
// skills (changedName, changedActive, changedPassive) and the filter answer (changedStorage).
void refresh_from_game(SnapshotDatabase& db, SearchRecord& record, host::UObject* parameter, ReconcileResult& result) {
    MutableFields fields = read_mutable_fields(db, parameter);
    const bool name = record.nickname() != fields.nickname;
    const bool active = !(record.activeSkillNames() == fields.active);
    const bool passive = !(record.passiveSkillNames() == fields.passive);
    if (name || active || passive) {
        RecordTexts texts = record.texts();
        texts.nickname = std::move(fields.nickname);
        texts.activeSkillNames = std::move(fields.active);
        texts.passiveSkillNames = std::move(fields.passive);
        record.set_texts(texts);
    }
    result.changedName = result.changedName || name;
    result.changedActive = result.changedActive || active;
    result.changedPassive = result.changedPassive || passive;
    const bool matches = db.default_filter || match_filter(live_or_null(db.context.pal_utility),
                                                           db.context.world_context.Get(), db.context.filter, parameter);
    if (record.matchesFilter != matches) {
        record.matchesFilter = matches;
        result.changedStorage = true;
    }
}

// Hints are taken once "ready", and while a build re-checks and publishes: every slot has been
// read by then, so a change the game makes can be past a slot's last look, and the build applies
// such hints right after its commit (see run_step). While the slots are first read a hint is
// "stale": the reading itself will see the change.
bool accepts_hint(const SnapshotDatabase& db, std::int64_t generation, host::UObject* object) {
    if (!reflection::is_live_object(object) || generation != db.context.generation) return false;
    return db.state == kStateReady || (db.state == kStateBuilding && db.finish.stage != FinishStage::kReading);
}

}  // namespace

host::UObject* find_handle(host::UObject* object) {
    if (!reflection::is_live_object(object)) return nullptr;
    if (has_function(object, u"GetIndividualID")) return object;
    if (has_function(object, u"GetHandle")) return live_or_null(reflection::call_object(object, u"GetHandle"));
    return live_or_null(object_member(object, u"Handle"));
}

ParameterWalk walk_to_individual_parameter(host::UObject* object) {
    ParameterWalk walk;
    // The parameter a call or member names; a named object that is gone marks the walk.
    const auto named = [&walk](host::UObject* parameter) {
        if (reflection::is_live_object(parameter)) return parameter;
        if (parameter) walk.destroyed = true;
        return static_cast<host::UObject*>(nullptr);
    };
    // Every "TargetSlot" or handle link followed counts; the game's objects could link in a
    // circle, and a walk that has taken more links than any real chain needs is one.
    for (int links = 0; links <= kMaxParameterLinks; ++links) {
        if (!reflection::is_live_object(object)) break;
        if (has_function(object, u"GetEquipableWaza")) {
            walk.parameter = object;
            break;
        }
        if (has_function(object, u"GetBindedIndividualParameter")) {
            walk.parameter = named(reflection::call_object_out(object, u"GetBindedIndividualParameter"));
            break;
        }
        if (has_function(object, u"TryGetIndividualParameter")) {
            walk.parameter = named(reflection::call_object(object, u"TryGetIndividualParameter"));
            break;
        }
        if (has_function(object, u"GetIndividualParameter")) {
            walk.parameter = named(reflection::call_object(object, u"GetIndividualParameter"));
            break;
        }
        if (host::UObject* parameter = named(object_member(object, u"ReplicateIndividualParameter"))) {
            walk.parameter = parameter;
            break;
        }
        host::UObject* target = live_or_null(object_member(object, u"TargetSlot"));
        if (target && target != object) {
            object = target;
            continue;
        }
        host::UObject* next = find_handle(object);
        if (!next || next == object) break;
        object = next;
    }
    if (walk.parameter) walk.destroyed = false;
    return walk;
}

host::UObject* resolve_individual_parameter(host::UObject* object) {
    return walk_to_individual_parameter(object).parameter;
}

std::optional<std::u16string> hint_identity(host::UObject* source) {
    host::UObject* parameter = resolve_individual_parameter(source);
    if (auto identity = read_instance_identity(parameter)) return identity;
    if (auto identity = read_instance_identity(find_handle(source))) return identity;
    return read_instance_identity(live_or_null(source));
}

std::optional<SlotIdentity> read_slot_identity(host::UObject* slot) {
    SlotIdentity result;
    result.slot = slot;
    result.handle = live_or_null(object_member(slot, u"Handle"));
    result.parameter = live_or_null(object_member(slot, u"ReplicateIndividualParameter"));
    if (!result.parameter && result.handle)
        result.parameter = live_or_null(reflection::call_object(result.handle, u"TryGetIndividualParameter"));
    std::optional<std::u16string> identity = read_instance_identity(result.handle);
    if (!identity) identity = read_instance_identity(slot, u"ReplicateHandleID");
    if (!identity) identity = read_instance_identity(result.parameter);
    if (!identity) return std::nullopt;
    result.identity = std::move(*identity);
    return result;
}

const char* capture_slot_hint(SnapshotDatabase& db, std::int64_t generation, host::UObject* slot) {
    if (!accepts_hint(db, generation, slot)) return "stale";
    db.slot_hints.emplace_back(slot);
    return "captured";
}

const char* capture_storage_hint(SnapshotDatabase& db, std::int64_t generation, host::UObject* source) {
    if (!accepts_hint(db, generation, source)) return "stale";
    db.storage_hints.emplace_back(source);
    return "captured";
}

const char* capture_nickname_hint(SnapshotDatabase& db, std::int64_t generation, host::UObject* source,
                                  std::u16string nickname) {
    if (!accepts_hint(db, generation, source)) return "stale";
    db.nickname_hint_queue.emplace_back(host::FWeakObjectPtr(source), std::move(nickname));
    return "captured";
}

ReconcileResult reconcile_parameter(SnapshotDatabase& db, std::int64_t generation, host::UObject* source) {
    if (!source || generation != db.context.generation || db.state != kStateReady) return early("stale");
    host::UObject* parameter = resolve_individual_parameter(source);
    if (!parameter) return early("retryable");
    std::optional<std::u16string> identity = read_instance_identity(parameter);
    if (!identity) identity = read_instance_identity(live_or_null(source));
    if (!identity) return early("not_found");
    MutableFields fields = read_mutable_fields(db, parameter);
    const UpdateResult update = db.index.update_in_place(*identity, fields.nickname, fields.active, fields.passive);
    if (!update.found) return early("not_found");
    ReconcileResult result;
    result.changedName = update.changedName;
    result.changedActive = update.changedActive;
    result.changedPassive = update.changedPassive;
    result.status = (result.changedName || result.changedActive || result.changedPassive) ? "updated" : "unchanged";
    return result;
}

namespace {

struct HintedSlot {
    std::int32_t index;
    StableId old_identity;
    std::optional<SlotIdentity> now;
};

// The records a storage reconcile changes, over the published index, which stays as it is until
// the changes are published: a record is copied from the index the first time it is reached, and
// a record taken out is an empty entry.
class WorkingRecords {
public:
    explicit WorkingRecords(const SearchIndex& index) : index_(index) {}

    // The record `identity` as the reconcile has it now; null when it has none.
    SearchRecord* find(const StableId& identity) {
        auto it = changed_.find(identity);
        if (it == changed_.end()) {
            const std::optional<std::size_t> at = index_.find(identity);
            if (!at) return nullptr;
            it = changed_.emplace(identity, index_.records()[*at]).first;
        }
        return it->second ? &*it->second : nullptr;
    }
    void erase(const StableId& identity) { changed_.insert_or_assign(identity, std::nullopt); }
    void assign(const StableId& identity, SearchRecord&& record) {
        changed_.insert_or_assign(identity, std::move(record));
    }
    // Every record reached, changed or not, and every one taken out.
    std::vector<RecordChange> take() {
        std::vector<RecordChange> changes;
        changes.reserve(changed_.size());
        for (auto& [identity, record] : changed_) changes.push_back(RecordChange{identity, std::move(record)});
        changed_.clear();
        return changes;
    }

private:
    const SearchIndex& index_;
    std::unordered_map<StableId, std::optional<SearchRecord>, StableIdHash> changed_;
};

// The slot records a storage reconcile changes, applied to the slot table once the index is
// patched: the slots it empties (every hinted slot, and the slot a moved record leaves), and the
// slots it gives a record.
class SlotEdits {
public:
    SlotEdits(const SlotTable& table, const SearchIndex& index, std::int32_t slots_per_page)
        : table_(table), index_(index), per_page_(slots_per_page) {}

    void empty(std::size_t slot) { emptied_.push_back(slot); }
    // Empties the slot whose record is the published record `identity`, if any (see
    // SnapshotDatabase::slot_table). Runs before the index is patched.
    void empty_slot_of(const StableId& identity) {
        const std::optional<std::size_t> at = index_.find(identity);
        if (!at) return;
        const std::int64_t slot = flat_slot(index_.records()[*at]);
        if (slot >= 0 && static_cast<std::size_t>(slot) < table_.size() &&
            table_.record(static_cast<std::size_t>(slot)) == static_cast<std::int32_t>(*at))
            emptied_.push_back(static_cast<std::size_t>(slot));
    }
    // The reconcile placed the record `identity` (at the slot its page and slotIndex name).
    void give(const StableId& identity) { given_.push_back(identity); }

    // After the patch: the emptied slots lose their records, every record the patch placed names
    // its new position in its slot, and a given record the patch left as it was is named by its
    // slot again. A record is written into the slot its own page and slotIndex name, so when two
    // hinted slots read the same identity only the later one, whose slot the record took, gets it.
    void apply(SlotTable& table, const PatchedRange& range) {
        for (std::size_t slot : emptied_) table.set_record(slot, -1);
        for (std::size_t k = range.first; k < range.end; ++k) place(table, k);
        for (const StableId& identity : given_)
            if (const std::optional<std::size_t> at = index_.find(identity)) place(table, *at);
    }

private:
    std::int64_t flat_slot(const SearchRecord& record) const {
        return static_cast<std::int64_t>(record.page) * per_page_ + record.slotIndex - 1;
    }
    void place(SlotTable& table, std::size_t position) const {
        const std::int64_t slot = flat_slot(index_.records()[position]);
        if (slot >= 0 && static_cast<std::size_t>(slot) < table.size())
            table.set_record(static_cast<std::size_t>(slot), static_cast<std::int32_t>(position));
    }

    const SlotTable& table_;
    const SearchIndex& index_;
    std::int32_t per_page_;
    std::vector<std::size_t> emptied_;
    std::vector<StableId> given_;
};

}  // namespace

ReconcileResult reconcile_storage(SnapshotDatabase& db, std::int64_t generation, host::UObject* database) {
    if (generation != db.context.generation || db.state != kStateReady) return early("stale");
    host::UObject* world_context = db.context.world_context.Get();
    if (!world_context || !reflection::is_live_object(database)) return early("retryable");
    // Game code runs inside the calls below and may invalidate the snapshot or begin another
    // build; the reconcile then publishes nothing.
    const std::uint64_t serial = db.build_serial;

    // The queue is drained whatever happens later: its hints live on in nicknameHints.
    auto queue = std::move(db.nickname_hint_queue);
    db.nickname_hint_queue.clear();
    for (auto& [source_ref, nickname] : queue) {
        host::UObject* source = source_ref.Get();
        if (!source) continue;
        std::optional<std::u16string> identity = hint_identity(source);
        if (db.build_serial != serial) return early("stale");
        if (identity) db.nickname_hints.insert_or_assign(std::move(*identity), std::move(nickname));
    }
    // Nothing to re-read or apply: the published list would come back as it is.
    if (db.slot_hints.empty() && db.storage_hints.empty() && db.nickname_hints.empty()) return early("unchanged");

    std::vector<std::int32_t> indices;
    indices.reserve(db.slot_hints.size());
    for (const host::FWeakObjectPtr& hint : db.slot_hints) {
        const std::optional<std::size_t> index = db.slot_table.find(hint.Get());
        if (!index) return early("snapshot_required");
        indices.push_back(static_cast<std::int32_t>(*index));
    }
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());

    std::vector<std::pair<std::u16string, host::UObject*>> storage_sources;
    for (const host::FWeakObjectPtr& hint : db.storage_hints) {
        host::UObject* source = hint.Get();
        if (!source) return early("snapshot_required");
        std::optional<std::u16string> identity = hint_identity(source);
        if (!identity) return early("snapshot_required");
        auto same = std::find_if(storage_sources.begin(), storage_sources.end(),
                                 [&](const auto& known) { return known.first == *identity; });
        if (same != storage_sources.end()) same->second = source;
        else storage_sources.emplace_back(std::move(*identity), source);
    }

    // Only what the hints reach is copied; the index and the slot table change when the reconcile
    // publishes.
    const std::vector<SearchRecord>& previous = db.index.records();
    WorkingRecords working(db.index);
    SlotEdits slot_edits(db.slot_table, db.index, db.context.slots_per_page);

    std::vector<HintedSlot> hinted;
    hinted.reserve(indices.size());
    for (std::int32_t index : indices) {
        const auto at = static_cast<std::size_t>(index);
        host::UObject* slot = db.slot_table.slot(at).Get();
        if (!slot) return early("snapshot_required");
        const StableId* old_identity = db.slot_table.stable_id(at);
        hinted.push_back(HintedSlot{index, old_identity ? *old_identity : StableId(), read_slot_identity(slot)});
    }

    for (const HintedSlot& h : hinted) {
        if (!h.old_identity.empty()) working.erase(h.old_identity);
        slot_edits.empty(static_cast<std::size_t>(h.index));
    }

    ReconcileResult result;
    const std::int32_t per_page = db.context.slots_per_page;
    for (const HintedSlot& h : hinted) {
        const StableId new_identity = h.now ? StableId(h.now->identity) : StableId();
        if (new_identity != h.old_identity) result.changedStorage = true;
        if (new_identity.empty()) continue;

        SearchRecord record;
        const std::optional<std::size_t> known = db.index.find(new_identity);
        if (!known) {
            if (!h.now->parameter) return early("retryable");
            record = build_new_record(db, *h.now, h.index, database);
            result.changedStorage = true;
        } else {
            record = previous[*known];
        }
        const std::int32_t page = h.index / per_page;
        const std::int32_t slot_index = h.index % per_page + 1;
        if (record.page != page || record.slotIndex != slot_index) {
            record.page = page;
            record.slotIndex = slot_index;
            result.changedStorage = true;
        }
        if (known) {
            if (!h.now->parameter) return early("retryable");
            refresh_from_game(db, record, h.now->parameter, result);
        }
        if (auto hint = db.nickname_hints.find(std::u16string_view(h.now->identity));
            hint != db.nickname_hints.end() && hint->second != record.nickname()) {
            record.set_nickname(hint->second);
            result.changedName = true;
        }
        working.assign(new_identity, std::move(record));
        slot_edits.empty_slot_of(new_identity);
        slot_edits.give(new_identity);
    }

    for (const auto& [identity, source] : storage_sources) {
        SearchRecord* record = working.find(identity);
        if (!record) continue;
        // A parameter out of reach may come back: an unloaded page holds no parameter at all and
        // names the same object again once it is loaded. A parameter the game's objects still
        // name but which was destroyed never comes back (the engine gives a destroyed object's
        // index to new objects), so waiting would answer "retryable" forever: a new build has
        // to read the creature afresh, and its reset drops the hint.
        const ParameterWalk walk = walk_to_individual_parameter(source);
        if (!walk.parameter) return early(walk.destroyed ? "snapshot_required" : "retryable");
        refresh_from_game(db, *record, walk.parameter, result);
    }

    for (const auto& [identity, nickname] : db.nickname_hints) {
        SearchRecord* record = working.find(identity);
        if (record && record->nickname() != nickname) {
            record->set_nickname(nickname);
            result.changedName = true;
        }
    }

    if (db.build_serial != serial || db.state != kStateReady) return early("stale");
    PatchedRange range;
    if (!db.index.patch(working.take(), &range)) return early("unavailable");

    slot_edits.apply(db.slot_table, range);
    db.slot_hints.clear();
    db.storage_hints.clear();
    db.nickname_hints.clear();
    result.status = (result.changedName || result.changedActive || result.changedPassive || result.changedStorage)
                        ? "updated"
                        : "unchanged";
    return result;
}

bool filter_is_default(host::UObject* world_context, host::UObject* hud_service) {
    host::UObject* pal_ui_utility = host::UObjectGlobals::FindObject(u"/Script/Pal.Default__PalUIUtility");
    if (!reflection::is_live_object(world_context) || !reflection::is_live_object(hud_service) || !pal_ui_utility)
        throw Error("live PalStorageSearchInfo unavailable");
    const FilterSource source = find_filter_source(hud_service, u"TransientData", u"PalStorageSearchInfo");
    if (!source.found) throw Error("live PalStorageSearchInfo unavailable");
    FilterSnapshot snapshot;
    copy_filter_snapshot(source, snapshot);
    if (snapshot.empty()) throw Error("PalStorageSearchInfo contract mismatch");
    return is_default_filter(pal_ui_utility, world_context, snapshot);
}

}  // namespace lumora::snapshot
