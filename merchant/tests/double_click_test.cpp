// The merchant double-click against a small hand-built world, for the paths the simulated game's
// cards cannot take: double-click and mouse-down signatures the forwarding refuses or passes by,
// an input library without its function, and a stopping Lua state's callback given back
// (during a dispatch too).

#include <gtest/gtest.h>

#include <lua.hpp>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_model/model.hpp"
#include "lumora/merchant/double_click.hpp"

namespace {

using namespace host_model;
using lumora::merchant::Claim;
using lumora::merchant::MerchantDoubleClickInterceptor;

constexpr EPropertyFlags kIn = CPF_Parm;
constexpr EPropertyFlags kReturn = CPF_Parm | CPF_OutParm | CPF_ReturnParm;

// What the invoker saw, and what it does while it runs.
std::vector<UObject*> asked;
std::function<Claim()> answer;

Claim invoke(lua_State*, int, UObject* widget) {
    asked.push_back(widget);
    return answer ? answer() : Claim::Claimed;
}

// How the world's double-click and mouse-down are declared.
enum class Shape {
    standard,        // (Geometry, PointerEvent) -> EventReply on both
    three_inputs,    // a second Geometry input on the double-click
    int_input,       // an int32 input on the double-click
    no_pointer,      // (Geometry, Geometry): no pointer event
    no_mouse_down,   // the widget has no OnMouseButtonDown
    no_button_func,  // the input library has no PointerEvent_GetEffectingButton
    other_event,     // the input library's function takes another struct than PointerEvent
};

class DoubleClick : public ::testing::Test {
protected:
    void SetUp() override {
        reset_world();
        asked.clear();
        answer = nullptr;
        L = luaL_newstate();
    }
    void TearDown() override {
        interceptor.release();
        lua_close(L);
    }

    void build(Shape shape) {
        event = down_reply = effecting_return = nullptr;
        game_runs = mouse_downs = 0;
        UObject* slate = create_package(u"/Script/SlateCore");
        key = define_struct(create_package(u"/Script/InputCore"), u"Key");
        key_name = add_property<FNameProperty>(key, u"KeyName");
        geometry = define_struct(slate, u"Geometry");
        add_property<FFloatProperty>(geometry, u"Scale");
        pointer = define_struct(slate, u"PointerEvent");
        button = add_struct_property(pointer, u"EffectingButton", key);
        reply = define_struct(create_package(u"/Script/UMG"), u"EventReply");
        handler = add_property<FIntProperty>(reply, u"Handler");

        UClass* user_widget = define_class(create_package(u"/Script/UMG"), u"UserWidget");
        double_click = define_function(user_widget, u"OnMouseButtonDoubleClick", FUNC_Native | FUNC_Public,
                                       [this](UObject*, uint8* parms) {
                                           ++game_runs;
                                           handler->SetIntPropertyValue(reply_place(parms), 1);
                                       });
        add_struct_property(double_click, u"InMyGeometry", geometry, kIn);
        if (shape == Shape::three_inputs || shape == Shape::no_pointer)
            add_struct_property(double_click, u"SecondGeometry", geometry, kIn);
        if (shape == Shape::int_input) add_property<FIntProperty>(double_click, u"Count", kIn);
        if (shape != Shape::no_pointer) event = add_struct_property(double_click, u"InMouseEvent", pointer, kIn);
        double_click_reply = add_struct_property(double_click, u"ReturnValue", reply, kReturn);

        UClass* card_class = define_class(create_package(u"/Game/Cards"), u"Card_C", user_widget);
        if (shape != Shape::no_mouse_down) {
            UFunction* down = define_function(card_class, u"OnMouseButtonDown", FUNC_Native | FUNC_Public,
                                              [this](UObject*, uint8* parms) {
                                                  ++mouse_downs;
                                                  handler->SetIntPropertyValue(parms + down_reply->GetOffset_Internal(), 2);
                                              });
            add_struct_property(down, u"MyGeometry", geometry, kIn);
            add_struct_property(down, u"MouseEvent", pointer, kIn);
            down_reply = add_struct_property(down, u"ReturnValue", reply, kReturn);
        }

        UClass* library = define_class(create_package(u"/Script/Engine"), u"KismetInputLibrary");
        if (shape != Shape::no_button_func) {
            UFunction* effecting = define_function(library, u"PointerEvent_GetEffectingButton", FUNC_Native | FUNC_Public,
                                                   [this](UObject*, uint8* parms) {
                                                       key->CopyScriptStruct(parms + effecting_return->GetOffset_Internal(),
                                                                             parms + button->GetOffset_Internal());
                                                   });
            UScriptStruct* input = shape == Shape::other_event ? geometry : pointer;
            add_struct_property(effecting, u"Event", input, kIn);
            effecting_return = add_struct_property(effecting, u"ReturnValue", key, kReturn);
        }
        default_object(library);
        owner = new_object(user_widget, nullptr, u"Merchant");
        card = new_object(card_class, nullptr, u"Card");
    }

    uint8* reply_place(uint8* parms) const { return parms + double_click_reply->GetOffset_Internal(); }

    // The player right-double-clicks the card: true when the game's own double-click ran.
    bool double_click_card(const char16_t* button_name = u"RightMouseButton") {
        std::vector<std::max_align_t> storage(static_cast<std::size_t>(double_click->GetStructureSize()) / sizeof(std::max_align_t) + 1);
        auto* parms = reinterpret_cast<uint8*>(storage.data());
        double_click->InitializeStruct(parms);
        if (event) {
            const FName name(button_name);
            std::memcpy(parms + event->GetOffset_Internal() + button->GetOffset_Internal() + key_name->GetOffset_Internal(), &name,
                        sizeof name);
        }
        const int before = game_runs;
        card->ProcessEvent(double_click, parms);
        last_reply = handler->GetSignedIntPropertyValue(reply_place(parms));
        double_click->DestroyStruct(parms);
        return game_runs > before;
    }

