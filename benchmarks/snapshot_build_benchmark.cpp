// A whole snapshot build of the simulated Palbox through the mod's Lua functions, as a mod
// drives it: LumoraSearchNativeBegin, then LumoraSearchNativeStep with a budget until the status
// leaves "building". Figures come from the status table the mod returns and from the database:
// frames (Step calls), total active microseconds, microseconds per work unit (one slot read or
// one hydration question), the longest step and its overrun past the budget, and the overrun of
// the step at the 99th percentile of all timed steps (each step timed around its Lua call). On a
// shared machine the wall-clock figures take in the times the scheduler ran something else in
// the middle of a step; the same two figures in the thread's own CPU time (cpu_ names) leave
// those out and keep what the step itself did, page faults and the allocator's system calls
// included.
//
// Cold: every build starts with a new culture, which empties the text and species caches.
// Warm: a new generation in the same culture, the caches kept from the previous build.
//
// Beside the builds: the heap a ready snapshot keeps per record, its folded query texts and the
// query buffers included; a storage reconcile with no hints and with one hint on the built box;
// and the first status table after an update in place.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "host_model/model.hpp"
#include "lumora/mod/registry.hpp"
#include "lumora/sim/game.hpp"
#include "lumora/sim/palbox.hpp"
#include "lumora/snapshot/database.hpp"
#include "lumora/snapshot/reconcile.hpp"

