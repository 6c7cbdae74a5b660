#include "lumora/sim/game.hpp"

namespace lumora::sim {

using namespace host_model;

Game build_game() {
    Game game;
    game.pal_package = create_package(u"/Script/Pal");
    game.engine_package = create_package(u"/Script/Engine");
    game.umg_package = create_package(u"/Script/UMG");

    game.user_widget = define_class(game.umg_package, u"UserWidget");
    define_function(game.user_widget, u"OnMouseButtonDoubleClick", 0, nullptr);
    game.pal_user_widget = define_class(game.pal_package, u"PalUserWidget", game.user_widget);
    define_function(game.pal_user_widget, u"RegisterActionBinding", FUNC_Native, nullptr);

    game.pal_utility = define_class(game.pal_package, u"PalUtility");
    default_object(game.pal_utility);
    game.pal_ui_utility = define_class(game.pal_package, u"PalUIUtility");
    default_object(game.pal_ui_utility);
    game.monster_detail_parameter = define_class(game.pal_package, u"PalHUDDispatchParameter_MonsterDetail");
    game.kismet_input_library = define_class(game.engine_package, u"KismetInputLibrary");
    default_object(game.kismet_input_library);
    return game;
}

}  // namespace lumora::sim
