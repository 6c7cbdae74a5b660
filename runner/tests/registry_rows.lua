-- Every function of the search API, called with one argument more than it accepts: each answers
-- in its own failure shape with the generic count text, and the functions that ignore their
-- arguments never raise. Rows: name without the prefix, most arguments accepted (nil: any),
-- failure shape.
local rows = {
  {"Capabilities", nil, "never"},
  {"RegisterMerchantHook", 2, "action"},
  {"BindResultSurface", 1, "action"},
  {"ReleaseResultSurface", 0, "action"},
  {"BindViewDetailGuard", 2, "action"},
  {"ReleaseViewDetailGuard", 0, "action"},
  {"BindDetailReturnActivation", 1, "action"},
  {"TakeDetailReturnActivation", 1, "action"},
  {"ReleaseDetailReturnActivation", 0, "action"},
  {"BindCondenserBulkSelection", 2, "action"},
  {"PrepareCondenserBulkSelection", 2, "action"},
  {"ActivateCondenserBulkSelection", 2, "action"},
  {"SuspendCondenserBulkSelection", 1, "action"},
  {"ReleaseCondenserBulkSelection", 0, "action"},
  {"BindPanelDetailAction", 3, "action"},
  {"BindInspectionSkillAction", 3, "action"},
  {"ReleaseInspectionSkillAction", 0, "action"},
  {"BindMerchantBulkAction", 2, "action"},
  {"ReleaseMerchantBulkAction", 0, "action"},
  {"BindMerchantDoubleClick", 2, "action"},
  {"ReleaseMerchantDoubleClick", 0, "raises"},
  {"RefreshPanelDetailAction", 2, "action"},
  {"ExecutePanelDetailAction", 1, "action"},
  {"ReleasePanelDetailAction", 0, "action"},
  {"PanelDetailActionActive", 0, "action"},
  {"ConfigureExpeditionTab", 3, "three"},
  {"BindExpeditionTabAction", 2, "action"},
  {"ReleaseExpeditionTabAction", 0, "action"},
  {"NowMicroseconds", nil, "never"},
  {"TakePanelDetailCounters", 0, "nil"},
  {"CaptureExpeditionAction", 3, "action"},
  {"ExpeditionActionsReady", 1, "action"},
  {"ReleaseExpeditionActions", 2, "action", "ReleaseExpeditionActions expects owner and optional preserveTab"},
  {"DiscardExpeditionActions", 1, "action"},
  {"BindExpeditionActionCapture", 1, "action"},
  {"MerchantActions", 3, "action", "MerchantActions expects owner, operation string, useTab boolean"},
  {"ReleaseExpeditionActionCapture", 0, "action"},
  {"FilterIsDefault", 2, "action"},
  {"Begin", 7, "status"},
  {"Step", 3, "status"},
  {"Query", 4, "status"},
  {"PublishResultSlots", 7, "action"},
  {"MatchSource", 4, "status"},
  {"ReconcileParameter", 2, "status"},
  {"CaptureStorageHint", 2, "status"},
  {"CaptureSlotHint", 2, "status"},
  {"CaptureNicknameHint", 3, "status"},
  {"ReconcileStorage", 2, "status"},
  {"Invalidate", nil, "never"},
}

local failures = {}
local function fail(name, message) failures[#failures + 1] = name .. ": " .. message end

local function call_with(f, count)
  local args = {}
  for i = 1, count do args[i] = Sim.find("/Script/Pal.Default__PalUtility") end
  return pcall(f, table.unpack(args, 1, count))
end

assert(#rows == 49, "expected 49 rows, found " .. #rows)
for _, row in ipairs(rows) do
  local short, most, shape = row[1], row[2], row[3]
  local name = "LumoraSearchNative" .. short
  local f = _G[name]
  -- A function that checks its own count says so in its own words (the row's fourth field).
  local expected = row[4] or name .. " received an invalid argument count"
  if type(f) ~= "function" then
    fail(name, "not registered")
  elseif shape == "never" then
    for _, count in ipairs({0, 1, 5}) do
      local ok, err = call_with(f, count)
      if not ok then fail(name, "raised with " .. count .. " arguments: " .. tostring(err)) end
    end
  else
    local results = table.pack(call_with(f, most + 1))
    local ok = results[1]
    if shape == "raises" then
      if ok then fail(name, "did not raise")
      elseif not tostring(results[2]):find(expected, 1, true) then fail(name, "raised " .. tostring(results[2])) end
    elseif not ok then
      fail(name, "raised " .. tostring(results[2]))
    elseif shape == "action" or shape == "three" then
      local want = shape == "three" and 3 or 2
      if results.n ~= want + 1 then fail(name, "returned " .. (results.n - 1) .. " values") end
      if results[2] ~= false or results[3] ~= expected then
        fail(name, "returned " .. tostring(results[2]) .. ", " .. tostring(results[3]))
      end
      if shape == "three" and type(results[4]) ~= "boolean" then fail(name, "third result is not a boolean") end
    elseif shape == "nil" then
      if results.n ~= 3 or results[2] ~= nil or results[3] ~= expected then
        fail(name, "returned " .. tostring(results[2]) .. ", " .. tostring(results[3]))
      end
    elseif shape == "status" then
      local t = results[2]
      if results.n ~= 2 or type(t) ~= "table" or t.status ~= "unavailable" or t.reason ~= expected then
        fail(name, "returned " .. tostring(t) .. " " .. tostring(type(t) == "table" and t.reason))
      else
        local keys = 0
        for _ in pairs(t) do keys = keys + 1 end
        if keys ~= 2 then fail(name, "status table has " .. keys .. " keys") end
      end
    end
  end
end

if #failures > 0 then error(#failures .. " rows failed:\n" .. table.concat(failures, "\n")) end
print("all 49 rows answer a wrong count in their own shape")
