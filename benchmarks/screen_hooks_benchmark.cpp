// The cost the screen hooks add to every script function call in the game: one game call of a
// script function, with no hook registered, with the merchant post-callback serving one
// registration (the call is none of the ten; and a call sharing a registered function's name on
// another class, the costliest miss), and with the condenser pre-callback bound to another widget.
// The hook's cost is the difference to the first figure; allocations are counted per call.

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "allocation_counter.hpp"
#include "host_model/model.hpp"
#include "lumora/condenser/bulk_selection.hpp"
#include "lumora/merchant/lua_api.hpp"
#include "lumora/merchant/script_hooks.hpp"

namespace {

using namespace host_model;

// The four measured states. The two merchant cases bind the same shop function and differ only in
// the measured function's name. The condenser case binds objects other than the measured widget.
enum class Hooks { None, MerchantMiss, MerchantSameName, CondenserBound };

constexpr EFunctionFlags kScript = FUNC_Public | FUNC_BlueprintCallable;

// What make_screen hands to run_game_calls. L is set only in the merchant cases and stays open
// while the callback taken from it is bound.
struct Screen {
    lua_State* L = nullptr;
    UObject* self = nullptr;
    UFunction* function = nullptr;
};

// Both hook singletons are cleared before the world is rebuilt, so no binding from an earlier
// benchmark survives into this one.
Screen make_screen(Hooks hooks) {
    lumora::merchant::merchant_script_hooks().reset();
    lumora::condenser::condenser_bulk_selection().teardown();
    reset_world(5, 1);
    Screen screen;
    UClass* widget = define_class(create_package(u"/Script/Bench"), u"BenchWidget");
    // In MerchantSameName the measured function is called ToSellMode like the bound one, but it
    // belongs to BenchWidget rather than the shop class.
    screen.function = define_function(widget, hooks == Hooks::MerchantSameName ? u"ToSellMode" : u"OnRefresh", kScript, nullptr);
    screen.self = new_object(widget, nullptr, u"Widget");

    // The shop class and its ToSellMode exist in every case, so the cases differ only in what is
    // bound.
    UClass* shop = define_class(create_package(u"/Game/Pal/Blueprint/UI/UserInterface/Shop/WBP_Shop_Pal_00"), u"WBP_Shop_Pal_00_C");
    UFunction* sell = define_function(shop, u"ToSellMode", kScript, nullptr);
    if (hooks == Hooks::MerchantMiss || hooks == Hooks::MerchantSameName) {
        // The chunk leaves an empty Lua function at the stack top, which from_argument reads at
        // index -1 as the callback.
        screen.L = luaL_newstate();
        luaL_dostring(screen.L, "return function() end");
        lumora::merchant::merchant_script_hooks().bind(
            sell, lumora::lua::LuaCallbackRef::from_argument(screen.L, -1, "callback"), &lumora::merchant::lua_api::invoke_callback);
    }
    if (hooks == Hooks::CondenserBound) {
        // The condenser and input classes get their own objects, so the bound pre-callback sees
        // calls on a widget it is not bound to.
        UClass* condenser = define_class(create_package(u"/Script/BenchCondenser"), u"Condenser");
        for (const char16_t* name : {u"OnePageSelect", u"OnePageUnselect", u"On Click Slot"}) define_function(condenser, name, kScript, nullptr);
        for (const char16_t* name : {u"BasePalHandle", u"BasePalSlot", u"Model"}) add_object_property(condenser, name, object_class());
        add_array_property(condenser, u"CurrentConsumePalSlots", make_inner_property<FObjectProperty>(u"CurrentConsumePalSlots"));
        UClass* input = define_class(create_package(u"/Script/BenchInput"), u"Input");
        define_function(input, u"HasKeyboardFocus", FUNC_Native, nullptr);
        lumora::condenser::condenser_bulk_selection().bind(new_object(condenser, nullptr, u"C"), new_object(input, nullptr, u"I"));
    }
    return screen;
}

void run_game_calls(benchmark::State& state, Hooks hooks) {
    const Screen screen = make_screen(hooks);
    // This checks that setup reached the intended state: exactly one merchant registration in the
    // merchant cases only, and a condenser binding in the condenser case only. Otherwise the run
    // is reported as an error, not as a hook cost.
    const bool merchant = lumora::merchant::merchant_script_hooks().registered_count() == 1;
    const bool condenser = lumora::condenser::condenser_bulk_selection().bound();
    if (merchant != (hooks == Hooks::MerchantMiss || hooks == Hooks::MerchantSameName) || condenser != (hooks == Hooks::CondenserBound))
        state.SkipWithError("the hooks are not in the measured state");
    // Allocations are counted over all iterations and then averaged per iteration. For example,
    // 2000 allocations over 1000 calls give 2.
    const std::uint64_t before = lumora_benchmarks::allocation_count();
    for (auto _ : state) {
        game_call(screen.self, screen.function, nullptr);
        // ClobberMemory stops the compiler from dropping or merging the repeated calls.
        benchmark::ClobberMemory();
    }
    const auto allocations = static_cast<double>(lumora_benchmarks::allocation_count() - before);
    state.counters["allocs_per_call"] = benchmark::Counter(allocations, benchmark::Counter::kAvgIterations);
    // Both hooks are cleared before the Lua state is closed, because the bound callback was taken
    // from that state.
    lumora::merchant::merchant_script_hooks().reset();
    lumora::condenser::condenser_bulk_selection().teardown();
    if (screen.L) lua_close(screen.L);
}

void BM_script_call_without_screen_hooks(benchmark::State& state) { run_game_calls(state, Hooks::None); }
BENCHMARK(BM_script_call_without_screen_hooks);

void BM_script_call_with_merchant_hooks_other_function(benchmark::State& state) { run_game_calls(state, Hooks::MerchantMiss); }
BENCHMARK(BM_script_call_with_merchant_hooks_other_function);

void BM_script_call_with_merchant_hooks_same_name_other_class(benchmark::State& state) {
    run_game_calls(state, Hooks::MerchantSameName);
}
BENCHMARK(BM_script_call_with_merchant_hooks_same_name_other_class);

void BM_script_call_with_condenser_bound_elsewhere(benchmark::State& state) { run_game_calls(state, Hooks::CondenserBound); }
BENCHMARK(BM_script_call_with_condenser_bound_elsewhere);

}  // namespace
