// The typed reflected calls: their common checks, their contract failures (with the block
// released exactly once and the game function run only when the failure comes after it) and
// their results.

#include "lumora/reflection/calls.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace reflection_test {
namespace {

namespace r = lumora::reflection;

// Fixture for the typed-call tests, run once per engine version; each test builds reflected
// functions on the model receiver and calls them through lumora::reflection.
class CallsTest : public ModelWorld {
protected:
    // Runs after every test body, so even a test whose expectations failed is still checked for
    // parameter blocks that were made but never released.
    void TearDown() override { expect_every_block_released(); }
};

using TypedCall = std::function<void(UObject* receiver, const char16_t* name)>;

// Pairs a printable name with a type-erased call, so one loop can drive every typed call and
// SCOPED_TRACE can say which one failed.
struct NamedCall {
    const char* name;
    TypedCall call;
};

// Every typed call, with inputs that do not matter for the common checks.
std::vector<NamedCall> every_typed_call() {
    // Static storage lets the captureless lambda below refer to this one-element list; its single
    // null entry is never looked at, because every call here fails before binding inputs.
    static UObject* const objects[] = {nullptr};
    // The extra arguments (the Key name, a cap of 8, the integer 1, null objects) are fixed, since
    // only the receiver and function-name checks are exercised.
    return {
        {"call_bool", [](UObject* o, const char16_t* n) { r::call_bool(o, n); }},
        {"call_bool_with_name", [](UObject* o, const char16_t* n) { r::call_bool_with_name(o, n, FName(u"Key")); }},
        {"call_integer", [](UObject* o, const char16_t* n) { r::call_integer(o, n); }},
        {"call_integer_with_name", [](UObject* o, const char16_t* n) { r::call_integer_with_name(o, n, FName(u"Key")); }},
        {"call_integer_array", [](UObject* o, const char16_t* n) { r::call_integer_array(o, n, 8); }},
        {"call_name", [](UObject* o, const char16_t* n) { r::call_name(o, n); }},
        {"call_name_with_integer", [](UObject* o, const char16_t* n) { r::call_name_with_integer(o, n, 1); }},
        {"call_name_array", [](UObject* o, const char16_t* n) { r::call_name_array(o, n, 8); }},
        {"call_object", [](UObject* o, const char16_t* n) { r::call_object(o, n); }},
        {"call_object_with_object", [](UObject* o, const char16_t* n) { r::call_object_with_object(o, n, nullptr); }},
        {"call_with_object_array", [](UObject* o, const char16_t* n) { r::call_with_object_array(o, n, objects); }},
        {"call_object_array", [](UObject* o, const char16_t* n) { r::call_object_array(o, n, 8); }},
        {"call_object_out", [](UObject* o, const char16_t* n) { r::call_object_out(o, n); }},
        {"call_string_out", [](UObject* o, const char16_t* n) { r::call_string_out(o, n); }},
        {"call_text_with_object_integer",
         [](UObject* o, const char16_t* n) { r::call_text_with_object_integer(o, n, nullptr, 1); }},
        {"call_text_with_object_name",
         [](UObject* o, const char16_t* n) { r::call_text_with_object_name(o, n, nullptr, FName(u"Key")); }},
        {"call_text_with_object_name_integer",
         [](UObject* o, const char16_t* n) { r::call_text_with_object_name_integer(o, n, nullptr, FName(u"Key"), 1); }},
    };
}

// Defines "Present" so that the lookup searches a function set that is not empty and still misses
// "Missing".
TEST_P(CallsTest, EveryCallRefusesANullReceiverBeforeTheLookupThenAMissingFunction) {
    function(u"Present");
    for (const NamedCall& c : every_typed_call()) {
        SCOPED_TRACE(c.name);
        // The function is missing too, so getting the null-receiver text proves the receiver is
        // checked before the lookup.
        EXPECT_EQ(error_text([&] { c.call(nullptr, u"Missing"); }), "function receiver is null");
        // With a real receiver the same name now reaches the lookup and fails there.
        EXPECT_EQ(error_text([&] { c.call(receiver(), u"Missing"); }), "required reflected function was not found");
    }
}

// Each case is a function whose parameters break one call's contract. Every function also has an
// layout::String output that its body fills with owned host memory, so that a block left undestroyed
// leaks and a block destroyed twice frees twice (both caught under the sanitizers); the model's
// counts prove the block was made once and destroyed once either way.
TEST_P(CallsTest, ContractFailuresCarryTheirTextAndRunTheFunctionOnlyWhenTheResultIsAtFault) {
    // Thing is the declared class of the object inputs in the text cases; EKind types the enum
    // output in TextWithNameOnly.
    UClass* thing = define_class(package, u"Thing");
    UEnum* kind = define_enum(package, u"EKind");
    // Adds an array of object properties whose inner element shares the array's name, with the
    // given direction flags.
    auto object_array = [&](UFunction* f, std::u16string_view name, EPropertyFlags flags) {
        add_array_property(f, name, make_inner_property<FObjectProperty>(name), flags);
    };
    // One contract failure: the function name, a builder for its parameters, the call to make, the
    // exact error text and whether the body must run. Failures found while binding inputs leave
    // runs false; failures in reading the result come after the call, so runs is true.
    struct Case {
        std::u16string function_name;
        std::function<void(UFunction*)> parameters;
        TypedCall call;
        std::string text;
        bool runs;
    };
    // Shared calls; the caps of 4 and the integer 3 do not matter, because each of these calls
    // fails.
    const TypedCall call_bool = [](UObject* o, const char16_t* n) { r::call_bool(o, n); };
    const TypedCall call_integer = [](UObject* o, const char16_t* n) { r::call_integer(o, n); };
    const TypedCall call_integer_array = [](UObject* o, const char16_t* n) { r::call_integer_array(o, n, 4); };
    const TypedCall call_name_array = [](UObject* o, const char16_t* n) { r::call_name_array(o, n, 4); };
    const TypedCall call_name_with_integer = [](UObject* o, const char16_t* n) { r::call_name_with_integer(o, n, 3); };
    // Passes the receiver itself as the only element; the local array keeps the pointed-to list
    // alive for the whole call.
    const TypedCall call_with_object_array = [&](UObject* o, const char16_t* n) {
        UObject* objects[] = {o};
        r::call_with_object_array(o, n, objects);
    };
    const TypedCall call_object_array = [](UObject* o, const char16_t* n) { r::call_object_array(o, n, 4); };
    const std::vector<Case> cases = {
        {u"ReturnsInt", [](UFunction* f) { add_property<FIntProperty>(f, u"ReturnValue", Ret); }, call_bool,
         "reflected function did not return bool", true},
        {u"ReturnsNothing", [](UFunction*) {}, call_bool, "reflected function did not return bool", true},
        {u"NameOnlyAsOutput",
         [](UFunction* f) {
             // Key is only an output, so call_bool_with_name finds no FName input and stops before
             // running.
             add_property<FNameProperty>(f, u"Key", Out);
             // The return is a bool, so the only fault is the missing name input.
             add_property<FBoolProperty>(f, u"ReturnValue", Ret);
         },
         [](UObject* o, const char16_t* n) { r::call_bool_with_name(o, n, FName(u"Key")); },
         "required reflected FName input was not found", false},
        {u"ObtenirNiveau\u00C9lev\u00E9", [](UFunction* f) { add_property<FNameProperty>(f, u"ReturnValue", Ret); },
         call_integer, "ObtenirNiveau\xC3\x89lev\xC3\xA9 did not return an enum/integer", true},
        {u"ReturnsFloat", [](UFunction* f) { add_property<FFloatProperty>(f, u"ReturnValue", Ret); }, call_integer,
         "ReturnsFloat did not return an enum/integer", true},
        {u"SkillsAsInt", [](UFunction* f) { add_property<FIntProperty>(f, u"ReturnValue", Ret); }, call_integer_array,
         "reflected skill getter did not return an array", true},
        {u"SkillsAsNames",
         [](UFunction* f) { add_array_property(f, u"ReturnValue", make_inner_property<FNameProperty>(u"E"), Ret); },
         call_integer_array, "reflected skill array did not contain integers", true},
        {u"SkillsAsFloats",
         [](UFunction* f) { add_array_property(f, u"ReturnValue", make_inner_property<FFloatProperty>(u"E"), Ret); },
         call_integer_array, "reflected skill array did not contain integers", true},
        {u"PassivesAsInts",
         [](UFunction* f) { add_array_property(f, u"ReturnValue", make_inner_property<FIntProperty>(u"E"), Ret); },
         call_name_array, "reflected passive-skill array did not contain FName", true},
        {u"PassivesAsName", [](UFunction* f) { add_property<FNameProperty>(f, u"ReturnValue", Ret); }, call_name_array,
         "reflected skill getter did not return an array", true},
        {u"ReturnsIntNotName", [](UFunction* f) { add_property<FIntProperty>(f, u"ReturnValue", Ret); },
         [](UObject* o, const char16_t* n) { r::call_name(o, n); }, "reflected function did not return FName", true},
        {u"NameFromFloat",
         [](UFunction* f) {
             // A float named Index is not an integer input, so binding the integer fails before
             // the body runs.
             add_property<FFloatProperty>(f, u"Index", In);
             add_property<FNameProperty>(f, u"ReturnValue", Ret);
         },
         call_name_with_integer, "required reflected integer input was not found", false},
        {u"NameAsBool",
         [](UFunction* f) {
             // Here the integer binds, so the function runs and the bool return is refused
             // afterwards, with the function name in the text.
             add_property<FIntProperty>(f, u"Index", In);
             add_property<FBoolProperty>(f, u"ReturnValue", Ret);
         },
         call_name_with_integer, "NameAsBool did not return FName", true},
        {u"TakesIntegers",
         [](UFunction* f) { add_array_property(f, u"Values", make_inner_property<FIntProperty>(u"E"), In); },
         call_with_object_array, "reflected function did not accept an object array", false},
        {u"TakesTwoObjectArrays",
         [&](UFunction* f) {
             // In and Ref both count as inputs here, giving two object-array candidates and an
             // ambiguity found before running.
             object_array(f, u"First", In);
             object_array(f, u"Second", Ref);
         },
         call_with_object_array, "reflected function has ambiguous object-array inputs", false},
        {u"OutputsNoObjects", [&](UFunction* f) { object_array(f, u"Inputs", In); }, call_object_array,
         "reflected function did not return an object array", true},
        {u"OutputsTwoObjectArrays",
         [&](UFunction* f) {
             // An Out array and a Ret array are both object-array outputs; the ambiguity is only
             // found when the result is read, after the body ran.
             object_array(f, u"Found", Out);
             object_array(f, u"ReturnValue", Ret);
         },
         call_object_array, "reflected function has ambiguous object-array outputs", true},
        {u"TextWithoutInteger",
         [&](UFunction* f) {
             // The object input binds but there is no integer input, so the call stops before
             // running.
             add_object_property(f, u"Target", thing, In);
             add_property<FTextProperty>(f, u"ReturnValue", Ret);
         },
         [](UObject* o, const char16_t* n) { r::call_text_with_object_integer(o, n, nullptr, 1); },
         "required reflected integer input was not found", false},
        {u"TextWithoutName",
         [&](UFunction* f) {
             // The integer and the object are present; the missing FName input alone causes the
             // failure.
             add_object_property(f, u"Target", thing, In);
             add_property<FIntProperty>(f, u"Index", In);
             add_property<FTextProperty>(f, u"ReturnValue", Ret);
         },
         [](UObject* o, const char16_t* n) { r::call_text_with_object_name(o, n, nullptr, FName(u"Key")); },
         "required reflected FName input was not found", false},
        {u"TextWithNeither",  // the name is bound (and found missing) before the integer
         [&](UFunction* f) {
             // Neither a name nor an integer input exists, and the expected text names the FName,
             // which shows the order of binding.
             add_object_property(f, u"Target", thing, In);
             add_property<FTextProperty>(f, u"ReturnValue", Ret);
         },
         [](UObject* o, const char16_t* n) { r::call_text_with_object_name_integer(o, n, nullptr, FName(u"Key"), 1); },
         "required reflected FName input was not found", false},
        {u"TextWithNameOnly",
         [&](UFunction* f) {
             add_property<FNameProperty>(f, u"Key", In);
             add_enum_property(f, u"Mode", kind, Out);  // an output is not an integer input
             add_property<FTextProperty>(f, u"ReturnValue", Ret);
         },
         [](UObject* o, const char16_t* n) { r::call_text_with_object_name_integer(o, n, nullptr, FName(u"Key"), 1); },
         "required reflected integer input was not found", false},
    };

    // Deques keep the references returned by emplace_back valid as more cases are added; the
    // bodies capture these references, and a vector could move them away on growth.
    std::deque<bool> ran;
    std::deque<FStrProperty*> trace;
    for (const Case& c : cases) {
        bool& body_ran = ran.emplace_back(false);
        FStrProperty*& trace_property = trace.emplace_back(nullptr);
        // The body marks that it ran and puts an owned string into the Trace output, so the
        // block's destruction has real memory to free.
        UFunction* fn = function(c.function_name, [&body_ran, &trace_property](UObject*, uint8* parms) {
            body_ran = true;
            // trace_property is read through a reference when the body runs, so it already holds
            // the Trace property assigned below.
            value_in<layout::String>(parms, trace_property) = layout::String(u"filled by the body");
        });
        // The case's own parameters go first; Trace is appended after them as a string output that
        // none of these calls looks for.
        c.parameters(fn);
        // Assigned after the function exists; the body sees this value through its captured
        // reference.
        trace_property = add_property<FStrProperty>(fn, u"Trace", Out);
    }
    // All functions are defined before any call, and functions[i] is taken to be case i, which
    // holds because this test makes no other functions.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(narrow(c.function_name));
        // The call's failure is caught as text and must match exactly, UTF-8 bytes included for
        // the accented name.
        EXPECT_EQ(error_text([&] { c.call(receiver(), c.function_name.c_str()); }), c.text);
        // Whether the body ran must match the case: true only for faults found in the result.
        EXPECT_EQ(ran[i], c.runs);
        // Whether or not the body ran, the parameter block must have been initialized once and
        // destroyed once.
        StructValueCounts counts = parameter_value_counts(functions[i]);
        EXPECT_EQ(counts.initialized, 1);
        EXPECT_EQ(counts.destroyed, 1);
    }
}

