-- Run with --update-thread: this script, Lua start and stop and uninstall_mod run on the runner's
-- update thread, as the host runs them, and the game runs on the game thread. Sim calls are
-- carried to the game thread. From here every function of the mod that touches the game refuses
-- in its own failure shape, without a game call or a change; the free ones work; Invalidate
-- carries its reset; a Lua stop and an uninstall here give up nothing in the game (the merchant
-- features' Lua callbacks of a stopped mod are forgotten by the game thread and never run again),
-- and a Lua stop on the game thread (Sim.on_game_thread) gives everything back. The runner's end
-- leaves every hold with the library until the process ends.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local H = dofile(here .. "house_lib.lua")
local lib = dofile(here .. "snapshot_lib.lua")
local check = dofile(here .. "check_lib.lua")
local settings_path = ...

local OFF = "called off the game thread"
local STOP_KEPT = "[Lumora] Lua stop off the game thread: holds on the game kept until a teardown on the game thread\n"
local DESTROY_KEPT = "[Lumora] Mod destroyed off the game thread: holds on the game kept, library kept loaded\n"
local FAILED = "[Lumora] Merchant script callback failed: "
local DISPLAY = "/Game/Pal/Blueprint/UI/PalShop/WBP_PalShop_ForDisplay.WBP_PalShop_ForDisplay_C:"
local box, exp, cond, m, ins, list = H.box, H.exp, H.cond, H.m, H.ins, H.list

local log_count = check.log_count

local function no_dead_calls(label)
  local dead = Sim.dead_calls()
  assert(#dead == 0, label .. ": " .. #dead .. " game calls on destroyed objects")
end

-- The status a Step answers on the game thread: "empty" once the snapshot is reset.
local function game_thread_status()
  return Sim.on_game_thread(LumoraSearchNativeStep, 1, 100, box.database).status
end

-- 1. The whole house bound on the game thread. The game's calls into this state run there too: a
-- bridge's Lua callback, run when the script presses the Expedition's Tab, calls a function of the
-- mod that refuses here and answers there.
Sim.on_game_thread(H.bind_everything, true)
check.expect("the active check from here", false, OFF, LumoraSearchNativePanelDetailActionActive())
local answers = {}
local probe = Sim.bridge{on_call = function() answers[#answers + 1] = table.pack(LumoraSearchNativePanelDetailActionActive()) end}
local ok, why = Sim.on_game_thread(LumoraSearchNativeConfigureExpeditionTab, exp.widget, probe.object, true)
assert(ok, why)
exp:press("UITab")
assert(#answers == 1 and answers[1].n == 1 and answers[1][1] == true, "the bridge's callback ran on the game thread")

-- 2. Every function of the mod from here. The game-touching ones get arguments that would change
-- something if they ran; their answers must be their failure shapes, with no game call, no
-- callback, no log line and the snapshot as it was.
local page = Sim.on_game_thread(LumoraSearchNativeQuery, 1, "name", "tagged", 0)
assert(page.status == "ready" and page.total == 10, tostring(page.status))
local first_parameter, first_slot = box:parameter(0), box:slot(0)
local cond_children = cond.surface:children()
local rows = {
  {"Capabilities", "free", {}, function(r) return r.n == 1 and type(r[1]) == "table" and r[1].available == true end},
  {"RegisterMerchantHook", "not_ready", {Sim.find(DISPLAY .. "OnSetup"), function() end}},
  {"BindResultSurface", "action", {list.widget}},
  {"ReleaseResultSurface", "action", {}},
  {"BindViewDetailGuard", "action", {H.guard_owner.widget, H.input.widget}},
  {"ReleaseViewDetailGuard", "action", {}},
  {"BindDetailReturnActivation", "action", {exp.widget}},
  {"TakeDetailReturnActivation", "action", {exp.widget}},
  {"ReleaseDetailReturnActivation", "action", {}},
  {"BindCondenserBulkSelection", "action", {cond.widget, cond.searchInput.widget}},
  {"PrepareCondenserBulkSelection", "action", {cond.widget, cond.surface.widget}},
  {"ActivateCondenserBulkSelection", "action", {cond.widget, cond.surface.widget}},
  {"SuspendCondenserBulkSelection", "action", {cond.widget}},
  {"ReleaseCondenserBulkSelection", "action", {}},
  {"BindPanelDetailAction", "action", {cond.widget, cond_children[2].widget, H.bridge.object}},
  {"BindInspectionSkillAction", "action", {ins.owner, ins.renderer, true}},
  {"ReleaseInspectionSkillAction", "action", {}},
  {"BindMerchantBulkAction", "action", {m.widget, H.bridge.object}},
  {"ReleaseMerchantBulkAction", "action", {}},
  {"BindMerchantDoubleClick", "action", {m.widget, function() return false end}},
  {"ReleaseMerchantDoubleClick", "raises", {}},
  {"RefreshPanelDetailAction", "action", {cond.widget, cond_children[3].widget}},
  {"ExecutePanelDetailAction", "action", {cond.widget}},
  {"ReleasePanelDetailAction", "action", {}},
  {"PanelDetailActionActive", "action", {}},
  {"ConfigureExpeditionTab", "three", {exp.widget, H.tab_bridge.object, false}},
  {"BindExpeditionTabAction", "action", {exp.widget, H.tab_bridge.object}},
  {"ReleaseExpeditionTabAction", "action", {}},
  {"NowMicroseconds", "free", {}, function(r) return r.n == 1 and math.type(r[1]) == "integer" end},
  {"TakePanelDetailCounters", "nil", {}},
  {"CaptureExpeditionAction", "action", {exp.widget, "UITab", false}},
  {"ExpeditionActionsReady", "action", {exp.widget}},
  {"ReleaseExpeditionActions", "action", {exp.widget, false}},
  {"DiscardExpeditionActions", "action", {exp.widget}},
  {"BindExpeditionActionCapture", "action", {exp.widget}},
  {"MerchantActions", "action", {m.widget, "restore", false}},
  {"ReleaseExpeditionActionCapture", "action", {}},
  {"FilterIsDefault", "action", {box.worldContext, box.hudService}},
  {"Begin", "status", {box.storage, box.worldContext, box.hudService, 2, "en", 0}},
  {"Step", "status", {1, 2000, box.database}},
  {"Query", "status", {1, "name", "tagged", 0}},
  {"PublishResultSlots", "action", {list.widget, 1, "name", "tagged", 0, page.revision, false}},
  {"MatchSource", "status", {1, "name", "tagged", first_parameter}},
  {"ReconcileParameter", "status", {1, first_parameter}},
  {"CaptureStorageHint", "status", {1, box.storage}},
  {"CaptureSlotHint", "status", {1, first_slot}},
  {"CaptureNicknameHint", "status", {1, first_parameter, "Renamed"}},
  {"ReconcileStorage", "status", {1, box.database}},
  {"Invalidate", "invalidate", {}},
}

local named = {}
for _, row in ipairs(rows) do named["LumoraSearchNative" .. row[1]] = true end
named.LumoraNativeSettingsInputPath = true
local registered = 0
for name, value in pairs(_G) do
  if type(value) == "function" and (name:match("^LumoraSearchNative") or name == "LumoraNativeSettingsInputPath") then
    assert(named[name], name .. " has no row")
    registered = registered + 1
  end
end
assert(registered == 50 and #rows == 49, "registered " .. registered .. ", rows " .. #rows)

local function shape_failure(shape, r)
  if shape == "action" then return r.n == 2 and r[1] == false and r[2] == OFF end
  if shape == "nil" then return r.n == 2 and r[1] == nil and r[2] == OFF end
  if shape == "three" then return r.n == 3 and r[1] == false and r[2] == OFF and r[3] == nil end
  if shape == "status" then
    local t, keys = r[1], 0
    if r.n ~= 1 or type(t) ~= "table" then return false end
    for _ in pairs(t) do keys = keys + 1 end
    return keys == 2 and t.status == "unavailable" and t.reason == OFF
  end
  if shape == "not_ready" then return r.n == 2 and r[1] == false and r[2] == "not_ready" end
  error("no shape " .. shape)
end

local callbacks_before, log_before = H.callbacks_by_hook(), #Sim.log()
local merchant_before, expedition_before = H.actions_of(m), H.actions_of(exp)
Sim.clear_calls()
local failures = {}
for _, row in ipairs(rows) do
  local name, shape, args = "LumoraSearchNative" .. row[1], row[2], row[3]
  if shape ~= "invalidate" then
    local r = table.pack(pcall(_G[name], table.unpack(args)))
    local called_ok = table.remove(r, 1)
    r.n = r.n - 1
    local fine
    if shape == "raises" then fine = not called_ok and tostring(r[1]):find(OFF, 1, true) ~= nil
    elseif not called_ok then fine = false
    elseif shape == "free" then fine = row[4](r)
    else fine = shape_failure(shape, r) end
    if not fine then failures[#failures + 1] = name .. " answered " .. tostring(r[1]) .. ", " .. tostring(r[2]) end
  end
end
local path = LumoraNativeSettingsInputPath()
if path ~= settings_path then failures[#failures + 1] = "LumoraNativeSettingsInputPath answered " .. tostring(path) end
assert(#failures == 0, #failures .. " functions failed off the game thread:\n" .. table.concat(failures, "\n"))
assert(#Sim.calls() == 0, "a refused function called the game " .. #Sim.calls() .. " times")
assert(H.callbacks_by_hook() == callbacks_before, H.callbacks_by_hook())
assert(#Sim.log() == log_before, "a refusal logged " .. tostring(Sim.log()[#Sim.log()]))
assert(H.actions_of(m) == merchant_before and H.actions_of(exp) == expedition_before)
local unchanged = Sim.on_game_thread(LumoraSearchNativeQuery, 1, "name", "tagged", 0)
assert(unchanged.status == "ready" and unchanged.revision == page.revision, "the refused Begin and Step reset nothing")

-- Invalidate answers true here and the game thread finds the snapshot reset afterwards.
local invalidated = table.pack(LumoraSearchNativeInvalidate(box.storage))
assert(invalidated.n == 1 and invalidated[1] == true)
assert(game_thread_status() == "empty", "the reset reaches the game thread")
no_dead_calls("the refusals")

-- 3. A Lua stop here gives up nothing in the game: one log line, no game call, the holds and
-- their host callbacks stay. The snapshot reset is carried. The Lua callbacks kept in the stopping
-- states are not touched from here (the state still holds them) but handed to the game thread,
-- which forgets them before its next dispatch: the merchant hook and the double-click's claim
-- never run again, and the double-click's host callback goes at the next double-click.
assert(Sim.on_game_thread(lib.build, box, 1, 2000).status == "ready")
local hook_runs, claims = 0, 0
local function counting_hook() hook_runs = hook_runs + 1 end
local function counting_claim() claims = claims + 1 return true end
assert(Sim.on_game_thread(function()
  return LumoraSearchNativeRegisterMerchantHook(Sim.find(DISPLAY .. "OnSetup"), counting_hook)
    and LumoraSearchNativeBindMerchantDoubleClick(m.widget, counting_claim)
end) == true)
local card = m:card(2)
assert(m:call("OnSetup", {}) == true and hook_runs == 1, "the hook runs while its mod runs")
local game_ran, reply = card:double_click{}
assert(game_ran == false and reply == "mouse_down" and claims == 1, "the claim runs while its mod runs")
local before_stop = H.callbacks_by_hook()
Sim.clear_calls()
Sim.lua_stop()
assert(log_count(STOP_KEPT) == 1, "the refused steps are logged once")
assert(#Sim.calls() == 0, "a Lua stop off the game thread called the game")
Sim.tick()
assert(H.callbacks_by_hook() == before_stop, H.callbacks_by_hook() .. " / " .. before_stop)
assert(H.actions_of(m) == merchant_before and H.actions_of(exp) == expedition_before, "the bindings stay")
for _, f in ipairs({counting_hook, counting_claim}) do
  assert(Sim.registry_holds(f), "the Lua stop off the game thread touched the stopping state")
end
assert(m:call("OnSetup", {}) == true and hook_runs == 1, "a hook of a stopped Lua mod ran")
game_ran, reply = card:double_click{}
assert(game_ran == true and reply == "double_click" and claims == 1, "a claim of a stopped Lua mod ran")
local without_click = before_stop:gsub("MerchantCardRightDoubleClick,?", ""):gsub(",$", "")
assert(H.callbacks_by_hook() == without_click, H.callbacks_by_hook() .. " / " .. without_click)
assert(game_thread_status() == "empty", "the snapshot reset is carried to the game thread")

-- A second Lua mod with a merchant hook, stopped from here: its states close when the stop
-- returns, and the merchant's call that follows reaches nothing (nor the closed state).
local other = Sim.mod{name = "Lumora"}
assert(Sim.on_game_thread(function()
  return other:run("return LumoraSearchNativeRegisterMerchantHook(..., function() error('a hook of the other mod') end)",
                   Sim.find(DISPLAY .. "OnSetup"))
end) == true)
assert(m:call("OnSetup", {}) == true)
assert(log_count(FAILED) == 1, "the other mod's hook ran while it was running")
other:stop()
assert(log_count(STOP_KEPT) == 2)
assert(m:call("OnSetup", {}) == true)
assert(log_count(FAILED) == 1, "a hook of a stopped Lua mod was called")
no_dead_calls("the Lua stops off the game thread")

-- 4. The Lua stop on the game thread gives back what the one here kept, in its usual way (the
-- condenser's hook stays until the mod is destroyed).
Sim.on_game_thread(function() Sim.lua_stop() end)
Sim.tick()
assert(H.callbacks_by_hook() == "CondenserSearchBulkSelection", H.callbacks_by_hook())
assert(H.actions_of(m) == "UICancel:OnCancelEvent,UIEscape:OnCancelEvent,UITab:ConfirmSellOrClose", H.actions_of(m))
assert(H.actions_of(exp) == "UICancel:OnCancel,UIEscape:OnEscape,UITab:OnTab", H.actions_of(exp))
assert(log_count(STOP_KEPT) == 2, "the game thread's Lua stop refuses nothing")
Sim.lua_start()
assert(Sim.on_game_thread(LumoraSearchNativeReleaseCondenserBulkSelection) == true)

-- 5. The uninstall here gives nothing back and keeps the library loaded; the next mod's Lua stop
-- and uninstall on the game thread give back what the destroyed one held.
assert(Sim.on_game_thread(LumoraSearchNativeBindResultSurface, list.widget) == true)
local held = H.callbacks_by_hook()
assert(held ~= "CondenserSearchBulkSelection", held)
Sim.clear_calls()
Sim.lua_stop()
Sim.uninstall()
assert(log_count(STOP_KEPT) == 3 and log_count(DESTROY_KEPT) == 1)
assert(#Sim.calls() == 0, "an uninstall off the game thread called the game")
Sim.tick()
assert(H.callbacks_by_hook() == held, "the holds stay with the library")
Sim.start_mod()
Sim.lua_start()
Sim.on_game_thread(function()
  Sim.lua_stop()
  Sim.uninstall()
end)
assert(#Sim.callbacks() == 0, H.callbacks_by_hook())
assert(log_count(STOP_KEPT) == 3 and log_count(DESTROY_KEPT) == 1, "the game thread's teardown refuses nothing")
assert(log_count("[Lumora] Host callbacks remain") == 0)
no_dead_calls("the uninstall off the game thread")

-- A whole life from here (start_mod itself runs on the game thread), holding nothing: nothing is
-- left behind.
Sim.start_mod()
Sim.lua_start()
assert(Sim.on_game_thread(LumoraSearchNativeCapabilities).available == true)
Sim.lua_stop()
Sim.uninstall()
assert(log_count(STOP_KEPT) == 4 and log_count(DESTROY_KEPT) == 2)
assert(#Sim.callbacks() == 0, H.callbacks_by_hook())
no_dead_calls("the whole life off the game thread")

-- The runner's end stops and uninstalls from here with every feature bound, the merchant's and the
-- Expedition's recorded registrations among them: the holds stay with the library until the
-- process ends, after the runner has freed the world, and the library's own destruction must
-- not touch them then (the sanitizer build fails the run when a recorded parameter block is
-- destroyed through the freed function).
Sim.start_mod()
Sim.lua_start()
Sim.on_game_thread(H.bind_everything, true)
print("off the game thread: " .. #rows + 1 .. " functions answered, the holds stayed until a teardown on the game thread")
