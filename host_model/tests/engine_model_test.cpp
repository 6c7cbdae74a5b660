// The replacement host's engine model: object identity and liveness, property layout, both
// field chains, calls and the host callbacks around them.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_model/model.hpp"

namespace {

using namespace host_model;

class EngineModelTest : public ::testing::TestWithParam<int> {
protected:
    // Each parameter resets the world with its own pair of arguments. The layout test shows the
    // result: for parameter 0, properties hang on the child-properties chain; for parameter 1,
    // they share the children chain with functions.
    void SetUp() override { reset_world(GetParam() == 0 ? 5 : 4, GetParam() == 0 ? 1 : 22); }
};

// Liveness is checked through the object array rather than through the raw pointer. Once
// destroyed, the slot index comes back for the next object, but with a new serial number, so a
// weak pointer to the old object stays empty.
TEST_P(EngineModelTest, DestroyedObjectsFreeTheirSlotButWeakPointersDoNotFollowTheReuse) {
    UObject* package = create_package(u"/Script/Test");
    UClass* cls = define_class(package, u"Thing");
    UObject* first = new_object(cls, package, u"First");
    // The weak pointer captures the object's index and serial at construction, and it is resolved
    // again on every Get.
    FWeakObjectPtr weak(first);
    ASSERT_EQ(weak.Get(), first);
    int32 index = first->GetInternalIndex();

    destroy_object(first);
    EXPECT_EQ(weak.Get(), nullptr);
    UObject* second = new_object(cls, package, u"Second");
    EXPECT_EQ(second->GetInternalIndex(), index) << "the freed index is reused";
    EXPECT_EQ(weak.Get(), nullptr) << "a new serial number keeps the old weak pointer dead";
    // The object-array slot at the reused index resolves to the newcomer, not to the destroyed
    // object.
    EXPECT_EQ(FUObjectArray::IndexToObject(index)->GetUObject(), second);
    // A destroyed object's path is removed from lookup even though its index is reused.
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Test.First"), nullptr);
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Test.Second"), second);
}

TEST_P(EngineModelTest, PathsUseColonForSubobjectsOfTopLevelObjects) {
    UObject* package = create_package(u"/Script/Pal");
    UClass* widget = define_class(package, u"PalUserWidget");
    UFunction* fn = define_function(widget, u"RegisterActionBinding", FUNC_Native, nullptr);
    // Functions are found with a colon after the class, because the class sits directly under a
    // package. Top-level objects such as the class itself are joined to the package with a dot.
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Pal.PalUserWidget:RegisterActionBinding"), fn);
    // The class default object takes the class name with a Default__ prefix and sits directly
    // under the package, so it uses a dot.
    EXPECT_EQ(default_object(widget)->GetPathName(), u"/Script/Pal.Default__PalUserWidget");
    // The full name is the class name of the object, a space, and then the path.
    EXPECT_EQ(fn->GetFullName(), u"Function /Script/Pal.PalUserWidget:RegisterActionBinding");
}

TEST_P(EngineModelTest, PropertiesLiveAtTheirOffsetsOnTheChainTheVersionSelects) {
    UObject* package = create_package(u"/Script/Test");
    UClass* cls = define_class(package, u"Holder");
    auto* count = add_property<FIntProperty>(cls, u"Count");
    auto* label = add_property<FStrProperty>(cls, u"Label");
    define_function(cls, u"Poke", FUNC_Native, nullptr);
    // The array's inner property takes the outer property's name and is not added to the class on
    // its own.
    auto* items = add_array_property(cls, u"Items", make_inner_property<FIntProperty>(u"Items"));

    std::vector<FProperty*> seen;
    if (GetParam() == 0) {
        // With the separate property chain, the function Poke is the only child, so GetChildren
        // starts with it.
        EXPECT_EQ(cls->GetChildren()->GetName(), u"Poke") << "functions only on the field chain";
        // The property chain holds only properties here, so each field can be cast directly while
        // the order of addition is recorded.
        for (FField* f = cls->GetChildProperties(); f; f = f->GetNextFFieldUnsafe()) seen.push_back(static_cast<FProperty*>(f));
    } else {
        // In this world nothing is on the property chain, and properties must be filtered out of
        // the mixed children chain with AsProperty.
        EXPECT_EQ(cls->GetChildProperties(), nullptr);
        for (UField* f = cls->GetChildren(); f; f = f->GetNext())
            if (FProperty* p = f->AsProperty()) seen.push_back(p);
    }
    // On either chain the properties come out in the order they were added, and the function
    // defined between them is skipped.
    EXPECT_EQ(seen, (std::vector<FProperty*>{count, label, items}));
    // Values start after the object header, whose size the root class reports.
    ASSERT_GT(object_class()->GetStructureSize(), 0);
    // The first property must not overlap the header, so its offset is at least the root class's
    // structure size.
    EXPECT_GE(count->GetOffset_Internal(), object_class()->GetStructureSize());

    UObject* a = new_object(cls, package, u"A");
    *count->ContainerPtrToValuePtr<int32>(a) = 7;
    *label->ContainerPtrToValuePtr<layout::String>(a) = layout::String(u"hello");
    // The lookup is given "label" in lower case but still finds the property registered as Label.
    EXPECT_EQ(a->GetPropertyByNameInChain(u"label"), label) << "names compare without letter case";
    UObject* b = new_object(cls, package, u"B");
    // The copy goes property by property. B keeps its own name, and A's string is duplicated
    // rather than shared.
    cls->CopyScriptStruct(b, a);  // header untouched: only properties are copied
    EXPECT_EQ(*count->ContainerPtrToValuePtr<int32>(b), 7);
    EXPECT_EQ(label->ContainerPtrToValuePtr<layout::String>(b)->view(), u"hello");
    EXPECT_EQ(b->GetName(), u"B");
}

TEST_P(EngineModelTest, ScriptCallsRunTheHooksInOrderAndPreventionIsVisibleAfterwards) {
    UObject* package = create_package(u"/Script/Test");
    UClass* cls = define_class(package, u"Widget");
    int body_runs = 0;
    // The body only counts its runs, so a prevented call shows up as a count that did not move.
    UFunction* fn = define_function(cls, u"SetCurrentPage", 0, [&](UObject*, uint8*) { ++body_runs; });
    // Adding a parameter property grows the function's structure size, which then sizes the
    // parameter buffer below.
    auto* page = add_property<FIntProperty>(fn, u"Page", CPF_Parm);
    UObject* w = new_object(cls, package, u"W");
    // The vector zero-fills the block before the Page value of 3 is written at the property's
    // offset.
    std::vector<uint8> parms(static_cast<std::size_t>(fn->GetStructureSize()));
    *page->ContainerPtrToValuePtr<int32>(parms.data()) = 3;

    std::vector<std::string> trace;
    bool post_saw_prevention = false;
    // The returned id is kept so this one callback can be unregistered later, while the post
    // callback stays registered.
    GlobalCallbackId pre = Hook::RegisterProcessLocalScriptFunctionPreCallback(
        [&](CallbackIterationData& data, UObject* context, FFrame& stack, void*) {
            trace.push_back("pre");
            EXPECT_EQ(*page->ContainerPtrToValuePtr<int32>(stack.GetLocals()), 3) << "the frame's locals are the parameters";
            // Prevention is limited to this function on this instance, so other calls passing
            // through the same hook run normally.
            if (stack.GetNode() == fn && context == w) data.PreventOriginalFunctionCall();
        },
        {false, false, u"Owner", u"Pre"});
    Hook::RegisterProcessLocalScriptFunctionPostCallback(
        [&](CallbackIterationData& data, UObject*, FFrame&, void*) {
            trace.push_back("post");
            // The prevention flag set by the pre callback is still readable from the data handed
            // to the post callback.
            post_saw_prevention = data.OriginalFunctionCallPrevented();
        },
        {false, false, u"Owner", u"Post"});
    int post_hook_runs = 0;
    // The instance hook is tied to w alone. It still runs once even though the original body was
    // skipped.
    fn->RegisterPostHookForInstance([&](ScriptCallContext& call, void*) { ++post_hook_runs; }, nullptr, w);

    // Pre runs, the body is skipped, and then post and the instance hook both run.
    w->ProcessEvent(fn, parms.data());
    EXPECT_EQ(body_runs, 0);
    EXPECT_TRUE(post_saw_prevention);
    EXPECT_EQ(post_hook_runs, 1);
    EXPECT_EQ(trace, (std::vector<std::string>{"pre", "post"}));

    // The first unregister succeeds and the second reports false, since the id is no longer known.
    ASSERT_TRUE(Hook::UnregisterCallback(pre));
    EXPECT_FALSE(Hook::UnregisterCallback(pre));
    // With the pre callback gone nothing prevents the call, so the body count goes from 0 to 1.
    game_call(w, fn, parms.data());
    EXPECT_EQ(body_runs, 1);
}

TEST_P(EngineModelTest, RunOnceAndSelfRemovingTickCallbacksAreDropped) {
    int once = 0, self_removing = 0, always = 0;
    // With the first option flag set, the callback is dropped after its first run, and the second
    // tick does not call it.
    Hook::RegisterEngineTickPostCallback([&](CallbackIterationData&, UObject*, float) { ++once; }, {true, false, u"M", u"Once"});
    Hook::RegisterEngineTickPostCallback(
        [&](CallbackIterationData& data, UObject*, float) {
            ++self_removing;
            // RemoveSelf during iteration drops this callback after the first tick, while the
            // others in the same pass still run.
            data.RemoveSelf();
        },
        {false, false, u"M", u"Self"});
    Hook::RegisterEngineTickPostCallback([&](CallbackIterationData&, UObject*, float) { ++always; }, {false, false, u"M", u"Always"});
    tick();
    tick();
    EXPECT_EQ(once, 1);
    EXPECT_EQ(self_removing, 1);
    EXPECT_EQ(always, 2);
    // Of the three registrations only the plain one is left, so the list has exactly one entry.
    ASSERT_EQ(registered_callbacks().size(), 1u);
    EXPECT_EQ(registered_callbacks()[0].hook_name, u"Always");
}

TEST_P(EngineModelTest, ParameterValueCountsFollowInitializeAndDestroyOfAFunctionOnly) {
    UObject* package = create_package(u"/Script/Test");
    UClass* cls = define_class(package, u"Counted");
    UFunction* fn = define_function(cls, u"Take", FUNC_Native, nullptr);
    add_property<FStrProperty>(fn, u"Label", CPF_Parm);
    std::vector<uint8> block(static_cast<std::size_t>(fn->GetStructureSize()));
    // The counts work out to two initializations and one destruction, which are the numbers
    // checked below.
    fn->InitializeStruct(block.data());
    fn->DestroyStruct(block.data());
    fn->InitializeStruct(block.data());
    // Building an instance of the owning class would raise the counts if class values were counted
    // too.
    new_object(cls, package, u"Instance");  // a class's values are not counted as the function's
    StructValueCounts counts = parameter_value_counts(fn);
    EXPECT_EQ(counts.initialized, 2);
    EXPECT_EQ(counts.destroyed, 1);
    // The block is destroyed only after the counts are read, so the last initialization is
    // released without appearing in them.
    fn->DestroyStruct(block.data());
}

TEST_P(EngineModelTest, ResetDestroysInstanceValuesWhileTheirClassesFieldsAreStillThere) {
    UObject* package = create_package(u"/Script/Test");
    UClass* cls = define_class(package, u"Late");
    auto* label = add_property<FStrProperty>(cls, u"Label");
    UObject* early = new_object(cls, package, u"Early");
    *label->ContainerPtrToValuePtr<layout::String>(early) = layout::String(u"owned until reset");
    // This function is added after the instance exists, so reset must still find the class's
    // fields to destroy the instance's string.
    define_function(cls, u"DefinedAfterTheInstance", FUNC_Native, nullptr);
    reset_world(GetParam() == 0 ? 5 : 4, GetParam() == 0 ? 1 : 22);  // use after free under the sanitizers otherwise
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Test.Early"), nullptr);
}

TEST_P(EngineModelTest, MapsFindTheirPairsOnlyAfterARehashAndCopyDeeply) {
    UObject* package = create_package(u"/Script/Test");
    UClass* slot_class = define_class(package, u"Slot");
    UClass* list_class = define_class(package, u"List");
    FMapProperty* map = add_map_property(list_class, u"SlotMap", make_inner_property<FObjectProperty>(u"Key"),
                                         make_inner_property<FStrProperty>(u"Value"));
    UObject* list = new_object(list_class, package, u"L");
    UObject* copy = new_object(list_class, package, u"C");
    void* value = map->ContainerPtrToValuePtr(list);

    std::vector<UObject*> keys;
    for (int i = 0; i < 20; ++i) {
        // Keys are named Sa through St, one letter per i from 0 to 19.
        UObject* key = new_object(slot_class, package, u"S" + std::u16string(1, char16_t(u'a' + i)));
        keys.push_back(key);
        // The pair is first added raw, then key and value are constructed in place, and only then
        // are they assigned.
        int32 index = map->AddUninitializedPair(value);
        uint8* pair = map->GetPairPtr(value, index);
        map->GetKeyProp()->InitializeValue(pair);
        map->GetValueProp()->InitializeValue(pair + map->GetValueOffset());
        static_cast<FObjectProperty*>(map->GetKeyProp())->SetObjectPropertyValue(pair, key);
        *reinterpret_cast<layout::String*>(pair + map->GetValueOffset()) = layout::String(key->GetName());
    }
    // The pairs were added without hashing, so lookup misses until Rehash runs.
    EXPECT_EQ(map->FindPairIndex(value, &keys[3]), -1) << "a stale hash finds nothing";
    map->Rehash(value);
    // After the rehash, each key is found at the index it was added at, 0 through 19.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(map->FindPairIndex(value, &keys[i]), i);

    // The copy owns its own strings. Emptying the source afterwards leaves the copy's 20 pairs
    // readable.
    map->CopyCompleteValue(map->ContainerPtrToValuePtr(copy), value);
    map->EmptyValues(value);
    EXPECT_EQ(map->Num(value), 0);
    void* copied = map->ContainerPtrToValuePtr(copy);
    ASSERT_EQ(map->Num(copied), 20);
    int32 found = map->FindPairIndex(copied, &keys[7]);
    ASSERT_GE(found, 0);
    // keys[7] is named S followed by 'a' + 7, that is Sh, and the copied value holds that name.
    EXPECT_EQ(reinterpret_cast<layout::String*>(map->GetPairPtr(copied, found) + map->GetValueOffset())->view(), u"Sh");
}

// Two objects with the same outer and name are refused, as by the engine; destroying an object
// frees its path for a new object and leaves every other object findable.
TEST_P(EngineModelTest, ObjectPathsAreUniqueAndFreedByDestroy) {
    UObject* package = create_package(u"/Script/Test");
    UObject* other_package = create_package(u"/Script/Other");
    UClass* cls = define_class(package, u"Thing");
    UObject* first = new_object(cls, package, u"Same");

    // Both spellings collide with Same, since names are compared without letter case. The error
    // message quotes the spelling that was refused.
    for (std::u16string_view spelling : {u"Same", u"SAME"}) {
        try {
            new_object(cls, package, spelling);
            ADD_FAILURE() << "a second object took the path of the first";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "an object named '" + narrow(spelling) +
                                                     "' already exists in '/Script/Test'");
        }
    }
    // A second class named Thing in the same package throws just as a second object would.
    EXPECT_THROW(define_class(package, u"Thing"), std::runtime_error) << "types share the rule";
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Test.Same"), first);
    EXPECT_EQ(UObjectGlobals::FindObject(u"/script/test.same"), first) << "paths compare without letter case";

