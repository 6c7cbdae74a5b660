// The action bindings, widget activation, the HUD, the bridge, the Expedition, the inspection
// screen and slot widgets, checked the way a mod meets them: functions found by name, parameters filled by kind, calls through ProcessEvent,
// the returned handle copied out and given back by reference.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "game_parms.hpp"
#include "host/hooks.hpp"
#include "host/lua.hpp"
#include "host_model/model.hpp"
#include "lumora/reflection/binders.hpp"
#include "lumora/reflection/calls.hpp"
#include "lumora/reflection/param_block.hpp"
#include "lumora/sim/actions.hpp"
#include "lumora/sim/palbox.hpp"
#include "lumora/sim/screens.hpp"

namespace {

using namespace host_model;
using namespace lumora::sim;

// An Expedition whose class declares its own ActivateWidget.
ExpeditionOptions own_activate_options() {
    // Only own_activate is changed here; every other option keeps the default of
    // ExpeditionOptions, so a plain Expedition and this twin can be compared side by side.
    ExpeditionOptions options;
    options.own_activate = true;
    return options;
}

namespace reflection = lumora::reflection;

// A plain input has CPF_Parm set and both CPF_OutParm and CPF_ReturnParm clear. The by-reference
// handle of UnregisterActionBinding carries CPF_OutParm (the first test checks its flags), so it
// never counts as plain, while a by-value struct parameter does.
bool is_plain_input(const FProperty* p) {
    return p->HasAnyPropertyFlags(CPF_Parm) && !p->HasAnyPropertyFlags(CPF_OutParm | CPF_ReturnParm);
}

// A copy of a handle struct value, owned: constructed, copied into, destroyed once.
class HandleValue {
public:
    // The storage is counted in 16-byte chunks, size / 16 + 1 of them: a 24-byte struct gets 2
    // chunks (32 bytes), and a 32-byte struct gets 3 (48 bytes), one more than it needs but never
    // too few. InitializeStruct must run before CopyScriptStruct, because the copy assigns into
    // members such as the Tag string, which must already be constructed.
    HandleValue(const UScriptStruct* type, const void* source) : type_(type), storage_(static_cast<std::size_t>(type->GetStructureSize()) / 16 + 1) {
        type_->InitializeStruct(data());
        type_->CopyScriptStruct(data(), source);
    }
    // DestroyStruct runs once per HandleValue. Copying is deleted so that no second object can
    // destroy the same storage again.
    ~HandleValue() { type_->DestroyStruct(data()); }
    HandleValue(const HandleValue&) = delete;
    HandleValue& operator=(const HandleValue&) = delete;

    // The vector is sized once in the constructor and never resized, so this pointer stays valid
    // for the object's life.
    uint8* data() { return reinterpret_cast<uint8*>(storage_.data()); }
    // Walks the struct's members and reads four bytes at the offset of the first one whose name
    // matches. The member's type is not checked, and -1 comes back both for a missing name and for
    // a member that really holds -1; the tests ask only for Id.
    int32 member(const char16_t* name) {
        for (FProperty* p : parameters_of_struct())
            if (p->GetFName() == FName(name)) return *reinterpret_cast<int32*>(data() + p->GetOffset_Internal());
        return -1;
    }
    // The string's view is copied into an owned std::u16string, so the result stays usable after
    // the HandleValue is destroyed. A struct without a Tag member gives an empty string.
    std::u16string tag() {
        for (FProperty* p : parameters_of_struct())
            if (p->GetFName() == FName(u"Tag")) return std::u16string(reinterpret_cast<layout::String*>(data() + p->GetOffset_Internal())->view());
        return u"";
    }

private:
    // Follows the struct's child-property chain from GetChildProperties through
    // GetNextFFieldUnsafe, in declaration order, treating each field as an FProperty.
    std::vector<FProperty*> parameters_of_struct() {
        std::vector<FProperty*> out;
        for (FField* f = type_->GetChildProperties(); f; f = f->GetNextFFieldUnsafe()) out.push_back(static_cast<FProperty*>(f));
        return out;
    }
    const UScriptStruct* type_;
    // The 16-byte alignment of Chunk gives the whole buffer at least that alignment, whatever the
    // handle struct's members need, which a plain byte vector would not ensure.
    struct alignas(16) Chunk {
        uint8 bytes[16];
    };
    std::vector<Chunk> storage_;
};

// The mod's registration: parameters by kind, ProcessEvent, the returned handle copied out.
std::unique_ptr<HandleValue> register_binding(UObject* widget, const char16_t* action, UObject* target, const char16_t* function,
                                              const char16_t* register_name = u"RegisterActionBinding") {
    // The parameter block holds the named function's parameter memory. The inputs are then filled
    // by kind, not by name: the action as the name input, true as the bool (read back as display),
    // and 1 as the integer input (read back as event 1). A failed bind only marks the test as
    // failed; the call still goes ahead.
    reflection::ParamBlock block = reflection::prepare_call(widget, register_name);
    UFunction* f = block.function();
    EXPECT_TRUE(reflection::bind_name_input(block, FName(action)));
    EXPECT_TRUE(reflection::bind_bool_input(block, true));
    EXPECT_TRUE(reflection::bind_integer_input(block, 1));
    // Every plain delegate input gets the same target object and function name. The callback is
    // set by writing its bytes straight into the block, since the binders used above take only
    // names, bools and integers.
    for (FProperty* p : parameters_of(f))
        if (is_plain_input(p) && p->IsA(FDelegateProperty::StaticClass())) {
            layout::ScriptDelegate delegate;
            // The target is held through a weak pointer. After the target is destroyed, a press
            // finds no live object, and the binding reports a null object instead of calling into
            // freed memory.
            delegate.Object = FWeakObjectPtr(target);
            delegate.FunctionName = FName(function);
            std::memcpy(block.place(p), &delegate, sizeof delegate);
        }
    // The native register function runs on the widget through ProcessEvent, the same route the mod
    // takes, so the call journal records it as a ProcessEvent call.
    widget->ProcessEvent(f, block.data());
    // The cast relies on the standard register shape, whose return value is the handle struct; the
    // first test checks that shape before anyone relies on it.
    const auto* ret = static_cast<const FStructProperty*>(f->GetReturnProperty());
    // The returned handle is copied out before the block goes out of scope. The block's own copy
    // is then destroyed along with the block, which is why each registration adds one
    // initialization and one destruction to the function's struct counts.
    return std::make_unique<HandleValue>(ret->GetStruct(), block.place(ret));
}

// The path is copied into a std::u16string so that FindObject receives a null-terminated string;
// the caller casts the result to the handle's struct type.
const UScriptStruct* handle_struct() {
    return static_cast<const UScriptStruct*>(UObjectGlobals::FindObject(std::u16string(kHandleStruct).c_str()));
}

// The mod's unregistration: the handle copied into the by-reference struct parameter.
void unregister_binding(UObject* widget, HandleValue& handle) {
    // The block is prepared on whatever UnregisterActionBinding the widget's class chain answers,
    // so on a broken twin class this finds the twin's function.
    reflection::ParamBlock block = reflection::prepare_call(widget, u"UnregisterActionBinding");
    // The search looks only for a non-const by-reference parameter of the handle struct type. If
    // it finds none, ASSERT_NE returns from this helper before anything is copied or called.
    FStructProperty* ref = reflection::find_ref_struct_parameter(block.function(), handle_struct());
    ASSERT_NE(ref, nullptr);
    // CopyCompleteValue writes the whole handle, Id and Tag alike, into the block, so the widget
    // sees the exact value its register call returned.
    ref->CopyCompleteValue(block.place(ref), handle.data());
    widget->ProcessEvent(block.function(), block.data());
}

// occupied 1.0 fills the box. The tests read handles from slots 1 to 11 and expect slot 4 not to
// be empty before it is cleared.
PalboxOptions full_box(int slots) {
    PalboxOptions options;
    options.slots = slots;
    options.occupied = 1.0;
    return options;
}

class ActionsTest : public ::testing::Test {
public:
    // Each test first resets the world, then turns the call journal on before building the game,
    // so every call made from here on is recorded. Tests that count calls clear the journal just
    // before the part they count.
    void SetUp() override {
        reset_world();
        enable_call_journal(true);
        game = build_game();
        // A 60-slot box has indices 0 to 59; the slot-widget test expects index 60 to throw.
        box = std::make_unique<Palbox>(game, full_box(60));
    }
    Game game;
    // The box is built from game in SetUp, so game must be assigned first.
    std::unique_ptr<Palbox> box;
};

// --- the binding game ------------------------------------------------------------------------------

TEST_F(ActionsTest, TheRegisterAndUnregisterFunctionsHaveTheParameterKindsAModFillsByKind) {
    // Both register functions must offer what register_binding fills by kind: one plain name
    // input, a bool, an enum input over a byte, a delegate taking no parameters, and the handle
    // struct as the return value.
    UObject* widget = Condenser(game, box.get()).widget();
    for (const char16_t* name : {u"RegisterActionBinding", u"RegisterActionBindingPersistent"}) {
        SCOPED_TRACE(narrow(name));
        UFunction* f = widget->GetFunctionByNameInChain(name);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->GetFunctionFlags() & FUNC_Native);
        // The function's outer is PalUserWidget itself, so widget classes inherit it rather than
        // declaring their own copy.
        EXPECT_EQ(f->GetOuterPrivate(), game.pal_user_widget);
        const FProperty* action = parameter_named(f, u"ActionName");
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->IsA(FNameProperty::StaticClass()) && is_plain_input(action));
        EXPECT_TRUE(parameter_named(f, u"bDisplay")->IsA(FBoolProperty::StaticClass()));
        // bind_integer_input writes 1 into this enum property; its underlying byte property is
        // what receives the value.
        const auto* event = static_cast<const FEnumProperty*>(parameter_named(f, u"InputEvent"));
        ASSERT_TRUE(event->IsA(FEnumProperty::StaticClass()));
        EXPECT_TRUE(event->GetUnderlyingProperty()->IsA(FByteProperty::StaticClass()));
        const auto* callback = static_cast<const FDelegateProperty*>(parameter_named(f, u"Callback"));
        ASSERT_TRUE(callback->IsA(FDelegateProperty::StaticClass()));
        // The delegate's signature function declares no parameters, so a handler is called with
        // nothing to fill.
        EXPECT_TRUE(parameters_of(callback->GetSignatureFunction()).empty());
        const auto* ret = static_cast<const FStructProperty*>(f->GetReturnProperty());
        ASSERT_TRUE(ret && ret->IsA(FStructProperty::StaticClass()));
        EXPECT_EQ(ret->GetStruct()->GetPathName(), kHandleStruct);
    }
    UFunction* unregister = widget->GetFunctionByNameInChain(u"UnregisterActionBinding");
    ASSERT_NE(unregister, nullptr);
    // UnregisterActionBinding must return nothing and take exactly one parameter: a reference
    // (Parm, OutParm and ReferenceParm) without ConstParm. find_ref_struct_parameter accepts only
    // that shape, as the broken-shape tests show.
    EXPECT_EQ(unregister->GetReturnProperty(), nullptr);
    const std::vector<FProperty*> params = parameters_of(unregister);
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0]->GetPropertyFlags() & (CPF_Parm | CPF_OutParm | CPF_ReferenceParm | CPF_ConstParm),
              CPF_Parm | CPF_OutParm | CPF_ReferenceParm);
}

