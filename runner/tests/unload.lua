-- Unloading while the host keeps a callback it refused to give back: the mod says so, keeps the
-- library loaded instead of letting the host call into unloaded code, and the game goes on.
local box = Sim.palbox{slots = 30, occupied = 1.0}
local cond = Sim.condenser{palbox = box}
assert(LumoraSearchNativeBindCondenserBulkSelection(cond.widget, cond.searchInput.widget))
assert(cond:page_select() == false, "the bulk selection holds the page select back")
Sim.refuse_unregistrations(1)
Sim.uninstall()
local log = Sim.log()
assert(log[#log] == "[Lumora] Host callbacks remain after shutdown; library kept loaded\n", log[#log])
local kept = Sim.callbacks()
assert(#kept == 1 and kept[1].hook == "CondenserSearchBulkSelection", "the host still holds the condenser's hook")
-- The host calls the kept hook on every script function: it finds nothing bound and lets the
-- game's own page select run.
assert(cond:page_select() == true)
Sim.tick()
assert(#Sim.dead_calls() == 0)
print("unload with a callback kept: ok")
