// The merchant script hook dispatcher against a small world with the two merchant widget
// classes, on a real Lua state (for the callback references) and a recording invoker: what the
// host sees, what the callbacks receive, and the paths no script can reach.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_model/model.hpp"
#include "lumora/core/error.hpp"
#include "lumora/merchant/script_hooks.hpp"
#include "lumora/reflection/parameters.hpp"
#include "lumora/testing/error_text.hpp"

namespace {

using namespace host_model;
using lumora::merchant::BindOutcome;
using lumora::merchant::MerchantScriptHookDispatcher;
using lumora::testing::error_text;

struct Invocation {
    lua_State* state;
    int ref;
    UObject* widget;
    bool passes_slot_button;
    UObject* slot_button;
};

// What the recording invoker saw, and what it does on each call.
std::vector<Invocation> invocations;
// When set, every recorded call reports this text as the callback's failure, which the dispatcher
// logs without unregistering; SetUp clears it so no test inherits a failure.
std::optional<std::string> next_failure;
// A one-shot action run inside the next recorded call, used to reset, bind, drop a state or
// dispatch again while a dispatch is in progress; record clears it before running it, so a nested
// dispatch does not repeat it.
std::function<void()> during_call;

// Matches the invoker signature the dispatcher is given at bind: it records the call, runs any
// pending one-shot action, then returns next_failure as the callback's outcome.
std::optional<std::string> record(lua_State* state, int ref, UObject* widget, bool passes, UObject* button) {
    invocations.push_back({state, ref, widget, passes, button});
    // Runs once: the action may dispatch again.
    if (std::function<void()> action = std::exchange(during_call, nullptr)) action();
    return next_failure;
}

// Functions the state's registry table holds among its own values: the callback references.
int callbacks_held(lua_State* state) {
    int n = 0;
    lua_pushnil(state);
    // lua_next leaves key and value on the stack; popping only the value keeps the key for the
    // next step, and the loop ends when the registry is exhausted. Only function values count, so
    // the registry's other entries are ignored.
    while (lua_next(state, LUA_REGISTRYINDEX)) {
        n += lua_type(state, -1) == LUA_TFUNCTION;
        lua_pop(state, 1);
    }
    return n;
}

// The two merchant widget classes are created under these packages; NotAHookedFunction, also on
// the shop class, shows that being in such a class does not put a function in scope by itself.
constexpr std::u16string_view kShopPackage = u"/Game/Pal/Blueprint/UI/UserInterface/Shop/WBP_Shop_Pal_00";
constexpr std::u16string_view kDisplayPackage = u"/Game/Pal/Blueprint/UI/PalShop/WBP_PalShop_ForDisplay";

class MerchantHooks : public ::testing::Test {
protected:
    // The world and the recorder globals outlive each test, so all are reset here before the
    // classes and functions are defined again.
    void SetUp() override {
        reset_world();
        invocations.clear();
        next_failure.reset();
        during_call = nullptr;
        L = luaL_newstate();
        shop_class = define_class(create_package(kShopPackage), u"WBP_Shop_Pal_00_C");
        display_class = define_class(create_package(kDisplayPackage), u"WBP_PalShop_ForDisplay_C");
        button_class = define_class(create_package(u"/Game/Pal/Blueprint/UI/Button"), u"WBP_SellSlot_C");
        // Parameterless shop functions; OnClosedSellCheckDialog is also defined on the display
        // class, giving two functions of one name in different chains.
        for (const char16_t* name : {u"ToSellMode", u"ToBuyMode", u"Unselect Sell Slot", u"Unselect All Sell Slot",
                                     u"OnClosedSellCheckDialog", u"NotAHookedFunction"})
            script_function(shop_class, name);
        select_slot = script_function(shop_class, u"SelectSellSlot");
        add_object_property(select_slot, u"SlotButton", button_class, CPF_Parm);
        // Count comes before SlotButton, so finding the button by name rather than by position is
        // exercised.
        open_check = script_function(shop_class, u"OpenSellCheck");
        add_property<FIntProperty>(open_check, u"Count", CPF_Parm);
        add_object_property(open_check, u"SlotButton", button_class, CPF_Parm);
        for (const char16_t* name : {u"OnSetup", u"OpenSellCheckDialog", u"OnClosedSellCheckDialog"})
            script_function(display_class, name);
        // A native function with an empty body, kept for the contract-mismatch refusal.
        native_function = define_function(shop_class, u"NativeHelper", FUNC_Native, [](UObject*, uint8*) {});
        shop = new_object(shop_class, nullptr, u"Shop");
        display = new_object(display_class, nullptr, u"Display");
        button = new_object(button_class, nullptr, u"Button");
    }
    // The dispatcher is reset first so it releases its references into L while L is still open;
    // closing L first would leave those releases against a closed state.
    void TearDown() override {
        dispatcher.reset();
        lua_close(L);
    }

