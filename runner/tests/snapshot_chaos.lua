-- Game objects destroyed at random between build steps and reconciles (storage, container,
-- slots, parameters, world context, database) never crash the mod, and every answer carries a
-- status word of the state table (or a reconcile word). Runs many seeds; prints the seed of any
-- failure. Argument: the number of seeds.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local lib = dofile(here .. "snapshot_lib.lua")
local seeds = tonumber((...)) or 40

local RECONCILE_WORDS = { updated = true, unchanged = true, retryable = true, not_found = true,
                          snapshot_required = true, stale = true, unavailable = true, captured = true }

local function run(seed)
  math.randomseed(seed)
  local slots = math.random(30, 150)
  local box = Sim.palbox{ slots = slots, seed = seed, occupied = math.random(), filter = (seed % 3 == 0) and "custom" or "default",
                          unloadedPages = (seed % 7 == 0) and { 1 } or {} }
  local generation = seed * 10
  local victims = {
    function() return box.storage end, function() return box.container end,
    function() return box:slot(math.random(0, slots - 1)) end,
    function() return box:parameter(math.random(0, slots - 1)) end,
    function() return box.worldContext end, function() return box.database end,
  }
  local status = LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, generation, "en", 0)
  for frame = 1, 200 do
    assert(lib.STATUS_WORDS[status.status], "status " .. tostring(status.status))
    if math.random() < 0.02 then
      local victim = victims[math.random(#victims)]()
      if victim and Sim.is_live(victim) then Sim.destroy(victim) end
    end
    if status.status == "ready" and math.random() < 0.5 then
      local i = math.random(0, slots - 1)
      local slot = box:slot(i)
      if slot then
        local hint = LumoraSearchNativeCaptureSlotHint(generation, slot)
        assert(RECONCILE_WORDS[hint.status], hint.status)
        local r = LumoraSearchNativeReconcileParameter(generation, slot)
        assert(RECONCILE_WORDS[r.status], r.status)
      end
      local r = LumoraSearchNativeReconcileStorage(generation, box.database)
      assert(RECONCILE_WORDS[r.status], r.status)
    end
    if status.status ~= "building" and math.random() < 0.3 then
      generation = generation + 1
      status = LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, generation, "en", 0)
    else
      status = LumoraSearchNativeStep(generation, math.random(-50, 3000), box.database)
    end
    Sim.tick()
  end
  assert(lib.STATUS_WORDS[status.status], "status " .. tostring(status.status))
  return status.status
end

local failed = 0
local outcomes = {}
for seed = 1, seeds do
  local ok, result = pcall(run, seed)
  if ok then
    outcomes[result] = (outcomes[result] or 0) + 1
  else
    failed = failed + 1
    print("seed " .. seed .. " failed: " .. tostring(result))
  end
  LumoraSearchNativeInvalidate()
end
local summary = {}
for word, n in pairs(outcomes) do summary[#summary + 1] = word .. "=" .. n end
table.sort(summary)
print("chaos over " .. seeds .. " seeds: " .. table.concat(summary, " "))
assert(failed == 0, failed .. " seeds failed")
