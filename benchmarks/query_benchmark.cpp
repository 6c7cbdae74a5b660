// Queries as a mod calls them, beside the same search written in pure Lua 5.4 by a mod author:
// Lua tables of lower-cased UTF-8 strings, string.find with plain matching, the same categories,
// term rules and result table, in the same Lua state over the same records. Both run side by
// side in one process at 960 records (the simulated Palbox built through the snapshot build) and
// at 100,000 records (those records repeated under new identities and published).
//
// BM_query/<kind>/<records>: one LumoraSearchNativeQuery call from C through the Lua boundary,
// result table included. Counters: lua_us (the pure-Lua search, timed after the loop), native_us
// and x_faster (lua_us / native_us), allocs_per_query (C++ heap allocations of a native call in
// the timed loop, the mod's function dispatch included; Lua's own allocations go through the
// Lua state's allocator and are not counted).
// BM_scan_term/<category>, BM_scan_sum_units, BM_scan_memchr_bytes: the scan alone at 100,000
// records (no Lua, no paging) of the name texts and of the passive skill names, next to one plain
// pass summing the name texts' UTF-16 code units and memchr over the same bytes.
// BM_result_entries: a full page against a page past the end of the same query; the difference
// per entry is the cost of building one result entry and pushing it to Lua.
// BM_bare_entry_tables: 30 empty tables of six fields' room, the part of that cost Lua's own
// allocation and collection take whoever builds the tables.
// BM_first_query/<culture>/<kind>: at 960 records of the box in English or Japanese, each round
// builds the box through the snapshot build (Begin, then Steps of 2000 microseconds) and times the
// first query of the category after it: after a build that started from forgotten folds (every
// unit's fold asked of the platform, as in a process's first build: first_us), after a build that
// published a renamed creature (folds known: rebuilt_us), after a build that found the same
// records (the revision kept: kept_us), and the same query once steady (steady_us): medians of
// the rounds; first_x and rebuilt_x are the ratios to steady_us. Before each of those three a
// query of another category that finds nothing runs, untimed: a build's work leaves the
// processor's caches cold for any code, and the steady query runs with them warm. The kept
// round's query has nothing left to do that a steady one skips (its texts and Lua strings are
// current), so kept_us is a steady query in the caches a build leaves, and first_over_kept is
// what being the first query after a build adds beyond those caches. cold_us is the
// first query after a build that published a rename without that warm-up. The lists each build
// let go of are freed before the timed queries; release_us is what the share a query frees of
// them costs (kCallReleaseElements elements, paid by a mod's first queries after a build whatever
// the query), timed on its own.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "allocation_counter.hpp"
#include "host_model/model.hpp"
#include "lumora/core/text.hpp"
#include "lumora/mod/registry.hpp"
#include "lumora/query/query.hpp"
#include "lumora/query/scan.hpp"
#include "lumora/sim/game.hpp"
#include "lumora/sim/palbox.hpp"
#include "lumora/snapshot/build.hpp"
#include "lumora/snapshot/database.hpp"
#include "lumora/snapshot/storage.hpp"

