#pragma once
// The Sim functions only the runner can offer, since only it holds the mod object and the Lua
// mod's states: Sim.run_in_state, Sim.lua_stop and Sim.uninstall. It also plays the runner's
// own end of the mod's life, skipping what a script already did through them.

#include <string>

#include "host/mod.hpp"
#include "host_model/model.hpp"

namespace runner {

// The mod's life as the runner plays it, and the Sim functions that let a script take parts of
// it early. Thread-safety: game thread only, like the Lua states and the mod.
class TestHooks {
public:
    using UninstallMod = void (*)(host::CppUserModBase*);

    // `mod` (from start_mod) is given back through `uninstall` exactly once: by Sim.uninstall or
    // by finish(). `mod_name` is the Lua mod name the Lua-start hook received.
    TestHooks(host::CppUserModBase* mod, UninstallMod uninstall, std::u16string mod_name);
    TestHooks(const TestHooks&) = delete;
    TestHooks& operator=(const TestHooks&) = delete;

    // Adds run_in_state, lua_stop and uninstall to the `Sim` table of every state (installed
    // before by lumora::sim::install_lua_api). `states` must stay open until finish(); this object
    // must outlive them (their functions point here).
    void install(host_model::LuaModStates& states);

    // The runner's end of the mod's life: clears pending (un)registration refusals, then calls
    // the Lua-stop hook unless a script did (Sim.lua_stop, any name) or the mod is uninstalled,
    // then uninstalls the mod unless a script did. Afterwards the Sim functions above raise errors.
    void finish();

    // What the Sim functions do. Each throws std::runtime_error once finish() has run, and
    // stop_lua and uninstall_now when the mod is uninstalled.
    // The Lua state of index `i` (0-based, below state_count()).
    lua_State* state(int i) const;
    int state_count() const;
    const std::u16string& mod_name() const { return mod_name_; }
    bool finished() const { return finished_; }
    void stop_lua(std::u16string_view name);
    void uninstall_now();
    void require_running(const char* function) const;

private:

    host::CppUserModBase* mod_;
    UninstallMod uninstall_;
    std::u16string mod_name_;
    host_model::LuaModStates* states_ = nullptr;
    bool lua_stopped_ = false;
    bool finished_ = false;
};

}  // namespace runner
