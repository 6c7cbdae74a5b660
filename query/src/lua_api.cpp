#include "lumora/query/lua_api.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include <lua.hpp>

#include "lumora/core/constants.hpp"
#include "lumora/core/error.hpp"
#include "lumora/lua_bridge/arguments.hpp"
#include "lumora/platform/platform.hpp"
#include "lumora/query/query.hpp"
#include "lumora/query/scan.hpp"
#include "lumora/snapshot/database.hpp"
#include "lumora/snapshot/reconcile.hpp"

namespace lumora::query::lua_api {

namespace {

using lua::require_integer_argument;
using lua::require_string_argument;

// The four pushed texts of records as UTF-8, converted the first time a record is pushed and
// kept until the index changes, so that a page is pushed without converting. Kept between calls:
// while the function pushes (where a Lua memory error may unwind past C++ frames) no local
// object owns memory.
struct ResultTexts {
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    const snapshot::SearchIndex* index = nullptr;
    std::uint64_t lineage = 0;
    std::uint64_t revision = 0;
    std::vector<std::uint32_t> slot;           // per record: its entry in `bounds`, or kNone
    std::vector<std::uint32_t> spare;          // the room `slot` is remapped into
    std::vector<std::array<std::uint32_t, 5>> bounds;  // start, then the end of each of the four texts
    std::string arena;
    std::uint64_t total = 0, pageCount = 0;
    bool restoreNativePage = false;
    std::vector<std::uint32_t> page;           // the page's records, as slots into `bounds`
    std::vector<std::int32_t> coordinates;     // page, slotIndex of each
    std::u16string query_text;                 // the last query's text as UTF-16, its room reused
    // Raised whenever the texts are dropped: the Lua states' string caches of an older epoch
    // are stale.
    std::int64_t epoch = 0;

    // Why the texts outlive a revision: a build or a reconcile that changes a few records raises
    // the revision, and converting and interning the texts of a whole page again made the first
    // query after it several times a steady one. When the index rose by exactly one revision
    // since, the records it did not change keep their converted texts (and the Lua strings made
    // of them) at their new positions; the changed ones are converted when next shown. Entries
    // of records gone stay in `bounds` until the texts are dropped, which happens when they
    // outnumber the records.
    void follow(const snapshot::SearchIndex& current) {
        const std::size_t count = current.records().size();
        if (index == &current && lineage == current.lineage()) {
            if (revision == current.revision()) return;
            const snapshot::RevisionStep& step = current.last_step();
            if (step.from == revision && current.revision() == revision + 1 && remap(step, count)) {
                revision = current.revision();
                return;
            }
        }
        ++epoch;
        index = &current;
        lineage = current.lineage();
        revision = current.revision();
        slot.assign(count, kNone);
        bounds.clear();
        arena.clear();
    }

