/*
 * Turns a held storage slot into a search record a piece at a time, and builds whole records in
 * one go for new slots. hydrate_step advances db.hydration by one phase per call: species data,
 * either from the species metadata cache or through several reflected game calls, then active
 * skills when requested, then passive skills, and finally the filter result, after which the
 * record is appended and released. After each game call it checks that its build ticket still runs
 * and, if not, returns without writing. Name lookups go through text-keyed caches, which store
 * only non-empty answers given while the build serial stayed the same.
 */
#include "lumora/snapshot/hydration.hpp"

#include <cstdio>

#include "lumora/core/error.hpp"
#include "lumora/reflection/calls.hpp"
#include "lumora/reflection/liveness.hpp"
#include "lumora/snapshot/case_fold.hpp"
#include "lumora/snapshot/storage.hpp"

namespace lumora::snapshot {

namespace {

// Kept raw pointers (the two default objects) are tested before use; a gone one is a null
// receiver for the reflected call.
host::UObject* live_or_null(host::UObject* object) { return reflection::is_live_object(object) ? object : nullptr; }

// The active skill cache key: the id in decimal, "-" first for negatives. Written into
// `buffer`, so a cache hit allocates nothing.
std::u16string_view skill_key(std::int64_t id, char16_t (&buffer)[24]) {
    // Example: −42 gives "-42". 24 characters cover any 64-bit value, which needs at most 19
    // digits plus a sign.
    char digits[24];
    const int length = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(id));
    for (int i = 0; i < length; ++i) buffer[i] = static_cast<char16_t>(digits[i]);
    return std::u16string_view(buffer, static_cast<std::size_t>(length));
}

// The text `key` maps to in `cache`, else the game's answer, stored when not empty and no reset
// happened while the game answered (game code may have begun a build in another culture, whose
// caches must not receive this culture's text).
template <class Ask>
std::u16string cached_text(const SnapshotDatabase& db, TextMap<std::u16string>& cache, std::u16string_view key,
                           Ask&& ask) {
    // The key is copied into an owned string only when an answer is stored.
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    const std::uint64_t serial = db.build_serial;
    std::u16string text = ask();
    if (!text.empty() && db.build_serial == serial) cache.emplace(std::u16string(key), text);
    return text;
}

// The key view points into buffer, which lives for this whole call, so it stays valid while
// cached_text uses it.
std::u16string active_skill_name(SnapshotDatabase& db, host::UObject* world_context, std::int64_t id) {
    char16_t buffer[24];
    return cached_text(db, db.active_skill_name_cache, skill_key(id, buffer), [&] {
        return reflection::call_text_with_object_integer(live_or_null(db.context.pal_ui_utility), u"GetWazaName",
                                                         world_context, id);
    });
}

// Passive skill names are keyed by the FName's text.
std::u16string passive_skill_name(SnapshotDatabase& db, host::UObject* world_context, host::FName name) {
    return cached_text(db, db.passive_skill_name_cache, name.ToString(), [&] {
        return reflection::call_text_with_object_name(live_or_null(db.context.pal_ui_utility), u"GetPassiveSkillName",
                                                      world_context, name);
    });
}

// Keyed by the record's own character id text, not by the resolved id.
std::u16string partner_skill_name(SnapshotDatabase& db, host::UObject* world_context, host::FName character_id,
                                  std::u16string_view character_id_text) {
    return cached_text(db, db.partner_skill_name_cache, character_id_text, [&] {
        return reflection::call_text_with_object_name(live_or_null(db.context.pal_ui_utility), u"GetPartnerSkillName",
                                                      world_context, character_id);
    });
}

// Not cached here; its answer is kept in the species metadata cache instead.
std::u16string first_activated_text(SnapshotDatabase& db, host::UObject* world_context, host::FName character_id) {
    return reflection::call_text_with_object_name_integer(live_or_null(db.context.pal_ui_utility),
                                                          u"GetFormatedFirstActivatedInfoTextFixedRank", world_context,
                                                          character_id, 1);
}

// Fills the record's number, species and partner texts from species metadata; counts them when
// `counters` is given.
void apply_metadata(const SpeciesMetadata& metadata, RecordTexts& record, BuildCounters* counters) {
    // Writes only a positive catalogue number and non-empty texts, with the partner skill name
    // placed before the first-activated text. build_new_record passes null counters, so nothing is
    // counted there.
    if (metadata.catalogue_number > 0) {
        record.numberText = number_text(metadata.catalogue_number);
        if (counters) ++counters->number_values;
    }
    if (!metadata.species_name.empty()) {
        record.speciesNames.push_back(metadata.species_name);
        if (counters) ++counters->species_values;
    }
    if (!metadata.partner_skill_name.empty()) {
        record.partnerTexts.push_back(metadata.partner_skill_name);
        if (counters) ++counters->partner_values;
    }
    if (!metadata.first_activated_text.empty()) {
        record.partnerTexts.push_back(metadata.first_activated_text);
        if (counters) ++counters->partner_values;
    }
}

// Phase 4's rule: the record's own CharacterID first, the resolved one when that gives nothing.
std::u16string species_name_of(SnapshotDatabase& db, host::UObject* database, host::UObject* world_context,
                               host::FName character_id, std::u16string_view character_id_text,
                               host::FName resolved_character_id) {
    // The resolved id is looked up only when the first lookup returns nothing and the two ids
    // differ.
    std::u16string name = localized_species_name(db, database, world_context, character_id, character_id_text);
    if (name.empty() && resolved_character_id != character_id)
        name = localized_species_name(db, database, world_context, resolved_character_id,
                                      resolved_character_id.ToString());
    return name;
}

}  // namespace

