// The cost the two result-surface interceptors add to every script function call in the game:
// one game call of a script function neither interceptor hooks, with no interceptor installed,
// with both installed and nothing bound, and with both bound (a result surface and a
// view-detail guard whose search input has focus). The cost per interceptor is half the
// difference to the first figure; allocations on the path are counted per call.

#include <benchmark/benchmark.h>

#include "allocation_counter.hpp"
#include "host_model/model.hpp"
#include "lumora/sim/game.hpp"
#include "lumora/sim/widgets.hpp"
#include "lumora/surfaces/interceptors.hpp"

namespace {

using namespace host_model;

struct Screen {
    UObject* self = nullptr;
    UFunction* function = nullptr;
};

enum class Interceptors { None, InstalledIdle, Bound };

Screen make_screen(Interceptors interceptors) {
    lumora::surfaces::reset_interceptors_for_tests();
    reset_world(5, 1);
    lumora::sim::Game game = lumora::sim::build_game();
    UClass* cls = define_class(create_package(u"/Script/Bench"), u"BenchWidget");
    Screen screen;
    screen.function = define_function(cls, u"OnRefresh", 0, nullptr);  // a script function that does nothing
    screen.self = new_object(cls, nullptr, u"Widget");

    lumora::sim::ResultSurface surface(game);
    lumora::sim::ViewDetailOwner owner(game);
    lumora::sim::SearchInput input(game, true, true);
    auto& pages = lumora::surfaces::result_page_interceptor();
    auto& guard = lumora::surfaces::view_detail_interceptor();
    if (interceptors != Interceptors::None) {
        pages.bind(surface.widget());
        guard.bind(owner.widget(), input.widget());
    }
    if (interceptors == Interceptors::InstalledIdle) {
        pages.release();
        guard.release();
    }
    return screen;
}

void run_game_calls(benchmark::State& state, Interceptors interceptors) {
    const Screen screen = make_screen(interceptors);
    const bool bound = lumora::surfaces::result_page_interceptor().bound() && lumora::surfaces::view_detail_interceptor().bound();
    if (bound != (interceptors == Interceptors::Bound)) state.SkipWithError("the interceptors are not in the measured state");
    const std::uint64_t before = lumora_benchmarks::allocation_count();
    for (auto _ : state) {
        game_call(screen.self, screen.function, nullptr);
        benchmark::ClobberMemory();
    }
    const auto allocations = static_cast<double>(lumora_benchmarks::allocation_count() - before);
    state.counters["allocs_per_call"] = benchmark::Counter(allocations, benchmark::Counter::kAvgIterations);
    lumora::surfaces::reset_interceptors_for_tests();
}

void BM_unhooked_call_without_interceptors(benchmark::State& state) { run_game_calls(state, Interceptors::None); }
BENCHMARK(BM_unhooked_call_without_interceptors);

void BM_unhooked_call_with_both_interceptors_installed_unbound(benchmark::State& state) {
    run_game_calls(state, Interceptors::InstalledIdle);
}
BENCHMARK(BM_unhooked_call_with_both_interceptors_installed_unbound);

void BM_unhooked_call_with_both_interceptors_bound(benchmark::State& state) { run_game_calls(state, Interceptors::Bound); }
BENCHMARK(BM_unhooked_call_with_both_interceptors_bound);

}  // namespace
