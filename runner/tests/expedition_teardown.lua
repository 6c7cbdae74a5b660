-- What stopping leaves on the Expedition. The Lua stop gives the game's own Tab back even when
-- the search's bridge has died meanwhile; mod destruction without a Lua stop takes the search's Tab
-- away and gives the game's nothing back, so the Expedition is left without a Tab.
local box = Sim.palbox{slots = 30, occupied = 1.0}
local exp = Sim.expedition{palbox = box}

local function tab_functions()
  local out = {}
  for _, b in ipairs(exp:bindings("UITab")) do out[#out + 1] = b["function"] end
  return table.concat(out, ",")
end

local bridge = Sim.bridge{}
assert(LumoraSearchNativeBindExpeditionActionCapture(exp.widget))
assert(exp:open{})
local ok, why, bound = LumoraSearchNativeConfigureExpeditionTab(exp.widget, bridge.object, true)
assert(ok and bound, why)
assert(tab_functions() == "LumoraSearchTabAction")
Sim.destroy(bridge.object)
Sim.lua_stop()
Sim.tick()
assert(tab_functions() == "OnTab", "the game's Tab is back: " .. tab_functions())
assert(exp:unregister_misses() == 0)

-- The functions stay registered in these states: bind again, then destroy the mod.
local second = Sim.bridge{}
assert(LumoraSearchNativeBindExpeditionActionCapture(exp.widget))
assert(exp:open{})
ok, why, bound = LumoraSearchNativeConfigureExpeditionTab(exp.widget, second.object, true)
assert(ok and bound, why)
Sim.uninstall()
assert(tab_functions() == "", "destruction leaves no Tab: " .. tab_functions())
assert(#Sim.callbacks() == 0, "nothing left registered with the host")
assert(#Sim.dead_calls() == 0)
print("expedition teardown: ok")