namespace {

using namespace host_model;

struct BuildWorld {
    std::unique_ptr<LuaModStates> states;
    std::unique_ptr<lumora::sim::Palbox> box;
    lua_State* L = nullptr;
};

BuildWorld make_world(int slots) {
    // The database first: it may hold a copy of the previous world's box filter.
    lumora::snapshot::reset_snapshot_database_for_tests();
    reset_world(5, 1);
    BuildWorld w;
    const lumora::sim::Game game = lumora::sim::build_game();
    lumora::sim::PalboxOptions options;
    options.slots = slots;
    w.box = std::make_unique<lumora::sim::Palbox>(game, options);
    w.states = std::make_unique<LuaModStates>(false);
    lumora::register_search_api(w.states->state(0));
    w.L = w.states->state(0).get_lua_state();
    return w;
}

// Calls the global function `name` with the arguments a `push` callback leaves; returns the
// status table's integer field `key` (0 when absent) and whether its status is `status`.
struct Status {
    std::string status;
    lua_Integer active_us = 0;
    lua_Integer max_step_us = 0;
    lua_Integer records = 0;
};

Status read_status(lua_State* L) {
    Status s;
    lua_getfield(L, -1, "status");
    s.status = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    auto integer = [&](const char* key) {
        lua_getfield(L, -1, key);
        const lua_Integer value = lua_isinteger(L, -1) ? lua_tointeger(L, -1) : 0;
        lua_pop(L, 1);
        return value;
    };
    s.active_us = integer("activeMicroseconds");
    s.max_step_us = integer("maxStepMicroseconds");
    s.records = integer("records");
    lua_pop(L, 1);
    return s;
}

Status begin(BuildWorld& w, lua_Integer generation, const char* culture) {
    lua_getglobal(w.L, "LumoraSearchNativeBegin");
    push_object_with_internal_type(w.L, w.box->storage(), 0);
    push_object_with_internal_type(w.L, w.box->world_context(), 0);
    push_object_with_internal_type(w.L, w.box->hud_service(), 0);
    lua_pushinteger(w.L, generation);
    lua_pushstring(w.L, culture);
    lua_pushinteger(w.L, 0);
    lua_call(w.L, 6, 1);
    return read_status(w.L);
}

Status step(BuildWorld& w, lua_Integer generation, lua_Integer budget) {
    lua_getglobal(w.L, "LumoraSearchNativeStep");
    lua_pushinteger(w.L, generation);
    lua_pushinteger(w.L, budget);
    push_object_with_internal_type(w.L, w.box->database(), 0);
    lua_call(w.L, 3, 1);
    return read_status(w.L);
}

// The calling thread's CPU time in microseconds.
double thread_cpu_us() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The overrun past `budget` of the step at the 99th percentile of `steps` (reordered).
double p99_overrun(std::vector<double>& steps, lua_Integer budget) {
    if (steps.empty()) return 0.0;
    const auto p99 = steps.begin() + static_cast<std::ptrdiff_t>((steps.size() - 1) * 99 / 100);
    std::nth_element(steps.begin(), p99, steps.end());
    return std::max(0.0, *p99 - static_cast<double>(budget));
}

// Arguments: slots, budget in microseconds, cold (1) or warm (0).
void BM_snapshot_build(benchmark::State& state) {
    const int slots = static_cast<int>(state.range(0));
    const lua_Integer budget = state.range(1);
    const bool cold = state.range(2) != 0;
    BuildWorld w = make_world(slots);
    lumora::snapshot::SnapshotDatabase& database = lumora::snapshot::snapshot_database();

    // A first (cold) build from an empty database, before the timed builds.
    lua_Integer generation = 1;
    Status s = begin(w, generation, "en");
    while (s.status == "building") s = step(w, generation, budget);
    if (s.status != "ready") state.SkipWithError(("the first build ended " + s.status).c_str());

    double frames = 0, active_us = 0, units = 0, publish_us = 0;
    lua_Integer longest = 0;
    std::vector<double> step_us, step_cpu_us;
    using Clock = std::chrono::steady_clock;
    bool english = true;
    for (auto _ : state) {
        ++generation;
        const char* culture = "en";
        if (cold) {
            english = !english;
            culture = english ? "en" : "ja";
            w.box->set_culture(culture);
        }
        s = begin(w, generation, culture);
        while (s.status == "building") {
            const auto start = Clock::now();
            const double cpu_start = thread_cpu_us();
            s = step(w, generation, budget);
            step_cpu_us.push_back(thread_cpu_us() - cpu_start);
            step_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            ++frames;
        }
        if (s.status != "ready") {
            state.SkipWithError(("a build ended " + s.status).c_str());
            break;
        }
        active_us += static_cast<double>(s.active_us);
        longest = std::max(longest, s.max_step_us);
        units += static_cast<double>(database.timing.work_units);  // Begin started the count afresh
        publish_us += static_cast<double>(database.timing.publish_microseconds);
    }
    const double builds = static_cast<double>(state.iterations());
    state.counters["frames"] = frames / builds;
    state.counters["active_us"] = active_us / builds;
    state.counters["us_per_unit"] = units > 0 ? active_us / units : 0.0;
    state.counters["us_per_slot"] = active_us / builds / slots;
    state.counters["publish_us"] = publish_us / builds;
    state.counters["longest_step_us"] = static_cast<double>(longest);
    state.counters["overrun_us"] = static_cast<double>(std::max<lua_Integer>(0, longest - budget));
    const double longest_cpu = step_cpu_us.empty() ? 0.0 : *std::max_element(step_cpu_us.begin(), step_cpu_us.end());
    state.counters["p99_overrun_us"] = p99_overrun(step_us, budget);
    state.counters["cpu_overrun_us"] = std::max(0.0, longest_cpu - static_cast<double>(budget));
    state.counters["cpu_p99_overrun_us"] = p99_overrun(step_cpu_us, budget);
    state.SetLabel(std::to_string(slots) + " slots, " + std::to_string(budget) + " us budget, " +
                   (cold ? "cold caches" : "warm caches"));
}
BENCHMARK(BM_snapshot_build)
    ->ArgsProduct({{960}, {100, 500, 2000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
// The longest step against its budget as the box grows (warm caches): the step that publishes
// must stay within a unit of its budget at every size.
BENCHMARK(BM_snapshot_build)
    ->ArgsProduct({{9600}, {100, 500, 2000}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_snapshot_build)
    ->ArgsProduct({{100000}, {100, 500, 2000}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Heap in use: malloc's small blocks (uordblks) and its mapped chunks (hblkhd). A vector of more
// than malloc's mapping threshold (128 KiB at first) is mapped, and uordblks alone misses it.
std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What one measured snapshot holds; written by the child process through a pipe.
struct MemoryFigures {
    std::int64_t records = 0;
    std::int64_t build_bytes = 0;  // the ready snapshot, its caches and the box's share of the world
    std::int64_t query_bytes = 0;  // what a query of each category added
    std::int64_t folded_bytes = 0;  // the index's folded texts of the five categories (in build_bytes)
    char error[96] = {};
};

// Runs one query through LumoraSearchNativeQuery; false unless it answers "ready".
bool run_query(BuildWorld& w, lua_Integer generation, const char* category, const char* text) {
    lua_getglobal(w.L, "LumoraSearchNativeQuery");
    lua_pushinteger(w.L, generation);
    lua_pushstring(w.L, category);
    lua_pushstring(w.L, text);
    lua_pushinteger(w.L, 0);
    lua_call(w.L, 4, 1);
    lua_getfield(w.L, -1, "status");
    const bool ready = lua_tostring(w.L, -1) && std::string(lua_tostring(w.L, -1)) == "ready";
    lua_pop(w.L, 2);
    return ready;
}

MemoryFigures measure_memory(int slots) {
    MemoryFigures f;
    const auto fail = [&f](const std::string& why) {
        why.copy(f.error, sizeof f.error - 1);
        return f;
    };
    BuildWorld w = make_world(slots);
    lua_gc(w.L, LUA_GCCOLLECT);
    const std::size_t before = heap_in_use();
    // Two builds, as a mod builds the box again each time it opens: the second finds the room
    // the first kept for the next build, which counts as held.
    lumora::snapshot::SnapshotDatabase& db = lumora::snapshot::snapshot_database();
    constexpr lua_Integer kBuilds = 2;
    Status s;
    for (lua_Integer generation = 1; generation <= kBuilds; ++generation) {
        s = begin(w, generation, "en");
        while (s.status == "building") s = step(w, generation, 2000);
        if (s.status != "ready") return fail("the build ended " + s.status);
        // The lists a build let go of are freed a chunk at a time by later calls; all of them here.
        while (!db.retired.empty()) lumora::snapshot::release_retired(db);
    }
    lua_gc(w.L, LUA_GCCOLLECT);
    const std::size_t built = heap_in_use();
    const std::uint64_t folded = db.index.texts_folded();
    for (const auto& [category, text] : std::array<std::pair<const char*, const char*>, 5>{
             {{"number", "1"}, {"name", "a"}, {"partner", "a"}, {"active", "a"}, {"passive", "a"}}})
        if (!run_query(w, kBuilds, category, text)) return fail(std::string("a query of ") + category + " failed");
    lua_gc(w.L, LUA_GCCOLLECT);
    const std::size_t queried = heap_in_use();
    f.records = s.records;
    f.build_bytes = static_cast<std::int64_t>(built) - static_cast<std::int64_t>(before);
    f.query_bytes = static_cast<std::int64_t>(queried) - static_cast<std::int64_t>(built);
    f.folded_bytes = static_cast<std::int64_t>(db.index.folded_bytes());
    // The build folded the texts: a query that folded them again would hold them outside the measure.
    if (db.index.texts_folded() != folded) return fail("a query folded the texts again");
    return f;
}

// The heap a ready snapshot keeps per record, all of malloc's heap counted (small blocks and mapped
// chunks): the published records, position table, digest stream states, slot table and slot-object
// index, the five categories' folded texts, the build's caches, whatever the simulated box keeps of
// the build's calls, and the buffers a query of each category adds (the result page's record
// slots, the stamps of several-term queries), and the room a build keeps for the next one. The box
// is built twice to "ready" in a child process that starts with no query buffers, and every list
// the builds let go of is freed before the measure.
// Argument: slots.
void BM_snapshot_memory(benchmark::State& state) {
    const int slots = static_cast<int>(state.range(0));
    MemoryFigures f;
    for (auto _ : state) {
        int channel[2];
        if (pipe(channel) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
            const MemoryFigures measured = measure_memory(slots);
            const ssize_t written = write(channel[1], &measured, sizeof measured);
            _exit(written == static_cast<ssize_t>(sizeof measured) ? 0 : 1);
        }
        close(channel[1]);
        const ssize_t got = child > 0 ? read(channel[0], &f, sizeof f) : -1;
        close(channel[0]);
        int status = 0;
        if (child > 0) waitpid(child, &status, 0);
        if (got != static_cast<ssize_t>(sizeof f) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        if (f.error[0] != '\0') {
            state.SkipWithError(f.error);
            return;
        }
    }
    const double records = static_cast<double>(f.records);
    state.counters["records"] = records;
    state.counters["bytes_per_record"] = static_cast<double>(f.build_bytes + f.query_bytes) / records;
    state.counters["build_bytes_per_record"] = static_cast<double>(f.build_bytes) / records;
    state.counters["query_bytes_per_record"] = static_cast<double>(f.query_bytes) / records;
    state.counters["folded_bytes_per_record"] = static_cast<double>(f.folded_bytes) / records;
    state.SetLabel(std::to_string(slots) + " slots");
}
BENCHMARK(BM_snapshot_memory)->Arg(960)->Arg(9600)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// LumoraSearchNativeReconcileStorage with no hints after a ready build, as a mod calls it each
// time the box screen may have changed: the answer must cost next to nothing at any box size.
// Argument: slots.
void BM_reconcile_storage_without_hints(benchmark::State& state) {
    const int slots = static_cast<int>(state.range(0));
    BuildWorld w = make_world(slots);
    Status s = begin(w, 1, "en");
    while (s.status == "building") s = step(w, 1, 2000);
    if (s.status != "ready") {
        state.SkipWithError(("the build ended " + s.status).c_str());
        return;
    }
    for (auto _ : state) {
        lua_getglobal(w.L, "LumoraSearchNativeReconcileStorage");
        lua_pushinteger(w.L, 1);
        push_object_with_internal_type(w.L, w.box->database(), 0);
        lua_call(w.L, 2, 1);
        lua_getfield(w.L, -1, "status");
        const bool unchanged = lua_tostring(w.L, -1) && std::string(lua_tostring(w.L, -1)) == "unchanged";
        lua_pop(w.L, 2);
        if (!unchanged) {
            state.SkipWithError("a reconcile without hints did not answer \"unchanged\"");
            break;
        }
    }
    state.SetLabel(std::to_string(slots) + " slots, " + std::to_string(s.records) + " records");
}
BENCHMARK(BM_reconcile_storage_without_hints)->Arg(960)->Arg(9600)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Calls LumoraSearchNativeReconcileParameter or LumoraSearchNativeReconcileStorage with the
// generation and `object`; returns the answer's status word.
std::string reconcile(BuildWorld& w, const char* function, host::UObject* object) {
    lua_getglobal(w.L, function);
    lua_pushinteger(w.L, 1);
    push_object_with_internal_type(w.L, object, 0);
    lua_call(w.L, 2, 1);
    lua_getfield(w.L, -1, "status");
    std::string status = lua_tostring(w.L, -1) ? lua_tostring(w.L, -1) : "";
    lua_pop(w.L, 2);
    return status;
}

// Builds the box with generation 1; false (the benchmark skipped) unless it ends "ready".
bool build_ready(benchmark::State& state, BuildWorld& w, Status& s) {
    s = begin(w, 1, "en");
    while (s.status == "building") s = step(w, 1, 2000);
    if (s.status == "ready") return true;
    state.SkipWithError(("the build ended " + s.status).c_str());
    return false;
}

// The nth occupied slot counted from the start (where 0), the middle (1) or the end (2).
int occupied_slot(const lumora::sim::Palbox& box, int where) {
    std::vector<int> occupied;
    for (int i = 0; i < box.slot_count(); ++i)
        if (box.creature(i)) occupied.push_back(i);
    if (occupied.empty()) return -1;
    const std::size_t at = where == 0 ? 0 : where == 1 ? occupied.size() / 2 : occupied.size() - 1;
    return occupied[at];
}

const char* const kWhere[] = {"at the start", "in the middle", "near the end"};

// The first status table (a Step call on the ready build, which reports both digests) after one
// LumoraSearchNativeReconcileParameter that renamed a creature at the start, in the middle or at
// the end of the index; only the status table is timed. Arguments: slots, where (0, 1, 2).
void BM_status_after_reconcile_parameter(benchmark::State& state) {
    const int slots = static_cast<int>(state.range(0));
    const int where = static_cast<int>(state.range(1));
    BuildWorld w = make_world(slots);
    Status s;
    if (!build_ready(state, w, s)) return;
    const int slot = occupied_slot(*w.box, where);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        w.box->rename(slot, flip ? u"Left" : u"Right");
        if (reconcile(w, "LumoraSearchNativeReconcileParameter", w.box->slot(slot)) != "updated") {
            state.SkipWithError("the rename was not reconciled");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        step(w, 1, 100);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetLabel(std::to_string(s.records) + " records, the renamed one " + kWhere[where]);
}
BENCHMARK(BM_status_after_reconcile_parameter)
    ->ArgsProduct({{9600, 118000}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// LumoraSearchNativeReconcileStorage with one hint, only the reconcile timed: a storage hint on a
// renamed creature in the middle of the box (kind 0), a slot hint on the slot a creature moved
// into from the next page, back and forth (kind 1: the index's order changes), or a slot hint on
// a slot near the end of the box whose creature stayed as it was (kind 2: finding the hinted slot
// and reading it again, nothing to publish; the reconcile without hints is the same call with 0
// slot hints). Arguments: slots, kind.
void BM_reconcile_storage_with_one_hint(benchmark::State& state) {
    const int slots = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    BuildWorld w = make_world(slots);
    Status s;
    if (!build_ready(state, w, s)) return;
    const int middle = occupied_slot(*w.box, 1);
    const int last = occupied_slot(*w.box, 2);
    int empty = middle + 30;
    while (empty < slots && w.box->creature(empty)) ++empty;
    if (empty >= slots) {
        state.SkipWithError("no empty slot after the middle one");
        return;
    }
    bool flip = false;
    int at = middle;
    for (auto _ : state) {
        flip = !flip;
        lumora::snapshot::SnapshotDatabase& db = lumora::snapshot::snapshot_database();
        if (kind == 0) {
            w.box->rename(middle, flip ? u"Left" : u"Right");
            lumora::snapshot::capture_storage_hint(db, 1, w.box->slot(middle));
        } else if (kind == 2) {
            lumora::snapshot::capture_slot_hint(db, 1, w.box->slot(last));
        } else {
            const int to = at == middle ? empty : middle;
            w.box->move(at, to);
            lumora::snapshot::capture_slot_hint(db, 1, w.box->slot(to));
            at = to;
        }
        const auto start = std::chrono::steady_clock::now();
        const std::string status = reconcile(w, "LumoraSearchNativeReconcileStorage", w.box->database());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (status != (kind == 2 ? "unchanged" : "updated")) {
            state.SkipWithError(("a reconcile with one hint answered " + status).c_str());
            break;
        }
    }
    const char* const kinds[] = {"storage hint on a rename", "slot hint on a move across pages",
                                 "slot hint, nothing changed"};
    state.SetLabel(std::to_string(slots) + " slots, " + std::to_string(s.records) + " records, " + kinds[kind]);
}
BENCHMARK(BM_reconcile_storage_with_one_hint)
    ->ArgsProduct({{9600, 100000}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
