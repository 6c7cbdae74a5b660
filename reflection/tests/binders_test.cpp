// The binders and the parameter searches.

#include "lumora/reflection/binders.hpp"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace reflection_test {
namespace {

namespace r = lumora::reflection;
using r::ParamBlock;

// Runs on the ModelWorld fixture, once per engine version listed in engine_versions.
class BindersTest : public ModelWorld {
protected:
    // After each test, TearDown calls expect_every_block_released.
    void TearDown() override { expect_every_block_released(); }

    // A byte snapshot of the whole block, used to compare its contents before and after a bind.
    std::vector<uint8> bytes_of(const ParamBlock& block) {
        return std::vector<uint8>(block.data(), block.data() + block.size());
    }
};

// Offsets whose byte differs between two snapshots of one block.
std::vector<int32> changed_offsets(const std::vector<uint8>& before, const std::vector<uint8>& after) {
    // Compares byte by byte; both snapshots must come from the same block and so have the same
    // size.
    std::vector<int32> changed;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i]) changed.push_back(static_cast<int32>(i));
    return changed;
}

// Each binder writes only the first parameter of its kind that its input term accepts; every
// earlier decoy differs from the winner by one flag or by its kind or type.
TEST_P(BindersTest, EachBinderWritesOnlyTheFirstParameterItAccepts) {
    UScriptStruct* entry = define_struct(package, u"Entry");
    auto* entry_label = add_property<FStrProperty>(entry, u"Label");
    auto* entry_count = add_property<FIntProperty>(entry, u"Count");
    UScriptStruct* other_struct = define_struct(package, u"OtherEntry");
    add_property<FIntProperty>(other_struct, u"Count");
    UEnum* mode = define_enum(package, u"EMode");

    // For each binder, the parameters that precede its winner are out, return, by-value or
    // different-kind ones. For bool, ReturnValue, Done and Kept come before Enabled; for integer,
    // Written and Scale come before Level; for name, Found and Returned come before Key; for
    // struct, Produced and Unrelated come before Value; for object, Result comes before Target.
    // Each kind also has a later acceptable parameter, which must stay untouched.
    UFunction* fn = function(u"Mixed");
    add_property<FBoolProperty>(fn, u"ReturnValue", Ret);
    add_property<FBoolProperty>(fn, u"Done", Out);
    add_bitfield_property(fn, u"Kept", 0, Out);
    // Kept and Enabled are bits 0 and 1; the check expects Enabled's byte to read 0b10, meaning
    // only bit 1 is set.
    auto* enabled = add_bitfield_property(fn, u"Enabled", 1, In);
    add_property<FBoolProperty>(fn, u"Later", In);
    add_property<FIntProperty>(fn, u"Written", Out);
    add_property<FFloatProperty>(fn, u"Scale", In);
    // An int8 slot: 300 written to it keeps the low byte, 300 - 256 = 44.
    auto* level = add_property<FInt8Property>(fn, u"Level", In);
    add_enum_property(fn, u"Mode", mode, In);
    add_property<FNameProperty>(fn, u"Found", Out);
    add_property<FNameProperty>(fn, u"Returned", Ret);
    // A by-ref FName counts as a named input, so it wins over the later plain Fallback.
    auto* key = add_property<FNameProperty>(fn, u"Key", Ref);
    add_property<FNameProperty>(fn, u"Fallback", In);
    add_struct_property(fn, u"Produced", entry, Out);
    add_struct_property(fn, u"Unrelated", other_struct, In);
    // A const ref of exactly Entry; Unrelated comes first but has a different struct type.
    auto* value = add_struct_property(fn, u"Value", entry, Ref | CPF_ConstParm);
    add_struct_property(fn, u"Spare", entry, In);
    add_object_property(fn, u"Result", actor_class, Out);
    auto* target = add_object_property(fn, u"Target", actor_class, In);
    add_object_property(fn, u"Extra", actor_class, In);

    UObject* object = new_object(actor_class, package, u"Bound");
    // An initialized Entry holding "deep" and 9 serves as the struct source and is destroyed at
    // the end of the test.
    std::vector<uint8> source(static_cast<std::size_t>(entry->GetStructureSize()));
    entry->InitializeStruct(source.data());
    value_in<layout::String>(source.data(), entry_label) = layout::String(u"deep");
    value_in<int32>(source.data(), entry_count) = 9;

    struct Case {
        const char* binder;
        std::function<bool(ParamBlock&)> bind;
        const FProperty* expected;
        std::function<void(uint8*)> check;
    };
    const Case cases[] = {
        {"bind_bool_input", [](ParamBlock& b) { return r::bind_bool_input(b, true); }, enabled,
         [&](uint8* p) { EXPECT_EQ(value_in<uint8>(p, enabled), 0b10) << "the kept bit stays clear"; }},
        {"bind_integer_input", [](ParamBlock& b) { return r::bind_integer_input(b, 300); }, level,
         [&](uint8* p) { EXPECT_EQ(value_in<int8>(p, level), 44) << "truncated to the width"; }},
        {"bind_name_input", [](ParamBlock& b) { return r::bind_name_input(b, FName(u"Chosen")); }, key,
         [&](uint8* p) { EXPECT_EQ(value_in<layout::Name>(p, key), FName(u"Chosen")); }},
        {"bind_struct_input", [&](ParamBlock& b) { return r::bind_struct_input(b, entry, source.data()); }, value,
         [&](uint8* p) {
             auto* copied = value->ContainerPtrToValuePtr<uint8>(p);
             EXPECT_EQ(value_in<layout::String>(copied, entry_label).view(), u"deep");
             // Different string data pointers show that the struct was deep-copied, not copied
             // byte for byte.
             EXPECT_NE(value_in<layout::String>(copied, entry_label).Data, value_in<layout::String>(source.data(), entry_label).Data)
                 << "a complete-value copy owns its own text";
             EXPECT_EQ(value_in<int32>(copied, entry_count), 9);
         }},
        {"bind_object_input",
         [&](ParamBlock& b) {
             r::bind_object_input(b, object);
             return true;
         },
         target, [&](uint8* p) { EXPECT_EQ(value_in<UObject*>(p, target), object); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binder);
        // Each case gets a fresh block, so the writes of one case never show up in another.
        ParamBlock block = r::prepare_call(receiver(), u"Mixed");
        std::vector<uint8> before = bytes_of(block);
        ASSERT_TRUE(c.bind(block));
        // Every changed byte must lie within [offset, offset + size) of the expected parameter.
        for (int32 offset : changed_offsets(before, bytes_of(block))) {
            EXPECT_GE(offset, c.expected->GetOffset_Internal());
            EXPECT_LT(offset, c.expected->GetOffset_Internal() + c.expected->GetSize());
        }
        c.check(block.data());
    }
    entry->DestroyStruct(source.data());
}

TEST_P(BindersTest, WithoutAnAcceptableInputTheBindersWriteNothing) {
    UScriptStruct* entry = define_struct(package, u"Entry");
    add_property<FIntProperty>(entry, u"Count");
    UFunction* fn = function(u"Outputs");
    add_property<FBoolProperty>(fn, u"Done", Out);
    add_property<FIntProperty>(fn, u"Count", Ref);  // integers and bools must be plain inputs
    add_property<FNameProperty>(fn, u"Name", Out);   // a pure output is not a named input
    // A by-value struct input of the right type; only the struct binder with this exact type and a
    // non-null source may accept it.
    add_struct_property(fn, u"Entry", entry, In);
    add_object_property(fn, u"Result", actor_class, Ref);
    // A property without parameter flags, which no binder may touch.
    add_property<FObjectProperty>(fn, u"NotAParameter");
    UObject* object = new_object(actor_class, package, u"Bound");
    // Filled with ones rather than initialized; Entry holds only an int, so a byte copy of this
    // buffer is a valid value.
    std::vector<uint8> source(static_cast<std::size_t>(entry->GetStructureSize()), 1);

    ParamBlock block = r::prepare_call(receiver(), u"Outputs");
    const std::vector<uint8> before = bytes_of(block);
    EXPECT_FALSE(r::bind_bool_input(block, true));
    EXPECT_FALSE(r::bind_integer_input(block, 5));
    EXPECT_FALSE(r::bind_name_input(block, FName(u"Chosen")));
    EXPECT_FALSE(r::bind_struct_input(block, nullptr, source.data()));
    EXPECT_FALSE(r::bind_struct_input(block, entry, nullptr));
    // A freshly defined struct type does not match Entry's parameter.
    EXPECT_FALSE(r::bind_struct_input(block, define_struct(package, u"Other"), source.data()));
    // Result is a ref, not a plain input, so this bind writes nothing.
    r::bind_object_input(block, object);
    // Each failed bind above must leave the block exactly as it was.
    EXPECT_EQ(bytes_of(block), before);
    EXPECT_TRUE(r::bind_struct_input(block, entry, source.data())) << "the same block does accept the right struct";
}

// Objects (A, B) for inputs declared (class of B, class of A) are bound swapped; three objects
// are never permuted; a null object or an input without a declared class never passes.
TEST_P(BindersTest, BindObjectInputsChecksCountAndClassesAndSwapsOnlyAPair) {
    // Dog derives from Animal, so a Dog object passes an Animal input.
    UClass* animal = define_class(package, u"Animal");
    UClass* dog = define_class(package, u"Dog", animal);
    UClass* bowl = define_class(package, u"Bowl");
    UClass* lead = define_class(package, u"Lead");
    UObject* rex = new_object(dog, package, u"Rex");
    UObject* blue_bowl = new_object(bowl, package, u"BlueBowl");
    UObject* red_lead = new_object(lead, package, u"RedLead");

    struct Case {
        const char* label;
        std::vector<UClass*> declared;  // plain object inputs, in declaration order
        std::vector<UObject*> given;
        std::string error;              // empty: binds
        std::vector<UObject*> bound;    // in declaration order
    };
    // In "pair swapped", rex fails a Bowl input, so the swapped order is tried: input 0 gets
    // blue_bowl and input 1 gets rex. Three objects are never swapped, so "three out of order"
    // fails, and no order satisfies bowl, bowl with rex.
    const std::vector<Case> cases = {
        {"in order", {animal, bowl}, {rex, blue_bowl}, "", {rex, blue_bowl}},
        {"pair swapped", {bowl, animal}, {rex, blue_bowl}, "", {blue_bowl, rex}},
        {"three in order", {animal, bowl, lead}, {rex, blue_bowl, red_lead}, "", {rex, blue_bowl, red_lead}},
        {"three out of order", {animal, bowl, lead}, {blue_bowl, rex, red_lead},
         "reflected function object-input type mismatch", {}},
        {"null object", {animal, bowl}, {rex, nullptr}, "reflected function object-input type mismatch", {}},
        {"null alone", {animal}, {nullptr}, "reflected function object-input type mismatch", {}},
        {"no declared class", {nullptr}, {rex}, "reflected function object-input type mismatch", {}},
        {"neither order fits", {bowl, bowl}, {rex, blue_bowl}, "reflected function object-input type mismatch", {}},
        {"too few objects", {animal, bowl}, {rex}, "reflected function object-input contract mismatch", {}},
        {"too many objects", {animal}, {rex, blue_bowl}, "reflected function object-input contract mismatch", {}},
        {"none for none", {}, {}, "", {}},
    };
    // The counter gives each case its own function name: Bind0, Bind1, and so on.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::u16string name = u"Bind" + widen(std::to_string(n++));
        UFunction* fn = function(name);
        // An out object and a plain int come before the inputs; neither counts toward the objects
        // or gets written.
        add_object_property(fn, u"Written", animal, Out);  // not a plain input
        add_property<FIntProperty>(fn, u"Count", In);
        std::vector<FObjectProperty*> inputs;
        for (std::size_t i = 0; i < c.declared.size(); ++i)
            inputs.push_back(add_object_property(fn, u"Input" + widen(std::to_string(i)), c.declared[i], In));

        ParamBlock block = r::prepare_call(receiver(), name.c_str());
        // Guards against a block without data, for which there would be nothing to snapshot.
        const std::vector<uint8> before = block.data() ? bytes_of(block) : std::vector<uint8>{};
        // error_text yields "<no error>" when the call does not throw, so one comparison covers
        // success and failure.
        EXPECT_EQ(error_text([&] { r::bind_object_inputs(block, c.given); }), c.error.empty() ? "<no error>" : c.error);
        if (c.error.empty()) {
            for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(value_in<UObject*>(block.data(), inputs[i]), c.bound[i]);
        } else {
            // A failed count or class check must leave every byte unchanged.
            EXPECT_EQ(bytes_of(block), before) << "nothing is written when a check fails";
        }
    }
}

