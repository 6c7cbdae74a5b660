-- The condenser bulk selection from Lua: search results published into the condenser's list,
-- bind, prepare and activate with every refusal, page select and unselect against the truth
-- (exactly the right children clicked, the base and disabled children never), suppression in
-- each inactive state, and changes made by the game while a run clicks (suspend, release, rebind,
-- destroy, a nested page select): no crash and no game call on a destroyed object.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local lib = dofile(here .. "snapshot_lib.lua")

local BIND = LumoraSearchNativeBindCondenserBulkSelection
local PREPARE = LumoraSearchNativePrepareCondenserBulkSelection
local ACTIVATE = LumoraSearchNativeActivateCondenserBulkSelection
local SUSPEND = LumoraSearchNativeSuspendCondenserBulkSelection
local RELEASE = LumoraSearchNativeReleaseCondenserBulkSelection

local check = dofile(here .. "check_lib.lua")
local expect = check.expect

local function same(a, b)
  if #a ~= #b then return false end
  for i = 1, #a do if a[i] ~= b[i] then return false end end
  return true
end

local function show(t) return "{" .. table.concat(t, ",") .. "}" end

-- A box whose first 20 creatures the name query "tagged" finds, built into the snapshot.
local box = Sim.palbox{slots = 90, occupied = 1.0}
for i = 0, 19 do box:rename(i, "Tagged" .. i) end
assert(lib.build(box, 1, 2000).status == "ready")
local page = LumoraSearchNativeQuery(1, "name", "tagged", 0)
assert(page.status == "ready" and page.total == 20)

-- A condenser whose list shows the results (child k shows flat slot k - 1).
local function open_condenser(options)
  options = options or {}
  options.palbox = box
  local cond = Sim.condenser(options)
  assert(LumoraSearchNativePublishResultSlots(cond.surface.widget, 1, "name", "tagged", 0, page.revision, false) == true)
  return cond
end

-- The flat slot each displayed position shows.
local function shown_slots(list)
  local slots, children = {}, list:children()
  for _, pos in ipairs(list:display()) do
    for i = 0, box:count() - 1 do
      if children[pos].slot == box:slot(i) then slots[pos] = i end
    end
  end
  return slots
end

