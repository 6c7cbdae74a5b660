#pragma once
// Our own declaration of the real host's mod base class, `RC::CppUserModBase`, reduced to what
// fixes its table of virtual functions under the Microsoft C++ ABI: every virtual function, in
// the order the host's header declares them, with the same names and parameter lists. The adapter
// built on Windows uses the host's own header; this one lets Linux check the slots the host calls
// (host_adapter/check_vtable_layout.sh) and build the stand-in adapter the stand-in host calls.
// It follows the host's header as of late 2025; earlier host releases have other tables (see
// host_adapter/README.md).
//
// Parameter types the adapter never looks into are incomplete stand-ins, since only the layout
// matters. `StringViewType` is passed by value, so it has the layout of the host's wide string
// view: the address of the first UTF-16 code unit, then the length in code units.
//
// No data members: the real base has them (the mod's name, version, description, authors,
// intended SDK version, an event dispatcher and its GUI tabs), but only the host touches them, and
// nothing here reads past the table pointer.
//
// Why the declaration order matters: the Microsoft ABI gives each name one run of slots, placed
// where that name is first declared, and lays out the overloads inside the run in reverse order
// of declaration. The two deprecated overloads of each Lua hook come first in the header, the
// newer ones after `on_dll_load` and `render_tab`, so the table is:
//    0  destructor
//    1  on_update
//    2  on_unreal_init
//    3  on_ui_init
//    4  on_program_start
//    5  on_lua_start(states, hook)              9  on_lua_stop(states, hook)
//    6  on_lua_start(name, states, hook)       10  on_lua_stop(name, states, hook)
//    7  on_lua_start(states, hook list)        11  on_lua_stop(states, hook list)
//    8  on_lua_start(name, states, hook list)  12  on_lua_stop(name, states, hook list)
//   13  on_dll_load
//   14  render_tab
//   15  on_cpp_mods_loaded
// An adapter overrides only the newer overloads (slots 6 and 10 for the named ones): the host
// calls the deprecated overloads as well, so overriding those too would see every Lua start and
// stop twice.
//
// No standard header is included: the stand-in adapter is built without a C or C++ runtime.

namespace RC {

namespace LuaMadeSimple {
// The host's wrapper of one Lua state; the adapter hands it on without looking inside.
class Lua;
}  // namespace LuaMadeSimple

// The host's wide string view as it crosses a call: `data` points at `size` UTF-16 code units,
// not terminated. Owned by the caller for the duration of the call.
struct StringViewType {
    const char16_t* data;
    unsigned long long size;
};

// Stands for the list of hook Lua states the deprecated Lua hooks receive.
class DeprecatedHookLuaList;

class CppUserModBase {
public:
    // The host destroys a mod only through `uninstall_mod`, which the mod's own library exports.
    virtual ~CppUserModBase() = default;

    // Called on every update of the host's main loop.
    virtual void on_update() {}
    // The host's engine layer is initialised; before this the mod must not touch engine objects.
    virtual void on_unreal_init() {}
    // The host's user interface is initialised.
    virtual void on_ui_init() {}
    // The game's executable has started.
    virtual void on_program_start() {}

    // Deprecated Lua-start hooks; the host still calls them. Not to be overridden by an adapter.
    virtual void on_lua_start(StringViewType mod_name, LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua,
                              LuaMadeSimple::Lua& async_lua, DeprecatedHookLuaList& hook_luas) {}
    virtual void on_lua_start(LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua, LuaMadeSimple::Lua& async_lua,
                              DeprecatedHookLuaList& hook_luas) {}
    // Deprecated Lua-stop hooks; the host still calls them. Not to be overridden by an adapter.
    virtual void on_lua_stop(StringViewType mod_name, LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua,
                             LuaMadeSimple::Lua& async_lua, DeprecatedHookLuaList& hook_luas) {}
    virtual void on_lua_stop(LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua, LuaMadeSimple::Lua& async_lua,
                             DeprecatedHookLuaList& hook_luas) {}

    // A DLL named `dll_name` was loaded into the game.
    virtual void on_dll_load(StringViewType dll_name) {}
    // Draws the mod's tab in the host's window.
    virtual void render_tab() {}

    // Called after the Lua mod `mod_name` started, for every Lua mod, with its states: `lua`
    // the main state, `main_lua` its main thread, `async_lua` the state of delayed and
    // asynchronous work, `hook_lua` the state of game-thread hooks.
    virtual void on_lua_start(StringViewType mod_name, LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua,
                              LuaMadeSimple::Lua& async_lua, LuaMadeSimple::Lua* hook_lua) {}
    // Called after the Lua mod named like this C++ mod started, with its states.
    virtual void on_lua_start(LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua, LuaMadeSimple::Lua& async_lua,
                              LuaMadeSimple::Lua* hook_lua) {}
    // Called before the Lua mod `mod_name` stops, for every Lua mod, with its states (still open).
    virtual void on_lua_stop(StringViewType mod_name, LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua,
                             LuaMadeSimple::Lua& async_lua, LuaMadeSimple::Lua* hook_lua) {}
    // Called before the Lua mod named like this C++ mod stops, with its states (still open).
    virtual void on_lua_stop(LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua, LuaMadeSimple::Lua& async_lua,
                             LuaMadeSimple::Lua* hook_lua) {}

    // Called once every C++ mod has been started.
    virtual void on_cpp_mods_loaded() {}
};

}  // namespace RC
