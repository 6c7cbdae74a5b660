-- The detail return activation from Lua: the player opens a creature's detail screen from a panel
-- and comes back; the panel learns it once. Rebinding, another owner, the game's other widgets,
-- destroyed owners, the host refusing the post-hook, and calls from a coroutine, under pcall and
-- from another state.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local lib = dofile(here .. "snapshot_lib.lua")
local BIND = LumoraSearchNativeBindDetailReturnActivation
local TAKE = LumoraSearchNativeTakeDetailReturnActivation
local RELEASE = LumoraSearchNativeReleaseDetailReturnActivation

local function post_hooks()
  local out = {}
  for _, cb in ipairs(Sim.callbacks()) do
    if cb.kind == "InstancePostHook" then out[#out + 1] = cb end
  end
  return out
end

local box = Sim.palbox{slots = 30, occupied = 1.0}
local exp = Sim.expedition{palbox = box}
local cond = Sim.condenser{palbox = box}
local hud = Sim.hud{}
for i = 0, 9 do box:rename(i, "Tagged" .. i) end
assert(lib.build(box, 1, 2000).status == "ready")
local page = LumoraSearchNativeQuery(1, "name", "tagged", 0)
assert(LumoraSearchNativePublishResultSlots(exp.surface.widget, 1, "name", "tagged", 0, page.revision, false))

-- 1. The round trip: bind, the detail key opens the detail screen, the player leaves it.
local bridge = Sim.bridge{on_call = function(name)
  if name == "LumoraPalboxViewDetailAction" then assert(LumoraSearchNativeExecutePanelDetailAction(exp.widget)) end
end}
exp:hover(3)
assert(LumoraSearchNativeBindPanelDetailAction(exp.widget, exp.surface:children()[3].widget, bridge.object))
assert(BIND(exp.widget) == true)
assert(TAKE(exp.widget) == false, "nothing taken before the player came back")
exp:press("PalBoxDetailStatus")
assert(#hud:shown() == 1 and hud:shown()[1].owner == exp.widget, table.concat(bridge:errors(), "; "))
assert(TAKE(exp.widget) == false, "still on the detail screen")
assert(hud:close_detail() == true)
assert(TAKE(cond.widget) == false, "another object takes nothing")
assert(TAKE(exp.widget) == true, "the return is taken")
assert(TAKE(exp.widget) == false, "once")
assert(hud:close_detail() == true)
assert(TAKE(exp.widget) == false, "the take released the binding")
assert(LumoraSearchNativeReleasePanelDetailAction())
Sim.tick()
assert(#post_hooks() == 0, "the post-hook is gone on the tick after the take")

-- 2. Records, rebinding and other widgets of the same class.
local other = Sim.expedition{palbox = box}
assert(BIND(exp.widget))
assert(other:activate() == true)
assert(TAKE(exp.widget) == false, "ActivateWidget on another Expedition is not recorded")
assert(exp:activate())
assert(BIND(exp.widget), "bind again drops the record")
assert(TAKE(exp.widget) == false)
assert(exp:activate() and exp:activate())
assert(TAKE(exp.widget) == true and TAKE(exp.widget) == false)

-- 3. Another owner: the hook follows it (the Expedition and the condenser share ActivateWidget).
assert(BIND(exp.widget))
assert(BIND(cond.widget))
assert(exp:activate())
assert(TAKE(exp.widget) == false, "the first owner is no longer bound")
assert(cond:activate())
assert(TAKE(cond.widget) == true, "the new owner's return is seen")
local hooks = post_hooks()
assert(#hooks == 1 and hooks[1].instance == cond.widget)

-- 4. Release then bind before the tick keeps the hook and its id.
assert(BIND(cond.widget))
local id = post_hooks()[1].id
assert(RELEASE() == true and RELEASE() == true)
assert(BIND(cond.widget))
Sim.tick()
hooks = post_hooks()
assert(#hooks == 1 and hooks[1].id == id, "the same hook stays")
assert(cond:activate() and TAKE(cond.widget))

-- 5. A class with its own ActivateWidget: one function for the whole registration.
local twin = Sim.expedition{palbox = box, variant = "own_activate"}
assert(BIND(exp.widget))
assert(BIND(twin.widget) == false, "a different ActivateWidget while the hook is on the inherited one")
assert(exp:activate() and TAKE(exp.widget), "the binding in force is untouched")
assert(RELEASE())
Sim.tick()
assert(#post_hooks() == 0)
assert(BIND(twin.widget) == true, "after the removal the twin's function can be hooked")
assert(twin:activate() and TAKE(twin.widget))
Sim.tick()

-- 6. Refusals and dead objects.
for _, case in ipairs({
  {args = {nil}, text = "actionOwner must be full userdata"},
  {args = {42}, text = "actionOwner must be full userdata"},
}) do
  local ok, why = BIND(table.unpack(case.args, 1, 1))
  assert(ok == false and why == case.text, tostring(why))
end
local ok, why = BIND()
assert(ok == false and why == "LumoraSearchNativeBindDetailReturnActivation received an invalid argument count", why)
ok, why = RELEASE(1)
assert(ok == false and why == "LumoraSearchNativeReleaseDetailReturnActivation received an invalid argument count", why)
assert(BIND(Sim.userdata(nil, 0)) == false, "a null owner")
assert(BIND(box:slot(0)) == false, "an owner without ActivateWidget")
local doomed = Sim.expedition{palbox = box}
local doomed_widget = doomed.widget
Sim.destroy(doomed_widget)
assert(BIND(doomed_widget) == false, "a destroyed owner")
assert(BIND(exp.widget))
assert(exp:activate())
Sim.destroy(exp.widget)
assert(TAKE(exp.widget) == false, "a destroyed owner never matches a take")
assert(RELEASE())
Sim.tick()
Sim.refuse_registrations(1)
assert(BIND(cond.widget) == false, "the host refuses the post-hook")
assert(#post_hooks() == 0)
assert(BIND(cond.widget) == true)

-- 7. From a coroutine, under pcall and from another state.
local co = coroutine.wrap(function()
  assert(BIND(cond.widget))
  coroutine.yield()
  return TAKE(cond.widget)
end)
co()
assert(cond:activate())
assert(co() == true)
assert(select(2, pcall(BIND, cond.widget)) == true)
assert(cond:activate())
assert(select(2, pcall(TAKE, cond.widget)) == true)
assert(Sim.run_in_state(2, [[
  local box = Sim.palbox{slots = 30, occupied = 1.0}
  local c = Sim.condenser{palbox = box}
  assert(LumoraSearchNativeBindDetailReturnActivation(c.widget))
  assert(c:activate())
  return LumoraSearchNativeTakeDetailReturnActivation(c.widget)
]]) == true)
assert(RELEASE())
Sim.tick()
assert(#post_hooks() == 0)
assert(#Sim.dead_calls() == 0, "no game call on a destroyed object")
print("detail return: ok")
