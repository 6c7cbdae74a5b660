-- Run with --mod quillvane-Tarnwick --fourth-state --env SHIMLOADER_MOD_DIR=/mods, and "keep" or
-- "uninstall": the mod's life played again from a script. Sim.lua_start brings a Lua mod's
-- functions into the runner's states; Sim.uninstall then Sim.start_mod makes a new mod object,
-- which Sim.lua_start starts. With "keep" the new mod is left to the runner's end (a missing
-- uninstall leaks the mod object), with "uninstall" the script uninstalls it (a second uninstall
-- by the runner would free it twice).
local ending = ...
assert(ending == "keep" or ending == "uninstall", "argument: keep or uninstall")

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local check = dofile(here .. "check_lib.lua")
local fails, has = check.fails, check.has

-- Which of the four states hold the global function `name`: "1001" for states 1 and 4.
local function presence(name)
  local marks = {}
  for state = 1, 4 do
    marks[state] = Sim.run_in_state(state, "return type(_G[...]) == 'function'", name) and "1" or "0"
  end
  return table.concat(marks)
end

local SEARCH, PATH = "LumoraSearchNativeBegin", "LumoraNativeSettingsInputPath"
local SIBLING_PATH = "/mods/quillvane-Tarnwick/Scripts/TarnwickSettingsInput.dll"
local MAIN_PATH = "/mods/quillvane-Lumora/Scripts/LumoraSettingsInput.dll"

-- 1. The runner's own start: this name gets the settings path only.
assert(presence(SEARCH) == "0000" and presence(PATH) == "1111")
assert(LumoraNativeSettingsInputPath() == SIBLING_PATH and #Sim.log() == 0)

-- 2. Sim.lua_start with another name registers what that name gets, in the same states; with no
-- name it is the runner's name again.
Sim.lua_start("quillvane-Lumora")
assert(presence(SEARCH) == "1111", presence(SEARCH))
assert(LumoraNativeSettingsInputPath() == MAIN_PATH)
assert(#Sim.log() == 1)
has(Sim.log()[1], "Lua bridge registered: quillvane-Lumora")
Sim.lua_start()
assert(LumoraNativeSettingsInputPath() == SIBLING_PATH and #Sim.log() == 1, "the runner's name again")
Sim.run_in_state(3, "Sim.lua_start('Lumora')")
assert(#Sim.log() == 2 and LumoraNativeSettingsInputPath() == SIBLING_PATH, "from another state, a name without a path")
has(Sim.log()[2], "Lua bridge registered: Lumora")

has(fails(Sim.lua_start, 42), "Sim.lua_start takes a Lua mod name")
has(fails(Sim.lua_start, "bad\255name"), "Sim.lua_start: the Lua mod name is not valid UTF-8")
has(fails(Sim.start_mod), "a mod is installed")

-- 3. The first mod holds an interceptor; Sim.uninstall gives it back.
local list = Sim.result_surface{}
assert(LumoraSearchNativeBindResultSurface(list.widget) == true)
assert(#Sim.callbacks() == 1 and list:page(1) == false)
Sim.lua_stop()
assert(list:page(1) == false, "this name's Lua stop releases nothing")
Sim.uninstall()
assert(#Sim.callbacks() == 0 and list:page(1) == true)
has(fails(Sim.lua_start), "the mod is uninstalled")
has(fails(Sim.lua_start, "quillvane-Lumora"), "the mod is uninstalled")
has(fails(Sim.mod, {name = "Lumora"}), "the mod is uninstalled")
has(fails(Sim.lua_stop), "the mod is uninstalled")
has(fails(Sim.uninstall), "the mod is uninstalled")

-- 4. Sim.start_mod makes a new mod object without a Lua start: what the states hold comes from the
-- old one until a Lua start registers again.
for state = 1, 4 do
  Sim.run_in_state(state, "LumoraSearchNativeBegin = nil; LumoraSearchNativeBindResultSurface = nil")
end
Sim.start_mod()
assert(presence(SEARCH) == "0000", "Sim.start_mod makes no Lua start")
has(fails(Sim.start_mod), "a mod is installed")
Sim.lua_start("LumoraFDetailSeamProbe")
assert(presence(SEARCH) == "1001", presence(SEARCH))
assert(#Sim.log() == 2, "this name logs nothing")

-- 5. The new mod works and owns its callbacks.
assert(LumoraSearchNativeBindResultSurface(list.widget) == true)
local rows = Sim.callbacks()
assert(#rows == 1 and rows[1].owner == "LumoraPalboxSearch" and list:page(1) == false)
assert(Sim.run_in_state(4, "return LumoraSearchNativeReleaseResultSurface()") == true)
Sim.tick()
assert(#Sim.callbacks() == 0 and list:page(1) == true)
assert(Sim.run_in_state(4, "return LumoraSearchNativeBindResultSurface(...)", list.widget) == true,
       "a widget crossed into state 4 is the same game object")
assert(#Sim.callbacks() == 1 and list:page(1) == false)

if ending == "uninstall" then
  Sim.uninstall()
  assert(#Sim.callbacks() == 0 and list:page(1) == true)
  has(fails(Sim.uninstall), "the mod is uninstalled")
end
assert(#Sim.dead_calls() == 0)
print("mod life (" .. ending .. "): Lua start again, uninstall, start_mod and Lua start behave as scripts need")
