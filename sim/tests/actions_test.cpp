// The action bindings, the HUD, the bridge, the Expedition and slot widgets, checked the way a
// mod meets them: functions found by name, parameters filled by kind, calls through ProcessEvent,
// the returned handle copied out and given back by reference.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game_parms.hpp"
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
namespace reflection = lumora::reflection;

bool is_plain_input(const FProperty* p) {
    return p->HasAnyPropertyFlags(CPF_Parm) && !p->HasAnyPropertyFlags(CPF_OutParm | CPF_ReturnParm);
}

// A copy of a handle struct value, owned: constructed, copied into, destroyed once.
class HandleValue {
public:
    HandleValue(const UScriptStruct* type, const void* source) : type_(type), storage_(static_cast<std::size_t>(type->GetStructureSize()) / 16 + 1) {
        type_->InitializeStruct(data());
        type_->CopyScriptStruct(data(), source);
    }
    ~HandleValue() { type_->DestroyStruct(data()); }
    HandleValue(const HandleValue&) = delete;
    HandleValue& operator=(const HandleValue&) = delete;

    uint8* data() { return reinterpret_cast<uint8*>(storage_.data()); }
    int32 member(const char16_t* name) {
        for (FProperty* p : parameters_of_struct())
            if (p->GetFName() == FName(name)) return *reinterpret_cast<int32*>(data() + p->GetOffset_Internal());
        return -1;
    }
    std::u16string tag() {
        for (FProperty* p : parameters_of_struct())
            if (p->GetFName() == FName(u"Tag")) return std::u16string(reinterpret_cast<FString*>(data() + p->GetOffset_Internal())->view());
        return u"";
    }

private:
    std::vector<FProperty*> parameters_of_struct() {
        std::vector<FProperty*> out;
        for (FField* f = type_->GetChildProperties(); f; f = f->GetNextFFieldUnsafe()) out.push_back(static_cast<FProperty*>(f));
        return out;
    }
    const UScriptStruct* type_;
    struct alignas(16) Chunk {
        uint8 bytes[16];
    };
    std::vector<Chunk> storage_;
};

// The mod's registration: parameters by kind, ProcessEvent, the returned handle copied out.
std::unique_ptr<HandleValue> register_binding(UObject* widget, const char16_t* action, UObject* target, const char16_t* function,
                                              const char16_t* register_name = u"RegisterActionBinding") {
    reflection::ParamBlock block = reflection::prepare_call(widget, register_name);
    UFunction* f = block.function();
    EXPECT_TRUE(reflection::bind_name_input(block, FName(action)));
    EXPECT_TRUE(reflection::bind_bool_input(block, true));
    EXPECT_TRUE(reflection::bind_integer_input(block, 1));
    for (FProperty* p : parameters_of(f))
        if (is_plain_input(p) && p->IsA(FDelegateProperty::StaticClass())) {
            FScriptDelegate delegate;
            delegate.Object = target;
            delegate.FunctionName = FName(function);
            std::memcpy(block.place(p), &delegate, sizeof delegate);
        }
    widget->ProcessEvent(f, block.data());
    const auto* ret = static_cast<const FStructProperty*>(f->GetReturnProperty());
    return std::make_unique<HandleValue>(ret->GetStruct(), block.place(ret));
}

const UScriptStruct* handle_struct() {
    return static_cast<const UScriptStruct*>(UObjectGlobals::FindObject(std::u16string(kHandleStruct).c_str()));
}

// The mod's unregistration: the handle copied into the by-reference struct parameter.
void unregister_binding(UObject* widget, HandleValue& handle) {
    reflection::ParamBlock block = reflection::prepare_call(widget, u"UnregisterActionBinding");
    FStructProperty* ref = reflection::find_ref_struct_parameter(block.function(), handle_struct());
    ASSERT_NE(ref, nullptr);
    ref->CopyCompleteValue(block.place(ref), handle.data());
    widget->ProcessEvent(block.function(), block.data());
}

PalboxOptions full_box(int slots) {
    PalboxOptions options;
    options.slots = slots;
    options.occupied = 1.0;
    return options;
}

class ActionsTest : public ::testing::Test {
public:
    void SetUp() override {
        reset_world();
        enable_call_journal(true);
        game = build_game();
        box = std::make_unique<Palbox>(game, full_box(60));
    }
    Game game;
    std::unique_ptr<Palbox> box;
};

