#include "lumora/mod/registry.hpp"

#include <utility>

#include "lumora/lua_bridge/bridge_functions.hpp"

namespace lumora {

using lua::Failure;
using lua::kCountCheckedByBody;

// Functions whose feature is not built yet have no body: they check their count and then fail
// in their own shape with "<name> is not built yet".
const std::array<lua::LuaFunction, kSearchFunctionCount> lua_function_registry = {{
    {"LumoraSearchNativeCapabilities", kCountCheckedByBody, 0, Failure::NeverFails, &lua::capabilities},
    {"LumoraSearchNativeRegisterMerchantHook", 2, 2, Failure::Action, nullptr},
    {"LumoraSearchNativeBindResultSurface", 1, 1, Failure::Action, nullptr},
    {"LumoraSearchNativeReleaseResultSurface", 0, 0, Failure::Action, nullptr},
    {"LumoraSearchNativeBindViewDetailGuard", 2, 2, Failure::Action, nullptr},
    {"LumoraSearchNativeReleaseViewDetailGuard", 0, 0, Failure::Action, nullptr},
    {"LumoraSearchNativeBindDetailReturnActivation", 1, 1, Failure::Action, nullptr},
    {"LumoraSearchNativeTakeDetailReturnActivation", 1, 1, Failure::Action, nullptr},
    {"LumoraSearchNativeReleaseDetailReturnActivation", 0, 0, Failure::Action, nullptr},
    {"LumoraSearchNativeBindCondenserBulkSelection", 2, 2, Failure::Action, nullptr},
    {"LumoraSearchNativePrepareCondenserBulkSelection", 2, 2, Failure::Action, nullptr},
    {"LumoraSearchNativeActivateCondenserBulkSelection", 2, 2, Failure::Action, nullptr},
    {"LumoraSearchNativeSuspendCondenserBulkSelection", 1, 1, Failure::Action, nullptr},
    {"LumoraSearchNativeReleaseCondenserBulkSelection", 0, 0, Failure::Action, nullptr},
    {"LumoraSearchNativeBindPanelDetailAction", 3, 3, Failure::Action, nullptr},
    {"LumoraSearchNativeBindInspectionSkillAction", 3, 3, Failure::Action, nullptr},
    {"LumoraSearchNativeReleaseInspectionSkillAction", 0, 0, Failure::Action, nullptr},
    {"LumoraSearchNativeBindMerchantBulkAction", 2, 2, Failure::Action, nullptr},
    {"LumoraSearchNativeReleaseMerchantBulkAction", 0, 0, Failure::Action, nullptr},
    {"LumoraSearchNativeBindMerchantDoubleClick", 2, 2, Failure::Action, nullptr},
    {"LumoraSearchNativeReleaseMerchantDoubleClick", 0, 0, Failure::NotCaught, nullptr},
    {"LumoraSearchNativeRefreshPanelDetailAction", 2, 2, Failure::Action, nullptr},
    {"LumoraSearchNativeExecutePanelDetailAction", 1, 1, Failure::Action, nullptr},
    {"LumoraSearchNativeReleasePanelDetailAction", 0, 0, Failure::Action, nullptr},
    {"LumoraSearchNativePanelDetailActionActive", 0, 0, Failure::Action, nullptr},
    {"LumoraSearchNativeConfigureExpeditionTab", 3, 3, Failure::ThreeResults, nullptr},
    {"LumoraSearchNativeBindExpeditionTabAction", 2, 2, Failure::Action, nullptr},
    {"LumoraSearchNativeReleaseExpeditionTabAction", 0, 0, Failure::Action, nullptr},
    {"LumoraSearchNativeNowMicroseconds", kCountCheckedByBody, 0, Failure::NeverFails, &lua::now_microseconds},
    {"LumoraSearchNativeTakePanelDetailCounters", 0, 0, Failure::Nil, nullptr},
    {"LumoraSearchNativeCaptureExpeditionAction", 3, 3, Failure::Action, nullptr},
    {"LumoraSearchNativeExpeditionActionsReady", 1, 1, Failure::Action, nullptr},
    {"LumoraSearchNativeReleaseExpeditionActions", 1, 2, Failure::Action, nullptr},
    {"LumoraSearchNativeDiscardExpeditionActions", 0, 1, Failure::Action, nullptr},
    {"LumoraSearchNativeBindExpeditionActionCapture", 1, 1, Failure::Action, nullptr},
    {"LumoraSearchNativeMerchantActions", 3, 3, Failure::Action, nullptr},
    {"LumoraSearchNativeReleaseExpeditionActionCapture", 0, 0, Failure::Action, nullptr},
    {"LumoraSearchNativeFilterIsDefault", 2, 2, Failure::Action, nullptr},
    {"LumoraSearchNativeBegin", 6, 7, Failure::Status, nullptr},
    {"LumoraSearchNativeStep", 3, 3, Failure::Status, nullptr},
    {"LumoraSearchNativeQuery", 4, 4, Failure::Status, nullptr},
    {"LumoraSearchNativePublishResultSlots", 7, 7, Failure::Action, nullptr},
    {"LumoraSearchNativeMatchSource", 4, 4, Failure::Status, nullptr},
    {"LumoraSearchNativeReconcileParameter", 2, 2, Failure::Status, nullptr},
    {"LumoraSearchNativeCaptureStorageHint", 2, 2, Failure::Status, nullptr},
    {"LumoraSearchNativeCaptureSlotHint", 2, 2, Failure::Status, nullptr},
    {"LumoraSearchNativeCaptureNicknameHint", 3, 3, Failure::Status, nullptr},
    {"LumoraSearchNativeReconcileStorage", 2, 2, Failure::Status, nullptr},
    {"LumoraSearchNativeInvalidate", kCountCheckedByBody, 0, Failure::NeverFails, nullptr},
}};

namespace {

// The host takes plain function pointers, so each registry entry gets an entry point of its
// own that knows its index.
template <std::size_t I>
int entry_point(const host::LuaMadeSimple::Lua& lua) {
    return lua::run(lua_function_registry[I], lua);
}

template <std::size_t... I>
constexpr std::array<host::LuaMadeSimple::LuaCallback, sizeof...(I)> make_entry_points(std::index_sequence<I...>) {
    return {&entry_point<I>...};
}

constexpr auto kEntryPoints = make_entry_points(std::make_index_sequence<kSearchFunctionCount>{});

}  // namespace

void register_search_api(const host::LuaMadeSimple::Lua& lua) {
    for (std::size_t i = 0; i < kSearchFunctionCount; ++i)
        lua.register_function(lua_function_registry[i].name, kEntryPoints[i]);
}

}  // namespace lumora
