-- What a Lua mod sees of the native search API, run by lumora-host against the simulated game.

local function show(label, ...)
  local parts = {}
  for i = 1, select("#", ...) do parts[#parts + 1] = tostring((select(i, ...))) end
  print(label .. ": " .. table.concat(parts, ", "))
end

local caps = LumoraSearchNativeCapabilities()
print("capabilities:")
local keys = {}
for key in pairs(caps) do keys[#keys + 1] = key end
table.sort(keys)
for _, key in ipairs(keys) do print(string.format("  %-34s %s", key, tostring(caps[key]))) end

local names = {}
for name, value in pairs(_G) do
  if type(value) == "function" and name:find("^Lumora") then names[#names + 1] = name end
end
table.sort(names)
print(#names .. " native functions registered")

show("settings input library", LumoraNativeSettingsInputPath())
show("steady clock (us)", LumoraSearchNativeNowMicroseconds())

-- Failure shapes: an action function given the wrong number of arguments, and an object
-- argument that is not a host object.
show("BindResultSurface()", LumoraSearchNativeBindResultSurface())
show("BindResultSurface(42)", LumoraSearchNativeBindResultSurface(42))
show("BindResultSurface(broken wrapper)",
     LumoraSearchNativeBindResultSurface(Sim.userdata(Sim.find("/Script/Pal.Default__PalUtility"), 7)))
local status = LumoraSearchNativeQuery(1, "all", "anubis", 1)
show("Query status", status.status, status.reason)

Sim.tick()
print("host log:")
for _, line in ipairs(Sim.log()) do io.write("  ", line) end