TEST_P(CallsTest, BoolAndIntegerResultsAreReadByKind) {
    // A bool at bit 3 of a byte it shares with other bits.
    uint8 stored_byte = 0;
    FBoolProperty* flag = nullptr;
    // The body writes the whole shared byte, so call_bool must test only bit 3: 0b0111 leaves it
    // clear (false), 0b1000 sets it (true).
    function(u"IsReady", [&](UObject*, uint8* parms) { value_in<uint8>(parms, flag) = stored_byte; });
    // Other takes bit 0 of the same byte, so the return's bit is not the only one in it.
    add_bitfield_property(functions.back(), u"Other", 0, In);
    // flag is assigned after the function is made; the body reads it by reference at call time.
    flag = add_bitfield_property(functions.back(), u"ReturnValue", 3, Ret);
    stored_byte = 0b0111;
    EXPECT_FALSE(r::call_bool(receiver(), u"IsReady"));
    stored_byte = 0b1000;
    EXPECT_TRUE(r::call_bool(receiver(), u"IsReady"));

    FNameProperty* key = nullptr;
    FBoolProperty* found = nullptr;
    // The return is 1 only when the bound Key equals Wanted; passing lowercase "wanted" and
    // expecting true shows that FName equality in this model ignores case.
    function(u"HasKey", [&](UObject*, uint8* parms) {
        value_in<uint8>(parms, found) = value_in<layout::Name>(parms, key) == FName(u"Wanted") ? 1 : 0;
    });
    key = add_property<FNameProperty>(functions.back(), u"Key", Ref);  // by reference: still an input
    found = add_property<FBoolProperty>(functions.back(), u"ReturnValue", Ret);
    EXPECT_TRUE(r::call_bool_with_name(receiver(), u"HasKey", FName(u"wanted")));
    EXPECT_FALSE(r::call_bool_with_name(receiver(), u"HasKey", FName(u"Other")));

    // call_integer reads integers signed at their width, and enums through their underlying byte.
    UEnum* rank = define_enum(package, u"ERank");
    // One integer return kind: the function name, how to add its return property, how to write a
    // raw value and the int64 that call_integer must give back.
    struct IntegerCase {
        const char16_t* name;
        std::function<FProperty*(UFunction*)> make_return;
        std::function<void(void*)> store;
        int64 expected;
    };
    // -3 in an int8 must come back as -3; INT64_MIN must survive unchanged; 0xFFFFFFFF in a uint32
    // must read as 4294967295, not -1; a byte of 255 reads as 255 and an enum byte of 200 as 200,
    // so the unsigned kinds are not sign-extended.
    const IntegerCase integers[] = {
        {u"Int8", [](UFunction* f) { return add_property<FInt8Property>(f, u"ReturnValue", Ret); },
         [](void* v) { *static_cast<int8*>(v) = -3; }, -3},
        {u"Int64", [](UFunction* f) { return add_property<FInt64Property>(f, u"ReturnValue", Ret); },
         [](void* v) { *static_cast<int64*>(v) = INT64_MIN; }, INT64_MIN},
        {u"UInt32", [](UFunction* f) { return add_property<FUInt32Property>(f, u"ReturnValue", Ret); },
         [](void* v) { *static_cast<uint32*>(v) = 0xFFFFFFFFu; }, 0xFFFFFFFFll},
        {u"Byte", [](UFunction* f) { return add_property<FByteProperty>(f, u"ReturnValue", Ret); },
         [](void* v) { *static_cast<uint8*>(v) = 255; }, 255},
        {u"Enum", [&](UFunction* f) { return add_enum_property(f, u"ReturnValue", rank, Ret); },
         [](void* v) { *static_cast<uint8*>(v) = 200; }, 200},
    };
    for (const IntegerCase& c : integers) {
        SCOPED_TRACE(narrow(c.name));
        FProperty* ret = nullptr;
        // ret and c are captured by reference; ret is set on the next line, before the call.
        function(c.name, [&](UObject*, uint8* parms) { c.store(ret->ContainerPtrToValuePtr(parms)); });
        ret = c.make_return(functions.back());
        EXPECT_EQ(r::call_integer(receiver(), c.name), c.expected);
    }

    // The same enum-returning function: call_integer takes it, call_integer_with_name refuses it.
    FEnumProperty* level = nullptr;
    // An enum return holding 7 behind an FName input.
    function(u"LevelFor", [&](UObject*, uint8* parms) { value_in<uint8>(parms, level) = 7; });
    add_property<FNameProperty>(functions.back(), u"Key", In);
    level = add_enum_property(functions.back(), u"ReturnValue", rank, Ret);
    // call_integer reads the enum's byte and returns 7.
    EXPECT_EQ(r::call_integer(receiver(), u"LevelFor"), 7);
    EXPECT_EQ(error_text([&] { r::call_integer_with_name(receiver(), u"LevelFor", FName(u"Key")); }),
              "reflected function did not return an integer");

    FNameProperty* counted = nullptr;
    FIntProperty* count = nullptr;
    // Returns 12 only when Species was bound to Lamball and -1 otherwise, so 12 proves the name
    // reached the input.
    function(u"CountOf", [&](UObject*, uint8* parms) {
        value_in<int32>(parms, count) = value_in<layout::Name>(parms, counted) == FName(u"Lamball") ? 12 : -1;
    });
    counted = add_property<FNameProperty>(functions.back(), u"Species", In);
    count = add_property<FIntProperty>(functions.back(), u"ReturnValue", Ret);
    EXPECT_EQ(r::call_integer_with_name(receiver(), u"CountOf", FName(u"Lamball")), 12);
}

