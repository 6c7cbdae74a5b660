/*
 * Declares the native mod's class: virtual hooks for the host's lifecycle, for Lua mods starting
 * and stopping, for a DLL load and for drawing a UI tab, plus four UTF-16 fields describing the
 * mod.
 */
#pragma once
// The base class of a native mod. The host calls its hooks; a mod overrides what it needs.

#include <string>
#include <string_view>
#include <vector>

#include "host/lua.hpp"

namespace host {

class HOST_MOD_API CppUserModBase {
public:
    CppUserModBase();
    // Virtual, so deleting a mod through a CppUserModBase pointer runs the derived class's
    // destructor too.
    virtual ~CppUserModBase();

    virtual void on_update();
    virtual void on_unreal_init();
    virtual void on_ui_init();
    virtual void on_program_start();
    // The start hook comes in four overloads: with or without the Lua mod's name, and with the
    // hook states as a vector or as one pointer. Overriding one hides the rest in the derived
    // class unless it adds a using-declaration.
    virtual void on_lua_start(LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua, LuaMadeSimple::Lua& async_lua,
                              std::vector<LuaMadeSimple::Lua*>& hook_luas);
    virtual void on_lua_start(std::u16string_view mod_name, LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua,
                              LuaMadeSimple::Lua& async_lua, std::vector<LuaMadeSimple::Lua*>& hook_luas);
    virtual void on_lua_start(LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua, LuaMadeSimple::Lua& async_lua,
                              LuaMadeSimple::Lua* hook_lua);
    virtual void on_lua_start(std::u16string_view mod_name, LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua,
                              LuaMadeSimple::Lua& async_lua, LuaMadeSimple::Lua* hook_lua);
    // The stop hooks mirror the four start overloads and follow the same hiding rule.
    virtual void on_lua_stop(LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua, LuaMadeSimple::Lua& async_lua,
                             std::vector<LuaMadeSimple::Lua*>& hook_luas);
    virtual void on_lua_stop(std::u16string_view mod_name, LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua,
                             LuaMadeSimple::Lua& async_lua, std::vector<LuaMadeSimple::Lua*>& hook_luas);
    virtual void on_lua_stop(LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua, LuaMadeSimple::Lua& async_lua,
                             LuaMadeSimple::Lua* hook_lua);
    virtual void on_lua_stop(std::u16string_view mod_name, LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua,
                             LuaMadeSimple::Lua& async_lua, LuaMadeSimple::Lua* hook_lua);
    virtual void on_dll_load(std::u16string_view dll_name);
    virtual void render_tab();
    virtual void on_cpp_mods_loaded();

    // The mod's name, version, description and authors as UTF-16 text.
    std::u16string ModName;
    std::u16string ModVersion;
    std::u16string ModDescription;
    std::u16string ModAuthors;
};

}  // namespace host
