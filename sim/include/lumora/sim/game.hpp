#pragma once
// The simulated game: the game's packages, classes, default objects and functions built on the
// replacement host's engine model, for the runner, the tests and the benchmarks.

#include <memory>

#include "host_model/model.hpp"

struct lua_State;

namespace lumora::sim {

// The Palbox's classes, structs, enums and game data (palbox_game.cpp).
struct PalboxGame;
// The Palbox screen's widgets and the game's record of them (widgets.cpp).
struct WidgetGame;
// The action bindings, the HUD, bridges, Expeditions and slot widgets (actions.hpp).
struct ActionGame;

// Handles to what the simulated game defines.
struct Game {
    host::UObject* pal_package = nullptr;
    host::UObject* engine_package = nullptr;
    host::UObject* umg_package = nullptr;
    host::UClass* pal_utility = nullptr;
    host::UClass* pal_ui_utility = nullptr;
    host::UClass* dispatch_parameter_base = nullptr;
    host::UClass* monster_detail_parameter = nullptr;  // "IndividualHandle": a creature handle
    host::UClass* kismet_input_library = nullptr;
    host::UClass* user_widget = nullptr;
    host::UClass* pal_user_widget = nullptr;
    std::shared_ptr<PalboxGame> palbox;
    std::shared_ptr<WidgetGame> widgets;
    std::shared_ptr<ActionGame> actions;
};

// Builds the game into the current (freshly reset) world.
Game build_game();

// The game the last build_game() built. Throws std::runtime_error when build_game() has not run
// in the current world.
const Game& current_game();

// Marks the world and the game's own records as the last build_game() left them
// (host_model::mark_world), so that rollback_game() can bring both back after a script has
// played in the world: a program that plays many short scripts builds the game once. Throws
// std::logic_error when the game built holds records of widgets already, and whatever
// current_game() and host_model::mark_world throw.
void mark_game();
// Brings the game and the world back to mark_game(): the game forgets every record of widgets,
// boxes, HUDs, bridges and screens made since, the types it defined on first use since and the
// types it redefined (a blueprint reload, another shape of a base function), and numbers its
// objects from where it did after the mark; then host_model::rollback_world. Nothing made since
// the mark may be held any more: the Lua states a script ran in must be closed (which releases
// its Palboxes) before. Throws std::logic_error when mark_game() has not run since the last
// build_game() or reset_world, and whatever host_model::rollback_world throws.
void rollback_game();

// Installs the global table `Sim` into `L`: the scripting surface of the simulated world.
void install_lua_api(lua_State* L);

// How a host that runs scripts on a thread of their own gets the Sim table's functions (and the
// methods of the tables they return) onto the game thread, the only thread that touches the
// world. Every Sim function calls it on entry with the calling Lua thread. On the game thread it
// answers kNotCarried and the function goes on there and then. Elsewhere it calls the running
// function (level 0 of L, with its upvalues) again on the game thread, with L's whole stack as
// its arguments, under lua_pcall; it waits for it and answers the number of results left on L's
// stack, or -1 with the error value on its top (which the caller raises on its own thread).
inline constexpr int kNotCarried = -2;
using GameThreadCarrier = int (*)(lua_State* L);
// Installs `carrier` for every Sim function (null: none, every call runs where it is made). Set
// it before another thread calls Sim functions and clear it after that thread is joined.
void set_game_thread_carrier(GameThreadCarrier carrier);

// Adds Sim.bridge, Sim.hud, Sim.expedition and Sim.slot_widget (and the Palbox's break_identity)
// to the table on the top of `L`'s stack (actions_lua_api.cpp).
void install_actions_lua_api(lua_State* L);

}  // namespace lumora::sim
