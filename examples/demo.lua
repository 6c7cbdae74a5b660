-- What a Lua mod does with the native search API, run by lumora-host against the simulated game:
-- build a snapshot of the Palbox a little every frame, keep it current after a rename, search it,
-- show results in the game's lists, and sit at the Expedition and the condenser with the search
-- open; at the end the Lua side stops and the game is left as it was.

local caps = LumoraSearchNativeCapabilities()
print(string.format("native search API %d (%s), pages of %d", caps.apiVersion, caps.buildId, caps.pageSize))
print("settings input library: " .. tostring(LumoraNativeSettingsInputPath()))

-- The snapshot build ----------------------------------------------------------------------------

local BUDGET_US = 2000
local GENERATION = 1
local box = Sim.palbox{}
print(string.format("Palbox: %d slots", box:count()))

local status = LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, GENERATION, "en", 0)
local frames = 0
while status.status == "building" do
  status = LumoraSearchNativeStep(GENERATION, BUDGET_US, box.database)
  frames = frames + 1
  Sim.tick()
  if frames % 10 == 0 and status.status == "building" then print(string.format("  frame %d: building", frames)) end
end
print(string.format("read %d of %d slots in %d frames at %d us a frame", status.processed or 0,
  status.totalSlots or 0, frames, BUDGET_US))

print(string.format("status %s: %d records, revision %d", status.status, status.records or 0, status.revision or 0))
if status.status ~= "ready" then error("the build did not reach ready: " .. tostring(status.reason)) end
print(string.format("  topology digest %s, content digest %s", status.topologyDigest, status.contentDigest))
print(string.format("  %d frames (%d steps); %d us active, longest step %d us; publish %d us",
  frames, status.stepCount, status.activeMicroseconds, status.maxStepMicroseconds, status.publishMicroseconds))
print(string.format("  species cache: %d hits, %d misses", status.speciesMetadataHits, status.speciesMetadataMisses))

-- A rename, reconciled in place --------------------------------------------------------------------

local slot = 0
while not box:creature(slot) do slot = slot + 1 end
local before = box:creature(slot)
box:rename(slot, "Demo Star")
local reconciled = LumoraSearchNativeReconcileParameter(GENERATION, box:parameter(slot))
print(string.format("renamed slot %d from %q to %q: %s, changedName %s, revision %d -> %d", slot, before.nickname,
  box:creature(slot).nickname, reconciled.status, tostring(reconciled.changedName), status.revision, reconciled.revision))

-- Queries ------------------------------------------------------------------------------------------
-- A few searches of each category over the snapshot built above, each page printed as a table.

local function show_query(category, query)
  local page, shown = 0, nil
  repeat
    local result = LumoraSearchNativeQuery(GENERATION, category, query, page)
    if result.status ~= "ready" then error(string.format("%s %q: %s", category, query, tostring(result.reason))) end
    if page == 0 then
      print(string.format("%s %q: %d matches, %d page(s), revision %d%s", category, query, result.total,
        result.pageCount, result.revision, result.restoreNativePage and ", restore the native page" or ""))
    end
    for _, r in ipairs(result.results) do
      if not shown then
        print(string.format("  %4s %4s %6s  %-16s %s", "page", "slot", "number", "species", "nickname"))
        shown = true
      end
      print(string.format("  %4d %4d %6s  %-16s %s", r.page, r.slotIndex, r.number, r.speciesName, r.nickname))
    end
    page = page + 1
  until page >= result.pageCount
end

show_query("number", "007, 105")
show_query("name", "fluffy")
show_query("name", "\u{3082}\u{3075}\u{ff0c}\u{3055}\u{304f}")  -- Japanese nicknames, fullwidth comma
show_query("name", "RENÉE, zoë")
show_query("partner", "lucky spark")
show_query("active", "draco breath, ignis")
show_query("passive", "ice boost i, water boost, dark drop")
show_query("passive", " , ")

-- Publication into the game's list --------------------------------------------------------------
-- The first page of a name search handed to the Palbox list widget, which keeps it while the
-- game tries to page the list; then what the list shows.

local list = Sim.result_surface{children = 30}
local first = LumoraSearchNativeQuery(GENERATION, "name", "fluffy", 0)
print(string.format("publish name \"fluffy\" page 0 (%d results): %s", #first.results,
  tostring(LumoraSearchNativePublishResultSlots(list.widget, GENERATION, "name", "fluffy", 0, first.revision, false))))