TEST_P(CallsTest, NameResultsAndTheIntegerInput) {
    FNameProperty* ret = nullptr;
    // Writes a fixed name into the return so call_name has one known value to read.
    function(u"GetSpecies", [&](UObject*, uint8* parms) { value_in<layout::Name>(parms, ret) = FName(u"Lamball"); });
    ret = add_property<FNameProperty>(functions.back(), u"ReturnValue", Ret);
    EXPECT_EQ(r::call_name(receiver(), u"GetSpecies"), FName(u"Lamball"));

    // The integer goes into the first plain integer-like input: here an enum, after a float and
    // an integer output that are skipped.
    UEnum* slot = define_enum(package, u"ESlot");
    FEnumProperty* index = nullptr;
    FNameProperty* named = nullptr;
    // Returns Fireball only when the enum's byte is 44; passing 300 gives 300 - 256 = 44, so the
    // integer is stored into the byte.
    function(u"SkillAt", [&](UObject*, uint8* parms) {
        value_in<layout::Name>(parms, named) = value_in<uint8>(parms, index) == 44 ? FName(u"Fireball") : FName(u"Wrong");
    });
    // Scale is a float input and Written an integer output; both are passed over in favour of
    // Index.
    add_property<FFloatProperty>(functions.back(), u"Scale", In);
    add_property<FIntProperty>(functions.back(), u"Written", Out);
    index = add_enum_property(functions.back(), u"Index", slot, In);
    named = add_property<FNameProperty>(functions.back(), u"ReturnValue", Ret);
    EXPECT_EQ(r::call_name_with_integer(receiver(), u"SkillAt", 300), FName(u"Fireball")) << "truncated to the byte";
}