    lumora::lua::LuaCallbackRef callback(lua_State* state) {
        luaL_dostring(state, "return function() end");
        auto ref = lumora::lua::LuaCallbackRef::from_argument(state, -1, "callback");
        lua_pop(state, 1);
        return ref;
    }
    void bind() { interceptor.bind(owner, callback(L), &invoke); }
    std::u16string last_line() const { return output_lines().empty() ? u"" : output_lines().back(); }

    MerchantDoubleClickInterceptor interceptor;
    lua_State* L = nullptr;
    UScriptStruct *key = nullptr, *geometry = nullptr, *pointer = nullptr, *reply = nullptr;
    FNameProperty* key_name = nullptr;
    FStructProperty *button = nullptr, *event = nullptr, *double_click_reply = nullptr, *down_reply = nullptr,
                    *effecting_return = nullptr;
    FIntProperty* handler = nullptr;
    UFunction* double_click = nullptr;
    UObject *owner = nullptr, *card = nullptr;
    int game_runs = 0, mouse_downs = 0;
    int64 last_reply = 0;
};

TEST_F(DoubleClick, AClaimedRightDoubleClickBecomesTheMouseDownAndItsReply) {
    build(Shape::standard);
    bind();
    EXPECT_FALSE(double_click_card());
    EXPECT_EQ(mouse_downs, 1);
    EXPECT_EQ(last_reply, 2) << "the mouse-down's reply is the double-click's";
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], card);
    EXPECT_TRUE(double_click_card(u"LeftMouseButton"));
    EXPECT_EQ(asked.size(), 1u) << "a left double-click never asks";
}

// Signatures the forwarding passes by (the game's double-click runs, Lua is not asked, the
// binding stays) and those it refuses (logged; the binding is released).
TEST_F(DoubleClick, SignaturesItPassesByOrRefuses) {
    struct Case {
        Shape shape;
        const char16_t* logged;  // null: passed by, nothing logged
    };
    const Case cases[] = {
        {Shape::three_inputs, nullptr},
        {Shape::no_pointer, nullptr},
        {Shape::other_event, nullptr},
        {Shape::int_input, u"merchant mouse input contract mismatch"},
        {Shape::no_mouse_down, u"required reflected function was not found"},
        {Shape::no_button_func, u"required reflected function was not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.shape));
        TearDown();
        SetUp();
        build(c.shape);
        bind();
        EXPECT_TRUE(double_click_card());
        EXPECT_TRUE(asked.empty());
        EXPECT_EQ(mouse_downs, 0);
        if (c.logged) {
            EXPECT_EQ(last_line(), u"[Lumora] Merchant double-click forwarding failed: " + std::u16string(c.logged) + u"\n");
            EXPECT_FALSE(interceptor.bound()) << "a forwarding failure releases the binding";
        } else {
            EXPECT_TRUE(output_lines().empty());
            EXPECT_TRUE(interceptor.bound());
        }
    }
}

TEST_F(DoubleClick, AStoppingStateGivesItsCallbackBackEvenInsideADispatch) {
    build(Shape::standard);
    lua_State* other = luaL_newstate();
    interceptor.bind(owner, callback(other), &invoke);
    interceptor.drop_state(L);
    EXPECT_TRUE(interceptor.bound()) << "another state's stop leaves it";
    interceptor.drop_state(other);
    EXPECT_FALSE(interceptor.bound());
    lua_close(other);  // nothing refers to the closed state any more

    other = luaL_newstate();
    interceptor.bind(owner, callback(other), &invoke);
    answer = [&] {
        interceptor.drop_state(other);
        EXPECT_TRUE(interceptor.release_pending());
        return Claim::Claimed;
    };
    EXPECT_TRUE(double_click_card()) << "a claim after the release is not honoured";
    EXPECT_FALSE(interceptor.bound()) << "released when the dispatch ended";
    EXPECT_TRUE(registered_callbacks().empty());
    lua_close(other);
}

// The claim's Lua mod stopping on the host's update thread while the game thread double-clicks:
// the stop only hands its state over (no host call, no touch of the state from there; the
// build-t run has ThreadSanitizer watch both threads); the game thread's next double-click
// forgets the callback without touching the state, which the host has closed by then, and lets
// the binding go.
TEST_F(DoubleClick, AStopOffTheGameThreadHandsTheStateToTheGameThread) {
    build(Shape::standard);
    lua_State* stopping = luaL_newstate();
    interceptor.bind(owner, callback(stopping), &invoke);
    ASSERT_EQ(registered_callbacks().size(), 1u);

    std::atomic<bool> stopped{false};
    std::thread update([&] {
        interceptor.drop_state(stopping);
        stopped.store(true);
    });
    // The game thread plays while the stop runs; a double-click may find the state posted already.
    int plays = 0;
    do {
        double_click_card();
        ++plays;
    } while (!stopped.load());
    update.join();
    lua_close(stopping);

    asked.clear();
    EXPECT_TRUE(double_click_card()) << "the stopped state's claim was asked after " << plays << " plays";
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(interceptor.bound());
    EXPECT_TRUE(registered_callbacks().empty()) << "the host callback goes with the binding";
}

}  // namespace
