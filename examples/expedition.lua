-- The Expedition screen with the search, run by lumora-host against the simulated game: the
-- screen's Setup is captured as it happens, the search takes the Tab key, and when the search
-- closes the game's own Tab comes back exactly as the game had registered it.
--   scripts/run.sh examples/expedition.lua

local box = Sim.palbox{slots = 60, occupied = 1.0}
local expedition = Sim.expedition{palbox = box}
local bridge = Sim.bridge{}   -- the mod's object whose "LumoraSearchTabAction" the Tab key calls

local function tab_handler()
  local _, handlers = expedition:press("UITab")
  return handlers[1]
end

-- 1. Before the screen opens, the mod asks to capture its action registrations.
assert(LumoraSearchNativeBindExpeditionActionCapture(expedition.widget))

-- 2. The game's Setup registers Cancel, Escape and Tab; the capture records them.
expedition:open{}
assert(LumoraSearchNativeExpeditionActionsReady(expedition.widget))
print("the game's Tab calls " .. tab_handler())

-- 3. The search opens: its Tab replaces the game's.
local ok, why, bound = LumoraSearchNativeConfigureExpeditionTab(expedition.widget, bridge.object, true)
assert(ok and bound, why)
print("with the search open, Tab calls " .. tab_handler())

-- 4. The search closes: the game's Tab is registered again with the game's own inputs.
ok, why, bound = LumoraSearchNativeConfigureExpeditionTab(expedition.widget, bridge.object, false)
assert(ok and not bound, why)
print("after the search closed, Tab calls " .. tab_handler())
assert(tab_handler() == "WBP_PalExpedition_C:OnTab")
assert(expedition:unregister_misses() == 0)

-- 5. The mod lets go of the capture; the hook leaves at the next engine tick.
assert(LumoraSearchNativeReleaseExpeditionActionCapture())
Sim.tick()