// Three registrations on one widget: two on UITab, one aimed at the widget itself and one at
// another Expedition, plus one on UICancel aimed at the other Expedition.
TEST_F(ActionsTest, PressRunsTheLiveDelegatesInOrderAndUnregisterRemovesTheHandlesBinding) {
    Condenser condenser(game, box.get());
    Expedition other(game, box.get());
    UObject* widget = condenser.widget();
    ActionWidget actions(game, widget);
    UFunction* register_fn = widget->GetFunctionByNameInChain(u"RegisterActionBinding");
    UFunction* unregister_fn = widget->GetFunctionByNameInChain(u"UnregisterActionBinding");
    // The counts are taken before registering, so only the differences caused by this test's three
    // registrations are checked at the end.
    const StructValueCounts register_before = parameter_value_counts(register_fn);

    auto own = register_binding(widget, u"UITab", widget, u"OnePageSelect");
    auto foreign = register_binding(widget, u"UITab", other.widget(), u"OnCancel");
    auto elsewhere = register_binding(widget, u"UICancel", other.widget(), u"OnEscape");
    // Each registration gets its own Id, even for the same action on the same widget.
    EXPECT_NE(own->member(u"Id"), foreign->member(u"Id"));
    EXPECT_FALSE(own->tag().empty());
    ASSERT_EQ(actions.bindings().size(), 3u);
    EXPECT_EQ(actions.bindings(u"uitab").size(), 2u);  // names compare without letter case
    // Bindings are listed in registration order, so the first one is the widget's own
    // OnePageSelect.
    EXPECT_EQ(actions.bindings()[0].id, own->member(u"Id"));
    EXPECT_TRUE(actions.bindings()[0].display);
    EXPECT_EQ(actions.bindings()[0].event, 1);

    // The two UITab handlers run in registration order. ran_own is true because one of the
    // bindings targets the pressed widget itself; UICancel's handler does not run.
    PressResult pressed = actions.press(u"UITab");
    EXPECT_TRUE(pressed.ran_own);
    EXPECT_EQ(pressed.handlers, (std::vector<std::u16string>{u"WBP_IngameMenu_PalCondense_C:OnePageSelect", u"WBP_PalExpedition_C:OnCancel"}));
    EXPECT_EQ(other.handler_runs(u"OnCancel"), 1);
    EXPECT_EQ(other.handler_runs(u"OnEscape"), 0);

    // The first unregister removes the own binding and counts no miss. The second finds no binding
    // with that handle and only raises the miss count.
    unregister_binding(widget, *own);
    EXPECT_EQ(actions.bindings(u"UITab").size(), 1u);
    EXPECT_EQ(actions.unregister_misses(), 0);
    unregister_binding(widget, *own);  // a handle the widget no longer holds
    EXPECT_EQ(actions.unregister_misses(), 1);
    // Only the foreign binding is left, so the widget's own handler no longer runs.
    pressed = actions.press(u"UITab");
    EXPECT_FALSE(pressed.ran_own);
    EXPECT_EQ(pressed.handlers.size(), 1u);

    // A delegate whose object is gone is skipped.
    destroy_object(other.widget());
    // The UITab binding to the destroyed Expedition stays listed but is skipped on press. The
    // UICancel binding likewise shows a null object.
    EXPECT_TRUE(actions.press(u"UITab").handlers.empty());
    EXPECT_EQ(actions.bindings(u"UICancel").at(0).object, nullptr);

    // Three registrations give three initializations and three destructions of struct values;
    // unregistering must leave its own counts balanced too.
    const StructValueCounts register_after = parameter_value_counts(register_fn);
    EXPECT_EQ(register_after.initialized - register_before.initialized, 3);
    EXPECT_EQ(register_after.destroyed - register_before.destroyed, 3);
    const StructValueCounts unregister_counts = parameter_value_counts(unregister_fn);
    EXPECT_EQ(unregister_counts.initialized, unregister_counts.destroyed);
}

// Bindings are kept per widget. A persistent registration on the shop is invisible to the display,
// and a press on the display runs nothing.
TEST_F(ActionsTest, BindingsBelongToTheirWidgetAndThePersistentFunctionMarksThem) {
    MerchantShop shop(game);
    MerchantDisplay display(game);
    auto persistent = register_binding(shop.widget(), u"UIEscape", shop.widget(), u"ToSellMode", u"RegisterActionBindingPersistent");
    EXPECT_TRUE(ActionWidget(game, shop.widget()).bindings().at(0).persistent);
    EXPECT_TRUE(ActionWidget(game, display.widget()).bindings().empty());
    EXPECT_TRUE(ActionWidget(game, display.widget()).press(u"UIEscape").handlers.empty());
    // The shop's handle, given to the display, counts as a miss on the display and leaves the
    // shop's single binding in place.
    unregister_binding(display.widget(), *persistent);  // not the display's handle
    EXPECT_EQ(ActionWidget(game, display.widget()).unregister_misses(), 1);
    EXPECT_EQ(ActionWidget(game, shop.widget()).bindings().size(), 1u);
    // The shop's binding targets the shop itself, so ran_own is set, and the first call the shop
    // records is ToSellMode.
    const PressResult pressed = ActionWidget(game, shop.widget()).press(u"UIEscape");
    EXPECT_TRUE(pressed.ran_own);
    EXPECT_EQ(shop.calls().at(0).function, u"ToSellMode");
    // An ActionWidget over a box slot is refused with std::runtime_error.
    EXPECT_THROW(ActionWidget(game, box->slot(0)), std::runtime_error);
}

