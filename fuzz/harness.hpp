#pragma once
// The fuzz target's own surface beside LLVMFuzzerTestOneInput, for the replay program: one input
// played with its trace kept, in the world as the process keeps it or in a world built anew.

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumora::fuzz {

// Where an input plays: the world of the process brought back to its mark (as every input of a
// fuzzing run plays), or a world reset and built anew first (as the first input of a process
// plays). Either way the world is marked and rolled back afterwards.
enum class World { rolled_back, built_anew };

// Plays `data` as LLVMFuzzerTestOneInput does, in `world`, and answers its trace: what every call
// of the mod's functions in the first Lua state answered and every game event raised, in order,
// then the host's output lines; addresses and the readings of clocks are left out. Two plays of
// one input must answer the same trace. A violation aborts, as in the fuzz target.
std::string play_traced(const std::uint8_t* data, std::size_t size, World world);

}  // namespace lumora::fuzz
