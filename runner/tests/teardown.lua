-- Stopping and destroying, the whole house: every feature bound on live screens, then the Lua
-- stop gives each hold back in its fixed order (the game calls show it), leaves only what is
-- meant to stay, and keeps going past a failing step; the Lua stop of other Lua mods by name;
-- and the mod's destruction, after which a new mod and Lua start bring everything back.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local H = dofile(here .. "house_lib.lua")
local box, exp, cond, m, ins = H.box, H.exp, H.cond, H.m, H.ins
local bind_everything, actions_of, callbacks_by_hook = H.bind_everything, H.actions_of, H.callbacks_by_hook

-- The game calls a Lua stop makes, as "Object:Function" (the journal's unregistrations and
-- registrations only: they are what gives each hold back).
local function stop_calls()
  local out = {}
  for _, c in ipairs(Sim.calls()) do
    local f = c["function"]:GetName()
    if f == "UnregisterActionBinding" or f == "RegisterActionBinding" then
      local who = c.object == ins.owner and "inspection" or c.object == m.widget and "merchant"
        or c.object == exp.widget and "expedition" or c.object == cond.widget and "condenser" or "?"
      out[#out + 1] = who .. ":" .. f
    end
  end
  return table.concat(out, " ")
end

local ORDER = {
  bulk = "inspection:UnregisterActionBinding merchant:RegisterActionBinding merchant:RegisterActionBinding "
    .. "merchant:RegisterActionBinding merchant:UnregisterActionBinding expedition:UnregisterActionBinding "
    .. "expedition:RegisterActionBinding",
  panel = "inspection:UnregisterActionBinding merchant:RegisterActionBinding merchant:RegisterActionBinding "
    .. "merchant:RegisterActionBinding expedition:UnregisterActionBinding expedition:RegisterActionBinding "
    .. "condenser:UnregisterActionBinding",
}

local merchant_authored = "UICancel:OnCancelEvent,UIEscape:OnCancelEvent,UITab:ConfirmSellOrClose"
local expedition_authored = "UICancel:OnCancel,UIEscape:OnEscape,UITab:OnTab"
for _, variant in ipairs({"bulk", "panel"}) do
  local given = bind_everything(variant == "panel")
  Sim.clear_calls()
  Sim.lua_stop()
  assert(stop_calls() == ORDER[variant], variant .. ": " .. stop_calls())
  Sim.tick()
  assert(callbacks_by_hook() == "CondenserSearchBulkSelection", variant .. ": " .. callbacks_by_hook())
  assert(actions_of(m) == merchant_authored, actions_of(m))
  assert(actions_of(exp) == expedition_authored, actions_of(exp))
  assert(actions_of(ins) == "" and actions_of(cond) == "", actions_of(cond))
  for _, w in ipairs({m, exp, ins, cond}) do assert(w:unregister_misses() == 0) end
  for _, f in ipairs(given) do assert(not Sim.registry_holds(f), "a callback the script gave is released") end
  assert(LumoraSearchNativeStep(1, 100, box.database).status == "empty", "the snapshot is reset")
  -- The condenser bulk selection stays bound: its hook still holds the game's page select back.
  assert(cond:page_select() == false)
  -- Lua start again for the next round, as a reloading mod does.
  Sim.lua_start()
  assert(LumoraSearchNativeReleaseCondenserBulkSelection())
end

-- A failing step is logged and the rest still runs: the inspection owner's game refuses the
-- unregistration, the merchant's bindings come back all the same.
bind_everything(false)
ins:break_unregister("other_struct")
Sim.lua_stop()
Sim.tick()
local log = Sim.log()
local found = false
for _, line in ipairs(log) do
  if line == "[LumoraPalboxSearch] inspection skill action cleanup failed; binding retained\n" then found = true end
end
assert(found, "the inspection failure is logged")
assert(actions_of(ins) == "TogglePalDetailSkillInfo:ToggleSKillInfo", "the binding is retained")
assert(actions_of(m) == merchant_authored and actions_of(exp) == expedition_authored)
ins:mend()
Sim.lua_start()
assert(LumoraSearchNativeReleaseInspectionSkillAction())

-- Routing by Lua mod name: what each name's Lua stop gives back.
local routes = {
  {"Lumora", "everything"},
  {"quillvane-Lumora", "everything"},
  {"LumoraExpeditionSnapshotProbe", "snapshot"},
  {"LumoraFDetailSeamProbe", "panel"},
  {"quillvane-Tarnwick", "nothing"},
  {"SomeOtherMod", "nothing"},
}
for _, route in ipairs(routes) do
  bind_everything(true)
  Sim.tick()
  local before = callbacks_by_hook()
  local other = Sim.mod{name = route[1]}
  other:stop()
  Sim.tick()
  local snapshot = LumoraSearchNativeStep(1, 100, box.database).status
  local panel = #cond:bindings("PalBoxDetailStatus")
  if route[2] == "everything" then
    assert(callbacks_by_hook() == "CondenserSearchBulkSelection" and snapshot == "empty" and panel == 0, route[1])
    assert(actions_of(m) == merchant_authored)
  elseif route[2] == "snapshot" then
    assert(callbacks_by_hook() == before and snapshot == "empty" and panel == 1, route[1])
  elseif route[2] == "panel" then
    assert(callbacks_by_hook() == before and snapshot == "ready" and panel == 0, route[1])
  else
    assert(callbacks_by_hook() == before and snapshot == "ready" and panel == 1, route[1])
  end
  Sim.lua_stop()
  Sim.tick()
  Sim.lua_start()
  assert(LumoraSearchNativeReleaseCondenserBulkSelection())
end

-- A Lua mod's own double-click callback goes with its states, while the main mod's stays.
local probe = Sim.mod{name = "SomeOtherMod"}
probe:run([[
  local widget = ...
  -- Only the main mod's names get the search functions: a stranger reaches none.
  assert(LumoraSearchNativeBindMerchantDoubleClick == nil)
]], m.widget)
probe:stop()
local seam = Sim.mod{name = "LumoraFDetailSeamProbe", fourth = true}
assert(seam:run([[
  local widget = ...
  return LumoraSearchNativeBindMerchantDoubleClick(widget, function() return true end)
]], m.widget) == true)
seam:stop()
local _, reply = m:card(1):double_click{}
assert(reply == "double_click", "the stopped mod's callback is gone: " .. tostring(reply))

-- Destruction: every host callback goes at once, the condenser's too; the index stays published.
bind_everything(false)
local revision = LumoraSearchNativeQuery(1, "name", "tagged", 0).revision
Sim.uninstall()
assert(#Sim.callbacks() == 0, callbacks_by_hook())
for _, line in ipairs(Sim.log()) do assert(not line:find("library kept loaded", 1, true), "a clean teardown keeps nothing") end
assert(cond:page_select() == true, "the condenser's own page select runs again")
assert(actions_of(m) == merchant_authored, "destruction gives the merchant's bindings back")
Sim.start_mod()
Sim.lua_start()
local q = LumoraSearchNativeQuery(1, "name", "tagged", 0)
assert(q.status == "ready" and q.revision == revision, "the published index keeps its revision")
assert(LumoraSearchNativeBindDetailReturnActivation(exp.widget), "the functions work again")
assert(#Sim.dead_calls() == 0)
print("teardown: ok")
