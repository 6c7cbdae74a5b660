// The merchant display's Setup, its item cards' double-click and mouse-down, and the input
// library, checked the way a mod meets them: functions found by full name or in the class chain,
// struct parameters copied by struct type, calls through ProcessEvent and a process-event
// pre-callback that takes a double-click over.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <lua.hpp>

#include "game_parms.hpp"
#include "host/hooks.hpp"
#include "host_model/model.hpp"
#include "lumora/reflection/param_block.hpp"
#include "lumora/sim/actions.hpp"
#include "lumora/sim/screens.hpp"

#include "test_support.hpp"

namespace {

using namespace host_model;
using namespace lumora::sim;
namespace reflection = lumora::reflection;

using lumora::sim::testing::thrown;

// Casts whatever FindObject answers for the path to T with no class check, so the caller must know
// the path names a T; a miss stays null through the cast.
template <class T>
T* find(std::u16string_view path) {
    // The view is copied into a std::u16string because only that gives a zero-terminated buffer
    // for c_str; a string_view need not end in a terminator.
    return static_cast<T*>(UObjectGlobals::FindObject(std::u16string(path).c_str()));
}

// Answers null both when no parameter has the name and when the parameter is not a struct
// property, so callers that assert non-null cover both cases at once.
const FStructProperty* struct_parameter(const UFunction* f, std::u16string_view name) {
    const FProperty* p = parameter_named(f, name);
    return p && p->IsA(FStructProperty::StaticClass()) ? static_cast<const FStructProperty*>(p) : nullptr;
}

// The member `name` of the struct `type` (names compare as the engine's do), on whichever
// property chain the world uses; null when none.
const FProperty* struct_member(const UStruct* type, const char16_t* name) {
    const FName wanted(name);
    // On the field chain (the 4.22 world of MerchantCardsEngineTest) properties sit among the
    // UField children next to functions; AsProperty skips the fields that are not properties.
    if (uses_field_chain()) {
        for (UField* f = type->GetChildren(); f; f = f->GetNext())
            if (FProperty* p = f->AsProperty(); p && p->GetFName() == wanted) return p;
        return nullptr;
    }
    // Otherwise the struct's FField child properties are walked, and each match is taken as an
    // FProperty.
    for (FField* f = type->GetChildProperties(); f; f = f->GetNextFFieldUnsafe())
        if (f->GetFName() == wanted) return static_cast<FProperty*>(f);
    return nullptr;
}

// Reads the FName stored at the property's offset from base, so base must be the start of the
// value or parameter block that holds the property and the property must hold an FName; memcpy
// copies the bytes with no alignment assumption.
FName name_at(const void* base, const FProperty* p) {
    FName name;
    std::memcpy(&name, static_cast<const uint8*>(base) + p->GetOffset_Internal(), sizeof name);
    return name;
}

// A process-event pre-callback for the length of one test.
class PreCallback {
public:
    // Registers on construction and unregisters in the destructor, so a callback never outlives
    // the test that set it; copying is deleted so the id is unregistered once.
    explicit PreCallback(ProcessEventCallback callback) : id_(Hook::RegisterProcessEventPreCallback(std::move(callback), {})) {}
    ~PreCallback() { Hook::UnregisterCallback(id_); }
    PreCallback(const PreCallback&) = delete;
    PreCallback& operator=(const PreCallback&) = delete;

private:
    GlobalCallbackId id_;
};

// An instance post-hook for the length of one test.
class InstancePostHook {
public:
    // The hook fires only for calls of the function on this instance; the function is kept because
    // unregistering goes through the same function object with the id it returned.
    InstancePostHook(UFunction* function, UObject* instance, PostHookCallback callback)
        : function_(function), id_(function->RegisterPostHookForInstance(std::move(callback), nullptr, instance)) {}
    ~InstancePostHook() { function_->UnregisterHook(id_); }
    InstancePostHook(const InstancePostHook&) = delete;
    InstancePostHook& operator=(const InstancePostHook&) = delete;

private:
    UFunction* function_;
    int32 id_;
};

// Each test starts in a fresh world with the call journal on and the game built, and holds
// UserWidget's OnMouseButtonDoubleClick for comparisons with callbacks and journal rows.
class MerchantCardsTest : public ::testing::Test {
public:
    // The default world is engine 5.1.
    void SetUp() override { start(5, 1); }
    void start(int major, int minor) {
        // The world is reset before the game is built, so objects of an earlier test cannot be
        // found by path.
        reset_world(major, minor);
        enable_call_journal(true);
        game = build_game();
        double_click = find<UFunction>(u"/Script/UMG.UserWidget:OnMouseButtonDoubleClick");
        // A fatal failure here makes start return early; gtest then skips the test body, since
        // SetUp has failed.
        ASSERT_NE(double_click, nullptr);
    }
    Game game;
    UFunction* double_click = nullptr;
};

// The same on the engine version given (5: 5.1, 4: 4.22, whose properties are on the field chain).
class MerchantCardsEngineTest : public MerchantCardsTest, public ::testing::WithParamInterface<int> {
public:
    // Parameter 4 chooses 4.22 and any other value minor version 1, so the values 5 and 4 give the
    // two worlds the comment above names.
    void SetUp() override { start(GetParam(), GetParam() == 4 ? 22 : 1); }
};

// The effecting button the input library answers for `event` (a PointerEvent value), as a mod
// asks: the default object found by path, the pointer event copied into the struct input of its
// type, the Key's "KeyName" read from the return. nullopt when any of that is missing.
std::optional<std::u16string> effecting_button(const void* event, const UScriptStruct* event_type) {
    // Each step can fail independently; for example, set_input_library with present = false
    // removes this default object and the function answers nullopt here.
    UObject* library = UObjectGlobals::FindObject(u"/Script/Engine.Default__KismetInputLibrary");
    if (!library) return std::nullopt;
    // The call block is prepared by function name on the default object, so a redefined library
    // function is the one called.
    reflection::ParamBlock block = reflection::prepare_call(library, u"PointerEvent_GetEffectingButton");
    const FStructProperty* input = struct_parameter(block.function(), u"Event");
    // The parameter's struct must be the very struct the caller's value has, because
    // CopyCompleteValue copies by the property's struct; a struct of another type gives nullopt
    // instead of a copy.
    if (!input || input->GetStruct() != event_type) return std::nullopt;
    input->CopyCompleteValue(block.place(input), event);
    // The call goes through ProcessEvent on the default object, the path a mod takes to a static
    // library function.
    library->ProcessEvent(block.function(), block.data());
    // The return is taken to be a struct property holding the Key.
    const auto* ret = static_cast<const FStructProperty*>(block.function()->GetReturnProperty());
    // KeyName is looked up in whatever struct the return holds, so a twin Key without that member
    // gives nullopt.
    const FProperty* key_name = struct_member(ret->GetStruct(), u"KeyName");
    if (!key_name) return std::nullopt;
    // The name is read from the return's place in the block, which ProcessEvent has just filled.
    return name_at(block.place(ret), key_name).ToString();
}

// --- the Setup ------------------------------------------------------------------------------------

struct SetupCase {
    // Case name, shown by PrintTo and the suite's name generator.
    const char* name;
    // The options passed to MerchantDisplay::open.
    MerchantOpenOptions options;
    // Expected registrations in call order, which is also the order widget.bindings() must answer.
    std::vector<std::pair<const char16_t*, const char16_t*>> bound;  // action, delegate function
    // True when the delegates must point at display.delegate_target() instead of the display
    // widget.
    bool other_object;
};

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

class MerchantSetupTest : public MerchantCardsTest, public ::testing::WithParamInterface<SetupCase> {};

// The mod's capture: an instance post-hook on the base function reads the locals of each call.
TEST_P(MerchantSetupTest, EachRegistrationGoesThroughTheBaseWithItsDelegateAndReturnsTheBindingsHandle) {
    const SetupCase& c = GetParam();
    MerchantDisplay display(game);
    // RegisterActionBinding is looked up on PalUserWidget, so the display must be one for the base
    // function to be in its chain.
    ASSERT_TRUE(display.widget()->IsA(game.pal_user_widget));
    auto* base = find<UFunction>(u"/Script/Pal.PalUserWidget:RegisterActionBinding");
    ASSERT_NE(base, nullptr);
    // The display does not override the base function, which is why a post-hook on the base sees
    // every registration of the Setup.
    EXPECT_EQ(display.widget()->GetFunctionByNameInChain(u"RegisterActionBinding"), base);

    // One captured registration: the action, the delegate's object and function, and the returned
    // handle id.
    struct Seen {
        std::u16string action;
        UObject* object;
        std::u16string function;
        int32 id;
    };
    std::vector<Seen> seen;
    // After each call on the display widget the hook reads the frame's locals, where every
    // parameter and the return value sit at their property offsets.
    InstancePostHook hook(base, display.widget(), [&](ScriptCallContext& call, void*) {
        uint8* locals = call.TheStack.GetLocals();
        const FProperty* callback = parameter_named(base, u"Callback");
        layout::ScriptDelegate delegate;
        // The delegate is copied byte for byte from the Callback parameter into the layout struct
        // so its object and function name can be read.
        std::memcpy(&delegate, locals + callback->GetOffset_Internal(), sizeof delegate);
        const auto* ret = static_cast<const FStructProperty*>(base->GetReturnProperty());
        // The handle id is at the return's offset plus the offset of the return struct's Id
        // member.
        const int32 id = *reinterpret_cast<const int32*>(locals + ret->GetOffset_Internal() +
                                                         struct_member(ret->GetStruct(), u"Id")->GetOffset_Internal());
        // The delegate stores its object weakly; FWeakObjectPtr::Get resolves it to a pointer that
        // can be compared with the target.
        seen.push_back({name_at(locals, parameter_named(base, u"ActionName")).ToString(), FWeakObjectPtr(delegate.Object).Get(),
                        FName(delegate.FunctionName).ToString(), id});
    });
    EXPECT_TRUE(display.open(game, c.options));

    ActionWidget widget(game, display.widget());
    const std::vector<ActionBinding> bindings = widget.bindings();
    // The expected delegate object depends on the case: the other object or the display widget
    // itself.
    UObject* target = c.other_object ? display.delegate_target() : display.widget();
    ASSERT_NE(target, nullptr);
    // Equal sizes are asserted first, so the indexed loop below stays in range for both vectors.
    ASSERT_EQ(seen.size(), c.bound.size());
    ASSERT_EQ(bindings.size(), c.bound.size());
    for (std::size_t i = 0; i < c.bound.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].action, c.bound[i].first);
        EXPECT_EQ(seen[i].object, target);
        EXPECT_EQ(seen[i].function, c.bound[i].second);
        // The i-th captured return must match the i-th binding, which ties each registration's
        // return value to the binding it made.
        EXPECT_EQ(seen[i].id, bindings[i].id) << "the return is the binding's handle";
        EXPECT_EQ(bindings[i].action, c.bound[i].first);
        EXPECT_EQ(bindings[i].function, c.bound[i].second);
    }
    // Every journal row for the base function must come through ProcessEvent, as a hooked call
    // from a mod would.
    for (const CallRecord& row : call_journal()) {
        if (row.function == base) {
            EXPECT_EQ(row.via, CallVia::ProcessEvent);
        }
    }

    // Pressing runs the bound handlers on their object.
    const PressResult press = widget.press(c.bound.front().first);
    const std::u16string cls = target->GetClassPrivate()->GetName();
    ASSERT_EQ(press.handlers.size(), 1u);
    // A handler is named "Class:Function" after the delegate's object, for example the display
    // widget's class and OnCancelEvent in the Default case.
    EXPECT_EQ(press.handlers[0], cls + u":" + c.bound.front().second);
    // The widget's own handler runs only when the delegate points at it, and display.calls() then
    // records exactly that one call.
    EXPECT_EQ(press.ran_own, !c.other_object);
    EXPECT_EQ(display.calls().size(), c.other_object ? 0u : 1u);
}

