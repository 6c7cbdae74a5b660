/*
 * Hands Lua states stopped off the game thread to it: post appends under the mutex and take drains
 * them all.
 */
#include "lumora/merchant/stopped_states.hpp"

#include <utility>

namespace lumora::merchant {

void StoppedStates::post(lua_State* state) {
    if (!state) return;
    std::lock_guard lock(mutex_);
    states_.push_back(state);
    posted_.store(true, std::memory_order_release);
}

std::vector<lua_State*> StoppedStates::take() {
    // posted_ lets take skip the lock while nothing is posted.
    if (!posted_.load(std::memory_order_acquire)) return {};
    std::lock_guard lock(mutex_);
    posted_.store(false, std::memory_order_relaxed);
    return std::exchange(states_, {});
}

}  // namespace lumora::merchant
