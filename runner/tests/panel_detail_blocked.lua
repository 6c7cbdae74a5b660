-- A failed unregistration blocks the panel detail action for the rest of the library's life:
-- the release reports it, every later bind and refresh refuses, and the Lua stop goes on.
local box = Sim.palbox{slots = 30, occupied = 1.0}
local expedition = Sim.expedition{palbox = box}
for pos = 1, 3 do expedition.surface:show(pos, pos - 1) end
local bridge = Sim.bridge{}
local slot = expedition.surface:children()[1].widget
expedition:hover(1)
assert(LumoraSearchNativeBindPanelDetailAction(expedition.widget, slot, bridge.object) == true)

expedition:break_unregister("by_value")
local ok, text = LumoraSearchNativeReleasePanelDetailAction()
assert(ok == false and text == "detail binding unregister contract mismatch", tostring(text))
expedition:mend()
local blocked = "detail action binding is blocked after an unregister failure"
ok, text = LumoraSearchNativeBindPanelDetailAction(expedition.widget, slot, bridge.object)
assert(ok == false and text == blocked, tostring(text))
ok, text = LumoraSearchNativeRefreshPanelDetailAction(expedition.widget, slot)
assert(ok == false and text == blocked, tostring(text))
ok, text = LumoraSearchNativeExecutePanelDetailAction(expedition.widget)
assert(ok == false and text == "detail action ownership is stale", tostring(text))
-- The game still holds the program's binding: the handle was kept.
assert(#expedition:bindings("PalBoxDetailStatus") == 1)
-- The Lua stop's release (the game mended) gives the binding back; blocked stays.
Sim.lua_stop()
assert(LumoraSearchNativePanelDetailActionActive() == false)
assert(#expedition:bindings("PalBoxDetailStatus") == 0 and expedition:unregister_misses() == 0)
ok, text = LumoraSearchNativeBindPanelDetailAction(expedition.widget, slot, bridge.object)
assert(ok == false and text == blocked, tostring(text))
assert(#Sim.dead_calls() == 0)
print("panel detail action blocked: ok")
