/*
 * Scripts what each controller index answers, behind one mutex. get_state counts the call, then
 * waits while a hold is on, then checks its arguments, then copies the connected controller's
 * packet number and reading. The hold uses its own mutex and condition variable, so a call stuck
 * in the hold does not block set or disconnect.
 */
#include "fake_controller.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "interception.h"

namespace lumora::settings_input::testing::fake_controller {
namespace {

// disconnect clears only connected, keeping the reading and packet number for the next set.
struct Controller {
    bool connected = false;
    ControllerReading reading;
    std::uint32_t packet_number = 0;
};

std::mutex mutex;
std::array<Controller, kFakeControllerIndexes> controllers;
std::atomic<std::uint64_t> call_count{0};

std::mutex hold_mutex;
std::condition_variable hold_lifted;
bool holding = false;
std::uint32_t held_count = 0;

}  // namespace

void reset() {
    std::lock_guard guard(mutex);
    controllers = {};
    call_count.store(0);
}

void set(std::uint32_t index, const ControllerReading& reading, std::uint32_t packet_number) {
    std::lock_guard guard(mutex);
    controllers.at(index) = {true, reading, packet_number};
}

void set(std::uint32_t index, const ControllerReading& reading) {
    std::lock_guard guard(mutex);
    Controller& controller = controllers.at(index);
    // Reconnecting or changing the reading advances the number. Setting the same reading again on
    // a connected controller leaves it unchanged.
    if (!controller.connected || controller.reading != reading) ++controller.packet_number;
    controller.connected = true;
    controller.reading = reading;
}

void disconnect(std::uint32_t index) {
    std::lock_guard guard(mutex);
    controllers.at(index).connected = false;
}

std::uint64_t calls() { return call_count.load(); }

void hold_calls(bool hold) {
    {
        std::lock_guard guard(hold_mutex);
        holding = hold;
    }
    // Waiters recheck holding under hold_mutex, so notifying after the guard is released still
    // wakes them correctly.
    hold_lifted.notify_all();
}

std::uint32_t calls_held() {
    std::lock_guard guard(hold_mutex);
    return held_count;
}

std::uint32_t LUMORA_SYSTEM_CALL get_state(std::uint32_t index, ControllerStateRecord* state) {
    call_count.fetch_add(1);
    {
        std::unique_lock hold(hold_mutex);
        // Every call passes through this count, even when no hold is on.
        ++held_count;
        hold_lifted.wait(hold, [] { return !holding; });
        --held_count;
    }
    // Arguments are checked after the hold, so bad calls are also counted and can be held.
    if (index >= kFakeControllerIndexes || state == nullptr) return kBadArguments;
    std::lock_guard guard(mutex);
    const Controller& controller = controllers[index];
    if (!controller.connected) return kDeviceNotConnected;
    state->packet_number = controller.packet_number;
    state->reading = controller.reading;
    return 0;
}

}  // namespace lumora::settings_input::testing::fake_controller