// --- the binding game ------------------------------------------------------------------------------

TEST_F(ActionsTest, TheRegisterAndUnregisterFunctionsHaveTheParameterKindsAModFillsByKind) {
    UObject* widget = Condenser(game, box.get()).widget();
    for (const char16_t* name : {u"RegisterActionBinding", u"RegisterActionBindingPersistent"}) {
        SCOPED_TRACE(narrow(name));
        UFunction* f = widget->GetFunctionByNameInChain(name);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->GetFunctionFlags() & FUNC_Native);
        EXPECT_EQ(f->GetOuterPrivate(), game.pal_user_widget);
        const FProperty* action = parameter_named(f, u"ActionName");
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->IsA(FNameProperty::StaticClass()) && is_plain_input(action));
        EXPECT_TRUE(parameter_named(f, u"bDisplay")->IsA(FBoolProperty::StaticClass()));
        const auto* event = static_cast<const FEnumProperty*>(parameter_named(f, u"InputEvent"));
        ASSERT_TRUE(event->IsA(FEnumProperty::StaticClass()));
        EXPECT_TRUE(event->GetUnderlyingProperty()->IsA(FByteProperty::StaticClass()));
        const auto* callback = static_cast<const FDelegateProperty*>(parameter_named(f, u"Callback"));
        ASSERT_TRUE(callback->IsA(FDelegateProperty::StaticClass()));
        EXPECT_TRUE(parameters_of(callback->SignatureFunction).empty());
        const auto* ret = static_cast<const FStructProperty*>(f->GetReturnProperty());
        ASSERT_TRUE(ret && ret->IsA(FStructProperty::StaticClass()));
        EXPECT_EQ(ret->GetStruct()->GetPathName(), kHandleStruct);
    }
    UFunction* unregister = widget->GetFunctionByNameInChain(u"UnregisterActionBinding");
    ASSERT_NE(unregister, nullptr);
    EXPECT_EQ(unregister->GetReturnProperty(), nullptr);
    const std::vector<FProperty*> params = parameters_of(unregister);
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0]->GetPropertyFlags() & (CPF_Parm | CPF_OutParm | CPF_ReferenceParm | CPF_ConstParm),
              CPF_Parm | CPF_OutParm | CPF_ReferenceParm);
}

TEST_F(ActionsTest, PressRunsTheLiveDelegatesInOrderAndUnregisterRemovesTheHandlesBinding) {
    Condenser condenser(game, box.get());
    Expedition other(game, box.get());
    UObject* widget = condenser.widget();
    ActionWidget actions(game, widget);
    UFunction* register_fn = widget->GetFunctionByNameInChain(u"RegisterActionBinding");
    UFunction* unregister_fn = widget->GetFunctionByNameInChain(u"UnregisterActionBinding");
    const StructValueCounts register_before = parameter_value_counts(register_fn);

    auto own = register_binding(widget, u"UITab", widget, u"OnePageSelect");
    auto foreign = register_binding(widget, u"UITab", other.widget(), u"OnCancel");
    auto elsewhere = register_binding(widget, u"UICancel", other.widget(), u"OnEscape");
    EXPECT_NE(own->member(u"Id"), foreign->member(u"Id"));
    EXPECT_FALSE(own->tag().empty());
    ASSERT_EQ(actions.bindings().size(), 3u);
    EXPECT_EQ(actions.bindings(u"uitab").size(), 2u);  // names compare without letter case
    EXPECT_EQ(actions.bindings()[0].id, own->member(u"Id"));
    EXPECT_TRUE(actions.bindings()[0].display);
    EXPECT_EQ(actions.bindings()[0].event, 1);

    PressResult pressed = actions.press(u"UITab");
    EXPECT_TRUE(pressed.ran_own);
    EXPECT_EQ(pressed.handlers, (std::vector<std::u16string>{u"WBP_IngameMenu_PalCondense_C:OnePageSelect", u"WBP_PalExpedition_C:OnCancel"}));
    EXPECT_EQ(other.handler_runs(u"OnCancel"), 1);
    EXPECT_EQ(other.handler_runs(u"OnEscape"), 0);

    unregister_binding(widget, *own);
    EXPECT_EQ(actions.bindings(u"UITab").size(), 1u);
    EXPECT_EQ(actions.unregister_misses(), 0);
    unregister_binding(widget, *own);  // a handle the widget no longer holds
    EXPECT_EQ(actions.unregister_misses(), 1);
    pressed = actions.press(u"UITab");
    EXPECT_FALSE(pressed.ran_own);
    EXPECT_EQ(pressed.handlers.size(), 1u);

    // A delegate whose object is gone is skipped.
    destroy_object(other.widget());
    EXPECT_TRUE(actions.press(u"UITab").handlers.empty());
    EXPECT_EQ(actions.bindings(u"UICancel").at(0).object, nullptr);

    const StructValueCounts register_after = parameter_value_counts(register_fn);
    EXPECT_EQ(register_after.initialized - register_before.initialized, 3);
    EXPECT_EQ(register_after.destroyed - register_before.destroyed, 3);
    const StructValueCounts unregister_counts = parameter_value_counts(unregister_fn);
    EXPECT_EQ(unregister_counts.initialized, unregister_counts.destroyed);
}

