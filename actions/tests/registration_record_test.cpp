// The action registration record: a recorded game registration taken away and given back with
// the same inputs, the refusals of each operation, and the capture pause around the program's
// own registration.

#include <gtest/gtest.h>

#include <vector>

#include "lumora/actions/action_binding.hpp"
#include "lumora/actions/registration_record.hpp"
#include "lumora/actions_testing/binding_world.hpp"
#include "lumora/testing/error_text.hpp"

namespace {

using namespace host_model;
using lumora::actions::ActionRegistrationRecord;
using lumora::reflection::ParamBlock;
using lumora::testing::error_text;

// The fixture adds a helper that plays the game's registration call and then feeds the record what
// a capture hook would see.
class RecordWorld : public lumora::actions_testing::BindingWorld {
protected:
    // The game registers "UITab" on the owner with its own handler (or `delegate_object`'s) and the
    // record records that very call, as a capture hook sees it.
    void game_registers_and_record(ActionRegistrationRecord& record, UObject* delegate_object = nullptr) {
        // The block is built from the function itself and is filled and called by the test, not by
        // the record.
        ParamBlock block(register_function);
        const auto parameters = lumora::actions::classify_register(register_function);
        lumora::actions::fill_register(block, parameters, FName(u"UITab"), false, 3, delegate_object ? delegate_object : owner,
                                       FName(u"OnTab"));
        owner->ProcessEvent(register_function, block.data());
        // The game's own filled block is passed as the observed inputs. After the call, its return
        // slot already holds the handle the world issued, which is Id 41 on a fresh world.
        record.record(owner, register_function, block.data(), result, block.place(result));
    }
};

// Handles are traced through the world's counter. The first registration gets Id 41, unregister
// sends 41, register_again makes the second registration and gets 42, and the final unregister
// sends 42 because the host overwrote the recorded return slot.
TEST_F(RecordWorld, TakesTheGamesBindingAwayAndGivesItBackWithTheSameInputs) {
    build(u"WBP_PalExpedition_C");
    ActionRegistrationRecord record;
    game_registers_and_record(record);
    ASSERT_TRUE(record.live());
    ASSERT_EQ(bindings.size(), 1u);
    const auto authored = bindings[0];

    record.unregister(owner);
    // Not being live makes the second call return early, so unregistered still holds only 41.
    record.unregister(owner);  // not live: nothing to do
    EXPECT_EQ(unregistered, std::vector<int32>{41});
    EXPECT_TRUE(bindings.empty());

    EXPECT_EQ(record.register_again(owner), owner);
    // The record is already live, so nothing is called and registrations stays at 2.
    EXPECT_EQ(record.register_again(owner), owner);  // live: nothing to do
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(registrations, 2);
    EXPECT_EQ(bindings[0].action, authored.action);
    EXPECT_EQ(bindings[0].display, authored.display);
    EXPECT_EQ(bindings[0].event, authored.event);
    EXPECT_EQ(bindings[0].delegate.Object, authored.delegate.Object);
    EXPECT_EQ(bindings[0].delegate.FunctionName, authored.delegate.FunctionName);
    // An equal Id here would mean the stored handle was not refreshed by the second call.
    EXPECT_NE(bindings[0].id, authored.id) << "a new handle";

    record.unregister(owner);
    EXPECT_EQ(unregistered.back(), 42) << "the new handle is the one given back";
    EXPECT_EQ(unregister_misses, 0);
}

TEST_F(RecordWorld, TheProgramsOwnRegistrationRunsWithTheCapturePaused) {
    build(u"WBP_PalExpedition_C");
    ActionRegistrationRecord record;
    game_registers_and_record(record);
    record.unregister(owner);
    std::vector<bool> seen;
    // The hook runs inside the world's register handler, so it observes the flag during the host
    // call itself.
    during_register = [&] { seen.push_back(lumora::actions::capture_paused()); };
    {
        // With an outer pause already set, the inner pause in register_again restores true and not
        // false. The flag falls back to false only when this scope ends.
        lumora::actions::CapturePause outer;  // a user that already paused: restored to paused
        record.register_again(owner);
        EXPECT_TRUE(lumora::actions::capture_paused());
    }
    EXPECT_FALSE(lumora::actions::capture_paused());
    EXPECT_EQ(seen, std::vector<bool>{true});
}

TEST_F(RecordWorld, RefusalsLeaveTheRecordAsTheyFoundIt) {
    build(u"WBP_PalExpedition_C");
    ActionRegistrationRecord record;
    // The handler is bound to the bridge object, not the owner, so record refuses it and stays
    // reset with no owner.
    EXPECT_EQ(error_text([&] { game_registers_and_record(record, bridge); }), "Authored Tab delegate is not owned by Expedition");
    EXPECT_FALSE(record.holds_registration());
    EXPECT_FALSE(record.owner().IsValid());

    UFunction* other = define_function(owner_class, u"Unrelated", FUNC_Native, nullptr);
    // A function that is not the owner's "RegisterActionBinding" is refused before any input is
    // read, so null parms are never touched.
    EXPECT_EQ(error_text([&] { record.record(owner, other, nullptr, nullptr, nullptr); }), "Tab registration function changed");
    EXPECT_EQ(error_text([&] { record.record(nullptr, register_function, nullptr, nullptr, nullptr); }), "function receiver is null");

    game_registers_and_record(record);
    UObject* other_widget = new_object(owner_class, nullptr, u"OtherOwner");
    // This widget has the owner's class but is a different object, so it is refused.
    EXPECT_EQ(error_text([&] { record.unregister(other_widget); }), "Authored Tab registration is unavailable or stale");
    EXPECT_EQ(error_text([&] { record.register_again(nullptr); }), "Authored Tab registration is unavailable or stale");
    EXPECT_TRUE(record.live());

    // Without the reference flag, no parameter qualifies as the by-reference handle, so the call
    // is refused and the record stays live.
    set_property_flags(unregister_handle, unregister_handle->GetPropertyFlags() & ~CPF_ReferenceParm);
    EXPECT_EQ(error_text([&] { record.unregister(owner); }), "Authored Tab unregister contract changed");
    EXPECT_TRUE(record.live());
    set_property_flags(unregister_handle, unregister_handle->GetPropertyFlags() | CPF_ReferenceParm);
    record.unregister(owner);

    // The game's registration no longer returns a handle: the record cannot register it again.
    set_property_flags(result, result->GetPropertyFlags() & ~CPF_ReturnParm);
    EXPECT_EQ(error_text([&] { record.register_again(owner); }), "Authored Tab return contract changed");
    EXPECT_FALSE(record.live());
    set_property_flags(result, result->GetPropertyFlags() | CPF_ReturnParm);

    // A destroyed owner makes the record stale.
    destroy_object(owner);
    EXPECT_EQ(error_text([&] { record.register_again(owner); }), "Authored Tab registration is unavailable or stale");
}

TEST_F(RecordWorld, RegistrationsWithInputsOfOtherKindsAreNotRecorded) {
    build(u"WBP_PalExpedition_C");
    // A string input is not one of the accepted plain kinds. The whole registration is refused and
    // nothing is kept.
    add_property<FStrProperty>(register_function, u"Tag", CPF_Parm);
    ActionRegistrationRecord record;
    ParamBlock block(register_function);
    const auto parameters = lumora::actions::classify_register(register_function);
    lumora::actions::fill_register(block, parameters, FName(u"UITab"), false, 3, owner, FName(u"OnTab"));
    EXPECT_EQ(error_text([&] { record.record(owner, register_function, block.data(), result, block.place(result)); }),
              "Unsupported authored Tab registration parameter");
    EXPECT_FALSE(record.holds_registration());
}

}  // namespace