// Default binds three actions; EscapeToSellCheck changes only UIEscape's delegate; OtherObject
// keeps the default delegates on another object; TabFirst's order both narrows the Setup to two
// actions and reverses their order.
const SetupCase kSetupCases[] = {
    {"Default", {}, {{u"UICancel", u"OnCancelEvent"}, {u"UIEscape", u"OnCancelEvent"}, {u"UITab", u"ConfirmSellOrClose"}}, false},
    {"EscapeToSellCheck",
     {.delegates = {{u"UIEscape", u"OpenSellCheckDialog"}}},
     {{u"UICancel", u"OnCancelEvent"}, {u"UIEscape", u"OpenSellCheckDialog"}, {u"UITab", u"ConfirmSellOrClose"}},
     false},
    {"OtherObject", {.other_object = true}, {{u"UICancel", u"OnCancelEvent"}, {u"UIEscape", u"OnCancelEvent"}, {u"UITab", u"ConfirmSellOrClose"}}, true},
    {"TabFirst", {.order = {u"UITab", u"UICancel"}}, {{u"UITab", u"ConfirmSellOrClose"}, {u"UICancel", u"OnCancelEvent"}}, false},
};

// Test names end in the case name, for example
// Merchant/MerchantSetupTest.EachRegistration…/TabFirst.
INSTANTIATE_TEST_SUITE_P(Merchant, MerchantSetupTest, ::testing::ValuesIn(kSetupCases), [](const auto& info) { return std::string(info.param.name); });

