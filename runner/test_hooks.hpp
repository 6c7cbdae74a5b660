#pragma once
// The Sim functions only the runner can offer, since only it holds the mod library, the mod object
// and the Lua mods' states: Sim.run_in_state, Sim.lua_stop, Sim.uninstall, Sim.lua_start,
// Sim.start_mod and Sim.mod. It also plays the runner's own end of the mod's life, skipping what
// a script already did through them.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/mod.hpp"
#include "host_model/model.hpp"

namespace runner {

// The mod's life as the runner plays it, and the Sim functions that let a script take parts of
// it early or play them again. Thread-safety: one thread at a time. Lua start and stop and
// uninstall_mod run on the calling thread (the update thread with --update-thread, as the host
// runs them); start_mod and the world work go through run_game_work_with's runner.
class TestHooks {
public:
    using StartMod = host::CppUserModBase* (*)();
    using UninstallMod = void (*)(host::CppUserModBase*);
    // Runs its argument on the game thread and returns once it ran there.
    using GameWork = std::function<void(const std::function<void()>&)>;

    // `mod` (from `start`) and every mod `start` makes later through start_mod_now() are given
    // back through `uninstall` exactly once each: by uninstall_now() or by finish(). `mod_name`
    // is the Lua mod name the Lua-start hook received for the runner's states.
    TestHooks(host::CppUserModBase* mod, StartMod start, UninstallMod uninstall, std::u16string mod_name);
    TestHooks(const TestHooks&) = delete;
    TestHooks& operator=(const TestHooks&) = delete;

    // How start_mod, the states of Sim.mod and the runner's own world settings reach the game
    // thread from now on; null (the default): they run on the calling thread.
    void run_game_work_with(GameWork game_work) { game_work_ = std::move(game_work); }

    // Adds the runner's functions to the `Sim` table of every state (installed before by
    // lumora::sim::install_lua_api). `states` must stay open until finish(); this object must
    // outlive them (their functions point here).
    void install(host_model::LuaModStates& states);

    // The runner's end of the mod's life: clears pending (un)registration refusals; stops every
    // Lua mod of add_lua_mod still running (the Lua-stop hook of the installed mod, if any, with
    // its name; then its states close); then calls the Lua-stop hook for the runner's states unless
    // a script did after the last Lua start or mod start (Sim.lua_stop, any name) or no mod is
    // installed; then uninstalls the mod unless a script did. Afterwards every function below
    // that acts throws std::runtime_error.
    void finish();

    // What the Sim functions do. Each throws std::runtime_error once finish() has run.
    // The runner's Lua state of index `i` (0-based, below state_count()).
    lua_State* state(int i) const;
    int state_count() const;
    const std::u16string& mod_name() const { return mod_name_; }
    bool finished() const { return finished_; }
    void require_running(const char* function) const;
    // The mod's Lua-stop hook with `name` and the runner's states, which stay open. Throws when no
    // mod is installed.
    void stop_lua(std::u16string_view name);
    // The mod's Lua-start hook with `name` and the runner's states; the runner's end then makes a
    // Lua stop again. Throws when no mod is installed.
    void start_lua(std::u16string_view name);
    // uninstall_mod now. Throws when no mod is installed.
    void uninstall_now();
    // start_mod now; its mod becomes the installed one and the runner's end stops and uninstalls
    // it. Throws when a mod is installed or start_mod returns none.
    void start_mod_now();

    // A second Lua mod: new Lua states (four with `fourth_state`) with the simulated game's Sim
    // table, made on the game thread, then the installed mod's Lua-start hook with `name` and
    // them. Answers its id. Throws when no mod is installed (no states are kept then).
    int add_lua_mod(std::u16string name, bool fourth_state);
    // The state of index `i` (0-based) of Lua mod `id`; null when the mod is stopped or has no
    // such state.
    lua_State* lua_mod_state(int id, int i) const noexcept;
    // How many states Lua mod `id` has (0 once stopped).
    int lua_mod_state_count(int id) const noexcept;
    // Brackets a run in Lua mod `id`'s states, during which stop_lua_mod refuses it.
    void enter_lua_mod(int id) noexcept;
    void leave_lua_mod(int id) noexcept;
    // The installed mod's Lua-stop hook with the Lua mod's name and states (none when no mod is
    // installed), then its states close. Throws when it is stopped already or a run is in it.
    void stop_lua_mod(int id);

private:
    // A Lua mod of add_lua_mod. `states` is null once it stopped.
    struct LuaMod {
        std::u16string name;
        std::unique_ptr<host_model::LuaModStates> states;
        int runs = 0;
    };

    LuaMod& lua_mod(int id);
    // Runs `work` through game_work_, or here when none is set.
    void on_game_thread(const std::function<void()>& work);

    host::CppUserModBase* mod_;
    StartMod start_;
    UninstallMod uninstall_;
    std::u16string mod_name_;
    host_model::LuaModStates* states_ = nullptr;
    // Owned one by one: a reference to one stays valid while others are added.
    std::vector<std::unique_ptr<LuaMod>> lua_mods_;
    // A Lua stop for the runner's states since the last Lua start or mod start.
    bool lua_stopped_ = false;
    bool finished_ = false;
    GameWork game_work_;
};

}  // namespace runner
