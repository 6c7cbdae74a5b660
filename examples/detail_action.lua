-- The detail key on a search result, run by lumora-host against the simulated game: the
-- Expedition's list shows search results; the player hovers one and presses the game's detail
-- key, which the mod binds to its own bridge object; the mod opens the game's creature detail
-- screen for that result, and learns when the player comes back.
--   scripts/run.sh examples/detail_action.lua

local GENERATION = 1
local box = Sim.palbox{slots = 60, occupied = 1.0}
for i = 10, 12 do box:rename(i, "Bolt " .. i) end
local status = LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, GENERATION, "en", 0)
while status.status == "building" do status = LumoraSearchNativeStep(GENERATION, 2000, box.database) end
assert(status.status == "ready", tostring(status.reason))

-- 1. The Expedition shows the results of "bolt".
local hud = Sim.hud{}
local expedition = Sim.expedition{palbox = box}
local page = LumoraSearchNativeQuery(GENERATION, "name", "bolt", 0)
assert(LumoraSearchNativePublishResultSlots(expedition.surface.widget, GENERATION, "name", "bolt", 0, page.revision, false))

-- 2. The bridge: an object of the mod's whose "LumoraPalboxViewDetailAction" the game runs when
--    the player presses the detail key. There the mod asks for the detail screen.
local bridge = Sim.bridge{on_call = function(name)
  if name == "LumoraPalboxViewDetailAction" then
    local ok, why = LumoraSearchNativeExecutePanelDetailAction(expedition.widget)
    print("open the detail screen: " .. tostring(ok) .. (why and (" (" .. why .. ")") or ""))
  end
end}

-- 3. The player hovers the second result: bind the key to that slot, and watch for the return.
expedition:hover(2)
assert(LumoraSearchNativeBindPanelDetailAction(expedition.widget, expedition.surface:children()[2].widget, bridge.object))
assert(LumoraSearchNativeBindDetailReturnActivation(expedition.widget))

-- 4. The key opens the creature the hovered child shows.
expedition:press("PalBoxDetailStatus")
local shown = hud:shown()[1]
print(string.format("the game shows the detail of %s", shown.stableId))
assert(shown.stableId == box:creature(page.results[2].page * 30 + page.results[2].slotIndex - 1).stableId)

-- 5. The player leaves the detail screen; the mod sees it once.
hud:close_detail()
print("back on the Expedition: " .. tostring(LumoraSearchNativeTakeDetailReturnActivation(expedition.widget)))

-- 6. The search closes: the game's own detail key is left as it was.
assert(LumoraSearchNativeReleasePanelDetailAction())
assert(#expedition:bindings("PalBoxDetailStatus") == 0 and expedition:unregister_misses() == 0)
Sim.tick()
