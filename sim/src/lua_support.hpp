#pragma once
// What every part of the `Sim` table shares: turning a thrown error into a Lua error, argument
// readers, options tables, and the tables that stand for the game's widgets. Internal to the
// simulated game.
//
// Argument errors are thrown (std::runtime_error), never raised with luaL_error, so that C++
// frames unwind first; guarded<> turns them into Lua errors at the edge.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "host/object.hpp"

namespace lumora::sim {

class Palbox;

namespace lua_support {

// The metatable of the userdata a Sim.palbox table keeps in its field "__palbox".
inline constexpr const char* kPalboxMetatable = "LumoraSimPalbox";

// Runs `Body` and turns an escaping exception into a Lua error once no C++ frame with a
// destructor is left (lua_error does not unwind C++ frames).
template <int (*Body)(lua_State*)>
int guarded(lua_State* L) {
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

}  // namespace lua_support
}  // namespace lumora::sim
