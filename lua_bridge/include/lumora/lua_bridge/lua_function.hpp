#pragma once
// How one of the mod's Lua functions is described and run: its argument counts, its failure
// shape, and the body that does the work.

#include <limits>
#include <string_view>

#include "host/lua.hpp"

namespace lumora::lua {

// What a function returns when an error reaches its handler.
enum class Failure {
    Action,        // false, text
    Nil,           // nil, text
    Status,        // { status = "unavailable", reason = text }
    ThreeResults,  // false, text, whether the program's Tab binding is in force (nil when refused
                   // off the game thread: reading it touches the game)
    NotCaught,     // no handler: the error leaves the function
    NeverFails,    // arguments not read, nothing can fail
};

// Where a function may run. The host calls Lua functions on its update thread (a Lua mod's
// top-level code, its key binds) and on an asynchronous thread as well as on the game thread,
// and neither the game nor the snapshot may be touched from those.
enum class Thread {
    // Touches the game or the snapshot: off the game thread it is refused before its body runs,
    // in its failure shape with kOffGameThread, and nothing is changed (no undo runs). A function
    // with no failure shape (NotCaught, NeverFails) raises kOffGameThread as a Lua error.
    Game,
    // Touches neither (the capabilities, the clock): runs on any thread.
    Any,
    // Its body answers off the game thread itself (a refusal of its own, or work it carries).
    Body,
};

// The failure text of a call refused off the game thread.
inline constexpr const char* kOffGameThread = "called off the game thread";

// Body of a Lua function: reads its arguments, pushes its results, returns their number. It
// runs on the calling Lua thread (a coroutine's own thread inside a coroutine) and on the game
// thread; it reports failures by throwing lumora::Error, never by raising a Lua error.
using Body = int (*)(const host::LuaMadeSimple::Lua& lua);

// The stack tops a function accepts on entry: `min` to `max`.
struct ArgumentRange {
    int min = 0;
    int max = 0;
};
constexpr ArgumentRange exactly(int count) { return {count, count}; }
// Functions that ignore their arguments accept any count.
inline constexpr ArgumentRange kAnyCount{0, std::numeric_limits<int>::max()};

// One row of the registry. Written with designated initializers, so that a count and a shape
// cannot be swapped unseen.
struct LuaFunction {
    const char* name;
    ArgumentRange arguments;
    // The body checks the count itself, with a text of its own. While the body is missing,
    // `arguments` is checked with the generic text.
    bool body_checks_count = false;
    Failure failure = Failure::Action;
    Thread thread = Thread::Game;
    // Null while the function's feature is not built: then every call fails in the function's
    // own shape with "<name> is not built yet".
    Body body = nullptr;
    // Undone before a failure result is pushed (the snapshot reset of Begin and Step).
    void (*undo)() = nullptr;
    // Third result of the ThreeResults shape.
    bool (*tab_binding_in_force)() = nullptr;
};

// [-0, +r, m]: r results. Runs `function` as registered: thread check, count check, body, failure
// shape. Only errors of the std::runtime_error family become the failure shape; any other
// exception leaves the function (the host turns it into a Lua error). Safe to call on any thread
// for the functions its row lets run there.
int run(const LuaFunction& function, const host::LuaMadeSimple::Lua& lua);

}  // namespace lumora::lua