TEST_F(ActionsTest, BindingsBelongToTheirWidgetAndThePersistentFunctionMarksThem) {
    MerchantShop shop(game);
    MerchantDisplay display(game);
    auto persistent = register_binding(shop.widget(), u"UIEscape", shop.widget(), u"ToSellMode", u"RegisterActionBindingPersistent");
    EXPECT_TRUE(ActionWidget(game, shop.widget()).bindings().at(0).persistent);
    EXPECT_TRUE(ActionWidget(game, display.widget()).bindings().empty());
    EXPECT_TRUE(ActionWidget(game, display.widget()).press(u"UIEscape").handlers.empty());
    unregister_binding(display.widget(), *persistent);  // not the display's handle
    EXPECT_EQ(ActionWidget(game, display.widget()).unregister_misses(), 1);
    EXPECT_EQ(ActionWidget(game, shop.widget()).bindings().size(), 1u);
    const PressResult pressed = ActionWidget(game, shop.widget()).press(u"UIEscape");
    EXPECT_TRUE(pressed.ran_own);
    EXPECT_EQ(shop.calls().at(0).function, u"ToSellMode");
    EXPECT_THROW(ActionWidget(game, box->slot(0)), std::runtime_error);
}

// What a broken unregistration looks like to a mod, shape by shape.
TEST_F(ActionsTest, BreakUnregisterSwapsToASameNamedTwinAndMendGivesTheClassBack) {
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
             return p.size() == 1 && static_cast<FStructProperty*>(p[0])->GetStruct()->GetPathName() != kHandleStruct;
         }},
    };
    Condenser condenser(game, box.get());
    UObject* widget = condenser.widget();
    UClass* original = widget->GetClassPrivate();
    ActionWidget actions(game, widget);
    auto handle = register_binding(widget, u"UITab", widget, u"OnePageSelect");
    for (const auto& c : cases) {
        actions.break_unregister(c.shape);
        UClass* twin = widget->GetClassPrivate();
        EXPECT_NE(twin, original);
        EXPECT_EQ(twin->GetName(), original->GetName());
        EXPECT_NE(twin->GetOuterPrivate(), original->GetOuterPrivate());
        EXPECT_TRUE(c.declares(parameters_of(widget->GetFunctionByNameInChain(u"UnregisterActionBinding"))));
        // The mod's search for the one handle reference finds none it can use.
        bool usable = false;
        try {
            usable = reflection::find_ref_struct_parameter(widget->GetFunctionByNameInChain(u"UnregisterActionBinding"), handle_struct()) != nullptr;
        } catch (const std::exception&) {
        }
        EXPECT_FALSE(usable);
        // Everything else still works: the register function, the page functions, presses.
        EXPECT_EQ(widget->GetFunctionByNameInChain(u"RegisterActionBinding")->GetOuterPrivate(), game.pal_user_widget);
        EXPECT_TRUE(condenser.page_unselect());
        EXPECT_TRUE(actions.press(u"UITab").ran_own);
        actions.mend();
        EXPECT_EQ(widget->GetClassPrivate(), original);
    }
    unregister_binding(widget, *handle);
    EXPECT_TRUE(actions.bindings().empty());
}

// --- register shapes (Expedition twins) --------------------------------------------------------------

