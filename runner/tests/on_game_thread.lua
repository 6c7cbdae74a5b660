-- Sim.on_game_thread and the Sim calls carried to the game thread, run twice: "game" (the script
-- on the game thread) and "update" (with --update-thread). Values cross both ways as they are,
-- errors come back to the caller, from a coroutine too, and the mod's functions answer inside
-- while from an update thread they refuse outside.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local check = dofile(here .. "check_lib.lua")
local mode = ...
assert(mode == "game" or mode == "update", "run with game or update")

local OFF = "called off the game thread"
local marker = {}
local cases = {
  {"values both ways", function()
    return Sim.on_game_thread(function(...) return select("#", ...), ... end, nil, 1, "x", marker)
  end, {4, nil, 1, "x", marker}},
  {"no results", function() return Sim.on_game_thread(function() end) end, {}},
  {"nested", function() return Sim.on_game_thread(Sim.on_game_thread, function() return 7 end) end, {7}},
  {"from a coroutine", function()
    return coroutine.wrap(function() return Sim.on_game_thread(function() return "co" end) end)()
  end, {"co"}},
  {"a Sim call from a coroutine", function()
    return coroutine.wrap(function() return Sim.is_live(Sim.find("/Script/Pal.Default__PalUtility")) end)()
  end, {true}},
  {"the mod inside", function()
    local r = table.pack(Sim.on_game_thread(LumoraSearchNativePanelDetailActionActive))
    return r.n, r[1]
  end, {1, false}},
  {"the mod outside", function() return LumoraSearchNativePanelDetailActionActive() end,
   mode == "update" and {false, OFF} or {false}},
}
for _, case in ipairs(cases) do
  local got = table.pack(case[2]())
  local want = case[3]
  local same = got.n == #want
  for i = 1, #want do same = same and got[i] == want[i] end
  assert(same, case[1] .. ": " .. got.n .. " results, first " .. tostring(got[1]) .. ", " .. tostring(got[2]))
end

local errors = {
  {"an error of fn", function() Sim.on_game_thread(function() error("raised inside") end) end, "raised inside"},
  {"a Sim error inside", function() Sim.tick("many") end, "number expected"},
  {"not a function", function() Sim.on_game_thread(5) end, "function expected"},
  {"a Sim error from a coroutine", function() coroutine.wrap(function() Sim.find() end)() end, "string expected"},
}
for _, case in ipairs(errors) do check.has(check.fails(case[2]), case[3]) end

-- Still usable after the errors: the game thread serves on.
Sim.tick(2)
assert(Sim.on_game_thread(function() return "after" end) == "after")
print("Sim.on_game_thread (" .. mode .. "): " .. #cases + #errors .. " cases")
