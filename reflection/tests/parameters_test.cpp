// Parameter iteration on both chains and the parameter terms.

#include "lumora/reflection/parameters.hpp"

#include <vector>

#include "fixture.hpp"

namespace reflection_test {
namespace {

using lumora::reflection::parameters_of;

using ParametersTest = ModelWorld;

// parameters_of walks only the properties declared on the given struct, in declaration order. It
// steps over other fields, keeps CPF_Deprecated properties and yields nothing from the base class.
TEST_P(ParametersTest, VisitsOwnPropertiesInDeclarationOrderWithDeprecatedOnesAndNothingInherited) {
    UClass* base = define_class(package, u"Base");
    add_property<FIntProperty>(base, u"Inherited");
    UClass* derived = define_class(package, u"Derived", base);
    auto* first = add_property<FIntProperty>(derived, u"First");
    // Declared between two properties, so the walk must skip a field that is not a property.
    define_function(derived, u"Between", FUNC_Native, nullptr);  // a field, not a property
    auto* deprecated = add_property<FStrProperty>(derived, u"Old", CPF_Deprecated);
    auto* last = add_array_property(derived, u"Last", make_inner_property<FIntProperty>(u"Last"));

    std::vector<FProperty*> seen;
    for (FProperty* p : parameters_of(derived)) seen.push_back(p);
    EXPECT_EQ(seen, (std::vector<FProperty*>{first, deprecated, last}));

    UFunction* fn = function(u"Take");
    auto* a = add_property<FNameProperty>(fn, u"A", In);
    // The return value is visited like any other parameter, after A.
    auto* r = add_property<FBoolProperty>(fn, u"ReturnValue", Ret);
    seen.clear();
    for (FProperty* p : parameters_of(fn)) seen.push_back(p);
    EXPECT_EQ(seen, (std::vector<FProperty*>{a, r}));

    // A function with no parameters and a null struct both give an empty range whose end equals
    // this begin.
    EXPECT_EQ(parameters_of(function(u"Empty")).begin(), parameters_of(nullptr).end());
}

INSTANTIATE_TEST_SUITE_P(EngineVersions, ParametersTest, engine_versions, version_name);

// From the rows, a plain input has CPF_Parm without CPF_OutParm. A named input is also a reference
// parameter that is not a return. A ref parameter has CPF_ReferenceParm without CPF_ConstParm or
// CPF_ReturnParm, and nothing counts without CPF_Parm.
TEST(ParameterTerms, FollowTheFlagBits) {
    reset_world();
    struct Case {
        EPropertyFlags flags;
        bool plain, named, ref;
    };
    const Case cases[] = {
        {0, false, false, false},
        {In, true, true, false},
        {In | CPF_ConstParm, true, true, false},
        {Out, false, false, false},  // a pure output
        {Ref, false, true, true},
        {Ref | CPF_ConstParm, false, true, false},
        {Ret, false, false, false},
        {Ref | CPF_ReturnParm, false, false, false},
        {CPF_OutParm | CPF_ReferenceParm, false, false, false},  // not a parameter at all
    };
    for (const Case& c : cases) {
        // Each row gets a fresh property, so flags from one row never carry into the next.
        auto* p = make_inner_property<FIntProperty>(u"P");
        set_property_flags(p, c.flags);
        // Shows the flags in hex, so a failing row can be told apart.
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        EXPECT_EQ(lumora::reflection::is_plain_input(p), c.plain);
        EXPECT_EQ(lumora::reflection::is_named_input(p), c.named);
        EXPECT_EQ(lumora::reflection::is_ref_parameter(p), c.ref);
    }
}

}  // namespace
}  // namespace reflection_test
