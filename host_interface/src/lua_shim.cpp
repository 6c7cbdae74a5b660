// The Lua C API the library uses, defined here by forwarding each function to the host's own Lua
// through the host operation table. Linked into the shipped library only (tests and the runner link
// Lua itself), so that the library imports nothing of Lua under any host.
//
// Lua errors: lua_error and the functions that may raise (calls, table access with metamethods)
// unwind from the host's Lua. Under the replacement host that is a longjmp, as the native functions
// expect (no C++ object with a destructor is alive where they may raise). The real host's Lua is
// compiled as C++ and raises by throwing its own exception; that such an exception passes through
// this library's frames (which, where Lua may raise, hold no object with a destructor) is checked
// only on Windows.

#include <lua.hpp>

#include "host/operations.hpp"

namespace {
const LumoraLuaApi& lua_api() { return *host::operations().lua; }
}  // namespace

extern "C" {

int lua_gettop(lua_State* L) { return lua_api().gettop(L); }
void lua_settop(lua_State* L, int idx) { lua_api().settop(L, idx); }
void lua_pushvalue(lua_State* L, int idx) { lua_api().pushvalue(L, idx); }
int lua_checkstack(lua_State* L, int n) { return lua_api().checkstack(L, n); }
int lua_type(lua_State* L, int idx) { return lua_api().type(L, idx); }
int lua_isinteger(lua_State* L, int idx) { return lua_api().isinteger(L, idx); }
int lua_isstring(lua_State* L, int idx) { return lua_api().isstring(L, idx); }
lua_Integer lua_tointegerx(lua_State* L, int idx, int* isnum) { return lua_api().tointegerx(L, idx, isnum); }
int lua_toboolean(lua_State* L, int idx) { return lua_api().toboolean(L, idx); }
const char* lua_tolstring(lua_State* L, int idx, size_t* len) { return lua_api().tolstring(L, idx, len); }
void* lua_touserdata(lua_State* L, int idx) { return lua_api().touserdata(L, idx); }
lua_State* lua_tothread(lua_State* L, int idx) { return lua_api().tothread(L, idx); }
int lua_rawequal(lua_State* L, int idx1, int idx2) { return lua_api().rawequal(L, idx1, idx2); }
void lua_pushnil(lua_State* L) { lua_api().pushnil(L); }
void lua_pushinteger(lua_State* L, lua_Integer n) { lua_api().pushinteger(L, n); }
const char* lua_pushlstring(lua_State* L, const char* s, size_t len) { return lua_api().pushlstring(L, s, len); }
const char* lua_pushstring(lua_State* L, const char* s) { return lua_api().pushstring(L, s); }
void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n) { lua_api().pushcclosure(L, fn, n); }
void lua_pushboolean(lua_State* L, int b) { lua_api().pushboolean(L, b); }
void lua_pushlightuserdata(lua_State* L, void* p) { lua_api().pushlightuserdata(L, p); }
int lua_getglobal(lua_State* L, const char* name) { return lua_api().getglobal(L, name); }
int lua_getfield(lua_State* L, int idx, const char* k) { return lua_api().getfield(L, idx, k); }
int lua_rawgeti(lua_State* L, int idx, lua_Integer n) { return lua_api().rawgeti(L, idx, n); }
void lua_createtable(lua_State* L, int narr, int nrec) { lua_api().createtable(L, narr, nrec); }
int lua_getmetatable(lua_State* L, int objindex) { return lua_api().getmetatable(L, objindex); }
void lua_setglobal(lua_State* L, const char* name) { lua_api().setglobal(L, name); }
void lua_setfield(lua_State* L, int idx, const char* k) { lua_api().setfield(L, idx, k); }
int lua_setmetatable(lua_State* L, int objindex) { return lua_api().setmetatable(L, objindex); }
void lua_rawset(lua_State* L, int idx) { lua_api().rawset(L, idx); }
void lua_rawseti(lua_State* L, int idx, lua_Integer n) { lua_api().rawseti(L, idx, n); }
void lua_callk(lua_State* L, int nargs, int nresults, lua_KContext ctx, lua_KFunction k) { lua_api().callk(L, nargs, nresults, ctx, k); }
int lua_pcallk(lua_State* L, int nargs, int nresults, int errfunc, lua_KContext ctx, lua_KFunction k) { return lua_api().pcallk(L, nargs, nresults, errfunc, ctx, k); }
int lua_error(lua_State* L) { return lua_api().error(L); }
int lua_next(lua_State* L, int idx) { return lua_api().next(L, idx); }
int luaL_ref(lua_State* L, int t) { return lua_api().L_ref(L, t); }
void luaL_unref(lua_State* L, int t, int ref) { lua_api().L_unref(L, t, ref); }
const char* luaL_tolstring(lua_State* L, int idx, size_t* len) { return lua_api().L_tolstring(L, idx, len); }

}  // extern "C"