print("bind the list: " .. tostring(LumoraSearchNativeBindResultSurface(list.widget)))
print("the game pages the list: " .. (list:page(1) and "paged" or "held back"))
local visible = 0
print(string.format("  %5s %4s %4s  %s", "child", "page", "slot", "nickname"))
for i, child in ipairs(list:children()) do
  if child.visible then
    visible = visible + 1
    for flat = 0, box:count() - 1 do
      if box:slot(flat) == child.slot then
        print(string.format("  %5d %4d %4d  %s", i, flat // 30, flat % 30 + 1, box:creature(flat).nickname))
      end
    end
  end
end
print(string.format("the list shows %d of %d children, %d slot map pairs", visible, #list:children(), #list:map()))
LumoraSearchNativeReleaseResultSurface()
Sim.tick()

-- One sitting at the Expedition and the condenser ------------------------------------------------
-- The player opens the Expedition with the search: the game's Setup is captured, the search takes
-- the Tab key, a result's detail key opens the creature and the player comes back; then the
-- condenser's "select page" takes the results shown. At the end the Lua side stops, and the
-- game is left as it was.

local hud = Sim.hud{}
local expedition = Sim.expedition{palbox = box}
local bridge = Sim.bridge{on_call = function(name)
  if name == "LumoraPalboxViewDetailAction" then assert(LumoraSearchNativeExecutePanelDetailAction(expedition.widget)) end
end}
local results = LumoraSearchNativeQuery(GENERATION, "name", "fluffy", 0)
assert(LumoraSearchNativeBindExpeditionActionCapture(expedition.widget))
assert(expedition:open{})
local ok, why = LumoraSearchNativeConfigureExpeditionTab(expedition.widget, bridge.object, true)
assert(ok, why)
local _, handlers = expedition:press("UITab")
print("Expedition: the Tab key calls " .. handlers[1])
assert(LumoraSearchNativePublishResultSlots(expedition.surface.widget, GENERATION, "name", "fluffy", 0,
  results.revision, false))
expedition:hover(1)
assert(LumoraSearchNativeBindPanelDetailAction(expedition.widget, expedition.surface:children()[1].widget, bridge.object))
assert(LumoraSearchNativeBindDetailReturnActivation(expedition.widget))
expedition:press("PalBoxDetailStatus")
local first_flat = results.results[1].page * 30 + results.results[1].slotIndex - 1
print(string.format("the detail key opens %s, creature %s", results.results[1].nickname, hud:shown()[1].stableId))
assert(hud:shown()[1].stableId == box:creature(first_flat).stableId)
hud:close_detail()
print("back from the detail screen: " .. tostring(LumoraSearchNativeTakeDetailReturnActivation(expedition.widget)))

local condenser = Sim.condenser{palbox = box}
assert(LumoraSearchNativePublishResultSlots(condenser.surface.widget, GENERATION, "name", "fluffy", 0, results.revision, false))
condenser:set_base(first_flat)
assert(LumoraSearchNativeBindCondenserBulkSelection(condenser.widget, condenser.searchInput.widget))
assert(LumoraSearchNativePrepareCondenserBulkSelection(condenser.widget, condenser.surface.widget))
assert(LumoraSearchNativeActivateCondenserBulkSelection(condenser.widget, condenser.surface.widget))
condenser:page_select()
print(string.format("condenser: \"select page\" took %d of the %d results shown (the base Pal stays out)",
  #condenser:resources(), #results.results))
assert(#condenser:resources() == #results.results - 1)

Sim.lua_stop()
Sim.tick()
local kept = {}
for _, cb in ipairs(Sim.callbacks()) do kept[#kept + 1] = cb.hook end
local tab = expedition:bindings("UITab")[1]
print(string.format("after the Lua stop: host callbacks %s; the Expedition's Tab calls %s again; search bindings %d; "
  .. "unregistrations missed %d; calls on destroyed objects %d", #kept > 0 and table.concat(kept, ", ") or "none",
  tab and tab["function"] or "nothing", #expedition:bindings("PalBoxDetailStatus"), expedition:unregister_misses(),
  #Sim.dead_calls()))
assert(#kept == 1 and kept[1] == "CondenserSearchBulkSelection", "only the condenser's bulk selection stays bound")
assert(tab and tab["function"] == "OnTab" and expedition:unregister_misses() == 0 and #Sim.dead_calls() == 0)
