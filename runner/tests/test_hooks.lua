-- The test hooks of the simulated game and of the runner, from a script run with --fourth-state
-- under the main Lua mod's name: callback rows with ids, the call journal and the dead calls,
-- registration and unregistration refusals, the registry probe, chunks run in other states,
-- the Lua-stop hook by name, and uninstalling the mod early; also from a coroutine and under pcall.

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local check = dofile(here .. "check_lib.lua")
local fails, has = check.fails, check.has

local function hooks_named(name)
  local n = 0
  for _, cb in ipairs(Sim.callbacks()) do
    if cb.hook == name and cb.owner == "LumoraPalboxSearch" then n = n + 1 end
  end
  return n
end

-- The UFunction of a journal row, found again by its path.
local function by_path(fn)
  return Sim.find(fn:GetFullName():match("^Function (.+)$"))
end

assert(#Sim.callbacks() == 0, "the simulated game and the journal register no host callbacks")
assert(#Sim.dead_calls() == 0)

-- 1. Sim.run_in_state: each value type both ways, in states 2 and 4 and this state; globals stay
-- in their state; nested runs (into a third state, and back into this one); errors.
for _, state in ipairs({2, 4, 1}) do
  local r = table.pack(Sim.run_in_state(state, "return ...", nil, true, false, 42, -1.5, "", "bytes\0\255"))
  assert(r.n == 7, state .. ": " .. r.n)
  assert(r[1] == nil and r[2] == true and r[3] == false and r[6] == "" and r[7] == "bytes\0\255")
  assert(math.type(r[4]) == "integer" and r[4] == 42 and math.type(r[5]) == "float" and r[5] == -1.5)
  assert(select("#", Sim.run_in_state(state, "local n = select('#', ...)", 1, 2)) == 0)
  assert(Sim.run_in_state(state, "return select('#', ...)", nil, nil) == 2)
end
MARKER = "state one"
Sim.run_in_state(2, "MARKER = ...", "state two")
assert(MARKER == "state one" and Sim.run_in_state(2, "return MARKER") == "state two")
assert(Sim.run_in_state(4, "return MARKER") == nil and Sim.run_in_state(1, "return MARKER") == "state one")
assert(Sim.run_in_state(2, "return Sim.run_in_state(3, 'return ... .. \"!\"', ...)", "deep") == "deep!")
assert(Sim.run_in_state(4, "return Sim.run_in_state(1, 'return MARKER')") == "state one")
assert(Sim.run_in_state(4, "return type(Sim.lua_stop), type(Sim.uninstall), type(Sim.calls), type(LumoraSearchNativeQuery)")
       == "function")
assert(select(4, Sim.run_in_state(4, "return type(Sim.lua_stop), type(Sim.uninstall), type(Sim.calls), type(LumoraSearchNativeQuery)"))
       == "function", "the search API is in every state of the main Lua mod")

local run_errors = {
  { {2, "error('boom', 0)"}, "boom" },
  { {4, "error('located')"}, "Sim.run_in_state:1: located" },
  { {2, "return +"}, "unexpected symbol" },
  { {2, "error({})"}, "(error object is a table value)" },
  { {1, "error('own state', 0)"}, "own state" },
  { {2, "return 1, {}"}, "result 2 is a table" },
  { {4, "return print"}, "result 1 is a function" },
  { {2, "return ...", {}}, "argument 1 is a table" },
  { {2, "return ...", 1, print}, "argument 2 is a function" },
  { {1, "return coroutine.running()"}, "result 1 is a thread" },
  { {0, "return 1"}, "no Lua state 0 (there are 4)" },
  { {5, "return 1"}, "no Lua state 5 (there are 4)" },
  { {"two", "return 1"}, "number expected" },
  { {2}, "string expected" },
  { {2, "error(Sim.run_in_state(3, 'error(\"inner\", 0)'))"}, "inner" },
}
for _, case in ipairs(run_errors) do
  local args = case[1]
  has(fails(Sim.run_in_state, table.unpack(args, 1, #args)), case[2])
end
assert(Sim.run_in_state(2, "return 'still usable'") == "still usable", "state 2 after its errors")

-- 2. Sim.callbacks rows: kind, owner, hook, and the host's id; no instance but for post-hooks.
local list = Sim.result_surface{}
local other = Sim.result_surface{}
local owner, input = Sim.view_detail_owner(), Sim.search_input{focused = true}
assert(LumoraSearchNativeBindResultSurface(list.widget) == true)
assert(LumoraSearchNativeBindViewDetailGuard(owner.widget, input.widget) == true)
local rows = Sim.callbacks()
assert(#rows == 2)
local ids = {}
for _, cb in ipairs(rows) do
  assert(cb.kind == "ProcessLocalScriptFunctionPre" and cb.owner == "LumoraPalboxSearch", cb.kind)
  assert(math.type(cb.id) == "integer" and cb.id > 0 and not ids[cb.id], "ids are unique within a kind")
  assert(cb.instance == nil)
  ids[cb.id] = cb.hook
end
assert(rows[1].hook ~= rows[2].hook)

-- 3. The call journal: the game's own call held back by the guard, and inside the guard's
-- pre-callback its question to the search input (a ProcessEvent), in order of entry.
Sim.clear_calls()
assert(#Sim.calls() == 0)
assert(owner:view_detail() == false, "the guard holds the input back while the search box has focus")
local calls = Sim.calls()
assert(#calls == 2, #calls)
assert(calls[1].object == owner.widget and calls[1]["function"]:GetName() == "OnViewDetailInput")
assert(calls[1].via == "game" and calls[1].ran == false)
assert(calls[2].object == input.widget and calls[2]["function"]:GetName() == "HasKeyboardFocus")
assert(calls[2].via == "process_event" and calls[2].ran == true)
for _, call in ipairs(calls) do
  assert(by_path(call["function"]) == call["function"], "the function as Sim.find returns it")
  assert(getmetatable(call["function"]) == getmetatable(by_path(call["function"])))
end
input:set_focus(false)
assert(owner:view_detail() == true)
local viewed = Sim.calls("OnViewDetailInput")
assert(#viewed == 2 and viewed[1].ran == false and viewed[2].ran == true)
assert(#Sim.calls("HasKeyboardFocus") == 2 and #Sim.calls() == 4)
for _, name in ipairs({"onviewdetailinput", "OnViewDetailInput ", "", "Ünïcödé"}) do
  assert(#Sim.calls(name) == 0, "names compare exactly: " .. name)
end
has(fails(Sim.calls, "\255"), "Sim.calls: the function name is not valid UTF-8")
has(fails(Sim.calls, 7), "Sim.calls takes a function name")

-- The result page interceptor: the bound list's paging is held back, the other list pages.
Sim.clear_calls()
assert(list:page(1) == false and other:page(1) == true)
local pages = Sim.calls("SetCurrentPage")
assert(#pages == 2)
assert(pages[1].object == list.widget and pages[1].ran == false and pages[1].via == "game")
assert(pages[2].object == other.widget and pages[2].ran == true)
assert(pages[1]["function"] == pages[2]["function"])

-- 4. Sim.registry_holds: the registry's own values only.
local probe, nested = function() end, function() end
assert(Sim.registry_holds(probe) == false)
local registry = debug.getregistry()
registry.test_hooks_probe = probe
registry.test_hooks_nested = {nested}
assert(Sim.registry_holds(probe) == true and Sim.registry_holds(nested) == false, "no deeper search")
assert(Sim.run_in_state(2, "return Sim.registry_holds(...)", "not there") == false)
registry.test_hooks_probe = nil
registry.test_hooks_nested = nil
assert(Sim.registry_holds(probe) == false)
has(fails(Sim.registry_holds), "value expected")

-- 5. Refusals. Sim.refuse_registrations sets the count: 5 then 1 refuses one registration.
assert(LumoraSearchNativeReleaseResultSurface() == true and LumoraSearchNativeReleaseViewDetailGuard() == true)
Sim.tick()
assert(#Sim.callbacks() == 0)
Sim.refuse_registrations(5)
Sim.refuse_registrations(1)
assert(LumoraSearchNativeBindResultSurface(list.widget) == false, "the interceptor's registration is refused")
assert(list:page(1) == true and #Sim.callbacks() == 0)
assert(LumoraSearchNativeBindResultSurface(list.widget) == true, "one refusal only")
Sim.refuse_registrations(2)
Sim.refuse_registrations(0)
assert(LumoraSearchNativeBindViewDetailGuard(owner.widget, input.widget) == true, "0 clears the count")
assert(hooks_named("ResultSurfaceSetCurrentPage") == 1 and hooks_named("FocusedSearchViewDetail") == 1)

-- The engine-tick cleanup's registration is refused too: the hook then stays after the tick.
Sim.refuse_registrations(1)
assert(LumoraSearchNativeReleaseResultSurface() == true)
assert(hooks_named("ReleaseResultSurfaceInterceptor") == 0, "no cleanup is pending")
Sim.tick()
assert(hooks_named("ResultSurfaceSetCurrentPage") == 1 and list:page(1) == true)

-- A refused unregistration (the cleanup's, at the tick) leaves the hook registered; the next
-- release removes it. Sim.refuse_unregistrations sets its count too.
Sim.refuse_unregistrations(4)
Sim.refuse_unregistrations(1)
assert(LumoraSearchNativeReleaseResultSurface() == true and hooks_named("ReleaseResultSurfaceInterceptor") == 1)
Sim.tick()
assert(hooks_named("ResultSurfaceSetCurrentPage") == 1, "the unregistration was refused")
assert(LumoraSearchNativeReleaseResultSurface() == true)
Sim.tick()
assert(hooks_named("ResultSurfaceSetCurrentPage") == 0, "one refusal only")
Sim.refuse_unregistrations(3)
Sim.refuse_unregistrations(0)
assert(LumoraSearchNativeReleaseViewDetailGuard() == true)
Sim.tick()
assert(#Sim.callbacks() == 0, "0 clears the count")
for _, f in ipairs({Sim.refuse_registrations, Sim.refuse_unregistrations}) do
  for _, bad in ipairs({-1, 1.5, "2", 2 ^ 31}) do has(fails(f, bad), "takes a count") end
  has(fails(f), "takes a count")
end

-- 6. Sim.lua_stop: the mod's Lua-stop hook by name, with the states left open. Another Lua
-- mod's stop releases nothing; the snapshot probe's resets the snapshot only; the main Lua
-- mod's (the default name) releases the interceptors, their removal deferred to the next tick.
local box = Sim.palbox{slots = 30, occupied = 1.0}
local function build()
  local status = LumoraSearchNativeBegin(box.storage, box.worldContext, box.hudService, 1, "en", 0)
  while status.status == "building" do status = LumoraSearchNativeStep(1, 100000, box.database) end
  assert(status.status == "ready", tostring(status.reason))
end
local function index_ready() return LumoraSearchNativeQuery(1, "name", "a", 0).status == "ready" end
build()
assert(LumoraSearchNativeBindResultSurface(list.widget) == true)
Sim.lua_stop("quillvane-Tarnwick")
assert(index_ready() and list:page(1) == false, "another Lua mod's stop")
Sim.lua_stop("LumoraExpeditionSnapshotProbe")
assert(not index_ready() and list:page(1) == false, "the snapshot probe's stop resets the snapshot only")
build()
Sim.lua_stop()
assert(not index_ready() and list:page(1) == true, "the main Lua mod's stop")
assert(hooks_named("ReleaseResultSurfaceInterceptor") == 1 and hooks_named("ResultSurfaceSetCurrentPage") == 1)
Sim.tick()
assert(#Sim.callbacks() == 0)
assert(Sim.run_in_state(2, "return type(LumoraSearchNativeQuery)") == "function", "the states stay open")
has(fails(Sim.lua_stop, 42), "Sim.lua_stop takes a Lua mod name")
has(fails(Sim.lua_stop, "bad\255name"), "Sim.lua_stop: the Lua mod name is not valid UTF-8")

-- 7. Dead calls: the guard bound to an input that is then destroyed makes no call on it; the
-- game's own call on a destroyed owner is one, kept across Sim.clear_calls.
local doomed = Sim.search_input{focused = true}
assert(LumoraSearchNativeBindViewDetailGuard(owner.widget, doomed.widget) == true)
Sim.destroy(doomed.widget)
owner:view_detail()
assert(#Sim.dead_calls() == 0, "the mod made a call on a destroyed object")
assert(LumoraSearchNativeReleaseViewDetailGuard() == true)
Sim.tick()
local gone = Sim.view_detail_owner()
local gone_widget = gone.widget
Sim.destroy(gone_widget)
Sim.clear_calls()
assert(gone:view_detail() == true, "the call itself behaves as before")
Sim.clear_calls()
local dead = Sim.dead_calls()
assert(#dead == 1 and #Sim.calls() == 0)
assert(dead[1].object == gone_widget and dead[1]["function"]:GetName() == "OnViewDetailInput")
assert(dead[1].via == "game" and dead[1].ran == true)

-- 8. From a coroutine across yields, and under pcall inside it.
local co = coroutine.create(function()
  Sim.clear_calls()
  assert(other:page(2) == true)
  coroutine.yield()
  local journal = Sim.calls("SetCurrentPage")
  assert(#journal == 1 and journal[1].object == other.widget)
  assert(Sim.run_in_state(1, "return MARKER, coroutine.isyieldable()") == "state one")
  assert(select(2, Sim.run_in_state(1, "return MARKER, coroutine.isyieldable()")) == false)
  has(fails(Sim.run_in_state, 1, "coroutine.yield()"), "yield across a C-call boundary")
  coroutine.yield()
  -- From state 2 back into state 1, whose main thread is resuming this coroutine.
  assert(Sim.run_in_state(2, "return Sim.run_in_state(1, 'return MARKER')") == "state one")
  local pok, bound = pcall(LumoraSearchNativeBindResultSurface, list.widget)
  assert(pok and bound == true)
  Sim.refuse_unregistrations(1)
  assert(pcall(Sim.lua_stop))
  assert(select(2, pcall(Sim.lua_stop, {})):find("takes a Lua mod name", 1, true))
  local rok, holds = pcall(Sim.registry_holds, coroutine.running())
  assert(rok and holds == false)
  coroutine.yield(true)
end)
local finished
while coroutine.status(co) ~= "dead" do
  local cok, value = coroutine.resume(co)
  assert(cok, value)
  finished = value or finished
  Sim.tick()
end
assert(finished and list:page(1) == true, "released inside the coroutine")
assert(hooks_named("ResultSurfaceSetCurrentPage") == 1, "its unregistration at the tick was refused")

-- 9. Sim.uninstall: the mod gives every host callback back at once; the runner then neither
-- stops nor uninstalls it again (a second uninstall would free the mod twice).
assert(LumoraSearchNativeBindViewDetailGuard(owner.widget, input.widget) == true)
assert(#Sim.callbacks() == 2)
Sim.uninstall()
assert(#Sim.callbacks() == 0)
has(fails(Sim.lua_stop), "the mod is uninstalled")
has(fails(Sim.uninstall), "the mod is uninstalled")
has(select(2, Sim.run_in_state(2, "return pcall(Sim.lua_stop, 'quillvane-Lumora')")), "the mod is uninstalled")
assert(#Sim.dead_calls() == 1)
print("test hooks: journal, refusals, registry probe, state runs, Lua stop and uninstall behave as scripts need")
