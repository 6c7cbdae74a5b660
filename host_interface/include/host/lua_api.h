/* The Lua C API as the host lends it: one table of function pointers to the host's own Lua.
 *
 * Why: the real host links Lua into itself and exports none of it, so the mod cannot import Lua
 * from any library; it calls the host's Lua through this table (host/operations.h carries it),
 * and the one mod binary imports nothing of Lua under any host. The mod's own definitions of the
 * lua_* functions it uses forward here (host_interface/src/lua_shim.cpp).
 *
 * The host's Lua must agree with the headers the mod was built with on what crosses as values:
 * the version number, the registry's pseudo-index (which the upvalue indices derive from) and the
 * sizes of lua_Integer and lua_Number; the mod refuses a table that differs.
 */
#ifndef LUMORA_LUA_API_H
#define LUMORA_LUA_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Inside the C linkage block, as lua.hpp includes it: whichever of the two a C++ file includes
 * first, the lua_* declarations keep C linkage. */
#include <lua.h>

#define LUMORA_LUA_API_VERSION 1u

typedef struct LumoraLuaApi {
    uint32_t size;
    uint32_t version;
    int32_t lua_version_num;  /* LUA_VERSION_NUM */
    int32_t registry_index;   /* LUA_REGISTRYINDEX */
    uint32_t integer_size;    /* sizeof(lua_Integer) */
    uint32_t number_size;     /* sizeof(lua_Number) */

    int (*gettop)(lua_State* L);
    void (*settop)(lua_State* L, int idx);
    void (*pushvalue)(lua_State* L, int idx);
    int (*checkstack)(lua_State* L, int n);
    int (*type)(lua_State* L, int idx);
    int (*isinteger)(lua_State* L, int idx);
    int (*isstring)(lua_State* L, int idx);
    lua_Integer (*tointegerx)(lua_State* L, int idx, int* isnum);
    int (*toboolean)(lua_State* L, int idx);
    const char* (*tolstring)(lua_State* L, int idx, size_t* len);
    void* (*touserdata)(lua_State* L, int idx);
    lua_State* (*tothread)(lua_State* L, int idx);
    int (*rawequal)(lua_State* L, int idx1, int idx2);
    void (*pushnil)(lua_State* L);
    void (*pushinteger)(lua_State* L, lua_Integer n);
    const char* (*pushlstring)(lua_State* L, const char* s, size_t len);
    const char* (*pushstring)(lua_State* L, const char* s);
    void (*pushcclosure)(lua_State* L, lua_CFunction fn, int n);
    void (*pushboolean)(lua_State* L, int b);
    void (*pushlightuserdata)(lua_State* L, void* p);
    int (*getglobal)(lua_State* L, const char* name);
    int (*getfield)(lua_State* L, int idx, const char* k);
    int (*rawgeti)(lua_State* L, int idx, lua_Integer n);
    void (*createtable)(lua_State* L, int narr, int nrec);
    int (*getmetatable)(lua_State* L, int objindex);
    void (*setglobal)(lua_State* L, const char* name);
    void (*setfield)(lua_State* L, int idx, const char* k);
    int (*setmetatable)(lua_State* L, int objindex);
    void (*rawset)(lua_State* L, int idx);
    void (*rawseti)(lua_State* L, int idx, lua_Integer n);
    void (*callk)(lua_State* L, int nargs, int nresults, lua_KContext ctx, lua_KFunction k);
    int (*pcallk)(lua_State* L, int nargs, int nresults, int errfunc, lua_KContext ctx, lua_KFunction k);
    int (*error)(lua_State* L);
    int (*next)(lua_State* L, int idx);
    int (*L_ref)(lua_State* L, int t);
    void (*L_unref)(lua_State* L, int t, int ref);
    const char* (*L_tolstring)(lua_State* L, int idx, size_t* len);
} LumoraLuaApi;

#ifdef __cplusplus
}
#endif

#endif