std::u16string localized_species_name(SnapshotDatabase& db, host::UObject* database, host::UObject* world_context,
                                      host::FName character_id, std::u16string_view character_id_text) {
    // A None id gives an empty name without any game call.
    if (character_id.IsNone()) return {};
    return cached_text(db, db.localized_name_cache, character_id_text, [&] {
        return reflection::call_text_with_object_name(database, u"GetLocalizedCharacterName", world_context,
                                                      character_id);
    });
}

// Each call advances by one phase; phases 8 and 10 advance by one skill per call. Throws
// record_context_stale when the parameter or the world context has gone or the database object is
// not live.
void hydrate_step(SnapshotDatabase& db, host::UObject* database) {
    HydrationContext& h = db.hydration;
    host::UObject* parameter = h.individual_parameter.Get();
    host::UObject* world_context = db.context.world_context.Get();
    if (!parameter || !world_context || !reflection::is_live_object(database)) throw Error("record_context_stale");
    // Game code run inside a call may invalidate the snapshot or begin another build; the
    // answer then belongs to no record, and the phase ends without writing it.
    const BuildTicket ticket = db.ticket();
    const auto replaced = [&] { return !db.runs(ticket); };
    RecordTexts& record = h.texts;
    BuildCounters& counters = db.counters;
    // When active skills were not requested, phases 7 and 8 are skipped.
    const std::int32_t after_species = db.active_requested ? kPhaseActiveSkills : kPhasePassiveSkills;

    // Each text's new code units are resolved in the unit that brings the text (the nickname in
    // the record's first phase), so that the publication folds with table reads only and no unit
    // resolves a whole record, let alone a whole culture.
    switch (h.phase) {
        // Phase 0 folds the nickname. On a cache hit it fills all species texts, counts them and
        // jumps past phases 1 to 6. On a miss it reads the tribe id and moves to phase 1.
        case 0: {
            resolve_folds(record.nickname);
            if (auto it = db.species_metadata_cache.find(std::u16string_view(h.character_id_text));
                it != db.species_metadata_cache.end()) {
                ++db.timing.species_metadata_hits;
                const SpeciesMetadata& metadata = it->second;
                h.tribe_id = metadata.tribe_id;
                h.resolved_character_id = metadata.resolved_character_id;
                h.is_pal = metadata.is_pal;
                h.catalogue_number = metadata.catalogue_number;
                h.partner_skill_name = metadata.partner_skill_name;
                h.first_activated_text = metadata.first_activated_text;
                apply_metadata(metadata, record, &counters);
                for (const std::u16string& text : record.speciesNames) resolve_folds(text);
                for (const std::u16string& text : record.partnerTexts) resolve_folds(text);
                h.phase = after_species;
            } else {
                ++db.timing.species_metadata_misses;
                const std::int64_t tribe_id = reflection::call_integer(parameter, u"GetTribeID");
                if (replaced()) return;
                h.tribe_id = tribe_id;
                h.phase = 1;
            }
            return;
        }
        case 1: {
            // Phase 1 resolves a character id from the tribe id; a gone utility object becomes a
            // null receiver.
            const host::FName resolved = reflection::call_name_with_integer(
                live_or_null(db.context.pal_utility), u"GetCharacterIDFromTribeID", h.tribe_id);
            if (replaced()) return;
            h.resolved_character_id = resolved;
            h.phase = 2;
            return;
        }
        case 2: {
            // Phase 2 asks about the resolved id first. If that is not a pal, it asks about the
            // record's own CharacterID when that differs, and adopts it as the resolved id on a
            // yes. Non-pals skip phase 3.
            bool is_pal = !h.resolved_character_id.IsNone() &&
                          reflection::call_bool_with_name(database, u"GetIsPal", h.resolved_character_id);
            if (replaced()) return;
            if (!is_pal && !h.character_id.IsNone() && h.character_id != h.resolved_character_id) {
                is_pal = reflection::call_bool_with_name(database, u"GetIsPal", h.character_id);
                if (replaced()) return;
                if (is_pal) h.resolved_character_id = h.character_id;
            }
            h.is_pal = is_pal;
            h.phase = h.is_pal ? 3 : 4;
            return;
        }
        case 3: {
            // A catalogue number of zero or less writes no number text.
            const auto catalogue_number = static_cast<std::int32_t>(
                reflection::call_integer_with_name(database, u"GetZukanIndex", h.resolved_character_id));
            if (replaced()) return;
            h.catalogue_number = catalogue_number;
            if (h.catalogue_number > 0) {
                record.numberText = number_text(h.catalogue_number);
                ++counters.number_values;
            }
            h.phase = 4;
            return;
        }
        case 4: {
            std::u16string name = species_name_of(db, database, world_context, h.character_id, h.character_id_text,
                                                  h.resolved_character_id);
            if (replaced()) return;
            if (!name.empty()) {
                resolve_folds(name);
                record.speciesNames.push_back(std::move(name));
                ++counters.species_values;
            }
            h.phase = 5;
            return;
        }
        case 5: {
            // Phase 5 adds the partner skill name, keyed by the record's own character id.
            std::u16string name = partner_skill_name(db, world_context, h.character_id, h.character_id_text);
            if (replaced()) return;
            h.partner_skill_name = std::move(name);
            if (!h.partner_skill_name.empty()) {
                resolve_folds(h.partner_skill_name);
                record.partnerTexts.push_back(h.partner_skill_name);
                ++counters.partner_values;
            }
            h.phase = 6;
            return;
        }
        case 6: {
            std::u16string text = first_activated_text(db, world_context, h.character_id);
            if (replaced()) return;
            h.first_activated_text = std::move(text);
            if (!h.first_activated_text.empty()) {
                resolve_folds(h.first_activated_text);
                record.partnerTexts.push_back(h.first_activated_text);
                ++counters.partner_values;
            }
            // Phase 6 caches the gathered metadata under the character id text, including the
            // first species name, so later records with that id take the phase 0 hit path.
            SpeciesMetadata metadata;
            metadata.tribe_id = h.tribe_id;
            metadata.resolved_character_id = h.resolved_character_id;
            metadata.is_pal = h.is_pal;
            metadata.catalogue_number = h.catalogue_number;
            if (!record.speciesNames.empty()) metadata.species_name = record.speciesNames.front();
            metadata.partner_skill_name = h.partner_skill_name;
            metadata.first_activated_text = h.first_activated_text;
            db.species_metadata_cache.insert_or_assign(h.character_id_text, std::move(metadata));
            h.phase = after_species;
            return;
        }
        case 7: {
            // Phase 7 fetches at most kMaxActiveSkills ids.
            std::vector<std::int64_t> ids =
                reflection::call_integer_array(parameter, u"GetEquipableWaza", kMaxActiveSkills);
            if (replaced()) return;
            h.active_skill_ids = std::move(ids);
            h.active_cursor = 0;
            h.phase = 8;
            return;
        }
        case 8:
            // One name per call. The cursor moves on only after the ticket check, so a replaced
            // build leaves it unchanged.
            if (h.active_cursor < h.active_skill_ids.size()) {
                const std::int64_t id = h.active_skill_ids[h.active_cursor];
                std::u16string name = active_skill_name(db, world_context, id);
                if (replaced()) return;
                ++h.active_cursor;
                if (!name.empty()) {
                    resolve_folds(name);
                    record.activeSkillNames.push_back(std::move(name));
                    ++counters.active_values;
                }
            } else {
                h.phase = kPhasePassiveSkills;
            }
            return;
        // Phase 9 fetches at most kMaxPassiveSkills names, which phase 10 then names one per call.
        case 9: {
            std::vector<host::FName> names =
                reflection::call_name_array(parameter, u"GetPassiveSkillList", kMaxPassiveSkills);
            if (replaced()) return;
            h.passive_skill_names = std::move(names);
            h.passive_cursor = 0;
            h.phase = 10;
            return;
        }
        case 10:
            if (h.passive_cursor < h.passive_skill_names.size()) {
                const host::FName id = h.passive_skill_names[h.passive_cursor];
                std::u16string name = passive_skill_name(db, world_context, id);
                if (replaced()) return;
                ++h.passive_cursor;
                if (!name.empty()) {
                    resolve_folds(name);
                    record.passiveSkillNames.push_back(std::move(name));
                    ++counters.passive_values;
                }
            } else {
                h.phase = kPhaseFinish;
            }
            return;
        // Final phase: default_filter skips the match call. Once the record has its texts and has
        // been appended, drop_held_record empties the hydration state for the next slot.
        default: {
            const bool matches = db.default_filter || match_filter(live_or_null(db.context.pal_utility), world_context,
                                                                   db.context.filter, parameter);
            if (replaced()) return;
            h.record.matchesFilter = matches;
            h.record.set_texts(record);
            db.append_record(std::move(h.record));
            db.drop_held_record();
            return;
        }
    }
}