    // Uniqueness is scoped to each outer, so another package may hold its own Same.
    UObject* elsewhere = new_object(cls, other_package, u"Same");
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Other.Same"), elsewhere) << "another outer may use the name";
    UObject* neighbour = new_object(cls, package, u"Neighbour");

    destroy_object(first);
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Test.Same"), nullptr);
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Other.Same"), elsewhere);
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Test.Neighbour"), neighbour);
    UObject* second = new_object(cls, package, u"Same");
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Test.Same"), second) << "the freed path is taken again";

    // first is already dead, so the second Same, which now owns the path, is not disturbed.
    destroy_object(first);  // destroying a dead object again changes nothing
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Test.Same"), second);
    destroy_object(second);
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Test.Same"), nullptr);
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Test.Neighbour"), neighbour);

    // An inner object outlives its destroyed outer; a new outer of the same name may hold a new
    // inner of the same name, whose path reads the same. The newer one is found, and
    // destroying the older one does not take the path from it.
    UObject* old_box = new_object(cls, package, u"Box");
    UObject* old_inner = new_object(cls, old_box, u"Inner");
    destroy_object(old_box);
    // The new Box takes the path the old one freed, and the new Inner under it takes the same path
    // as the old inner.
    UObject* box = new_object(cls, package, u"Box");
    UObject* inner = new_object(cls, box, u"Inner");
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Test.Box:Inner"), inner);
    // Destroying the stale inner does not remove the path, which now belongs to the newer object.
    destroy_object(old_inner);
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Test.Box:Inner"), inner);
}