TEST_F(MerchantCardsTest, TheSetupClearsFirstUnlessToldAndRefusesWhatItCannotBind) {
    MerchantDisplay display(game);
    ActionWidget widget(game, display.widget());
    ASSERT_TRUE(display.open(game));
    // With clear = false the three bindings of the first open stay and three more are added,
    // giving 6.
    ASSERT_TRUE(display.open(game, {.clear = false}));
    EXPECT_EQ(widget.bindings().size(), 6u);
    // A default open clears first, so the count goes back to 3.
    ASSERT_TRUE(display.open(game));
    EXPECT_EQ(widget.bindings().size(), 3u);
    EXPECT_EQ(widget.unregister_misses(), 0) << "clearing is the game's reset, no unregistration";

    // Both refusals are thrown before any binding changes, which the count check after them
    // confirms.
    EXPECT_EQ(thrown([&] { display.open(game, {.order = {u"UIConfirm"}}); }), "the merchant display binds no action \"UIConfirm\"");
    EXPECT_EQ(thrown([&] { display.open(game, {.delegates = {{u"UITab", u""}}}); }), "the delegate of \"UITab\" names no function");
    EXPECT_EQ(widget.bindings().size(), 3u) << "a refused Setup changes nothing";
    // After the display widget is destroyed, opening and asking for a card are both refused with
    // the same message.
    destroy_object(display.widget());
    EXPECT_EQ(thrown([&] { display.open(game); }), "the merchant display is destroyed");
    EXPECT_EQ(thrown([&] { display.card(0); }), "the merchant display is destroyed");
}