// What a broken unregistration looks like to a mod, shape by shape.
TEST_F(ActionsTest, BreakUnregisterSwapsToASameNamedTwinAndMendGivesTheClassBack) {
    // Each broken shape is paired with a check on what the twin's UnregisterActionBinding
    // declares: a by-value plain input, a const parameter, a second reference parameter, or a
    // struct of another type than the handle.
    const struct {
        UnregisterShape shape;
        std::function<bool(const std::vector<FProperty*>&)> declares;
    } cases[] = {
        {UnregisterShape::by_value, [](const std::vector<FProperty*>& p) { return p.size() == 1 && is_plain_input(p[0]); }},
        {UnregisterShape::const_ref, [](const std::vector<FProperty*>& p) { return p.size() == 1 && p[0]->HasAnyPropertyFlags(CPF_ConstParm); }},
        {UnregisterShape::two_refs,
         [](const std::vector<FProperty*>& p) { return p.size() == 2 && p[1]->HasAnyPropertyFlags(CPF_ReferenceParm); }},
        {UnregisterShape::other_struct,
         [](const std::vector<FProperty*>& p) {
             // The cast assumes the single parameter of this shape is a struct property, as
             // other_struct declares it.
             return p.size() == 1 && static_cast<FStructProperty*>(p[0])->GetStruct()->GetPathName() != kHandleStruct;
         }},
    };
    Condenser condenser(game, box.get());
    UObject* widget = condenser.widget();
    // The original class is kept so that mend can be checked to restore exactly this class after
    // each case.
    UClass* original = widget->GetClassPrivate();
    ActionWidget actions(game, widget);
    // One registration made before the loop must survive every break and mend; the final
    // unregister shows it still works.
    auto handle = register_binding(widget, u"UITab", widget, u"OnePageSelect");
    for (const auto& c : cases) {
        // break_unregister swaps the widget's class for a twin with the same name but a different
        // outer, whose UnregisterActionBinding has the broken shape.
        actions.break_unregister(c.shape);
        UClass* twin = widget->GetClassPrivate();
        EXPECT_NE(twin, original);
        EXPECT_EQ(twin->GetName(), original->GetName());
        EXPECT_NE(twin->GetOuterPrivate(), original->GetOuterPrivate());
        EXPECT_TRUE(c.declares(parameters_of(widget->GetFunctionByNameInChain(u"UnregisterActionBinding"))));
        // The mod's search for the one handle reference finds none it can use.
        bool usable = false;
        // A lookup that throws and one that returns null both leave usable false, so either way of
        // finding nothing passes.
        try {
            usable = reflection::find_ref_struct_parameter(widget->GetFunctionByNameInChain(u"UnregisterActionBinding"), handle_struct()) != nullptr;
        } catch (const std::exception&) {
        }
        EXPECT_FALSE(usable);
        // Everything else still works: the register function, the page functions, presses.
        EXPECT_EQ(widget->GetFunctionByNameInChain(u"RegisterActionBinding")->GetOuterPrivate(), game.pal_user_widget);
        EXPECT_TRUE(condenser.page_unselect());
        EXPECT_TRUE(actions.press(u"UITab").ran_own);
        // mend swaps the original class back, so the next case starts from the same class and the
        // same working unregister.
        actions.mend();
        EXPECT_EQ(widget->GetClassPrivate(), original);
    }
    // With the original class back, the handle registered before the loop removes the only
    // binding.
    unregister_binding(widget, *handle);
    EXPECT_TRUE(actions.bindings().empty());
}

// --- register shapes (Expedition twins) --------------------------------------------------------------

