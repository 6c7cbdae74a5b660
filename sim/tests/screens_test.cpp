// The merchant screens, the condenser and the list additions they rely on: each is checked the
// way a mod meets it (reflection: names, flags, parameter kinds, calls through ProcessEvent) and
// through what the game does on its own (calls through the script dispatch, which host
// callbacks see and may prevent).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <lua.hpp>

#include "host/hooks.hpp"
#include "host/lua.hpp"
#include "host_model/model.hpp"
#include "lumora/reflection/binders.hpp"
#include "lumora/reflection/calls.hpp"
#include "lumora/reflection/param_block.hpp"
#include "lumora/reflection/parameters.hpp"
#include "lumora/sim/palbox.hpp"
#include "lumora/sim/screens.hpp"
#include "lumora/sim/widgets.hpp"

#include "test_support.hpp"

namespace {

using namespace host_model;
using namespace lumora::sim;
namespace reflection = lumora::reflection;

using lumora::sim::testing::thrown;

// Copies what reflection::parameters_of yields for a function into a vector, so tests can check
// the count and index parameters by position in the order that range gives them.
std::vector<FProperty*> parameters(const UFunction* f) {
    std::vector<FProperty*> out;
    for (FProperty* p : reflection::parameters_of(f)) out.push_back(p);
    return out;
}

// Gives false for a null property, so a name that finds nothing counts as "not an object property"
// instead of crashing. The class and condenser variant tests rely on that when a property is
// absent.
bool is_object_property(const FProperty* p) { return p && p->IsA(FObjectPropertyBase::StaticClass()); }
// A plain input carries CPF_Parm and neither CPF_OutParm nor CPF_ReturnParm, so an out or return
// parameter of object type is rejected. p must not be null.
bool is_plain_input(const FProperty* p) {
    return p->HasAnyPropertyFlags(CPF_Parm) && !p->HasAnyPropertyFlags(CPF_OutParm | CPF_ReturnParm);
}

// Finds the property by name through the class chain and returns null both when it is missing and
// when it is not object-typed. Callers therefore cannot tell "absent" from "holds null".
UObject* object_property(const UObject* owner, const char16_t* name) {
    const FProperty* p = owner->GetPropertyByNameInChain(name);
    if (!is_object_property(p)) return nullptr;
    // The const_cast only satisfies ContainerPtrToValuePtr's signature; the value is read, never
    // written.
    return static_cast<const FObjectPropertyBase*>(p)->GetObjectPropertyValue(p->ContainerPtrToValuePtr<void>(const_cast<UObject*>(owner)));
}

// Reads a bool property that may be a bitfield: the byte at the field's byte offset from the value
// pointer is masked with the field mask. There is no null check, so the name must resolve to an
// FBoolProperty on the owner's class chain.
bool bool_property(const UObject* owner, const char16_t* name) {
    const auto* p = static_cast<const FBoolProperty*>(owner->GetPropertyByNameInChain(name));
    return (static_cast<const uint8*>(p->ContainerPtrToValuePtr<void>(const_cast<UObject*>(owner)))[p->GetByteOffset()] & p->GetFieldMask()) != 0;
}

// The mod's calls: a bool input through ProcessEvent, an object input through ProcessEvent.
void call_with_bool(UObject* receiver, const char16_t* function, bool value) {
    // The block carries the function found by name and its parameter memory. ProcessEvent then
    // runs it the way a mod does, as opposed to shop.call and the list's page and click calls,
    // which go through the script dispatch.
    reflection::ParamBlock block = reflection::prepare_call(receiver, function);
    // ASSERT_TRUE in a void helper returns from this helper only; the failure is still recorded on
    // the running test.
    ASSERT_TRUE(reflection::bind_bool_input(block, value));
    receiver->ProcessEvent(block.function(), block.data());
}

void call_with_object(UObject* receiver, const char16_t* function, UObject* value) {
    reflection::ParamBlock block = reflection::prepare_call(receiver, function);
    // Unlike call_with_bool, the result of binding is not checked here.
    reflection::bind_object_input(block, value);
    receiver->ProcessEvent(block.function(), block.data());
}

// The fixtures build a box of 60 slots, so slot indexes 0..59 are usable and 60 is rejected, as
// the list test checks.
PalboxOptions full_box(int slots) {
    PalboxOptions options;
    options.slots = slots;
    options.occupied = 1.0;
    return options;
}

// A script-function callback for the length of one test.
class ScriptCallback {
public:
    // The lambda adapts the host's four-argument callback to the three-argument body and drops the
    // trailing pointer. The id returned by registration is unregistered in the destructor, so the
    // callback lives exactly as long as this object; that is why the prevent callback in the
    // dispatch test sits in its own block.
    ScriptCallback(bool pre, std::function<void(CallbackIterationData&, UObject*, FFrame&)> body) {
        auto callback = [body = std::move(body)](CallbackIterationData& data, UObject* context, FFrame& stack, void*) {
            body(data, context, stack);
        };
        id_ = pre ? Hook::RegisterProcessLocalScriptFunctionPreCallback(callback, {})
                  : Hook::RegisterProcessLocalScriptFunctionPostCallback(callback, {});
    }
    ~ScriptCallback() { Hook::UnregisterCallback(id_); }
    // Copies are deleted so two objects never unregister the same id.
    ScriptCallback(const ScriptCallback&) = delete;
    ScriptCallback& operator=(const ScriptCallback&) = delete;

private:
    GlobalCallbackId id_ = 0;
};

class ScreensTest : public ::testing::Test {
public:
    // Each test starts from a reset world, then builds a fresh Game and a fully occupied 60-slot
    // Palbox on it. Objects left over from an earlier test cannot be looked up or counted here.
    void SetUp() override {
        reset_world();
        game = build_game();
        box = std::make_unique<Palbox>(game, full_box(60));
    }
    Game game;
    std::unique_ptr<Palbox> box;
};

// --- merchant -------------------------------------------------------------------------------------

constexpr const char16_t* kShopFunctions[] = {u"ToSellMode", u"ToBuyMode", u"SelectSellSlot", u"Unselect Sell Slot",
                                              u"Unselect All Sell Slot", u"OpenSellCheck", u"OnClosedSellCheckDialog"};
// OnClosedSellCheckDialog is on both lists, and each class's copy is checked under its own path.
// Names with spaces, such as "Unselect Sell Slot", are looked up exactly as written.
constexpr const char16_t* kDisplayFunctions[] = {u"OnSetup", u"OpenSellCheckDialog", u"OnClosedSellCheckDialog", u"OnCancelEvent",
                                                 u"ConfirmSellOrClose"};

// Builds "package.class:function"; for example package "/P/W", class "W_C" and function "F" give
// "/P/W.W_C:F". FindObject is given this form, and GetFullName returns it after a "Function "
// prefix.
std::u16string path_of(std::u16string_view package, std::u16string_view cls, std::u16string_view function) {
    std::u16string path(package);
    path += u'.';
    path += cls;
    path += u':';
    path += function;
    return path;
}

// Each merchant function must be found both by name and by its full path, must not be native, and
// must have the ready entry. Its parameter list must be what a mod checks: one plain object input
// named SlotButton for SelectSellSlot and OpenSellCheck, and none for every other function.
TEST_F(ScreensTest, MerchantFunctionsAreScriptFunctionsWithTheNamesAndParametersAModChecks) {
    MerchantShop shop(game);
    MerchantDisplay display(game);
    const struct {
        UObject* widget;
        std::u16string_view package;
        std::u16string_view cls;
        std::vector<const char16_t*> functions;
    } classes[] = {
        {shop.widget(), kShopPackage, u"WBP_Shop_Pal_00_C", {std::begin(kShopFunctions), std::end(kShopFunctions)}},
        {display.widget(), kDisplayPackage, u"WBP_PalShop_ForDisplay_C", {std::begin(kDisplayFunctions), std::end(kDisplayFunctions)}},
    };
    for (const auto& c : classes) {
        EXPECT_TRUE(c.widget->GetClassPrivate()->IsChildOf(game.pal_user_widget));
        for (const char16_t* name : c.functions) {
            SCOPED_TRACE(narrow(name));
            UFunction* f = c.widget->GetFunctionByNameInChain(name);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(UObjectGlobals::FindObject(path_of(c.package, c.cls, name).c_str()), f);
            EXPECT_EQ(f->GetFunctionFlags() & FUNC_Native, 0u);
            // A ready function's GetFunc419 equals ScriptExecutionEntry(); the dispatch test shows
            // set_ready(false) making it null.
            EXPECT_EQ(f->GetFunc419(), ScriptExecutionEntry());
            // The name chain: function, class, package, and the package has no outer.
            ASSERT_NE(f->GetOuterPrivate(), nullptr);
            EXPECT_EQ(f->GetOuterPrivate()->GetName(), c.cls);
            ASSERT_NE(f->GetOuterPrivate()->GetOuterPrivate(), nullptr);
            EXPECT_EQ(f->GetOuterPrivate()->GetOuterPrivate()->GetName(), c.package);
            EXPECT_EQ(f->GetOuterPrivate()->GetOuterPrivate()->GetOuterPrivate(), nullptr);
            const std::u16string name_view = name;
            // Only these two functions take a parameter, so every other name must have an empty
            // parameter list.
            const bool takes_button = name_view == u"SelectSellSlot" || name_view == u"OpenSellCheck";
            const std::vector<FProperty*> params = parameters(f);
            ASSERT_EQ(params.size(), takes_button ? 1u : 0u);
            if (takes_button) {
                EXPECT_EQ(params[0]->GetName(), u"SlotButton");
                EXPECT_TRUE(is_object_property(params[0]) && is_plain_input(params[0]));
            }
        }
    }
    UFunction* select = shop.widget()->GetFunctionByNameInChain(u"SelectSellSlot");
    // Pins the concrete package value behind kShopPackage, not just the shape of the path.
    EXPECT_EQ(select->GetFullName(), u"Function /Game/Pal/Blueprint/UI/UserInterface/Shop/WBP_Shop_Pal_00.WBP_Shop_Pal_00_C:SelectSellSlot");
}

TEST_F(ScreensTest, TheGamesMerchantCallsRunThroughTheScriptDispatch) {
    MerchantShop shop(game);
    // slot_button returns the same object for the same index and a different one for another
    // index, so identity checks on recorded buttons are meaningful.
    UObject* button = shop.slot_button(3);
    EXPECT_EQ(shop.slot_button(3), button);
    EXPECT_NE(shop.slot_button(4), button);

    std::vector<std::pair<std::u16string, UObject*>> seen;  // post-callback: function, SlotButton in the frame
    // The post-callback ignores calls whose context is not this shop. It reads SlotButton out of
    // the frame's locals at the property's offset, and records null when the frame has no locals
    // instead of reading through a null pointer.
    ScriptCallback post(false, [&](CallbackIterationData&, UObject* context, FFrame& stack) {
        if (context != shop.widget()) return;
        UObject* in_frame = nullptr;
        for (FProperty* p : parameters(stack.GetNode()))
            if (stack.GetLocals() && p->GetName() == u"SlotButton")
                in_frame = static_cast<FObjectPropertyBase*>(p)->GetObjectPropertyValue(stack.GetLocals() + p->GetOffset_Internal());
        seen.emplace_back(stack.GetNode()->GetName(), in_frame);
    });
    EXPECT_TRUE(shop.call(u"SelectSellSlot", {.slot_button = button}));
    // With locals = false the call runs with null parameter memory, so the callback sees no
    // SlotButton even though a button was given.
    EXPECT_TRUE(shop.call(u"OpenSellCheck", {.slot_button = button, .locals = false}));
    EXPECT_TRUE(shop.call(u"ToSellMode"));
    const std::vector<std::pair<std::u16string, UObject*>> expected_seen = {
        {u"SelectSellSlot", button}, {u"OpenSellCheck", nullptr}, {u"ToSellMode", nullptr}};
    EXPECT_TRUE(seen == expected_seen);
    const std::vector<MerchantCall> calls = shop.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].slot_button, button);
    EXPECT_TRUE(calls[0].had_parms);
    EXPECT_FALSE(calls[1].had_parms) << "locals = false runs with null parameter memory";

    {
        // Only ToBuyMode is prevented: its call returns false and is not recorded, while
        // ToSellMode in the same scope still runs. After the block the callback is gone. Recorded
        // calls go from 3 to 4, not 5.
        ScriptCallback prevent(true, [&](CallbackIterationData& data, UObject*, FFrame& stack) {
            if (stack.GetNode()->GetName() == u"ToBuyMode") data.PreventOriginalFunctionCall();
        });
        EXPECT_FALSE(shop.call(u"ToBuyMode"));
        EXPECT_TRUE(shop.call(u"ToSellMode"));
    }
    EXPECT_EQ(shop.calls().size(), 4u);

    UFunction* f = shop.widget()->GetFunctionByNameInChain(u"OpenSellCheck");
    // Making OpenSellCheck not ready clears its entry and makes calls throw without recording
    // anything. Restoring it brings the entry back, and the next call is recorded as the fifth.
    shop.set_ready(u"OpenSellCheck", false);
    EXPECT_EQ(f->GetFunc419(), nullptr);
    EXPECT_EQ(thrown([&] { shop.call(u"OpenSellCheck"); }), "\"OpenSellCheck\" is not ready");
    shop.set_ready(u"OpenSellCheck", true);
    EXPECT_EQ(f->GetFunc419(), ScriptExecutionEntry());
    EXPECT_TRUE(shop.call(u"OpenSellCheck"));
    // An unknown function name throws with the class name and records nothing.
    EXPECT_EQ(thrown([&] { shop.call(u"SellEverything"); }), "WBP_Shop_Pal_00_C has no function \"SellEverything\"");

    // The display keeps its own record: its one call leaves the shop's count at 5.
    MerchantDisplay display(game);
    EXPECT_TRUE(display.call(u"OnSetup"));
    EXPECT_EQ(display.calls().size(), 1u);
    EXPECT_EQ(shop.calls().size(), 5u) << "the display's calls are its own";

    // After destruction a call throws before reaching the game. dead_calls, which collects game
    // calls on destroyed objects, must stay empty, and the count stays 5.
    destroy_object(shop.widget());
    EXPECT_EQ(thrown([&] { shop.call(u"ToSellMode"); }), "the merchant widget is destroyed");
    EXPECT_TRUE(dead_calls().empty()) << "the game calls nothing on a widget it destroyed";
    EXPECT_EQ(shop.calls().size(), 5u);
}