// --- the cards --------------------------------------------------------------------------------------

TEST_F(MerchantCardsTest, TheDoubleClickAndTheCardsMouseDownDeclareTheSameStructsByTheirNames) {
    MerchantDisplay display(game);
    // A display made with no card count has 6 cards.
    ASSERT_EQ(display.card_count(), 6);
    // A count of 0 is accepted; a negative count is refused at construction.
    EXPECT_EQ(MerchantDisplay(game, {.cards = 0}).card_count(), 0);
    EXPECT_EQ(thrown([&] { MerchantDisplay(game, {.cards = -1}); }), "a merchant display takes a card count of at least 0");
    // Index 5 is the last valid card of six; index 6 is refused below.
    UObject* card = display.card(5).widget();
    EXPECT_EQ(card->GetClassPrivate()->GetName(), u"WBP_PalShopItemCard_C");
    EXPECT_TRUE(card->IsA(game.user_widget));
    // Each card's outer is the display widget.
    EXPECT_EQ(card->GetOuterPrivate(), display.widget());
    EXPECT_EQ(thrown([&] { display.card(6); }), "card 6 is out of range (the display has 6)");

    // The double-click is declared on UserWidget and the card does not override it, so a
    // pre-callback comparing the function with double_click catches each card's double-click.
    EXPECT_EQ(double_click->GetOuterPrivate(), game.user_widget);
    EXPECT_EQ(card->GetFunctionByNameInChain(u"OnMouseButtonDoubleClick"), double_click);
    UFunction* down = card->GetFunctionByNameInChain(u"OnMouseButtonDown");
    ASSERT_NE(down, nullptr);
    const auto* geometry = find<UScriptStruct>(u"/Script/SlateCore.Geometry");
    const auto* event = find<UScriptStruct>(u"/Script/SlateCore.PointerEvent");
    const auto* reply = find<UScriptStruct>(u"/Script/UMG.EventReply");
    const auto* key = find<UScriptStruct>(u"/Script/InputCore.Key");
    ASSERT_TRUE(geometry && event && reply && key);
    // The two functions name their parameters differently, so only the struct types match; this is
    // why the takeover below copies parameters by struct type rather than by name.
    const struct {
        UFunction* f;
        const char16_t* geometry;
        const char16_t* event;
    } functions[] = {{double_click, u"InMyGeometry", u"InMouseEvent"}, {down, u"MyGeometry", u"MouseEvent"}};
    for (const auto& f : functions) {
        SCOPED_TRACE(narrow(f.f->GetName()));
        ASSERT_NE(struct_parameter(f.f, f.geometry), nullptr);
        EXPECT_EQ(struct_parameter(f.f, f.geometry)->GetStruct(), geometry);
        ASSERT_NE(struct_parameter(f.f, f.event), nullptr);
        EXPECT_EQ(struct_parameter(f.f, f.event)->GetStruct(), event);
        // Both functions must return EventReply under the name ReturnValue, so a reply can be
        // copied from one return slot to the other.
        const auto* ret = static_cast<const FStructProperty*>(f.f->GetReturnProperty());
        ASSERT_TRUE(ret && ret->IsA(FStructProperty::StaticClass()));
        EXPECT_EQ(ret->GetStruct(), reply);
        EXPECT_EQ(ret->GetName(), u"ReturnValue");
    }
    // EffectingButton holds a Key, whose KeyName is an FName; this is the path effecting_button
    // reads the button along.
    const FProperty* button = struct_member(event, u"EffectingButton");
    ASSERT_TRUE(button && button->IsA(FStructProperty::StaticClass()));
    EXPECT_EQ(static_cast<const FStructProperty*>(button)->GetStruct(), key);
    EXPECT_TRUE(struct_member(key, u"KeyName")->IsA(FNameProperty::StaticClass()));
    // The reply's Handler string is what the cards answer as "double_click" or "mouse_down".
    EXPECT_TRUE(struct_member(reply, u"Handler")->IsA(FStrProperty::StaticClass()));
}

