// The condenser bulk selection against the simulated condenser where a game changes under the
// mod in ways no script can arrange: signatures the contract checks refuse, and the hook's life
// across release and teardown.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "host_model/model.hpp"
#include "lumora/condenser/bulk_selection.hpp"
#include "lumora/reflection/parameters.hpp"
#include "lumora/sim/game.hpp"
#include "lumora/sim/palbox.hpp"
#include "lumora/sim/screens.hpp"

namespace {

using namespace host_model;
using lumora::condenser::CondenserBulkSelectionInterceptor;

class CondenserWorld : public ::testing::Test {
protected:
    // Builds a fully occupied 30-slot Palbox and a condenser with 6 children, each shown through
    // show(pos, pos), then binds the interceptor and sets base 1.
    void SetUp() override {
        reset_world();
        game = lumora::sim::build_game();
        lumora::sim::PalboxOptions options;
        options.slots = 30;
        options.occupied = 1.0;
        box = std::make_unique<lumora::sim::Palbox>(game, options);
        lumora::sim::CondenserOptions condenser_options;
        condenser_options.children = 6;
        condenser = std::make_unique<lumora::sim::Condenser>(game, box.get(), condenser_options);
        for (int pos = 0; pos < 6; ++pos) condenser->surface().show(pos, pos);
        // Teardown runs before bind so no hook survives from an earlier test, and hooks() counts
        // only this test's registration.
        bulk().teardown();
        ASSERT_TRUE(bulk().bind(condenser->widget(), condenser->search_input().widget())) << bulk().last_error();
        condenser->set_base(1);
    }
    void TearDown() override { bulk().teardown(); }

    static CondenserBulkSelectionInterceptor& bulk() { return lumora::condenser::condenser_bulk_selection(); }
    UObject* child(int pos) const { return condenser->surface().children()[static_cast<std::size_t>(pos)].widget; }
    // The first parameter of the children's function `name`.
    FProperty* first_parameter_of(const char16_t* name) const {
        // The predicate accepts any parameter, so this is simply child 0's first parameter.
        return lumora::reflection::first_parameter(child(0)->GetFunctionByNameInChain(name), [](FProperty*) { return true; });
    }
    int hooks() const {
        int n = 0;
        // Counts registrations under the interceptor's hook name, to show that release keeps the
        // hook and teardown removes it.
        for (const CallbackInfo& info : registered_callbacks()) n += info.hook_name == u"CondenserSearchBulkSelection";
        return n;
    }

    lumora::sim::Game game;
    std::unique_ptr<lumora::sim::Palbox> box;
    std::unique_ptr<lumora::sim::Condenser> condenser;
};

TEST_F(CondenserWorld, BoolInputsTheGameNoLongerTakesAreRefused) {
    struct Case {
        const char16_t* function;
        bool at_prepare;
        const char* text;
    };
    for (const Case& c : {Case{u"SetEnable", true, "condenser base slot enable contract mismatch"},
                          Case{u"AnmEvent_BasePal", false, "AnmEvent_BasePal contract mismatch"}}) {
        FProperty* input = first_parameter_of(c.function);
        ASSERT_NE(input, nullptr);
        set_property_flags(input, input->GetPropertyFlags() | CPF_OutParm);  // the bool is an output now: no bool input is left
        // SetEnable runs inside prepare's make_base_clickable and AnmEvent_BasePal only inside
        // activate's mark_base_slot, hence the split between the two cases.
        const bool prepared = bulk().prepare(condenser->widget(), condenser->surface().widget());
        if (c.at_prepare) {
            EXPECT_FALSE(prepared);
        } else {
            ASSERT_TRUE(prepared) << bulk().last_error();
            EXPECT_FALSE(bulk().activate(condenser->widget(), condenser->surface().widget()));
        }
        EXPECT_EQ(bulk().last_error(), c.text);
        // A contract failure drops both lists and deactivates, yet the binding stays.
        EXPECT_TRUE(bulk().prepared_slots().empty() && bulk().active_slots().empty() && !bulk().active());
        EXPECT_TRUE(bulk().bound());
        // Restores the flag so the next case starts from a working signature.
        set_property_flags(input, input->GetPropertyFlags() & ~CPF_OutParm);
    }
}

TEST_F(CondenserWorld, ConsumedSlotsOfAnotherElementKindAreRefused) {
    auto* consumed = static_cast<FArrayProperty*>(condenser->widget()->GetPropertyByNameInChain(u"CurrentConsumePalSlots"));
    FProperty* objects = consumed->GetInner();
    // The inner property becomes an int. prepare never touches this array, so only activate fails.
    set_inner(consumed, make_inner_property<FIntProperty>(u"CurrentConsumePalSlots"));
    ASSERT_TRUE(bulk().prepare(condenser->widget(), condenser->surface().widget())) << bulk().last_error();
    EXPECT_FALSE(bulk().activate(condenser->widget(), condenser->surface().widget()));
    EXPECT_EQ(bulk().last_error(), "CurrentConsumePalSlots contract mismatch");
    set_inner(consumed, objects);
}

TEST_F(CondenserWorld, AFailingRunDeactivatesAndTheHookLivesUntilTeardown) {
    ASSERT_TRUE(bulk().prepare(condenser->widget(), condenser->surface().widget()));
    ASSERT_TRUE(bulk().activate(condenser->widget(), condenser->surface().widget()));
    // With no model, consumed_keys throws inside the run. page_select reports false because the
    // page call was swallowed, and no click happened.
    condenser->set_model(false);
    EXPECT_FALSE(condenser->page_select());
    EXPECT_FALSE(bulk().active()) << "a run that fails deactivates";
    EXPECT_FALSE(bulk().dispatching());
    EXPECT_TRUE(condenser->clicks().empty());

    bulk().release();
    tick();
    EXPECT_EQ(hooks(), 1) << "release keeps the hook";
    // After release the hook is still registered but returns early, so the game's page select goes
    // through.
    EXPECT_TRUE(condenser->page_select()) << "and it suppresses nothing";

    const GlobalCallbackId id = bulk().hook_callback_id();
    // The first teardown's unregistration is refused and keeps the id; the second succeeds,
    // leaving id 0 and no registered hook.
    refuse_next_unregistrations(1);
    bulk().teardown();
    EXPECT_EQ(bulk().hook_callback_id(), id) << "a refused unregistration keeps the id";
    bulk().teardown();
    EXPECT_EQ(bulk().hook_callback_id(), 0u);
    EXPECT_EQ(hooks(), 0);
}

}  // namespace