TEST_P(CallsTest, ArrayResultsCapTheVisitedElementsBeforeDroppingEmptyOnes) {
    UEnum* skill = define_enum(package, u"ESkill");
    FArrayProperty* ints = nullptr;
    // Elements 5, 0, 7, 9; zero counts as empty.
    function(u"GetSkills", [&](UObject*, uint8* parms) { fill_array<int32>(value_in<layout::ScriptArray>(parms, ints), {5, 0, 7, 9}); });
    ints = add_array_property(functions.back(), u"ReturnValue", make_inner_property<FIntProperty>(u"E"), Ret);
    // A cap of 3 visits 5, 0, 7 and drops the 0, giving {5, 7}; a cap of 100 visits all four,
    // giving {5, 7, 9}; a cap of 0 visits none.
    EXPECT_EQ(r::call_integer_array(receiver(), u"GetSkills", 3), (std::vector<int64>{5, 7}));
    EXPECT_EQ(r::call_integer_array(receiver(), u"GetSkills", 100), (std::vector<int64>{5, 7, 9}));
    EXPECT_EQ(r::call_integer_array(receiver(), u"GetSkills", 0), (std::vector<int64>{}));

    FArrayProperty* enums = nullptr;
    // Enum bytes 0, 3, 0, 250 with a cap of 8 give {3, 250}: zeros dropped, 250 kept without sign
    // extension.
    function(u"GetSkillKinds", [&](UObject*, uint8* parms) { fill_array<uint8>(value_in<layout::ScriptArray>(parms, enums), {0, 3, 0, 250}); });
    // The model makes enum properties only inside a struct; the first one of a fresh struct sits
    // at offset 0, as an element property does.
    FEnumProperty* inner = add_enum_property(define_struct(package, u"SkillHolder"), u"E", skill);
    // Stops the test if the enum did not land at offset 0, since it is then reused as an array
    // element.
    ASSERT_EQ(inner->GetOffset_Internal(), 0);
    // The struct's enum property serves as the inner element of the returned array.
    enums = add_array_property(functions.back(), u"ReturnValue", inner, Ret);
    EXPECT_EQ(r::call_integer_array(receiver(), u"GetSkillKinds", 8), (std::vector<int64>{3, 250}));

    FArrayProperty* names = nullptr;
    function(u"GetPassives", [&](UObject*, uint8* parms) {
        // Swift, an empty FName, Brave, Lucky: a cap of 3 visits the first three and drops the
        // empty name, giving {Swift, Brave}; Lucky lies past the cap.
        fill_array<layout::Name>(value_in<layout::ScriptArray>(parms, names), {FName(u"Swift"), FName(), FName(u"Brave"), FName(u"Lucky")});
    });
    names = add_array_property(functions.back(), u"ReturnValue", make_inner_property<FNameProperty>(u"E"), Ret);
    EXPECT_EQ(r::call_name_array(receiver(), u"GetPassives", 3), (std::vector<FName>{FName(u"Swift"), FName(u"Brave")}));

    UObject* a = new_object(actor_class, package, u"A");
    UObject* c = new_object(actor_class, package, u"C");
    FArrayProperty* found = nullptr;
    function(u"GetSlots", [&](UObject*, uint8* parms) {
        // a, null, c, a with a cap of 3 gives {a, nullptr, c}: the null is kept, unlike zero
        // integers and empty names.
        fill_array<UObject*>(value_in<layout::ScriptArray>(parms, found), {a, nullptr, c, a});
    });
    add_array_property(functions.back(), u"Filter", make_inner_property<FObjectProperty>(u"E"), In);  // an input: not a candidate
    // Slots is an Out parameter, not a return value, and is still taken as the result array.
    found = add_array_property(functions.back(), u"Slots", make_inner_property<FObjectProperty>(u"E"), Out);
    EXPECT_EQ(r::call_object_array(receiver(), u"GetSlots", 3), (std::vector<UObject*>{a, nullptr, c}));
}

