// The fuzz target of the mod's Lua functions: every input is one life of the mod in the simulated
// world, played by fuzz/driver.lua from the input's bytes.
//
// Why a Lua driver: the functions are reached the way a Lua mod reaches them (through the host's
// registration, on the calling thread, with the host's userdata), and the game events that
// interleave with the calls are the Sim table's. The driver decodes the bytes into calls and
// events, checks every result against the function's documented shape and calls fuzz_abort on a
// violation; this file checks what only the host model can see at the end of a life (the
// callbacks left after uninstall_mod, game calls on destroyed objects).
//
// Why the world is rolled back rather than built: building the simulated game (thousands of
// objects, the game's data tables) costs far more than most lives played in it. The game is
// built once per process and marked; after every input the game and the world go back to the
// mark (lumora::sim::rollback_game), which leaves them as a fresh build would, so that an input
// plays the same way whatever ran before it. The replay program checks that (--determinism).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <lua.hpp>

#include "harness.hpp"
#include "host/mod.hpp"
#include "host/core_entry.h"
#include "host_model/model.hpp"
#include "lumora/adapter/core_adapter.hpp"
#include "lumora/detail/detail_action.hpp"
#include "lumora/hooks/callback_registration.hpp"
#include "lumora/query/query.hpp"
#include "lumora/sim/environment.hpp"
#include "lumora/sim/game.hpp"
#include "lumora/snapshot/database.hpp"
#include "lumora/surfaces/interceptors.hpp"
#include "test_hooks.hpp"

namespace {
// The host's two entry points, played by the replacement host's adapter over the core linked in.
host::CppUserModBase* start_mod() { return lumora::adapter::start_mod_on(lumora_core_entry()); }
void uninstall_mod(host::CppUserModBase* mod) { delete mod; }
}  // namespace

