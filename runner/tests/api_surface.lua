-- What a Lua mod started as quillvane-Lumora sees: the whole API as globals, the capabilities,
-- the failure shapes that need no feature, and the host log.
local expected_path = ...

local names = {
  "Capabilities", "RegisterMerchantHook", "BindResultSurface", "ReleaseResultSurface",
  "BindViewDetailGuard", "ReleaseViewDetailGuard", "BindDetailReturnActivation",
  "TakeDetailReturnActivation", "ReleaseDetailReturnActivation", "BindCondenserBulkSelection",
  "PrepareCondenserBulkSelection", "ActivateCondenserBulkSelection", "SuspendCondenserBulkSelection",
  "ReleaseCondenserBulkSelection", "BindPanelDetailAction", "BindInspectionSkillAction",
  "ReleaseInspectionSkillAction", "BindMerchantBulkAction", "ReleaseMerchantBulkAction",
  "BindMerchantDoubleClick", "ReleaseMerchantDoubleClick", "RefreshPanelDetailAction",
  "ExecutePanelDetailAction", "ReleasePanelDetailAction", "PanelDetailActionActive",
  "ConfigureExpeditionTab", "BindExpeditionTabAction", "ReleaseExpeditionTabAction",
  "NowMicroseconds", "TakePanelDetailCounters", "CaptureExpeditionAction", "ExpeditionActionsReady",
  "ReleaseExpeditionActions", "DiscardExpeditionActions", "BindExpeditionActionCapture",
  "MerchantActions", "ReleaseExpeditionActionCapture", "FilterIsDefault", "Begin", "Step", "Query",
  "PublishResultSlots", "MatchSource", "ReconcileParameter", "CaptureStorageHint", "CaptureSlotHint",
  "CaptureNicknameHint", "ReconcileStorage", "Invalidate",
}
assert(#names == 49)
for _, name in ipairs(names) do
  assert(type(_G["LumoraSearchNative" .. name]) == "function", "missing LumoraSearchNative" .. name)
end
assert(type(LumoraNativeSettingsInputPath) == "function")
local lumora_globals = 0
for name in pairs(_G) do if name:find("^Lumora") then lumora_globals = lumora_globals + 1 end end
assert(lumora_globals == 50, "unexpected globals: " .. lumora_globals)

local caps = LumoraSearchNativeCapabilities("anything", 1)
assert(caps.apiVersion == 23 and caps.pageSize == 30 and caps.buildId == "palbox-search-api-23")

local a = LumoraSearchNativeNowMicroseconds()
local b = LumoraSearchNativeNowMicroseconds()
assert(math.type(a) == "integer" and b >= a)

assert(LumoraNativeSettingsInputPath() == (expected_path ~= "nil" and expected_path or nil),
       tostring(LumoraNativeSettingsInputPath()))

-- Shapes on a bad argument count: action, nil, status, three results, and the one without a
-- handler, which surfaces as a Lua error.
local ok, text = LumoraSearchNativeBindResultSurface()
assert(ok == false and text == "LumoraSearchNativeBindResultSurface received an invalid argument count")
local none, why = LumoraSearchNativeTakePanelDetailCounters(1)
assert(none == nil and why == "LumoraSearchNativeTakePanelDetailCounters received an invalid argument count")
local status = LumoraSearchNativeStep(1)
assert(select("#", LumoraSearchNativeStep(1)) == 1)
assert(status.status == "unavailable" and status.reason == "LumoraSearchNativeStep received an invalid argument count")
local n = 0
for _ in pairs(status) do n = n + 1 end
assert(n == 2)
local r1, r2, r3 = LumoraSearchNativeConfigureExpeditionTab()
assert(r1 == false and r2 == "LumoraSearchNativeConfigureExpeditionTab received an invalid argument count" and r3 == false)
local caught, err = pcall(LumoraSearchNativeReleaseMerchantDoubleClick, 1)
assert(not caught and tostring(err):find("LumoraSearchNativeReleaseMerchantDoubleClick received an invalid argument count", 1, true))

local log = Sim.log()
assert(#log == 1 and log[1] == "[LumoraPalboxSearch] Lua bridge registered: quillvane-Lumora\n", log[1])
print("api surface ok")
