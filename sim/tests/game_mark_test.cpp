// The rollback of the simulated game (mark_game, rollback_game): a script's life played again
// after the rollback leaves the same world as the first time, the types the game defines on
// first use, redefines or destroys (twin classes, look-alike shops, a blueprint reload, another
// input library, other base register shapes) included.

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "host_model/model.hpp"
#include "lumora/sim/actions.hpp"
#include "lumora/sim/game.hpp"
#include "lumora/sim/palbox.hpp"
#include "lumora/sim/screens.hpp"
#include "lumora/sim/widgets.hpp"

namespace {

using namespace lumora::sim;

// Every slot of the object array: its serial number and the full name of the object there.
std::string world_listing() {
    std::string out;
    for (host::int32 i = 0;; ++i) {
        const host::FUObjectItem* item = host::FUObjectArray::IndexToObject(i);
        if (!item) break;
        out += std::to_string(i) + " " + std::to_string(item->GetSerialNumber()) + " " +
               (item->GetUObject() ? host_model::narrow(item->GetUObject()->GetFullName()) : "-") + "\n";
    }
    return out;
}

// A life touching every part of the game, answering the world it leaves.
std::string play_life(const Game& game) {
    {
        Palbox box(game, PalboxOptions{.slots = 12, .slots_per_page = 6});
        ResultSurface list(game, ResultSurfaceOptions{.children = 4, .mapped = 2, .palbox = &box});
        list.show(0, 3);
        SlotWidget slot_widget(game, &box, 5, SlotWidgetShape::other_handle_class);
        Condenser condenser(game, &box, CondenserOptions{.children = 3, .variant = CondenserVariant::own_page_select});
        Expedition expedition(game, &box, ExpeditionOptions{.children = 2, .variant = RegisterShape::two_bools, .own_activate = true});
        expedition.open();  // through the base register function, which a later shape replaces
    }
    MerchantShop look_alike(game, u"/Game/Mods/LookAlike/WBP_Shop_Pal_00");
    MerchantDisplay display(game, MerchantDisplayOptions{.cards = 2, .card_variant = MerchantCardVariant::reply_mismatch});
    reload_merchant_blueprints(game, SlotButtonShape::out);
    set_input_library(game, InputLibraryOptions{.key_name = false, .present = false});
    set_base_register_shape(game, RegisterShape::two_names);
    set_base_unregister_shape(game, UnregisterShape::by_value);
    Inspection inspection(game, InspectionOptions{.variant = {RegisterShape::byte_event, false}, .toggle = ToggleShape::param});
    Hud hud(game, HudOptions{.dispatch = DispatchShape::not_object, .reversed = true});
    Bridge bridge(game, BridgeOptions{.detail = BridgeShape::param, .tab = BridgeShape::missing});
    return world_listing();
}

TEST(GameMarkTest, ALifePlayedAgainAfterTheRollbackMakesTheSameWorld) {
    host_model::reset_world();
    const Game game = build_game();
    mark_game();
    const std::string at_mark = world_listing();

    const std::string first = play_life(game);
    ASSERT_NE(first, at_mark);
    rollback_game();
    EXPECT_EQ(world_listing(), at_mark);
    EXPECT_EQ(current_game().pal_utility, game.pal_utility) << "the game built is still the world's";
    EXPECT_EQ(play_life(game), first);
    rollback_game();
    EXPECT_EQ(world_listing(), at_mark);
    host_model::reset_world();
}

TEST(GameMarkTest, ARollbackNeedsAMarkOfTheGameInThisWorld) {
    host_model::reset_world();
    build_game();
    EXPECT_THROW(rollback_game(), std::logic_error);
    mark_game();
    host_model::reset_world();
    build_game();
    EXPECT_THROW(rollback_game(), std::logic_error) << "the world of the mark is gone";
    host_model::reset_world();
}

}  // namespace
