-- A full snapshot build from Lua: records, digests and counters agree with the box's own truth;
-- the status tables' shapes; Begin continuing the same build; an unloaded page; errors inside
-- Begin and Step reset the build but keep the published index; calls from a coroutine and
-- under pcall; reconcile after a rename.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local lib = dofile(here .. "snapshot_lib.lua")

local FULL_KEYS = "activeMicroseconds,activeSkillsReady,activeValues,contentDigest,generation,maxStepMicroseconds," ..
  "numberValues,occupiedRecords,partnerValues,passiveValues,processed,publishMicroseconds,records,revision," ..
  "speciesMetadataHits,speciesMetadataMisses,speciesValues,status,stepCount,topologyDigest,totalSlots,wallMicroseconds"

-- 1. The default box, built at 2000 microseconds a frame.
local box = Sim.palbox{}
local first = LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, 1, "en", 32)
assert(first.status == "building" and first.generation == 1 and lib.keys(first) == "generation,status", lib.keys(first))
local other = LumoraSearchNativeStep(2, 2000, box.database)
assert(other.status == "building" and other.generation == 1 and lib.keys(other) == "generation,status")
local status, steps = lib.build(box, 1, 2000)
assert(status.status == "ready", tostring(status.reason))
assert(lib.keys(status) == FULL_KEYS, lib.keys(status))

local records = lib.expected_records(box, 30, true)
local topology, content = lib.digests(records)
assert(status.records == #records, status.records .. " vs " .. #records)
assert(status.topologyDigest == topology, status.topologyDigest .. " vs " .. topology)
assert(status.contentDigest == content, status.contentDigest .. " vs " .. content)
for key, value in pairs(lib.counters(records)) do
  assert(status[key] == value, key .. ": " .. tostring(status[key]) .. " vs " .. value)
end
assert(status.processed == 960 and status.totalSlots == 960 and status.activeSkillsReady == true)
assert(status.revision >= 1 and status.stepCount >= steps and status.stepCount > 0)
assert(status.speciesMetadataHits + status.speciesMetadataMisses == #records)
assert(status.maxStepMicroseconds <= status.activeMicroseconds and status.wallMicroseconds >= 0)
print(string.format("built %d records in %d frames, %d us active, longest step %d us", status.records, steps,
  status.activeMicroseconds, status.maxStepMicroseconds))
local revision = status.revision

-- 2. Begin continuing the same build answers at once, without a step.
local again = LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, 1, "en", 0, "active")
assert(again.status == "ready" and again.stepCount == status.stepCount and again.contentDigest == content)

-- 3. Errors inside Begin and Step: one table, the build reset, the index and revision kept.
local failures = {
  { function() return LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, 2, "en") end,
    "LumoraSearchNativeBegin received an invalid argument count" },
  { function() return LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, 2, "en", -1) end,
    "expectedPages is outside the supported range" },
  { function() return LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, 2, "en", 2147483648) end,
    "expectedPages is outside the supported range" },
  { function() return LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, 2, "en", 0, "Active") end,
    "unknown Palbox search category" },
  { function() return LumoraSearchNativeBegin(box.storage, {}, box.hudService, 2, "en", 0) end,
    "worldContext must be full userdata" },
  { function() return LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, 2.0, "en", 0) end,
    "generation must be an integer" },
  { function() return LumoraSearchNativeStep(1, 100.5, box.database) end, "budgetMicroseconds must be an integer" },
  { function() return LumoraSearchNativeStep(1, 100, "database") end, "database must be full userdata" },
}
for _, case in ipairs(failures) do
  -- Rebuild to "ready" (answered at once while the build stands), then fail.
  local ready = lib.build(box, 3, 2000)
  assert(ready.status == "ready" and ready.revision == revision and ready.contentDigest == content)
  assert(select("#", case[1]()) == 1)
  local failed = case[1]()
  assert(failed.status == "unavailable" and failed.reason == case[2], tostring(failed.reason))
  assert(lib.keys(failed) == "reason,status")
  local after = LumoraSearchNativeStep(3, 100, box.database)
  assert(after.status == "empty" and after.generation == 0, after.status)
  assert(after.revision == revision and after.contentDigest == content and after.records == 0)
end

-- 4. From a coroutine, yielding between frames, and under pcall inside it.
local co = coroutine.create(function()
  local s = LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, 4, "en", 0, "passive")
  while s.status == "building" do
    coroutine.yield()
    local ok, result = pcall(LumoraSearchNativeStep, 4, 500, box.database)
    assert(ok)
    s = result
  end
  return s
end)
local ok, result = coroutine.resume(co)
while ok and coroutine.status(co) == "suspended" do ok, result = coroutine.resume(co) end
assert(ok, result)
assert(result.status == "ready" and result.activeSkillsReady == false)
local passive_records = lib.expected_records(box, 30, false)
local _, passive_content = lib.digests(passive_records)
assert(result.contentDigest == passive_content and result.revision == revision + 1)

