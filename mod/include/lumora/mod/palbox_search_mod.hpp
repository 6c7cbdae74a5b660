#pragma once
// The mod object the host creates through start_mod. It holds no state of its own: every
// feature lives in process-wide single instances; the mod routes Lua starts (and stops) by
// Lua mod name.
//
// Thread-safety: none needed and none taken; the host calls it on the game thread only.

#include "host/mod.hpp"

namespace lumora {

class PalboxSearchMod final : public host::CppUserModBase {
public:
    PalboxSearchMod();
    ~PalboxSearchMod() override;

    // Registers the settings path function and/or the search API into the states of the Lua
    // mods that use them (by exact, case-sensitive name); any other Lua mod gets nothing.
    void on_lua_start(std::u16string_view mod_name, host::LuaMadeSimple::Lua& lua, host::LuaMadeSimple::Lua& main_lua,
                      host::LuaMadeSimple::Lua& async_lua, host::LuaMadeSimple::Lua* hook_lua) override;
    using host::CppUserModBase::on_lua_start;

    // Gives up what the features hold, by the same exact name: everything for the main Lua mods
    // (the snapshot reset last), the snapshot only for the snapshot probe, nothing for others.
    // Then, for any name, the Lua callbacks kept in the stopping mod's states are released.
    void on_lua_stop(std::u16string_view mod_name, host::LuaMadeSimple::Lua& lua, host::LuaMadeSimple::Lua& main_lua,
                     host::LuaMadeSimple::Lua& async_lua, host::LuaMadeSimple::Lua* hook_lua) override;
    using host::CppUserModBase::on_lua_stop;
};

}  // namespace lumora
