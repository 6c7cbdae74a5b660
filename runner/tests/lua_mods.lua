-- Run with --fourth-state under the main Lua mod's name: second Lua mods beside the runner's
-- (Sim.mod), and game objects crossing between states (Sim.run_in_state and a Lua mod's :run).
-- Some Lua mods are left running, one with a merchant callback in its fourth state: the runner's
-- end must stop each before closing its states (closing first would leave the mod releasing a
-- reference into a closed state).

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local check = dofile(here .. "check_lib.lua")
local fails, has = check.fails, check.has

-- Which states of Lua mod `m` hold the global function `name`: "1001" for states 1 and 4.
local function presence(m, count, name)
  local marks = {}
  for state = 1, count do
    marks[state] = m:run_in_state(state, "return type(_G[...]) == 'function'", name) and "1" or "0"
  end
  return table.concat(marks)
end

-- Run in a Lua mod's state: registers a merchant callback for the function object given and
-- leaves a finalizer that reports, when the state closes, whether the mod still held the callback
-- and whether the main Lua mod had been stopped by then (its Lua stop gives the merchant
-- dispatcher's host callback back, changing the count).
local WATCHED_HOOK = [[
  local label, fn = ...
  hits = 0
  local function callback() hits = hits + 1 end
  assert(LumoraSearchNativeRegisterMerchantHook(fn, callback) == true)
  local callbacks_now = #Sim.callbacks()
  watcher = setmetatable({}, {__gc = function()
    io.stderr:write(string.format("closing %s: callback %s, main mod %s\n", label,
      Sim.registry_holds(callback) and "held" or "released",
      #Sim.callbacks() == callbacks_now and "running" or "stopped"))
  end})
]]

local SEARCH, PATH = "LumoraSearchNativeBegin", "LumoraNativeSettingsInputPath"
local SHOP = "/Game/Pal/Blueprint/UI/UserInterface/Shop/WBP_Shop_Pal_00.WBP_Shop_Pal_00_C:"

-- 1. What each name gets in its own states, and the Sim table there.
local probe = Sim.mod{name = "LumoraFDetailSeamProbe", fourth = true}
assert(probe.name == "LumoraFDetailSeamProbe")
assert(presence(probe, 4, SEARCH) == "1001", presence(probe, 4, SEARCH))
assert(presence(probe, 4, PATH) == "0000")
assert(probe:run("return type(Sim.tick), type(Sim.find)") == "function")
has(fails(probe.run_in_state, probe, 5, "return 1"), "no Lua state 5 (there are 4)")

local three = Sim.mod{name = "LumoraFDetailSeamProbe"}
assert(presence(three, 3, SEARCH) == "100", presence(three, 3, SEARCH))
has(fails(three.run_in_state, three, 4, "return 1"), "no Lua state 4 (there are 3)")

local other = Sim.mod{name = "SomeOtherMod", fourth = false}
assert(presence(other, 3, SEARCH) == "000" and presence(other, 3, PATH) == "000")
assert(#Sim.log() == 1, "these names log nothing (the line is the runner's own start)")

local lumora = Sim.mod{name = "Lumora"}
assert(presence(lumora, 3, SEARCH) == "111" and #Sim.log() == 2)
has(Sim.log()[2], "Lua bridge registered: Lumora")
lumora:stop()

-- The runner's own states keep what they had.
for state = 1, 4 do
  assert(Sim.run_in_state(state, "return type(LumoraSearchNativeBegin)") == "function")
end

-- 2. :run: values both ways, globals per state, errors.
local r = table.pack(probe:run("return ...", nil, true, 42, -1.5, "bytes\0\255"))
assert(r.n == 5 and r[1] == nil and r[2] == true and r[5] == "bytes\0\255")
assert(math.type(r[3]) == "integer" and r[3] == 42 and math.type(r[4]) == "float" and r[4] == -1.5)
assert(select("#", probe:run("local x = 1")) == 0)
MARKER = "runner"
probe:run("MARKER = ...", "probe")
assert(MARKER == "runner" and probe:run("return MARKER") == "probe")
assert(probe:run_in_state(4, "return MARKER") == nil and other:run("return MARKER") == nil)
assert(Sim.run_in_state(2, "return MARKER") == nil)

local run_errors = {
  { {"error('boom', 0)"}, "boom" },
  { {"error('located')"}, "Sim.mod:run:1: located" },
  { {"return +"}, "unexpected symbol" },
  { {"error({})"}, "(error object is a table value)" },
  { {"return 1, {}"}, "Sim.mod:run: result 2 is a table" },
  { {"return ...", print}, "Sim.mod:run: argument 1 is a function" },
  { {}, "string expected" },
}
for _, case in ipairs(run_errors) do
  has(fails(probe.run, probe, table.unpack(case[1], 1, #case[1])), case[2])
end
has(fails(probe.run, "return 1"), "call it as a method")
has(fails(probe.stop), "call it as a method")
assert(probe:run("return 'still usable'") == "still usable")

-- A Lua mod made from another of the runner's states, its handle living there.
assert(Sim.run_in_state(2, "local m = Sim.mod{name = 'SomeOtherMod'}; return m:run('return 6 * 7')") == 42)

-- 3. A merchant callback kept in the probe's state runs for the game's calls; its :stop releases
-- it while the states are open, then closes them (standard error: "closing probe: callback
-- released, main mod running").
local shop = Sim.merchant_shop{}
local main_hits, stop_inside = 0, nil
assert(LumoraSearchNativeRegisterMerchantHook(Sim.find(SHOP .. "ToSellMode"), function()
  main_hits = main_hits + 1
  if stop_inside == false then stop_inside = select(2, pcall(probe.stop, probe)) end
end) == true)
probe:run(WATCHED_HOOK, "probe", Sim.find(SHOP .. "ToBuyMode"))
assert(shop:call("ToBuyMode", {}) == true and shop:call("ToSellMode", {}) == true)
assert(probe:run("return hits") == 1 and main_hits == 1)
-- From inside the probe's own run (its game call runs this state's callback), :stop is refused.
stop_inside = false
assert(probe:run("return Sim.merchant_shop{}:call('ToSellMode', {})") == true and main_hits == 2)
has(stop_inside, "Sim.mod:stop: the Lua mod is running a chunk (LumoraFDetailSeamProbe)")
assert(probe:run("return hits") == 1, "the probe still runs")
probe:stop()
assert(shop:call("ToBuyMode", {}) == true and shop:call("ToSellMode", {}) == true)
assert(main_hits == 3, "the main Lua mod's callback stays")
has(fails(probe.stop, probe), "Sim.mod:stop: the Lua mod is stopped (LumoraFDetailSeamProbe)")
has(fails(probe.run, probe, "return 1"), "Sim.mod:run: the Lua mod is stopped")
has(fails(probe.run_in_state, probe, 4, "return 1"), "Sim.mod:run_in_state: the Lua mod is stopped")

-- 4. Sim.mod's options.
local option_errors = {
  { nil, "Sim.mod takes {name" },
  { "LumoraFDetailSeamProbe", "Sim.mod takes {name" },
  { {}, "Sim.mod takes {name" },
  { {name = 1}, "Sim.mod takes {name" },
  { {name = "SomeOtherMod", fourth = "yes"}, "Sim.mod takes {name" },
  { {name = "SomeOtherMod", forth = true}, "it has no option forth" },
  { {"SomeOtherMod"}, "it has no option 1" },
  { {name = "bad\255name"}, "Sim.mod: the Lua mod name is not valid UTF-8" },
}
for _, case in ipairs(option_errors) do has(fails(Sim.mod, case[1]), case[2]) end

-- 5. Game objects crossing Sim.run_in_state: the same object, pushed in the other state.
local box = Sim.palbox{slots = 30, occupied = 1.0}
local back = Sim.run_in_state(2, "return ...", box.storage)
assert(back == box.storage and not rawequal(back, box.storage) and getmetatable(back) == getmetatable(box.storage))
assert(rawequal(Sim.run_in_state(1, "return ...", box.storage), box.storage), "in the caller's own state, the value itself")
local name, live = Sim.run_in_state(3, "local o = ...; return o:GetFullName(), Sim.is_live(o)", box.storage)
assert(name == box.storage:GetFullName() and live == true)
local path = box.storage:GetFullName():match("^%S+ (.+)$")
assert(Sim.run_in_state(4, "return Sim.find(...)", path) == Sim.find(path), "an object found in state 4")
local fn = Sim.find(SHOP .. "ToSellMode")
local fn_back = Sim.run_in_state(4, [[
  local f = ...
  assert(getmetatable(f) == getmetatable(Sim.find(f:GetFullName():match("^Function (.+)$"))), "a UFunction there")
  return f
]], fn)
assert(fn_back == fn and getmetatable(fn_back) == getmetatable(fn) and getmetatable(fn) ~= getmetatable(box.storage))
assert(Sim.run_in_state(2, "return ...", Sim.userdata(box.storage, 1)) == box.storage, "a boxed wrapper crosses")
local null = Sim.run_in_state(2, "return ...", Sim.userdata(nil, 0))
assert(type(null) == "userdata" and null:IsValid() == false, "a null object crosses as a null object")
local gone = Sim.view_detail_owner().widget
Sim.destroy(gone)
assert(Sim.run_in_state(2, "return Sim.is_live(...)", gone) == false, "a destroyed object crosses, still destroyed")
local a, b, c = Sim.run_in_state(2, "return select(3, ...), select(2, ...), ...", box.storage, 7, box.worldContext)
assert(a == box.worldContext and b == 7 and c == box.storage, "objects among other values, in order")

-- The mod uses an object crossed into another state as the same game object.
local list = Sim.result_surface{}
assert(Sim.run_in_state(2, "return LumoraSearchNativeBindResultSurface(...)", list.widget) == true)
assert(list:page(1) == false, "the list bound from state 2 is this list")
assert(LumoraSearchNativeReleaseResultSurface() == true)
Sim.tick()
assert(list:page(1) == true)
assert(other:run("local o = ...; return o:GetName()", box.storage) == box.storage:GetName(), "into a Lua mod's state")
assert(other:run("return Sim.find(...)", path) == box.storage, "out of a Lua mod's state")

-- Other userdata still raises.
local crossing_errors = {
  { {2, "return ...", Sim.userdata(box.storage, 7)}, "Sim.run_in_state: argument 1 is a userdata" },
  { {2, "return ...", 1, box.__palbox}, "Sim.run_in_state: argument 2 is a userdata" },
  { {2, "return Sim.userdata(Sim.find(...), 9)", path}, "Sim.run_in_state: result 1 is a userdata" },
}
for _, case in ipairs(crossing_errors) do has(fails(Sim.run_in_state, table.unpack(case[1])), case[2]) end
has(fails(other.run, other, "return ...", box), "Sim.mod:run: argument 1 is a table")

-- 6. Left running for the runner's end: a probe with a merchant callback in its fourth state, the
-- three-state probe, SomeOtherMod (two of them). The end stops each while the main Lua mod still
-- runs, before closing its states (standard error: "closing lingering: callback released, main
-- mod running").
local lingering = Sim.mod{name = "LumoraFDetailSeamProbe", fourth = true}
lingering:run_in_state(4, WATCHED_HOOK, "lingering", Sim.find(SHOP .. "ToBuyMode"))
assert(shop:call("ToBuyMode", {}) == true and lingering:run_in_state(4, "return hits") == 1)
assert(#Sim.dead_calls() == 0)
print("Lua mods: routing per name, runs, stops, and game objects across states behave as scripts need")
