-- A thousand sittings: Lua start, every feature bound on the live screens, Lua stop and the
-- tick; one sitting in every hundred also destroys the mod and starts a new one. What the host holds,
-- the screens' bindings and the Lua registry come back to where they were after the first
-- sitting: nothing grows.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local H = dofile(here .. "house_lib.lua")
local CYCLES = tonumber(... or 1000)

-- Entries of the Lua registry, and how many of them are functions (callbacks kept for the mod).
local function registry()
  local entries, functions = 0, 0
  for _, v in pairs(debug.getregistry()) do
    entries = entries + 1
    if type(v) == "function" then functions = functions + 1 end
  end
  return entries, functions
end

local function bindings()
  local n = 0
  for _, w in ipairs({H.m, H.exp, H.ins, H.cond}) do n = n + #w:bindings() end
  return n
end

local function one_sitting(i)
  H.bind_everything(i % 2 == 0)
  Sim.lua_stop()
  Sim.tick()
  if i % 100 == 50 then
    Sim.uninstall()
    Sim.start_mod()
  end
  Sim.lua_start()
  -- The condenser bulk selection outlives a Lua stop by design; the next sitting binds it again.
  assert(LumoraSearchNativeReleaseCondenserBulkSelection())
  Sim.tick()
end

one_sitting(1)
collectgarbage()
local callbacks, held, entries, functions = #Sim.callbacks(), bindings(), registry()
for i = 2, CYCLES do one_sitting(i) end
collectgarbage()
local entries_after, functions_after = registry()
print(string.format("after 1 and %d sittings: host callbacks %d/%d, bindings %d/%d, registry entries %d/%d (functions %d/%d)",
  CYCLES, callbacks, #Sim.callbacks(), held, bindings(), entries, entries_after, functions, functions_after))
assert(#Sim.callbacks() == callbacks and bindings() == held)
assert(entries_after <= entries and functions_after == functions, "the registry does not grow")
assert(#Sim.dead_calls() == 0)
print("teardown stress: ok")