    // Moves the slots of the records `step` kept to their new positions. False when the step does
    // not fit the list the slots follow, or the texts of records gone fill more than half.
    bool remap(const snapshot::RevisionStep& step, std::size_t count) {
        const std::size_t before = slot.size();
        if (step.first > step.old_end || step.first > step.new_end || step.old_end > before ||
            step.new_end > count || before - step.old_end != count - step.new_end || bounds.size() > 2 * count + 64)
            return false;
        spare.assign(count, kNone);
        std::copy(slot.begin(), slot.begin() + static_cast<std::ptrdiff_t>(step.first), spare.begin());
        std::copy(slot.begin() + static_cast<std::ptrdiff_t>(step.old_end), slot.end(),
                  spare.begin() + static_cast<std::ptrdiff_t>(step.new_end));
        slot.swap(spare);
        return true;
    }
};

ResultTexts& result_texts() {
    static ResultTexts instance;
    return instance;
}

// Appends `text` as UTF-8 to `out`. Throws Error("wide string is not valid UTF-16") for an
// unpaired surrogate.
void append_utf8(std::u16string_view text, std::string& out) {
    if (text.empty()) return;
    const std::size_t at = out.size();
    const std::size_t room = text.size() * 3;  // a UTF-16 unit never takes more than 3 bytes
    out.resize(at + room);
    const int written = platform::utf16_to_utf8(text.data(), static_cast<int>(text.size()), out.data() + at,
                                                static_cast<int>(room));
    if (written <= 0) {
        out.resize(at);
        throw Error("wide string is not valid UTF-16");
    }
    out.resize(at + static_cast<std::size_t>(written));
}

// The slot of record `position` in `bounds`, converting its texts on first use.
std::uint32_t texts_of(ResultTexts& t, const snapshot::SearchRecord& record, std::uint32_t position) {
    if (t.slot[position] != ResultTexts::kNone) return t.slot[position];
    std::array<std::uint32_t, 5> b{};
    const std::size_t rollback = t.arena.size();
    b[0] = static_cast<std::uint32_t>(rollback);
    try {
        const std::u16string_view number = record.numberText();
        snapshot::StableId::Buffer id_units;
        const std::u16string_view fields[4] = {
            record.stableId.text(id_units), number.substr(0, number.find(u'\n')),
            record.speciesNames().empty() ? std::u16string_view() : record.speciesNames().front(), record.nickname()};
        for (int k = 0; k < 4; ++k) {
            append_utf8(fields[k], t.arena);
            b[static_cast<std::size_t>(k) + 1] = static_cast<std::uint32_t>(t.arena.size());
        }
    } catch (...) {
        t.arena.resize(rollback);
        throw;
    }
    t.bounds.push_back(b);
    t.slot[position] = static_cast<std::uint32_t>(t.bounds.size() - 1);
    return t.slot[position];
}

// The bytes of a string argument as a view into the Lua string, which stays on the stack for the
// whole call: require_string_argument's checks and errors without its copy.
// [-0, +0, -]
std::string_view string_argument(lua_State* L, int index, std::string_view name) {
    std::size_t length = 0;
    const char* bytes = lua_type(L, index) == LUA_TSTRING ? lua_tolstring(L, index, &length) : nullptr;
    if (!bytes) {
        (void)require_string_argument(L, index, name);  // throws the argument's error
        throw Error(std::string(name) + " could not be read");
    }
    return {bytes, length};
}

// Reads the arguments, checks the snapshot, runs the page query and readies the page's texts;
// returns the revision. Pushes nothing.
std::uint64_t run_query(lua_State* L) {
    // A share of the lists a build replaced is freed on each query, as on each Begin and Step.
    snapshot::release_retired(snapshot::snapshot_database());
    const std::int64_t generation = require_integer_argument(L, 1, "generation");
    const std::string_view category_word = string_argument(L, 2, "category");
    const std::string_view query_bytes = string_argument(L, 3, "query");
    const std::int64_t page = require_integer_argument(L, 4, "page");
    const SearchCategory category = parse_category(category_word);
    ResultTexts& t = result_texts();
    convert_query(query_bytes, t.query_text);
    const snapshot::SnapshotDatabase& db = snapshot::snapshot_database();
    require_ready(db, generation, category, true);
    const PageMatches matches = find_page(db.index, category, t.query_text,
                                          page < 0 ? 0 : static_cast<std::uint64_t>(page), kPageSize);
    t.follow(db.index);
    t.total = matches.total;
    t.pageCount = matches.pageCount;
    t.restoreNativePage = matches.restoreNativePage;
    t.page.clear();
    t.coordinates.clear();
    for (std::uint32_t position : *matches.records) {
        const snapshot::SearchRecord& record = db.index.records()[position];
        t.page.push_back(texts_of(t, record, position));
        t.coordinates.push_back(record.page);
        t.coordinates.push_back(record.slotIndex);
    }
    return db.index.revision();
}

struct MatchAnswer {
    bool identified = false;
    bool matched = false;
    std::uint64_t revision = 0;
};

// Reads the arguments, checks the snapshot and matches the source; the identity goes to
// `stable_id_utf8`. Pushes nothing but what the host leaves for a userdata it cannot read.
MatchAnswer run_match(const host::LuaMadeSimple::Lua& lua, lua_State* L, std::string& stable_id_utf8) {
    const std::int64_t generation = require_integer_argument(L, 1, "generation");
    const std::string category_word = require_string_argument(L, 2, "category");
    const std::string query_bytes = require_string_argument(L, 3, "query");
    host::UObject* source = lua::object_argument(lua, 4, "source");
    const std::u16string text = convert_query(query_bytes);
    const SearchCategory category = parse_category(category_word);
    const snapshot::SnapshotDatabase& db = snapshot::snapshot_database();
    require_ready(db, generation, category, false);
    MatchAnswer answer;
    answer.revision = db.index.revision();
    const std::optional<std::u16string> identity = snapshot::hint_identity(source);
    if (!identity) return answer;
    answer.identified = true;
    answer.matched = match_one(db.index, category, text, *identity);
    stable_id_utf8.clear();
    append_utf8(*identity, stable_id_utf8);
    return answer;
}

// The Lua strings of the pushed texts, kept per Lua state in its registry until the texts change,
// so that a record shown again costs no string creation: its 65-byte stableId would be a fresh
// allocation every time, and each short text a hash and an interning lookup.
constexpr const char* kTextCacheKey = "LumoraQueryResultTexts";

// [-0, +1, m] Pushes this state's string cache for `epoch`, replacing a stale or missing one;
// returns its stack index. Its integer key 0 holds the epoch it serves.
int push_text_cache(lua_State* L, std::int64_t epoch) {
    if (lua_getfield(L, LUA_REGISTRYINDEX, kTextCacheKey) == LUA_TTABLE) {
        lua_rawgeti(L, -1, 0);
        const bool current = lua_isinteger(L, -1) && lua_tointeger(L, -1) == epoch;
        lua_pop(L, 1);
        if (current) return lua_gettop(L);
    }
    lua_pop(L, 1);
    // Room for a first page's strings: the first records pushed take the keys 1 to 4 * kPageSize,
    // which would otherwise grow the table through several rehashes within the first query.
    lua_createtable(L, 4 * kPageSize, 1);
    lua_pushinteger(L, epoch);
    lua_rawseti(L, -2, 0);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kTextCacheKey);
    return lua_gettop(L);
}

}  // namespace

