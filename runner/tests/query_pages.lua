-- Queries from Lua against the box's own truth: for every category a table of queries (one
-- term, two terms, a fullwidth comma with ideographic spaces, capitals, Japanese, a term that
-- matches nothing, separators only), every page and one past the last, on an English box with
-- the default filter and a Japanese box with a custom filter; the same answers from a coroutine
-- and under pcall; MatchSource for live slots; the errors in their order.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local lib = dofile(here .. "snapshot_lib.lua")
local q = dofile(here .. "query_lib.lua")

local CATEGORIES = { "number", "name", "partner", "active", "passive" }
local TEXTS = {
  number = function(c) return { c.number } end,
  name = function(c) return { c.nickname, c.species[1] } end,
  partner = function(c) return c.partner end,
  active = function(c) return c.active end,
  passive = function(c) return c.passive end,
}

-- The first `n` code points of a text.
local function head(s, n)
  local cut = utf8.offset(s, n + 1)
  return cut and s:sub(1, cut - 1) or s
end
-- The code points from the second to the `n`+1-th: a term from inside a word.
local function middle(s, n)
  local from = utf8.offset(s, 2)
  if not from or from > #s then return s end
  return head(s:sub(from), n)
end

-- A text of `category` from the creatures, the k-th one found that is at least `min` code points long.
local function some_text(box, category, k, min)
  local seen = 0
  for i = 0, box:count() - 1 do
    local c = box:creature(i)
    if c then
      for _, t in ipairs(TEXTS[category](c)) do
        if t and utf8.len(t) >= min and not t:find("\n") then
          seen = seen + 1
          if seen == k then return t end
        end
      end
    end
  end
  error("no " .. category .. " text number " .. k)
end

local function queries(box, category, japanese_term)
  local a, b = "7", "012"
  if category ~= "number" then
    a = middle(some_text(box, category, 1, 3), 3)
    b = head(some_text(box, category, 7, 3), 4)
  end
  return {
    a,
    a .. "," .. b,
    "\u{3000}" .. a .. " \u{ff0c}\u{3000}" .. b .. "\u{3000}",
    q.fold(a),
    string.lower(b),
    japanese_term,
    "zzq\u{e9}x",
    " ,\u{ff0c} \u{3000}",
    a .. "," .. a,
  }
end

local function check_box(label, box, culture, generation, japanese_terms, active)
  local status = lib.build(box, generation, 2000, culture, active and "active" or nil)
  assert(status.status == "ready", label .. ": " .. tostring(status.reason))
  local revision = status.revision
  local checked, with_results = 0, 0
  for _, category in ipairs(CATEGORIES) do
    for _, query in ipairs(queries(box, category, japanese_terms[category])) do
      local page = 0
      repeat
        local want = q.expected_page(box, 30, category, query, page, active)
        local got = LumoraSearchNativeQuery(generation, category, query, page)
        local diff = q.compare(got, want, revision)
        if diff then error(string.format("%s %s %q page %d: %s", label, category, query, page, diff)) end
        checked = checked + 1
        if #want.results > 0 then with_results = with_results + 1 end
        page = page + 1
      until page > want.pageCount
    end
  end
  print(string.format("%s: %d pages agree with the truth (%d with results)", label, checked, with_results))
  assert(with_results >= 20, label .. ": too few queries found anything")
  return revision
end

-- 1. An English box with the default filter; Japanese nicknames exist in every culture.
local en = Sim.palbox{ slots = 960, seed = 3 }
local en_japanese = { number = "\u{ff17}", name = "\u{3082}\u{3075}", partner = "\u{708e}", active = "\u{708e}", passive = "\u{52c7}" }
local revision = check_box("en/default", en, "en", 11, en_japanese, true)

-- Page -5 reads as page 0; the query table's keys.
local first = LumoraSearchNativeQuery(11, "name", "a", 0)
local negative = LumoraSearchNativeQuery(11, "name", "a", -5)
assert(q.compare(negative, q.expected_page(en, 30, "name", "a", 0, true), revision) == nil)
assert(lib.keys(first) == "pageCount,restoreNativePage,results,revision,status,total", lib.keys(first))

-- 2. The same answers from a coroutine and inside pcall.
local co = coroutine.wrap(function(query)
  local got = LumoraSearchNativeQuery(11, "name", query, 1)
  coroutine.yield(got)
  return LumoraSearchNativeQuery(11, "partner", query, 0)
end)
assert(q.compare(co("a"), q.expected_page(en, 30, "name", "a", 1, true), revision) == nil)
assert(q.compare(co(), q.expected_page(en, 30, "partner", "a", 0, true), revision) == nil)
local ok, got = pcall(LumoraSearchNativeQuery, 11, "passive", "a", 0)
assert(ok and q.compare(got, q.expected_page(en, 30, "passive", "a", 0, true), revision) == nil)