TEST_F(ActionsTest, ExpeditionVariantsDeclareTheirShapeAndTheGamesSetupStillRegistersThroughTheBase) {
    // Each variant gives the Expedition's own class a RegisterActionBinding of another shape, with
    // a check on the parameter or return value that marks that shape.
    const struct {
        const char* name;
        std::function<bool(UFunction*)> declares;
    } cases[] = {
        {"byte_event", [](UFunction* f) { return parameter_named(f, u"InputEvent")->IsA(FByteProperty::StaticClass()); }},
        {"float_event", [](UFunction* f) { return parameter_named(f, u"InputEvent")->IsA(FFloatProperty::StaticClass()); }},
        {"two_bools", [](UFunction* f) { return parameter_named(f, u"bConsumeInput") != nullptr; }},
        {"two_delegates", [](UFunction* f) { return parameter_named(f, u"SecondCallback")->IsA(FDelegateProperty::StaticClass()); }},
        {"two_events",
         [](UFunction* f) {
             // For two_events the integer-input lookup must throw, and the case then also needs an
             // int Priority parameter. If the lookup succeeds, the case fails.
             try {
                 reflection::find_integer_input(f);
             } catch (const std::exception&) {
                 return parameter_named(f, u"Priority")->IsA(FIntProperty::StaticClass());
             }
             return false;
         }},
        {"two_names", [](UFunction* f) { return parameter_named(f, u"ContextName")->IsA(FNameProperty::StaticClass()); }},
        {"string_input", [](UFunction* f) { return parameter_named(f, u"ActionName")->IsA(FStrProperty::StaticClass()); }},
        {"object_input", [](UFunction* f) { return parameter_named(f, u"InputOwner")->IsA(FObjectPropertyBase::StaticClass()); }},
        {"no_action_name", [](UFunction* f) { return parameter_named(f, u"ActionName") == nullptr; }},
        {"no_return", [](UFunction* f) { return f->GetReturnProperty() == nullptr; }},
        {"int_return", [](UFunction* f) { return f->GetReturnProperty()->IsA(FIntProperty::StaticClass()); }},
        {"delegate_param",
         [](UFunction* f) { return parameters_of(static_cast<FDelegateProperty*>(parameter_named(f, u"Callback"))->GetSignatureFunction()).size() == 1; }},
        {"shadowed", [](UFunction* f) { return parameter_named(f, u"ActionName")->IsA(FNameProperty::StaticClass()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpeditionOptions options;
        // Each name in the table must be one that register_shape_named knows; its result is
        // dereferenced without a check.
        options.variant = *register_shape_named(c.name);
        Expedition expedition(game, box.get(), options);
        UObject* widget = expedition.widget();
        // The twin keeps the plain class name, but its outer is not the Expedition package, and
        // the RegisterActionBinding its chain answers is its own, not PalUserWidget's.
        EXPECT_EQ(widget->GetClassPrivate()->GetName(), u"WBP_PalExpedition_C");
        EXPECT_NE(std::u16string(widget->GetClassPrivate()->GetOuterPrivate()->GetPathName()), kExpeditionPackage);
        UFunction* own = widget->GetFunctionByNameInChain(u"RegisterActionBinding");
        EXPECT_NE(own->GetOuterPrivate(), game.pal_user_widget);
        EXPECT_TRUE(c.declares(own));
        // The journal is cleared so that only the registrations made by open are counted.
        clear_call_journal();
        EXPECT_TRUE(expedition.open());
        const ActionWidget actions(game, widget);
        ASSERT_EQ(actions.bindings().size(), 3u);
        // Even though the class declares its own shape, each of the three default registrations
        // goes to PalUserWidget's function, through ProcessEvent.
        int base_calls = 0;
        for (const CallRecord& call : call_journal())
            if (call.function->GetName() == u"RegisterActionBinding") {
                EXPECT_EQ(call.function->GetOuterPrivate(), game.pal_user_widget);
                EXPECT_EQ(call.via, CallVia::ProcessEvent);
                ++base_calls;
            }
        EXPECT_EQ(base_calls, 3);
    }
}

// The game variants: the world's own PalUserWidget functions in another shape.
TEST_F(ActionsTest, BaseShapesReplaceTheWorldsFunctionsAndTheSetupFillsWhatTheyDeclare) {
    // Each name replaces the world's own PalUserWidget RegisterActionBinding; default is included
    // so the standard path is checked the same way.
    for (const char* name : {"default", "byte_event", "float_event", "two_bools", "two_delegates", "two_events", "two_names", "string_input",
                             "object_input", "no_action_name", "no_return", "int_return", "delegate_param"}) {
        SCOPED_TRACE(name);
        // The function found before the swap must be destroyed by it, while the new one takes the
        // same path, so lookups by path keep working.
        UFunction* before = Condenser(game, box.get()).widget()->GetFunctionByNameInChain(u"RegisterActionBinding");
        set_base_register_shape(game, *register_shape_named(name));
        UFunction* now = Condenser(game, box.get()).widget()->GetFunctionByNameInChain(u"RegisterActionBinding");
        EXPECT_TRUE(is_destroyed(before));
        EXPECT_EQ(now->GetPathName(), u"/Script/Pal.PalUserWidget:RegisterActionBinding");
        // Only the no_return shape lacks a return value.
        EXPECT_EQ(now->GetReturnProperty() == nullptr, std::string(name) == "no_return");
        Expedition expedition(game, box.get());
        OpenOptions options;
        // A single action in the order makes the result one binding, which is easy to check for
        // each shape.
        options.order = {u"UITab"};
        expedition.open(options);
        const std::vector<ActionBinding> bindings = ActionWidget(game, expedition.widget()).bindings();
        ASSERT_EQ(bindings.size(), 1u);
        // Under no_action_name the setup has no name to fill, so the binding's action is empty.
        // The press below uses the binding's own action, so it still reaches OnTab.
        EXPECT_EQ(bindings[0].action, std::string(name) == "no_action_name" ? u"" : u"UITab");
        EXPECT_TRUE(bindings[0].display);
        EXPECT_EQ(bindings[0].function, u"OnTab");
        EXPECT_TRUE(ActionWidget(game, expedition.widget()).press(bindings[0].action).ran_own);
    }
    // shadowed cannot be a base shape: set_base_register_shape throws for it.
    EXPECT_THROW(set_base_register_shape(game, RegisterShape::shadowed), std::runtime_error);

    // Registration is set back to standard, but unregistration becomes const_ref on PalUserWidget
    // itself, so a handle can be obtained while the mod's search for a non-const reference finds
    // nothing.
    set_base_register_shape(game, RegisterShape::standard);
    set_base_unregister_shape(game, UnregisterShape::const_ref);
    Condenser condenser(game, box.get());
    auto handle = register_binding(condenser.widget(), u"UITab", condenser.widget(), u"OnePageSelect");
    UFunction* unregister = condenser.widget()->GetFunctionByNameInChain(u"UnregisterActionBinding");
    EXPECT_EQ(unregister->GetOuterPrivate(), game.pal_user_widget);
    EXPECT_EQ(reflection::find_ref_struct_parameter(unregister, handle_struct()), nullptr);
}

// --- the Expedition ----------------------------------------------------------------------------------

TEST_F(ActionsTest, ExpeditionOpenBindsItsHandlersInOrderAndClearsFirst) {
    // open registers the Expedition's handlers. on_register is called during each registration
    // with the action, the return value's memory and the owner.
    Expedition expedition(game, box.get());
    UObject* widget = expedition.widget();
    ActionWidget actions(game, widget);
    std::vector<std::u16string> seen;
    OpenOptions options;
    options.order = {u"UITab", u"UICancel"};
    // tab_other points the UITab binding at the tab target instead of the widget, so pressing
    // UITab must not run the widget's own handler.
    options.tab_other = true;
    options.on_register = [&](std::u16string_view action, uint8* value, UObject* owner) {
        EXPECT_NE(value, nullptr) << "the return value's memory, while the registration runs";
        EXPECT_EQ(owner, widget);
        // The binding exists while the registration's parameters live.
        EXPECT_EQ(ActionWidget(game, owner).bindings(action).size(), 1u);
        seen.emplace_back(action);
    };
    EXPECT_TRUE(expedition.open(options));
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"UITab", u"UICancel"}));
    const std::vector<ActionBinding> bindings = actions.bindings();
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0].object, expedition.tab_target());
    EXPECT_EQ(bindings[1].object, widget);
    EXPECT_EQ(bindings[1].function, u"OnCancel");

    // The tab press runs only the tab guide's OnTab; UICancel runs the widget's own OnCancel once.
    PressResult tab = actions.press(u"UITab");
    EXPECT_FALSE(tab.ran_own);
    EXPECT_EQ(tab.handlers, std::vector<std::u16string>{u"WBP_PalExpeditionTabGuide_C:OnTab"});
    EXPECT_TRUE(actions.press(u"UICancel").ran_own);
    EXPECT_EQ(expedition.handler_runs(u"OnCancel"), 1);

    // A default open clears first, so the two earlier bindings are gone and the default order
    // leaves three.
    EXPECT_TRUE(expedition.open());  // clears, then the default order
    EXPECT_EQ(actions.bindings().size(), 3u);
    // With clear off, the added UIEscape joins the one from the default order, giving two.
    OpenOptions keep;
    keep.clear = false;
    keep.order = {u"UIEscape"};
    expedition.open(keep);
    EXPECT_EQ(actions.bindings(u"UIEscape").size(), 2u);
    // UIConfirm is not an action open will bind, so it throws.
    keep.order = {u"UIConfirm"};
    EXPECT_THROW(expedition.open(keep), std::runtime_error);
}

// Each owner records its hovered slot under its own property name. The test reads that property by
// name, as a mod would, and checks that IsActivated reports what set_activated last set.
TEST_F(ActionsTest, HoveredSlotAndActivationAreWhatTheGameAnswers) {
    Expedition expedition(game, box.get());
    Condenser condenser(game, box.get());
    const struct {
        UObject* widget;
        const char16_t* property;
        std::function<void(UObject*)> hover;
        std::function<void(bool)> activate;
        UObject* child;
    } owners[] = {
        {expedition.widget(), u"CachedLastHoveredSlot", [&](UObject* o) { expedition.hover(o); }, [&](bool b) { expedition.set_activated(b); },
         expedition.surface().child(2)},
        {condenser.widget(), u"CachedSlot", [&](UObject* o) { condenser.hover(o); }, [&](bool b) { condenser.set_activated(b); },
         condenser.surface().child(2)},
    };
    for (const auto& owner : owners) {
        // The property is looked up on the class chain, and its value is read at its offset inside
        // the widget.
        const auto* p = static_cast<const FObjectPropertyBase*>(owner.widget->GetPropertyByNameInChain(owner.property));
        ASSERT_TRUE(p && p->IsA(FObjectPropertyBase::StaticClass()));
        owner.hover(owner.child);
        EXPECT_EQ(p->GetObjectPropertyValue(p->ContainerPtrToValuePtr<void>(owner.widget)), owner.child);
        // Hovering nothing must clear the cached slot to null.
        owner.hover(nullptr);
        EXPECT_EQ(p->GetObjectPropertyValue(p->ContainerPtrToValuePtr<void>(owner.widget)), nullptr);
        // IsActivated must be native so that ProcessEvent answers it without a script body.
        EXPECT_TRUE(lumora::reflection::prepare_call(owner.widget, u"IsActivated").function()->GetFunctionFlags() & FUNC_Native);
        for (const bool activated : {true, false}) {
            owner.activate(activated);
            reflection::ParamBlock block = reflection::prepare_call(owner.widget, u"IsActivated");
            owner.widget->ProcessEvent(block.function(), block.data());
            const auto* ret = static_cast<const FBoolProperty*>(block.function()->GetReturnProperty());
            // A bool property may be a bit inside a byte, so the byte at GetByteOffset is masked
            // with GetFieldMask. For a mask of 0x04 and the byte 0x05, the result is nonzero,
            // meaning true.
            EXPECT_EQ((static_cast<uint8*>(block.place(ret))[ret->GetByteOffset()] & ret->GetFieldMask()) != 0, activated);
        }
    }
}

// --- the HUD --------------------------------------------------------------------------------------

UObject* utility() { return UObjectGlobals::FindObject(u"/Script/Pal.Default__PalUtility"); }