    // Every run of the game's own function appends its object to ran, so ran counts the game's
    // calls independently of any callback.
    UFunction* script_function(UClass* owner, const char16_t* name) {
        return define_function(owner, name, FUNC_Public | FUNC_BlueprintCallable, [this](UObject* self, uint8*) { ran.push_back(self); });
    }
    // Looks a function up by full path, package.class:function; for example OnSetup resolves as
    // /Game/Pal/Blueprint/UI/PalShop/WBP_PalShop_ForDisplay.WBP_PalShop_ForDisplay_C:OnSetup.
    UFunction* function(UClass* owner, std::u16string_view name) {
        return static_cast<UFunction*>(UObjectGlobals::FindObject(
            (owner->GetOuterPrivate()->GetName() + u"." + owner->GetName() + u":" + std::u16string(name)).c_str()));
    }
    // A fresh Lua function referenced in the registry, as the Lua side hands one over.
    lumora::lua::LuaCallbackRef callback() {
        // The chunk leaves a function on the stack; from_argument references it in the registry,
        // and the pop removes only the stack copy, so the registry reference alone keeps it alive
        // and callbacks_held counts it.
        luaL_dostring(L, "return function() end");
        auto ref = lumora::lua::LuaCallbackRef::from_argument(L, -1, "callback");
        lua_pop(L, 1);
        return ref;
    }
    BindOutcome bind(UFunction* f) { return dispatcher.bind(f, callback(), &record); }
    // A fresh Lua function of `state` referenced in its registry.
    static lumora::lua::LuaCallbackRef callback_in(lua_State* state) {
        luaL_dostring(state, "return function() end");
        auto ref = lumora::lua::LuaCallbackRef::from_argument(state, -1, "callback");
        lua_pop(state, 1);
        return ref;
    }
    // The game runs `f` on `self` with `button` in its SlotButton parameter (when it has one).
    void game_runs(UObject* self, UFunction* f, UObject* slot_button = nullptr, bool with_locals = true) {
        // Storage in max_align_t units keeps every parameter aligned; with 16-byte units a 20-byte
        // frame gets 20/16+1 = 2 elements, 32 bytes.
        std::vector<std::max_align_t> storage(static_cast<std::size_t>(f->GetStructureSize()) / sizeof(std::max_align_t) + 1);
        // A zero-size frame or with_locals false yields null parameter memory, the case the
        // dispatcher must refuse to read.
        auto* parms = with_locals && f->GetStructureSize() > 0 ? reinterpret_cast<uint8*>(storage.data()) : nullptr;
        if (parms) {
            f->InitializeStruct(parms);
            // Only functions with a SlotButton parameter get the button written; the others keep
            // their initialized parameters.
            if (FProperty* p = lumora::reflection::first_parameter(f, [](FProperty* q) { return q->GetName() == u"SlotButton"; }))
                static_cast<FObjectProperty*>(p)->SetObjectPropertyValue(p->ContainerPtrToValuePtr<void>(parms), slot_button);
        }
        // Runs the function through the host model, which calls the post callbacks after the
        // function's body.
        game_call(self, f, parms);
        if (parms) f->DestroyStruct(parms);
    }
    // Counts the host's post callbacks registered under the dispatcher's hook name; every binding
    // shares a single one.
    int post_callbacks() {
        int n = 0;
        for (const CallbackInfo& info : registered_callbacks())
            n += info.kind == u"ProcessLocalScriptFunctionPost" && info.hook_name == u"MerchantScriptHooks";
        return n;
    }
    // Counts output lines beginning with prefix; the tests pass whole lines, newline included.
    int lines_starting(std::u16string_view prefix) {
        int n = 0;
        for (const std::u16string& line : output_lines()) n += line.starts_with(prefix);
        return n;
    }