namespace {

using namespace host_model;
using lumora::snapshot::SearchRecord;

constexpr lua_Integer kGeneration = 7;

// The pure-Lua search a mod author would write.
constexpr const char* kLuaSearch = R"lua(
local records = {}
local TEXTS = { "number", "name", "partner", "active", "passive" }
local EVERY = { active = true, passive = true }

function bench_add_record(id, page, slot, number, species, nickname, partner, active, passive, filter)
  local lower = string.lower
  local r = { stableId = id, page = page, slotIndex = slot, number = number:match("^[^\n]*"),
              speciesName = species[1] or "", nickname = nickname, matchesFilter = filter }
  local name = { lower(nickname) }
  for _, s in ipairs(species) do name[#name + 1] = lower(s) end
  local function lowered(list) local t = {} for i, s in ipairs(list) do t[i] = lower(s) end return t end
  r.number_texts = { lower(number) }
  r.name_texts = name
  r.partner_texts = lowered(partner)
  r.active_texts = lowered(active)
  r.passive_texts = lowered(passive)
  records[#records + 1] = r
end

function bench_clear_records() records = {} end

local function split(query)
  local terms = {}
  for piece in (query:gsub("\u{ff0c}", ",") .. ","):gmatch("(.-),") do
    local t = piece:gsub("^[%s\u{3000}]+", ""):gsub("[%s\u{3000}]+$", "")
    if t ~= "" then terms[#terms + 1] = string.lower(t) end
  end
  return terms
end

function bench_lua_query(category, query, page)
  local terms = split(query)
  local result = { status = "ready", total = 0, pageCount = 0, revision = 1, restoreNativePage = #terms == 0, results = {} }
  if #terms == 0 then return result end
  local key = category .. "_texts"
  local every = EVERY[category]
  local first, total, results = page * 30, 0, result.results
  local find = string.find
  for _, r in ipairs(records) do
    if r.matchesFilter then
      local texts = r[key]
      local matched = every
      for _, term in ipairs(terms) do
        local found = false
        for _, text in ipairs(texts) do
          if find(text, term, 1, true) then found = true break end
        end
        if every and not found then matched = false break end
        if not every and found then matched = true break end
      end
      if matched then
        if total >= first and #results < 30 then
          results[#results + 1] = { stableId = r.stableId, page = r.page, slotIndex = r.slotIndex, number = r.number,
                                    speciesName = r.speciesName, nickname = r.nickname }
        end
        total = total + 1
      end
    end
  end
  result.total = total
  result.pageCount = (total + 29) // 30
  return result
end
)lua";

struct QueryWorld {
    std::unique_ptr<LuaModStates> states;
    lumora::sim::Palbox* box = nullptr;
    lua_State* L = nullptr;
    std::vector<SearchRecord> base;  // the 960-slot box's records
    std::size_t published = 0;
    // Terms taken from the box's own texts, so that every query finds something.
    std::string number_term, name_term, active_terms, passive_term, partner_term;
};

std::string lower_ascii(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
}

std::string piece(std::u16string_view text, std::size_t from, std::size_t n) {
    return lower_ascii(lumora::utf16_to_utf8(text.substr(from, n)));
}

void push_list(lua_State* L, const lumora::snapshot::TextList& list) {
    lua_createtable(L, static_cast<int>(list.size()), 0);
    lua_Integer i = 0;
    for (std::u16string_view text : list) {
        const std::string s = lumora::utf16_to_utf8(text);
        lua_pushlstring(L, s.data(), s.size());
        lua_rawseti(L, -2, ++i);
    }
}

void push_string(lua_State* L, std::u16string_view text) {
    const std::string s = lumora::utf16_to_utf8(text);
    lua_pushlstring(L, s.data(), s.size());
}

QueryWorld& world() {
    static QueryWorld* w = [] {
        auto* made = new QueryWorld;
        lumora::snapshot::reset_snapshot_database_for_tests();
        lumora::query::reset_query_cache_for_tests();
        reset_world(5, 1);
        const lumora::sim::Game game = lumora::sim::build_game();
        static lumora::sim::Palbox box(game, lumora::sim::PalboxOptions{});
        made->box = &box;
        auto& db = lumora::snapshot::snapshot_database();
        lumora::snapshot::start_build(db, box.storage(), box.world_context(), box.hud_service(), kGeneration, "en", 0,
                                      true);
        while (db.state == lumora::snapshot::kStateBuilding) lumora::snapshot::run_step(db, kGeneration, 2000, box.database());
        made->base = db.index.records();
        made->published = made->base.size();
        made->states = std::make_unique<LuaModStates>(false);
        lumora::register_search_api(made->states->state(0));
        made->L = made->states->state(0).get_lua_state();
        if (luaL_dostring(made->L, kLuaSearch) != LUA_OK) throw std::runtime_error(lua_tostring(made->L, -1));
        const SearchRecord& r = made->base.at(3);
        made->number_term = piece(r.numberText(), 0, 2);
        made->name_term = piece(r.speciesNames().front(), 1, 3);
        made->active_terms = piece(r.activeSkillNames().front(), 0, 4) + "," + piece(made->base.at(5).activeSkillNames().front(), 1, 3);
        made->passive_term = piece(r.passiveSkillNames().front(), 0, 4);
        made->partner_term = piece(r.partnerTexts().front(), 1, 4);
        return made;
    }();
    return *w;
}

// Publishes `count` records (the box's records repeated under new identities) and gives the Lua
// search the same records.
void publish(QueryWorld& w, std::size_t count) {
    auto& db = lumora::snapshot::snapshot_database();
    if (db.index.record_count() == count && w.published == count) return;
    std::vector<SearchRecord> records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        SearchRecord r = w.base[i % w.base.size()];
        if (i >= w.base.size()) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, "%08zx", i);
            std::u16string id = r.stableId.text();
            for (int k = 0; k < 8; ++k) id[id.size() - 8 + static_cast<std::size_t>(k)] = static_cast<char16_t>(suffix[k]);
            r.stableId = id;
        }
        r.page = static_cast<std::int32_t>(i / 30);
        r.slotIndex = static_cast<std::int32_t>(i % 30 + 1);
        records.push_back(std::move(r));
    }
    if (!db.index.publish_snapshot(std::move(records))) throw std::runtime_error("publication refused");
    w.published = count;
    lua_getglobal(w.L, "bench_clear_records");
    lua_call(w.L, 0, 0);
    for (const SearchRecord& r : db.index.records()) {
        lua_getglobal(w.L, "bench_add_record");
        push_string(w.L, r.stableId.text());
        lua_pushinteger(w.L, r.page);
        lua_pushinteger(w.L, r.slotIndex);
        push_string(w.L, r.numberText());
        push_list(w.L, r.speciesNames());
        push_string(w.L, r.nickname());
        push_list(w.L, r.partnerTexts());
        push_list(w.L, r.activeSkillNames());
        push_list(w.L, r.passiveSkillNames());
        lua_pushboolean(w.L, r.matchesFilter);
        lua_call(w.L, 10, 0);
    }
    lua_gc(w.L, LUA_GCCOLLECT);
}

// Calls `function`(category, query, page) (the native one with the generation first); returns
// the result's total.
lua_Integer call(lua_State* L, const char* function, bool native, const char* category, const std::string& query,
                 lua_Integer page, lua_Integer generation = kGeneration) {
    lua_getglobal(L, function);
    int args = 3;
    if (native) {
        lua_pushinteger(L, generation);
        ++args;
    }
    lua_pushstring(L, category);
    lua_pushlstring(L, query.data(), query.size());
    lua_pushinteger(L, page);
    lua_call(L, args, 1);
    lua_getfield(L, -1, "total");
    const lua_Integer total = lua_tointeger(L, -1);
    lua_pop(L, 2);
    return total;
}

const std::string& term_of(QueryWorld& w, const std::string& category) {
    if (category == "name") return w.name_term;
    if (category == "active") return w.active_terms;
    if (category == "passive") return w.passive_term;
    if (category == "number") return w.number_term;
    return w.partner_term;
}

void BM_query(benchmark::State& state, const char* category) {
    QueryWorld& w = world();
    publish(w, static_cast<std::size_t>(state.range(0)));
    const std::string& query = term_of(w, category);
    lua_Integer native_total = call(w.L, "LumoraSearchNativeQuery", true, category, query, 0);  // warm-up
    const std::uint64_t allocations_before = lumora_benchmarks::allocation_count();
    for (auto _ : state) {
        native_total = call(w.L, "LumoraSearchNativeQuery", true, category, query, 0);
        benchmark::DoNotOptimize(native_total);
    }
    const std::uint64_t allocations = lumora_benchmarks::allocation_count() - allocations_before;
    // The pure-Lua search on the same records, timed here so that the ratio comes from one run.
    using Clock = std::chrono::steady_clock;
    const auto native_start = Clock::now();
    int native_runs = 0;
    while (Clock::now() - native_start < std::chrono::milliseconds(200) || native_runs < 5) {
        call(w.L, "LumoraSearchNativeQuery", true, category, query, 0);
        ++native_runs;
    }
    const double native_us =
        std::chrono::duration<double, std::micro>(Clock::now() - native_start).count() / native_runs;
    lua_Integer lua_total = 0;
    const auto lua_start = Clock::now();
    int lua_runs = 0;
    while (Clock::now() - lua_start < std::chrono::milliseconds(300) || lua_runs < 3) {
        lua_total = call(w.L, "bench_lua_query", false, category, query, 0);
        ++lua_runs;
    }
    const double lua_us = std::chrono::duration<double, std::micro>(Clock::now() - lua_start).count() / lua_runs;
    if (lua_total != native_total) state.SkipWithError("the pure-Lua search found another total");
    state.counters["matches"] = static_cast<double>(native_total);
    state.counters["native_us"] = native_us;
    state.counters["lua_us"] = lua_us;
    state.counters["x_faster"] = lua_us / native_us;
    state.counters["allocs_per_query"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.SetLabel(query);
}
BENCHMARK_CAPTURE(BM_query, number_one_term, "number")->Arg(960)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_query, name_one_term, "name")->Arg(960)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_query, active_two_terms, "active")->Arg(960)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_query, passive_one_term, "passive")->Arg(960)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_query, partner_one_term, "partner")->Arg(960)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The scan alone at 100,000 records: over the name texts, where the two baselines read the same
// bytes run by run, and over the passive skill names, which the records hold as places in the
// category's distinct texts.
const lumora::snapshot::FoldedCategory& texts_100k(QueryWorld& w, lumora::query::SearchCategory category) {
    publish(w, 100000);
    return lumora::query::category_texts(lumora::snapshot::snapshot_database().index, category);
}