// The mod's way to the monster-detail screen; answers the step that failed, or "" when shown.
std::string open_detail(UObject* owner, UObject* handle, const Game& game) {
    // Each failing step returns its own label and stops before ShowUI. Reaching ShowUI returns "",
    // whatever ShowUI then does; the Hud is checked for the result.
    UObject* service = reflection::call_object_with_object(utility(), u"GetHUDService", owner);
    if (!service) return "no service";
    reflection::ParamBlock create = reflection::prepare_call(service, u"CreateDispatchParameterForK2Node");
    UObject* inputs[] = {owner, game.monster_detail_parameter};
    // The owner and the monster-detail parameter class fill the object inputs. The reversed HUD
    // case expects this to succeed as well.
    reflection::bind_object_inputs(create, inputs);
    service->ProcessEvent(create.function(), create.data());
    const FProperty* ret = create.function()->GetReturnProperty();
    // The return value is checked to be an object property before it is read as one; the
    // integer-dispatch case stops here.
    if (!ret->IsA(FObjectPropertyBase::StaticClass())) return "dispatch not object";
    UObject* parameter = static_cast<const FObjectPropertyBase*>(ret)->GetObjectPropertyValue(create.place(ret));
    if (!parameter) return "no dispatch parameter";
    const auto* individual = static_cast<const FObjectPropertyBase*>(parameter->GetPropertyByNameInChain(u"IndividualHandle"));
    // The creature's handle goes into the dispatch parameter's IndividualHandle, where the HUD
    // reads the identity it shows.
    individual->SetObjectPropertyValue(individual->ContainerPtrToValuePtr<void>(parameter), handle);
    reflection::ParamBlock show = reflection::prepare_call(utility(), u"ShowUI");
    UObject* show_inputs[] = {owner, parameter};
    reflection::bind_object_inputs(show, show_inputs);
    // The integer 2 is the value the tests expect back as the shown entry's type.
    reflection::bind_integer_input(show, 2);
    utility()->ProcessEvent(show.function(), show.data());
    return "";
}

UObject* handle_at(const Palbox& box, int i) {
    // The slot's Handle property is read directly, without calling GetHandle; the slot test shows
    // that both give the same object.
    UObject* slot = box.slot(i);
    const auto* p = static_cast<const FObjectPropertyBase*>(slot->GetPropertyByNameInChain(u"Handle"));
    return p->GetObjectPropertyValue(p->ContainerPtrToValuePtr<void>(slot));
}

// Each HUD configuration either shows the detail or stops at the step its failure label names;
// nothing is shown on failure.
TEST_F(ActionsTest, TheDetailScreenOpensThroughTheHudWithTheHandlesIdentity) {
    const struct {
        const char* name;
        HudOptions options;
        std::string failure;
    } cases[] = {
        {"declared", {}, ""},
        {"reversed", {.reversed = true}, ""},
        {"no service", {.service = false}, "no service"},
        {"null dispatch", {.dispatch = DispatchShape::null}, "no dispatch parameter"},
        {"integer dispatch", {.dispatch = DispatchShape::not_object}, "dispatch not object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hud hud(game, c.options);
        // The Hud built here is the one the box's world answers as its HUD service.
        EXPECT_EQ(hud.service(), box->hud_service());
        EXPECT_EQ(open_detail(box->world_context(), handle_at(*box, 7), game), c.failure);
        const std::vector<ShownUi> shown = hud.shown();
        ASSERT_EQ(shown.size(), c.failure.empty() ? 1u : 0u);
        if (shown.empty()) continue;
        EXPECT_EQ(shown[0].type, 2);
        EXPECT_EQ(shown[0].owner, box->world_context());
        EXPECT_EQ(shown[0].handle, handle_at(*box, 7));
        // The shown entry carries the creature's own stable id, taken from the handle put into the
        // dispatch parameter.
        EXPECT_EQ(shown[0].stable_id, box->creature(7)->stable_id);
        EXPECT_EQ(shown[0].parameter_class, u"PalHUDDispatchParameter_MonsterDetail");
    }
    // After break_identity on slot 7, the detail still opens, and the id shown still matches what
    // the creature itself reports.
    box->break_identity(7);
    Hud hud(game, {});
    EXPECT_EQ(open_detail(box->world_context(), handle_at(*box, 7), game), "");
    EXPECT_EQ(hud.shown().at(0).stable_id, std::u16string(32, u'0') + u":" + std::u16string(32, u'0'));
    EXPECT_EQ(box->creature(7)->stable_id, hud.shown().at(0).stable_id);
}

TEST_F(ActionsTest, TheLiftModelAnswersLiftingAndOnShowUiErrorsAreKept) {
    Hud lifted(game, {.lifting = true});
    // The lift model answers IsLift from the Hud's current lifting flag, live, not a copy taken
    // when the model was fetched.
    UObject* lift = reflection::call_object(lifted.service(), u"GetLiftSlotModel");
    ASSERT_NE(lift, nullptr);
    EXPECT_TRUE(reflection::call_bool(lift, u"IsLift"));
    lifted.set_lifting(false);
    EXPECT_FALSE(reflection::call_bool(lift, u"IsLift"));
    // A Hud without a lift model answers null.
    Hud without(game, {.lift_model = false});
    EXPECT_EQ(reflection::call_object(without.service(), u"GetLiftSlotModel"), nullptr);
    int runs = 0;
    // The callback throws. open_detail still returns "", the callback ran once, and the Hud keeps
    // the error message instead of passing it on.
    without.on_show_ui([&](const ShownUi& shown) {
        ++runs;
        EXPECT_EQ(shown.type, 2);
        throw std::runtime_error("show failed");
    });
    EXPECT_EQ(open_detail(box->world_context(), handle_at(*box, 3), game), "");
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(without.errors(), std::vector<std::string>{"show failed"});
    // Only the most recently built Hud is the world's, so the lifted one shows nothing.
    EXPECT_TRUE(lifted.shown().empty());  // the most recent HUD is the world's
}

// --- slots and slot widgets -------------------------------------------------------------------------

TEST_F(ActionsTest, BoxSlotsAnswerIsEmptyAndGetHandle) {
    // IsEmpty and GetHandle follow the slot's content: after clear, the slot is empty and its
    // handle is null.
    UObject* slot = box->slot(4);
    EXPECT_FALSE(reflection::call_bool(slot, u"IsEmpty"));
    EXPECT_EQ(reflection::call_object(slot, u"GetHandle"), handle_at(*box, 4));
    box->clear(4);
    EXPECT_TRUE(reflection::call_bool(slot, u"IsEmpty"));
    EXPECT_EQ(reflection::call_object(slot, u"GetHandle"), nullptr);
}

// Each shape lays out the way to a slot differently. target_function says whether GetTargetSlot
// exists, out_only whether it answers through an out parameter, and handle_is_box_handle whether
// the handle found is the box's own.
TEST_F(ActionsTest, EverySlotWidgetShapeLeadsAModToTheCreaturesIdentity) {
    const struct {
        SlotWidgetShape shape;
        bool target_function;
        bool out_only;
        bool handle_is_box_handle;
    } cases[] = {
        {SlotWidgetShape::returns, true, false, true},        {SlotWidgetShape::out, true, true, true},
        {SlotWidgetShape::self_handle, false, false, true},   {SlotWidgetShape::handle_property, true, false, true},
        {SlotWidgetShape::individual, true, false, true},     {SlotWidgetShape::other_handle_class, true, false, false},
    };
    // The probe is used only to learn the property class of IndividualHandle, so that each handle
    // found can be checked against it.
    UObject* probe = new_object(game.monster_detail_parameter, nullptr, u"Probe");
    const auto* individual_property = static_cast<const FObjectPropertyBase*>(probe->GetPropertyByNameInChain(u"IndividualHandle"));
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.shape));
        SlotWidget widget(game, box.get(), 11, c.shape);
        UObject* target = widget.widget();
        UFunction* get_target = widget.widget()->GetFunctionByNameInChain(u"GetTargetSlot");
        // When GetTargetSlot is absent (the self_handle shape), the widget itself is taken as the
        // target.
        ASSERT_EQ(get_target != nullptr, c.target_function);
        if (get_target) {
            EXPECT_EQ(get_target->GetReturnProperty() == nullptr, c.out_only);
            target = c.out_only ? reflection::call_object_out(widget.widget(), u"GetTargetSlot")
                                : reflection::call_object(widget.widget(), u"GetTargetSlot");
        }
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target, widget.target());
        EXPECT_FALSE(reflection::call_bool(target, u"IsEmpty"));
        UObject* handle = nullptr;
        // The mod's fallback order is: the GetHandle function, then the Handle property, then the
        // target itself if it answers GetIndividualID.
        if (target->GetFunctionByNameInChain(u"GetHandle")) handle = reflection::call_object(target, u"GetHandle");
        else if (const FProperty* p = target->GetPropertyByNameInChain(u"Handle"))
            handle = static_cast<const FObjectPropertyBase*>(p)->GetObjectPropertyValue(p->ContainerPtrToValuePtr<void>(target));
        else if (target->GetFunctionByNameInChain(u"GetIndividualID")) handle = target;
        ASSERT_NE(handle, nullptr);
        // Under other_handle_class, the handle is neither the box's object nor of
        // IndividualHandle's class.
        EXPECT_EQ(handle == handle_at(*box, 11), c.handle_is_box_handle);
        EXPECT_EQ(handle->IsA(individual_property->GetPropertyClass()), c.handle_is_box_handle);
        // Either way the handle's own identity is the creature's.
        reflection::ParamBlock mine = reflection::prepare_call(handle, u"GetIndividualID");
        handle->ProcessEvent(mine.function(), mine.data());
        reflection::ParamBlock truth = reflection::prepare_call(handle_at(*box, 11), u"GetIndividualID");
        handle_at(*box, 11)->ProcessEvent(truth.function(), truth.data());
        const FProperty* ret = mine.function()->GetReturnProperty();
        EXPECT_TRUE(ret->Identical(mine.place(ret), truth.place(truth.function()->GetReturnProperty())));
    }
    // Slot 60 is past the 60-slot box, so building the widget throws.
    EXPECT_THROW(SlotWidget(game, box.get(), 60, SlotWidgetShape::returns), std::runtime_error);
}