TEST_P(CallsTest, ObjectResultsAndInputs) {
    UObject* item = new_object(actor_class, package, u"Item");
    UObject* other = new_object(actor_class, package, u"Other");

    FBoolProperty* flag = nullptr;
    // IsOpen returns a bool set to 1.
    function(u"IsOpen", [&](UObject*, uint8* parms) { value_in<uint8>(parms, flag) = 1; });
    flag = add_property<FBoolProperty>(functions.back(), u"ReturnValue", Ret);
    EXPECT_EQ(r::call_object(receiver(), u"IsOpen"), nullptr) << "a return of another kind reads as null";

    FObjectProperty* ret = nullptr;
    FObjectProperty* input = nullptr;
    // Echo copies Input into the return, so the result shows which input the object was bound to.
    function(u"Echo", [&](UObject*, uint8* parms) { value_in<UObject*>(parms, ret) = value_in<UObject*>(parms, input); });
    // Written is an output and Second comes after Input, so neither receives the object.
    add_object_property(functions.back(), u"Written", actor_class, Out);
    input = add_object_property(functions.back(), u"Input", actor_class, In);
    add_object_property(functions.back(), u"Second", actor_class, In);
    ret = add_object_property(functions.back(), u"ReturnValue", actor_class, Ret);
    EXPECT_EQ(r::call_object_with_object(receiver(), u"Echo", item), item) << "bound into the first plain object input";
    // call_object binds nothing, so Input keeps its initial value and the echo comes back null.
    EXPECT_EQ(r::call_object(receiver(), u"Echo"), nullptr);

    FObjectProperty* made = nullptr;
    // Make has no object input at all; its body always returns other.
    function(u"Make", [&](UObject*, uint8* parms) { value_in<UObject*>(parms, made) = other; });
    made = add_object_property(functions.back(), u"ReturnValue", actor_class, Ret);
    EXPECT_EQ(r::call_object_with_object(receiver(), u"Make", item), other) << "no object input: the call goes ahead";
    EXPECT_EQ(r::call_object(receiver(), u"Make"), other);

    FObjectProperty* first_out = nullptr;
    FObjectProperty* second_out = nullptr;
    FObjectProperty* returned = nullptr;
    // Distinct values in each slot show which one call_object_out reads: the return holds item,
    // Slot holds other, Spare holds item.
    function(u"GetTargetSlot", [&](UObject*, uint8* parms) {
        value_in<UObject*>(parms, returned) = item;
        value_in<UObject*>(parms, first_out) = other;
        value_in<UObject*>(parms, second_out) = item;
    });
    // The return is declared before the outputs, so reading it would give item.
    returned = add_object_property(functions.back(), u"ReturnValue", actor_class, Ret);
    add_object_property(functions.back(), u"Input", actor_class, In);
    first_out = add_object_property(functions.back(), u"Slot", actor_class, Out);
    // Spare is a Ref parameter declared after Slot; only Slot holds other.
    second_out = add_object_property(functions.back(), u"Spare", actor_class, Ref);
    EXPECT_EQ(r::call_object_out(receiver(), u"GetTargetSlot"), other) << "the first out-parameter, not the return value";
    // IsOpen has no object output, so the result is null.
    EXPECT_EQ(r::call_object_out(receiver(), u"IsOpen"), nullptr);

    // The list is appended to the unique object-array input; an object-array return value is
    // not an input and does not make it ambiguous.
    std::vector<UObject*> received;
    // Records the array capacity the body sees, so the growth of the appended list can be checked.
    int32 capacity = 0;
    FArrayProperty* list = nullptr;
    function(u"SetMaterials", [&](UObject*, uint8* parms) {
        // Copies every element the body receives, in order, including nulls.
        const auto& array = value_in<layout::ScriptArray>(parms, list);
        capacity = array.ArrayMax;
        for (int32 i = 0; i < array.ArrayNum; ++i) received.push_back(static_cast<UObject**>(array.Data)[i]);
    });
    add_array_property(functions.back(), u"ReturnValue", make_inner_property<FObjectProperty>(u"E"), Ret);
    list = add_array_property(functions.back(), u"Materials", make_inner_property<FObjectProperty>(u"E"), In);
    // The null in the middle is passed through, not dropped.
    UObject* given[] = {item, nullptr, other};
    r::call_with_object_array(receiver(), u"SetMaterials", given);
    EXPECT_EQ(received, (std::vector<UObject*>{item, nullptr, other}));
    EXPECT_EQ(capacity, 4) << "3 pointers quantized to the allocator's 32-byte class";
    received.clear();
    // An empty list appends nothing, so the body receives no elements.
    r::call_with_object_array(receiver(), u"SetMaterials", {});
    EXPECT_TRUE(received.empty());
}