const lumora::snapshot::FoldedCategory& name_texts_100k(QueryWorld& w) {
    return texts_100k(w, lumora::query::SearchCategory::Name);
}

std::size_t folded_units(const lumora::snapshot::FoldedCategory& texts) {
    std::size_t units = 0;
    for (std::size_t k = 0; k < texts.run_count(); ++k) units += texts.run(k).length;
    return units;
}

void BM_scan_term(benchmark::State& state, lumora::query::SearchCategory category) {
    QueryWorld& w = world();
    const auto& texts = texts_100k(w, category);
    const std::u16string term = lumora::utf8_to_utf16(category == lumora::query::SearchCategory::Name ? w.name_term
                                                                                                      : w.passive_term);
    std::u16string folded(term.size(), u'\0');
    lumora::query::fold_term(term, folded.data());
    const std::uint64_t before = lumora_benchmarks::allocation_count();
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = lumora::query::count_records_containing(texts, folded);
        benchmark::DoNotOptimize(hits);
    }
    state.counters["allocs"] = static_cast<double>(lumora_benchmarks::allocation_count() - before);
    state.counters["records_hit"] = static_cast<double>(hits);
    state.counters["runs"] = static_cast<double>(texts.run_count());
    if (texts.shares_texts()) {
        std::size_t places = 0;
        for (std::size_t k = 0; k < texts.run_count(); ++k) places += texts.placed_run(k).places.size();
        state.counters["places"] = static_cast<double>(places);
        state.counters["shared_texts"] = static_cast<double>(texts.shared_texts().size());
    } else {
        state.counters["units"] = static_cast<double>(folded_units(texts));
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * folded_units(texts) * 2));
    }
}
BENCHMARK_CAPTURE(BM_scan_term, name, lumora::query::SearchCategory::Name)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_scan_term, passive, lumora::query::SearchCategory::Passive)->Unit(benchmark::kMicrosecond);

