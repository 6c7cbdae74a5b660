-- The game's action-binding functions in every shape, against the two features that register on
-- the Expedition: the panel detail action and the search Tab. Each shape reaches the text of the
-- first check it fails; shapes the checks allow keep working. The Expedition's own Setup always
-- registers through the base function, so a class that overrides it is still captured.
local BIND = LumoraSearchNativeBindPanelDetailAction
local RELEASE = LumoraSearchNativeReleasePanelDetailAction
local TAB_BIND = LumoraSearchNativeBindExpeditionTabAction
local TAB_RELEASE = LumoraSearchNativeReleaseExpeditionTabAction

local box = Sim.palbox{slots = 30, occupied = 1.0}
local bridge = Sim.bridge{}

local DETAIL_CONTRACT = "RegisterActionBinding detail contract mismatch"
local TAB_CONTRACT = "RegisterActionBinding Expedition Tab contract mismatch"
local AMBIGUOUS = "RegisterActionBinding has ambiguous input parameters"
local register_shapes = {
  -- shape, panel detail action, search Tab (true: registers)
  {"default", true, true},
  {"byte_event", true, true},
  {"object_input", true, true},
  {"float_event", "RegisterActionBinding input-event parameter is not integer", "RegisterActionBinding input-event parameter is not integer"},
  {"two_bools", AMBIGUOUS, AMBIGUOUS},
  {"two_delegates", AMBIGUOUS, AMBIGUOUS},
  {"two_events", "RegisterActionBinding has ambiguous integer inputs", "RegisterActionBinding has ambiguous integer inputs"},
  {"string_input", DETAIL_CONTRACT, TAB_CONTRACT},
  {"no_action_name", DETAIL_CONTRACT, TAB_CONTRACT},
  {"no_return", DETAIL_CONTRACT, TAB_CONTRACT},
  {"int_return", DETAIL_CONTRACT, TAB_CONTRACT},
  {"delegate_param", "detail action delegate signature mismatch", "Expedition Tab action delegate signature mismatch"},
}

local function check(label, want, ok, text)
  if want == true then assert(ok == true, label .. ": " .. tostring(text))
  else assert(ok == false and text == want, string.format("%s: %s %s", label, tostring(ok), tostring(text))) end
end

for _, case in ipairs(register_shapes) do
  local exp = Sim.expedition{palbox = box, variant = case[1] ~= "default" and case[1] or nil}
  exp.surface:show(1, 0)
  exp:hover(1)
  local before = #exp:bindings()
  check("detail " .. case[1], case[2], BIND(exp.widget, exp.surface:children()[1].widget, bridge.object))
  assert(RELEASE() == true)
  check("tab " .. case[1], case[3], TAB_BIND(exp.widget, bridge.object))
  assert(TAB_RELEASE() == true)
  assert(#exp:bindings() == before and exp:unregister_misses() == 0, case[1] .. ": bindings given back")
end

-- The unregistration's shape is checked before anything is registered.
local unregister_shapes = {
  {"by_value", "detail binding unregister contract mismatch", "Expedition Tab binding unregister contract mismatch"},
  {"const_ref", "detail binding unregister contract mismatch", "Expedition Tab binding unregister contract mismatch"},
  {"other_struct", "detail binding unregister contract mismatch", "Expedition Tab binding unregister contract mismatch"},
  {"two_refs", "UnregisterActionBinding has ambiguous ref parameters", "UnregisterActionBinding has ambiguous ref parameters"},
}
for _, case in ipairs(unregister_shapes) do
  local exp = Sim.expedition{palbox = box}
  exp.surface:show(1, 0)
  exp:hover(1)
  exp:break_unregister(case[1])
  check("detail " .. case[1], case[2], BIND(exp.widget, exp.surface:children()[1].widget, bridge.object))
  check("tab " .. case[1], case[3], TAB_BIND(exp.widget, bridge.object))
  assert(#exp:bindings() == 0, case[1] .. ": nothing registered")
  exp:mend()
end

-- A class that overrides RegisterActionBinding: the game's Setup still calls the base, which the
-- capture hook sees, but the authored Tab cannot be recorded against the widget's own (other)
-- function: the hook swallows that failure, so the actions are never ready. A plain Expedition
-- next to it is.
local shadowed = Sim.expedition{palbox = box, variant = "shadowed"}
assert(LumoraSearchNativeBindExpeditionActionCapture(shadowed.widget) == true)
assert(shadowed:open{} == true and #shadowed:bindings() == 3)
assert(LumoraSearchNativeExpeditionActionsReady(shadowed.widget) == false)
local plain = Sim.expedition{palbox = box}
assert(LumoraSearchNativeBindExpeditionActionCapture(plain.widget) == true)
assert(plain:open{} == true)
assert(LumoraSearchNativeExpeditionActionsReady(plain.widget) == true)
assert(LumoraSearchNativeReleaseExpeditionActionCapture() == true)
Sim.tick()
assert(#Sim.dead_calls() == 0)
print("binding shapes: ok")
