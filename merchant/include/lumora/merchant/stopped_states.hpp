#pragma once
// The Lua states whose Lua mod stopped off the game thread, handed to the game thread.
//
// The host runs a Lua stop on its update thread and closes the stopping mod's states when the
// stop returns, while the game thread may be dispatching through the merchant features' Lua
// callbacks at that very moment. The stop must neither touch those callbacks from the update
// thread (that races with the dispatch, and a release calls the host) nor wait for the game
// thread (which may itself be waiting for the update thread). So the stop only posts the state
// here and returns; the game thread takes the posted states before it next reads or changes its
// callbacks and forgets each callback of those states without touching the state, which may be
// closed by then (its registry goes with it).
//
// Thread-safety: post() and take() on any thread; what they share is guarded by mutex_.

#include <atomic>
#include <mutex>
#include <vector>

struct lua_State;

namespace lumora::merchant {

class StoppedStates {
public:
    StoppedStates() = default;
    StoppedStates(const StoppedStates&) = delete;
    StoppedStates& operator=(const StoppedStates&) = delete;

    // Hands `state` (a main thread; null is ignored) to the next take().
    void post(lua_State* state);
    // The states posted since the last take(), oldest first. Takes no lock when none is posted.
    std::vector<lua_State*> take();

private:
    std::mutex mutex_;
    std::vector<lua_State*> states_;
    std::atomic<bool> posted_{false};
};

}  // namespace lumora::merchant