-- What a page select (or unselect) must click: displayed positions, not `disabled`, whose creature
-- is not the base and is not (is) a resource, in display order.
local function expected_clicks(cond, base, disabled, select)
  local resources = {}
  for _, i in ipairs(cond:resources()) do resources[i] = true end
  local slots, clicks = shown_slots(cond.surface), {}
  for _, pos in ipairs(cond.surface:display()) do
    local slot = slots[pos]
    if slot and slot ~= base and not disabled[pos] and (resources[slot] == nil) == select then clicks[#clicks + 1] = pos end
  end
  return clicks
end

-- 1. The first bind installs the hook; a refused installation binds nothing.
local cond = open_condenser()
Sim.refuse_registrations(1)
expect("hook refused", false, "bind hook installation failed", BIND(cond.widget, cond.searchInput.widget))
Sim.refuse_registrations(0)

-- 2. Argument and bind refusals.
local dead_input = Sim.search_input{}
Sim.destroy(dead_input.widget)
local dead_owner = Sim.condenser{palbox = box}
Sim.destroy(dead_owner.widget)
local bind_refusals = {
  {"owner not userdata", {"owner", cond.searchInput.widget}, "actionOwner must be full userdata"},
  {"input not userdata", {cond.widget, 7}, "searchInput must be full userdata"},
  {"null owner", {Sim.userdata(nil, 0), cond.searchInput.widget}, "bind owner is unavailable"},
  {"destroyed owner", {dead_owner.widget, cond.searchInput.widget}, "bind owner is unavailable"},
  {"destroyed input", {cond.widget, dead_input.widget}, "bind search input is unavailable"},
  {"no BasePalHandle", {Sim.condenser{palbox = box, variant = "no_base_handle"}.widget, cond.searchInput.widget}, "bind reflected contract mismatch"},
  {"consumed not an array", {Sim.condenser{palbox = box, variant = "consume_not_array"}.widget, cond.searchInput.widget}, "bind reflected contract mismatch"},
  {"input without focus", {cond.widget, Sim.search_input{focusable = false}.widget}, "bind reflected contract mismatch"},
}
for _, case in ipairs(bind_refusals) do expect(case[1], false, case[3], BIND(case[2][1], case[2][2])) end
expect("bind count", false, "LumoraSearchNativeBindCondenserBulkSelection received an invalid argument count", BIND(cond.widget))

-- 3. Bound, not active: the game's page functions are suppressed and nothing is clicked.
assert(BIND(cond.widget, cond.searchInput.widget) == true)
cond:set_base(4)
assert(cond:page_select() == false and cond:page_unselect() == false and #cond:clicks() == 0)
-- A condenser whose page select is another function cannot take over the binding.
local own = Sim.condenser{palbox = box, variant = "own_page_select"}
expect("identity changed", false, "bind function identity changed", BIND(own.widget, own.searchInput.widget))
assert(cond:page_select() == false, "the earlier binding stays")
-- The game's own clicks still work while bound.
assert(cond:click(2) == true and same(cond:resources(), {1}))
cond:clear_clicks()

-- 4. Prepare and activate refusals.
local other_list = Sim.result_surface{palbox = box}
local dead_list = Sim.result_surface{palbox = box}
Sim.destroy(dead_list.widget)
expect("prepare other owner", false, "prepare ownership mismatch", PREPARE(own.widget, cond.surface.widget))
expect("prepare dead surface", false, "prepare ownership mismatch", PREPARE(cond.widget, dead_list.widget))
expect("activate unprepared", false, "activate ownership mismatch", ACTIVATE(cond.widget, cond.surface.widget))
assert(PREPARE(cond.widget, cond.surface.widget) == true)
expect("activate other surface", false, "activate ownership mismatch", ACTIVATE(cond.widget, other_list.widget))

-- Lists the prepare refuses: the same Pal twice, a slot without a target, children without IsEnableClick,
-- a base slot that stays disabled; each leaves the interceptor bound and unprepared.
local broken = {
  {{}, function(list) list:show(2, 0) end, "condenser result slot identity mismatch"},
  {{}, function(list) list:show(3, nil) end, "condenser result slot identity mismatch"},
  {{childVariant = "no_enable_click"}, nil, "condenser result slot contract mismatch"},
  {{childVariant = "enable_ignored"}, nil, "condenser base slot did not become clickable"},
}
for _, case in ipairs(broken) do
  local c = open_condenser{surface = Sim.result_surface{palbox = box, childVariant = case[1].childVariant}}
  if case[2] then case[2](c.surface) end
  assert(BIND(c.widget, c.searchInput.widget) == true)
  c:set_base(4)
  expect(case[3], false, case[3], PREPARE(c.widget, c.surface.widget))
  expect(case[3] .. " then activate", false, "activate ownership mismatch", ACTIVATE(c.widget, c.surface.widget))
  assert(c:page_select() == false, "still bound")
end
-- Activate's own failures drop back to bound.
for _, case in ipairs({
  {function(c) c:set_model(false) end, "condenser model is unavailable", {}},
  {function() end, "required reflected function was not found", {childVariant = "no_anm_event"}},
}) do
  local c = open_condenser{surface = Sim.result_surface{palbox = box, childVariant = case[3].childVariant}}
  assert(BIND(c.widget, c.searchInput.widget) == true)
  c:set_base(4)
  assert(PREPARE(c.widget, c.surface.widget) == true)
  case[1](c)
  expect(case[2], false, case[2], ACTIVATE(c.widget, c.surface.widget))
  expect(case[2] .. " again", false, "activate ownership mismatch", ACTIVATE(c.widget, c.surface.widget))
end

-- 5. Active: the base slot marked, the consumed slots listed, page select and unselect by the truth.
assert(BIND(cond.widget, cond.searchInput.widget) == true)
cond:set_base(4)
assert(cond:click(7) == true)                   -- slots 1 and 6 are resources now
cond.surface:set_enabled(10, false)             -- child 10 (slot 9) can never be clicked
cond:clear_clicks()
assert(PREPARE(cond.widget, cond.surface.widget) == true)
assert(ACTIVATE(cond.widget, cond.surface.widget) == true)
assert(cond:base_slot() == 5, tostring(cond:base_slot()))
local marks = cond:base_marks()
for _, pos in ipairs(cond.surface:display()) do assert(marks[pos] == (pos == 5), "mark " .. pos) end
assert(same(cond:consumed(), {2, 7}), show(cond:consumed()))

local disabled = {[10] = true}
local want = expected_clicks(cond, 4, disabled, true)
assert(#want == 16, #want)
assert(cond:page_select() == false)
assert(same(cond:clicks(), want), show(cond:clicks()))
for _, pos in ipairs(want) do assert(pos ~= 5 and pos ~= 10) end
local consumed = cond:consumed()
assert(#consumed == 18, #consumed)                 -- every displayed result but the base and child 10
cond:clear_clicks()
assert(cond:page_select() == false and #cond:clicks() == 0, "nothing left to select")

want = expected_clicks(cond, 4, disabled, false)
assert(cond:page_unselect() == false)
assert(same(cond:clicks(), want), show(cond:clicks()))
assert(#cond:resources() == 0 and #cond:consumed() == 0)
cond:clear_clicks()

-- Suppressed without clicks: search input focused, no base chosen.
cond.searchInput:set_focus(true)
assert(cond:page_select() == false and #cond:clicks() == 0)
cond.searchInput:set_focus(false)
cond:set_base(nil)
assert(cond:page_select() == false and #cond:clicks() == 0)
cond:set_base(4)

-- 6. Changes while a run clicks. Each case acts inside the n-th click.
local function run_with(n, action)
  local c = open_condenser()
  assert(BIND(c.widget, c.searchInput.widget) == true)
  c:set_base(0)
  assert(PREPARE(c.widget, c.surface.widget) == true and ACTIVATE(c.widget, c.surface.widget) == true)
  local clicks = 0
  c:on_click(function(pos)
    clicks = clicks + 1
    if clicks == n then action(c, pos) end
  end)
  c:page_select()
  assert(#c:errors() == 0, c:errors()[1])
  return c
end
local c = run_with(3, function(c) assert(SUSPEND(c.widget) == true) end)
assert(#c:clicks() == 3 and #c:resources() == 3 and same(c:consumed(), {2, 3, 4}), show(c:consumed()))
c = run_with(3, function() assert(RELEASE() == true) end)
assert(#c:clicks() == 3 and same(c:consumed(), {2, 3, 4}), "a release still gets the update: " .. show(c:consumed()))
assert(c:page_select() == true, "released: the game's own page select runs")
c = run_with(2, function(c) assert(BIND(c.widget, c.searchInput.widget) == true) end)
assert(#c:clicks() == 2 and same(c:consumed(), {2, 3}), show(c:consumed()))
c = run_with(2, function(c) assert(c:page_select() == false and c:page_unselect() == false) end)
assert(#c:clicks() == 19, "a nested page select neither clicks nor stops the run: " .. #c:clicks())
c = run_with(4, function(c) Sim.destroy(c.surface:children()[9].widget) end)
assert(#c:clicks() == 18 and not same(c:clicks(), {}), #c:clicks())
c = run_with(2, function(c) Sim.destroy(c.surface.widget) end)
assert(#c:clicks() == 2)
local gone = run_with(2, function(c) Sim.destroy(c.widget) end)
assert(#gone:clicks() == 2, "a destroyed condenser takes no more clicks")
-- The binding to a destroyed condenser: every call is refused, nothing crashes.
expect("suspend destroyed", false, nil, SUSPEND(gone.widget))
expect("prepare destroyed", false, "prepare ownership mismatch", PREPARE(gone.widget, gone.surface.widget))
expect("activate destroyed", false, "activate ownership mismatch", ACTIVATE(gone.widget, gone.surface.widget))
assert(RELEASE() == true)

-- 7. Suspend: another owner changes nothing; the bound owner drops back to bound.
assert(BIND(cond.widget, cond.searchInput.widget) == true)
assert(PREPARE(cond.widget, cond.surface.widget) == true and ACTIVATE(cond.widget, cond.surface.widget) == true)
expect("suspend other owner", false, nil, SUSPEND(own.widget))
cond:clear_clicks()
assert(cond:page_select() == false and #cond:clicks() > 0, "still active")
assert(SUSPEND(cond.widget) == true)
cond:clear_clicks()
assert(cond:page_unselect() == false and #cond:clicks() == 0, "suspended: suppressed, no clicks")

-- 8. From a coroutine and under pcall.
local co = coroutine.wrap(function()
  assert(PREPARE(cond.widget, cond.surface.widget) == true)
  coroutine.yield()
  return ACTIVATE(cond.widget, cond.surface.widget)
end)
co()
assert(co() == true)
local ok, r1, r2 = pcall(PREPARE, own.widget, cond.surface.widget)
assert(ok and r1 == false and r2 == "prepare ownership mismatch")

-- 9. A Lua stop leaves the bulk selection bound; release gives the page functions back.
Sim.lua_stop()
Sim.tick()
assert(cond:page_select() == false, "Lua stop leaves the condenser bound")
assert(RELEASE() == true)
assert(cond:page_select() == true)
local hooks = 0
for _, cb in ipairs(Sim.callbacks()) do
  if cb.hook == "CondenserSearchBulkSelection" then hooks = hooks + 1 end
end
assert(hooks == 1, "the hook stays registered until the mod is destroyed")

assert(#Sim.dead_calls() == 0, "no game call on a destroyed object")
print("condenser bulk selection: ok")
