#include "update_thread.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include <lua.hpp>

#include "lumora/sim/game.hpp"
#include "test_hooks.hpp"

namespace runner {

namespace {

// Hands work from the update thread to the game thread and waits for it to be done: one piece at
// a time, since one thread posts and then waits.
// Thread-safety: run() on any thread (at once on the game thread), serve() on the game thread,
// close() on the update thread; what they share is guarded by mutex_.
class GameThreadMailbox {
public:
    // The game thread is the thread that makes the mailbox.
    GameThreadMailbox() : game_thread_(std::this_thread::get_id()) {}
    GameThreadMailbox(const GameThreadMailbox&) = delete;
    GameThreadMailbox& operator=(const GameThreadMailbox&) = delete;

    bool on_game_thread() const { return std::this_thread::get_id() == game_thread_; }

    // Runs `work` on the game thread and returns once it ran there; what it throws is thrown here.
    void run(const std::function<void()>& work) {
        if (on_game_thread()) {
            work();
            return;
        }
        std::unique_lock lock(mutex_);
        work_ = &work;
        done_ = false;
        changed_.notify_all();
        changed_.wait(lock, [this] { return done_; });
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

    // On the game thread: runs what is posted until close().
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return work_ || closed_; });
            if (!work_) return;
            const std::function<void()>* work = std::exchange(work_, nullptr);
            lock.unlock();
            std::exception_ptr failure;
            try {
                (*work)();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            failure_ = failure;
            done_ = true;
            changed_.notify_all();
        }
    }

    // No more work comes: serve() returns.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    const std::thread::id game_thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* work_ = nullptr;
    bool done_ = false;
    std::exception_ptr failure_;
    bool closed_ = false;
};

// The mailbox of the update thread running now; the Sim carrier is a plain function.
GameThreadMailbox* active_mailbox = nullptr;

// The carrier of Sim calls (lumora::sim::GameThreadCarrier): the running Sim function is called
// again on the game thread with the whole stack of L, protected there, while this thread waits.
// L is not touched by this thread meanwhile: the game thread uses it as its own, and a game
// callback into the script's state runs there too. Lua errors are raised only before any C++
// object lives in this frame.
int carry_sim_call(lua_State* L) {
    if (active_mailbox->on_game_thread()) return lumora::sim::kNotCarried;
    lua_Debug running;
    if (!lua_checkstack(L, 2) || !lua_getstack(L, 0, &running))
        return luaL_error(L, "no Lua stack left to carry a Sim call to the game thread");
    lua_getinfo(L, "f", &running);
    lua_insert(L, 1);
    int status = LUA_OK;
    active_mailbox->run([L, &status] { status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0); });
    return status == LUA_OK ? lua_gettop(L) : -1;
}

// The carrier and the test hooks' game work point at `mailbox` while it lives.
class CarriedTo {
public:
    CarriedTo(GameThreadMailbox& mailbox, TestHooks& hooks) : hooks_(hooks) {
        active_mailbox = &mailbox;
        lumora::sim::set_game_thread_carrier(&carry_sim_call);
        hooks_.run_game_work_with([&mailbox](const std::function<void()>& work) { mailbox.run(work); });
    }
    ~CarriedTo() {
        hooks_.run_game_work_with(nullptr);
        lumora::sim::set_game_thread_carrier(nullptr);
        active_mailbox = nullptr;
    }
    CarriedTo(const CarriedTo&) = delete;
    CarriedTo& operator=(const CarriedTo&) = delete;

private:
    TestHooks& hooks_;
};

}  // namespace

bool run_on_update_thread(TestHooks& hooks, const std::function<bool()>& part) {
    GameThreadMailbox mailbox;
    bool result = false;
    std::exception_ptr failure;
    {
        CarriedTo carried(mailbox, hooks);
        std::thread update([&] {
            try {
                result = part();
            } catch (...) {
                failure = std::current_exception();
            }
            mailbox.close();
        });
        mailbox.serve();
        update.join();
    }
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace runner
