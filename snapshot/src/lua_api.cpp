/*
 * Exposes the snapshot build and its upkeep to Lua. Each entry point checks its stack arguments,
 * calls the build, hint or reconcile code on the one shared snapshot database, and pushes a single
 * result table. begin starts a build and step advances it within a time budget; both return a
 * status table whose shape depends on the build state. The hint and reconcile functions take
 * (generation, object) and report a status word together with the index revision. A failed
 * argument check throws Error before the database is touched.
 */
#include "lumora/snapshot/lua_api.hpp"

#include <limits>
#include <string>
#include <string_view>

#include <lua.hpp>

#include "host/core.hpp"
#include "lumora/core/error.hpp"
#include "lumora/core/text.hpp"
#include "lumora/lua_bridge/arguments.hpp"
#include "lumora/snapshot/build.hpp"
#include "lumora/snapshot/database.hpp"
#include "lumora/snapshot/reconcile.hpp"
#include "lumora/snapshot/storage.hpp"

namespace lumora::snapshot::lua_api {

namespace {

using lua::require_integer_argument;
using lua::require_string_argument;
using lua::require_userdata_argument;

// Each setter expects the target table on top of the stack: the value is pushed and then stored
// into the table at -2, which pops it and leaves the table on top.
void set_integer(lua_State* L, const char* key, lua_Integer value) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

void set_string(lua_State* L, const char* key, std::string_view value) {
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

void set_boolean(lua_State* L, const char* key, bool value) {
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}

// The status table of the current build, with the keys of its state in their order.
int push_status_table(lua_State* L, const SnapshotDatabase& db) {
    // The state word picks the layout. "building" gets only status and generation.
    // "hydration_required" lists the missing pages. Every other state gets the full counters.
    const char* word = state_word(db.state);
    const std::string_view status(word);
    if (status == "building") {
        lua_createtable(L, 0, 2);
        set_string(L, "status", word);
        set_integer(L, "generation", db.context.generation);
        return 1;
    }
    if (status == "hydration_required") {
        lua_createtable(L, 0, 5);
        set_string(L, "status", word);
        set_integer(L, "generation", db.context.generation);
        set_integer(L, "totalSlots", db.context.total_slots);
        // Missing pages become a Lua sequence starting at 1: pages {3, 7} are stored at keys 1 and
        // 2.
        lua_createtable(L, static_cast<int>(db.missing_pages.size()), 0);
        lua_Integer n = 0;
        for (std::int32_t page : db.missing_pages) {
            lua_pushinteger(L, page);
            lua_rawseti(L, -2, ++n);
        }
        lua_setfield(L, -2, "missingPages");
        set_string(L, "reason", db.reason);
        return 1;
    }
    const TimingCounters& t = db.timing;
    const BuildCounters& c = db.counters;
    const bool ready = db.state == kStateReady;
    // The size only reserves room; the table gets 22 keys, plus "reason" when one is set.
    lua_createtable(L, 0, 24);
    set_string(L, "status", word);
    set_integer(L, "generation", db.context.generation);
    set_integer(L, "processed", db.context.processed_slots);
    set_integer(L, "totalSlots", db.context.total_slots);
    // A ready database reports the count in the published index; otherwise it reports the records
    // collected so far by the build.
    set_integer(L, "records", static_cast<lua_Integer>(ready ? db.index.record_count() : db.records.size()));
    set_integer(L, "revision", static_cast<lua_Integer>(db.index.revision()));
    set_string(L, "topologyDigest", digest_text(db.index.topology_digest()));
    set_string(L, "contentDigest", digest_text(db.index.content_digest()));
    set_integer(L, "occupiedRecords", c.occupied_records);
    set_integer(L, "numberValues", c.number_values);
    set_integer(L, "speciesValues", c.species_values);
    set_integer(L, "partnerValues", c.partner_values);
    set_integer(L, "activeValues", c.active_values);
    set_boolean(L, "activeSkillsReady", db.active_skills_ready);
    set_integer(L, "passiveValues", c.passive_values);
    set_integer(L, "stepCount", static_cast<lua_Integer>(t.step_count));
    set_integer(L, "activeMicroseconds", static_cast<lua_Integer>(t.active_microseconds));
    set_integer(L, "maxStepMicroseconds", static_cast<lua_Integer>(t.max_step_microseconds));
    set_integer(L, "wallMicroseconds", static_cast<lua_Integer>(t.wall_microseconds));
    set_integer(L, "speciesMetadataHits", static_cast<lua_Integer>(t.species_metadata_hits));
    set_integer(L, "speciesMetadataMisses", static_cast<lua_Integer>(t.species_metadata_misses));
    set_integer(L, "publishMicroseconds", static_cast<lua_Integer>(t.publish_microseconds));
    // Here "reason" is optional, unlike the hydration layout, which always sets it.
    if (!db.reason.empty()) set_string(L, "reason", db.reason);
    return 1;
}

int push_hint_table(lua_State* L, const char* status) {
    lua_createtable(L, 0, 2);
    set_string(L, "status", status);
    // The revision is read from the global database after the capture, so it reflects the index as
    // it stands now.
    set_integer(L, "revision", static_cast<lua_Integer>(snapshot_database().index.revision()));
    return 1;
}

int push_reconcile_table(lua_State* L, const ReconcileResult& result) {
    lua_createtable(L, 0, 6);
    set_string(L, "status", result.status);
    set_integer(L, "revision", static_cast<lua_Integer>(snapshot_database().index.revision()));
    set_boolean(L, "changedName", result.changedName);
    set_boolean(L, "changedActive", result.changedActive);
    set_boolean(L, "changedPassive", result.changedPassive);
    set_boolean(L, "changedStorage", result.changedStorage);
    return 1;
}

// The state of a registered function; a null one counts as a wrong argument count.
lua_State* state_of(const host::LuaMadeSimple::Lua& lua, const char* function_name) {
    lua_State* L = lua.get_lua_state();
    if (!L) throw Error(std::string(function_name) + " received an invalid argument count");
    return L;
}

// (generation, object) as the hint and reconcile functions read them.
std::int64_t read_generation_and_object(const host::LuaMadeSimple::Lua& lua, lua_State* L, const char* object_name,
                                        host::UObject*& object) {
    // Argument 1 is the generation and argument 2 the object; the userdata is fetched only after
    // its check has passed.
    const std::int64_t generation = require_integer_argument(L, 1, "generation");
    require_userdata_argument(L, 2, object_name);
    object = lua.get_userdata(2);
    return generation;
}

}  // namespace

int begin(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    if (!L) throw Error("LumoraSearchNativeBegin received an invalid Lua state");
    const int top = lua_gettop(L);
    // The arguments are storage, worldContext, hudService, generation, culture, expectedPages and
    // an optional category.
    if (top != 6 && top != 7) throw Error("LumoraSearchNativeBegin received an invalid argument count");
    require_userdata_argument(L, 1, "storage");
    require_userdata_argument(L, 2, "worldContext");
    require_userdata_argument(L, 3, "hudService");
    const std::int64_t generation = require_integer_argument(L, 4, "generation");
    const std::string culture = require_string_argument(L, 5, "culture");
    const std::int64_t expected_pages = require_integer_argument(L, 6, "expectedPages");
    // expectedPages is narrowed to int32 when the build starts, so values outside 0 to INT32_MAX
    // are rejected here.
    if (expected_pages < 0 || expected_pages > std::numeric_limits<std::int32_t>::max())
        throw Error("expectedPages is outside the supported range");
    // With no category, active skills are requested. With a category, only "active" requests them;
    // the other four known categories turn them off.
    bool active_requested = true;
    if (top == 7) {
        const std::string category = require_string_argument(L, 7, "category");
        if (category != "number" && category != "name" && category != "partner" && category != "active" &&
            category != "passive")
            throw Error("unknown Palbox search category");
        active_requested = category == "active";
    }
    // The userdata is fetched only after every check, so a rejected call never reaches
    // start_build.
    host::UObject* storage = lua.get_userdata(1);
    host::UObject* world_context = lua.get_userdata(2);
    host::UObject* hud_service = lua.get_userdata(3);
    SnapshotDatabase& db = snapshot_database();
    start_build(db, storage, world_context, hud_service, generation, culture, static_cast<std::int32_t>(expected_pages),
                active_requested);
    return push_status_table(L, db);
}

int step(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = state_of(lua, "LumoraSearchNativeStep");
    // Arguments: generation, budgetMicroseconds, then the database object at position 3.
    if (lua_gettop(L) != 3) throw Error("LumoraSearchNativeStep received an invalid argument count");
    require_userdata_argument(L, 3, "database");
    const std::int64_t generation = require_integer_argument(L, 1, "generation");
    const std::int64_t budget = require_integer_argument(L, 2, "budgetMicroseconds");
    host::UObject* database = lua.get_userdata(3);
    SnapshotDatabase& db = snapshot_database();
    run_step(db, generation, budget, database);
    return push_status_table(L, db);
}

int invalidate(const host::LuaMadeSimple::Lua& lua) {
    // Off the game thread the game thread may be in the middle of a step: the reset is only
    // requested there, and the game thread applies it before its next snapshot work.
    if (host::IsInGameThreadRaw()) snapshot_database().reset_database();
    else request_reset();
    // Returns true when a Lua state is available, and nothing otherwise; the reset has been
    // applied or requested either way.
    if (lua_State* L = lua.get_lua_state()) {
        lua_pushboolean(L, true);
        return 1;
    }
    return 0;
}

// Resets directly, without the game-thread check that invalidate makes.
void reset_after_failure() { snapshot_database().reset_database(); }

int capture_slot_hint(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = state_of(lua, "LumoraSearchNativeCaptureSlotHint");
    host::UObject* slot = nullptr;
    const std::int64_t generation = read_generation_and_object(lua, L, "slot", slot);
    // The status word is "stale" or "captured"; it is returned with the current index revision.
    return push_hint_table(L, snapshot::capture_slot_hint(snapshot_database(), generation, slot));
}

int capture_storage_hint(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = state_of(lua, "LumoraSearchNativeCaptureStorageHint");
    host::UObject* source = nullptr;
    const std::int64_t generation = read_generation_and_object(lua, L, "source", source);
    return push_hint_table(L, snapshot::capture_storage_hint(snapshot_database(), generation, source));
}

int capture_nickname_hint(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = state_of(lua, "LumoraSearchNativeCaptureNicknameHint");
    // This function reads its arguments itself because it takes a third one, the nickname string.
    const std::int64_t generation = require_integer_argument(L, 1, "generation");
    require_userdata_argument(L, 2, "source");
    const std::string nickname = require_string_argument(L, 3, "nickname");
    host::UObject* source = lua.get_userdata(2);
    // Lua passes UTF-8; the hint keeps the UTF-16 text and takes ownership of it.
    std::u16string wide = utf8_to_utf16(nickname);
    return push_hint_table(L, snapshot::capture_nickname_hint(snapshot_database(), generation, source, std::move(wide)));
}

int reconcile_parameter(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = state_of(lua, "LumoraSearchNativeReconcileParameter");
    host::UObject* source = nullptr;
    const std::int64_t generation = read_generation_and_object(lua, L, "source", source);
    // The table carries the reconcile status and its four change flags, which are false on an
    // early return.
    return push_reconcile_table(L, snapshot::reconcile_parameter(snapshot_database(), generation, source));
}

int reconcile_storage(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = state_of(lua, "LumoraSearchNativeReconcileStorage");
    host::UObject* database = nullptr;
    const std::int64_t generation = read_generation_and_object(lua, L, "database", database);
    return push_reconcile_table(L, snapshot::reconcile_storage(snapshot_database(), generation, database));
}

int filter_is_default(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = state_of(lua, "LumoraSearchNativeFilterIsDefault");
    require_userdata_argument(L, 1, "worldContext");
    require_userdata_argument(L, 2, "hudService");
    host::UObject* world_context = lua.get_userdata(1);
    host::UObject* hud_service = lua.get_userdata(2);
    // filter_is_default throws Error when the live search info cannot be read, so nothing is
    // pushed in that case.
    lua_pushboolean(L, snapshot::filter_is_default(world_context, hud_service));
    return 1;
}

}  // namespace lumora::snapshot::lua_api
