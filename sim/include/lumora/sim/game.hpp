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

// Installs the global table `Sim` into `L`: the scripting surface of the simulated world.
void install_lua_api(lua_State* L);
// Adds Sim.bridge, Sim.hud, Sim.expedition and Sim.slot_widget (and the Palbox's break_identity)
// to the table on the top of `L`'s stack (actions_lua_api.cpp).
void install_actions_lua_api(lua_State* L);

}  // namespace lumora::sim