TEST_F(MerchantCardsTest, WithoutAHookTheGamesDoubleClickAnswers) {
    MerchantDisplay display(game, {.cards = 2});
    MerchantCard card = display.card(1);
    // The journal is cleared after the display is built, so the single row left is the
    // double-click itself.
    clear_call_journal();
    const MerchantDoubleClick result = card.double_click(u"RightMouseButton", 2.0f);
    EXPECT_TRUE(result.game_ran);
    EXPECT_EQ(result.reply, u"double_click");
    EXPECT_TRUE(card.mouse_downs().empty());
    const std::vector<CallRecord> rows = call_journal();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].object, card.widget());
    EXPECT_EQ(rows[0].function, double_click);
    EXPECT_EQ(rows[0].via, CallVia::ProcessEvent);
    // The other card answers the same, whatever button is given.
    EXPECT_EQ(display.card(0).double_click(u"LeftMouseButton", 1.0f).reply, u"double_click");
}

// The mod's takeover: on a right double-click it prevents the game's double-click, forwards the
// parameters (copied by struct type) to the card's "OnMouseButtonDown" and answers with its reply.
// A left double-click is left to the game.
TEST_P(MerchantCardsEngineTest, APreCallbackThatPreventsAndForwardsShowsTheMouseDownsReply) {
    MerchantDisplay display(game, {.cards = 3});
    MerchantCard card = display.card(2);
    const auto* event_type = find<UScriptStruct>(u"/Script/SlateCore.PointerEvent");
    std::vector<std::u16string> buttons_seen;
    PreCallback takeover([&](CallbackIterationData& data, UObject* context, UFunction* function, void* parms) {
        // Only the double-click on a user widget is handled; every other ProcessEvent call passes
        // through untouched.
        if (function != double_click || !context->IsA(game.user_widget)) return;
        auto* block = static_cast<uint8*>(parms);
        const FStructProperty* click_event = struct_parameter(function, u"InMouseEvent");
        // The button is read from the pointer event inside the caller's parameter block through
        // the input library, as a mod would.
        const std::optional<std::u16string> button = effecting_button(block + click_event->GetOffset_Internal(), event_type);
        // A fatal assertion here returns from the callback only and lets the call go on.
        ASSERT_TRUE(button.has_value());
        buttons_seen.push_back(*button);
        // A left double-click returns before PreventOriginalFunctionCall, so the game's
        // double-click runs.
        if (*button != u"RightMouseButton") return;
        reflection::ParamBlock down = reflection::prepare_call(context, u"OnMouseButtonDown");
        const auto* down_ret = static_cast<const FStructProperty*>(down.function()->GetReturnProperty());
        const auto* click_ret = static_cast<const FStructProperty*>(function->GetReturnProperty());
        // The reply is copied back byte for byte by struct type below, so both returns must hold
        // the same struct.
        ASSERT_EQ(down_ret->GetStruct(), click_ret->GetStruct());
        // Each struct parameter of the double-click other than the return is copied into every
        // OnMouseButtonDown parameter of the same struct: Geometry into MyGeometry, PointerEvent
        // into MouseEvent.
        for (FProperty* p : parameters_of(function)) {
            if (p == click_ret || !p->IsA(FStructProperty::StaticClass())) continue;
            for (FProperty* q : parameters_of(down.function()))
                if (q != down_ret && q->IsA(FStructProperty::StaticClass()) &&
                    static_cast<FStructProperty*>(q)->GetStruct() == static_cast<FStructProperty*>(p)->GetStruct())
                    q->CopyCompleteValue(down.place(q), block + p->GetOffset_Internal());
        }
        // Preventing the original call keeps the game's double-click from running, which the
        // journal records as not ran.
        data.PreventOriginalFunctionCall();
        context->ProcessEvent(down.function(), down.data());
        // The mouse-down's reply is copied into the double-click's return slot, so the caller of
        // the double-click sees it.
        click_ret->CopyCompleteValue(block + click_ret->GetOffset_Internal(), down.place(down_ret));
    });

    // The geometry of each right double-click reaches the mouse-down, so its records hold 2.5 and
    // 0.5 and none for the left click at 4.0.
    MerchantDoubleClick result = card.double_click(u"RightMouseButton", 2.5f);
    EXPECT_FALSE(result.game_ran);
    EXPECT_EQ(result.reply, u"mouse_down");
    result = card.double_click(u"LeftMouseButton", 4.0f);
    EXPECT_TRUE(result.game_ran);
    EXPECT_EQ(result.reply, u"double_click");
    result = card.double_click(u"RightMouseButton", 0.5f);
    EXPECT_EQ(result.reply, u"mouse_down");

    const std::vector<MerchantMouseDown> downs = card.mouse_downs();
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].geometry, 2.5f);
    EXPECT_EQ(downs[0].button, u"RightMouseButton");
    EXPECT_EQ(downs[1].geometry, 0.5f);
    EXPECT_TRUE(display.card(1).mouse_downs().empty()) << "each card keeps its own";
    // The callback sees all three clicks, the left one included, before it decides.
    EXPECT_EQ(buttons_seen, (std::vector<std::u16string>{u"RightMouseButton", u"LeftMouseButton", u"RightMouseButton"}));
    std::vector<bool> ran;
    for (const CallRecord& row : call_journal())
        if (row.function == double_click && row.object == card.widget()) ran.push_back(row.ran);
    // Right, left, right gives false, true, false: only the left click ran the game's function.
    EXPECT_EQ(ran, (std::vector<bool>{false, true, false})) << "the journal shows the prevented game calls";
}

