// The core library's only export: lumora_core_entry, the table an adapter drives the mod through.
// Every entry catches whatever the mod throws: no exception leaves the core.

#include <exception>
#include <optional>
#include <string_view>

#include "host/core_entry.h"
#include "host/operations.hpp"
#include "lumora/mod/palbox_search_mod.hpp"

namespace {

// The mod between attach and detach.
std::optional<lumora::PalboxSearchMod> attached_mod;

int attach(const LumoraHostOperations* host) {
    if (attached_mod) return 0;
    if (!host::install_operations(host)) return 0;
    try {
        attached_mod.emplace();
    } catch (const std::exception&) {
        return 0;
    }
    return 1;
}

// The four states wrapped as the mod reads them; null states (a host passes no hook state) stay null.
struct LuaStates {
    host::LuaMadeSimple::Lua lua, main_lua, async_lua, hook_lua;
    bool has_hook;
    LuaStates(lua_State* l, lua_State* m, lua_State* a, lua_State* h)
        : lua(l), main_lua(m), async_lua(a), hook_lua(h), has_hook(h != nullptr) {}
    host::LuaMadeSimple::Lua* hook() { return has_hook ? &hook_lua : nullptr; }
};

// Forwards a Lua start or stop (`Event`, a member of the mod) to the attached mod. What the mod
// throws ends here: a start that failed part way registers less, and each feature's release
// handles its own failures, so nothing is left to undo and the host goes on.
template <auto Event>
void forward_lua_event(const char16_t* mod_name, size_t length, lua_State* lua, lua_State* main_lua,
                       lua_State* async_lua, lua_State* hook_lua) {
    if (!attached_mod || !mod_name) return;
    try {
        LuaStates states(lua, main_lua, async_lua, hook_lua);
        ((*attached_mod).*Event)(std::u16string_view(mod_name, length), states.lua, states.main_lua, states.async_lua,
                                 states.hook());
    } catch (const std::exception&) {
    }
}

int detach() {
    attached_mod.reset();
    return lumora::no_host_callbacks_remain() ? 1 : 0;
}

constexpr LumoraCoreEntry kEntry = {
    .size = sizeof(LumoraCoreEntry),
    .version = LUMORA_CORE_ENTRY_VERSION,
    .mod_name = lumora::kModName,
    .mod_version = lumora::kModVersion,
    .mod_description = lumora::kModDescription,
    .mod_authors = lumora::kModAuthors,
    .attach = &attach,
    .lua_start = &forward_lua_event<&lumora::PalboxSearchMod::on_lua_start>,
    .lua_stop = &forward_lua_event<&lumora::PalboxSearchMod::on_lua_stop>,
    .detach = &detach,
};

}  // namespace

extern "C" LUMORA_EXPORT const LumoraCoreEntry* lumora_core_entry(void) { return &kEntry; }