void BM_scan_sum_units(benchmark::State& state) {
    QueryWorld& w = world();
    const auto& texts = name_texts_100k(w);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::size_t k = 0; k < texts.run_count(); ++k) {
            const char16_t* units = texts.run(k).units.data();
            const std::size_t length = texts.run(k).length;
            for (std::size_t i = 0; i < length; ++i) sum += units[i];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * folded_units(texts) * 2));
}
BENCHMARK(BM_scan_sum_units)->Unit(benchmark::kMicrosecond);

void BM_scan_memchr_bytes(benchmark::State& state) {
    QueryWorld& w = world();
    const auto& texts = name_texts_100k(w);
    // A byte value no run holds, so that memchr reads them all.
    bool seen[256] = {};
    for (std::size_t k = 0; k < texts.run_count(); ++k) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(texts.run(k).units.data());
        for (std::size_t i = 0; i < texts.run(k).length * 2; ++i) seen[bytes[i]] = true;
    }
    int absent = 255;
    while (absent > 0 && seen[absent]) --absent;
    for (auto _ : state) {
        for (std::size_t k = 0; k < texts.run_count(); ++k) {
            const void* found = std::memchr(texts.run(k).units.data(), absent, texts.run(k).length * 2);
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * folded_units(texts) * 2));
}
BENCHMARK(BM_scan_memchr_bytes)->Unit(benchmark::kMicrosecond);