namespace {

// The driver's text, generated from fuzz/driver.lua by the build.
constexpr char kDriverSource[] =
#include "driver_source.inc"
    ;

constexpr char16_t kModName[] = u"quillvane-Lumora";

[[noreturn]] void violation(const std::string& what) {
    std::fprintf(stderr, "lua_api_fuzzer: invariant violated: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// fuzz_abort(message): the driver's verdict on a violation. Never returns.
int fuzz_abort(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    violation(message ? message : "(no message)");
}

// The driver compiled once; every input's states load the same bytecode.
const std::string& driver_bytecode() {
    static const std::string bytecode = [] {
        lua_State* L = luaL_newstate();
        if (luaL_loadbuffer(L, kDriverSource, sizeof kDriverSource - 1, "=fuzz/driver.lua") != LUA_OK)
            violation(std::string("the driver does not compile: ") + lua_tostring(L, -1));
        std::string out;
        lua_dump(
            L,
            [](lua_State*, const void* p, size_t size, void* sink) {
                static_cast<std::string*>(sink)->append(static_cast<const char*>(p), size);
                return 0;
            },
            &out, 0);
        lua_close(L);
        return out;
    }();
    return bytecode;
}

// fuzz_driver(): the global FUZZ (the driver's functions), the driver loaded into this state
// first if it is not there yet.
int fuzz_driver(lua_State* L) {
    if (lua_getglobal(L, "FUZZ") == LUA_TTABLE) return 1;
    lua_pop(L, 1);
    const std::string& bytecode = driver_bytecode();
    if (luaL_loadbuffer(L, bytecode.data(), bytecode.size(), "=fuzz/driver.lua") != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK)
        violation(std::string("the driver does not load: ") + lua_tostring(L, -1));
    lua_getglobal(L, "FUZZ");
    return 1;
}

// fuzz_driver_bytecode(): the driver's bytecode, which the driver runs in the states of the Lua
// mods it makes.
int fuzz_driver_bytecode(lua_State* L) {
    const std::string& bytecode = driver_bytecode();
    lua_pushlstring(L, bytecode.data(), bytecode.size());
    return 1;
}

// Gives `L` the harness's functions. Why the driver is not loaded into every state: most inputs
// send no call to another state, and loading it (and closing it again) cost more than the rest
// of a short input.
void install_harness(lua_State* L) {
    lua_pushcfunction(L, fuzz_abort);
    lua_setglobal(L, "fuzz_abort");
    lua_pushcfunction(L, fuzz_driver);
    lua_setglobal(L, "fuzz_driver");
    lua_pushcfunction(L, fuzz_driver_bytecode);
    lua_setglobal(L, "fuzz_driver_bytecode");
}

// Runs FUZZ.main(bytes) in `L`. The driver protects every call and event itself, so any error
// that reaches here escaped it: a violation as well.
void run_driver(lua_State* L, const std::uint8_t* data, std::size_t size) {
    lua_getglobal(L, "FUZZ");
    lua_getfield(L, -1, "main");
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        violation(std::string("an error escaped the driver: ") + (message ? message : "(not a string)"));
    }
    lua_pop(L, 1);
}

// The teardown's own account of callbacks the host kept (a removal it refused, at uninstall_mod or
// before): the library stays loaded, and says so.
constexpr std::u16string_view kCallbacksKeptLine = u"[Lumora] Host callbacks remain after shutdown; library kept loaded\n";

bool teardown_reported_callbacks_kept() {
    const auto& lines = host_model::output_lines();
    return std::find(lines.begin(), lines.end(), kCallbacksKeptLine) != lines.end();
}

// After uninstall_mod the host holds no callback of the mod, unless the host refused a removal:
// then the teardown must have said so and pinned the library, and the host may hold at most
// the callbacks the mod counts as let go of.
void check_world_after_uninstall(const char* when) {
    const auto callbacks = host_model::registered_callbacks();
    const bool accounted = teardown_reported_callbacks_kept() &&
                           static_cast<int>(callbacks.size()) <= lumora::hooks::callbacks_remaining();
    if (!callbacks.empty() && !accounted) {
        std::string kinds;
        for (const auto& c : callbacks) kinds += " " + host_model::narrow(c.kind) + "/" + host_model::narrow(c.hook_name);
        violation(std::string(when) + ": host callbacks left after uninstall_mod:" + kinds);
    }
    const auto dead = host_model::dead_calls();
    if (!dead.empty()) violation(std::string(when) + ": " + std::to_string(dead.size()) + " game call(s) on destroyed objects");
}

// The snapshot build's clock while an input plays. Why not the steady clock: a step runs game
// units until its budget is spent, so with real time how far a step gets would depend on the
// machine and its load, and an input would not play the same way twice. Every reading is one
// step later; the step is about what a unit costs under the sanitizers, so that the least budget
// (100 microseconds) ends a step after a few units and the largest (2000) after most of a box.
constexpr std::int64_t kClockStepNanoseconds = 25'000;
std::int64_t input_clock_now = 0;
std::int64_t input_clock() { return input_clock_now += kClockStepNanoseconds; }

// Process-wide state of the mod that outlives a mod object (the snapshot's published index and
// filter copy, the query cache, the interceptors' records, the detail actions' counters) is
// forgotten between inputs, so that an input plays the same way whatever ran before it. It may
// point into the world (the filter copy's struct type), so it goes before the world is rolled
// back.
void forget_process_state() {
    lumora::surfaces::reset_interceptors_for_tests();
    lumora::hooks::forget_lost_callbacks_for_tests();
    lumora::detail::panel_detail_action().take_counters();
    lumora::detail::merchant_bulk_action().take_counters();
    lumora::snapshot::reset_snapshot_database_for_tests();
    lumora::query::reset_query_cache_for_tests();
    input_clock_now = 0;
    lumora::snapshot::snapshot_database().clock = &input_clock;
}

// Builds and marks the game: once per process, and again when `anew`.
void prepare_world(bool anew) {
    static bool built = false;
    if (built && !anew) return;
    static const bool environment_set = [] {
        lumora::sim::set_environment("SHIMLOADER_MOD_DIR", "/mods");
        return true;
    }();
    (void)environment_set;
    forget_process_state();
    host_model::reset_world();
    lumora::sim::build_game();
    lumora::sim::mark_game();
    built = true;
}

// A line on the world as an input left it: every slot of the object array, with the full name
// and serial number of the object there, hashed (FNV-1a), and the count of live objects. Serial
// numbers count from the first object's: a reset world goes on numbering where the last one
// stopped.
std::string world_line() {
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash](std::string_view text) {
        for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    };
    std::size_t live = 0;
    const host::FUObjectItem* first = host::FUObjectArray::IndexToObject(0);
    const host::int32 base = first ? first->GetSerialNumber() : 0;
    for (host::int32 i = 0;; ++i) {
        const host::FUObjectItem* item = host::FUObjectArray::IndexToObject(i);
        if (!item) break;
        if (host::UObject* object = item->GetUObject()) {
            ++live;
            add(host_model::narrow(object->GetFullName()));
        }
        add("#" + std::to_string(item->GetSerialNumber() == 0 ? -1 : item->GetSerialNumber() - base) + ";");
    }
    return "world " + std::to_string(live) + " objects " + std::to_string(hash) + "\n";
}

// Appends the driver's trace lines (FUZZ_TRACE in `first`), the host's output lines and the world
// line to `trace`.
void append_trace(lua_State* first, std::string& trace) {
    lua_getglobal(first, "FUZZ_TRACE");
    for (lua_Integer i = 1, n = static_cast<lua_Integer>(lua_rawlen(first, -1)); i <= n; ++i) {
        lua_rawgeti(first, -1, i);
        std::size_t length = 0;
        const char* line = lua_tolstring(first, -1, &length);
        if (line) trace.append(line, length).push_back('\n');
        lua_pop(first, 1);
    }
    lua_pop(first, 1);
    for (const std::u16string& line : host_model::output_lines()) {
        trace.append("output ");
        try {
            trace.append(host_model::narrow(line));
        } catch (const std::runtime_error&) {  // not UTF-16: its code units as they are
            trace.append(reinterpret_cast<const char*>(line.data()), line.size() * sizeof(char16_t));
        }
        trace.push_back('\n');
    }
    trace.append(world_line());
}

// One life of the mod played from `data`; with `trace`, the driver's trace of it is appended.
void play(const std::uint8_t* data, std::size_t size, bool anew, std::string* trace) {
    prepare_world(anew);
    forget_process_state();
    host::CppUserModBase* mod = start_mod();
    if (!mod) violation("start_mod returned no mod");
    {
        runner::TestHooks hooks(mod, &start_mod, &uninstall_mod, kModName);
        {
            // The first byte's low bit chooses a fourth (hook) state, as the host makes for some mods.
            host_model::LuaModStates states(size > 0 && (data[0] & 1) != 0);
            for (int i = 0; i < states.count(); ++i) {
                lua_State* L = states.state(i).get_lua_state();
                lumora::sim::install_lua_api(L);
                install_harness(L);
            }
            lua_State* first = states.state(0).get_lua_state();
            fuzz_driver(first);
            lua_pop(first, 1);
            hooks.install(states);
            hooks.start_lua(kModName);
            if (trace) {
                lua_newtable(first);
                lua_setglobal(first, "FUZZ_TRACE");
            }
            run_driver(first, data, size);
            // The mod's life ends on the game thread, whatever the input told the game-thread
            // test: that teardown gives back what a Lua stop off the game thread kept.
            host_model::override_game_thread(std::nullopt);
            try {
                hooks.finish();
            } catch (const std::exception& error) {
                violation(std::string("the end of the mod's life failed: ") + error.what());
            }
            check_world_after_uninstall("at the end of the input");
            if (trace) append_trace(first, *trace);
        }
    }
    forget_process_state();
    try {
        lumora::sim::rollback_game();
    } catch (const std::exception& error) {
        violation(std::string("the world could not be rolled back: ") + error.what());
    }
}

}  // namespace

std::string lumora::fuzz::play_traced(const std::uint8_t* data, std::size_t size, World world) {
    std::string trace;
    play(data, size, world == World::built_anew, &trace);
    return trace;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    play(data, size, false, nullptr);
    return 0;
}
