// The fuzz target of the mod's Lua functions: every input is one life of the mod in a fresh
// simulated world, played by fuzz/driver.lua from the input's bytes.
//
// Why a Lua driver: the functions are reached the way a Lua mod reaches them (through the host's
// registration, on the calling thread, with the host's userdata), and the game events that
// interleave with the calls are the Sim table's. The driver decodes the bytes into calls and
// events, checks every result against the function's documented shape and calls fuzz_abort on a
// violation; this file checks what only the host model can see at the end of a life (the
// callbacks left after uninstall_mod, game calls on destroyed objects).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <lua.hpp>

#include "host/mod.hpp"
#include "host/core_entry.h"
#include "host_model/model.hpp"
#include "lumora/adapter/core_adapter.hpp"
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

// Loads the driver into `L`: the global FUZZ (its functions), fuzz_abort and FUZZ_SOURCE (the text,
// which the driver runs in the states of the Lua mods it makes).
void load_driver(lua_State* L) {
    lua_pushcfunction(L, fuzz_abort);
    lua_setglobal(L, "fuzz_abort");
    lua_pushlstring(L, kDriverSource, sizeof kDriverSource - 1);
    lua_setglobal(L, "FUZZ_SOURCE");
    const std::string& bytecode = driver_bytecode();
    if (luaL_loadbuffer(L, bytecode.data(), bytecode.size(), "=fuzz/driver.lua") != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK)
        violation(std::string("the driver does not load: ") + lua_tostring(L, -1));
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

void check_world_after_uninstall(const char* when) {
    const auto callbacks = host_model::registered_callbacks();
    if (!callbacks.empty()) {
        std::string kinds;
        for (const auto& c : callbacks) kinds += " " + host_model::narrow(c.kind) + "/" + host_model::narrow(c.hook_name);
        violation(std::string(when) + ": host callbacks left after uninstall_mod:" + kinds);
    }
    const auto dead = host_model::dead_calls();
    if (!dead.empty()) violation(std::string(when) + ": " + std::to_string(dead.size()) + " game call(s) on destroyed objects");
}

// Process-wide state of the mod that outlives a mod object (the snapshot's published index and
// filter copy, the query cache, the interceptors' records) is forgotten between inputs, so that
// an input plays the same way whatever ran before it. It may point into the world (the filter
// copy's struct type), so it goes before the world does.
void forget_process_state() {
    lumora::surfaces::reset_interceptors_for_tests();
    lumora::snapshot::reset_snapshot_database_for_tests();
    lumora::query::reset_query_cache_for_tests();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool environment_set = [] {
        lumora::sim::set_environment("SHIMLOADER_MOD_DIR", "/mods");
        return true;
    }();
    (void)environment_set;

    forget_process_state();
    host_model::reset_world();
    lumora::sim::build_game();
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
                load_driver(L);
            }
            hooks.install(states);
            hooks.start_lua(kModName);
            run_driver(states.state(0).get_lua_state(), data, size);
            try {
                hooks.finish();
            } catch (const std::exception& error) {
                violation(std::string("the end of the mod's life failed: ") + error.what());
            }
            check_world_after_uninstall("at the end of the input");
        }
    }
    forget_process_state();
    host_model::reset_world();
    return 0;
}