TEST_F(ActionsTest, ExpeditionVariantsDeclareTheirShapeAndTheGamesSetupStillRegistersThroughTheBase) {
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
         [](UFunction* f) { return parameters_of(static_cast<FDelegateProperty*>(parameter_named(f, u"Callback"))->SignatureFunction).size() == 1; }},
        {"shadowed", [](UFunction* f) { return parameter_named(f, u"ActionName")->IsA(FNameProperty::StaticClass()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpeditionOptions options;
        options.variant = *register_shape_named(c.name);
        Expedition expedition(game, box.get(), options);
        UObject* widget = expedition.widget();
        EXPECT_EQ(widget->GetClassPrivate()->GetName(), u"WBP_PalExpedition_C");
        EXPECT_NE(std::u16string(widget->GetClassPrivate()->GetOuterPrivate()->GetPathName()), kExpeditionPackage);
        UFunction* own = widget->GetFunctionByNameInChain(u"RegisterActionBinding");
        EXPECT_NE(own->GetOuterPrivate(), game.pal_user_widget);
        EXPECT_TRUE(c.declares(own));
        clear_call_journal();
        EXPECT_TRUE(expedition.open());
        const ActionWidget actions(game, widget);
        ASSERT_EQ(actions.bindings().size(), 3u);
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
    for (const char* name : {"default", "byte_event", "float_event", "two_bools", "two_delegates", "two_events", "two_names", "string_input",
                             "object_input", "no_action_name", "no_return", "int_return", "delegate_param"}) {
        SCOPED_TRACE(name);
        UFunction* before = Condenser(game, box.get()).widget()->GetFunctionByNameInChain(u"RegisterActionBinding");
        set_base_register_shape(game, *register_shape_named(name));
        UFunction* now = Condenser(game, box.get()).widget()->GetFunctionByNameInChain(u"RegisterActionBinding");
        EXPECT_TRUE(is_destroyed(before));
        EXPECT_EQ(now->GetPathName(), u"/Script/Pal.PalUserWidget:RegisterActionBinding");
        EXPECT_EQ(now->GetReturnProperty() == nullptr, std::string(name) == "no_return");
        Expedition expedition(game, box.get());
        OpenOptions options;
        options.order = {u"UITab"};
        expedition.open(options);
        const std::vector<ActionBinding> bindings = ActionWidget(game, expedition.widget()).bindings();
        ASSERT_EQ(bindings.size(), 1u);
        EXPECT_EQ(bindings[0].action, std::string(name) == "no_action_name" ? u"" : u"UITab");
        EXPECT_TRUE(bindings[0].display);
        EXPECT_EQ(bindings[0].function, u"OnTab");
        EXPECT_TRUE(ActionWidget(game, expedition.widget()).press(bindings[0].action).ran_own);
    }
    EXPECT_THROW(set_base_register_shape(game, RegisterShape::shadowed), std::runtime_error);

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
    Expedition expedition(game, box.get());
    UObject* widget = expedition.widget();
    ActionWidget actions(game, widget);
    std::vector<std::u16string> seen;
    OpenOptions options;
    options.order = {u"UITab", u"UICancel"};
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

    PressResult tab = actions.press(u"UITab");
    EXPECT_FALSE(tab.ran_own);
    EXPECT_EQ(tab.handlers, std::vector<std::u16string>{u"WBP_PalExpeditionTabGuide_C:OnTab"});
    EXPECT_TRUE(actions.press(u"UICancel").ran_own);
    EXPECT_EQ(expedition.handler_runs(u"OnCancel"), 1);

    EXPECT_TRUE(expedition.open());  // clears, then the default order
    EXPECT_EQ(actions.bindings().size(), 3u);
    OpenOptions keep;
    keep.clear = false;
    keep.order = {u"UIEscape"};
    expedition.open(keep);
    EXPECT_EQ(actions.bindings(u"UIEscape").size(), 2u);
    keep.order = {u"UIConfirm"};
    EXPECT_THROW(expedition.open(keep), std::runtime_error);
}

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
        const auto* p = static_cast<const FObjectPropertyBase*>(owner.widget->GetPropertyByNameInChain(owner.property));
        ASSERT_TRUE(p && p->IsA(FObjectPropertyBase::StaticClass()));
        owner.hover(owner.child);
        EXPECT_EQ(p->GetObjectPropertyValue(p->ContainerPtrToValuePtr<void>(owner.widget)), owner.child);
        owner.hover(nullptr);
        EXPECT_EQ(p->GetObjectPropertyValue(p->ContainerPtrToValuePtr<void>(owner.widget)), nullptr);
        EXPECT_TRUE(lumora::reflection::prepare_call(owner.widget, u"IsActivated").function()->GetFunctionFlags() & FUNC_Native);
        for (const bool activated : {true, false}) {
            owner.activate(activated);
            reflection::ParamBlock block = reflection::prepare_call(owner.widget, u"IsActivated");
            owner.widget->ProcessEvent(block.function(), block.data());
            const auto* ret = static_cast<const FBoolProperty*>(block.function()->GetReturnProperty());
            EXPECT_EQ((static_cast<uint8*>(block.place(ret))[ret->GetByteOffset()] & ret->GetFieldMask()) != 0, activated);
        }
    }
}