TEST_F(MerchantCardsTest, APreventedDoubleClickThatWritesNothingAnswersNoReply) {
    MerchantDisplay display(game, {.cards = 1});
    // This callback prevents every double-click and writes nothing to the return.
    PreCallback prevent([&](CallbackIterationData& data, UObject*, UFunction* function, void*) {
        if (function == double_click) data.PreventOriginalFunctionCall();
    });
    const MerchantDoubleClick result = display.card(0).double_click(u"RightMouseButton", 1.0f);
    EXPECT_FALSE(result.game_ran);
    // With the call prevented and the return left unwritten, the result carries no reply.
    EXPECT_FALSE(result.reply.has_value());
}

TEST_F(MerchantCardsTest, MismatchedCardsAnswerTheirMouseDownInAnotherStruct) {
    MerchantDisplay display(game, {.cards = 1, .card_variant = MerchantCardVariant::reply_mismatch});
    MerchantCard card = display.card(0);
    UObject* widget = card.widget();
    // The look-alike card has the same class name as a normal card, but the class's outer is
    // another package than kItemCardPackage.
    EXPECT_EQ(widget->GetClassPrivate()->GetName(), u"WBP_PalShopItemCard_C");
    EXPECT_NE(widget->GetClassPrivate()->GetOuterPrivate()->GetName(), kItemCardPackage);
    UFunction* down = widget->GetFunctionByNameInChain(u"OnMouseButtonDown");
    const auto* down_ret = static_cast<const FStructProperty*>(down->GetReturnProperty());
    const auto* click_ret = static_cast<const FStructProperty*>(double_click->GetReturnProperty());
    // Its OnMouseButtonDown returns CursorReply instead of the double-click's EventReply, so the
    // takeover's ASSERT_EQ on the two return structs would fail for such a card.
    ASSERT_NE(down_ret->GetStruct(), click_ret->GetStruct());
    EXPECT_EQ(down_ret->GetStruct()->GetPathName(), u"/Script/SlateCore.CursorReply");

    // The block is called as prepared, with nothing written into the pointer event.
    reflection::ParamBlock block = reflection::prepare_call(widget, u"OnMouseButtonDown");
    widget->ProcessEvent(down, block.data());
    const FProperty* handler = struct_member(down_ret->GetStruct(), u"Handler");
    // The reply is read as an FString at the Handler member's offset inside the CursorReply
    // return.
    EXPECT_EQ(reinterpret_cast<const layout::String*>(static_cast<uint8*>(block.place(down_ret)) + handler->GetOffset_Internal())->view(), u"mouse_down");
    ASSERT_EQ(card.mouse_downs().size(), 1u);
    // The unset event's KeyName reads back as "None".
    EXPECT_EQ(card.mouse_downs()[0].button, u"None") << "an empty pointer event names no button";
}