// Reads the fields that can change. The nickname falls back to the save data when the call returns
// empty; active skills are read only once active_skills_ready is set; passive skills are always
// read. Throws when the parameter, world context or UI utility is missing.
MutableFields read_mutable_fields(SnapshotDatabase& db, host::UObject* parameter) {
    host::UObject* world_context = db.context.world_context.Get();
    if (!parameter || !world_context || !db.context.pal_ui_utility)
        throw Error("mutable_field_context_unavailable");
    MutableFields fields;
    fields.nickname = reflection::call_string_out(parameter, u"GetNickNameWithOnlineID");
    if (fields.nickname.empty()) {
        if (const host::FStructProperty* save = save_parameter_of(parameter))
            fields.nickname = read_save_nickname(parameter, save);
    }
    if (db.active_skills_ready) {
        for (std::int64_t id : reflection::call_integer_array(parameter, u"GetEquipableWaza", kMaxActiveSkills)) {
            std::u16string name = active_skill_name(db, world_context, id);
            if (!name.empty()) fields.active.push_back(std::move(name));
        }
    }
    for (host::FName id : reflection::call_name_array(parameter, u"GetPassiveSkillList", kMaxPassiveSkills)) {
        std::u16string name = passive_skill_name(db, world_context, id);
        if (!name.empty()) fields.passive.push_back(std::move(name));
    }
    return fields;
}

