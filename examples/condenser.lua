-- The condenser screen with search results, run by lumora-host against the simulated game:
-- search the Palbox, show the first page in the condenser's Pal list, and let the condenser's
-- "select page" button pick the results shown (never the base Pal) as material.
--   scripts/run.sh examples/condenser.lua

-- 1. A snapshot of the box, built a little every frame.
local GENERATION = 1
local box = Sim.palbox{slots = 120, occupied = 1.0}
for i = 0, 11 do box:rename(i, "Ember " .. i) end
local status = LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, GENERATION, "en", 0)
while status.status == "building" do
  status = LumoraSearchNativeStep(GENERATION, 2000, box.database)
  Sim.tick()
end
assert(status.status == "ready", tostring(status.reason))

-- 2. The player searches; the first page goes into the condenser's list.
local page = LumoraSearchNativeQuery(GENERATION, "name", "ember", 0)
print(string.format("search \"ember\": %d matches", page.total))
local condenser = Sim.condenser{palbox = box}
local list = condenser.surface
assert(LumoraSearchNativePublishResultSlots(list.widget, GENERATION, "name", "ember", 0, page.revision, false))

-- 3. The player picks a base Pal (the game disables its slot) and one Pal as material by hand.
condenser:set_base(3)
condenser:click(1)
print(string.format("base: slot 3; material before: %d", #condenser:resources()))

-- 4. Bind the bulk selection to the condenser and its search box, then serve the shown results.
assert(LumoraSearchNativeBindCondenserBulkSelection(condenser.widget, condenser.searchInput.widget))
local ok, why = LumoraSearchNativePrepareCondenserBulkSelection(condenser.widget, list.widget)
assert(ok, why)
ok, why = LumoraSearchNativeActivateCondenserBulkSelection(condenser.widget, list.widget)
assert(ok, why)
print(string.format("base Pal shown in child %s", tostring(condenser:base_slot())))

-- 5. "Select page": the game's own page function is held back; the results shown are clicked.
condenser:clear_clicks()
condenser:page_select()
print(string.format("select page clicked %d slots; material now: %d; consumed list: %d widgets",
  #condenser:clicks(), #condenser:resources(), #condenser:consumed()))
assert(#condenser:resources() == page.total - 1, "every shown result but the base is material")

-- 6. "Unselect page" gives them all back; then the binding is released.
condenser:clear_clicks()
condenser:page_unselect()
print(string.format("unselect page clicked %d slots; material now: %d", #condenser:clicks(), #condenser:resources()))
assert(#condenser:resources() == 0)
assert(LumoraSearchNativeReleaseCondenserBulkSelection())
