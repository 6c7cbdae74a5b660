-- The panel detail action from Lua: the player's key opens the right creature on the Expedition
-- and the condenser for every slot shape, every refusal with its text, the counters, round trips
-- that leave the game's bindings as they were, re-entry from inside the detail screen, and the
-- Lua stop of the detail probe.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local lib = dofile(here .. "snapshot_lib.lua")

local BIND = LumoraSearchNativeBindPanelDetailAction
local REFRESH = LumoraSearchNativeRefreshPanelDetailAction
local EXECUTE = LumoraSearchNativeExecutePanelDetailAction
local RELEASE = LumoraSearchNativeReleasePanelDetailAction
local ACTIVE = LumoraSearchNativePanelDetailActionActive
local COUNTERS = LumoraSearchNativeTakePanelDetailCounters
local ACTION = "PalBoxDetailStatus"

local check = dofile(here .. "check_lib.lua")
local expect = check.expect

local box = Sim.palbox{slots = 90, occupied = 1.0}
for i = 0, 19 do box:rename(i, "Tagged" .. i) end
assert(lib.build(box, 1, 2000).status == "ready")
local page = LumoraSearchNativeQuery(1, "name", "tagged", 0)
assert(page.total == 20)
local hud = Sim.hud{}

-- The bridge: the game runs its "LumoraPalboxViewDetailAction" when the player presses the key;
-- the Lua side executes the action there, as a mod does.
local executing_owner
local answers = {}
local bridge = Sim.bridge{on_call = function(name)
  if name == "LumoraPalboxViewDetailAction" then answers[#answers + 1] = {EXECUTE(executing_owner)} end
end}

local function open(make)
  local owner = make{palbox = box}
  assert(LumoraSearchNativePublishResultSlots(owner.surface.widget, 1, "name", "tagged", 0, page.revision, false))
  return owner
end
local expedition = open(Sim.expedition)
local condenser = open(Sim.condenser)

-- 1. The key opens the creature the hovered child shows, on both owners.
for _, owner in ipairs({expedition, condenser}) do
  executing_owner = owner.widget
  for _, k in ipairs({1, 7, 20}) do
    owner:hover(k)
    assert(BIND(owner.widget, owner.surface:children()[k].widget, bridge.object) == true)
    assert(ACTIVE() == true)
    answers = {}
    local before = #hud:shown()
    owner:press(ACTION)
    assert(#answers == 1 and answers[1][1] == true, tostring(answers[1] and answers[1][2]))
    local shown = hud:shown()
    assert(#shown == before + 1)
    local last = shown[#shown]
    assert(last.type == 2 and last.owner == owner.widget, tostring(last.type))
    assert(last.stableId == box:creature(k - 1).stableId, k)
  end
end

-- 2. Every slot shape opens its creature; a handle of another class is refused.
executing_owner = expedition.widget
for _, shape in ipairs({"return", "out", "self_handle", "handle_property", "individual", "other_handle_class"}) do
  local slot = Sim.slot_widget{palbox = box, index = 11, shape = shape}
  expedition:hover(slot.widget or slot)
  local widget = slot.widget or slot
  assert(BIND(expedition.widget, widget, bridge.object) == true, shape)
  answers = {}
  local before = #hud:shown()
  expedition:press(ACTION)
  if shape == "other_handle_class" then
    expect(shape, false, "monster-detail IndividualHandle type mismatch", answers[1][1], answers[1][2])
    assert(#hud:shown() == before)
  else
    assert(answers[1][1] == true, shape .. ": " .. tostring(answers[1][2]))
    assert(hud:shown()[before + 1].stableId == box:creature(11).stableId, shape)
  end
end

-- 3. Bind refusals.
local dead_slot = expedition.surface:children()[30].widget
Sim.destroy(dead_slot)
local child = expedition.surface:children()[2].widget
local bind_refusals = {
  {"owner not userdata", {1, child, bridge.object}, "actionOwner must be full userdata"},
  {"slot not userdata", {expedition.widget, "slot", bridge.object}, "slot must be full userdata"},
  {"bridge not userdata", {expedition.widget, child, {}}, "bridge must be full userdata"},
  {"null owner", {Sim.userdata(nil, 0), child, bridge.object}, "detail action owner, slot, or bridge is null"},
  {"destroyed slot", {expedition.widget, dead_slot, bridge.object}, "detail action owner, slot, or bridge is stale"},
  {"merchant display", {Sim.merchant{}.widget, child, bridge.object}, "unsupported detail action owner class"},
  {"a list widget", {expedition.surface.widget, child, bridge.object}, "unsupported detail action owner class"},
  {"bridge without the function", {expedition.widget, child, Sim.bridge{detail = "missing"}.object}, "detail action bridge function contract mismatch"},
  {"bridge function with a return", {expedition.widget, child, Sim.bridge{detail = "returns"}.object}, "detail action bridge function contract mismatch"},
}
for _, case in ipairs(bind_refusals) do expect(case[1], false, case[3], BIND(case[2][1], case[2][2], case[2][3])) end
expect("bind count", false, "LumoraSearchNativeBindPanelDetailAction received an invalid argument count", BIND(expedition.widget, child))
-- The owner-class and bridge checks come before the release: the earlier binding is still in force.
assert(ACTIVE() == true)
-- The delegate's signature is checked after the release: that refusal leaves nothing bound.
expect("bridge function with a parameter", false, "detail action delegate signature mismatch",
       BIND(expedition.widget, child, Sim.bridge{detail = "param"}.object))
assert(ACTIVE() == false)
-- A condenser with its base Pal chosen: bind and execute refuse.
condenser:set_base(3)
expect("condenser with a base", false, "condenser base Pal is already selected", BIND(condenser.widget, condenser.surface:children()[1].widget, bridge.object))
assert(ACTIVE() == false, "a failure after the release leaves nothing bound")
condenser:set_base(nil)

-- 4. Execute refusals; the binding stays as it was.
expedition:hover(4)
assert(BIND(expedition.widget, expedition.surface:children()[4].widget, bridge.object) == true)
local function execute_refusal(label, text, before, after)
  before()
  expect(label, false, text, EXECUTE(expedition.widget))
  after()
  assert(ACTIVE() == true, label)
end
expect("other owner's widget", false, "detail action ownership is stale", EXECUTE(condenser.widget))
execute_refusal("not hovered", "detail action slot is no longer hovered", function() expedition:hover(5) end, function() expedition:hover(4) end)
execute_refusal("not active", "detail action owner is not active", function() expedition:set_activated(false) end, function() expedition:set_activated(true) end)
execute_refusal("lifting", "detail UI is blocked while lifting", function() hud:set_lifting(true) end, function() hud:set_lifting(false) end)
for _, case in ipairs({
  {{service = false}, "detail HUD lift contract is unavailable"},
  {{liftModel = false}, "detail HUD lift contract is unavailable"},
  {{dispatch = "null"}, "monster-detail dispatch parameter was not created"},
  {{dispatch = "not_object"}, "monster-detail dispatch parameter was not created"},
}) do
  hud = Sim.hud(case[1])
  expect("hud " .. case[2], false, case[2], EXECUTE(expedition.widget))
end
hud = Sim.hud{paramOrder = "reversed"}
assert(EXECUTE(expedition.widget) == true, "the dispatch function's inputs in the other order")
assert(hud:shown()[1].stableId == box:creature(3).stableId)
hud = Sim.hud{}
expect("execute count", false, "LumoraSearchNativeExecutePanelDetailAction received an invalid argument count", EXECUTE())

-- Refresh: another slot on the bound owner; false for another owner.
assert(REFRESH(expedition.widget, expedition.surface:children()[6].widget) == true)
expedition:hover(6)
assert(EXECUTE(expedition.widget) == true and hud:shown()[1].stableId == box:creature(5).stableId)
assert(REFRESH(condenser.widget, condenser.surface:children()[6].widget) == false)
expect("refresh null", false, "detail action owner or slot is null", REFRESH(expedition.widget, Sim.userdata(nil, 0)))
expect("refresh stale", false, "detail action owner or slot is stale", REFRESH(expedition.widget, dead_slot))

-- 5. Re-entry from inside the detail screen: even a release and bind there cannot open a second one.
local inner = {}
hud:on_show_ui(function()
  inner[#inner + 1] = {EXECUTE(expedition.widget)}
  assert(RELEASE() == true)
  assert(BIND(expedition.widget, expedition.surface:children()[6].widget, bridge.object) == true)
  inner[#inner + 1] = {EXECUTE(expedition.widget)}
end)
assert(EXECUTE(expedition.widget) == true)
assert(#inner == 2)
for _, r in ipairs(inner) do expect("re-entry", false, "detail action is already executing", r[1], r[2]) end
hud:on_show_ui(nil)
assert(EXECUTE(expedition.widget) == true, "executing is cleared when the outer execute returns")

-- 6. Counters and round trips: the widget's bindings are as they were, no unregistration missed.
assert(RELEASE() == true)
COUNTERS()
local authored = #expedition:bindings()
assert(BIND(expedition.widget, expedition.surface:children()[1].widget, bridge.object) == true)
assert(BIND(expedition.widget, expedition.surface:children()[2].widget, bridge.object) == true)
local c = COUNTERS()
assert(c.bindCalls == 2 and c.reusedBindings == 1 and c.registrations == 1 and c.registrationAttempts == 1, "reuse")
local own = expedition:bindings(ACTION)
assert(#own == 1 and own[1].object == bridge.object and own[1]["function"] == "LumoraPalboxViewDetailAction"
       and own[1].display == true and own[1].event == 1)
local other_bridge = Sim.bridge{}
assert(BIND(expedition.widget, expedition.surface:children()[2].widget, other_bridge.object) == true)
c = COUNTERS()
assert(c.unregistrations == 1 and c.registrations == 1 and c.releaseCalls == 1, "a new bridge registers again")
assert(#expedition:bindings(ACTION) == 1 and expedition:bindings(ACTION)[1].object == other_bridge.object)
assert(RELEASE() == true and RELEASE() == true)
c = COUNTERS()
assert(c.releaseCalls == 2 and c.emptyReleases == 1 and c.unregistrations == 1, "an empty release")
c = COUNTERS()
for _, v in pairs(c) do assert(v == 0, "taken twice: zeros") end
assert(#expedition:bindings() == authored and expedition:unregister_misses() == 0)

-- Release after the owner was destroyed: the handle is dropped without a game call.
local doomed = open(Sim.expedition)
doomed:hover(1)
assert(BIND(doomed.widget, doomed.surface:children()[1].widget, bridge.object) == true)
COUNTERS()
Sim.destroy(doomed.widget)
assert(ACTIVE() == false)
assert(RELEASE() == true)
c = COUNTERS()
assert(c.unregistrations == 0 and c.releaseCalls == 1 and c.emptyReleases == 0)

-- 7. From a coroutine and under pcall.
local co = coroutine.wrap(function()
  expedition:hover(8)
  assert(BIND(expedition.widget, expedition.surface:children()[8].widget, bridge.object) == true)
  coroutine.yield()
  return EXECUTE(expedition.widget)
end)
co()
assert(co() == true)
local ok, r1, r2 = pcall(EXECUTE, condenser.widget)
assert(ok and r1 == false and r2 == "detail action ownership is stale")

-- 8. The detail probe's Lua stop releases only the panel detail action.
assert(ACTIVE() == true)
Sim.lua_stop("LumoraFDetailSeamProbe")
assert(ACTIVE() == false and #expedition:bindings(ACTION) == 0 and expedition:unregister_misses() == 0)
assert(LumoraSearchNativeQuery(1, "name", "tagged", 0).status == "ready", "the snapshot is untouched")

assert(#Sim.dead_calls() == 0, "no game call on a destroyed object")
print("panel detail action: ok")
