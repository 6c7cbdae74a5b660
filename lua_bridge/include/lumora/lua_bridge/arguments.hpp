#pragma once
// Readers for the arguments of the mod's Lua functions. Each throws lumora::Error with the
// fixed text of its kind; the caller's failure handler turns that into a Lua result.
//
// Errors at the Lua boundary, the rule for every body:
// - The mod's own failures are C++ exceptions (lumora::Error). They unwind normally; `run`
//   catches them and pushes the function's failure shape, and the host turns any other escaping
//   exception into a Lua error only after every C++ frame of the call is gone.
// - A Lua error (lua_error, luaL_error, luaL_check*, and the memory errors of the API calls
//   marked `m`) unwinds with longjmp in C-built Lua and runs no C++ destructor. So the mod never
//   raises a Lua error itself, and where an `m` call is made (pushing a string, creating a
//   table, taking a reference) no C++ object with a destructor that owns memory or a resource
//   should be alive: read arguments and compute first, then push.
// Each helper carries its stack effect in the notation of Lua's manual: [-o, +p, x] pops o,
// pushes p; x is `-` (raises no Lua error) or `m` (may raise a memory error). The C++ exceptions
// a helper throws are named in its comment.

#include <cstdint>
#include <string>
#include <string_view>

#include "host/lua.hpp"

struct lua_State;

namespace host {
class UObject;
}

namespace lumora::lua {

// Throws Error("<function_name> received an invalid argument count") unless the stack top lies
// in `min` to `max`, or when the state is null.
// [-0, +0, -]
void require_argument_count(lua_State* L, std::string_view function_name, int min, int max);

// Throws Error("<name> must be full userdata") unless the value at `index` is a full userdata.
// [-0, +0, -]
void require_userdata_argument(lua_State* L, int index, std::string_view name);

// The object behind a host userdata argument, which may be null or dead: liveness is the
// caller's test. Throws the userdata error above, or the host's "See traceback" error for a
// userdata whose wrapper the host cannot read.
// [-0, +(0|1), m]: when the host refuses the wrapper it leaves its traceback on the stack.
host::UObject* object_argument(const host::LuaMadeSimple::Lua& lua, int index, std::string_view name);

// True when the argument is host userdata carrying the function metatable.
// [-0, +0, -]
bool is_function_argument(lua_State* L, int index);

// A value stored as a Lua integer; floats (even 2.0) and numeric strings are refused with
// Error("<name> must be an integer").
// [-0, +0, -]
std::int64_t require_integer_argument(lua_State* L, int index, std::string_view name);

// The exact bytes of a Lua string (embedded zeros kept); numbers are refused with
// Error("<name> must be a string"), unreadable bytes with Error("<name> could not be read").
// [-0, +0, -]
std::string require_string_argument(lua_State* L, int index, std::string_view name);

// A Lua boolean (nil refused); each function words its own `failure_text`.
// [-0, +0, -]
bool require_boolean_argument(lua_State* L, int index, std::string_view failure_text);

// The main thread of the state `L` belongs to (L itself when it is the main thread): the thread
// that lives as long as the state.
// [-0, +0, -]
lua_State* main_thread_of(lua_State* L);

// A Lua callback kept in the registry table until released. LUA_NOREF (-2) marks an empty
// slot. Owns its reference: released on destruction or on reset. It holds the main thread of
// the state it was taken on, so a callback taken inside a coroutine outlives the coroutine.
// Not thread-safe: used on the thread of its Lua state only.
class LuaCallbackRef {
public:
    static constexpr int kEmpty = -2;

    LuaCallbackRef() = default;
    LuaCallbackRef(const LuaCallbackRef&) = delete;
    LuaCallbackRef& operator=(const LuaCallbackRef&) = delete;
    LuaCallbackRef(LuaCallbackRef&& other) noexcept;
    LuaCallbackRef& operator=(LuaCallbackRef&& other) noexcept;
    ~LuaCallbackRef() { reset(); }

    // Takes a reference to the Lua function at `index`; throws Error(failure_text) when the
    // value is not a function.
    // [-0, +0, m]
    static LuaCallbackRef from_argument(lua_State* L, int index, std::string_view failure_text);

    bool empty() const { return ref_ == kEmpty; }
    int ref() const { return ref_; }
    // The main thread of the state the callback was taken on (null when empty).
    lua_State* state() const { return state_; }
    // Pushes the function onto the main thread's stack (nil when empty).
    // [-0, +1, -]
    void push() const;
    // [-0, +0, -]
    void reset();
    // Forgets the reference without touching the state, which may be closed already.
    void abandon() {
        state_ = nullptr;
        ref_ = kEmpty;
    }

private:
    lua_State* state_ = nullptr;
    int ref_ = kEmpty;
};

}  // namespace lumora::lua
