#include "lumora/snapshot/reconcile.hpp"

#include <algorithm>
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
    if (record.nickname != fields.nickname) {
        record.nickname = std::move(fields.nickname);
        result.changedName = true;
    }
    if (record.activeSkillNames != fields.active) {
        record.activeSkillNames = std::move(fields.active);
        result.changedActive = true;
    }
    if (record.passiveSkillNames != fields.passive) {
        record.passiveSkillNames = std::move(fields.passive);
        result.changedPassive = true;
    }
    const bool matches = db.default_filter || match_filter(live_or_null(db.context.pal_utility),
                                                           db.context.world_context.Get(), db.context.filter, parameter);
    if (record.matchesFilter != matches) {
        record.matchesFilter = matches;
        result.changedStorage = true;
    }
}

bool accepts_hint(const SnapshotDatabase& db, std::int64_t generation, host::UObject* object) {
    return reflection::is_live_object(object) && generation == db.context.generation && db.state == kStateReady;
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
    std::u16string old_identity;
    std::optional<SlotIdentity> now;
};

}  // namespace

ReconcileResult reconcile_storage(SnapshotDatabase& db, std::int64_t generation, host::UObject* database) {
    if (generation != db.context.generation || db.state != kStateReady) return early("stale");
    host::UObject* world_context = db.context.world_context.Get();
    if (!world_context || !reflection::is_live_object(database)) return early("retryable");

    // The queue is drained whatever happens later: its hints live on in nicknameHints.
    auto queue = std::move(db.nickname_hint_queue);
    db.nickname_hint_queue.clear();
    for (auto& [source_ref, nickname] : queue) {
        host::UObject* source = source_ref.Get();
        if (!source) continue;
        if (std::optional<std::u16string> identity = hint_identity(source))
            db.nickname_hints.insert_or_assign(std::move(*identity), std::move(nickname));
    }
    // Nothing to re-read or apply: the published list would come back as it is.
    if (db.slot_hints.empty() && db.storage_hints.empty() && db.nickname_hints.empty()) return early("unchanged");

    std::vector<std::int32_t> indices;
    indices.reserve(db.slot_hints.size());
    for (const host::FWeakObjectPtr& hint : db.slot_hints) {
        host::UObject* slot = hint.Get();
        if (!slot) return early("snapshot_required");
        auto entry = std::find_if(db.slot_table.begin(), db.slot_table.end(),
                                  [slot](const SlotTableEntry& e) { return e.slot.Get() == slot; });
        if (entry == db.slot_table.end()) return early("snapshot_required");
        indices.push_back(static_cast<std::int32_t>(entry - db.slot_table.begin()));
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

    const std::vector<SearchRecord>& previous = db.index.records();
    TextMap<SearchRecord> working;
    working.reserve(previous.size() + indices.size());
    for (const SearchRecord& record : previous) working.emplace(record.stableId, record);
    std::vector<SlotTableEntry> slot_copy = db.slot_table;

    std::vector<HintedSlot> hinted;
    hinted.reserve(indices.size());
    for (std::int32_t index : indices) {
        if (index < 0 || static_cast<std::size_t>(index) >= db.slot_table.size()) return early("snapshot_required");
        const SlotTableEntry& entry = db.slot_table[static_cast<std::size_t>(index)];
        host::UObject* slot = entry.slot.Get();
        if (!slot) return early("snapshot_required");
        hinted.push_back(HintedSlot{index, entry.stable_id, read_slot_identity(slot)});
    }

    for (const HintedSlot& h : hinted) {
        if (!h.old_identity.empty()) working.erase(h.old_identity);
        slot_copy[static_cast<std::size_t>(h.index)].stable_id.clear();
    }

    ReconcileResult result;
    const std::int32_t per_page = db.context.slots_per_page;
    for (const HintedSlot& h : hinted) {
        const std::u16string new_identity = h.now ? h.now->identity : std::u16string();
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
        if (auto hint = db.nickname_hints.find(std::u16string_view(new_identity));
            hint != db.nickname_hints.end() && hint->second != record.nickname) {
            record.nickname = hint->second;
            result.changedName = true;
        }
        working.insert_or_assign(new_identity, std::move(record));
        for (SlotTableEntry& entry : slot_copy)
            if (entry.stable_id == new_identity) entry.stable_id.clear();
        slot_copy[static_cast<std::size_t>(h.index)].stable_id = new_identity;
    }

    for (const auto& [identity, source] : storage_sources) {
        auto it = working.find(std::u16string_view(identity));
        if (it == working.end()) continue;
        // A parameter out of reach may come back: an unloaded page holds no parameter at all and
        // names the same object again once it is loaded. A parameter the game's objects still
        // name but which was destroyed never comes back (the engine gives a destroyed object's
        // index to new objects), so waiting would answer "retryable" forever: a new build has
        // to read the creature afresh, and its reset drops the hint.
        const ParameterWalk walk = walk_to_individual_parameter(source);
        if (!walk.parameter) return early(walk.destroyed ? "snapshot_required" : "retryable");
        refresh_from_game(db, it->second, walk.parameter, result);
    }

    for (const auto& [identity, nickname] : db.nickname_hints) {
        auto it = working.find(std::u16string_view(identity));
        if (it != working.end() && it->second.nickname != nickname) {
            it->second.nickname = nickname;
            result.changedName = true;
        }
    }

    std::vector<SearchRecord> records;
    records.reserve(working.size());
    for (auto& [identity, record] : working) records.push_back(std::move(record));
    if (!db.index.publish_snapshot(std::move(records))) return early("unavailable");

    db.slot_table = std::move(slot_copy);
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
