#pragma once
// What every part of the `Sim` table shares: turning a thrown error into a Lua error, argument
// readers, options tables, and the tables that stand for the game's widgets. Internal to the
// simulated game.
//
// Argument errors are thrown (std::runtime_error), never raised with luaL_error, so that C++
// frames unwind first; guarded<> turns them into Lua errors at the edge.

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "host/object.hpp"
#include "lumora/sim/game.hpp"

namespace lumora::sim {

class Palbox;

namespace lua_support {

// The metatable of the userdata a Sim.palbox table keeps in its field "__palbox".
inline constexpr const char* kPalboxMetatable = "LumoraSimPalbox";

// The host's carrier of Sim calls to the game thread (set_game_thread_carrier): kNotCarried when
// none is set or the caller is on the game thread.
int carry_to_game_thread(lua_State* L);

// Runs `Body` and turns an escaping exception into a Lua error once no C++ frame with a
// destructor is left (lua_error does not unwind C++ frames). Every Sim function and method goes
// through here, so this is where a call made off the game thread is carried there.
template <int (*Body)(lua_State*)>
int guarded(lua_State* L) {
    if (const int carried = carry_to_game_thread(L); carried != kNotCarried)
        return carried >= 0 ? carried : lua_error(L);
    char message[512];
    try {
        return Body(L);
    } catch (const std::exception& error) {
        std::snprintf(message, sizeof message, "%s", error.what());
    }
    return luaL_error(L, "%s", message);
}

[[noreturn]] void argument_error(const std::string& text);

// Readers of the argument at `index`; each throws "<name> must be ..." for another type.
lua_Integer integer_arg(lua_State* L, int index, const char* name);
int index_arg(lua_State* L, int index, const char* name);  // also "<name> is out of range" outside int32
bool boolean_arg(lua_State* L, int index, const char* name);
std::u16string text_arg(lua_State* L, int index, const char* name);
// The field "order" of the Setup options table at `options`: a sequence of action names. Leaves
// `order` as it is when the field is absent; throws "order must be a sequence of action names"
// for another type.
void read_setup_order(lua_State* L, int options, std::vector<std::u16string>& order);
// An object, or null for nil.
host::UObject* object_or_nil_arg(lua_State* L, int index, const char* name);

void push_utf8(lua_State* L, std::u16string_view text);
void push_object_or_nil(lua_State* L, host::UObject* object);
void push_object_list(lua_State* L, const std::vector<host::UObject*>& objects);

// Throws "<function> takes a table of options" unless argument 1 is a table, nil or absent.
void require_options_table(lua_State* L, const char* function);
// Pushes field `name` of the options table at index 1 and answers true, or pushes nothing and
// answers false when it is absent (or there is no options table).
bool option(lua_State* L, const char* name);

// The Palbox of the Sim.palbox table at `index`; null when it is none.
const Palbox* palbox_of_table(lua_State* L, int index);

// The object in field "widget" of the method's table (argument 1); throws naming `what`.
host::UObject* widget_field(lua_State* L, const char* what);
// Pushes a table {widget = object} whose methods are `methods`, in the metatable `metatable_name`.
void push_widget_table(lua_State* L, host::UObject* widget, const char* metatable_name, const luaL_Reg* methods);

// A Lua error value as text: the string, or "(error object is a <type> value)".
std::string text_of_error(lua_State* L, int index);
// Pushes a sequence of UTF-8 texts.
void push_texts(lua_State* L, const std::vector<std::string>& texts);

// The thread the game's callbacks into Lua run on: one per Lua state, kept in its registry, so
// they run protected whichever coroutine made the game call.
lua_State* callback_thread(lua_State* L);
// Keeps the value at `value_index` (a function, or nil to forget) in the registry table
// `registry` under `key`.
void keep_callback(lua_State* L, const char* registry, const void* key, int value_index);

// Runs the callback kept for `key` on `thread` with the arguments `push` leaves (it answers their
// count); a Lua error comes back as std::runtime_error once the thread's stack is restored.
template <class Push>
void run_kept_callback(lua_State* thread, const char* registry, const void* key, Push push) {
    if (!lua_checkstack(thread, 8)) throw std::runtime_error("Lua stack overflow in a game callback");
    const int base = lua_gettop(thread);
    lua_getfield(thread, LUA_REGISTRYINDEX, registry);
    if (lua_type(thread, -1) == LUA_TTABLE) lua_rawgetp(thread, -1, key);
    else lua_pushnil(thread);
    if (!lua_isfunction(thread, -1)) {
        lua_settop(thread, base);
        return;
    }
    const int count = push(thread);
    if (lua_pcall(thread, count, 0, 0) == LUA_OK) {
        lua_settop(thread, base);
        return;
    }
    std::string message = text_of_error(thread, -1);
    lua_settop(thread, base);
    throw std::runtime_error(message);
}

// Calls Sim.<name> (the Sim table is the calling closure's first upvalue) with one options table
// `fill` builds on the top of the stack, and leaves its result there. A Lua error comes back as
// std::runtime_error.
template <class Fill>
void call_sim_function(lua_State* L, const char* name, Fill fill) {
    lua_getfield(L, lua_upvalueindex(1), name);
    lua_createtable(L, 0, 2);
    fill();
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        std::string message = text_of_error(L, -1);
        lua_pop(L, 1);
        throw std::runtime_error(message);
    }
}

}  // namespace lua_support
}  // namespace lumora::sim
