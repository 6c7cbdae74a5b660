#pragma once
// The mod core's object: what the core's entry table (lumora_core_entry) forwards the host's calls
// to. It holds no state of its own: every feature lives in process-wide single instances; the mod
// routes Lua starts (and stops) by Lua mod name.
//
// Thread-safety: the host calls Lua start, Lua stop and the destructor (detach, from
// uninstall_mod) on its update thread as well as on the game thread; off the game thread they do
// no game work (the README's "Threads").

#include <string_view>

#include "host/lua.hpp"

namespace lumora {

// The mod's description the adapter gives the host.
inline constexpr const char16_t* kModName = u"LumoraPalboxSearch";
inline constexpr const char16_t* kModVersion = u"1.0.0";
inline constexpr const char16_t* kModDescription = u"Native Palbox search snapshot and query engine";
inline constexpr const char16_t* kModAuthors = u"quillvane";

class PalboxSearchMod final {
public:
    PalboxSearchMod() = default;
    PalboxSearchMod(const PalboxSearchMod&) = delete;
    PalboxSearchMod& operator=(const PalboxSearchMod&) = delete;
    // Gives every host callback back at once (see keep_loaded_if_callbacks_remain in the source).
    // Off the game thread gives nothing back, logs it and keeps the library loaded.
    ~PalboxSearchMod();

    // Registers the settings path function and/or the search API into the states of the Lua
    // mods that use them (by exact, case-sensitive name); any other Lua mod gets nothing.
    void on_lua_start(std::u16string_view mod_name, host::LuaMadeSimple::Lua& lua, host::LuaMadeSimple::Lua& main_lua,
                      host::LuaMadeSimple::Lua& async_lua, host::LuaMadeSimple::Lua* hook_lua);

    // Gives up what the features hold, by the same exact name: everything for the main Lua mods
    // (the snapshot reset last), the snapshot only for the snapshot probe, nothing for others.
    // Then, for any name, the Lua callbacks kept in the stopping mod's states are released.
    // Off the game thread only the snapshot reset is carried (as an Invalidate's request) and the
    // other steps are refused with a log line; the Lua callbacks are handed to the game thread,
    // which forgets them before its next dispatch. Never waits for the game thread.
    void on_lua_stop(std::u16string_view mod_name, host::LuaMadeSimple::Lua& lua, host::LuaMadeSimple::Lua& main_lua,
                     host::LuaMadeSimple::Lua& async_lua, host::LuaMadeSimple::Lua* hook_lua);
};

// True when no host callback of the core remains registered (what a clean teardown leaves).
bool no_host_callbacks_remain();

}  // namespace lumora
