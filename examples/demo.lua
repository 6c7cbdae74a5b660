-- What a Lua mod does with the native search API, run by lumora-host against the simulated game:
-- build a snapshot of the Palbox a little every frame, then keep it current after a rename.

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
local result = LumoraSearchNativeReconcileParameter(GENERATION, box:parameter(slot))
print(string.format("renamed slot %d from %q to %q: %s, changedName %s, revision %d -> %d", slot, before.nickname,
  box:creature(slot).nickname, result.status, tostring(result.changedName), status.revision, result.revision))
