/*
 * Exposes the mod's native search functions to Lua and routes each Lua call to its body.
 * lua_function_registry holds one entry per function: its Lua name, the argument counts it
 * accepts, how a failure is answered, which thread it may run on, and for some entries an undo or
 * tab-binding hook. The host only stores plain function pointers, so a compile-time array gives
 * every registry index an entry point of its own that hands its entry to lua::run.
 * register_search_api then pairs name i with entry point i. The array is sized
 * kSearchFunctionCount, so a registry with more entries than that count does not compile.
 */
#include "lumora/mod/registry.hpp"

#include <utility>

#include "lumora/condenser/lua_api.hpp"
#include "lumora/detail/lua_api.hpp"
#include "lumora/expedition/lua_api.hpp"
#include "lumora/lua_bridge/bridge_functions.hpp"
#include "lumora/merchant/lua_api.hpp"
#include "lumora/query/lua_api.hpp"
#include "lumora/snapshot/lua_api.hpp"
#include "lumora/surfaces/lua_api.hpp"

namespace lumora {

using lua::Failure;
using lua::Thread;

// The two functions that answer a wrong count with texts of their own check the count in their
// bodies. `.thread`: Game for every function that touches the game, a feature's hold on it or the
// snapshot (lua::run refuses it off the game thread); Any for the capabilities and the clock;
// Body for RegisterMerchantHook, which answers "not_ready" there itself, and Invalidate, which
// carries its reset to the game thread.
const std::array<lua::LuaFunction, kSearchFunctionCount> lua_function_registry = {{
    {.name = "LumoraSearchNativeCapabilities", .arguments = lua::kAnyCount,
     .failure = Failure::NeverFails, .thread = Thread::Any, .body = &lua::capabilities},
    {.name = "LumoraSearchNativeRegisterMerchantHook", .arguments = lua::exactly(2),
     .failure = Failure::Action, .thread = Thread::Body, .body = &merchant::lua_api::register_merchant_hook},
    {.name = "LumoraSearchNativeBindResultSurface", .arguments = lua::exactly(1),
     .failure = Failure::Action, .thread = Thread::Game, .body = &surfaces::lua_api::bind_result_surface},
    {.name = "LumoraSearchNativeReleaseResultSurface", .arguments = lua::exactly(0),
     .failure = Failure::Action, .thread = Thread::Game, .body = &surfaces::lua_api::release_result_surface},
    {.name = "LumoraSearchNativeBindViewDetailGuard", .arguments = lua::exactly(2),
     .failure = Failure::Action, .thread = Thread::Game, .body = &surfaces::lua_api::bind_view_detail_guard},
    {.name = "LumoraSearchNativeReleaseViewDetailGuard", .arguments = lua::exactly(0),
     .failure = Failure::Action, .thread = Thread::Game, .body = &surfaces::lua_api::release_view_detail_guard},
    {.name = "LumoraSearchNativeBindDetailReturnActivation", .arguments = lua::exactly(1),
     .failure = Failure::Action, .thread = Thread::Game, .body = &detail::lua_api::bind_detail_return_activation},
    {.name = "LumoraSearchNativeTakeDetailReturnActivation", .arguments = lua::exactly(1),
     .failure = Failure::Action, .thread = Thread::Game, .body = &detail::lua_api::take_detail_return_activation},
    {.name = "LumoraSearchNativeReleaseDetailReturnActivation", .arguments = lua::exactly(0),
     .failure = Failure::Action, .thread = Thread::Game, .body = &detail::lua_api::release_detail_return_activation},
    {.name = "LumoraSearchNativeBindCondenserBulkSelection", .arguments = lua::exactly(2),
     .failure = Failure::Action, .thread = Thread::Game, .body = &condenser::lua_api::bind},
    {.name = "LumoraSearchNativePrepareCondenserBulkSelection", .arguments = lua::exactly(2),
     .failure = Failure::Action, .thread = Thread::Game, .body = &condenser::lua_api::prepare},
    {.name = "LumoraSearchNativeActivateCondenserBulkSelection", .arguments = lua::exactly(2),
     .failure = Failure::Action, .thread = Thread::Game, .body = &condenser::lua_api::activate},
    {.name = "LumoraSearchNativeSuspendCondenserBulkSelection", .arguments = lua::exactly(1),
     .failure = Failure::Action, .thread = Thread::Game, .body = &condenser::lua_api::suspend},
    {.name = "LumoraSearchNativeReleaseCondenserBulkSelection", .arguments = lua::exactly(0),
     .failure = Failure::Action, .thread = Thread::Game, .body = &condenser::lua_api::release},
    {.name = "LumoraSearchNativeBindPanelDetailAction", .arguments = lua::exactly(3),
     .failure = Failure::Action, .thread = Thread::Game, .body = &detail::lua_api::bind_panel_detail_action},
    {.name = "LumoraSearchNativeBindInspectionSkillAction", .arguments = lua::exactly(3),
     .failure = Failure::Action, .thread = Thread::Game, .body = &detail::lua_api::bind_inspection_skill_action},
    {.name = "LumoraSearchNativeReleaseInspectionSkillAction", .arguments = lua::exactly(0),
     .failure = Failure::Action, .thread = Thread::Game, .body = &detail::lua_api::release_inspection_skill_action},
    {.name = "LumoraSearchNativeBindMerchantBulkAction", .arguments = lua::exactly(2),
     .failure = Failure::Action, .thread = Thread::Game, .body = &merchant::lua_api::bind_merchant_bulk_action},
    {.name = "LumoraSearchNativeReleaseMerchantBulkAction", .arguments = lua::exactly(0),
     .failure = Failure::Action, .thread = Thread::Game, .body = &merchant::lua_api::release_merchant_bulk_action},
    {.name = "LumoraSearchNativeBindMerchantDoubleClick", .arguments = lua::exactly(2),
     .failure = Failure::Action, .thread = Thread::Game, .body = &merchant::lua_api::bind_merchant_double_click,
     .undo = &merchant::lua_api::release_double_click_after_failure},
    {.name = "LumoraSearchNativeReleaseMerchantDoubleClick", .arguments = lua::exactly(0),
     .failure = Failure::NotCaught, .thread = Thread::Game,
     .body = &merchant::lua_api::release_merchant_double_click},
    {.name = "LumoraSearchNativeRefreshPanelDetailAction", .arguments = lua::exactly(2),
     .failure = Failure::Action, .thread = Thread::Game, .body = &detail::lua_api::refresh_panel_detail_action},
    {.name = "LumoraSearchNativeExecutePanelDetailAction", .arguments = lua::exactly(1),
     .failure = Failure::Action, .thread = Thread::Game, .body = &detail::lua_api::execute_panel_detail_action},
    {.name = "LumoraSearchNativeReleasePanelDetailAction", .arguments = lua::exactly(0),
     .failure = Failure::Action, .thread = Thread::Game, .body = &detail::lua_api::release_panel_detail_action},
    {.name = "LumoraSearchNativePanelDetailActionActive", .arguments = lua::exactly(0),
     .failure = Failure::Action, .thread = Thread::Game, .body = &detail::lua_api::panel_detail_action_active},
    {.name = "LumoraSearchNativeConfigureExpeditionTab", .arguments = lua::exactly(3),
     .failure = Failure::ThreeResults, .thread = Thread::Game, .body = &expedition::lua_api::configure_tab,
     .tab_binding_in_force = &expedition::lua_api::tab_binding_in_force},
    {.name = "LumoraSearchNativeBindExpeditionTabAction", .arguments = lua::exactly(2),
     .failure = Failure::Action, .thread = Thread::Game, .body = &expedition::lua_api::bind_tab_action},
    {.name = "LumoraSearchNativeReleaseExpeditionTabAction", .arguments = lua::exactly(0),
     .failure = Failure::Action, .thread = Thread::Game, .body = &expedition::lua_api::release_tab_action},
    {.name = "LumoraSearchNativeNowMicroseconds", .arguments = lua::kAnyCount,
     .failure = Failure::NeverFails, .thread = Thread::Any, .body = &lua::now_microseconds},
    {.name = "LumoraSearchNativeTakePanelDetailCounters", .arguments = lua::exactly(0),
     .failure = Failure::Nil, .thread = Thread::Game, .body = &detail::lua_api::take_panel_detail_counters},
    {.name = "LumoraSearchNativeCaptureExpeditionAction", .arguments = lua::exactly(3),
     .failure = Failure::Action, .thread = Thread::Game, .body = &expedition::lua_api::capture_action},
    {.name = "LumoraSearchNativeExpeditionActionsReady", .arguments = lua::exactly(1),
     .failure = Failure::Action, .thread = Thread::Game, .body = &expedition::lua_api::actions_ready},
    {.name = "LumoraSearchNativeReleaseExpeditionActions", .arguments = {1, 2}, .body_checks_count = true,
     .failure = Failure::Action, .thread = Thread::Game, .body = &expedition::lua_api::release_actions},
    {.name = "LumoraSearchNativeDiscardExpeditionActions", .arguments = {0, 1},
     .failure = Failure::Action, .thread = Thread::Game, .body = &expedition::lua_api::discard_actions},
    {.name = "LumoraSearchNativeBindExpeditionActionCapture", .arguments = lua::exactly(1),
     .failure = Failure::Action, .thread = Thread::Game, .body = &expedition::lua_api::bind_action_capture},
    {.name = "LumoraSearchNativeMerchantActions", .arguments = lua::exactly(3), .body_checks_count = true,
     .failure = Failure::Action, .thread = Thread::Game, .body = &merchant::lua_api::merchant_actions},
    {.name = "LumoraSearchNativeReleaseExpeditionActionCapture", .arguments = lua::exactly(0),
     .failure = Failure::Action, .thread = Thread::Game, .body = &expedition::lua_api::release_action_capture},
    {.name = "LumoraSearchNativeFilterIsDefault", .arguments = lua::exactly(2),
     .failure = Failure::Action, .thread = Thread::Game, .body = &snapshot::lua_api::filter_is_default},
    {.name = "LumoraSearchNativeBegin", .arguments = {6, 7},
     .failure = Failure::Status, .thread = Thread::Game, .body = &snapshot::lua_api::begin,
     .undo = &snapshot::lua_api::reset_after_failure},
    {.name = "LumoraSearchNativeStep", .arguments = lua::exactly(3),
     .failure = Failure::Status, .thread = Thread::Game, .body = &snapshot::lua_api::step,
     .undo = &snapshot::lua_api::reset_after_failure},
    {.name = "LumoraSearchNativeQuery", .arguments = lua::exactly(4),
     .failure = Failure::Status, .thread = Thread::Game, .body = &query::lua_api::query},
    {.name = "LumoraSearchNativePublishResultSlots", .arguments = lua::exactly(7),
     .failure = Failure::Action, .thread = Thread::Game, .body = &surfaces::lua_api::publish_result_slots},
    {.name = "LumoraSearchNativeMatchSource", .arguments = lua::exactly(4),
     .failure = Failure::Status, .thread = Thread::Game, .body = &query::lua_api::match_source},
    {.name = "LumoraSearchNativeReconcileParameter", .arguments = lua::exactly(2),
     .failure = Failure::Status, .thread = Thread::Game, .body = &snapshot::lua_api::reconcile_parameter},
    {.name = "LumoraSearchNativeCaptureStorageHint", .arguments = lua::exactly(2),
     .failure = Failure::Status, .thread = Thread::Game, .body = &snapshot::lua_api::capture_storage_hint},
    {.name = "LumoraSearchNativeCaptureSlotHint", .arguments = lua::exactly(2),
     .failure = Failure::Status, .thread = Thread::Game, .body = &snapshot::lua_api::capture_slot_hint},
    {.name = "LumoraSearchNativeCaptureNicknameHint", .arguments = lua::exactly(3),
     .failure = Failure::Status, .thread = Thread::Game, .body = &snapshot::lua_api::capture_nickname_hint},
    {.name = "LumoraSearchNativeReconcileStorage", .arguments = lua::exactly(2),
     .failure = Failure::Status, .thread = Thread::Game, .body = &snapshot::lua_api::reconcile_storage},
    {.name = "LumoraSearchNativeInvalidate", .arguments = lua::kAnyCount,
     .failure = Failure::NeverFails, .thread = Thread::Body, .body = &snapshot::lua_api::invalidate},
}};

namespace {

// The host takes plain function pointers, so each registry entry gets an entry point of its
// own that knows its index.
template <std::size_t I>
int entry_point(const host::LuaMadeSimple::Lua& lua) {
    // The entry point itself adds nothing to the call: the argument range, the thread rule, the
    // failure answer and any undo all come from the registry entry for index I, which lua::run
    // receives. Two entry points therefore differ only in the index they read. Because that index
    // is a template argument, each one is a separate function with its own address.
    return lua::run(lua_function_registry[I], lua);
}

// The index pack expands into one pointer per index. For std::index_sequence<0, 1, 2> the result
// is {&entry_point<0>, &entry_point<1>, &entry_point<2>}, an array of three whose element i calls
// the registry entry i.
template <std::size_t... I>
constexpr std::array<host::LuaMadeSimple::LuaCallback, sizeof...(I)> make_entry_points(std::index_sequence<I...>) {
    // Each &entry_point<I> must convert to host::LuaMadeSimple::LuaCallback, so entry_point's
    // signature has to stay the one the host's callback type takes. Otherwise this initializer no
    // longer compiles.
    return {&entry_point<I>...};
}

// The table is built at compile time from kSearchFunctionCount, the same constant that sizes
// lua_function_registry. kEntryPoints[i] and lua_function_registry[i] therefore exist for the same
// i, from 0 up to kSearchFunctionCount minus 1.
constexpr auto kEntryPoints = make_entry_points(std::make_index_sequence<kSearchFunctionCount>{});

}  // namespace

// Registers every entry of the registry under its own name into the given state. In the main Lua
// mod's first state, the meta annotations test expects exactly these names plus
// LumoraNativeSettingsInputPath, which is registered outside the registry. That test also requires
// the search API's types file to declare each name with the argument counts given by the entry's
// .arguments. It treats a parameter documented as optional, nil-able or any as not required, and
// `...` as accepting any count above the required ones. A change to a name or an argument range
// here therefore needs the matching change in that types file.
void register_search_api(const host::LuaMadeSimple::Lua& lua) {
    // One index picks both the name and the entry point. Name i therefore always runs the body of
    // entry i, and reordering or inserting registry entries keeps each name with its own body
    // without further edits. Functions are registered in registry order.
    for (std::size_t i = 0; i < kSearchFunctionCount; ++i)
        lua.register_function(lua_function_registry[i].name, kEntryPoints[i]);
}

}  // namespace lumora
