-- The inspection skill action from Lua: the game's "TogglePalDetailSkillInfo" on the inspection
-- screen toggles the renderer's skill information; rebinding, the persistent registration, every
-- contract refusal with its text (the previous binding staying in force), destroyed objects,
-- the game refusing the unregistration, and calls from a coroutine, under pcall and another state.
local BIND = LumoraSearchNativeBindInspectionSkillAction
local RELEASE = LumoraSearchNativeReleaseInspectionSkillAction
local ACTION = "TogglePalDetailSkillInfo"

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local check = dofile(here .. "check_lib.lua")
local expect = check.expect

-- 1. Bind, press, release.
local ins = Sim.inspection{}
assert(BIND(ins.owner, ins.renderer, false) == true)
local b = ins:bindings(ACTION)
assert(#b == 1 and b[1].display == true and b[1].event == 0 and b[1].object == ins.renderer
  and b[1]["function"] == "ToggleSKillInfo" and b[1].persistent == false)
assert(ins:skill_info() == false)
ins:press(ACTION)
assert(ins:skill_info() == true and ins:toggles() == 1)
Sim.clear_calls()
assert(BIND(ins.owner, ins.renderer, false) == true)
assert(#Sim.calls("RegisterActionBinding") == 0 and #ins:bindings(ACTION) == 1, "the same binding registers once")
assert(BIND(ins.owner, ins.renderer, true) == true)
b = ins:bindings(ACTION)
assert(#b == 1 and b[1].persistent == true, "the flag changed: the first released, the persistent one registered")
assert(RELEASE() == true)
assert(#ins:bindings(ACTION) == 0 and ins:unregister_misses() == 0)
Sim.clear_calls()
assert(RELEASE() == true)
assert(#Sim.calls() == 0, "release with nothing registered calls nothing")

-- 2. Refusals. Each leaves the binding in force.
assert(BIND(ins.owner, ins.renderer, false))
local held = ins:bindings(ACTION)[1].handle
local function still_held(label)
  local now = ins:bindings(ACTION)
  assert(#now == 1 and now[1].handle == held, label .. ": the previous binding stays")
end
local param = Sim.inspection{toggle = "param"}
local missing = Sim.inspection{toggle = "missing"}
for _, case in ipairs({
  {"nil flag", {ins.owner, ins.renderer, nil}, "inspection skill action persistent flag must be boolean"},
  {"number flag", {ins.owner, ins.renderer, 1}, "inspection skill action persistent flag must be boolean"},
  {"owner not userdata", {"owner", ins.renderer, true}, "actionOwner must be full userdata"},
  {"renderer not userdata", {ins.owner, 7, true}, "renderer must be full userdata"},
  {"types in order", {1, 2, nil}, "actionOwner must be full userdata"},
  {"null owner", {Sim.userdata(nil, 0), ins.renderer, false}, "inspection skill action owner or renderer is null"},
  {"null renderer", {ins.owner, Sim.userdata(nil, 0), false}, "inspection skill action owner or renderer is null"},
  {"toggle with a parameter", {ins.owner, param.renderer, false}, "native inspection skill toggle signature mismatch"},
  {"no toggle", {ins.owner, missing.renderer, false}, "native inspection skill toggle is unavailable"},
  {"owner without registration", {ins.renderer, ins.renderer, false}, "required reflected function was not found"},
}) do
  expect(case[1], false, case[3], BIND(case[2][1], case[2][2], case[2][3]))
  still_held(case[1])
end
expect("count", false, "LumoraSearchNativeBindInspectionSkillAction received an invalid argument count",
  BIND(ins.owner, ins.renderer))
expect("release count", false, "LumoraSearchNativeReleaseInspectionSkillAction received an invalid argument count",
  RELEASE(nil))

-- Registration shapes: each refused before the held binding is touched.
for _, case in ipairs({
  {"two_names", "ambiguous inspection action name"},
  {"two_bools", "ambiguous inspection action display flag"},
  {"two_delegates", "ambiguous inspection action delegate"},
  {"two_events", "ambiguous inspection action event"},
  {"string_input", "unexpected inspection action parameter"},
  {"object_input", "unexpected inspection action parameter"},
  {"no_return", "inspection skill action registration contract mismatch"},
  {"int_return", "inspection skill action registration contract mismatch"},
  {"float_event", "inspection skill action event is not integer"},
}) do
  local shaped = Sim.inspection{variant = case[1]}
  expect(case[1], false, case[2], BIND(shaped.owner, ins.renderer, false))
  still_held(case[1])
end
local byte_event = Sim.inspection{variant = "byte_event"}
assert(BIND(byte_event.owner, byte_event.renderer, false) == true, "a plain byte event is an integer")
assert(#ins:bindings(ACTION) == 0, "binding another owner released the first")
byte_event:press(ACTION)
assert(byte_event:skill_info() == true)

-- An unregistration the game refuses: the release fails, the bind that needs it too, and the
-- registration stays held until the game mends.
byte_event:break_unregister("other_struct")
expect("release refused", false, "inspection skill action unregister contract mismatch", RELEASE())
expect("bind refused", false, "inspection skill action unregister contract mismatch", BIND(ins.owner, ins.renderer, false))
assert(#byte_event:bindings(ACTION) == 1)
byte_event:mend()
assert(RELEASE() == true and #byte_event:bindings(ACTION) == 0)

-- 3. Destroyed objects: refused like null, and a release after the owner died calls nothing.
local doomed = Sim.inspection{}
local dead_owner, dead_renderer = doomed.owner, doomed.renderer
Sim.destroy(dead_renderer)
expect("destroyed renderer", false, "inspection skill action owner or renderer is null", BIND(dead_owner, dead_renderer, false))
Sim.destroy(dead_owner)
expect("destroyed owner", false, "inspection skill action owner or renderer is null", BIND(dead_owner, ins.renderer, false))
local gone = Sim.inspection{}
assert(BIND(gone.owner, gone.renderer, false))
Sim.destroy(gone.owner)
Sim.clear_calls()
assert(RELEASE() == true)
assert(#Sim.calls("UnregisterActionBinding") == 0)

-- 4. A coroutine, pcall and another state.
local co = coroutine.wrap(function()
  assert(BIND(ins.owner, ins.renderer, false))
  coroutine.yield()
  return RELEASE()
end)
co()
assert(#ins:bindings(ACTION) == 1)
assert(co() == true and #ins:bindings(ACTION) == 0)
assert(select(2, pcall(BIND, ins.owner, ins.renderer, true)) == true)
local ok, why = pcall(BIND, ins.owner, ins.renderer)
assert(ok and why == false)
assert(RELEASE())
assert(Sim.run_in_state(3, [[
  local i = Sim.inspection{}
  assert(LumoraSearchNativeBindInspectionSkillAction(i.owner, i.renderer, false))
  i:press("TogglePalDetailSkillInfo")
  assert(LumoraSearchNativeReleaseInspectionSkillAction())
  return i:skill_info()
]]) == true)
assert(#Sim.dead_calls() == 0)
print("inspection skill action: ok")