// A map finds a key by the key kind's own equality, not by the key's bytes: a key written
// into another allocation (a string with its own buffer, a struct holding one) must be found,
// and strings compare without regard to letter case as the engine's do.
TEST_P(EngineModelTest, MapsFindKeysByTheirKindsValueEquality) {
    UObject* package = create_package(u"/Script/Test");
    UClass* slot_class = define_class(package, u"Slot");
    UScriptStruct* key_struct = define_struct(package, u"SlotKey");
    auto* key_id = add_property<FIntProperty>(key_struct, u"Id");
    auto* key_label = add_property<FStrProperty>(key_struct, u"Label");
    // Keys 0 to 11 go into the map, and key 12 is kept for the miss case.
    constexpr int kPairs = 12;
    std::vector<UObject*> slots;
    // One more slot than there are pairs is made, so an object key for index 12 exists but is
    // never inserted.
    for (int i = 0; i <= kPairs; ++i) slots.push_back(new_object(slot_class, package, u"Slot" + widen(std::to_string(i))));
    // Text keys differ only in case between the two spellings, for example key3 and KEY3.
    auto text = [](int i, bool upper) { return widen((upper ? "KEY" : "key") + std::to_string(i)); };

    // Each kind writes key `i` into a constructed value; `upper` spells texts in capitals.
    struct KeyKind {
        const char* name;
        FProperty* property;
        std::function<void(void* key, int i, bool upper)> write;
    };
    // The object and struct key properties are built with no owner, which makes them free-standing
    // properties like the inner ones.
    const KeyKind kinds[] = {
        {"integer", make_inner_property<FIntProperty>(u"Key"),
         [](void* key, int i, bool) { *static_cast<int32*>(key) = 1000 + i; }},
        {"name", make_inner_property<FNameProperty>(u"Key"),
         [&](void* key, int i, bool upper) { *static_cast<layout::Name*>(key) = FName(text(i, upper)); }},
        {"string", make_inner_property<FStrProperty>(u"Key"),
         [&](void* key, int i, bool upper) { *static_cast<layout::String*>(key) = layout::String(text(i, upper)); }},
        {"object", add_object_property(nullptr, u"Key", slot_class),
         [&](void* key, int i, bool) { *static_cast<UObject**>(key) = slots[static_cast<std::size_t>(i)]; }},
        {"struct", add_struct_property(nullptr, u"Key", key_struct),
         [&](void* key, int i, bool upper) {
             *key_id->ContainerPtrToValuePtr<int32>(key) = i;
             *key_label->ContainerPtrToValuePtr<layout::String>(key) = layout::String(text(i, upper));
         }},
    };

    for (const KeyKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Each kind gets its own holder class and instance, so their names and maps do not
        // collide.
        UClass* holder = define_class(package, u"Holder_" + widen(kind.name));
        FMapProperty* map = add_map_property(holder, u"Map", kind.property, make_inner_property<FIntProperty>(u"Value"));
        UObject* instance = new_object(holder, package, u"Instance_" + widen(kind.name));
        void* value = map->ContainerPtrToValuePtr(instance);
        for (int i = 0; i < kPairs; ++i) {
            // As in the earlier map test, the pair is added raw and then constructed. The mapped
            // value is i times 10.
            uint8* pair = map->GetPairPtr(value, map->AddUninitializedPair(value));
            kind.property->InitializeValue(pair);
            map->GetValueProp()->InitializeValue(pair + map->GetValueOffset());
            kind.write(pair, i, false);
            *reinterpret_cast<int32*>(pair + map->GetValueOffset()) = i * 10;
        }
        // One rehash after all the inserts makes every pair findable.
        map->Rehash(value);

        // Probe keys live in a buffer of their own, constructed and destroyed like any value.
        std::vector<uint8> storage(static_cast<std::size_t>(kind.property->GetSize()) + 16);
        // The probe is aligned to 16 inside the buffer, which has 16 spare bytes. For example, an
        // address ending in 5 mod 16 moves 11 bytes, and one already aligned moves (16 - 0) % 16 =
        // 0.
        void* probe = storage.data() + (16 - reinterpret_cast<std::uintptr_t>(storage.data()) % 16) % 16;
        auto find = [&](int i, bool upper) {
            kind.property->InitializeValue(probe);
            kind.write(probe, i, upper);
            // The probe lives at a different address and, for strings, in its own allocation, so a
            // match must come from value equality.
            int32 index = map->FindPairIndex(value, probe);
            kind.property->DestroyValue(probe);
            // Returning the mapped value, not the index, checks that the matching pair is the
            // right one. For example, key 4 must yield 40.
            return index < 0 ? -1 : *reinterpret_cast<int32*>(map->GetPairPtr(value, index) + map->GetValueOffset());
        };
        for (int i = 0; i < kPairs; ++i) {
            EXPECT_EQ(find(i, false), i * 10) << "key " << i;
            EXPECT_EQ(find(i, true), i * 10) << "key " << i << " in capitals";
        }
        // Index 12 was never inserted, so every kind must report a miss.
        EXPECT_EQ(find(kPairs, false), -1) << "a key that is not there";
    }
}

// The two instantiations are named after the chain each parameter selects, so failures are
// labelled by chain.
INSTANTIATE_TEST_SUITE_P(BothChains, EngineModelTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "ChildProperties" : "FieldChildren"; });

}  // namespace
