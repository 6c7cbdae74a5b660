#pragma once
// The runner's update thread (--update-thread). The host runs Lua start and stop, a Lua mod's
// script and uninstall_mod on a thread of its own, the update thread, while the game thread runs
// the game. The runner plays that: the script's part runs on an update thread, and the game
// thread, the only one that touches the world, serves it.

#include <functional>

namespace runner {

class TestHooks;

// Runs `part` (Lua start, the script, the runner's end) on an update thread of its own while the
// calling thread, which must be the game thread, serves it: every Sim function the part calls
// (and every piece of world work of `hooks`) is handed to the game thread, which runs it while
// the update thread waits. The game thread does nothing else meanwhile: the engine ticks only
// when a script's Sim.tick is carried there. Returns what `part` returns; what it throws is
// thrown here once the update thread has ended.
bool run_on_update_thread(TestHooks& hooks, const std::function<bool()>& part);

}  // namespace runner
