-- Shared by the snapshot scripts: the expected records and digests of a box, computed from the
-- box's own truth (:creature(i)) with Lua 5.4 integer arithmetic, independently of the mod.
local M = {}

local FNV_OFFSET = -3750763034362895579 -- 0xcbf29ce484222325 as a signed 64-bit integer
local FNV_PRIME = 0x100000001b3

local function byte(h, b) return (h ~ b) * FNV_PRIME end
local function u32(h, v)
  for shift = 0, 24, 8 do h = byte(h, (v >> shift) & 0xff) end
  return h
end

-- The UTF-16 code units of a UTF-8 text.
local function units(s)
  local out = {}
  for _, cp in utf8.codes(s) do
    if cp >= 0x10000 then
      cp = cp - 0x10000
      out[#out + 1] = 0xd800 + (cp >> 10)
      out[#out + 1] = 0xdc00 + (cp & 0x3ff)
    else
      out[#out + 1] = cp
    end
  end
  return out
end

local function text(h, s)
  local u = units(s)
  h = u32(h, #u)
  for _, unit in ipairs(u) do h = u32(h, unit) end
  return h
end

local function list(h, l)
  h = u32(h, #l)
  for _, e in ipairs(l) do h = text(h, e) end
  return h
end

function M.hex(h) return string.format("%016x", h) end

-- The records a build must publish, in publication order (flat slot order is page, slot order).
function M.expected_records(box, per_page, active)
  local records = {}
  for i = 0, box:count() - 1 do
    local c = box:creature(i)
    if c then
      records[#records + 1] = {
        stableId = c.stableId, page = i // per_page, slotIndex = i % per_page + 1, number = c.number,
        species = c.species, nickname = c.nickname, partner = c.partner,
        active = active and c.active or {}, passive = c.passive, matchesFilter = c.matchesFilter,
      }
    end
  end
  return records
end

function M.digests(records)
  local topology, content = u32(FNV_OFFSET, #records), u32(FNV_OFFSET, #records)
  for _, r in ipairs(records) do
    topology = u32(u32(text(topology, r.stableId), r.page), r.slotIndex)
    content = u32(u32(text(content, r.stableId), r.page), r.slotIndex)
    content = text(content, r.number)
    content = list(content, r.species)
    content = text(content, r.nickname)
    content = list(content, r.partner)
    content = list(content, r.active)
    content = list(content, r.passive)
    content = byte(content, r.matchesFilter and 1 or 0)
  end
  return M.hex(topology), M.hex(content)
end

-- The counters a build of these records reports.
function M.counters(records)
  local c = { occupiedRecords = #records, numberValues = 0, speciesValues = 0, partnerValues = 0,
              activeValues = 0, passiveValues = 0 }
  for _, r in ipairs(records) do
    if r.number ~= "" then c.numberValues = c.numberValues + 1 end
    c.speciesValues = c.speciesValues + #r.species
    c.partnerValues = c.partnerValues + #r.partner
    c.activeValues = c.activeValues + #r.active
    c.passiveValues = c.passiveValues + #r.passive
  end
  return c
end

-- Begin, then Step once a frame until the status leaves "building". Returns the last status and
-- the number of steps.
function M.build(box, generation, budget, culture, category)
  local status
  if category then
    status = LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, generation, culture or "en", 0, category)
  else
    status = LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, generation, culture or "en", 0)
  end
  local steps = 0
  while status.status == "building" do
    status = LumoraSearchNativeStep(generation, budget or 2000, box.database)
    steps = steps + 1
    Sim.tick()
  end
  return status, steps
end

function M.keys(t)
  local k = {}
  for key in pairs(t) do k[#k + 1] = key end
  table.sort(k)
  return table.concat(k, ",")
end

M.STATUS_WORDS = { empty = true, hydration_required = true, building = true, ready = true, unavailable = true }

return M