TEST_P(BindersTest, SearchesFindTheUniqueParameterOrFail) {
    UScriptStruct* handle = define_struct(package, u"InputHandle");
    add_property<FIntProperty>(handle, u"Id");
    UScriptStruct* other = define_struct(package, u"OtherHandle");
    add_property<FIntProperty>(other, u"Id");
    UEnum* event = define_enum(package, u"EInputEvent");

    UFunction* unregister = function(u"UnregisterActionBinding");
    // Only Handle is a non-const, non-return ref of InputHandle; by-value, const, other-type and
    // return refs precede it.
    add_struct_property(unregister, u"ByValue", handle, In);
    add_struct_property(unregister, u"Const", handle, Ref | CPF_ConstParm);
    add_struct_property(unregister, u"Other", other, Ref);
    add_struct_property(unregister, u"Returned", handle, Ref | CPF_ReturnParm);
    auto* wanted = add_struct_property(unregister, u"Handle", handle, Ref);
    EXPECT_EQ(r::find_ref_struct_parameter(unregister, handle), wanted);
    // A null type and a function without parameters both give null rather than an error.
    EXPECT_EQ(r::find_ref_struct_parameter(unregister, nullptr), nullptr);
    EXPECT_EQ(r::find_ref_struct_parameter(function(u"NoParameters"), handle), nullptr);
    // A second matching ref makes the search ambiguous.
    add_struct_property(unregister, u"Second", handle, Ref);
    EXPECT_EQ(error_text([&] { r::find_ref_struct_parameter(unregister, handle); }),
              "UnregisterActionBinding has ambiguous ref parameters");

    // Any numeric input counts for the search, but only an integer can be set.
    UFunction* scaled = function(u"RegisterScaled");
    add_property<FIntProperty>(scaled, u"Out", Out);
    add_property<FBoolProperty>(scaled, u"Flag", In);
    auto* scale = add_property<FFloatProperty>(scaled, u"Scale", In);
    // The out int and the bool are skipped, and the float Scale is found because any numeric input
    // qualifies.
    EXPECT_EQ(r::find_integer_input(scaled), scale);
    // A zeroed buffer of the function's size; the failed set must leave it all zero.
    std::vector<uint8> block(static_cast<std::size_t>(scaled->GetStructureSize()));
    EXPECT_EQ(error_text([&] { r::set_integer_parameter(scale, block.data() + scale->GetOffset_Internal(), 1); }),
              "RegisterActionBinding input-event parameter is not integer");
    EXPECT_EQ(block, std::vector<uint8>(block.size())) << "nothing written";
    // A null property is rejected in the same way as a non-integer one.
    EXPECT_EQ(error_text([&] { r::set_integer_parameter(nullptr, block.data(), 1); }),
              "RegisterActionBinding input-event parameter is not integer");
    EXPECT_EQ(error_text([&] { r::set_integer_parameter(add_property<FNameProperty>(scaled, u"Name", In), block.data(), 1); }),
              "RegisterActionBinding input-event parameter is not integer");

    UFunction* registered = function(u"RegisterActionBinding");
    auto* input_event = add_enum_property(registered, u"InputEvent", event, In);
    EXPECT_EQ(r::find_integer_input(registered), input_event);
    uint8 stored = 0;
    // The enum's value goes into a single byte.
    r::set_integer_parameter(input_event, &stored, 1);
    EXPECT_EQ(stored, 1) << "written through the enum's underlying byte";
    // set_integer_parameter does not check parameter flags, so an int16 out parameter is written
    // too, and -2 survives the signed write.
    auto* priority = add_property<FInt16Property>(scaled, u"Priority", Out);
    int16 stored16 = 0;
    r::set_integer_parameter(priority, &stored16, -2);
    EXPECT_EQ(stored16, -2);
    // An Int64 input next to the enum gives two integer candidates, so the search throws.
    add_property<FInt64Property>(registered, u"Priority", In);
    EXPECT_EQ(error_text([&] { r::find_integer_input(registered); }), "RegisterActionBinding has ambiguous integer inputs");
    // A function with only struct parameters has no integer input at all, which gives null rather
    // than an error.
    EXPECT_EQ(r::find_integer_input(unregister), nullptr);
}

// Instantiates every test in the suite for each engine version, named by version_name.
INSTANTIATE_TEST_SUITE_P(EngineVersions, BindersTest, engine_versions, version_name);

}  // namespace
}  // namespace reflection_test