TEST_F(MerchantCardsTest, DestroyedCardsRefuseTheDoubleClickAndKeepTheirRecord) {
    MerchantDisplay display(game, {.cards = 2});
    MerchantCard card = display.card(0);
    // One mouse-down is recorded before the card is destroyed, so the record can be checked after
    // it.
    reflection::ParamBlock block = reflection::prepare_call(card.widget(), u"OnMouseButtonDown");
    card.widget()->ProcessEvent(block.function(), block.data());
    destroy_object(card.widget());
    EXPECT_EQ(thrown([&] { card.double_click(u"RightMouseButton", 1.0f); }), "the merchant card is destroyed");
    // Destruction refuses new calls but leaves the card's mouse-down record readable.
    EXPECT_EQ(card.mouse_downs().size(), 1u);

    MerchantCard other = display.card(1);
    // A blueprint reload destroys the display's cards, and the old card handle then refuses like a
    // destroyed one.
    reload_merchant_blueprints(game, SlotButtonShape::ok);
    EXPECT_TRUE(is_destroyed(other.widget())) << "a reload takes the display's cards with it";
    EXPECT_EQ(thrown([&] { other.double_click(u"RightMouseButton", 1.0f); }), "the merchant card is destroyed");
    // MerchantCard::of refuses an object that is not a card, here the display widget itself.
    EXPECT_EQ(thrown([&] { MerchantCard::of(game, display.widget()); }), "not a merchant card of the simulated game");
}

// --- the input library ----------------------------------------------------------------------------

TEST_P(MerchantCardsEngineTest, TheInputLibraryAnswersTheButtonAndCanLoseKeyNameOrItsDefaultObject) {
    const auto* event_type = find<UScriptStruct>(u"/Script/SlateCore.PointerEvent");
    // A pointer event value, owned: constructed, filled, destroyed once.
    GameParms holder(double_click);
    const FStructProperty* event_property = struct_parameter(double_click, u"InMouseEvent");
    // The event value is the InMouseEvent member inside that block.
    uint8* event = holder.data() + event_property->GetOffset_Internal();
    const FProperty* button = struct_member(event_type, u"EffectingButton");
    const FProperty* key_name = struct_member(static_cast<const FStructProperty*>(button)->GetStruct(), u"KeyName");
    const FName right(u"RightMouseButton");
    // The button name is written at EffectingButton's offset plus KeyName's offset within the Key.
    std::memcpy(event + button->GetOffset_Internal() + key_name->GetOffset_Internal(), &right, sizeof right);

    // Before any change the library function is native and static, as the engine's is.
    UFunction* standard = find<UFunction>(u"/Script/Engine.KismetInputLibrary:PointerEvent_GetEffectingButton");
    ASSERT_NE(standard, nullptr) << "the function exists before any change";
    EXPECT_TRUE(standard->GetFunctionFlags() & FUNC_Native);
    EXPECT_TRUE(standard->GetFunctionFlags() & FUNC_Static);
    EXPECT_EQ(effecting_button(event, event_type), u"RightMouseButton");

    // With key_name = false the function is replaced by a twin whose return is another struct
    // named Key with a Name member in place of KeyName, and the old function object is destroyed.
    set_input_library(game, {.key_name = false});
    UFunction* twin = find<UFunction>(u"/Script/Engine.KismetInputLibrary:PointerEvent_GetEffectingButton");
    ASSERT_NE(twin, nullptr);
    EXPECT_TRUE(is_destroyed(standard));
    const auto* twin_ret = static_cast<const FStructProperty*>(twin->GetReturnProperty());
    EXPECT_EQ(twin_ret->GetStruct()->GetName(), u"Key");
    EXPECT_NE(twin_ret->GetStruct(), find<UScriptStruct>(u"/Script/InputCore.Key"));
    EXPECT_EQ(effecting_button(event, event_type), std::nullopt) << "the twin Key has no KeyName";
    {
        reflection::ParamBlock block = reflection::prepare_call(UObjectGlobals::FindObject(u"/Script/Engine.Default__KismetInputLibrary"),
                                                                u"PointerEvent_GetEffectingButton");
        event_property->CopyCompleteValue(block.place(struct_parameter(twin, u"Event")), event);
        UObject* library = UObjectGlobals::FindObject(u"/Script/Engine.Default__KismetInputLibrary");
        library->ProcessEvent(twin, block.data());
        EXPECT_EQ(name_at(block.place(twin_ret), struct_member(twin_ret->GetStruct(), u"Name")), right);
    }

    // present = false removes the default object and set_input_library answers null; the class is
    // left with no default object.
    EXPECT_EQ(set_input_library(game, {.present = false}), nullptr);
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Engine.Default__KismetInputLibrary"), nullptr);
    EXPECT_EQ(game.kismet_input_library->GetClassDefaultObject(), nullptr);
    EXPECT_EQ(effecting_button(event, event_type), std::nullopt);

    // Setting the default shape again brings back a default object that answers the button.
    UObject* back = set_input_library(game, {});
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(UObjectGlobals::FindObject(u"/Script/Engine.Default__KismetInputLibrary"), back);
    EXPECT_EQ(effecting_button(event, event_type), u"RightMouseButton");
    UFunction* restored = find<UFunction>(u"/Script/Engine.KismetInputLibrary:PointerEvent_GetEffectingButton");
    // Asking again for the same shape answers the same default object and keeps the same function
    // object.
    EXPECT_EQ(set_input_library(game, {}), back);
    EXPECT_EQ(find<UFunction>(u"/Script/Engine.KismetInputLibrary:PointerEvent_GetEffectingButton"), restored)
        << "an unchanged shape keeps the function object";
}

