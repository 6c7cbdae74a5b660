// The Expedition Tab action against a small hand-built game: the authored Tab taken away and
// given back whole, the program's binding registered once with the capture paused, the refusals,
// a blocked action cleared by a new Setup cycle, and the Lua-stop step (also with a dead bridge).

#include <gtest/gtest.h>

#include <vector>

#include "lumora/actions/action_binding.hpp"
#include "lumora/actions_testing/binding_world.hpp"
#include "lumora/expedition/tab_action.hpp"
#include "lumora/testing/error_text.hpp"

namespace {

using namespace host_model;
using lumora::actions_testing::Binding;
using lumora::expedition::authored_tab;
using lumora::expedition::ExpeditionTabAction;
using lumora::testing::error_text;

// A fixture world whose owner widget has the Expedition class that bind accepts, with the shared
// authored record emptied before and after each test. A fixture instance of ExpeditionTabAction
// drives configure, bind, release and lua_stop_step. Tests read the host's binding list through
// tab_binding. game_registers_tab plays the game's own registration (shown, event 2, the owner's
// OnTab) and hands its parameters and returned handle to the authored record. configure needs that
// record before it will swap anything.
class TabWorld : public lumora::actions_testing::BindingWorld {
protected:
    void SetUp() override {
        build(u"WBP_PalExpedition_C");
        authored_tab().reset();
    }
    void TearDown() override {
        tab.teardown();
        authored_tab().reset();
    }
    // The game's Setup registers its own Tab; the capture hook records it.
    void game_registers_tab() {
        lumora::reflection::ParamBlock block(register_function);
        const auto parameters = lumora::actions::classify_register(register_function);
        lumora::actions::fill_register(block, parameters, FName(u"UITab"), true, 2, owner, FName(u"OnTab"));
        owner->ProcessEvent(register_function, block.data());
        authored_tab().record(owner, register_function, block.data(), result, block.place(result));
    }
    const Binding* tab_binding() const {
        for (const Binding& b : bindings)
            if (b.action == FName(u"UITab")) return &b;
        return nullptr;
    }

    ExpeditionTabAction tab;
};

TEST_F(TabWorld, ConfigureSwapsTheTabBothWaysAndGivesTheGamesBack) {
    // SetUp emptied the authored record, so configure refuses before it touches any binding.
    EXPECT_EQ(error_text([&] { tab.configure(owner, bridge, true); }), "Authored Expedition Tab is unavailable");
    game_registers_tab();
    const Binding authored = *tab_binding();

    // Taking the Tab unregisters the game's binding before the program's own is added, so exactly
    // one UITab binding remains.
    tab.configure(owner, bridge, true);
    EXPECT_TRUE(tab.bound());
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].delegate.Object.Get(), bridge);
    EXPECT_EQ(bindings[0].delegate.FunctionName, FName(u"LumoraSearchTabAction"));
    EXPECT_FALSE(bindings[0].display);

    tab.configure(owner, bridge, false);
    EXPECT_FALSE(tab.bound());
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].delegate.Object, authored.delegate.Object);
    EXPECT_EQ(bindings[0].delegate.FunctionName, authored.delegate.FunctionName);
    EXPECT_EQ(bindings[0].display, authored.display);
    EXPECT_EQ(bindings[0].event, authored.event);
    // Giving the Tab back is a new registration: everything the game chose matches, but the id is
    // new.
    EXPECT_NE(bindings[0].id, authored.id);
    EXPECT_EQ(unregister_misses, 0);
}

TEST_F(TabWorld, BindRegistersOnceWithTheCapturePausedAndRefusesWhatDoesNotFit) {
    std::vector<bool> paused;
    during_register = [&] { paused.push_back(lumora::actions::capture_paused()); };
    tab.bind(owner, bridge);
    // The second bind finds the same live owner and bridge already bound and returns early, so
    // registrations stays at one.
    tab.bind(owner, bridge);
    EXPECT_EQ(registrations, 1);
    EXPECT_EQ(paused, std::vector<bool>{true});
    EXPECT_FALSE(lumora::actions::capture_paused());

    UObject* stranger = new_object(define_class(create_package(u"/Script/Other"), u"WBP_Other_C"), nullptr, u"Other");
    EXPECT_EQ(error_text([&] { tab.bind(stranger, bridge); }), "unsupported Expedition Tab action owner class");
    EXPECT_EQ(error_text([&] { tab.bind(owner, slot); }), "Expedition Tab action bridge function contract mismatch");
    EXPECT_EQ(error_text([&] { tab.bind(nullptr, bridge); }), "Expedition Tab action owner or bridge is null");
    // Each of these refusals throws before release runs.
    EXPECT_TRUE(tab.bound()) << "refusals before the release keep the binding";
}

TEST_F(TabWorld, AFailedRemovalBlocksUntilTheNextSetupCycle) {
    tab.bind(owner, bridge);
    // Without the reference flag on the handle parameter, unregister fails its contract check, and
    // release marks the action blocked.
    set_property_flags(unregister_handle, unregister_handle->GetPropertyFlags() & ~CPF_ReferenceParm);
    EXPECT_EQ(error_text([&] { tab.release(); }), "Expedition Tab binding unregister contract mismatch");
    EXPECT_TRUE(tab.blocked());
    // Restoring the flag does not clear the block; only reset_by_capture does.
    set_property_flags(unregister_handle, unregister_handle->GetPropertyFlags() | CPF_ReferenceParm);
    EXPECT_EQ(error_text([&] { tab.bind(owner, bridge); }), "Expedition Tab binding is blocked after an unregister failure");
    // The owner is the captured widget, so release is skipped and the state is simply cleared.
    tab.reset_by_capture(owner);
    EXPECT_FALSE(tab.blocked());
    tab.bind(owner, bridge);
    EXPECT_TRUE(tab.bound());
}

TEST_F(TabWorld, LuaStopGivesTheGamesTabBackEvenWhenTheBridgeDied) {
    game_registers_tab();
    tab.configure(owner, bridge, true);
    // With the bridge gone, bound() is false, but the handle and the flag remain and the authored
    // record names this owner, so lua_stop_step still gives the game's Tab back.
    destroy_object(bridge);
    EXPECT_FALSE(tab.bound());
    EXPECT_TRUE(tab.lua_stop_step());
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].delegate.Object.Get(), owner) << "the game's own Tab is back";
    EXPECT_EQ(unregister_misses, 0);
}

TEST_F(TabWorld, LuaStopWithoutTheAuthoredRecordKeepsTheProgramsTab) {
    tab.bind(owner, bridge);
    // No authored record exists here, so the program's Tab cannot be swapped back and the step
    // refuses.
    EXPECT_FALSE(tab.lua_stop_step());
    EXPECT_TRUE(tab.bound());
    tab.release();
    // With no handle left, the step takes its plain release path and answers true.
    EXPECT_TRUE(tab.lua_stop_step()) << "nothing bound: the capture may go";
}

}  // namespace
