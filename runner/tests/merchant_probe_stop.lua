-- A probe Lua mod registers merchant hooks in states 1 and 4; its Lua stop releases them while
-- its states are open (the dispatcher itself is not reset for a probe), so later merchant calls
-- run no Lua of that mod.
local SHOP = "/Game/Pal/Blueprint/UI/UserInterface/Shop/WBP_Shop_Pal_00.WBP_Shop_Pal_00_C:"
local shop = Sim.merchant_shop{}
local hits = 0
local callback = function() hits = hits + 1 end
assert(LumoraSearchNativeRegisterMerchantHook(Sim.find(SHOP .. "ToSellMode"), callback) == true)
assert(Sim.run_in_state(4, [[
  hits = 0
  return LumoraSearchNativeRegisterMerchantHook(Sim.find(...), function() hits = hits + 1 end)
]], SHOP .. "ToBuyMode") == true)
assert(Sim.run_in_state(2, "return LumoraSearchNativeRegisterMerchantHook == nil") == true,
       "the probe's search API is in states 1 and 4 only")

shop:call("ToSellMode", {})
shop:call("ToBuyMode", {})
assert(hits == 1 and Sim.run_in_state(4, "return hits") == 1)
assert(Sim.registry_holds(callback))

Sim.lua_stop()
assert(not Sim.registry_holds(callback), "the stopping mod's callback reference is released")
assert(shop:call("ToSellMode", {}) == true and shop:call("ToBuyMode", {}) == true)
assert(hits == 1 and Sim.run_in_state(4, "return hits") == 1, "no Lua of the stopped mod runs")
assert(#Sim.dead_calls() == 0)
print("merchant probe stop: ok")