    // Declared before L but reset explicitly in TearDown, so member destruction order does not
    // matter.
    MerchantScriptHookDispatcher dispatcher;
    lua_State* L = nullptr;
    UClass* shop_class = nullptr;
    UClass* display_class = nullptr;
    UClass* button_class = nullptr;
    UFunction* select_slot = nullptr;
    UFunction* open_check = nullptr;
    UFunction* native_function = nullptr;
    UObject* shop = nullptr;
    UObject* display = nullptr;
    UObject* button = nullptr;
    std::vector<UObject*> ran;
};

TEST_F(MerchantHooks, RefusalsLeaveNothingRegistered) {
    // A null function is reported as stale, the same text as a destroyed one.
    EXPECT_EQ(error_text([&] { bind(nullptr); }), "merchant script function is stale");
    EXPECT_EQ(error_text([&] { bind(native_function); }), "merchant script function contract mismatch");
    EXPECT_EQ(error_text([&] { bind(function(shop_class, u"NotAHookedFunction")); }),
              "function is outside merchant script hook scope");
    // A script function flagged native does not qualify either.
    UFunction* flagged = function(shop_class, u"ToBuyMode");
    set_function_flags(flagged, flagged->GetFunctionFlags() | FUNC_Native);
    EXPECT_EQ(error_text([&] { bind(flagged); }), "merchant script function contract mismatch");

    UFunction* dead = function(shop_class, u"ToSellMode");
    destroy_object(dead);
    EXPECT_EQ(error_text([&] { bind(dead); }), "merchant script function is stale");

    // Not ready: no native entry yet, or off the game thread.
    UFunction* unready = function(display_class, u"OnSetup");
    // The entry is saved and restored so the next case fails only on the thread check.
    const FNativeFuncPtr entry = unready->GetFunc419();
    set_native_entry(unready, nullptr);
    // NotReady is an outcome, not an error: bind returns it instead of throwing.
    EXPECT_EQ(bind(unready), BindOutcome::NotReady);
    set_native_entry(unready, entry);
    override_game_thread(false);
    EXPECT_EQ(bind(unready), BindOutcome::NotReady);
    // nullopt hands the thread check back to the real game-thread test.
    override_game_thread(std::nullopt);

    EXPECT_EQ(dispatcher.registered_count(), 0);
    EXPECT_EQ(post_callbacks(), 0);
    // Seven references were created by the refused binds above; none remains in the registry.
    EXPECT_EQ(callbacks_held(L), 0) << "every refused callback reference is released";
}

TEST_F(MerchantHooks, SlotButtonParameterMustBeAPlainObjectInput) {
    // SelectSellSlot with the button as an out-parameter, then as an integer.
    destroy_object(select_slot);
    select_slot = script_function(shop_class, u"SelectSellSlot");
    add_object_property(select_slot, u"SlotButton", button_class, CPF_Parm | CPF_OutParm);
    EXPECT_EQ(error_text([&] { bind(select_slot); }), "merchant SlotButton parameter unavailable");
    destroy_object(select_slot);
    select_slot = script_function(shop_class, u"SelectSellSlot");
    add_property<FIntProperty>(select_slot, u"SlotButton", CPF_Parm);
    EXPECT_EQ(error_text([&] { bind(select_slot); }), "merchant SlotButton parameter unavailable");
}

TEST_F(MerchantHooks, DispatchesAfterTheGameByNameChainWithTheSlotButton) {
    ASSERT_EQ(bind(open_check), BindOutcome::Bound);
    ASSERT_EQ(bind(function(display_class, u"OnClosedSellCheckDialog")), BindOutcome::Bound);
    // Two bindings, still one host post callback.
    EXPECT_EQ(post_callbacks(), 1);

    game_runs(shop, open_check, button);
    game_runs(shop, open_check, nullptr);
    // Same function name on the shop class, which is unbound: no invocation, so three calls reach
    // the recorder.
    game_runs(shop, function(shop_class, u"OnClosedSellCheckDialog"));  // same name, other chain: none
    game_runs(display, function(display_class, u"OnClosedSellCheckDialog"));
    ASSERT_EQ(invocations.size(), 3u);
    EXPECT_TRUE(invocations[0].passes_slot_button);
    EXPECT_EQ(invocations[0].slot_button, button);
    EXPECT_EQ(invocations[0].widget, shop);
    EXPECT_EQ(invocations[0].state, L);
    EXPECT_TRUE(invocations[1].passes_slot_button);
    // The parameter is passed even when it holds null, so passes_slot_button stays true.
    EXPECT_EQ(invocations[1].slot_button, nullptr);
    // The display function has no SlotButton parameter, so none is passed.
    EXPECT_FALSE(invocations[2].passes_slot_button);
    EXPECT_EQ(invocations[2].widget, display);
    // Four game calls each ran their body; the callbacks ran afterwards without blocking them.
    EXPECT_EQ(ran.size(), 4u) << "the game's calls all ran";

    // Without parameter memory the callback is not called; the failure is logged.
    game_runs(shop, open_check, button, false);
    EXPECT_EQ(invocations.size(), 3u);
    EXPECT_EQ(output_lines().back(), u"[Lumora] Merchant script callback failed: merchant script parameters unavailable\n");

    // A failing callback is logged and stays registered.
    next_failure = "boom";
    game_runs(display, function(display_class, u"OnClosedSellCheckDialog"));
    game_runs(display, function(display_class, u"OnClosedSellCheckDialog"));
    EXPECT_EQ(lines_starting(u"[Lumora] Merchant script callback failed: boom\n"), 2);
    // Three earlier calls plus the two failing ones; the failures did not unbind.
    EXPECT_EQ(invocations.size(), 5u);
}

TEST_F(MerchantHooks, OneRegistrationPerChainAndTheLogLineAtTen) {
    const std::u16string line = u"[Lumora] Registered 10 merchant script hooks by name chain\n";
    std::vector<UFunction*> all;
    // Five shop functions, two with parameters and three display ones make ten, with
    // OnClosedSellCheckDialog counted once per class.
    for (const char16_t* name : {u"ToSellMode", u"ToBuyMode", u"Unselect Sell Slot", u"Unselect All Sell Slot",
                                 u"OnClosedSellCheckDialog"})
        all.push_back(function(shop_class, name));
    all.push_back(select_slot);
    all.push_back(open_check);
    for (const char16_t* name : {u"OnSetup", u"OpenSellCheckDialog", u"OnClosedSellCheckDialog"})
        all.push_back(function(display_class, name));
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(bind(all[i]), BindOutcome::Bound);
        // The line appears only when the tenth binding lands.
        EXPECT_EQ(lines_starting(line), i + 1 == all.size() ? 1 : 0);
    }
    EXPECT_EQ(dispatcher.registered_count(), 10);
    EXPECT_EQ(callbacks_held(L), 10);
    // An eleventh reference; binding all[3] again replaces the old one, so the count stays ten.
    lumora::lua::LuaCallbackRef replacement = callback();
    const int newest = replacement.ref();
    ASSERT_EQ(dispatcher.bind(all[3], std::move(replacement), &record), BindOutcome::Bound);
    EXPECT_EQ(dispatcher.registered_count(), 10);
    // The line is logged whenever a bind leaves the count at ten, replacements included.
    EXPECT_EQ(lines_starting(line), 2) << "replacing at ten logs the line again";
    // Eleven references were created and ten remain, so the replaced one was released.
    EXPECT_EQ(callbacks_held(L), 10) << "the replaced reference is released";

