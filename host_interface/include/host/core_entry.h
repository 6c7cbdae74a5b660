/* The mod core's one door: a versioned C table the core library exports through lumora_core_entry.
 *
 * Why: the host's mod base class is C++ built by the host's compiler, which the core's compiler
 * cannot derive from. An adapter built with the host's compiler owns the mod class, loads the core
 * and forwards the host's calls through this table; the core reaches the host only through the
 * LumoraHostOperations table handed to `attach`. Nothing but C types crosses: no C++ type,
 * exception, allocation or standard-library object.
 *
 * Compatibility: `size` is sizeof(LumoraCoreEntry) as the core was built, `version` the
 * LUMORA_CORE_ENTRY_VERSION it was built with. Entries are only ever appended; an adapter refuses a
 * core whose version is older or whose table is smaller than its own.
 *
 * Threads and order: the adapter calls `attach` once before anything else, then `lua_start` and
 * `lua_stop` as the host starts and stops Lua mods, then `detach` once. After `detach` the core
 * calls nothing of the table `attach` was given, so the adapter may go. `lua_start`, `lua_stop`
 * and `detach` may come on the host's update thread as well as on the game thread: off the game
 * thread they do no game work and never wait for the game thread, and `detach` gives nothing back
 * there (the core keeps itself loaded; it answers 0 when host callbacks remain).
 */
#ifndef LUMORA_CORE_ENTRY_H
#define LUMORA_CORE_ENTRY_H

#include <stddef.h>
#include <stdint.h>

#include "host/operations.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Marks a function a library exports: the core's entry, and an adapter's entry points. */
#if defined(_WIN32)
#  define LUMORA_EXPORT __declspec(dllexport)
#else
#  define LUMORA_EXPORT __attribute__((visibility("default")))
#endif

#define LUMORA_CORE_ENTRY_VERSION 1u
/* The exported function's name, for GetProcAddress and dlsym. */
#define LUMORA_CORE_ENTRY_SYMBOL "lumora_core_entry"

typedef struct LumoraCoreEntry {
    uint32_t size;
    uint32_t version;

    /* The mod's description for the host, zero-terminated UTF-16 that lives as long as the core. */
    const char16_t* mod_name;
    const char16_t* mod_version;
    const char16_t* mod_description;
    const char16_t* mod_authors;

    /* Takes the host's operations (kept until `detach`). 1 when attached; 0 when refused: a table
     * older or smaller than the core's own (the refusal is logged through the table), or the core
     * already attached. */
    int (*attach)(const LumoraHostOperations* host);
    /* A Lua mod named `mod_name` (UTF-16, `length` units) started or is stopping; its four states
     * as the host passes them (`hook_lua` may be null). Never fails and never raises. */
    void (*lua_start)(const char16_t* mod_name, size_t length, lua_State* lua, lua_State* main_lua,
                      lua_State* async_lua, lua_State* hook_lua);
    void (*lua_stop)(const char16_t* mod_name, size_t length, lua_State* lua, lua_State* main_lua,
                     lua_State* async_lua, lua_State* hook_lua);
    /* Gives every host callback back. 1 when none remains and the core may be unloaded; 0 when
     * the host kept some (logged): the core has pinned itself, and the adapter must stay loaded
     * too, since the host's callbacks pass through it. */
    int (*detach)(void);
} LumoraCoreEntry;

typedef const LumoraCoreEntry* (*LumoraCoreEntryFunction)(void);

/* The core library's one export: its entry table, the same on every call. */
const LumoraCoreEntry* lumora_core_entry(void);

#ifdef __cplusplus
}
#endif

#endif
