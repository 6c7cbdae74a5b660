/*
 * Implements the argument readers and the registry-backed callback reference that the Lua function
 * bodies use. Every reader checks the Lua type first and throws lumora::Error built from the
 * subject and a fixed predicate, so failures unwind as C++ exceptions and never as Lua errors.
 * LuaCallbackRef pins a function in the registry under the state's main thread; moving it hands
 * over the slot, and reset or destruction gives the slot back.
 */
#include "lumora/lua_bridge/arguments.hpp"

#include <cstring>

#include <lua.hpp>

#include "lumora/core/error.hpp"

namespace lumora::lua {

namespace {
// Builds the text as subject then predicate, so "page" and " must be an integer" give "page must
// be an integer".
[[noreturn]] void fail(std::string_view subject, const char* predicate) {
    std::string text(subject);
    text += predicate;
    throw Error(text);
}
}  // namespace

void require_argument_count(lua_State* L, std::string_view function_name, int min, int max) {
    // The null state is tested first because lua_gettop would dereference it; it reports the same
    // text as a wrong count.
    if (!L) fail(function_name, " received an invalid argument count");
    const int top = lua_gettop(L);
    // Both bounds are inclusive: exactly(4) accepts a top of 4 only, while kAnyCount accepts 0 and
    // up.
    if (top < min || top > max) fail(function_name, " received an invalid argument count");
}

void require_userdata_argument(lua_State* L, int index, std::string_view name) {
    // Light userdata has its own type tag, so it is refused here along with numbers, tables and
    // nil.
    if (lua_type(L, index) != LUA_TUSERDATA) fail(name, " must be full userdata");
}

host::UObject* object_argument(const host::LuaMadeSimple::Lua& lua, int index, std::string_view name) {
    // The type check comes first, so a number or a table gets this reader's own text rather than
    // the host's traceback error.
    require_userdata_argument(lua.get_lua_state(), index, name);
    return lua.get_userdata(index);
}

bool is_function_argument(lua_State* L, int index) {
    // lua_getmetatable pushes only when it returns nonzero, so either early false leaves the stack
    // as it was.
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return false;
    luaL_getmetatable(L, host::kFunctionMetatable);
    const bool same = lua_rawequal(L, -1, -2);
    // Pops the argument's metatable and the registered one, restoring the stack.
    lua_pop(L, 2);
    return same;
}

std::int64_t require_integer_argument(lua_State* L, int index, std::string_view name) {
    // lua_isinteger is true only for values stored as integers: 2.0 and "2" are refused.
    if (!lua_isinteger(L, index)) fail(name, " must be an integer");
    return static_cast<std::int64_t>(lua_tointeger(L, index));
}

std::string require_string_argument(lua_State* L, int index, std::string_view name) {
    // The type test runs before lua_tolstring because that call would convert a number argument to
    // a string in place.
    if (lua_type(L, index) != LUA_TSTRING) fail(name, " must be a string");
    std::size_t length = 0;
    const char* bytes = lua_tolstring(L, index, &length);
    if (!bytes) fail(name, " could not be read");
    // Copying by length keeps embedded zeros, so 'a\0b' arrives as three bytes.
    return std::string(bytes, length);
}

bool require_boolean_argument(lua_State* L, int index, std::string_view failure_text) {
    if (lua_type(L, index) != LUA_TBOOLEAN) throw Error(std::string(failure_text));
    return lua_toboolean(L, index) != 0;
}

lua_State* main_thread_of(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* main_thread = lua_tothread(L, -1);
    lua_pop(L, 1);
    return main_thread;
}

LuaCallbackRef::LuaCallbackRef(LuaCallbackRef&& other) noexcept : state_(other.state_), ref_(other.ref_) {
    other.state_ = nullptr;
    other.ref_ = kEmpty;
}

LuaCallbackRef& LuaCallbackRef::operator=(LuaCallbackRef&& other) noexcept {
    // Guards self-move: without it, reset would release the slot that is then copied back.
    if (this != &other) {
        reset();
        state_ = other.state_;
        ref_ = other.ref_;
        other.state_ = nullptr;
        other.ref_ = kEmpty;
    }
    return *this;
}

LuaCallbackRef LuaCallbackRef::from_argument(lua_State* L, int index, std::string_view failure_text) {
    if (lua_type(L, index) != LUA_TFUNCTION) throw Error(std::string(failure_text));
    // The registry is shared by every thread of a state, but `L` may be a coroutine that is
    // collected long before the callback runs: keep the state's main thread, which lives as
    // long as the state.
    lua_State* main_thread = main_thread_of(L);
    lua_pushvalue(L, index);
    LuaCallbackRef ref;
    ref.state_ = main_thread;
    // luaL_ref pops the copy pushed above and returns the new slot; the registry it writes to is
    // the one the main thread reads from in push and reset.
    ref.ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
    return ref;
}

void LuaCallbackRef::push() const {
    if (empty()) lua_pushnil(state_);
    else lua_rawgeti(state_, LUA_REGISTRYINDEX, ref_);
}

void LuaCallbackRef::reset() {
    // A null state means nothing was ever referenced, so there is nothing to give back.
    if (state_ && ref_ != kEmpty) luaL_unref(state_, LUA_REGISTRYINDEX, ref_);
    state_ = nullptr;
    ref_ = kEmpty;
}

}  // namespace lumora::lua
