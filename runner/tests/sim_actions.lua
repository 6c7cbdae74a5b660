-- The simulated game's action bindings, HUD, bridge, Expedition and slot widgets from Lua,
-- without the mod's features: the Expedition's Setup (order, clear, the tab delegate elsewhere,
-- on_register and its errors, every register-shape twin registering through the base function),
-- presses and bindings on every PalUserWidget table, the unregistration twins and mend, hovering
-- and activation, the HUD's and the bridge's functions in their shapes, slot widgets' targets
-- and the Palbox's break_identity.

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local check = dofile(here .. "check_lib.lua")
local fails, has = check.fails, check.has

local function expect_same(label, got, want)
  local ok = #got == #want
  for i = 1, #want do ok = ok and got[i] == want[i] end
  local parts = {}
  for i, v in ipairs(got) do parts[i] = tostring(v) end
  assert(ok, label .. ": {" .. table.concat(parts, ",") .. "}")
end

local EXPEDITION = "/Game/Pal/Blueprint/UI/Expedition/WBP_PalExpedition"
local BASE_REGISTER = "/Script/Pal.PalUserWidget:RegisterActionBinding"

-- 1. The Expedition's Setup binds its own handlers through the base function, in order.
local box = Sim.palbox{slots = 60, occupied = 1.0}
local exp = Sim.expedition{palbox = box, children = 30}
assert(exp.widget:GetFullName():find("^WBP_PalExpedition_C "))
assert(Sim.find(EXPEDITION .. ".WBP_PalExpedition_C:OnTab"))
assert(exp.palbox == box and exp.surface.palbox == box)
local seen = {}
Sim.clear_calls()
assert(exp:open{on_register = function(action, value, widget)
  assert(type(value) == "userdata" and widget == exp.widget, "the return value is lent as a struct-value wrapper")
  assert(#exp:bindings(action) == 1, "the binding exists while its registration runs")
  seen[#seen + 1] = action
end} == true)
expect_same("registration order", seen, {"UICancel", "UIEscape", "UITab"})
local calls = Sim.calls("RegisterActionBinding")
assert(#calls == 3)
for _, call in ipairs(calls) do
  assert(call.via == "process_event" and call.object == exp.widget)
  assert(call["function"]:GetFullName() == "Function " .. BASE_REGISTER)
end
local bindings = exp:bindings()
assert(#bindings == 3)
for i, name in ipairs({"UICancel", "UIEscape", "UITab"}) do
  local b = bindings[i]
  assert(b.action == name and b.object == exp.widget and b.display == true and b.event == 0 and b.persistent == false)
  assert(b["function"] == ({"OnCancel", "OnEscape", "OnTab"})[i])
  assert(math.type(b.handle) == "integer" and (i == 1 or b.handle > bindings[i - 1].handle))
end
local ranOwn, handlers = exp:press("UITab")
assert(ranOwn == true)
expect_same("UITab handlers", handlers, {"WBP_PalExpedition_C:OnTab"})
assert(exp:handler_runs("OnTab") == 1)
ranOwn, handlers = exp:press("UIConfirm")
assert(ranOwn == false and #handlers == 0)
assert(exp:unregister_misses() == 0)

-- clear=false keeps the bindings; the tab delegate may go to another object.
exp:open{order = {"UITab"}, clear = false, tabDelegate = "other"}
assert(#exp:bindings("UITab") == 2)
ranOwn, handlers = exp:press("UITab")
assert(ranOwn == true)
expect_same("two UITab handlers", handlers, {"WBP_PalExpedition_C:OnTab", "WBP_PalExpeditionTabGuide_C:OnTab"})
exp:open{order = {"UITab"}, tabDelegate = "other"}
ranOwn, handlers = exp:press("UITab")
assert(ranOwn == false and #handlers == 1)
has(fails(exp.open, exp, {order = {"UIConfirm"}}), "UIConfirm")
has(fails(exp.open, exp, {tabDelegate = "elsewhere"}), "tabDelegate")
-- An on_register error stops the Setup and reaches the caller.
has(fails(exp.open, exp, {on_register = function(action) if action == "UIEscape" then error("deliberate") end end}), "deliberate")
assert(#exp:bindings() == 2, "the Setup stopped after the failing registration")

-- 2. Every register-shape twin: same class name in another package, Setup through the base.
for _, variant in ipairs({"byte_event", "float_event", "two_bools", "two_delegates", "two_events", "two_names", "string_input",
                          "object_input", "no_action_name", "no_return", "int_return", "delegate_param", "shadowed"}) do
  local twin = Sim.expedition{palbox = box, children = 2, variant = variant}
  local path = EXPEDITION .. "_Register_" .. variant .. ".WBP_PalExpedition_C:RegisterActionBinding"
  assert(Sim.find(path), variant .. ": no override at " .. path)
  Sim.clear_calls()
  twin:open{}
  local base_calls = 0
  for _, call in ipairs(Sim.calls("RegisterActionBinding")) do
    assert(call["function"]:GetFullName() == "Function " .. BASE_REGISTER, variant)
    base_calls = base_calls + 1
  end
  assert(base_calls == 3 and #twin:bindings() == 3, variant)
end
has(fails(Sim.expedition, {variant = "sideways"}), "sideways")

-- 3. Unregistration twins on the condenser and the merchant tables; the widget keeps working.
local cond = Sim.condenser{palbox = box, children = 10}
local shop = Sim.merchant_shop{}
local display = Sim.merchant{}
for _, owner in ipairs({cond, shop, display, exp}) do
  local name = owner.widget:GetFullName():match("^(%S+)")
  for _, shape in ipairs({"by_value", "const_ref", "two_refs", "other_struct"}) do
    owner:break_unregister(shape)
    local full = owner.widget:GetFullName()
    assert(full:match("^(%S+)") == name, shape .. ": " .. full)
    local r, h = owner:press("UITab")
    assert(type(r) == "boolean" and type(h) == "table")
    owner:mend()
  end
  assert(owner.widget:GetFullName():match("^(%S+)") == name)
  has(fails(owner.break_unregister, owner, "sideways"), "break_unregister")
  assert(#owner:bindings() == (owner == exp and 2 or 0) and owner:unregister_misses() == 0)
end
local twin_unregister = Sim.find("/Game/Pal/Blueprint/UI/IngameMenu/Condense/WBP_IngameMenu_PalCondense_Unregister_two_refs"
                                 .. ".WBP_IngameMenu_PalCondense_C:UnregisterActionBinding")
assert(twin_unregister and twin_unregister:GetFullName():find("^Function "))
assert(cond:page_select() == true, "the condenser still works after mend")

-- 4. Hovering and activation.
exp:hover(3)
cond:hover(cond.surface.widget)
cond:hover(nil)
exp:hover(nil)
has(fails(exp.hover, exp, 31), "out of range")
has(fails(cond.hover, cond, 0), "out of range")
exp:set_activated(false)
cond:set_activated(true)
has(fails(cond.set_activated, cond, "yes"), "activated")
assert(Sim.find(EXPEDITION .. ".WBP_PalExpedition_C:IsActivated"))
assert(Sim.find("/Game/Pal/Blueprint/UI/IngameMenu/Condense/WBP_IngameMenu_PalCondense.WBP_IngameMenu_PalCondense_C:IsActivated"))

-- 5. The HUD: its service is the latest box's, its functions in their shapes.
local hud = Sim.hud{lifting = true}
assert(hud.object == box.hudService and hud.liftModel:GetName():find("PalUILiftSlotModel", 1, true))
assert(#hud:shown() == 0 and #hud:errors() == 0)
hud:set_lifting(false)
hud:on_show_ui(function() end)
hud:on_show_ui(nil)
for _, path in ipairs({"/Script/Pal.PalUtility:GetHUDService", "/Script/Pal.PalUtility:ShowUI", "/Script/Pal.PalHUDService:GetLiftSlotModel",
                       "/Script/Pal.PalHUDService:CreateDispatchParameterForK2Node", "/Script/Pal.PalUILiftSlotModel:IsLift"}) do
  assert(Sim.find(path), path)
end
Sim.hud{paramOrder = "reversed", dispatch = "not_object"}
assert(Sim.find("/Script/Pal_ReversedDispatch_IntegerDispatch.PalHUDService:CreateDispatchParameterForK2Node"))
has(fails(Sim.hud, {dispatch = "maybe"}), "dispatch")
has(fails(Sim.hud, {paramOrder = "random"}), "paramOrder")
Sim.hud{}

-- 6. The bridge's script functions in their shapes.
local bridge = Sim.bridge{detail = "returns", tab = "missing", on_call = function() end}
local class_path = "/Game/Mods/ActionBridge/ActionBridge_returns_missing.ActionBridge_C:"
assert(Sim.find(class_path .. "LumoraPalboxViewDetailAction"))
assert(Sim.find(class_path .. "LumoraSearchTabAction") == nil)
assert(bridge.object:GetFullName():find("^ActionBridge_C "))
assert(bridge:calls("LumoraPalboxViewDetailAction") == 0 and #bridge:errors() == 0)
has(fails(Sim.bridge, {detail = "sometimes"}), "detail")
has(fails(Sim.bridge, {on_call = 3}), "on_call")

-- 7. Slot widgets and the box's slot identity.
assert(Sim.slot_widget{palbox = box, index = 5}.target == box:slot(5))
assert(Sim.slot_widget{palbox = box, index = 5, shape = "out"}.target == box:slot(5))
local own = Sim.slot_widget{palbox = box, index = 5, shape = "self_handle"}
assert(own.target == own.widget)
for _, shape in ipairs({"handle_property", "individual", "other_handle_class"}) do
  local w = Sim.slot_widget{palbox = box, index = 5, shape = shape}
  assert(w.target and w.target ~= box:slot(5) and w.palbox == box, shape)
end
has(fails(Sim.slot_widget, {palbox = box, index = 60}), "out of range")
has(fails(Sim.slot_widget, {palbox = box, index = 1, shape = "square"}), "square")
assert(Sim.find("/Script/Pal.PalIndividualCharacterSlot:IsEmpty") and Sim.find("/Script/Pal.PalIndividualCharacterSlot:GetHandle"))
local zero = string.rep("0", 32) .. ":" .. string.rep("0", 32)
assert(box:creature(9).stableId ~= zero)
box:break_identity(9)
assert(box:creature(9).stableId == zero)

-- Nothing above called a game function on a destroyed object.
assert(#Sim.dead_calls() == 0)
print("sim_actions: ok")