    game_runs(shop, all[3]);
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_EQ(invocations[0].ref, newest) << "only the newest callback runs";
}

TEST_F(MerchantHooks, AResetDuringADispatchWaitsForTheOutermostDispatch) {
    UFunction* sell = function(shop_class, u"ToSellMode");
    UFunction* buy = function(shop_class, u"ToBuyMode");
    ASSERT_EQ(bind(sell), BindOutcome::Bound);
    ASSERT_EQ(bind(buy), BindOutcome::Bound);
    // Runs inside the outermost dispatch of sell.
    during_call = [&] {
        dispatcher.reset();
        // Inside the dispatch the reset is only pending: bindings are refused and dispatches
        // ignored until it ends.
        EXPECT_TRUE(dispatcher.shutting_down());
        EXPECT_EQ(error_text([&] { bind(sell); }), "merchant script hooks are shutting down");
        game_runs(shop, buy);  // nested: ignored while shutting down
    };
    game_runs(shop, sell);
    // Only the outer call reached the recorder; the nested buy did not.
    EXPECT_EQ(invocations.size(), 1u);
    // Once the outermost dispatch returns, the pending reset completes: no bindings, post callback
    // id 0, no host callback.
    EXPECT_FALSE(dispatcher.shutting_down());
    EXPECT_EQ(dispatcher.registered_count(), 0);
    EXPECT_EQ(dispatcher.post_callback_id(), 0u);
    EXPECT_EQ(post_callbacks(), 0);
    game_runs(shop, sell);
    EXPECT_EQ(invocations.size(), 1u);
    // After the reset a bind registers a fresh post callback.
    ASSERT_EQ(bind(sell), BindOutcome::Bound);
    EXPECT_EQ(post_callbacks(), 1);
}

