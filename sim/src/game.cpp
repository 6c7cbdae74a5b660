#include "lumora/sim/game.hpp"

#include <stdexcept>

#include "lumora/sim/actions.hpp"
#include "lumora/sim/widgets.hpp"
#include "palbox_game.hpp"

namespace lumora::sim {

using namespace host_model;

namespace {
Game& last_game() {
    static Game game;
    return game;
}
}  // namespace

Game build_game() {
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

}  // namespace lumora::sim