// The same query at 960 records with a full first page and with a page past the end: the scan
// is the same, the difference is 30 result entries built and pushed.
void BM_result_entries(benchmark::State& state) {
    QueryWorld& w = world();
    publish(w, 960);
    const bool full = state.range(0) == 1;
    const std::string query = "a";
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(w.L, "LumoraSearchNativeQuery", true, "name", query, full ? 0 : 1000));
    }
    state.SetLabel(full ? "30 entries" : "0 entries");
}
BENCHMARK(BM_result_entries)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The floor of any way to build a page in the same state: 30 empty tables sized for six fields
// put in a results table, nothing set (BM_result_entries' difference less this is the fields).
void BM_bare_entry_tables(benchmark::State& state) {
    QueryWorld& w = world();
    publish(w, 960);
    for (auto _ : state) {
        lua_createtable(w.L, 30, 0);
        for (int i = 1; i <= 30; ++i) {
            lua_createtable(w.L, 0, 6);
            lua_rawseti(w.L, -2, i);
        }
        lua_pop(w.L, 1);
    }
    state.SetLabel("30 tables");
}
BENCHMARK(BM_bare_entry_tables)->Unit(benchmark::kMicrosecond);

// Builds the box in `culture` under `generation` through Begin and Steps of 2000 microseconds,
// then frees the lists the build let go of; returns the time one query's share of that freeing
// takes (microseconds).
double build_box(QueryWorld& w, const std::string& culture, lua_Integer generation) {
    auto& db = lumora::snapshot::snapshot_database();
    lumora::snapshot::start_build(db, w.box->storage(), w.box->world_context(), w.box->hud_service(), generation,
                                  culture, 0, true);
    while (db.state == lumora::snapshot::kStateBuilding)
        lumora::snapshot::run_step(db, generation, 2000, w.box->database());
    if (db.state != lumora::snapshot::kStateReady) throw std::runtime_error("the " + culture + " build did not finish");
    w.published = 0;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    lumora::snapshot::release_retired(db);
    const double release_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    while (!db.retired.empty()) lumora::snapshot::release_retired(db);
    return release_us;
}

// A term of the category cut from the culture's records (a record with texts in the category).
std::string culture_term(const std::vector<SearchRecord>& records, const std::string& category) {
    for (const SearchRecord& r : records) {
        const bool has_list = category != "number";
        const lumora::snapshot::TextList list = category == "name"      ? r.speciesNames()
                                                : category == "partner" ? r.partnerTexts()
                                                : category == "active"  ? r.activeSkillNames()
                                                : category == "passive" ? r.passiveSkillNames()
                                                                        : lumora::snapshot::TextList();
        const std::u16string_view text = has_list ? (list.empty() ? r.nickname() : list.front()) : r.numberText();
        if (text.size() >= 3 && (!has_list || !list.empty())) {
            return lumora::utf16_to_utf8(text.substr(has_list ? 1 : 0, 2));
        }
    }
    throw std::runtime_error("no record has a " + category + " text");
}

