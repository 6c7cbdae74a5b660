-- The API called from coroutines, the way a mod spreads work over frames: every failure shape,
-- the bridge's own answers, hundreds of calls from one coroutine across yields, and calls under
-- pcall inside a coroutine. Every function must read its arguments from, and push its results
-- onto, the thread that calls it.
local expected_path = ...
if expected_path == "nil" then expected_path = nil end

local function count(...) return select("#", ...) end

local function keys(t)
  local n = 0
  for _ in pairs(t) do n = n + 1 end
  return n
end

-- Runs `body` as a coroutine to its end, resuming it after every yield; a failure inside it
-- fails the script with the coroutine's own message.
local function run_coroutine(body, ...)
  local co = coroutine.create(body)
  local ok, err = coroutine.resume(co, ...)
  while ok and coroutine.status(co) == "suspended" do ok, err = coroutine.resume(co) end
  assert(ok, err)
  assert(coroutine.status(co) == "dead")
end

-- One check per failure shape: a call with a wrong count and one with the accepted count that
-- fails on its arguments (or succeeds, where nothing can fail), each with its exact results.
local function bad_count(name) return "LumoraSearchNative" .. name .. " received an invalid argument count" end

local shape_checks = {
  action = function()
    assert(count(LumoraSearchNativeBindResultSurface()) == 2)
    local ok, text = LumoraSearchNativeBindResultSurface()
    assert(ok == false and text == bad_count("BindResultSurface"), tostring(text))
    ok, text = LumoraSearchNativeBindResultSurface({})
    assert(ok == false and text == "resultSurface must be full userdata", tostring(text))
    ok, text = LumoraSearchNativeReleaseExpeditionActions(1, 2, 3)
    assert(ok == false and text == "ReleaseExpeditionActions expects owner and optional preserveTab", tostring(text))
  end,
  ["nil"] = function()
    assert(count(LumoraSearchNativeTakePanelDetailCounters(1)) == 2)
    local none, why = LumoraSearchNativeTakePanelDetailCounters(1)
    assert(none == nil and why == bad_count("TakePanelDetailCounters"), tostring(why))
    local counters = LumoraSearchNativeTakePanelDetailCounters()
    assert(type(counters) == "table" and counters.bindCalls == 0 and counters.unregistrations == 0)
  end,
  status = function()
    assert(count(LumoraSearchNativeStep(1)) == 1)
    local status = LumoraSearchNativeStep(1)
    assert(type(status) == "table", type(status))
    assert(status.status == "unavailable" and status.reason == bad_count("Step") and keys(status) == 2)
    status = LumoraSearchNativeQuery(1, 2, 3, 4)
    assert(status.status == "unavailable" and status.reason == "category must be a string" and keys(status) == 2,
      tostring(status.reason))
  end,
  three = function()
    assert(count(LumoraSearchNativeConfigureExpeditionTab()) == 3)
    local r1, r2, r3 = LumoraSearchNativeConfigureExpeditionTab()
    assert(r1 == false and r2 == bad_count("ConfigureExpeditionTab") and r3 == false, tostring(r2))
    r1, r2, r3 = LumoraSearchNativeConfigureExpeditionTab(1, 2, 3)
    assert(r1 == false and r2 == "actionOwner must be full userdata" and r3 == false, tostring(r2))
  end,
  raised = function()
    local caught, err = pcall(LumoraSearchNativeReleaseMerchantDoubleClick, 1)
    assert(not caught and tostring(err):find(bad_count("ReleaseMerchantDoubleClick"), 1, true), tostring(err))
    local released = LumoraSearchNativeReleaseMerchantDoubleClick()
    assert(released == true)
  end,
  capabilities = function()
    assert(count(LumoraSearchNativeCapabilities("anything", 1, {})) == 1)
    local caps = LumoraSearchNativeCapabilities("anything", 1, {})
    assert(type(caps) == "table", type(caps))
    assert(caps.available == true and caps.apiVersion == 23 and caps.pageSize == 30)
    assert(caps.buildId == "palbox-search-api-23" and keys(caps) == 19)
  end,
  clock = function()
    assert(count(LumoraSearchNativeNowMicroseconds(1, 2)) == 1)
    local a = LumoraSearchNativeNowMicroseconds(1, 2)
    local b = LumoraSearchNativeNowMicroseconds()
    assert(math.type(a) == "integer" and math.type(b) == "integer" and b >= a)
  end,
  settings_path = function()
    assert(count(LumoraNativeSettingsInputPath()) == 1)
    assert(LumoraNativeSettingsInputPath("ignored") == expected_path, tostring(LumoraNativeSettingsInputPath()))
  end,
}
local order = { "action", "nil", "status", "three", "raised", "capabilities", "clock", "settings_path" }

-- 1. Each shape from a fresh coroutine, and again after a yield.
for _, shape in ipairs(order) do
  run_coroutine(function()
    shape_checks[shape]()
    coroutine.yield()
    shape_checks[shape]()
  end)
end

-- 2. Several hundred calls from one coroutine, with yields in between: nothing may pile up on
-- any thread's stack.
local calls = 0
run_coroutine(function()
  for round = 1, 60 do
    for _, shape in ipairs(order) do
      shape_checks[shape]()
      calls = calls + 1
    end
    if round % 7 == 0 then coroutine.yield() end
  end
  -- The coroutine's own stack holds nothing left over from the calls.
  assert(select("#", LumoraSearchNativeBindResultSurface()) == 2)
end)
assert(calls == 60 * #order)

-- 3. Under pcall inside a coroutine, and in a coroutine started from a coroutine.
run_coroutine(function()
  local ok, r1, r2 = pcall(LumoraSearchNativeBindResultSurface)
  assert(ok == true and r1 == false and r2 == bad_count("BindResultSurface"))
  local caught, err = pcall(LumoraSearchNativeReleaseMerchantDoubleClick, 1)
  assert(not caught and tostring(err):find(bad_count("ReleaseMerchantDoubleClick"), 1, true))
  ok, r1 = pcall(function()
    coroutine.yield()
    return LumoraSearchNativeCapabilities()
  end)
  assert(ok and r1.apiVersion == 23)
  run_coroutine(function()
    for _, shape in ipairs(order) do
      local fine, why = pcall(shape_checks[shape])
      assert(fine, why)
    end
  end)
end)

-- 4. A coroutine left suspended mid-way and then collected does not disturb later calls.
do
  local co = coroutine.create(function()
    shape_checks.action()
    coroutine.yield()
    error("never resumed")
  end)
  assert(coroutine.resume(co))
  co = nil
  collectgarbage()
  collectgarbage()
end

-- 5. The main thread still sees exact results after all of that.
for _, shape in ipairs(order) do shape_checks[shape]() end
print("coroutines ok: " .. calls .. " calls from one coroutine")