// --- the bridge ------------------------------------------------------------------------------------

TEST_F(ActionsTest, TheBridgeDeclaresItsScriptFunctionsInTheirShapesAndKeepsCallbackErrors) {
    std::vector<std::u16string> seen;
    // The detail function has the returns shape, and the tab function is missing. The callback
    // records each name and then throws.
    Bridge bridge(game, {.detail = BridgeShape::returns, .tab = BridgeShape::missing, .on_call = [&](std::u16string_view name) {
                             seen.emplace_back(name);
                             throw std::runtime_error("callback failed");
                         }});
    UObject* object = bridge.object();
    UFunction* detail = object->GetFunctionByNameInChain(u"LumoraPalboxViewDetailAction");
    ASSERT_NE(detail, nullptr);
    // The bridge functions are script functions, not native, and under the returns shape the
    // detail function returns a bool.
    EXPECT_FALSE(detail->GetFunctionFlags() & FUNC_Native);
    EXPECT_TRUE(detail->GetReturnProperty()->IsA(FBoolProperty::StaticClass()));
    EXPECT_EQ(object->GetFunctionByNameInChain(u"LumoraSearchTabAction"), nullptr);
    reflection::ParamBlock block = reflection::prepare_call(object, u"LumoraPalboxViewDetailAction");
    // Calling through ProcessEvent counts the call once. The callback's exception is kept in
    // errors and does not reach the caller.
    object->ProcessEvent(block.function(), block.data());
    EXPECT_EQ(bridge.calls(u"LumoraPalboxViewDetailAction"), 1);
    EXPECT_EQ(seen, std::vector<std::u16string>{u"LumoraPalboxViewDetailAction"});
    EXPECT_EQ(bridge.errors(), std::vector<std::string>{"callback failed"});

    // Under ok, the detail function takes no parameters; under param, the tab function takes one
    // int.
    Bridge plain(game, {.detail = BridgeShape::ok, .tab = BridgeShape::param, .on_call = nullptr});
    EXPECT_TRUE(parameters_of(plain.object()->GetFunctionByNameInChain(u"LumoraPalboxViewDetailAction")).empty());
    const std::vector<FProperty*> tab = parameters_of(plain.object()->GetFunctionByNameInChain(u"LumoraSearchTabAction"));
    ASSERT_EQ(tab.size(), 1u);
    EXPECT_TRUE(tab[0]->IsA(FIntProperty::StaticClass()));
}

// --- activation, the detail return and the inspection screen -----------------------------------------

UFunction* base_activate() { return static_cast<UFunction*>(UObjectGlobals::FindObject(u"/Script/Pal.PalUserWidget:ActivateWidget")); }

// The mod's watch on a widget's activation: an instance post-hook on `function` for `widget`
// that counts the calls whose context is the widget. Removed when it goes.
class ActivationWatch {
public:
    // The hook is registered for this one widget instance, and the lambda also checks the call's
    // context. Capturing this is valid only because the watch can be neither copied nor moved.
    ActivationWatch(UFunction* function, UObject* widget) : function_(function) {
        id_ = function->RegisterPostHookForInstance(
            [this, widget](ScriptCallContext& call, void*) {
                if (call.Context == widget) ++seen;
            },
            nullptr, widget);
    }
    // The hook is removed by the id it was given, so it never outlives the counter it writes to.
    ~ActivationWatch() { function_->UnregisterHook(id_); }
    ActivationWatch(const ActivationWatch&) = delete;
    ActivationWatch& operator=(const ActivationWatch&) = delete;

    int seen = 0;

private:
    UFunction* function_;
    int32 id_ = 0;
};

// Keeps journal order, so the first match is the earliest call.
std::vector<CallRecord> calls_named(const char16_t* name) {
    std::vector<CallRecord> out;
    for (const CallRecord& call : call_journal())
        if (call.function->GetName() == name) out.push_back(call);
    return out;
}

// Every PalUserWidget subclass here inherits the one native ActivateWidget, which takes no
// parameters. The own-activate twins declare another one on their own class.
TEST_F(ActionsTest, PalUserWidgetsInheritOneActivateWidgetAndTheOwnActivateTwinsDeclareAnother) {
    UFunction* base = base_activate();
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->GetFunctionFlags() & FUNC_Native);
    EXPECT_TRUE(parameters_of(base).empty());
    Expedition expedition(game, box.get());
    Condenser condenser(game, box.get());
    MerchantShop shop(game);
    Inspection inspection(game);
    for (UObject* widget : {expedition.widget(), condenser.widget(), shop.widget(), inspection.owner()})
        EXPECT_EQ(widget->GetFunctionByNameInChain(u"ActivateWidget"), base) << narrow(widget->GetClassPrivate()->GetName());

    const struct {
        const char* name;
        UObject* widget;
        UObject* plain;
        std::u16string_view package;
    } twins[] = {
        {"Expedition", Expedition(game, box.get(), own_activate_options()).widget(), expedition.widget(), kExpeditionPackage},
        {"inspection", Inspection(game, {.variant = {.own_activate = true}}).owner(), inspection.owner(), kInspectionPackage},
    };
    for (const auto& twin : twins) {
        SCOPED_TRACE(twin.name);
        UClass* cls = twin.widget->GetClassPrivate();
        EXPECT_EQ(cls->GetName(), twin.plain->GetClassPrivate()->GetName());
        // A twin's package is the plain package path with _OwnActivate appended.
        EXPECT_EQ(cls->GetOuterPrivate()->GetPathName(), std::u16string(twin.package) + u"_OwnActivate");
        // The twin class derives from the plain class, so code that checks IsA against the plain
        // class still accepts it.
        EXPECT_TRUE(twin.widget->IsA(twin.plain->GetClassPrivate()));
        UFunction* own = twin.widget->GetFunctionByNameInChain(u"ActivateWidget");
        ASSERT_NE(own, nullptr);
        EXPECT_NE(own, base);
        EXPECT_EQ(own->GetOuterPrivate(), cls);
        EXPECT_TRUE(parameters_of(own).empty());

        // The game calls the function the twin's chain answers: a hook on the inherited one
        // never sees it.
        ActivationWatch on_base(base, twin.widget);
        ActivationWatch on_own(own, twin.widget);
        ActivationWatch on_plain(base, twin.plain);
        clear_call_journal();
        ActionWidget actions(game, twin.widget);
        EXPECT_TRUE(actions.activate());
        EXPECT_TRUE(ActionWidget(game, twin.plain).activate());
        EXPECT_EQ(on_own.seen, 1);
        EXPECT_EQ(on_base.seen, 0);
        EXPECT_EQ(on_plain.seen, 1);
        EXPECT_EQ(actions.activations(), 1);
        // The journal holds exactly the two activations, twin first: the twin's own function, then
        // the plain widget's base one, both through ProcessEvent.
        const std::vector<CallRecord> calls = calls_named(u"ActivateWidget");
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].object, twin.widget);
        EXPECT_EQ(calls[0].function, own);
        EXPECT_EQ(calls[0].via, CallVia::ProcessEvent);
        EXPECT_EQ(calls[1].function, base);
    }

    // A process-event pre-callback that keeps the body from running: no activation.
    ActionWidget actions(game, condenser.widget());
    // The pre-callback stops the body of the base ActivateWidget. The condenser inherits that
    // function, so activate fails and nothing is counted.
    const GlobalCallbackId prevent = Hook::RegisterProcessEventPreCallback(
        [base](CallbackIterationData& d, UObject*, UFunction* f, void*) {
            if (f == base) d.PreventOriginalFunctionCall();
        },
        {false, false, u"Test", u"PreventActivate"});
    // A zero id would mean the callback was not registered.
    ASSERT_NE(prevent, 0u);
    EXPECT_FALSE(actions.activate());
    EXPECT_EQ(actions.activations(), 0);
    // With the callback removed, the same activation runs and counts.
    ASSERT_TRUE(Hook::UnregisterCallback(prevent));
    EXPECT_TRUE(actions.activate());
    EXPECT_EQ(actions.activations(), 1);

    // A destroyed widget is never called.
    destroy_object(condenser.widget());
    EXPECT_FALSE(actions.activate());
    EXPECT_EQ(actions.activations(), 1);
    EXPECT_TRUE(dead_calls().empty());
}

