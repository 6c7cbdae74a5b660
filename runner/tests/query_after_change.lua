-- Results follow the index: a creature renamed and reconciled shows its new nickname on the very
-- next query of the same page, and a rebuilt index shows its own records, never texts kept from
-- before the change.
local box = Sim.palbox{ slots = 120 }
local function build(generation)
  local s = LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, generation, "en", 0)
  while s.status == "building" do s = LumoraSearchNativeStep(generation, 2000, box.database) end
  assert(s.status == "ready", tostring(s.reason))
end

local function first_of(generation, query)
  local page = LumoraSearchNativeQuery(generation, "name", query, 0)
  assert(page.status == "ready", tostring(page.reason))
  return page.results[1], page
end

build(1)
local slot = 0
while not box:creature(slot) do slot = slot + 1 end
local id = box:creature(slot).stableId

box:rename(slot, "Zebulon")
local entry = first_of(1, "zebulon")
assert(entry == nil, "not reconciled yet, the index still has the old nickname")
assert(LumoraSearchNativeReconcileParameter(1, box:parameter(slot)).status == "updated")
entry = first_of(1, "zebulon")
assert(entry and entry.stableId == id and entry.nickname == "Zebulon", "the reconciled nickname is shown")

box:rename(slot, "Quillon")
assert(LumoraSearchNativeReconcileParameter(1, box:parameter(slot)).status == "updated")
entry = first_of(1, "quillon")
assert(entry and entry.nickname == "Quillon", "a second change is shown too")
assert(first_of(1, "zebulon") == nil)

-- A new build over other contents: every entry's texts are the new record's.
box:move(slot, slot + 1)
build(2)
local page = LumoraSearchNativeQuery(2, "name", "quillon", 0)
assert(#page.results == 1 and page.results[1].stableId == id and page.results[1].slotIndex == slot + 2,
  "the moved creature is shown at its new slot")
print("results follow the index")