// Each case gives the SlotButton shape the reloaded blueprints take, and what the test then
// expects of that parameter: whether it exists, whether it is object-typed, and whether it is
// flagged as an out parameter.
struct ReloadCase {
    const char* name;
    SlotButtonShape shape;
    bool has_parameter;
    bool is_object;
    bool is_out;
};

// PrintTo makes gtest print a case by its name instead of its raw bytes.
void PrintTo(const ReloadCase& c, std::ostream* os) { *os << c.name; }

const ReloadCase kReloadCases[] = {
    {"Ok", SlotButtonShape::ok, true, true, false},
    {"Missing", SlotButtonShape::missing, false, false, false},
    {"Out", SlotButtonShape::out, true, true, true},
    {"NotObject", SlotButtonShape::not_object, true, false, false},
};

class MerchantReloadTest : public ScreensTest, public ::testing::WithParamInterface<ReloadCase> {};

// A reload destroys the old widgets, their buttons and their functions, and leaves a look-alike
// from another package untouched. The widgets built afterwards resolve under the same name chains,
// and their SlotButton follows the case's shape.
TEST_P(MerchantReloadTest, NewObjectsWithTheSameNameChainsAndTheOldOnesStale) {
    const ReloadCase& c = GetParam();
    MerchantShop old_shop(game);
    MerchantDisplay old_display(game);
    // The look-alike has the same class and function names but its own package, so its functions
    // are different objects from the originals.
    MerchantShop look_alike(game, u"/Game/Mods/Lookalike/WBP_Shop_Pal_00");
    UObject* old_button = old_shop.slot_button(0);
    UFunction* old_select = old_shop.widget()->GetFunctionByNameInChain(u"SelectSellSlot");
    UFunction* old_setup = old_display.widget()->GetFunctionByNameInChain(u"OnSetup");
    UFunction* look_alike_select = look_alike.widget()->GetFunctionByNameInChain(u"SelectSellSlot");
    EXPECT_NE(look_alike_select, old_select);
    EXPECT_EQ(look_alike_select->GetName(), u"SelectSellSlot");
    EXPECT_EQ(look_alike_select->GetOuterPrivate()->GetName(), u"WBP_Shop_Pal_00_C");

    reload_merchant_blueprints(game, c.shape);

    // The casts give the initializer list a single element type, UObject*.
    for (UObject* gone : {old_shop.widget(), old_display.widget(), old_button, static_cast<UObject*>(old_select),
                          static_cast<UObject*>(old_setup)})
        EXPECT_TRUE(is_destroyed(gone)) << narrow(gone->GetName());
    EXPECT_FALSE(old_shop.live());
    // A shop whose widget went in a reload reports not live, and its calls throw a message
    // specific to the reload.
    EXPECT_EQ(thrown([&] { old_shop.call(u"ToSellMode"); }), "the merchant widget was destroyed by a blueprint reload");
    EXPECT_FALSE(is_destroyed(look_alike.widget()));
    EXPECT_FALSE(is_destroyed(look_alike_select));
    // The look-alike still dispatches and records the button it was given, so the reload did not
    // touch its blueprint.
    EXPECT_TRUE(look_alike.call(u"SelectSellSlot", {.slot_button = look_alike.slot_button(1)}));
    EXPECT_EQ(look_alike.calls().back().slot_button, look_alike.slot_button(1)) << "look-alikes keep their blueprint";

    MerchantShop shop(game);
    MerchantDisplay display(game);
    for (const char16_t* name : kShopFunctions) {
        UFunction* f = shop.widget()->GetFunctionByNameInChain(name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(UObjectGlobals::FindObject(path_of(kShopPackage, u"WBP_Shop_Pal_00_C", name).c_str()), f);
        EXPECT_EQ(f->GetFunc419(), ScriptExecutionEntry());
    }
    EXPECT_EQ(UObjectGlobals::FindObject(path_of(kDisplayPackage, u"WBP_PalShop_ForDisplay_C", u"OnSetup").c_str()),
              display.widget()->GetFunctionByNameInChain(u"OnSetup"));
    // Only these two functions carry SlotButton; its kind and flags must match the case, and
    // CPF_Parm holds in every case that has it.
    for (const char16_t* name : {u"SelectSellSlot", u"OpenSellCheck"}) {
        SCOPED_TRACE(narrow(name));
        UFunction* f = shop.widget()->GetFunctionByNameInChain(name);
        EXPECT_EQ(f->GetFullName(), u"Function " + path_of(kShopPackage, u"WBP_Shop_Pal_00_C", name));
        const std::vector<FProperty*> params = parameters(f);
        ASSERT_EQ(params.size(), c.has_parameter ? 1u : 0u);
        if (!c.has_parameter) continue;
        EXPECT_EQ(params[0]->GetName(), u"SlotButton");
        EXPECT_EQ(is_object_property(params[0]), c.is_object);
        EXPECT_EQ(params[0]->HasAnyPropertyFlags(CPF_OutParm), c.is_out);
        EXPECT_TRUE(params[0]->HasAnyPropertyFlags(CPF_Parm));
    }
    UObject* button = shop.slot_button(2);
    EXPECT_TRUE(shop.call(u"SelectSellSlot", {.slot_button = button}));
    // The recorded button is the one passed only when the parameter is object-typed. For example,
    // in the NotObject and Missing cases it is null, while in the Out case it is still the button.
    EXPECT_EQ(shop.calls().back().slot_button, c.is_object ? button : nullptr);
}

// The name generator turns each case's name into the instantiated test's suffix.
INSTANTIATE_TEST_SUITE_P(Merchant, MerchantReloadTest, ::testing::ValuesIn(kReloadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the list's additions -------------------------------------------------------------------------

TEST_F(ScreensTest, TheListAnswersItsDisplayAndItsChildrenTheirTargetsAsTheModAsks) {
    // The list starts with six children over the fixture's Palbox.
    ResultSurface list(game, ResultSurfaceOptions{.children = 6, .palbox = box.get()});
    // The game's own SetCharacterSlots shows four slots: children 0..3 visible, 4 and 5 collapsed.
    const std::vector<UObject*> four = {box->slot(10), box->slot(11), box->slot(12), box->slot(13)};
    reflection::call_with_object_array(list.widget(), u"SetCharacterSlots", four);
    EXPECT_EQ(list.display(), (std::vector<int>{0, 1, 2, 3}));
    // Child 5 becomes visible with no target, and child 1 is retargeted to slot 40. The display is
    // then children 0..3 and 5, with child 4 still collapsed.
    list.show(5, std::nullopt);  // visible without a target
    list.show(1, 40);
    EXPECT_EQ(list.display(), (std::vector<int>{0, 1, 2, 3, 5}));
    const std::vector<UObject*> shown = reflection::call_object_array(list.widget(), u"GetCurrentDisplaySlotWidgets", 100);
    ASSERT_EQ(shown.size(), 5u);
    const std::vector<int> positions = {0, 1, 2, 3, 5};
    // Expected targets follow the display order: child 1 now shows slot 40, and child 5, visible
    // without a target, answers null.
    const std::vector<UObject*> targets = {box->slot(10), box->slot(40), box->slot(12), box->slot(13), nullptr};
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i], list.child(positions[i]));
        EXPECT_EQ(reflection::call_object(shown[i], u"GetTargetSlot"), targets[i]) << i;
        EXPECT_TRUE(bool_property(shown[i], u"IsEnableClick")) << "children start enabled";
    }
    // Child positions run 0..5 and slot indexes 0..59; out-of-range values throw with the
    // offending number.
    EXPECT_EQ(thrown([&] { list.show(6, 1); }), "child position 6 is out of range");
    EXPECT_EQ(thrown([&] { list.show(0, 60); }), "Palbox slot index 60 is out of range");
    // This list is built without a Palbox, so showing any slot on it throws.
    ResultSurface without_box(game, 2, 0);
    EXPECT_EQ(thrown([&] { without_box.show(0, 1); }), "the list has no Palbox to show slots of");

    // More slots than children: the game adds a visible child per extra slot.
    std::vector<UObject*> eight;
    // Eight slots into six children: the game adds children 6 and 7 for slots 26 and 27. Every
    // child then targets slots 20..27 in order, and added() lists only the targets of the two new
    // children.
    for (int i = 0; i < 8; ++i) eight.push_back(box->slot(20 + i));
    reflection::call_with_object_array(list.widget(), u"SetCharacterSlots", eight);
    ASSERT_EQ(list.child_count(), 8);
    EXPECT_EQ(list.display(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(list.target(i), box->slot(20 + i));
    EXPECT_EQ(list.added(), (std::vector<UObject*>{box->slot(26), box->slot(27)}));

    // Destroying child 2 drops it from the display without renumbering, so child 3 still answers
    // position 3.
    destroy_object(list.child(2));
    EXPECT_EQ(list.display(), (std::vector<int>{0, 1, 3, 4, 5, 6, 7})) << "a destroyed child is not displayed and nothing renumbers";
    EXPECT_EQ(list.position_of(list.child(3)), 3);
}

// Paging runs through the game only while the list exists. After destruction, page throws,
// page_runs stays 1, and no game call reaches the dead widget.
TEST_F(ScreensTest, TheGamePagesNoDestroyedList) {
    ResultSurface list(game, 3, 0);
    EXPECT_TRUE(list.page(1));
    EXPECT_EQ(list.page_runs(), 1);

    destroy_object(list.widget());
    EXPECT_EQ(thrown([&] { list.page(2); }), "the list is destroyed");
    EXPECT_EQ(list.page_runs(), 1);
    EXPECT_TRUE(dead_calls().empty()) << "the game calls nothing on a widget it destroyed";
}

// Each case is a child class variant and what it should have: the IsEnableClick flag, a SetEnable
// that takes effect, and the AnmEvent_BasePal function.
struct ChildVariantCase {
    const char* name;
    ChildVariant variant;
    bool has_enable_click;
    bool set_enable_works;
    bool has_anm_event;
};

void PrintTo(const ChildVariantCase& c, std::ostream* os) { *os << c.name; }

const ChildVariantCase kChildVariants[] = {
    {"Standard", ChildVariant::standard, true, true, true},
    {"NoEnableClick", ChildVariant::no_enable_click, false, true, true},
    {"EnableIgnored", ChildVariant::enable_ignored, true, false, true},
    {"NoAnmEvent", ChildVariant::no_anm_event, true, true, false},
};

class ChildVariantTest : public ScreensTest, public ::testing::WithParamInterface<ChildVariantCase> {};

// Every variant keeps the class name WBP_PalBoxSlot_C and the four functions Setup, GetTargetSlot,
// SetEnable and SetVisibility. Only the standard and enable_ignored variants live under the PalBox
// package.
TEST_P(ChildVariantTest, TheChildrenHaveWhatTheirClassSays) {
    const ChildVariantCase& c = GetParam();
    ResultSurface list(game, ResultSurfaceOptions{.children = 3, .palbox = box.get(), .child_variant = c.variant});
    UObject* child = list.child(1);
    UClass* cls = child->GetClassPrivate();
    EXPECT_EQ(cls->GetName(), u"WBP_PalBoxSlot_C");
    EXPECT_EQ(cls->GetOuterPrivate()->GetName() == u"/Game/Pal/Blueprint/UI/PalBox",
              c.variant == ChildVariant::standard || c.variant == ChildVariant::enable_ignored);
    EXPECT_EQ(child->GetPropertyByNameInChain(u"IsEnableClick") != nullptr, c.has_enable_click);
    EXPECT_EQ(child->GetFunctionByNameInChain(u"AnmEvent_BasePal") != nullptr, c.has_anm_event);
    for (const char16_t* name : {u"Setup", u"GetTargetSlot", u"SetEnable", u"SetVisibility"})
        EXPECT_NE(child->GetFunctionByNameInChain(name), nullptr) << narrow(name);

    // A mod's SetEnable(false) through ProcessEvent disables child 1 unless the variant ignores
    // it. Where IsEnableClick exists it mirrors the list's flag, and the other children stay
    // enabled.
    call_with_bool(child, u"SetEnable", false);
    EXPECT_EQ(list.enabled(1), !c.set_enable_works);
    if (c.has_enable_click) {
        EXPECT_EQ(bool_property(child, u"IsEnableClick"), list.enabled(1));
    }
    EXPECT_TRUE(list.enabled(0) && list.enabled(2));
    list.set_enabled(1, true);
    EXPECT_TRUE(list.enabled(1)) << "the game's own flag is set whatever SetEnable does";

    // base_mark keeps the last value AnmEvent_BasePal received per child, and nullopt if it was
    // never called. For example, child 2 gets true then false and ends at false.
    if (c.has_anm_event) {
        EXPECT_EQ(list.base_mark(1), std::nullopt);
        call_with_bool(child, u"AnmEvent_BasePal", true);
        call_with_bool(list.child(2), u"AnmEvent_BasePal", true);
        call_with_bool(list.child(2), u"AnmEvent_BasePal", false);
        EXPECT_EQ(list.base_mark(1), std::optional<bool>(true));
        EXPECT_EQ(list.base_mark(2), std::optional<bool>(false));
        EXPECT_EQ(list.base_mark(0), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(Children, ChildVariantTest, ::testing::ValuesIn(kChildVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// --- condenser -------------------------------------------------------------------------------------

// A condenser on both property layouts (engine 5.1 and 4.22): its list of 10 children shows box
// slots 0..7 in children 0..7 through the game's own SetCharacterSlots, child 8 is visible
// without a target and child 9 collapsed.
class CondenserTest : public ::testing::TestWithParam<int> {
public:
    // The engine parameter picks the layout: 5 gives reset_world(5, 1) and 4 gives reset_world(4,
    // 22), which the instantiation names UE5_1 and UE4_22.
    void SetUp() override {
        reset_world(GetParam(), GetParam() == 5 ? 1 : 22);
        game = build_game();
        box = std::make_unique<Palbox>(game, full_box(60));
    }
    // The list is built with ten children and no Palbox of its own; the condenser is given the
    // box. Slots 0..7 are then shown through SetCharacterSlots, child 8 is made visible without a
    // target, and child 9 stays collapsed.
    Condenser make(CondenserVariant variant = CondenserVariant::standard, ChildVariant children = ChildVariant::standard) {
        ResultSurface list(game, ResultSurfaceOptions{.children = 10, .child_variant = children});
        CondenserOptions options;
        options.surface = list;
        options.variant = variant;
        Condenser condenser(game, box.get(), options);
        std::vector<UObject*> slots;
        for (int i = 0; i < 8; ++i) slots.push_back(box->slot(i));
        reflection::call_with_object_array(list.widget(), u"SetCharacterSlots", slots);
        list.show(8, std::nullopt);
        return condenser;
    }
    Game game;
    std::unique_ptr<Palbox> box;
};

// The mod reads Model, BasePalHandle and BasePalSlot as object properties, and
// CurrentConsumePalSlots as an array of objects. The page functions and "On Click Slot" must be
// script functions, the latter taking one plain object input.
TEST_P(CondenserTest, ItsPropertiesAndFunctionsHaveTheKindsAModReads) {
    Condenser condenser = make();
    UObject* widget = condenser.widget();
    EXPECT_EQ(widget->GetClassPrivate()->GetName(), u"WBP_IngameMenu_PalCondense_C");
    EXPECT_TRUE(widget->GetClassPrivate()->IsChildOf(game.pal_user_widget));
    for (const char16_t* name : {u"Model", u"BasePalHandle", u"BasePalSlot"})
        EXPECT_TRUE(is_object_property(widget->GetPropertyByNameInChain(name))) << narrow(name);
    const FProperty* consume = widget->GetPropertyByNameInChain(u"CurrentConsumePalSlots");
    ASSERT_TRUE(consume && consume->IsA(FArrayProperty::StaticClass()));
    EXPECT_TRUE(is_object_property(static_cast<const FArrayProperty*>(consume)->GetInner()));
    EXPECT_EQ(object_property(widget, u"Model"), condenser.model());
    for (const char16_t* name : {u"OnePageSelect", u"OnePageUnselect", u"On Click Slot"}) {
        UFunction* f = widget->GetFunctionByNameInChain(name);
        ASSERT_NE(f, nullptr) << narrow(name);
        EXPECT_EQ(f->GetFunctionFlags() & FUNC_Native, 0u);
        EXPECT_EQ(f->GetFunc419(), ScriptExecutionEntry());
    }
    const std::vector<FProperty*> click = parameters(widget->GetFunctionByNameInChain(u"On Click Slot"));
    ASSERT_EQ(click.size(), 1u);
    EXPECT_TRUE(is_object_property(click[0]) && is_plain_input(click[0]));

    // Constructing a condenser without a Palbox throws.
    EXPECT_EQ(thrown([&] { Condenser(game, nullptr); }), "a condenser needs a Palbox");
}

TEST_P(CondenserTest, PageSelectClicksEachDisplayedEnabledChildThatIsNoResourceAndUnselectTheOthers) {
    Condenser condenser = make();
    ResultSurface list = condenser.surface();
    // Setting base 2 copies slot 2's Handle into BasePalHandle and disables child 2, but leaves
    // BasePalSlot unset.
    condenser.set_base(2);
    EXPECT_EQ(object_property(condenser.widget(), u"BasePalHandle"), object_property(box->slot(2), u"Handle"));
    EXPECT_FALSE(list.enabled(2));
    EXPECT_EQ(condenser.base_slot(), std::nullopt) << "the game never writes BasePalSlot";

    // Clicking child 4 first makes it a resource. page_select then clicks the displayed, enabled,
    // non-resource children with a creature in position order: 0, 1, 3, 5, 6, 7. That gives clicks
    // [4, 0, 1, 3, 5, 6, 7], and resources and consumed in the same order.
    EXPECT_TRUE(condenser.click(4));
    EXPECT_TRUE(condenser.page_select());
    EXPECT_EQ(condenser.clicks(), (std::vector<int>{4, 0, 1, 3, 5, 6, 7}))
        << "the base's child is disabled, child 4 is a resource, 8 has no creature, 9 is collapsed";
    EXPECT_EQ(condenser.resources(), (std::vector<int>{4, 0, 1, 3, 5, 6, 7}));
    EXPECT_EQ(condenser.consumed(), (std::vector<int>{4, 0, 1, 3, 5, 6, 7}));
    // The model's GetResourceSlots reports the matching box slots in the same order the clicks
    // made them.
    const std::vector<UObject*> model_says = reflection::call_object_array(condenser.model(), u"GetResourceSlots", 100);
    EXPECT_EQ(model_says, (std::vector<UObject*>{box->slot(4), box->slot(0), box->slot(1), box->slot(3), box->slot(5), box->slot(6),
                                                 box->slot(7)}));

    // A new base: the old base's child is enabled again, the new one's disabled.
    condenser.set_base(5);
    // page_unselect clicks every resource except the new base's child, which is disabled, and goes
    // in position order 0, 1, 3, 4, 6, 7. Only child 5 remains a resource and consumed.
    EXPECT_TRUE(list.enabled(2));
    EXPECT_FALSE(list.enabled(5));
    condenser.clear_clicks();
    EXPECT_TRUE(condenser.page_unselect());
    EXPECT_EQ(condenser.clicks(), (std::vector<int>{0, 1, 3, 4, 6, 7}));
    EXPECT_EQ(condenser.resources(), (std::vector<int>{5}));
    EXPECT_EQ(condenser.consumed(), (std::vector<int>{5}));
    // Clearing the base nulls BasePalHandle and re-enables the child that was the base.
    condenser.set_base(std::nullopt);
    EXPECT_EQ(object_property(condenser.widget(), u"BasePalHandle"), nullptr);
    EXPECT_TRUE(list.enabled(5));

    // A click on a disabled child is received and changes nothing.
    list.set_enabled(6, false);
    condenser.clear_clicks();
    EXPECT_TRUE(condenser.click(6));
    EXPECT_EQ(condenser.clicks(), std::vector<int>{6});
    EXPECT_EQ(condenser.resources(), (std::vector<int>{5}));
}

TEST_P(CondenserTest, ScriptPreCallbacksSeeAndMayPreventTheGamesOwnCalls) {
    Condenser condenser = make();
    int clicks_seen = 0;
    bool prevent_page = false;
    // The pre-callback counts this condenser's "On Click Slot" calls. It reads the clicked child
    // from the frame's first parameter and prevents the call for child 1. OnePageSelect itself is
    // prevented only once prevent_page is set.
    ScriptCallback pre(true, [&](CallbackIterationData& data, UObject* context, FFrame& stack) {
        if (context != condenser.widget()) return;
        const std::u16string name = stack.GetNode()->GetName();
        if (name == u"On Click Slot") {
            ++clicks_seen;
            const FProperty* slot_widget = parameters(stack.GetNode()).at(0);
            const UObject* child =
                static_cast<const FObjectPropertyBase*>(slot_widget)->GetObjectPropertyValue(stack.GetLocals() + slot_widget->GetOffset_Internal());
            if (child == condenser.surface().child(1)) data.PreventOriginalFunctionCall();
        }
        if (name == u"OnePageSelect" && prevent_page) data.PreventOriginalFunctionCall();
    });
    EXPECT_TRUE(condenser.page_select());
    // page_select clicks children 0..7, so 8 calls are seen, but child 1's body never runs and it
    // is missing from clicks and resources.
    EXPECT_EQ(clicks_seen, 8);
    EXPECT_EQ(condenser.clicks(), (std::vector<int>{0, 2, 3, 4, 5, 6, 7})) << "the prevented click never reached the body";
    prevent_page = true;
    // page_unselect clicks the seven resources (0 and 2..7), taking the count to 15. The prevented
    // page_select returns false and clicks nothing.
    EXPECT_TRUE(condenser.page_unselect());
    EXPECT_FALSE(condenser.page_select());
    EXPECT_EQ(clicks_seen, 15) << "page unselect clicked the seven resources; the prevented page select nothing";
}

TEST_P(CondenserTest, TheGameReadsTheConsumedSlotsFromThePropertyTheModRewrites) {
    Condenser condenser = make();
    ResultSurface list = condenser.surface();
    UObject* widget = condenser.widget();
    const auto* consume = static_cast<const FArrayProperty*>(widget->GetPropertyByNameInChain(u"CurrentConsumePalSlots"));
    // The property's value is overlaid as a layout::ScriptArray so the test can rewrite its
    // storage exactly as a mod does.
    auto& array = *static_cast<layout::ScriptArray*>(consume->ContainerPtrToValuePtr<void>(widget));
    EXPECT_TRUE(condenser.click(0));
    EXPECT_TRUE(condenser.click(1));
    // The mod's rewrite: destroy the elements, free, allocate anew through the host allocator.
    consume->DestroyValue(&array);
    array.ResizeAllocation(2, sizeof(UObject*), alignof(UObject*));
    const auto* inner = static_cast<const FObjectPropertyBase*>(consume->GetInner());
    inner->SetObjectPropertyValue(array.Data, list.child(3));
    inner->SetObjectPropertyValue(static_cast<uint8*>(array.Data) + sizeof(UObject*), list.child(1));
    array.ArrayNum = 2;
    EXPECT_EQ(condenser.consumed(), (std::vector<int>{3, 1}));
    // A game click on child 1 removes it from the rewritten array, giving {3}. The mod's click on
    // child 5 through ProcessEvent appends it, giving {3, 5}.
    EXPECT_TRUE(condenser.click(1));
    EXPECT_EQ(condenser.consumed(), std::vector<int>{3}) << "the click took child 1 out of what the mod wrote";
    call_with_object(widget, u"On Click Slot", list.child(5));  // the mod's click, through ProcessEvent
    EXPECT_EQ(condenser.consumed(), (std::vector<int>{3, 5}));

    // The mod's base slot mark, and the base marks through the children.
    const auto* base_slot = static_cast<const FObjectPropertyBase*>(widget->GetPropertyByNameInChain(u"BasePalSlot"));
    // Writing BasePalSlot directly makes base_slot report the child's position, 7. The mod's
    // AnmEvent_BasePal on that child shows in base_marks.
    base_slot->SetObjectPropertyValue(base_slot->ContainerPtrToValuePtr<void>(widget), list.child(7));
    EXPECT_EQ(condenser.base_slot(), std::optional<int>(7));
    call_with_bool(list.child(7), u"AnmEvent_BasePal", true);
    EXPECT_EQ(condenser.base_marks()[7], std::optional<bool>(true));

    // Read-backs after the list, a child and the condenser are gone.
    destroy_object(list.child(5));
    destroy_object(list.widget());
    destroy_object(widget);
    EXPECT_EQ(condenser.consumed(), std::vector<int>{}) << "the destroyed condenser's array was freed";
    EXPECT_EQ(condenser.base_slot(), std::optional<int>(7));
    EXPECT_EQ(condenser.resources(), (std::vector<int>{0, 5}));
    EXPECT_EQ(condenser.clicks(), (std::vector<int>{0, 1, 1, 5}));
    EXPECT_EQ(thrown([&] { condenser.page_select(); }), "the condenser is destroyed");
}

TEST_P(CondenserTest, OnClickRunsLastAndTheGameStopsWhenItsCondenserGoes) {
    Condenser condenser = make();
    std::vector<UObject*> dead_contexts;
    // The pre-callback collects every script call made on a destroyed context; the test requires
    // there be none.
    ScriptCallback pre(true, [&](CallbackIterationData&, UObject* context, FFrame&) {
        if (is_destroyed(context)) dead_contexts.push_back(context);
    });
    std::vector<int> during;
    // The click callback runs after each click is recorded. Its exception at position 1 is
    // collected into errors and the walk goes on. Destroying the widget at position 3 ends the
    // walk, so positions 0..3 are visited and become resources.
    condenser.on_click([&](int pos) {
        during.push_back(pos);
        EXPECT_EQ(condenser.clicks().back(), pos) << "the click is recorded before the callback";
        if (pos == 1) throw std::runtime_error("deliberate failure at 1");
        if (pos == 3) destroy_object(condenser.widget());
    });
    EXPECT_TRUE(condenser.page_select());
    EXPECT_EQ(during, (std::vector<int>{0, 1, 2, 3})) << "the walk ends with its condenser";
    EXPECT_EQ(condenser.errors(), std::vector<std::string>{"deliberate failure at 1"});
    EXPECT_EQ(condenser.resources(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(dead_contexts.empty()) << "no game call on a destroyed condenser";
}

TEST_P(CondenserTest, WithoutItsModelTheCondenserStillTogglesItsConsumedSlots) {
    Condenser condenser = make();
    // With Model cleared, page_select still toggles children 0..7 into the consumed slots, but
    // nothing becomes a resource. page_unselect then has nothing to click, and clicks stays at 8.
    condenser.set_model(false);
    EXPECT_EQ(object_property(condenser.widget(), u"Model"), nullptr);
    EXPECT_TRUE(condenser.page_select());
    EXPECT_EQ(condenser.resources(), std::vector<int>{});
    EXPECT_EQ(condenser.consumed(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(condenser.page_unselect());
    EXPECT_EQ(condenser.clicks().size(), 8u) << "without a model nothing is a resource: unselect clicks nothing";
    condenser.set_model(true);
    EXPECT_EQ(object_property(condenser.widget(), u"Model"), condenser.model());
}

// own_page_select is a subclass with the same class name and its own OnePageSelect, sharing "On
// Click Slot", and it still clicks all 8 children. no_base_handle lacks BasePalHandle, yet
// set_base still disables the base's child.
TEST_P(CondenserTest, VariantsChangeWhatTheirClassSays) {
    Condenser standard = make();
    UFunction* standard_select = standard.widget()->GetFunctionByNameInChain(u"OnePageSelect");

    Condenser own = make(CondenserVariant::own_page_select);
    UClass* own_class = own.widget()->GetClassPrivate();
    EXPECT_TRUE(own_class->IsChildOf(standard.widget()->GetClassPrivate()));
    EXPECT_EQ(own_class->GetName(), u"WBP_IngameMenu_PalCondense_C");
    UFunction* own_select = own.widget()->GetFunctionByNameInChain(u"OnePageSelect");
    EXPECT_NE(own_select, standard_select);
    EXPECT_EQ(own.widget()->GetFunctionByNameInChain(u"On Click Slot"), standard.widget()->GetFunctionByNameInChain(u"On Click Slot"));
    EXPECT_TRUE(own.page_select());
    EXPECT_EQ(own.clicks().size(), 8u);

    Condenser no_handle = make(CondenserVariant::no_base_handle);
    EXPECT_EQ(no_handle.widget()->GetPropertyByNameInChain(u"BasePalHandle"), nullptr);
    no_handle.set_base(3);
    EXPECT_FALSE(no_handle.surface().enabled(3));

    // When CurrentConsumePalSlots is a single object, a click replaces its value and a second
    // click on the same child clears it: 2, then 4, then empty.
    Condenser single = make(CondenserVariant::consume_not_array);
    EXPECT_TRUE(is_object_property(single.widget()->GetPropertyByNameInChain(u"CurrentConsumePalSlots")));
    EXPECT_TRUE(single.click(2));
    EXPECT_EQ(single.consumed(), std::vector<int>{2});
    EXPECT_TRUE(single.click(4));
    EXPECT_EQ(single.consumed(), std::vector<int>{4});
    EXPECT_TRUE(single.click(4));
    EXPECT_EQ(single.consumed(), std::vector<int>{});

    // A list whose children have no IsEnableClick: the game keeps the flag itself.
    Condenser hidden = make(CondenserVariant::standard, ChildVariant::no_enable_click);
    hidden.set_base(0);
    EXPECT_TRUE(hidden.page_select());
    EXPECT_EQ(hidden.clicks(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

// Runs every condenser test on both layouts, naming the instantiations UE5_1 and UE4_22.
INSTANTIATE_TEST_SUITE_P(Engines, CondenserTest, ::testing::Values(5, 4),
                         [](const auto& info) { return info.param == 5 ? std::string("UE5_1") : std::string("UE4_22"); });

}  // namespace