// Another screen than the detail: a dispatch parameter of the base class.
void show_other_screen(UObject* owner, const Game& game) {
    // The parameter is of the dispatch base class, not the monster-detail one, and the shown type
    // is 5. The tests use it to check that close_detail ignores other screens.
    UObject* parameter = new_object(game.dispatch_parameter_base, nullptr, u"OtherScreenParameter");
    reflection::ParamBlock show = reflection::prepare_call(utility(), u"ShowUI");
    UObject* inputs[] = {owner, parameter};
    reflection::bind_object_inputs(show, inputs);
    reflection::bind_integer_input(show, 5);
    utility()->ProcessEvent(show.function(), show.data());
}

// close_detail activates the owner of the last detail shown, through whatever ActivateWidget that
// owner's chain answers. With no detail shown, or with an owner that is gone or is not a widget,
// it returns false and calls nothing.
TEST_F(ActionsTest, LeavingTheDetailScreenActivatesTheOwnerOfTheLastDetailShown) {
    Hud hud(game, {});
    Expedition expedition(game, box.get());
    Expedition twin(game, box.get(), own_activate_options());
    Condenser condenser(game, box.get());
    clear_call_journal();
    EXPECT_FALSE(hud.close_detail());
    EXPECT_TRUE(calls_named(u"ActivateWidget").empty());

    // The detail for the Expedition comes before another screen for the condenser; only the
    // Expedition, as the detail's owner, is activated.
    ASSERT_EQ(open_detail(expedition.widget(), handle_at(*box, 2), game), "");
    show_other_screen(condenser.widget(), game);
    ASSERT_EQ(hud.shown().size(), 2u);
    clear_call_journal();
    EXPECT_TRUE(hud.close_detail());
    std::vector<CallRecord> calls = calls_named(u"ActivateWidget");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].object, expedition.widget());
    EXPECT_EQ(calls[0].function, base_activate());
    EXPECT_EQ(calls[0].via, CallVia::ProcessEvent);
    EXPECT_TRUE(calls[0].ran);
    EXPECT_EQ(ActionWidget(game, expedition.widget()).activations(), 1);
    EXPECT_EQ(ActionWidget(game, condenser.widget()).activations(), 0);

    ASSERT_EQ(open_detail(twin.widget(), handle_at(*box, 4), game), "");
    clear_call_journal();
    EXPECT_TRUE(hud.close_detail());
    calls = calls_named(u"ActivateWidget");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].object, twin.widget());
    // For the twin, the activation goes to its own ActivateWidget, not the base one.
    EXPECT_EQ(calls[0].function, twin.widget()->GetFunctionByNameInChain(u"ActivateWidget"));
    EXPECT_NE(calls[0].function, base_activate());

    ASSERT_EQ(open_detail(condenser.widget(), handle_at(*box, 5), game), "");
    // The detail's owner is destroyed before closing, so close_detail must not call it.
    destroy_object(condenser.widget());
    clear_call_journal();
    EXPECT_FALSE(hud.close_detail());
    EXPECT_TRUE(calls_named(u"ActivateWidget").empty());
    EXPECT_TRUE(dead_calls().empty());

    // An owner that is no widget has nothing to activate.
    ASSERT_EQ(open_detail(box->world_context(), handle_at(*box, 6), game), "");
    EXPECT_FALSE(hud.close_detail());
    EXPECT_TRUE(calls_named(u"ActivateWidget").empty());
}

// The skill action is registered on the inspection owner but targets its renderer, once with each
// register function. The owner's own handler therefore never runs, and each press flips the
// renderer's skill info.
TEST_F(ActionsTest, TheSkillActionBoundToTheRenderersToggleFlipsItsSkillInfoOnEveryPress) {
    for (const char16_t* register_name : {u"RegisterActionBinding", u"RegisterActionBindingPersistent"}) {
        SCOPED_TRACE(narrow(register_name));
        Inspection inspection(game);
        UObject* owner = inspection.owner();
        UObject* renderer = inspection.renderer();
        EXPECT_EQ(owner->GetClassPrivate()->GetName(), u"WBP_PalCharacterInspection_C");
        EXPECT_TRUE(owner->IsA(game.pal_user_widget));
        EXPECT_EQ(renderer->GetClassPrivate()->GetName(), u"WBP_PalSkillInfoRenderer_C");
        // The renderer's outer is the owner, and Inspection::of finds the same renderer starting
        // from the owner.
        EXPECT_EQ(renderer->GetOuterPrivate(), owner);
        EXPECT_EQ(Inspection::of(game, owner).renderer(), renderer);

        ActionWidget actions(game, owner);
        auto handle = register_binding(owner, u"TogglePalDetailSkillInfo", renderer, u"ToggleSKillInfo", register_name);
        const std::vector<ActionBinding> bound = actions.bindings();
        ASSERT_EQ(bound.size(), 1u);
        EXPECT_EQ(bound[0].object, renderer);
        EXPECT_EQ(bound[0].function, u"ToggleSKillInfo");
        EXPECT_EQ(bound[0].persistent, std::u16string_view(register_name) == u"RegisterActionBindingPersistent");

        EXPECT_FALSE(inspection.skill_info());
        const PressResult pressed = actions.press(u"TogglePalDetailSkillInfo");
        EXPECT_FALSE(pressed.ran_own);
        EXPECT_EQ(pressed.handlers, std::vector<std::u16string>{u"WBP_PalSkillInfoRenderer_C:ToggleSKillInfo"});
        EXPECT_TRUE(inspection.skill_info());
        // A second press flips the skill info back, so two presses count two toggles and end where
        // they started.
        actions.press(u"TogglePalDetailSkillInfo");
        EXPECT_FALSE(inspection.skill_info());
        EXPECT_EQ(inspection.toggles(), 2);

        // After unregistering, a press finds no handler, and the toggle count stays at 2.
        unregister_binding(owner, *handle);
        EXPECT_EQ(actions.unregister_misses(), 0);
        EXPECT_TRUE(actions.press(u"TogglePalDetailSkillInfo").handlers.empty());
        EXPECT_EQ(inspection.toggles(), 2);
    }

    // A renderer that is gone is skipped, never called.
    Inspection inspection(game);
    // The returned handle is dropped at once; the binding stays on the owner.
    register_binding(inspection.owner(), u"TogglePalDetailSkillInfo", inspection.renderer(), u"ToggleSKillInfo");
    destroy_object(inspection.renderer());
    EXPECT_TRUE(ActionWidget(game, inspection.owner()).press(u"TogglePalDetailSkillInfo").handlers.empty());
    EXPECT_EQ(inspection.toggles(), 0);
    EXPECT_TRUE(dead_calls().empty());
    // Inspection::of refuses a destroyed renderer.
    EXPECT_THROW(Inspection::of(game, inspection.renderer()), std::runtime_error);
}

