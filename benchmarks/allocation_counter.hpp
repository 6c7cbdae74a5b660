#pragma once
// Counts every allocation made through the global operator new in this process: the benchmark
// executable replaces the operator, so the host library's allocations are counted too.

#include <cstdint>

namespace lumora_benchmarks {

// Allocations through any form of global operator new since the process started.
std::uint64_t allocation_count();

}  // namespace lumora_benchmarks
