-- The Expedition's actions from Lua: the capture hook recording the game's Setup, readiness,
-- removal with and without the Tab, the search Tab swapped in and given back whole (also after
-- a release), the capture pause, capture order tables through the hook and through the Lua path
-- with struct-value wrappers, and what a destroyed widget leaves.
local CAPTURE_BIND = LumoraSearchNativeBindExpeditionActionCapture
local CAPTURE_RELEASE = LumoraSearchNativeReleaseExpeditionActionCapture
local CAPTURE = LumoraSearchNativeCaptureExpeditionAction
local READY = LumoraSearchNativeExpeditionActionsReady
local REMOVE = LumoraSearchNativeReleaseExpeditionActions
local DISCARD = LumoraSearchNativeDiscardExpeditionActions
local CONFIGURE = LumoraSearchNativeConfigureExpeditionTab
local TAB_BIND = LumoraSearchNativeBindExpeditionTabAction
local TAB_RELEASE = LumoraSearchNativeReleaseExpeditionTabAction
local STALE = "Expedition action capture cycle is incomplete or stale"

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local check = dofile(here .. "check_lib.lua")
local expect = check.expect

-- The widget's bindings without their handles, comparable across registrations.
local function shape(widget)
  local out = {}
  for _, b in ipairs(widget:bindings()) do
    out[#out + 1] = table.concat({b.action, tostring(b.display), tostring(b.event), tostring(b.object), b["function"]}, "|")
  end
  return table.concat(out, "\n")
end

local function handles(widget)
  local out = {}
  for _, b in ipairs(widget:bindings()) do out[#out + 1] = b.handle end
  return out
end

local box = Sim.palbox{slots = 30, occupied = 1.0}
local exp = Sim.expedition{palbox = box}
local bridge = Sim.bridge{}

-- 1. Binding the capture: twice to the same widget keeps the hook; another class is refused.
assert(CAPTURE_BIND(exp.widget) == true)
local function capture_hooks()
  local ids = {}
  for _, cb in ipairs(Sim.callbacks()) do
    if cb.kind == "InstancePostHook" and cb.instance == exp.widget then ids[#ids + 1] = cb.id end
  end
  return ids
end
local first_hook = capture_hooks()
assert(#first_hook == 1)
assert(CAPTURE_BIND(exp.widget) == true and capture_hooks()[1] == first_hook[1])
assert(CAPTURE_BIND(Sim.condenser{palbox = box}.widget) == false)
assert(CAPTURE_BIND(exp.widget) == true)

-- 2. The game's Setup is captured: ready; removal without the Tab, then a second removal refused.
expect("before any Setup", false, STALE, REMOVE(exp.widget))
assert(exp:open{} == true)
assert(READY(exp.widget) == true)
local authored = shape(exp)
assert(REMOVE(exp.widget, true) == true)
local left = exp:bindings()
assert(#left == 1 and left[1].action == "UITab", "only the Tab stays")
expect("second removal", false, STALE, REMOVE(exp.widget))
assert(exp:unregister_misses() == 0)

-- 3. A new Setup, then everything removed.
assert(exp:open{} == true and READY(exp.widget) == true)
assert(REMOVE(exp.widget) == true and #exp:bindings() == 0 and exp:unregister_misses() == 0)

-- 4. The search Tab swapped in and given back: the game's bindings as authored, with new handles;
--    removing the actions afterwards removes the Tab by the game's current handle.
assert(exp:open{} == true and READY(exp.widget) == true)
local before = handles(exp)
local ok, text, bound = CONFIGURE(exp.widget, bridge.object, true)
assert(ok == true and text == nil and bound == true, tostring(text))
local tab = exp:bindings("UITab")
assert(#tab == 1 and tab[1].object == bridge.object and tab[1]["function"] == "LumoraSearchTabAction")
local ranOwn, handlers = exp:press("UITab")
assert(ranOwn == false and handlers[1]:find("LumoraSearchTabAction", 1, true), tostring(handlers[1]))
ok, text, bound = CONFIGURE(exp.widget, bridge.object, false)
assert(ok == true and text == nil and bound == false, tostring(text))
assert(shape(exp) == authored, "the game's bindings as authored:\n" .. shape(exp) .. "\n--\n" .. authored)
assert(handles(exp)[3] ~= before[3], "the Tab has a new handle")
assert(READY(exp.widget) == true)
assert(REMOVE(exp.widget) == true)
assert(#exp:bindings() == 0 and exp:unregister_misses() == 0, "removed with the game's current Tab handle")

-- Configure refusals keep the third result honest.
ok, text, bound = CONFIGURE(exp.widget, bridge.object, "yes")
assert(ok == false and text == "useTab must be boolean" and bound == false)
local other = Sim.expedition{palbox = box}
ok, text, bound = CONFIGURE(other.widget, bridge.object, true)
assert(ok == false and text == "Authored Expedition Tab is unavailable" and bound == false)

-- 5. The capture pause: the program's own Tab registration is never recorded as the game's.
assert(exp:open{} == true and READY(exp.widget) == true)
assert(TAB_BIND(exp.widget, bridge.object) == true)
assert(READY(exp.widget) == true, "the program's UITab did not disturb the cycle")
assert(TAB_RELEASE() == true)
ok, text, bound = CONFIGURE(exp.widget, bridge.object, true)
assert(ok and bound)
ok, text, bound = CONFIGURE(exp.widget, bridge.object, false)
assert(ok and not bound)
assert(shape(exp) == authored, "the record still holds the game's Tab")
expect("tab bind on another class", false, "unsupported Expedition Tab action owner class", TAB_BIND(Sim.condenser{palbox = box}.widget, bridge.object))
expect("tab bind, bridge without the function", false, "Expedition Tab action bridge function contract mismatch",
       TAB_BIND(exp.widget, Sim.bridge{tab = "missing"}.object))

-- 6. Capture order tables through the hook.
for _, case in ipairs({
  {{"UICancel", "UIEscape", "UITab"}, true},
  {{"UIEscape", "UICancel", "UITab"}, false},            -- Escape outside the cycle: swallowed
  {{"UICancel", "UICancel", "UIEscape", "UITab"}, true},  -- a second Cancel restarts
  {{"UICancel", "UIEscape", "UITab", "UITab"}, true},     -- a further Tab is ignored
  {{"UICancel", "UIEscape", "UIEscape", "UITab"}, false}, -- a duplicate discards the cycle
  {{"UICancel", "UITab"}, false},
}) do
  assert(exp:open{order = case[1]} == true)
  assert(READY(exp.widget) == case[2], table.concat(case[1], ","))
end

-- 7. The Lua path: a hook of the mod's own hands each registration over with the return wrapper.
assert(CAPTURE_RELEASE() == true)
Sim.tick()
assert(#capture_hooks() == 0)
local answers, kept = {}, nil
local function lua_capture(order, change)
  answers = {}
  exp:open{order = order, on_register = function(action, returnParam, widget)
    kept = returnParam
    local wrapper = change and Sim.rewrap(returnParam, change) or returnParam
    answers[#answers + 1] = {CAPTURE(widget, action, wrapper)}
  end}
  return answers
end
local a = lua_capture({"UICancel", "UIEscape", "UITab"})
for i = 1, 3 do assert(a[i][1] == true, tostring(a[i][2])) end
assert(READY(exp.widget) == false, "no authored Tab record through the Lua path")
assert(REMOVE(exp.widget, true) == true, "the cycle itself is complete")
for _, case in ipairs({
  {{"UIEscape"}, nil, "Expedition action arrived outside its UICancel Setup cycle"},
  {{"UICancel", "UICancel"}, nil, true},
  {{"UICancel", "UIEscape", "UITab", "UITab"}, nil, "Duplicate Expedition action in one Setup cycle"},
  {{"UICancel"}, {struct = "other"}, "RegisterActionBinding return wrapper contract mismatch"},
  {{"UICancel"}, {property = false}, "RegisterActionBinding return wrapper contract mismatch"},
  {{"UICancel"}, {address = false}, "RegisterActionBinding return wrapper contract mismatch"},
  {{"UICancel"}, {property = "handle_param"}, "RegisterActionBinding return contract mismatch"},
}) do
  a = lua_capture(case[1], case[2])
  local last = a[#a]
  if case[3] == true then assert(last[1] == true, tostring(last[2]))
  else expect(table.concat(case[1], ","), false, case[3], last[1], last[2]) end
end
expect("a kept wrapper", false, "RegisterActionBinding return wrapper contract mismatch", CAPTURE(exp.widget, "UICancel", kept))
exp:open{order = {"UICancel"}, on_register = function(_, returnParam, widget)
  answers = {CAPTURE(widget, "UIOther", returnParam)}
end}
expect("another key", false, "Unsupported Expedition action key", answers[1], answers[2])
expect("action not a string", false, "action must be a string", CAPTURE(exp.widget, 7, kept))
local ok2, e2 = pcall(Sim.rewrap, kept, {struct = "mine"})
assert(not ok2 and tostring(e2):find("Sim.rewrap", 1, true))

-- Discard: another widget's request is refused while the cycle is this widget's.
lua_capture({"UICancel"})
assert(DISCARD(other.widget) == false and DISCARD(exp.widget) == true and DISCARD() == true)
expect("remove count", false, "ReleaseExpeditionActions expects owner and optional preserveTab", REMOVE())
expect("preserveTab kind", false, "preserveTab must be boolean", REMOVE(exp.widget, "no"))

-- 8. A destroyed widget: the cycle is stale, the capture refuses it, nothing crashes.
assert(CAPTURE_BIND(exp.widget) == true)
assert(exp:open{} == true and READY(exp.widget) == true)
Sim.destroy(exp.widget)
assert(READY(exp.widget) == false)
expect("destroyed widget", false, STALE, REMOVE(exp.widget))
assert(CAPTURE_BIND(exp.widget) == false)
assert(CAPTURE_RELEASE() == true)
Sim.tick()
assert(#Sim.dead_calls() == 0, "no game call on a destroyed object")
print("expedition actions: ok")
