#include "lumora/query/lua_api.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <lua.hpp>

#include "lumora/core/constants.hpp"
#include "lumora/core/error.hpp"
#include "lumora/lua_bridge/arguments.hpp"
#include "lumora/platform/platform.hpp"
#include "lumora/query/query.hpp"
#include "lumora/snapshot/database.hpp"
#include "lumora/snapshot/reconcile.hpp"

namespace lumora::query::lua_api {

namespace {

using lua::require_integer_argument;
using lua::require_string_argument;

// The page of the last query and its texts as UTF-8, kept between calls so that a query reuses
// their storage and, while it pushes (where a Lua memory error may unwind past C++ frames), no
// local object owns memory.
struct PushScratch {
    QueryPage page;
    std::string utf8;                 // every pushed text back to back
    std::vector<std::size_t> ends;    // end of each text in `utf8`, four per entry
};

PushScratch& scratch() {
    static PushScratch instance;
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

// Reads the arguments, checks the snapshot and runs the page query into the scratch; returns
// the revision. Pushes nothing.
std::uint64_t run_query(lua_State* L) {
    const std::int64_t generation = require_integer_argument(L, 1, "generation");
    const std::string category_word = require_string_argument(L, 2, "category");
    const std::string query_bytes = require_string_argument(L, 3, "query");
    const std::int64_t page = require_integer_argument(L, 4, "page");
    const SearchCategory category = parse_category(category_word);
    const std::u16string text = convert_query(query_bytes);
    const snapshot::SnapshotDatabase& db = snapshot::snapshot_database();
    require_ready(db, generation, category, true);
    PushScratch& s = scratch();
    run_page_query(db.index, category, text, page < 0 ? 0 : static_cast<std::uint64_t>(page), kPageSize, s.page);
    s.utf8.clear();
    s.ends.clear();
    for (const QueryResultEntry& entry : s.page.entries) {
        for (const std::u16string* field : {&entry.stableId, &entry.number, &entry.speciesName, &entry.nickname}) {
            append_utf8(*field, s.utf8);
            s.ends.push_back(s.utf8.size());
        }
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

void set_field(lua_State* L, int key, int table) {
    lua_pushvalue(L, key);
    lua_insert(L, -2);
    lua_rawset(L, table);
}

}  // namespace

int query(const host::LuaMadeSimple::Lua& lua) {
    lua_State* L = lua.get_lua_state();
    const std::uint64_t revision = run_query(L);
    const PushScratch& s = scratch();
    const int entries = static_cast<int>(s.page.entries.size());

    // The six entry keys are pushed once and reused, so that each field costs no key lookup.
    lua_createtable(L, 0, 6);
    const int result = lua_gettop(L);
    lua_pushliteral(L, "ready");
    lua_setfield(L, result, "status");
    lua_pushinteger(L, static_cast<lua_Integer>(s.page.total));
    lua_setfield(L, result, "total");
    lua_pushinteger(L, static_cast<lua_Integer>(s.page.pageCount));
    lua_setfield(L, result, "pageCount");
    lua_pushinteger(L, static_cast<lua_Integer>(revision));
    lua_setfield(L, result, "revision");
    lua_pushboolean(L, s.page.restoreNativePage);
    lua_setfield(L, result, "restoreNativePage");

    lua_createtable(L, entries, 0);
    const int results = lua_gettop(L);
    lua_pushliteral(L, "stableId");
    const int key_stable_id = lua_gettop(L);
    lua_pushliteral(L, "page");
    lua_pushliteral(L, "slotIndex");
    lua_pushliteral(L, "number");
    lua_pushliteral(L, "speciesName");
    lua_pushliteral(L, "nickname");
    const int key_page = key_stable_id + 1;
    const int key_slot = key_stable_id + 2;
    const int key_number = key_stable_id + 3;
    const int key_species = key_stable_id + 4;
    const int key_nickname = key_stable_id + 5;

    std::size_t text = 0;
    std::size_t begin = 0;
    auto next_text = [&]() {
        const std::size_t end = s.ends[text++];
        lua_pushlstring(L, s.utf8.data() + begin, end - begin);
        begin = end;
    };
    for (int i = 0; i < entries; ++i) {
        const QueryResultEntry& entry = s.page.entries[static_cast<std::size_t>(i)];
        lua_createtable(L, 0, 6);
        const int row = lua_gettop(L);
        next_text();
        set_field(L, key_stable_id, row);
        lua_pushinteger(L, entry.page);
        set_field(L, key_page, row);
        lua_pushinteger(L, entry.slotIndex);
        set_field(L, key_slot, row);
        next_text();
        set_field(L, key_number, row);
        next_text();
        set_field(L, key_species, row);
        next_text();
        set_field(L, key_nickname, row);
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