TEST_F(MerchantHooks, ARefusedPostCallbackKeepsTheReplacedRegistrationRemoved) {
    UFunction* sell = function(shop_class, u"ToSellMode");
    ASSERT_EQ(bind(sell), BindOutcome::Bound);
    dispatcher.reset();
    ASSERT_EQ(bind(sell), BindOutcome::Bound);
    // With the post callback already registered, a refused registration goes unused, so the
    // replacement still binds.
    refuse_next_registrations(1);
    // The registration is in force, so replacing it registers nothing new.
    ASSERT_EQ(bind(sell), BindOutcome::Bound);
    refuse_next_registrations(0);
    dispatcher.reset();
    // Now the post callback must be registered anew; the refusal makes bind throw and leaves
    // neither the binding nor a host callback.
    refuse_next_registrations(1);
    EXPECT_EQ(error_text([&] { bind(sell); }), "merchant script post callback unavailable");
    EXPECT_EQ(dispatcher.registered_count(), 0);
    EXPECT_EQ(post_callbacks(), 0);
}

TEST_F(MerchantHooks, ARefusedUnregistrationIsRetriedAndNeverDispatchesTwice) {
    UFunction* sell = function(shop_class, u"ToSellMode");
    ASSERT_EQ(bind(sell), BindOutcome::Bound);
    const GlobalCallbackId first = dispatcher.post_callback_id();
    // A refused unregistration keeps the host callback, and the dispatcher keeps its id.
    refuse_next_unregistrations(1);
    dispatcher.reset();
    EXPECT_EQ(dispatcher.post_callback_id(), first) << "the id the host kept is remembered";
    EXPECT_EQ(post_callbacks(), 1);

    // Refused once more at the next registration: the callback still registered serves it.
    refuse_next_unregistrations(1);
    // The retry at bind is refused again, so the callback still registered serves the new binding
    // and dispatches once.
    ASSERT_EQ(bind(sell), BindOutcome::Bound);
    EXPECT_EQ(post_callbacks(), 1);
    game_runs(shop, sell);
    EXPECT_EQ(invocations.size(), 1u);

    // Refused at reset, accepted at the next registration: one fresh callback.
    refuse_next_unregistrations(1);
    dispatcher.reset();
    // This time the retried unregistration succeeds before a fresh registration, hence a new id
    // and still one host callback.
    ASSERT_EQ(bind(sell), BindOutcome::Bound);
    EXPECT_NE(dispatcher.post_callback_id(), first);
    EXPECT_EQ(post_callbacks(), 1);
    game_runs(shop, sell);
    EXPECT_EQ(invocations.size(), 2u);
    dispatcher.reset();
    EXPECT_EQ(post_callbacks(), 0);
}

