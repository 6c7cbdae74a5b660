-- Search results in the game's own Palbox list, from Lua: a query page published into the list
-- widget (direct fill, extra slots, SetCharacterSlots), the failures that leave the widget as it
-- was, the result page interceptor and the view-detail guard with their deferred release, and
-- the same calls from a coroutine and under pcall.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local lib = dofile(here .. "snapshot_lib.lua")

local function count(...) return select("#", ...) end

local function hooks_named(name)
  local n = 0
  for _, cb in ipairs(Sim.callbacks()) do
    if cb.hook == name and cb.owner == "LumoraPalboxSearch" then n = n + 1 end
  end
  return n
end

-- A box whose first `tagged` creatures carry a nickname the name query "tagged" finds.
local box = Sim.palbox{slots = 90, occupied = 1.0}
local TAGGED = 20
for i = 0, TAGGED - 1 do box:rename(i, "Tagged" .. i) end
local status = lib.build(box, 1, 2000)
assert(status.status == "ready", tostring(status.reason))

local page = LumoraSearchNativeQuery(1, "name", "tagged", 0)
assert(page.status == "ready" and page.total == TAGGED and #page.results == TAGGED, tostring(page.reason))
local revision = page.revision

-- 1. Direct fill: 20 results into a list of 8 children; the rest through AddCharacterSlots.
local list = Sim.result_surface{children = 8}
assert(count(LumoraSearchNativePublishResultSlots(list.widget, 1, "name", "tagged", 0, revision, false)) == 1)
local children = list:children()
assert(#children == 20, #children)
for i = 1, 8 do
  assert(children[i].visible and Sim.is_live(children[i].slot))
  assert(children[i].slot == box:slot(i - 1), "child " .. i)
end
local map = list:map()
assert(#map == 8)
for i, pair in ipairs(map) do assert(pair.slot == box:slot(i - 1) and pair.child == i) end
local added = list:added()
assert(#added == 12)
for i, slot in ipairs(added) do assert(slot == box:slot(7 + i)) end
assert(list:set_character_slots() == nil)

-- 2. A page of 11 into 30 children: 19 collapsed, set up with nothing.
local other = Sim.result_surface{children = 30}
local twelve = LumoraSearchNativeQuery(1, "name", "tagged1", 0)  -- Tagged1, Tagged10..19
assert(twelve.total == 11)
assert(LumoraSearchNativePublishResultSlots(other.widget, 1, "name", "tagged1", 0, revision, nil) == true)
children = other:children()
for i = 1, 30 do
  local r = twelve.results[i]
  if r then
    assert(children[i].visible and children[i].slot == box:slot(r.page * 30 + r.slotIndex - 1), "child " .. i)
  else
    assert(not children[i].visible and children[i].slot == nil, "child " .. i)
  end
end

-- 3. A list whose map is not empty, and skipDirectFill: SetCharacterSlots receives the page.
for _, case in ipairs({ {Sim.result_surface{children = 30, mapped = 2}, false}, {Sim.result_surface{}, true} }) do
  local surface, skip = case[1], case[2]
  assert(LumoraSearchNativePublishResultSlots(surface.widget, 1, "name", "tagged", 0, revision, skip) == true)
  local given = surface:set_character_slots()
  assert(given and #given == 20)
  for i, slot in ipairs(given) do assert(slot == box:slot(i - 1)) end
  -- The game's own SetCharacterSlots shows the page itself.
  for i, child in ipairs(surface:children()) do
    assert(child.slot == (given[i] and box:slot(i - 1)) and child.visible == (i <= 20), "child " .. i)
  end
end

-- 4. An empty page (past the end, or no terms): every child set up with nothing and collapsed.
for _, query in ipairs({ {"tagged", 5}, {" , ", 0} }) do
  local surface = Sim.result_surface{children = 4}
  assert(LumoraSearchNativePublishResultSlots(surface.widget, 1, "name", query[1], query[2], revision, false) == true)
  for _, child in ipairs(surface:children()) do assert(child.slot == nil and not child.visible) end
  assert(#surface:map() == 0)
end

-- 5. Failures: false and the text, the widget untouched.
local untouched = Sim.result_surface{children = 30}
local failures = {
  { {untouched.widget, 1, "name", "tagged", 0, revision - 1, false}, "query revision changed before publication" },
  { {untouched.widget, 2, "name", "tagged", 0, revision, false}, "native Palbox search index is not ready" },
  { {untouched.widget, 1, "Name", "tagged", 0, revision, false}, "unknown Palbox search category" },
  { {untouched.widget, 1, "name", "\xff", 0, revision, false}, "query is not valid UTF-8" },
  { {42, 1, "name", "tagged", 0, revision, false}, "resultSurface must be full userdata" },
  { {untouched.widget, 1.5, "name", "tagged", 0, revision, false}, "generation must be an integer" },
  { {untouched.widget, 1, "name", "tagged", "0", revision, false}, "page must be an integer" },
  { {untouched.widget, 1, "name", 7, 0, revision, false}, "query must be a string" },
  { {untouched.widget, 1, "name", "tagged", 0, revision}, "LumoraSearchNativePublishResultSlots received an invalid argument count" },
}
for _, f in ipairs(failures) do
  local args = f[1]
  local results = table.pack(LumoraSearchNativePublishResultSlots(table.unpack(args, 1, #args == 6 and 6 or 7)))
  assert(results.n == 2 and results[1] == false and results[2] == f[2], tostring(results[2]) .. " vs " .. f[2])
end
box:move(3, 70)
local ok, why = LumoraSearchNativePublishResultSlots(untouched.widget, 1, "name", "tagged", 0, revision, false)
assert(ok == false and why == "query result slot is stale", tostring(why))
for _, child in ipairs(untouched:children()) do assert(child.slot == nil and child.visible) end
assert(#untouched:map() == 0 and untouched:set_character_slots() == nil and #untouched:added() == 0)
box:move(3, 70)  -- back where the snapshot saw it

-- 6. The result page interceptor: the bound list's own paging is dropped, another list pages.
assert(LumoraSearchNativeBindResultSurface(list.widget) == true)
assert(list:page(1) == false)
assert(list:children()[1].slot == box:slot(0), "the results stay")
assert(other:page(1) == true)
assert(other:children()[1].slot == nil, "the game's own page replaced what the other list showed")
assert(LumoraSearchNativeBindResultSurface(list.widget) == true)
local third = Sim.result_surface{}
assert(LumoraSearchNativeBindResultSurface(other.widget) == true)
assert(LumoraSearchNativeBindResultSurface(third.widget) == false, "a third live surface is refused")
assert(third:page(2) == true and other:page(2) == false)
local ok2, text = LumoraSearchNativeReleaseResultSurface(1)
assert(ok2 == false and text == "LumoraSearchNativeReleaseResultSurface received an invalid argument count")
assert(list:page(1) == false, "a refused release releases nothing")
ok2, text = LumoraSearchNativeBindResultSurface("list")
assert(ok2 == false and text == "resultSurface must be full userdata")

-- Release twice, then bind again before the tick: one cleanup, the hook kept and working at once.
assert(LumoraSearchNativeReleaseResultSurface() == true)
assert(LumoraSearchNativeReleaseResultSurface() == true)
assert(hooks_named("ReleaseResultSurfaceInterceptor") == 1)
assert(list:page(1) == true and other:page(1) == true, "both released at once")
assert(LumoraSearchNativeBindResultSurface(third.widget) == true)
assert(third:page(3) == false)
Sim.tick()
assert(hooks_named("ResultSurfaceSetCurrentPage") == 1 and hooks_named("ReleaseResultSurfaceInterceptor") == 0)
assert(third:page(3) == false)
assert(LumoraSearchNativeReleaseResultSurface() == true)
Sim.tick()
assert(hooks_named("ResultSurfaceSetCurrentPage") == 0, "unregistered on the tick after the release")
assert(third:page(3) == true)

-- 7. The view-detail guard: held back only while the search input has focus.
local owner, another_owner = Sim.view_detail_owner(), Sim.view_detail_owner()
local input = Sim.search_input{focused = false}
assert(owner:view_detail() == true)
ok2, text = LumoraSearchNativeBindViewDetailGuard(owner.widget, 5)
assert(ok2 == false and text == "searchInput must be full userdata")
ok2, text = LumoraSearchNativeBindViewDetailGuard(5, 6)
assert(ok2 == false and text == "actionOwner must be full userdata")
assert(LumoraSearchNativeBindViewDetailGuard(owner.widget, input.widget) == true)
assert(owner:view_detail() == true, "focus elsewhere")
input:set_focus(true)
assert(owner:view_detail() == false, "typing into the search box")
assert(another_owner:view_detail() == true)
input:set_focus(false)
assert(owner:view_detail() == true)
local unfocusable = Sim.search_input{focused = true, focusable = false}
assert(LumoraSearchNativeBindViewDetailGuard(owner.widget, unfocusable.widget) == true)
assert(owner:view_detail() == true, "an input without HasKeyboardFocus never holds the input back")
assert(LumoraSearchNativeBindViewDetailGuard(owner.widget, input.widget) == true)
input:set_focus(true)
assert(LumoraSearchNativeReleaseViewDetailGuard() == true)
assert(owner:view_detail() == true)
Sim.tick()
assert(hooks_named("FocusedSearchViewDetail") == 0)

-- 8. From a coroutine across yields, and under pcall inside it.
local co = coroutine.create(function()
  local fresh = Sim.result_surface{children = 30}
  assert(LumoraSearchNativePublishResultSlots(fresh.widget, 1, "name", "tagged", 0, revision, false) == true)
  coroutine.yield()
  assert(LumoraSearchNativeBindResultSurface(fresh.widget) == true)
  coroutine.yield()
  local pok, bound = pcall(LumoraSearchNativeBindViewDetailGuard, owner.widget, input.widget)
  assert(pok and bound == true)
  local pok2, r1, r2 = pcall(LumoraSearchNativePublishResultSlots, fresh.widget, 1, "name", "tagged", 0, revision - 1, false)
  assert(pok2 and r1 == false and r2 == "query revision changed before publication")
  assert(select("#", pcall(LumoraSearchNativeReleaseResultSurface)) == 2)
  coroutine.yield(fresh)
end)
local fresh
while coroutine.status(co) ~= "dead" do
  local cok, value = coroutine.resume(co)
  assert(cok, value)
  fresh = value or fresh
  Sim.tick()
end
assert(fresh:children()[20].slot == box:slot(19) and not fresh:children()[21].visible)
assert(fresh:page(1) == true, "released inside the coroutine")
assert(owner:view_detail() == false, "bound inside the coroutine, the input still focused")
assert(LumoraSearchNativeReleaseViewDetailGuard() == true)

-- 9. Destroyed widgets are refused before any widget call, and a refused bind keeps what was bound.
local gone = Sim.result_surface{children = 30}
Sim.destroy(gone.widget)
Sim.clear_calls()
local ok9, text9 = LumoraSearchNativePublishResultSlots(gone.widget, 1, "name", "tagged", 0, revision, false)
assert(ok9 == false and text9 == "result surface is stale", tostring(text9))
assert(LumoraSearchNativeBindResultSurface(gone.widget) == false)
local gone_owner, gone_input = Sim.view_detail_owner(), Sim.search_input{focused = true}
Sim.destroy(gone_owner.widget)
Sim.destroy(gone_input.widget)
input:set_focus(true)
assert(LumoraSearchNativeBindViewDetailGuard(owner.widget, input.widget) == true)
assert(LumoraSearchNativeBindViewDetailGuard(gone_owner.widget, input.widget) == false)
assert(LumoraSearchNativeBindViewDetailGuard(owner.widget, gone_input.widget) == false)
assert(owner:view_detail() == false, "the earlier guard still holds the input back")
assert(LumoraSearchNativeReleaseViewDetailGuard() == true)
assert(#Sim.dead_calls() == 0, "no game call on a destroyed widget")
print("result surfaces: publication, page interceptor and view-detail guard behave as the game needs")
