-- The whole house for the teardown tests: live screens of every kind, and a function that binds
-- every feature on them as a mod with the search open does.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local lib = dofile(here .. "snapshot_lib.lua")
local DISPLAY = "/Game/Pal/Blueprint/UI/PalShop/WBP_PalShop_ForDisplay.WBP_PalShop_ForDisplay_C:"

local H = {}

H.box = Sim.palbox{slots = 60, occupied = 1.0}
for i = 0, 9 do H.box:rename(i, "Tagged" .. i) end
H.hud = Sim.hud{}
H.exp = Sim.expedition{palbox = H.box}
H.cond = Sim.condenser{palbox = H.box}
H.m = Sim.merchant{cards = 2}
H.ins = Sim.inspection{}
H.list = Sim.result_surface{children = 30}
H.guard_owner = Sim.view_detail_owner()
H.input = Sim.search_input{focused = false}
H.bridge = Sim.bridge{}
H.tab_bridge = Sim.bridge{}
Sim.input_library{}

function H.callbacks_by_hook()
  local out = {}
  for _, cb in ipairs(Sim.callbacks()) do out[#out + 1] = cb.hook end
  table.sort(out)
  return table.concat(out, ",")
end
function H.actions_of(widget_table)
  local out = {}
  for _, b in ipairs(widget_table:bindings()) do out[#out + 1] = b.action .. ":" .. b["function"] end
  return table.concat(out, ",")
end

-- Binds every feature on the live screens; `panel` chooses the panel detail action over the
-- merchant bulk action (the two never own the bridge at once). Answers the Lua callbacks given.
function H.bind_everything(panel)
  assert(lib.build(H.box, 1, 2000).status == "ready")
  local page = LumoraSearchNativeQuery(1, "name", "tagged", 0)
  for _, surface in ipairs({H.list, H.exp.surface, H.cond.surface}) do
    assert(LumoraSearchNativePublishResultSlots(surface.widget, 1, "name", "tagged", 0, page.revision, false))
  end
  assert(LumoraSearchNativeBindResultSurface(H.list.widget))
  assert(LumoraSearchNativeBindViewDetailGuard(H.guard_owner.widget, H.input.widget))
  assert(LumoraSearchNativeBindDetailReturnActivation(H.exp.widget))
  assert(LumoraSearchNativeBindCondenserBulkSelection(H.cond.widget, H.cond.searchInput.widget))
  assert(LumoraSearchNativeBindInspectionSkillAction(H.ins.owner, H.ins.renderer, false))
  local hook, claim = function() end, function() return true end
  assert(LumoraSearchNativeRegisterMerchantHook(Sim.find(DISPLAY .. "OnSetup"), hook))
  assert(LumoraSearchNativeBindMerchantDoubleClick(H.m.widget, claim))
  assert(LumoraSearchNativeMerchantActions(H.m.widget, "bind", false))
  assert(H.m:open{})
  assert(LumoraSearchNativeMerchantActions(H.m.widget, "takeover", true))
  assert(LumoraSearchNativeBindExpeditionActionCapture(H.exp.widget))
  assert(H.exp:open{})
  local ok, why, bound = LumoraSearchNativeConfigureExpeditionTab(H.exp.widget, H.tab_bridge.object, true)
  assert(ok and bound, why)
  if panel then
    H.cond:hover(1)
    assert(LumoraSearchNativeBindPanelDetailAction(H.cond.widget, H.cond.surface:children()[1].widget, H.bridge.object))
  else
    assert(LumoraSearchNativeBindMerchantBulkAction(H.m.widget, H.bridge.object))
  end
  return {hook, claim}
end

return H
