-- Run with --mod NAME: checks what the first state received. Arguments: "search" or "none",
-- "main", "sibling" or "none" for the settings path, and "log" or "quiet".
local search, path, log = ...
local has_search = type(LumoraSearchNativeBegin) == "function"
assert(has_search == (search == "search"), "search API: " .. tostring(has_search))
local has_path = type(LumoraNativeSettingsInputPath) == "function"
assert(has_path == (path ~= "none"), "settings path: " .. tostring(has_path))
if has_path then
  local suffix = path == "main" and "/quillvane-Lumora/Scripts/LumoraSettingsInput.dll"
                               or "/quillvane-Tarnwick/Scripts/TarnwickSettingsInput.dll"
  assert(LumoraNativeSettingsInputPath() == "/mods" .. suffix)
end
assert(#Sim.log() == (log == "log" and 1 or 0))
