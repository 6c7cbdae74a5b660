// The mark of the world and the rollback to it: what is made after the mark goes and the next
// objects get the indices, serial numbers and paths they got after the mark; what the mark had
// comes back (destroyed objects, values, field and function chains, default objects, function
// entries, flags); callbacks, post-hooks, the journal, tick work and ids are those of the mark.
// On both field chains.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_model/model.hpp"
#include "host_model/world_mark.hpp"

namespace {

using namespace host_model;

// Where an object sits in the object array.
struct Slot {
    int32 index;
    int32 serial;
    bool operator==(const Slot&) const = default;
};

Slot slot_of(const UObject* object) {
    return {object->GetInternalIndex(), FUObjectArray::IndexToObject(object->GetInternalIndex())->GetSerialNumber()};
}

// The names of a class's own functions and properties, on whichever chain the world uses.
std::vector<std::u16string> own_fields(const UStruct* s) {
    std::vector<std::u16string> names;
    for (UField* field = s->GetChildren(); field; field = field->GetNext()) names.push_back(field->GetName());
    for (FField* field = s->GetChildProperties(); field; field = field->GetNextFFieldUnsafe()) names.push_back(field->GetName());
    return names;
}

// A marked world: a class with an integer and a text property, an instance of it with values, a
// native function and a script function on it, and a second class without a default object.
class WorldMarkTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        reset_world(GetParam() == 0 ? 5 : 4, GetParam() == 0 ? 1 : 22);
        package = create_package(u"/Script/Marked");
        cls = define_class(package, u"Holder");
        count = add_property<FIntProperty>(cls, u"Count");
        label = add_property<FStrProperty>(cls, u"Label");
        poke = define_function(cls, u"Poke", FUNC_Native, [this](UObject*, uint8*) { ++pokes; });
        script = define_function(cls, u"Script", 0, nullptr);
        bare = define_class(package, u"Bare");
        instance = new_object(cls, package, u"Instance");
        value<int32>(instance, count) = 7;
        value<layout::String>(instance, label) = layout::String(u"seven");
        fields_at_mark = own_fields(cls);
        mark_world();
    }
    void TearDown() override { reset_world(); }

    template <class T>
    static T& value(UObject* object, const FProperty* p) {
        return *reinterpret_cast<T*>(reinterpret_cast<uint8*>(object) + p->GetOffset_Internal());
    }

    UObject* package = nullptr;
    UClass* cls = nullptr;
    FIntProperty* count = nullptr;
    FStrProperty* label = nullptr;
    UFunction* poke = nullptr;
    UFunction* script = nullptr;
    UClass* bare = nullptr;
    UObject* instance = nullptr;
    int pokes = 0;
    std::vector<std::u16string> fields_at_mark;
};

TEST_P(WorldMarkTest, WhatIsMadeAfterTheMarkGoesAndIsMadeAgainInTheSameSlots) {
    const auto make = [&] {
        UClass* later = define_class(package, u"Later");
        add_property<FIntProperty>(later, u"Size");
        UObject* object = new_object(later, package, u"LaterObject");
        UFunction* added = define_function(cls, u"Added", FUNC_Native, nullptr);
        add_property<FIntProperty>(cls, u"Extra");
        return std::vector<Slot>{slot_of(later), slot_of(object), slot_of(added)};
    };
    const std::vector<Slot> first = make();
    destroy_object(UObjectGlobals::FindObject(u"/Script/Marked.LaterObject"));  // its slot is free now
    rollback_world();

    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Marked.Later"), nullptr);
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Marked.LaterObject"), nullptr);
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Marked.Holder:Added"), nullptr);
    EXPECT_EQ(own_fields(cls), fields_at_mark) << "the function and the property added to a class of the mark are unlinked";
    EXPECT_EQ(instance->GetFunctionByNameInChain(u"Added"), nullptr);
    EXPECT_EQ(make(), first) << "the objects made again take the same indices and serial numbers";
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Marked.LaterObject")->GetPathName(), u"/Script/Marked.LaterObject");
}