-- 5. Reconcile after a rename (the build now has no active skills).
local target
for i = 0, 959 do if box:creature(i) then target = i break end end
box:rename(target, "Nöel 🐑")
local stale = LumoraSearchNativeReconcileParameter(3, box:slot(target))
assert(stale.status == "stale" and stale.revision == revision + 1)
local hint = LumoraSearchNativeCaptureSlotHint(4, box:slot(target))
assert(hint.status == "captured" and lib.keys(hint) == "revision,status")
local bad = LumoraSearchNativeCaptureNicknameHint(4, box:slot(target), "\xff")
assert(bad.status == "unavailable" and bad.reason == "query is not valid UTF-8")
local updated = LumoraSearchNativeReconcileParameter(4, box:slot(target))
assert(updated.status == "updated" and updated.changedName and not updated.changedStorage)
assert(updated.revision == revision + 2)
assert(lib.keys(updated) == "changedActive,changedName,changedPassive,changedStorage,revision,status")
local storage = LumoraSearchNativeReconcileStorage(4, box.database)
assert(storage.status == "unchanged", storage.status)
local _, renamed_content = lib.digests(lib.expected_records(box, 30, false))
local check = LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, 4, "en", 0, "passive")
assert(check.status == "ready" and check.contentDigest == renamed_content)
assert(LumoraSearchNativeFilterIsDefault(box.worldContext, box.hudService) == true)
local custom = Sim.palbox{ slots = 60, filter = "custom" }
assert(LumoraSearchNativeFilterIsDefault(custom.worldContext, custom.hudService) == false)

-- 6. An unloaded page: "hydration_required" with the missing pages and no "processed".
local partial = Sim.palbox{ slots = 150, unloadedPages = { 2, 4 }, occupied = 1.0 }
local hydration = lib.build(partial, 5, 2000)
assert(hydration.status == "hydration_required" and hydration.reason == "page_data_incomplete")
assert(lib.keys(hydration) == "generation,missingPages,reason,status,totalSlots", lib.keys(hydration))
assert(#hydration.missingPages == 2 and hydration.missingPages[1] == 2 and hydration.missingPages[2] == 4)
assert(hydration.processed == nil and hydration.totalSlots == 150)
partial:load_pages()
local loaded = lib.build(partial, 6, 2000)
assert(loaded.status == "ready" and loaded.records == 150)
local _, loaded_content = lib.digests(lib.expected_records(partial, 30, true))
assert(loaded.contentDigest == loaded_content)

-- 7. Invalidate resets and answers true; a reason word in the full table.
assert(LumoraSearchNativeInvalidate(1, 2, 3) == true)
local empty = LumoraSearchNativeStep(6, 100, partial.database)
assert(empty.status == "empty" and empty.revision == loaded.revision)
local english = Sim.palbox{ slots = 30, culture = "xx" }
local no_text = lib.build(english, 7, 2000, "xx")
assert(no_text.status == "unavailable" and no_text.reason == "localized_text_unavailable")
local with_reason = { "reason" }
for key in FULL_KEYS:gmatch("[^,]+") do with_reason[#with_reason + 1] = key end
table.sort(with_reason)
assert(lib.keys(no_text) == table.concat(with_reason, ","), lib.keys(no_text))
-- 8. Creatures moved between frames (the last occupied slot's creature into the first empty
-- slot, three times): the build re-checks what it read and publishes the final box.
local moving = Sim.palbox{ slots = 120, seed = 12, occupied = 0.6 }
local moved = LumoraSearchNativeBegin(moving.storage, moving.worldContext, moving.hudService, 8, "en", 0)
local frames = 0
while moved.status == "building" do
  moved = LumoraSearchNativeStep(8, 100, moving.database)
  frames = frames + 1
  -- Moves in the first frames, while the slots are still being read (what the re-check before
  -- publishing finds): a fast build may already be publishing by a later frame.
  if moved.status == "building" and frames <= 3 then
    local first_empty, last_occupied
    for i = 0, 119 do
      if not moving:creature(i) and not first_empty then first_empty = i end
      if moving:creature(i) then last_occupied = i end
    end
    if first_empty < last_occupied then moving:move(last_occupied, first_empty) end
  end
  Sim.tick()
end
assert(moved.status == "ready", tostring(moved.reason))
local moved_records = lib.expected_records(moving, 30, true)
local moved_topology, moved_content = lib.digests(moved_records)
assert(moved.records == #moved_records and moved.topologyDigest == moved_topology and moved.contentDigest == moved_content)
for key, value in pairs(lib.counters(moved_records)) do
  assert(moved[key] == value, key .. ": " .. tostring(moved[key]) .. " vs " .. value)
end

-- Lua stop will reset the database; until the teardown does, do it here while the engine lives.
assert(LumoraSearchNativeInvalidate() == true)
print("snapshot build ok")
