// The cost of one typed reflected call: call_bool on a function that does nothing. The whole
// sequence is measured: lookup by name, block allocation and construction, ProcessEvent through
// the host's dispatch, the kind check and read, and the block's release.

#include <benchmark/benchmark.h>

#include <string>

#include "allocation_counter.hpp"
#include "host_model/model.hpp"
#include "lumora/reflection/calls.hpp"

namespace {

using namespace host_model;

// Argument 0: the engine (1: 5.1, child properties; 22: 4.22, field children). Argument 1: the
// function name (0: "IsReady", 1: "HasKeyboardFocus"). The replacement host folds the name's case
// into a std::u16string to look it up, which allocates for names longer than its 7-character
// inline capacity: the second name shows that host cost; the mod's own is the block alone.
void BM_call_bool_on_empty_function(benchmark::State& state) {
    const bool field_chain = state.range(0) == 22;
    const char16_t* name = state.range(1) == 0 ? u"IsReady" : u"HasKeyboardFocus";
    reset_world(field_chain ? 4 : 5, field_chain ? 22 : 1);
    UObject* package = create_package(u"/Script/Bench");
    UClass* cls = define_class(package, u"BenchActor");
    UFunction* fn = define_function(cls, name, FUNC_Native, nullptr);
    add_property<FBoolProperty>(fn, u"ReturnValue", CPF_Parm | CPF_OutParm | CPF_ReturnParm);
    UObject* receiver = new_object(cls, package, u"Receiver");

    const std::uint64_t before = lumora_benchmarks::allocation_count();
    for (auto _ : state) benchmark::DoNotOptimize(lumora::reflection::call_bool(receiver, name));
    const auto allocations = static_cast<double>(lumora_benchmarks::allocation_count() - before);
    state.counters["allocs_per_call"] = benchmark::Counter(allocations, benchmark::Counter::kAvgIterations);
    state.SetLabel(std::string(field_chain ? "engine 4.22 (field children), " : "engine 5.1 (child properties), ") +
                   host_model::narrow(name));
}
BENCHMARK(BM_call_bool_on_empty_function)->ArgsProduct({{1, 22}, {0, 1}});

}  // namespace
