#include "lumora/mod/palbox_search_mod.hpp"

#include <array>
#include <exception>

#include "host/output.hpp"
#include "lumora/core/constants.hpp"
#include "lumora/condenser/bulk_selection.hpp"
#include "lumora/detail/detail_action.hpp"
#include "lumora/expedition/action_capture.hpp"
#include "lumora/expedition/tab_action.hpp"
#include "lumora/lua_bridge/arguments.hpp"
#include "lumora/lua_bridge/bridge_functions.hpp"
#include "lumora/merchant/script_hooks.hpp"
#include "lumora/mod/registry.hpp"
#include "lumora/snapshot/database.hpp"
#include "lumora/surfaces/interceptors.hpp"

namespace lumora {

namespace {

enum class SettingsPath { None, Main, Sibling };
enum class SearchStates { None, All, FirstAndFourth };
// What the Lua stop of a Lua mod gives up.
enum class StopRelease { Nothing, Everything, SnapshotOnly, PanelDetailOnly };

struct LuaModRoute {
    std::u16string_view name;
    SettingsPath settings_path;
    SearchStates search_api;
    bool log;
    StopRelease stop;
};

constexpr std::array<LuaModRoute, 5> kRoutes = {{
    {u"quillvane-Lumora", SettingsPath::Main, SearchStates::All, true, StopRelease::Everything},
    {u"quillvane-Tarnwick", SettingsPath::Sibling, SearchStates::None, false, StopRelease::Nothing},
    {u"Lumora", SettingsPath::None, SearchStates::All, true, StopRelease::Everything},
    {u"LumoraExpeditionSnapshotProbe", SettingsPath::None, SearchStates::FirstAndFourth, false,
     StopRelease::SnapshotOnly},
    {u"LumoraFDetailSeamProbe", SettingsPath::None, SearchStates::FirstAndFourth, false,
     StopRelease::PanelDetailOnly},
}};

// The route of `mod_name` by exact comparison (same length, same code units); null for none.
const LuaModRoute* route_of(std::u16string_view mod_name) {
    for (const LuaModRoute& candidate : kRoutes)
        if (candidate.name == mod_name) return &candidate;
    return nullptr;
}

// The Lua stop of the main Lua mod gives up every feature's hold on the game, in this order:
// the inspection skill action, the merchant hook dispatcher, the merchant double-click, the
// merchant action capture, the merchant bulk action, the Expedition Tab action, the panel detail
// action, the expedition action capture (when the Tab action allows), the detail return
// activation, the view-detail guard, the result page interceptor, and last the snapshot, whose
// reset keeps the published index. The condenser bulk selection stays bound. Each step belongs
// to its feature and is added here, in its place, when the feature is built. Releases defer the
// removal of host callbacks to the next engine tick.
// The panel detail action's release at Lua stop and destruction: every failure ignored, then the
// binding marked unregistered.
void release_panel_detail_action() {
    try {
        detail::panel_detail_action().release();
    } catch (const std::exception&) {
        // A failed unregistration has blocked the action; teardown goes on.
    }
    detail::panel_detail_action().clear_registered();
}

void release_everything_at_lua_stop() {
    merchant::merchant_script_hooks().reset();
    const bool capture_may_go = expedition::expedition_tab_action().lua_stop_step();
    release_panel_detail_action();
    if (capture_may_go) expedition::expedition_action_capture().release();
    surfaces::view_detail_interceptor().release();
    surfaces::result_page_interceptor().release();
    snapshot::snapshot_database().reset_database();
}

void release_for_route(const LuaModRoute& route) {
    switch (route.stop) {
        case StopRelease::Everything:
            release_everything_at_lua_stop();
            break;
        case StopRelease::SnapshotOnly:
            snapshot::snapshot_database().reset_database();
            break;
        case StopRelease::PanelDetailOnly:
            release_panel_detail_action();
            break;
        case StopRelease::Nothing:
            break;
    }
}

}  // namespace

PalboxSearchMod::PalboxSearchMod() {
    ModName = u"LumoraPalboxSearch";
    ModVersion = u"1.0.0";
    ModDescription = u"Native Palbox search snapshot and query engine";
    ModAuthors = u"quillvane";
}

// Destruction gives every host callback back at once, without deferral, in the fixed order
// (features still to be built take their places between these): the merchant script hooks, the
// Expedition Tab action, the panel detail action, the condenser bulk selection, the authored Tab
// record, the Setup cycle, the expedition action capture, the view-detail guard, then the result
// page interceptor. The snapshot database keeps its memory until the library unloads.
PalboxSearchMod::~PalboxSearchMod() {
    merchant::merchant_script_hooks().reset();
    expedition::expedition_tab_action().teardown();
    release_panel_detail_action();
    condenser::condenser_bulk_selection().teardown();
    expedition::authored_tab().reset();
    expedition::expedition_action_cycle().discard();
    expedition::expedition_action_capture().teardown();
    surfaces::view_detail_interceptor().teardown();
    surfaces::result_page_interceptor().teardown();
}

void PalboxSearchMod::on_lua_start(std::u16string_view mod_name, host::LuaMadeSimple::Lua& lua,
                                   host::LuaMadeSimple::Lua& main_lua, host::LuaMadeSimple::Lua& async_lua,
                                   host::LuaMadeSimple::Lua* hook_lua) {
    const LuaModRoute* route = route_of(mod_name);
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

void PalboxSearchMod::on_lua_stop(std::u16string_view mod_name, host::LuaMadeSimple::Lua& lua,
                                  host::LuaMadeSimple::Lua& main_lua, host::LuaMadeSimple::Lua& async_lua,
                                  host::LuaMadeSimple::Lua* hook_lua) {
    if (const LuaModRoute* route = route_of(mod_name)) release_for_route(*route);
    // Whatever mod is stopping, its states close after this: Lua callbacks kept in them are
    // released now, while they are still open.
    for (host::LuaMadeSimple::Lua* state : {&lua, &main_lua, &async_lua, hook_lua})
        if (state && state->get_lua_state())
            merchant::merchant_script_hooks().drop_state(lua::main_thread_of(state->get_lua_state()));
}

}  // namespace lumora