void BM_first_query(benchmark::State& state, const char* culture, const char* category) {
    QueryWorld& w = world();
    auto& db = lumora::snapshot::snapshot_database();
    w.box->set_culture(culture);
    lua_Integer generation = kGeneration;
    build_box(w, culture, ++generation);
    const std::string query = culture_term(db.index.records(), category);
    // A creature renamed before every build, so that every build publishes a change.
    int renamed = 0;
    while (!w.box->creature(renamed)) ++renamed;
    const std::u16string nickname = w.box->creature(renamed)->nickname;
    std::vector<double> release;
    using Clock = std::chrono::steady_clock;
    auto timed = [&] {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(call(w.L, "LumoraSearchNativeQuery", true, category, query, 0, generation));
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    // A query of another category that finds nothing: the same code runs, no page is filled.
    const bool by_number = std::string(category) == "number";
    auto warm_up = [&] {
        if (call(w.L, "LumoraSearchNativeQuery", true, by_number ? "name" : "number", by_number ? "~#~" : "x", 0,
                 generation) != 0)
            throw std::runtime_error("the warm-up query found something");
    };
    // Builds after renaming the creature to its nickname and `suffix` (nothing renamed without
    // one); checks that the revision rose exactly when the creature was renamed.
    auto build_renamed = [&](const char16_t* suffix) {
        if (suffix) w.box->rename(renamed, nickname + suffix);
        const std::uint64_t revision = db.index.revision();
        release.push_back(build_box(w, culture, ++generation));
        if ((db.index.revision() != revision) != (suffix != nullptr))
            throw std::runtime_error("the build's revision does not follow the rename");
    };
    std::vector<double> first, rebuilt, kept, cold, steady;
    for (auto _ : state) {
        lumora::query::forget_case_folds_for_tests();
        build_renamed(u" A");
        warm_up();
        first.push_back(timed());
        build_renamed(u" B");
        warm_up();
        rebuilt.push_back(timed());
        build_renamed(nullptr);
        warm_up();
        kept.push_back(timed());
        build_renamed(u" C");
        cold.push_back(timed());
        timed();
        steady.push_back(timed());
    }
    // Medians: a round the scheduler interrupts (the machine is shared) does not move them.
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double first_us = median(first), rebuilt_us = median(rebuilt), steady_us = median(steady);
    state.counters["first_us"] = first_us;
    state.counters["rebuilt_us"] = rebuilt_us;
    state.counters["steady_us"] = steady_us;
    state.counters["first_x"] = first_us / steady_us;
    state.counters["rebuilt_x"] = rebuilt_us / steady_us;
    const double kept_us = median(kept);
    state.counters["kept_us"] = kept_us;
    state.counters["first_over_kept"] = first_us / kept_us;
    state.counters["cold_us"] = median(cold);
    state.counters["release_us"] = median(release);
    state.SetLabel(query);
    // The other benchmarks publish their own records under kGeneration into an English build.
    w.box->rename(renamed, nickname);
    w.box->set_culture("en");
    build_box(w, "en", kGeneration);
}
#define LUMORA_FIRST_QUERY(culture, category)                                                          \
    BENCHMARK_CAPTURE(BM_first_query, culture##_##category, #culture, #category)                       \
        ->Iterations(40)                                                                                \
        ->Unit(benchmark::kMicrosecond)
LUMORA_FIRST_QUERY(en, number);
LUMORA_FIRST_QUERY(en, name);
LUMORA_FIRST_QUERY(en, partner);
LUMORA_FIRST_QUERY(en, active);
LUMORA_FIRST_QUERY(en, passive);
LUMORA_FIRST_QUERY(ja, number);
LUMORA_FIRST_QUERY(ja, name);
LUMORA_FIRST_QUERY(ja, partner);
LUMORA_FIRST_QUERY(ja, active);
LUMORA_FIRST_QUERY(ja, passive);

}  // namespace