// The engine tests run in the 5.1 world and the 4.22 world.
INSTANTIATE_TEST_SUITE_P(Engines, MerchantCardsEngineTest, ::testing::Values(5, 4));

// --- Lua ------------------------------------------------------------------------------------------------

TEST_F(MerchantCardsTest, ScriptsOpenTheMerchantDoubleClickItsCardsAndSwitchTheInputLibrary) {
    LuaModStates states(false);
    // The Lua API is installed into the first mod state, and the script below drives the same
    // merchant display, cards and input library from Lua.
    lua_State* L = states.state(0).get_lua_state();
    install_lua_api(L);
    // Errors raised by the API are caught with pcall and matched as plain substrings (find with
    // plain = true), so the parentheses and quotes in messages are not read as patterns.
    const char* script = R"lua(
        local m = Sim.merchant{cards = 2}
        assert(m:open{delegates = {UIEscape = "OpenSellCheckDialog"}} == true)
        local b = m:bindings()
        assert(#b == 3 and b[2].action == "UIEscape" and b[2]["function"] == "OpenSellCheckDialog" and b[2].object == m.widget)
        local own, handlers = m:press("UITab")
        assert(own and handlers[1] == "WBP_PalShop_ForDisplay_C:ConfirmSellOrClose", handlers[1])
        assert(m:open{order = {"UICancel"}, delegateObject = "other", clear = false})
        b = m:bindings("UICancel")
        assert(#b == 2 and b[2].object ~= m.widget and b[2].object:GetName() == "KeyGuide")

        local card = m:card(2)
        assert(card.widget:GetName() == "ItemCard_1")
        local ran, reply = card:double_click{button = "LeftMouseButton", geometry = 3}
        assert(ran == true and reply == "double_click", tostring(reply))
        assert(#card:mouse_downs() == 0)

        local ok, err = pcall(m.card, m, 3)
        assert(not ok and err:find("card 3 is out of range (the display has 2)", 1, true), err)
        ok, err = pcall(Sim.merchant, {cards = -1})
        assert(not ok and err:find("cards must not be negative", 1, true), err)
        ok, err = pcall(Sim.merchant, {cardVariant = "wobbly"})
        assert(not ok and err:find('cardVariant must be "default" or "reply_mismatch"', 1, true), err)
        ok, err = pcall(m.open, m, {delegateObject = "nobody"})
        assert(not ok and err:find('delegateObject must be "self" or "other"', 1, true), err)
        ok, err = pcall(m.open, m, {order = {"UIJump"}})
        assert(not ok and err:find('binds no action "UIJump"', 1, true), err)
        assert(#Sim.merchant{cards = 0, cardVariant = "reply_mismatch"}:bindings() == 0)

        Sim.destroy(card.widget)
        ok, err = pcall(card.double_click, card, {})
        assert(not ok and err:find("the merchant card is destroyed", 1, true), err)

        local path = "/Script/Engine.Default__KismetInputLibrary"
        local library = Sim.find(path)
        assert(library ~= nil)
        assert(Sim.input_library{present = false} == nil and Sim.find(path) == nil)
        local again = Sim.input_library{keyName = false}
        assert(again ~= nil and Sim.find(path) ~= nil)
        ok, err = pcall(Sim.input_library, {keyName = "no"})
        assert(not ok and err:find("keyName must be a boolean", 1, true), err)
    )lua";
    // A failing script leaves its error message on the Lua stack top, which is reported as the
    // test failure.
    if (luaL_dostring(L, script) != LUA_OK) FAIL() << lua_tostring(L, -1);
}

}  // namespace
