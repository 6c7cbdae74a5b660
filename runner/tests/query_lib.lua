-- Shared by the query scripts: the page a query must give, computed from the box's own truth
-- (:creature(i)) in Lua alone: the term rules, a per-letter case fold of the scripts the box
-- uses, and plain substring search over the folded UTF-8 texts.
local M = {}

-- Upper case of one code point for Latin, Latin-1, Latin Extended-A, Greek, Cyrillic and
-- fullwidth letters; every other code point (kana, kanji, digits) stays itself.
local function upper(cp)
  if cp >= 0x61 and cp <= 0x7a then return cp - 32 end
  if (cp >= 0xe0 and cp <= 0xfe and cp ~= 0xf7) then return cp - 32 end
  if cp == 0xff then return 0x178 end
  if cp >= 0x100 and cp <= 0x17f then
    if (cp >= 0x100 and cp <= 0x137 and cp ~= 0x131) or (cp >= 0x14a and cp <= 0x177) then
      if cp % 2 == 1 then return cp - 1 end
    elseif (cp >= 0x139 and cp <= 0x148) or (cp >= 0x179 and cp <= 0x17e) then
      if cp % 2 == 0 then return cp - 1 end
    end
    return cp
  end
  if cp >= 0x3b1 and cp <= 0x3cb and cp ~= 0x3c2 then return cp - 32 end -- final sigma stays itself
  if cp >= 0x430 and cp <= 0x44f then return cp - 32 end
  if cp >= 0x450 and cp <= 0x45f then return cp - 80 end
  if cp >= 0xff41 and cp <= 0xff5a then return cp - 32 end
  return cp
end

function M.fold(s)
  local out = {}
  for _, cp in utf8.codes(s) do out[#out + 1] = utf8.char(upper(cp)) end
  return table.concat(out)
end

local SPACE = { [" "] = true, ["\t"] = true, ["\n"] = true, ["\r"] = true, ["\v"] = true, ["\f"] = true,
                ["\u{3000}"] = true, ["\u{a0}"] = true }

local function trim(piece)
  local cps = {}
  for _, cp in utf8.codes(piece) do cps[#cps + 1] = utf8.char(cp) end
  local first, last = 1, #cps
  while first <= last and SPACE[cps[first]] do first = first + 1 end
  while last >= first and SPACE[cps[last]] do last = last - 1 end
  return table.concat(cps, "", first, last)
end

-- The terms of a query: cut at "," and the fullwidth comma, trimmed, empty ones dropped.
function M.terms(query)
  local terms = {}
  local normalized = query:gsub("\u{ff0c}", ",")
  for piece in (normalized .. ","):gmatch("(.-),") do
    local t = trim(piece)
    if t ~= "" then terms[#terms + 1] = t end
  end
  return terms
end

local TEXTS = {
  number = function(c) return { c.number } end,
  name = function(c) local t = { c.nickname } for _, s in ipairs(c.species) do t[#t + 1] = s end return t end,
  partner = function(c) return c.partner end,
  active = function(c) return c.active end,
  passive = function(c) return c.passive end,
}
local EVERY = { active = true, passive = true }

local function term_found(texts, folded_term)
  for _, text in ipairs(texts) do
    if M.fold(text):find(folded_term, 1, true) then return true end
  end
  return false
end

-- Whether the creature truth `c` matches the terms.
function M.matches(c, category, terms)
  if not c.matchesFilter then return false end
  local texts = TEXTS[category](c)
  for _, term in ipairs(terms) do
    local found = term_found(texts, M.fold(term))
    if EVERY[category] and not found then return false end
    if not EVERY[category] and found then return true end
  end
  return EVERY[category] == true
end

-- The result page the mod must answer for page `page` (0-based) of 30: {total, pageCount,
-- restoreNativePage, results = {...}}.
function M.expected_page(box, per_page, category, query, page, active)
  local terms = M.terms(query)
  local out = { total = 0, pageCount = 0, restoreNativePage = #terms == 0, results = {} }
  if #terms == 0 then return out end
  for i = 0, box:count() - 1 do
    local c = box:creature(i)
    if c then
      if not active then c.active = {} end
      if M.matches(c, category, terms) then
        if out.total >= page * 30 and #out.results < 30 then
          out.results[#out.results + 1] = {
            stableId = c.stableId, page = i // per_page, slotIndex = i % per_page + 1,
            number = c.number:match("^[^\n]*"), speciesName = c.species[1] or "", nickname = c.nickname,
          }
        end
        out.total = out.total + 1
      end
    end
  end
  out.pageCount = (out.total + 29) // 30
  return out
end

local ENTRY_KEYS = { "nickname", "number", "page", "slotIndex", "speciesName", "stableId" }

-- Nil when the mod's answer `got` is the expected page, else what differs.
function M.compare(got, want, revision)
  if got.status ~= "ready" then return "status " .. tostring(got.status) .. " " .. tostring(got.reason) end
  for _, key in ipairs({ "total", "pageCount", "restoreNativePage" }) do
    if got[key] ~= want[key] then return key .. " " .. tostring(got[key]) .. " vs " .. tostring(want[key]) end
  end
  if got.revision ~= revision then return "revision " .. tostring(got.revision) .. " vs " .. revision end
  if #got.results ~= #want.results then return "entries " .. #got.results .. " vs " .. #want.results end
  for n, w in ipairs(want.results) do
    local g = got.results[n]
    for _, key in ipairs(ENTRY_KEYS) do
      if g[key] ~= w[key] then return "entry " .. n .. " " .. key .. ": " .. tostring(g[key]) .. " vs " .. tostring(w[key]) end
    end
    local count = 0
    for _ in pairs(g) do count = count + 1 end
    if count ~= #ENTRY_KEYS then return "entry " .. n .. " has " .. count .. " keys" end
  end
  return nil
end

return M
