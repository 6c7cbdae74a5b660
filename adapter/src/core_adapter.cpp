/*
 * A mod object for the replacement host that drives a separately loaded core through its C entry
 * table. start_mod_on checks that the table is no older or smaller than this build expects, then
 * attaches the core to the host's operations, and only then creates the mod. The mod copies the
 * core's description, forwards each Lua start and stop with the raw Lua states, and detaches the
 * core when destroyed. If the detach reports host callbacks still pending, it pins this library in
 * memory.
 */
#include "lumora/adapter/core_adapter.hpp"

#include <cstdio>
#include <new>
#include <string_view>

#include "host_model/model.hpp"
#include "lumora/platform/platform.hpp"

namespace lumora::adapter {

namespace {

// Writes one ASCII line through the replacement host's log.
void log_line(std::string_view line) {
    // Each byte is widened to one UTF-16 unit, which is correct only for ASCII text.
    std::u16string text(line.begin(), line.end());
    lumora_replacement_host_operations()->write_output(text.data(), text.size());
}

class CoreAdapterMod final : public host::CppUserModBase {
public:
    // core_ is a reference, so the entry table must outlive the mod.
    explicit CoreAdapterMod(const LumoraCoreEntry& core) : core_(core) {
        ModName = core.mod_name;
        ModVersion = core.mod_version;
        ModDescription = core.mod_description;
        ModAuthors = core.mod_authors;
    }

    ~CoreAdapterMod() override {
        // A true result means nothing depends on this library any more, so no pin is needed.
        if (core_.detach()) return;
        // The host keeps callbacks into the core (which has pinned itself); they run through
        // this library's host, so it may not be unloaded either.
        static const char anchor = 0;
        platform::pin_module_of(&anchor);
    }

    void on_lua_start(std::u16string_view mod_name, host::LuaMadeSimple::Lua& lua, host::LuaMadeSimple::Lua& main_lua,
                      host::LuaMadeSimple::Lua& async_lua, host::LuaMadeSimple::Lua* hook_lua) override {
        // The hook state is optional and is passed as null when absent.
        core_.lua_start(mod_name.data(), mod_name.size(), lua.get_lua_state(), main_lua.get_lua_state(),
                        async_lua.get_lua_state(), hook_lua ? hook_lua->get_lua_state() : nullptr);
    }
    using host::CppUserModBase::on_lua_start;

    void on_lua_stop(std::u16string_view mod_name, host::LuaMadeSimple::Lua& lua, host::LuaMadeSimple::Lua& main_lua,
                     host::LuaMadeSimple::Lua& async_lua, host::LuaMadeSimple::Lua* hook_lua) override {
        core_.lua_stop(mod_name.data(), mod_name.size(), lua.get_lua_state(), main_lua.get_lua_state(),
                       async_lua.get_lua_state(), hook_lua ? hook_lua->get_lua_state() : nullptr);
    }
    using host::CppUserModBase::on_lua_stop;

private:
    const LumoraCoreEntry& core_;
};

}  // namespace

host::CppUserModBase* start_mod_on(const LumoraCoreEntry* core) {
    if (!core) return nullptr;
    // Newer or larger tables are accepted. Matching the version but having a smaller size is still
    // refused, because the adapter would read past the end of the table.
    if (core->version < LUMORA_CORE_ENTRY_VERSION || core->size < sizeof(LumoraCoreEntry)) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "[Lumora] Core entry table refused: version %u, size %u; this adapter needs version %u, size %u\n",
                      core->version, core->size, LUMORA_CORE_ENTRY_VERSION,
                      static_cast<unsigned>(sizeof(LumoraCoreEntry)));
        log_line(line);
        return nullptr;
    }
    // Attach runs before the object exists, so a refusal needs no cleanup.
    if (!core->attach(lumora_replacement_host_operations())) {
        log_line("[Lumora] Core refused to attach; mod not started\n");
        return nullptr;
    }
    host::CppUserModBase* mod = new (std::nothrow) CoreAdapterMod(*core);
    // Allocation failure undoes the attach that just succeeded.
    if (!mod) core->detach();
    return mod;
}

}  // namespace lumora::adapter