// Builds in one call what hydrate_step builds in phases, with no ticket checks. Page and slot come
// from index: with 30 slots per page, index 64 gives page 2, slot 5.
SearchRecord build_new_record(SnapshotDatabase& db, const SlotIdentity& slot, std::int32_t index,
                              host::UObject* database) {
    host::UObject* parameter = slot.parameter;
    host::UObject* world_context = db.context.world_context.Get();
    const host::FStructProperty* save = save_parameter_of(parameter);
    if (!parameter || !save || !world_context) throw Error("new_record_context_unavailable");

    const host::FName character_id = read_character_id(parameter, save);
    const std::u16string character_id_text = character_id.ToString();
    SearchRecord record;
    record.stableId = StableId(slot.identity);
    record.page = index / db.context.slots_per_page;
    record.slotIndex = index % db.context.slots_per_page + 1;
    RecordTexts texts;

    auto cached = db.species_metadata_cache.find(std::u16string_view(character_id_text));
    // On a cache miss, performs the species lookups of phases 1 to 6 in one pass and caches the
    // result.
    if (cached == db.species_metadata_cache.end()) {
        SpeciesMetadata metadata;
        metadata.tribe_id = reflection::call_integer(parameter, u"GetTribeID");
        metadata.resolved_character_id = reflection::call_name_with_integer(
            live_or_null(db.context.pal_utility), u"GetCharacterIDFromTribeID", metadata.tribe_id);
        if (!metadata.resolved_character_id.IsNone() &&
            reflection::call_bool_with_name(database, u"GetIsPal", metadata.resolved_character_id)) {
            metadata.is_pal = true;
        } else if (metadata.resolved_character_id != character_id) {
            metadata.is_pal = reflection::call_bool_with_name(database, u"GetIsPal", character_id);
            if (metadata.is_pal) metadata.resolved_character_id = character_id;
        }
        if (metadata.is_pal)
            metadata.catalogue_number = static_cast<std::int32_t>(
                reflection::call_integer_with_name(database, u"GetZukanIndex", metadata.resolved_character_id));
        metadata.species_name = species_name_of(db, database, world_context, character_id, character_id_text,
                                                metadata.resolved_character_id);
        metadata.partner_skill_name = partner_skill_name(db, world_context, character_id, character_id_text);
        metadata.first_activated_text = first_activated_text(db, world_context, character_id);
        cached = db.species_metadata_cache.insert_or_assign(character_id_text, std::move(metadata)).first;
    }
    // Null counters: this record's values are not added to the build counters here.
    apply_metadata(cached->second, texts, nullptr);

    MutableFields fields = read_mutable_fields(db, parameter);
    texts.nickname = std::move(fields.nickname);
    texts.activeSkillNames = std::move(fields.active);
    texts.passiveSkillNames = std::move(fields.passive);
    record.set_texts(texts);
    // default_filter skips the game's match call, as in the final phase of hydrate_step.
    record.matchesFilter = db.default_filter || match_filter(live_or_null(db.context.pal_utility), world_context,
                                                             db.context.filter, parameter);
    return record;
}

}  // namespace lumora::snapshot