// --- the HUD --------------------------------------------------------------------------------------

UObject* utility() { return UObjectGlobals::FindObject(u"/Script/Pal.Default__PalUtility"); }

// The mod's way to the monster-detail screen; answers the step that failed, or "" when shown.
std::string open_detail(UObject* owner, UObject* handle, const Game& game) {
    UObject* service = reflection::call_object_with_object(utility(), u"GetHUDService", owner);
    if (!service) return "no service";
    reflection::ParamBlock create = reflection::prepare_call(service, u"CreateDispatchParameterForK2Node");
    UObject* inputs[] = {owner, game.monster_detail_parameter};
    reflection::bind_object_inputs(create, inputs);
    service->ProcessEvent(create.function(), create.data());
    const FProperty* ret = create.function()->GetReturnProperty();
    if (!ret->IsA(FObjectPropertyBase::StaticClass())) return "dispatch not object";
    UObject* parameter = static_cast<const FObjectPropertyBase*>(ret)->GetObjectPropertyValue(create.place(ret));
    if (!parameter) return "no dispatch parameter";
    const auto* individual = static_cast<const FObjectPropertyBase*>(parameter->GetPropertyByNameInChain(u"IndividualHandle"));
    individual->SetObjectPropertyValue(individual->ContainerPtrToValuePtr<void>(parameter), handle);
    reflection::ParamBlock show = reflection::prepare_call(utility(), u"ShowUI");
    UObject* show_inputs[] = {owner, parameter};
    reflection::bind_object_inputs(show, show_inputs);
    reflection::bind_integer_input(show, 2);
    utility()->ProcessEvent(show.function(), show.data());
    return "";
}

UObject* handle_at(const Palbox& box, int i) {
    UObject* slot = box.slot(i);
    const auto* p = static_cast<const FObjectPropertyBase*>(slot->GetPropertyByNameInChain(u"Handle"));
    return p->GetObjectPropertyValue(p->ContainerPtrToValuePtr<void>(slot));
}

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
        EXPECT_EQ(hud.service(), box->hud_service());
        EXPECT_EQ(open_detail(box->world_context(), handle_at(*box, 7), game), c.failure);
        const std::vector<ShownUi> shown = hud.shown();
        ASSERT_EQ(shown.size(), c.failure.empty() ? 1u : 0u);
        if (shown.empty()) continue;
        EXPECT_EQ(shown[0].type, 2);
        EXPECT_EQ(shown[0].owner, box->world_context());
        EXPECT_EQ(shown[0].handle, handle_at(*box, 7));
        EXPECT_EQ(shown[0].stable_id, box->creature(7)->stable_id);
        EXPECT_EQ(shown[0].parameter_class, u"PalHUDDispatchParameter_MonsterDetail");
    }
    box->break_identity(7);
    Hud hud(game, {});
    EXPECT_EQ(open_detail(box->world_context(), handle_at(*box, 7), game), "");
    EXPECT_EQ(hud.shown().at(0).stable_id, std::u16string(32, u'0') + u":" + std::u16string(32, u'0'));
    EXPECT_EQ(box->creature(7)->stable_id, hud.shown().at(0).stable_id);
}

