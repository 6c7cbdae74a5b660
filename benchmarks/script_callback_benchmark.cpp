// The host's dispatch of one game script-function call (game_call on a non-native function),
// without any callback and with one process-local script-function pre-callback that returns at
// its first test because it is not bound. The callback's own cost is the difference of the two;
// allocations on the path are counted per call.

#include <benchmark/benchmark.h>

#include "allocation_counter.hpp"
#include "host_model/model.hpp"

namespace {

using namespace host_model;

struct ScriptWorld {
    UObject* self = nullptr;
    UFunction* function = nullptr;
};

ScriptWorld make_script_world() {
    reset_world(5, 1);
    UObject* package = create_package(u"/Script/Bench");
    UClass* cls = define_class(package, u"BenchWidget");
    ScriptWorld w;
    w.function = define_function(cls, u"OnRefresh", 0, nullptr);  // a script function that does nothing
    w.self = new_object(cls, package, u"Widget");
    return w;
}

void run_game_calls(benchmark::State& state, const ScriptWorld& w) {
    const std::uint64_t before = lumora_benchmarks::allocation_count();
    for (auto _ : state) {
        game_call(w.self, w.function, nullptr);
        benchmark::ClobberMemory();
    }
    const auto allocations = static_cast<double>(lumora_benchmarks::allocation_count() - before);
    state.counters["allocs_per_call"] = benchmark::Counter(allocations, benchmark::Counter::kAvgIterations);
}

void BM_game_call_without_callback(benchmark::State& state) {
    ScriptWorld w = make_script_world();
    run_game_calls(state, w);
}
BENCHMARK(BM_game_call_without_callback);

void BM_game_call_with_unbound_pre_callback(benchmark::State& state) {
    ScriptWorld w = make_script_world();
    // The feature's state: nothing is bound. Escaped so that the callback really reads the flag.
    bool bound = false;
    int handled = 0;
    benchmark::DoNotOptimize(bound);
    const GlobalCallbackId id = Hook::RegisterProcessLocalScriptFunctionPreCallback(
        [&bound, &handled](CallbackIterationData&, UObject*, FFrame& stack, void*) {
            if (!bound) return;
            if (stack.GetNode()) ++handled;
        },
        {false, false, u"LumoraBench", u"UnboundPre"});
    if (id == 0) state.SkipWithError("the host refused the callback");
    run_game_calls(state, w);
    benchmark::DoNotOptimize(handled);
    Hook::UnregisterCallback(id);
}
BENCHMARK(BM_game_call_with_unbound_pre_callback);

}  // namespace
