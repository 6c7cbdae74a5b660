-- Search the Palbox and show the results in the game's own box list, run by lumora-host against
-- the simulated game: the snapshot is built a little every frame, a query answers a page of
-- matches, and the page is published into the list, which keeps it while the search is open.
--   scripts/run.sh examples/search.lua

-- 1. The snapshot: Begin once, then one Step a frame within a budget of microseconds.
local GENERATION = 1
local box = Sim.palbox{slots = 150, occupied = 1.0}
for i = 0, 4 do box:rename(i, "Marsh " .. i) end
local status = LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, GENERATION, "en", 0)
while status.status == "building" do
  status = LumoraSearchNativeStep(GENERATION, 1000, box.database)
  Sim.tick()
end
assert(status.status == "ready", tostring(status.reason))
print(string.format("snapshot ready: %d creatures, revision %d", status.records, status.revision))

-- 2. A query: category, comma-separated terms, a page of 30.
local page = LumoraSearchNativeQuery(GENERATION, "name", "marsh", 0)
assert(page.status == "ready", tostring(page.reason))
print(string.format("name \"marsh\": %d matches on %d page(s)", page.total, page.pageCount))
for _, r in ipairs(page.results) do print(string.format("  box page %d, slot %d: %s", r.page, r.slotIndex, r.nickname)) end
assert(page.total == 5)

-- 3. Publish the page into the box list, and hold the list's own paging back while it shows it.
local list = Sim.result_surface{children = 30}
assert(LumoraSearchNativePublishResultSlots(list.widget, GENERATION, "name", "marsh", 0, page.revision, false))
assert(LumoraSearchNativeBindResultSurface(list.widget))
local shown = 0
for _, child in ipairs(list:children()) do if child.visible then shown = shown + 1 end end
print(string.format("the list shows %d children; the game pages it: %s", shown, list:page(1) and "paged" or "held back"))
assert(shown == 5)

-- 4. The search closes: let go of the list.
assert(LumoraSearchNativeReleaseResultSurface())
Sim.tick()