-- 3. MatchSource for the creatures of live slots, against the truth.
local matched, unmatched = 0, 0
for i = 0, 120 do
  local c = en:creature(i)
  local answer = LumoraSearchNativeMatchSource(11, "name", "a, \u{3082}", en:slot(i))
  if c then
    local want = q.matches(c, "name", q.terms("a, \u{3082}"))
    assert(answer.status == "ready" and answer.stableId == c.stableId and answer.revision == revision, i)
    assert(answer.matched == want, i)
    assert(lib.keys(answer) == "matched,revision,stableId,status", lib.keys(answer))
    if want then matched = matched + 1 else unmatched = unmatched + 1 end
  else
    assert(answer.status == "unavailable" and answer.matched == false and answer.stableId == nil, i)
    assert(lib.keys(answer) == "matched,revision,status", lib.keys(answer))
  end
end
assert(matched > 0 and unmatched > 0, matched .. "/" .. unmatched)
local none = LumoraSearchNativeMatchSource(11, "name", " , ", en:slot(0))
assert(none.matched == false)

-- 4. Errors, in the order of their checks; each is one table with status and reason only.
local function fails(reason, f, ...)
  local results = table.pack(pcall(f, ...))
  assert(results[1], "raised: " .. tostring(results[2]))
  local t = results[2]
  assert(results.n == 2 and t.status == "unavailable" and t.reason == reason,
    reason .. " expected, got " .. tostring(t.reason))
  assert(lib.keys(t) == "reason,status", lib.keys(t))
end
local Q, M = LumoraSearchNativeQuery, LumoraSearchNativeMatchSource
fails("LumoraSearchNativeQuery received an invalid argument count", Q, 11, "name", "a")
fails("LumoraSearchNativeQuery received an invalid argument count", Q, 11, "name", "a", 0, 0)
fails("generation must be an integer", Q, 11.0, 5, 6, 0.5)
fails("generation must be an integer", Q, "11", "name", "a", 0)
fails("category must be a string", Q, 11, 5, 6, 0.5)
fails("query must be a string", Q, 11, "name", 6, 0.5)
fails("page must be an integer", Q, 11, "Name", "\x80", 0.5)
fails("unknown Palbox search category", Q, 12, "Name", "\x80", 0)
fails("query is not valid UTF-8", Q, 12, "name", "\x80", 0)
fails("native Palbox search index is not ready", Q, 12, "name", "a", 0)
fails("native Palbox search index is not ready", Q, 10, "name", "a", 0)
fails("LumoraSearchNativeMatchSource received an invalid argument count", M, 11, "name", "a")
fails("generation must be an integer", M, 11.5, "x", "\x80", {})
fails("category must be a string", M, 11, 1, "\x80", {})
fails("query must be a string", M, 11, "x", 1, {})
fails("source must be full userdata", M, 11, "x", "\x80", {})
fails("query is not valid UTF-8", M, 12, "x", "\x80", en:slot(0))
fails("unknown Palbox search category", M, 12, "x", "a", en:slot(0))
fails("native Palbox search index is not ready", M, 12, "name", "a", en:slot(0))

-- 5. A Japanese box with a custom filter, built without active skills: "active" queries wait
-- for an active-skill index, MatchSource answers (no record carries active skills).
local ja = Sim.palbox{ slots = 600, seed = 5, culture = "ja", filter = "custom" }
local status = lib.build(ja, 21, 2000, "ja", "name")
assert(status.status == "ready" and status.activeSkillsReady == false, tostring(status.status) .. " " .. tostring(status.reason) .. " " .. tostring(status.activeSkillsReady))
fails("native active-skill index is not ready", Q, 21, "active", "a", 0)
local occupied = 0
while not ja:creature(occupied) do occupied = occupied + 1 end
local ms = M(21, "active", "a", ja:slot(occupied))
assert(ms.status == "ready" and ms.matched == false, tostring(ms.status))
local names = {}
for i = 0, ja:count() - 1 do
  local c = ja:creature(i)
  if c and not c.matchesFilter then names.filtered = (names.filtered or 0) + 1 end
end
assert((names.filtered or 0) > 0, "the custom filter excludes nobody")
local ja_terms = { number = "\u{ff17}", name = head(some_text(ja, "name", 3, 2), 2),
                   partner = middle(some_text(ja, "partner", 2, 3), 2), active = "\u{708e}",
                   passive = head(some_text(ja, "passive", 4, 2), 2) }
check_box("ja/custom", ja, "ja", 22, ja_terms, true)

print("queries agree with the box's truth")
