#include "lumora/sim/game.hpp"

#include <stdexcept>
#include <vector>

#include "host_model/world_mark.hpp"
#include "lumora/sim/actions.hpp"
#include "lumora/sim/widgets.hpp"
#include "game_mark.hpp"
#include "palbox_game.hpp"

namespace lumora::sim {

using namespace host_model;

namespace {
Game& last_game() {
    static Game game;
    return game;
}

// The rewinds of the marked game's parts (empty: no mark). The game is kept with them, since
// they hold its parts by reference.
struct GameMark {
    Game game;
    std::vector<Rewind> rewinds;
};

GameMark& game_mark() {
    static GameMark mark;
    return mark;
}
}  // namespace

Game build_game() {
    game_mark() = GameMark{};
    Game game;
    game.pal_package = create_package(u"/Script/Pal");
    game.engine_package = create_package(u"/Script/Engine");
    game.umg_package = create_package(u"/Script/UMG");

    game.user_widget = define_class(game.umg_package, u"UserWidget");
    // UserWidget's "OnMouseButtonDoubleClick" and the input library's function come with the
    // pointer-input structs they take (build_merchant_card_game, through build_widget_game).
    game.pal_user_widget = define_class(game.pal_package, u"PalUserWidget", game.user_widget);

    game.pal_utility = define_class(game.pal_package, u"PalUtility");
    default_object(game.pal_utility);
    game.pal_ui_utility = define_class(game.pal_package, u"PalUIUtility");
    default_object(game.pal_ui_utility);
    game.dispatch_parameter_base = define_class(game.pal_package, u"PalHUDDispatchParameterBase");
    game.monster_detail_parameter = define_class(game.pal_package, u"PalHUDDispatchParameter_MonsterDetail", game.dispatch_parameter_base);
    game.kismet_input_library = define_class(game.engine_package, u"KismetInputLibrary");
    default_object(game.kismet_input_library);
    game.palbox = build_palbox_game(game);
    game.widgets = build_widget_game(game);
    game.actions = build_action_game(game);
    last_game() = game;
    return game;
}

const Game& current_game() {
    const Game& game = last_game();
    if (!game.pal_utility || UObjectGlobals::FindObject(u"/Script/Pal.PalUtility") != game.pal_utility)
        throw std::runtime_error("the simulated game is not built in this world");
    return game;
}

void mark_game() {
    const Game& game = current_game();
    GameMark mark{game, {}};
    mark.rewinds.push_back(mark_palbox_game(*game.palbox));
    mark.rewinds.push_back(mark_widget_game(*game.widgets));
    mark.rewinds.push_back(mark_action_game(*game.actions));
    host_model::mark_world();
    game_mark() = std::move(mark);
}

void rollback_game() {
    GameMark& mark = game_mark();
    if (mark.rewinds.empty() || !host_model::world_marked()) throw std::logic_error("rollback_game without mark_game");
    // The parts forget their records while the objects those name still have their memory.
    for (auto it = mark.rewinds.rbegin(); it != mark.rewinds.rend(); ++it) (*it)();
    host_model::rollback_world();
}

}  // namespace lumora::sim
