#include "lumora/mod/palbox_search_mod.hpp"

#include <array>

#include "host/output.hpp"
#include "lumora/core/constants.hpp"
#include "lumora/lua_bridge/bridge_functions.hpp"
#include "lumora/mod/registry.hpp"

namespace lumora {

namespace {

enum class SettingsPath { None, Main, Sibling };
enum class SearchStates { None, All, FirstAndFourth };

struct LuaModRoute {
    std::u16string_view name;
    SettingsPath settings_path;
    SearchStates search_api;
    bool log;
};

constexpr std::array<LuaModRoute, 5> kRoutes = {{
    {u"quillvane-Lumora", SettingsPath::Main, SearchStates::All, true},
    {u"quillvane-Tarnwick", SettingsPath::Sibling, SearchStates::None, false},
    {u"Lumora", SettingsPath::None, SearchStates::All, true},
    {u"LumoraExpeditionSnapshotProbe", SettingsPath::None, SearchStates::FirstAndFourth, false},
    {u"LumoraFDetailSeamProbe", SettingsPath::None, SearchStates::FirstAndFourth, false},
}};

}  // namespace

PalboxSearchMod::PalboxSearchMod() {
    ModName = u"LumoraPalboxSearch";
    ModVersion = u"1.0.0";
    ModDescription = u"Native Palbox search snapshot and query engine";
    ModAuthors = u"quillvane";
}

PalboxSearchMod::~PalboxSearchMod() = default;

void PalboxSearchMod::on_lua_start(std::u16string_view mod_name, host::LuaMadeSimple::Lua& lua,
                                   host::LuaMadeSimple::Lua& main_lua, host::LuaMadeSimple::Lua& async_lua,
                                   host::LuaMadeSimple::Lua* hook_lua) {
    const LuaModRoute* route = nullptr;
    for (const LuaModRoute& candidate : kRoutes)
        if (candidate.name == mod_name) route = &candidate;  // exact: same length, same code units
    if (!route) return;

    host::LuaMadeSimple::Lua* all[] = {&lua, &main_lua, &async_lua, hook_lua};
    host::LuaMadeSimple::Lua* first_and_fourth[] = {&lua, nullptr, nullptr, hook_lua};

    if (route->settings_path != SettingsPath::None) {
        auto function = route->settings_path == SettingsPath::Main ? &lua::settings_input_path_main
                                                                    : &lua::settings_input_path_sibling;
        for (host::LuaMadeSimple::Lua* state : all)
            if (state) state->register_function("LumoraNativeSettingsInputPath", function);
    }
    if (route->search_api != SearchStates::None) {
        for (host::LuaMadeSimple::Lua* state : route->search_api == SearchStates::All ? all : first_and_fourth)
            if (state) register_search_api(*state);
    }
    if (route->log) host::Output::send(u"{} Lua bridge registered: {}\n", kLogPrefix, mod_name);
}

}  // namespace lumora