TEST_F(MerchantHooks, DroppingAStateReleasesOnlyItsCallbacks) {
    lua_State* other = luaL_newstate();
    luaL_dostring(other, "return function() end");
    // ToSellMode's callback lives in the other state, ToBuyMode's in L.
    ASSERT_EQ(dispatcher.bind(function(shop_class, u"ToSellMode"),
                              lumora::lua::LuaCallbackRef::from_argument(other, -1, "callback"), &record),
              BindOutcome::Bound);
    ASSERT_EQ(bind(function(shop_class, u"ToBuyMode")), BindOutcome::Bound);
    ASSERT_EQ(callbacks_held(other), 1);

    // Inside a dispatch the drop waits for its end.
    during_call = [&] {
        dispatcher.drop_state(other);
        // Inside the dispatch the drop is deferred, so both bindings remain.
        EXPECT_EQ(dispatcher.registered_count(), 2);
    };
    game_runs(shop, function(shop_class, u"ToBuyMode"));
    EXPECT_EQ(dispatcher.registered_count(), 1);
    // After the dispatch only the other state's reference is released, while that state is still
    // open; L's stays.
    EXPECT_EQ(callbacks_held(other), 0);
    EXPECT_EQ(callbacks_held(L), 1);
    // Closing the state after the release; the later dispatches must not touch it.
    lua_close(other);
    game_runs(shop, function(shop_class, u"ToSellMode"));
    game_runs(shop, function(shop_class, u"ToBuyMode"));
    ASSERT_EQ(invocations.size(), 2u);
    // Only ToBuyMode's call reached the recorder, from L; the first entry is the dispatch during
    // which the drop ran.
    EXPECT_EQ(invocations[1].state, L);
}

// A Lua mod stopping on the host's update thread while the game thread dispatches: the stop only
// hands its state over, so the two threads never share the registrations (ThreadSanitizer
// watches the build-t run); the game thread then dispatches nothing of the stopped state and
// forgets its callback without touching the state, which the host has closed by then.
TEST_F(MerchantHooks, AStopOffTheGameThreadHandsTheStateToTheGameThread) {
    lua_State* stopping = luaL_newstate();
    UFunction* sell = function(shop_class, u"ToSellMode");
    UFunction* buy = function(shop_class, u"ToBuyMode");
    ASSERT_EQ(dispatcher.bind(sell, callback_in(stopping), &record), BindOutcome::Bound);
    ASSERT_EQ(bind(buy), BindOutcome::Bound);

    std::atomic<bool> stopped{false};
    // The drop runs on a second thread while the loop below keeps dispatching on this one.
    std::thread update([&] {
        dispatcher.drop_state(stopping);
        stopped.store(true);
    });
    // The game thread dispatches through both registrations until the stop has returned.
    int rounds = 0;
    // do-while guarantees at least one round of dispatches, even if the drop finishes first.
    do {
        game_runs(shop, buy);
        game_runs(shop, sell);
        ++rounds;
    } while (!stopped.load());
    update.join();
    // Neither thread released the reference, so the registry still holds it until the close below.
    EXPECT_EQ(callbacks_held(stopping), 1) << "the update thread left the stopping state alone";
    // The state is closed while the dispatcher may still refer to it; the next dispatch must
    // forget it without touching it.
    lua_close(stopping);

    invocations.clear();
    game_runs(shop, sell);
    game_runs(shop, buy);
    // Only buy dispatches; sell's stopped callback is gone, leaving one binding and the shared
    // post callback.
    ASSERT_EQ(invocations.size(), 1u) << "after " << rounds << " rounds";
    EXPECT_EQ(invocations[0].state, L);
    EXPECT_EQ(dispatcher.registered_count(), 1);
    EXPECT_EQ(post_callbacks(), 1);
}

}  // namespace
