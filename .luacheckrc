-- luacheck configuration for every Lua file of the project (the CMake test lint_lua runs
-- `luacheck examples fuzz lua runner .luacheckrc` from the repository root).
--
-- The globals a script may read come from the editor annotations, so that lint and the editor
-- know the same names: every `function Name(` of the search API's types file (kept equal to
-- the mod's registry by mod/tests/meta_annotations_test.cpp) and every `function Sim.name(`
-- of the runner's Sim types file.

std = "lua54"
-- Every Lua file but those of builds and fetched sources.
include_files = {"**/*.lua", ".luacheckrc"}
exclude_files = {"build*/**", ".deps/**", ".cache/**"}
-- Long lines are the project's style for tables of cases and assertion messages.
max_line_length = false
-- `ok, text, bound = f()` with only some of the results used is a plain way to take results.
unused_secondaries = false

-- luacheck reads this file from the working folder or the nearest folder above it, and does not
-- say which: the types folder is looked up the same way.
local function types_folder()
  local prefix = ""
  for _ = 1, 16 do
    local probe = io.open(prefix .. "lua/Mods/shared/types/LumoraPalboxSearch.lua", "r")
    if probe then
      probe:close()
      return prefix .. "lua/Mods/shared/types/"
    end
    prefix = prefix .. "../"
  end
  error(".luacheckrc: lua/Mods/shared/types/ not found in the working folder or above it")
end
local types = types_folder()

local function declared(file, pattern)
  local handle = assert(io.open(types .. file, "r"), ".luacheckrc: cannot read " .. types .. file)
  local names = {}
  for line in handle:lines() do
    local name = line:match(pattern)
    if name then names[#names + 1] = name end
  end
  handle:close()
  assert(#names > 0, ".luacheckrc: no declarations found in " .. types .. file)
  return names
end

local api = declared("LumoraPalboxSearch.lua", "^function ([%w_]+)%(")
local sim_fields = {}
for _, name in ipairs(declared("LumoraSim.lua", "^function Sim%.([%w_]+)%(")) do sim_fields[name] = {} end

read_globals = {Sim = {fields = sim_fields}}
for _, name in ipairs(api) do read_globals[#read_globals + 1] = name end

-- The types files declare what the scripts read: they define those globals and leave their
-- parameters unused.
files["lua/Mods/shared/types/LumoraPalboxSearch.lua"] = {globals = api, unused_args = false}
files["lua/Mods/shared/types/LumoraSim.lua"] = {globals = {"Sim"}, unused_args = false}

-- These two set a global on purpose: they show that each Lua state has its own.
files["runner/tests/lua_mods.lua"] = {globals = {"MARKER"}}
files["runner/tests/test_hooks.lua"] = {globals = {"MARKER"}}

-- `co = nil` drops the last reference to a coroutine before a collection.
files["runner/tests/coroutines.lua"] = {ignore = {"311/co"}}
files["runner/tests/merchant_actions.lua"] = {ignore = {"311/co"}}
files["runner/tests/merchant_hooks.lua"] = {ignore = {"311/co"}}
-- The loop runs a fixed number of build steps; its counter is not needed.
files["runner/tests/snapshot_chaos.lua"] = {ignore = {"213/frame"}}
-- Each callback receives the new condenser table that becomes the outer `c`.
files["runner/tests/condenser_bulk.lua"] = {ignore = {"431/c"}}