// Each toggle shape is built in its own package. The renderer's class keeps its name, and a press
// runs the handler whenever ToggleSKillInfo exists, even with an int parameter left unfilled.
TEST_F(ActionsTest, TheRendererDeclaresToggleSKillInfoInItsShape) {
    const struct {
        const char* name;
        ToggleShape shape;
        int parameters;  // -1: not declared
    } cases[] = {
        {"ok", ToggleShape::ok, 0},
        {"param", ToggleShape::param, 1},
        {"missing", ToggleShape::missing, -1},
    };
    std::vector<std::u16string> packages;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspection inspection(game, {.variant = {}, .toggle = c.shape});
        UObject* renderer = inspection.renderer();
        EXPECT_EQ(renderer->GetClassPrivate()->GetName(), u"WBP_PalSkillInfoRenderer_C");
        packages.push_back(renderer->GetClassPrivate()->GetOuterPrivate()->GetPathName());
        UFunction* toggle = renderer->GetFunctionByNameInChain(u"ToggleSKillInfo");
        // Under missing, nothing is declared, so the press below runs no handler and toggles
        // nothing.
        if (c.parameters < 0) {
            EXPECT_EQ(toggle, nullptr);
        } else {
            ASSERT_NE(toggle, nullptr);
            EXPECT_FALSE(toggle->GetFunctionFlags() & FUNC_Native);
            EXPECT_EQ(toggle->GetReturnProperty(), nullptr);
            const std::vector<FProperty*> params = parameters_of(toggle);
            ASSERT_EQ(params.size(), static_cast<std::size_t>(c.parameters));
            if (!params.empty()) {
                EXPECT_TRUE(params[0]->IsA(FIntProperty::StaticClass()) && is_plain_input(params[0]));
            }
        }
        register_binding(inspection.owner(), u"TogglePalDetailSkillInfo", renderer, u"ToggleSKillInfo");
        const PressResult pressed = ActionWidget(game, inspection.owner()).press(u"TogglePalDetailSkillInfo");
        EXPECT_EQ(pressed.handlers.size(), c.parameters < 0 ? 0u : 1u);
        EXPECT_EQ(inspection.toggles(), c.parameters < 0 ? 0 : 1);
        EXPECT_EQ(inspection.skill_info(), c.parameters >= 0);
    }
    // The ok shape lives in the standard renderer package; the three packages must all differ.
    EXPECT_EQ(packages[0], kSkillInfoRendererPackage);
    EXPECT_NE(packages[0], packages[1]);
    EXPECT_NE(packages[1], packages[2]);
    EXPECT_NE(packages[0], packages[2]);
}

// --- the Lua surface ----------------------------------------------------------------------------------

UObject* lua_object_at(lua_State* L, const char* global, const char* field) {
    // Pushes the global table, then its field. A userdata field becomes the UObject it holds,
    // anything else null, and both values are popped so the stack is left as it was found.
    lua_getglobal(L, global);
    lua_getfield(L, -1, field);
    UObject* object = lua_type(L, -1) == LUA_TUSERDATA ? host::LuaMadeSimple::Lua(L).get_userdata(-1) : nullptr;
    lua_pop(L, 2);
    return object;
}

// Activation, the detail return and the inspection through Sim; the mod's part (showing the
// detail, registering the skill action) is played from C++ between the chunks.
TEST_F(ActionsTest, ScriptsActivateWidgetsCloseTheDetailAndPressTheSkillAction) {
    // Only the first mod state is used. install_lua_api puts the Sim table into it.
    LuaModStates states(false);
    lua_State* L = states.state(0).get_lua_state();
    install_lua_api(L);
    // A failing chunk is reported as a test failure, and its error message is popped; later chunks
    // still run.
    auto run = [L](const char* chunk) {
        if (luaL_dostring(L, chunk) != LUA_OK) {
            ADD_FAILURE() << lua_tostring(L, -1);
            lua_pop(L, 1);
        }
    };
    // The first chunk activates each widget and checks the five journal entries in call order: the
    // base function for the Expedition, the twin's own function, two for the condenser, one for
    // the inspection. It also checks close_detail with nothing shown and the error messages for
    // unknown options.
    run(R"lua(
        EXPEDITION = "/Game/Pal/Blueprint/UI/Expedition/WBP_PalExpedition"
        hud = Sim.hud{}
        exp = Sim.expedition{children = 2}
        twin = Sim.expedition{children = 2, variant = "own_activate"}
        cond = Sim.condenser{children = 2}
        insp = Sim.inspection{}
        assert(Sim.find(EXPEDITION .. "_OwnActivate.WBP_PalExpedition_C:ActivateWidget"))
        Sim.clear_calls()
        assert(exp:activate() == true and exp:activations() == 1)
        assert(twin:activate() == true and twin:activations() == 1)
        assert(cond:activate() == true and cond:activate() == true and cond:activations() == 2)
        assert(insp:activate() == true and insp:activations() == 1)
        local calls = Sim.calls("ActivateWidget")
        assert(#calls == 5, #calls)
        assert(calls[1]["function"]:GetFullName() == "Function /Script/Pal.PalUserWidget:ActivateWidget")
        assert(calls[2]["function"]:GetFullName() == "Function " .. EXPEDITION .. "_OwnActivate.WBP_PalExpedition_C:ActivateWidget")
        assert(calls[1].via == "process_event" and calls[1].ran)
        assert(hud:close_detail() == false)
        assert(insp.owner:GetFullName() == insp.widget:GetFullName())
        assert(insp.renderer:GetName() == "SkillInfoRenderer")
        assert(insp:skill_info() == false and insp:toggles() == 0)
        local ok, err = pcall(Sim.inspection, {toggle = "sideways"})
        assert(not ok and err:find('toggle must be "ok", "param" or "missing"', 1, true), err)
        ok, err = pcall(Sim.expedition, {variant = "own"})
        assert(not ok and err:find('variant "own" is no register shape nor "own_activate"', 1, true), err)
        assert(Sim.inspection{variant = "byte_event", toggle = "missing"}.renderer)
    )lua");
    // Between the chunks, C++ shows a detail owned by the Lua Expedition and registers the skill
    // action, reading the objects from the Lua globals.
    ASSERT_EQ(open_detail(lua_object_at(L, "exp", "widget"), handle_at(*box, 1), game), "");
    register_binding(lua_object_at(L, "insp", "owner"), u"TogglePalDetailSkillInfo", lua_object_at(L, "insp", "renderer"), u"ToggleSKillInfo");
    // Closing the detail gives the Expedition its second activation. After each owner is
    // destroyed, activation fails, a press raises an error mentioning "destroyed", and skill info
    // keeps its last value.
    run(R"lua(
        assert(hud:close_detail() == true and exp:activations() == 2)
        local ran, handlers = insp:press("TogglePalDetailSkillInfo")
        assert(ran == false and #handlers == 1 and handlers[1] == "WBP_PalSkillInfoRenderer_C:ToggleSKillInfo", handlers[1])
        assert(insp:skill_info() == true and insp:toggles() == 1)
        assert(insp:bindings()[1]["function"] == "ToggleSKillInfo")
        Sim.destroy(exp.widget)
        assert(hud:close_detail() == false)
        assert(exp:activate() == false and exp:activations() == 2)
        Sim.destroy(insp.owner)
        assert(insp:activate() == false)
        local ok, err = pcall(insp.press, insp, "TogglePalDetailSkillInfo")
        assert(not ok and err:find("destroyed", 1, true), err)
        assert(insp:skill_info() == true)
        assert(#Sim.dead_calls() == 0)
    )lua");
}

}  // namespace
