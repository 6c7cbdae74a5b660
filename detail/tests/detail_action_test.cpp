// The detail action's registration against a small hand-built game, for the paths no script can
// reach: the handle struct round trip, a handle the mod cannot keep (undone at once), and an undo
// the game refuses (blocked for good).

#include <gtest/gtest.h>

#include <vector>

#include "lumora/actions_testing/binding_world.hpp"
#include "lumora/detail/detail_action.hpp"
#include "lumora/testing/error_text.hpp"

namespace {

using namespace host_model;
using lumora::detail::DetailActionBinding;
using lumora::testing::error_text;

class DetailWorld : public lumora::actions_testing::BindingWorld {};

TEST_F(DetailWorld, RegistersWithTheGamesInputsAndGivesTheSameHandleBack) {
    build(u"WBP_PalExpedition_C");
    DetailActionBinding action(false);
    action.bind(owner, slot, bridge);
    EXPECT_TRUE(action.active());
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].action, FName(u"PalBoxDetailStatus"));
    EXPECT_TRUE(bindings[0].display);
    EXPECT_EQ(bindings[0].event, 1);
    EXPECT_EQ(bindings[0].delegate.Object.Get(), bridge);
    EXPECT_EQ(bindings[0].delegate.FunctionName, FName(u"LumoraPalboxViewDetailAction"));
    action.release();
    EXPECT_EQ(unregistered, std::vector<int32>{41});
    EXPECT_TRUE(bindings.empty());
    EXPECT_EQ(unregister_misses, 0);
    const auto counters = action.take_counters();
    EXPECT_EQ(counters.registrations, 1u);
    EXPECT_EQ(counters.unregistrations, 1u);
}

TEST_F(DetailWorld, TheMerchantInstanceBindsItsOwnActionOnTheMerchantDisplayOnly) {
    build(u"WBP_PalShop_ForDisplay_C");
    DetailActionBinding panel(false);
    EXPECT_EQ(error_text([&] { panel.bind(owner, slot, bridge); }), "unsupported detail action owner class");
    DetailActionBinding merchant(true);
    merchant.bind(owner, slot, bridge);
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].action, FName(u"Condense_OnePageSelect"));
    merchant.release();
}

TEST_F(DetailWorld, AHandleThatCannotBeKeptIsUndoneAtOnce) {
    build(u"WBP_PalExpedition_C", false);
    DetailActionBinding action(false);
    EXPECT_EQ(error_text([&] { action.bind(owner, slot, bridge); }), "struct value could not be copied");
    EXPECT_EQ(registrations, 1);
    EXPECT_EQ(unregistered.size(), 1u) << "the fresh registration was given back";
    EXPECT_FALSE(action.active());
    EXPECT_FALSE(action.blocked());
}

TEST_F(DetailWorld, AnUndoTheGameRefusesBlocksTheAction) {
    build(u"WBP_PalExpedition_C", false);
    // The game's unregistration changes shape while the registration runs: the undo finds no
    // parameter for the handle.
    during_register = [this] { set_property_flags(unregister_handle, unregister_handle->GetPropertyFlags() & ~CPF_ReferenceParm); };
    DetailActionBinding action(false);
    EXPECT_EQ(error_text([&] { action.bind(owner, slot, bridge); }), "struct value could not be copied");
    EXPECT_TRUE(unregistered.empty());
    EXPECT_TRUE(action.blocked());
    EXPECT_EQ(error_text([&] { action.bind(owner, slot, bridge); }), "detail action binding is blocked after an unregister failure");
    EXPECT_EQ(error_text([&] { action.refresh(owner, slot); }), "detail action binding is blocked after an unregister failure");
}

}  // namespace