int query(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    const std::uint64_t revision = run_query(L);
    const ResultTexts& t = result_texts();
    const int entries = static_cast<int>(t.page.size());

    lua_createtable(L, 0, 6);
    const int result = lua_gettop(L);
    lua_pushliteral(L, "ready");
    lua_setfield(L, result, "status");
    lua_pushinteger(L, static_cast<lua_Integer>(t.total));
    lua_setfield(L, result, "total");
    lua_pushinteger(L, static_cast<lua_Integer>(t.pageCount));
    lua_setfield(L, result, "pageCount");
    lua_pushinteger(L, static_cast<lua_Integer>(revision));
    lua_setfield(L, result, "revision");
    lua_pushboolean(L, t.restoreNativePage);
    lua_setfield(L, result, "restoreNativePage");

    lua_createtable(L, entries, 0);
    const int results = lua_gettop(L);
    // The six entry keys are pushed once and reused, so that no field looks its key up.
    lua_pushliteral(L, "stableId");
    const int key_stable_id = lua_gettop(L);
    lua_pushliteral(L, "number");
    lua_pushliteral(L, "speciesName");
    lua_pushliteral(L, "nickname");
    lua_pushliteral(L, "page");
    lua_pushliteral(L, "slotIndex");
    const int key_page = key_stable_id + 4;
    const int key_slot = key_stable_id + 5;

    const int cache = push_text_cache(L, t.epoch);
    const char* arena = t.arena.data();
    for (int i = 0; i < entries; ++i) {
        const std::uint32_t slot = t.page[static_cast<std::size_t>(i)];
        const std::array<std::uint32_t, 5>& b = t.bounds[slot];
        lua_createtable(L, 0, 6);
        for (int k = 0; k < 4; ++k) {
            const lua_Integer cached = static_cast<lua_Integer>(slot) * 4 + k + 1;
            lua_pushvalue(L, key_stable_id + k);
            if (lua_rawgeti(L, cache, cached) == LUA_TNIL) {
                lua_pop(L, 1);
                const std::size_t at = b[static_cast<std::size_t>(k)];
                lua_pushlstring(L, arena + at, b[static_cast<std::size_t>(k) + 1] - at);
                lua_pushvalue(L, -1);
                lua_rawseti(L, cache, cached);
            }
            lua_rawset(L, -3);
        }
        lua_pushvalue(L, key_page);
        lua_pushinteger(L, t.coordinates[2 * static_cast<std::size_t>(i)]);
        lua_rawset(L, -3);
        lua_pushvalue(L, key_slot);
        lua_pushinteger(L, t.coordinates[2 * static_cast<std::size_t>(i) + 1]);
        lua_rawset(L, -3);
        lua_rawseti(L, results, i + 1);
    }
    lua_settop(L, results);
    lua_setfield(L, result, "results");
    return 1;
}

int match_source(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    static std::string stable_id;
    const MatchAnswer answer = run_match(lua, L, stable_id);
    lua_createtable(L, 0, 4);
    lua_pushstring(L, answer.identified ? "ready" : "unavailable");
    lua_setfield(L, -2, "status");
    lua_pushboolean(L, answer.matched);
    lua_setfield(L, -2, "matched");
    if (answer.identified) {
        lua_pushlstring(L, stable_id.data(), stable_id.size());
        lua_setfield(L, -2, "stableId");
    }
    lua_pushinteger(L, static_cast<lua_Integer>(answer.revision));
    lua_setfield(L, -2, "revision");
    return 1;
}

}  // namespace lumora::query::lua_api