TEST_F(ActionsTest, TheLiftModelAnswersLiftingAndOnShowUiErrorsAreKept) {
    Hud lifted(game, {.lifting = true});
    UObject* lift = reflection::call_object(lifted.service(), u"GetLiftSlotModel");
    ASSERT_NE(lift, nullptr);
    EXPECT_TRUE(reflection::call_bool(lift, u"IsLift"));
    lifted.set_lifting(false);
    EXPECT_FALSE(reflection::call_bool(lift, u"IsLift"));
    Hud without(game, {.lift_model = false});
    EXPECT_EQ(reflection::call_object(without.service(), u"GetLiftSlotModel"), nullptr);
    int runs = 0;
    without.on_show_ui([&](const ShownUi& shown) {
        ++runs;
        EXPECT_EQ(shown.type, 2);
        throw std::runtime_error("show failed");
    });
    EXPECT_EQ(open_detail(box->world_context(), handle_at(*box, 3), game), "");
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(without.errors(), std::vector<std::string>{"show failed"});
    EXPECT_TRUE(lifted.shown().empty());  // the most recent HUD is the world's
}

// --- slots and slot widgets -------------------------------------------------------------------------

TEST_F(ActionsTest, BoxSlotsAnswerIsEmptyAndGetHandle) {
    UObject* slot = box->slot(4);
    EXPECT_FALSE(reflection::call_bool(slot, u"IsEmpty"));
    EXPECT_EQ(reflection::call_object(slot, u"GetHandle"), handle_at(*box, 4));
    box->clear(4);
    EXPECT_TRUE(reflection::call_bool(slot, u"IsEmpty"));
    EXPECT_EQ(reflection::call_object(slot, u"GetHandle"), nullptr);
}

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
    UObject* probe = new_object(game.monster_detail_parameter, nullptr, u"Probe");
    const auto* individual_property = static_cast<const FObjectPropertyBase*>(probe->GetPropertyByNameInChain(u"IndividualHandle"));
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.shape));
        SlotWidget widget(game, box.get(), 11, c.shape);
        UObject* target = widget.widget();
        UFunction* get_target = widget.widget()->GetFunctionByNameInChain(u"GetTargetSlot");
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
        if (target->GetFunctionByNameInChain(u"GetHandle")) handle = reflection::call_object(target, u"GetHandle");
        else if (const FProperty* p = target->GetPropertyByNameInChain(u"Handle"))
            handle = static_cast<const FObjectPropertyBase*>(p)->GetObjectPropertyValue(p->ContainerPtrToValuePtr<void>(target));
        else if (target->GetFunctionByNameInChain(u"GetIndividualID")) handle = target;
        ASSERT_NE(handle, nullptr);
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
    EXPECT_THROW(SlotWidget(game, box.get(), 60, SlotWidgetShape::returns), std::runtime_error);
}

// --- the bridge ------------------------------------------------------------------------------------

TEST_F(ActionsTest, TheBridgeDeclaresItsScriptFunctionsInTheirShapesAndKeepsCallbackErrors) {
    std::vector<std::u16string> seen;
    Bridge bridge(game, {.detail = BridgeShape::returns, .tab = BridgeShape::missing, .on_call = [&](std::u16string_view name) {
                             seen.emplace_back(name);
                             throw std::runtime_error("callback failed");
                         }});
    UObject* object = bridge.object();
    UFunction* detail = object->GetFunctionByNameInChain(u"LumoraPalboxViewDetailAction");
    ASSERT_NE(detail, nullptr);
    EXPECT_FALSE(detail->GetFunctionFlags() & FUNC_Native);
    EXPECT_TRUE(detail->GetReturnProperty()->IsA(FBoolProperty::StaticClass()));
    EXPECT_EQ(object->GetFunctionByNameInChain(u"LumoraSearchTabAction"), nullptr);
    reflection::ParamBlock block = reflection::prepare_call(object, u"LumoraPalboxViewDetailAction");
    object->ProcessEvent(block.function(), block.data());
    EXPECT_EQ(bridge.calls(u"LumoraPalboxViewDetailAction"), 1);
    EXPECT_EQ(seen, std::vector<std::u16string>{u"LumoraPalboxViewDetailAction"});
    EXPECT_EQ(bridge.errors(), std::vector<std::string>{"callback failed"});

    Bridge plain(game, {.detail = BridgeShape::ok, .tab = BridgeShape::param, .on_call = nullptr});
    EXPECT_TRUE(parameters_of(plain.object()->GetFunctionByNameInChain(u"LumoraPalboxViewDetailAction")).empty());
    const std::vector<FProperty*> tab = parameters_of(plain.object()->GetFunctionByNameInChain(u"LumoraSearchTabAction"));
    ASSERT_EQ(tab.size(), 1u);
    EXPECT_TRUE(tab[0]->IsA(FIntProperty::StaticClass()));
}

}  // namespace
