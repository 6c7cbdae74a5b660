#include "lumora/mod/palbox_search_mod.hpp"

#include <array>
#include <exception>

#include "host/core.hpp"
#include "host/output.hpp"
#include "lumora/core/constants.hpp"
#include "lumora/condenser/bulk_selection.hpp"
#include "lumora/detail/detail_action.hpp"
#include "lumora/detail/detail_return.hpp"
#include "lumora/detail/inspection.hpp"
#include "lumora/expedition/action_capture.hpp"
#include "lumora/expedition/tab_action.hpp"
#include "lumora/hooks/callback_registration.hpp"
#include "lumora/lua_bridge/arguments.hpp"
#include "lumora/lua_bridge/bridge_functions.hpp"
#include "lumora/merchant/action_capture.hpp"
#include "lumora/merchant/double_click.hpp"
#include "lumora/merchant/script_hooks.hpp"
#include "lumora/mod/registry.hpp"
#include "lumora/platform/platform.hpp"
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

// Each detail action's release at Lua stop and destruction: every failure ignored (a failed
// unregistration has blocked the action), then the binding marked unregistered.
void release_ignoring_failures(detail::DetailActionBinding& action) {
    try {
        action.release();
    } catch (const std::exception&) {
        // Teardown goes on.
    }
    action.clear_registered();
}

// The Lua stop of the main Lua mod gives up every feature's hold on the game, in this order. The
// condenser bulk selection stays bound; the snapshot's reset keeps the published index. Releases
// defer the removal of host callbacks to the next engine tick; each step handles its own
// failures, so a failing step never stops the ones after it.
void release_everything_at_lua_stop() {
    detail::inspection_skill_action().release_for_teardown();
    merchant::merchant_script_hooks().reset();
    merchant::merchant_double_click().release();
    merchant::merchant_action_capture().release();
    release_ignoring_failures(detail::merchant_bulk_action());
    const bool capture_may_go = expedition::expedition_tab_action().lua_stop_step();
    release_ignoring_failures(detail::panel_detail_action());
    if (capture_may_go) expedition::expedition_action_capture().release();
    detail::detail_return_activation().release();
    surfaces::view_detail_interceptor().release();
    surfaces::result_page_interceptor().release();
    snapshot::snapshot_database().reset_database();
}

// The host unloads the library right after destroying the mod. A host callback it still holds
// (an unregistration it refused) would then call into unmapped code, so the library stays mapped
// for the rest of the process instead.
void keep_loaded_if_callbacks_remain() {
    if (hooks::callbacks_remaining() == 0) return;
    host::Output::send(u"[Lumora] Host callbacks remain after shutdown; library kept loaded\n");
    static const char anchor = 0;
    platform::pin_module_of(&anchor);
}

// The log lines of a teardown off the game thread.
constexpr std::u16string_view kStopRefusedLine =
    u"[Lumora] Lua stop off the game thread: holds on the game kept until a teardown on the game thread\n";
constexpr std::u16string_view kDestroyRefusedLine =
    u"[Lumora] Mod destroyed off the game thread: holds on the game kept, library kept loaded\n";

// Off the game thread (the host's update thread runs Lua stop and uninstall_mod) a teardown does
// no game work. The game thread may be running the game, and the features' holds with it, at
// that very moment, and the mod has no way of its own onto the game thread: every way there is a
// host callback, which only the game thread may register. So the rule is to carry what can be
// carried without the game and to refuse the rest, never to wait: the snapshot reset goes as an
// Invalidate's request, which the snapshot applies on the game thread before its next work;
// every step that calls the game or a host callback is not done, and the holds stay for the
// next teardown on the game thread (a Lua stop there, or uninstall_mod there).
void release_for_route_off_game_thread(const LuaModRoute& route) {
    switch (route.stop) {
        case StopRelease::Everything:
            snapshot::request_reset();
            host::Output::send(kStopRefusedLine);
            break;
        case StopRelease::SnapshotOnly:
            snapshot::request_reset();
            break;
        case StopRelease::PanelDetailOnly:
            host::Output::send(kStopRefusedLine);
            break;
        case StopRelease::Nothing:
            break;
    }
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
            release_ignoring_failures(detail::panel_detail_action());
            break;
        case StopRelease::Nothing:
            break;
    }
}

}  // namespace

bool no_host_callbacks_remain() { return hooks::callbacks_remaining() == 0; }

// Destruction gives every host callback back at once, without deferral, in this order; every
// step runs even when the ones before found nothing to do. The snapshot database keeps its
// memory and its published index until the library unloads.
// Off the game thread it gives nothing back (see release_for_route_off_game_thread) and does
// not wait for the game thread: the holds stay for a teardown on the game thread, and since a
// host callback of the features may run (or be registered) on the game thread meanwhile, the
// library stays loaded whatever the count of callbacks says.
PalboxSearchMod::~PalboxSearchMod() {
    if (!host::IsInGameThreadRaw()) {
        host::Output::send(kDestroyRefusedLine);
        static const char anchor = 0;
        platform::pin_module_of(&anchor);
        return;
    }
    detail::inspection_skill_action().release_for_teardown();
    merchant::merchant_script_hooks().reset();
    merchant::merchant_double_click().release();
    merchant::merchant_action_capture().release();
    release_ignoring_failures(detail::merchant_bulk_action());
    expedition::expedition_tab_action().teardown();
    release_ignoring_failures(detail::panel_detail_action());
    condenser::condenser_bulk_selection().teardown();
    detail::detail_return_activation().teardown();
    expedition::authored_tab().reset();
    expedition::expedition_action_cycle().discard();
    expedition::expedition_action_capture().teardown();
    surfaces::view_detail_interceptor().teardown();
    surfaces::result_page_interceptor().teardown();
    keep_loaded_if_callbacks_remain();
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
    if (const LuaModRoute* route = route_of(mod_name)) {
        if (host::IsInGameThreadRaw()) release_for_route(*route);
        else release_for_route_off_game_thread(*route);
    }
    // Whatever mod is stopping, its states close after this: Lua callbacks kept in them must not
    // be called afterwards. On the game thread they are released now, while the states are open.
    // Off the game thread the game thread may be dispatching through them at this very moment:
    // the features only take the states in, and the game thread forgets those callbacks before
    // its next dispatch (stopped_states.hpp).
    for (host::LuaMadeSimple::Lua* state : {&lua, &main_lua, &async_lua, hook_lua}) {
        if (!state || !state->get_lua_state()) continue;
        lua_State* main_thread = lua::main_thread_of(state->get_lua_state());
        merchant::merchant_script_hooks().drop_state(main_thread);
        merchant::merchant_double_click().drop_state(main_thread);
    }
}

}  // namespace lumora