TEST_P(WorldMarkTest, ObjectsOfTheMarkComeBackWithTheirPathValuesLinksAndEntries) {
    const Slot instance_slot = slot_of(instance);
    const EFunctionFlags script_flags = script->GetFunctionFlags();
    const FNativeFuncPtr script_entry = script->GetFunc419();

    value<int32>(instance, count) = 99;
    value<layout::String>(instance, label) = layout::String(u"changed");
    destroy_object(instance);
    UObject* taker = new_object(cls, package, u"Instance");  // takes the path and, likely, the slot
    ASSERT_EQ(UObjectGlobals::FindObject(u"/Script/Marked.Instance"), taker);
    // The function is taken out of its class's chain and destroyed, as a game redefining it does.
    ASSERT_TRUE(unlink_field(cls, poke));
    destroy_object(poke);
    set_function_flags(script, script->GetFunctionFlags() | FUNC_Final);
    set_native_entry(script, nullptr);
    UObject* made_default = default_object(bare);
    ASSERT_EQ(bare->GetClassDefaultObject(), made_default);
    mark_pending_kill(package);

    rollback_world();

    EXPECT_FALSE(is_destroyed(instance));
    EXPECT_EQ(slot_of(instance), instance_slot);
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Marked.Instance"), instance);
    EXPECT_EQ(value<int32>(instance, count), 7);
    EXPECT_EQ(value<layout::String>(instance, label).view(), u"seven");
    EXPECT_EQ(own_fields(cls), fields_at_mark);
    ASSERT_EQ(instance->GetFunctionByNameInChain(u"Poke"), poke);
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Marked.Holder:Poke"), poke) << "a destroyed object's path comes back";
    instance->ProcessEvent(poke, nullptr);
    EXPECT_EQ(pokes, 1) << "the function of the mark runs again";
    EXPECT_EQ(script->GetFunctionFlags(), script_flags);
    EXPECT_EQ(script->GetFunc419(), script_entry);
    EXPECT_EQ(bare->GetClassDefaultObject(), nullptr);
    EXPECT_EQ(default_object(bare)->GetPathName(), u"/Script/Marked.Default__Bare");
    EXPECT_EQ(FUObjectArray::IndexToObject(poke->GetInternalIndex())->GetUObject(), poke)
        << "a new object takes none of the slots the mark's objects hold";
    EXPECT_TRUE(FUObjectArray::IndexToObject(package->GetInternalIndex())->IsValid(false)) << "no longer pending kill";
}

TEST_P(WorldMarkTest, CallbacksHooksJournalTickWorkAndIdsAreThoseOfTheMark) {
    const auto register_all = [&] {
        const GlobalCallbackId callback =
            Hook::RegisterProcessEventPreCallback([](CallbackIterationData&, UObject*, UFunction*, void*) {}, {false, false, u"Test", u"Pre"});
        const int32 hook = poke->RegisterPostHookForInstance([](ScriptCallContext&, void*) {}, nullptr, instance);
        return std::pair(callback, hook);
    };
    const auto ids = register_all();
    int ticks = 0;
    on_tick([&ticks](float) { ++ticks; });
    refuse_next_registrations(2);
    enable_call_journal(true);
    instance->ProcessEvent(poke, nullptr);
    UObject* doomed = new_object(cls, package, u"Doomed");
    destroy_object(doomed);
    doomed->ProcessEvent(poke, nullptr);
    ASSERT_EQ(dead_calls().size(), 1u);

    rollback_world();

    EXPECT_TRUE(registered_callbacks().empty());
    EXPECT_FALSE(call_journal_enabled());
    EXPECT_TRUE(call_journal().empty());
    EXPECT_TRUE(dead_calls().empty());
    tick();
    EXPECT_EQ(ticks, 0) << "tick work added after the mark is gone";
    EXPECT_EQ(register_all(), ids) << "no refusal is left, and ids are given as after the mark";
}

TEST_P(WorldMarkTest, TheMarkNeedsAQuietWorldAndGoesWithAReset) {
    Hook::RegisterEngineTickPostCallback([](CallbackIterationData&, UObject*, float) {}, {false, false, u"Test", u"Tick"});
    EXPECT_THROW(mark_world(), std::logic_error) << "a registered callback would not survive the rollback";
    rollback_world();
    EXPECT_TRUE(world_marked());

    reset_world();
    EXPECT_FALSE(world_marked());
    EXPECT_THROW(rollback_world(), std::logic_error);
}

INSTANTIATE_TEST_SUITE_P(BothChains, WorldMarkTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param == 0 ? "FieldChain5_1" : "PropertyFieldChain4_22"; });

}  // namespace