TEST_P(CallsTest, StringAndTextResults) {
    // The string is read by its stored count, which includes the terminating zero.
    FStrProperty* out = nullptr;
    // Zero makes the body leave the string untouched, with no buffer at all.
    int32 stored_count = 0;
    function(u"GetNickname", [&](UObject*, uint8* parms) {
        auto& text = value_in<layout::String>(parms, out);
        if (stored_count == 0) return;
        // Four characters hold a, b, c and the terminator; ArrayNum is then set from stored_count
        // apart from the buffer's contents.
        text.Data = static_cast<char16_t*>(FMemory::Malloc(4 * sizeof(char16_t), alignof(char16_t)));
        std::copy_n(u"abc", 4, text.Data);
        text.ArrayNum = stored_count;
        text.ArrayMax = 4;
    });
    // Input is an input and ReturnValue is never filled by the body; only the Nickname output
    // carries the text.
    add_property<FStrProperty>(functions.back(), u"Input", In);
    out = add_property<FStrProperty>(functions.back(), u"Nickname", Out);
    add_property<FStrProperty>(functions.back(), u"ReturnValue", Ret);
    // A count of 4 gives abc (three letters plus the zero); 2 gives a; 1 gives only the zero, an
    // empty string; 0 gives empty with no data.
    const std::pair<int32, std::u16string> strings[] = {{4, u"abc"}, {2, u"a"}, {1, u""}, {0, u""}};
    for (const auto& [count, expected] : strings) {
        stored_count = count;
        EXPECT_EQ(r::call_string_out(receiver(), u"GetNickname"), expected) << "stored count " << count;
    }
    // A function with no string output reads as an empty string.
    function(u"NoString");
    EXPECT_EQ(r::call_string_out(receiver(), u"NoString"), u"");

    // Texts show which inputs were bound, in which order.
    UClass* thing = define_class(package, u"Thing");
    UObject* widget = new_object(thing, package, u"Widget");
    struct TextFunction {
        FObjectProperty* object = nullptr;
        FNameProperty* name = nullptr;
        FIntProperty* integer = nullptr;
        FTextProperty* text = nullptr;
    };
    // A deque keeps each TextFunction at a fixed address, since each body captures its own entry
    // by reference.
    std::deque<TextFunction> made;
    // Builds a function whose text output joins the bound inputs with '|', showing which inputs
    // were bound and in what order.
    auto text_function = [&](const char16_t* fname, bool object, bool name, bool integer) {
        TextFunction& t = made.emplace_back();
        function(fname, [&t](UObject*, uint8* parms) {
            std::u16string s;
            // A null object is written as "null", so a null argument can be told apart from an
            // absent input.
            if (t.object) s += value_in<UObject*>(parms, t.object) ? value_in<UObject*>(parms, t.object)->GetName() : u"null";
            if (t.name) s += u"|" + FName(value_in<layout::Name>(parms, t.name)).ToString();
            if (t.integer) s += u"|" + widen(std::to_string(value_in<int32>(parms, t.integer)));
            value_in<layout::Text>(parms, t.text) = layout::Text(s);
        });
        UFunction* f = functions.back();
        add_property<FTextProperty>(f, u"Unrelated", In);  // an input text is not read
        if (object) t.object = add_object_property(f, u"Target", thing, In);
        if (name) t.name = add_property<FNameProperty>(f, u"Key", In);
        if (integer) t.integer = add_property<FIntProperty>(f, u"Index", In);
        // Label is an Out text, and it is the one the call returns.
        t.text = add_property<FTextProperty>(f, u"Label", Out);
    };
    text_function(u"DescribeIndex", true, false, true);
    text_function(u"DescribeKey", true, true, false);
    text_function(u"DescribeBoth", true, true, true);
    text_function(u"DescribeKeyOnly", false, true, false);
    // The object and the integer, both bound: Widget|12.
    EXPECT_EQ(r::call_text_with_object_integer(receiver(), u"DescribeIndex", widget, 12), u"Widget|12");
    EXPECT_EQ(r::call_text_with_object_name(receiver(), u"DescribeKey", widget, FName(u"Skill")), u"Widget|Skill");
    // Null object, name and negative integer, in declaration order: null|Skill|-4.
    EXPECT_EQ(r::call_text_with_object_name_integer(receiver(), u"DescribeBoth", nullptr, FName(u"Skill"), -4),
              u"null|Skill|-4");
    EXPECT_EQ(r::call_text_with_object_name(receiver(), u"DescribeKeyOnly", widget, FName(u"Only")), u"|Only")
        << "no object input: the call goes ahead without it";
    // NoText has a name input and an input text but no text output.
    function(u"NoText");
    add_property<FNameProperty>(functions.back(), u"Key", In);
    add_property<FTextProperty>(functions.back(), u"Input", In);
    // With no text output to read, the result is empty.
    EXPECT_EQ(r::call_text_with_object_name(receiver(), u"NoText", widget, FName(u"Key")), u"");
}

TEST_P(CallsTest, AFunctionOfSizeZeroRunsWithANullParameterPointer) {
    bool ran = false;
    // Starts as a non-null marker, so the null check passes only if the body ran and stored the
    // pointer it was given.
    const uint8* seen = reinterpret_cast<const uint8*>(1);
    UFunction* fn = function(u"Poke", [&](UObject*, uint8* parms) {
        ran = true;
        seen = parms;
    });
    // A function with no parameters has structure size 0, so no parameter block is needed.
    ASSERT_EQ(fn->GetStructureSize(), 0);
    // The call still runs the body and, with no return property, reads as null.
    EXPECT_EQ(r::call_object(receiver(), u"Poke"), nullptr);
    EXPECT_TRUE(ran);
    EXPECT_EQ(seen, nullptr);
    // No block was made, so nothing was initialized or destroyed.
    EXPECT_EQ(parameter_value_counts(fn).initialized, 0);
    EXPECT_EQ(parameter_value_counts(fn).destroyed, 0);
}

// Runs every test in this suite once per value of engine_versions, naming each run by
// version_name.
INSTANTIATE_TEST_SUITE_P(EngineVersions, CallsTest, engine_versions, version_name);

}  // namespace
}  // namespace reflection_test
