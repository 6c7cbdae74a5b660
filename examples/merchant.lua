-- The merchant screen with the search, run by lumora-host against the simulated game: the game's
-- own Cancel, Escape and Tab bindings are recorded as the screen sets up, taken away while the
-- search has the keys, and given back exactly as the game made them; a right double-click on a
-- card the search claims becomes a plain click.
--   scripts/run.sh examples/merchant.lua

local merchant = Sim.merchant{cards = 4}
Sim.input_library{}

local function keys()
  local out = {}
  for _, b in ipairs(merchant:bindings()) do out[#out + 1] = b.action .. "->" .. b["function"] end
  return table.concat(out, ", ")
end

-- 1. Before the screen sets up, the mod asks to record its action registrations.
assert(LumoraSearchNativeMerchantActions(merchant.widget, "bind", false))
merchant:open{}
assert(LumoraSearchNativeMerchantActions(merchant.widget, "ready", false), "Cancel, Escape and Tab recorded")
print("the game's keys: " .. keys())

-- 2. The search opens and takes Cancel, Escape and Tab.
assert(LumoraSearchNativeMerchantActions(merchant.widget, "takeover", true))
print("with the search open: " .. (keys() ~= "" and keys() or "none of the game's"))

-- 3. A right double-click on a card: the mod claims cards while the search is open.
assert(LumoraSearchNativeBindMerchantDoubleClick(merchant.widget, function(card)
  return card ~= nil   -- claim every card; a real mod decides by what the card shows
end))
local game_ran, reply = merchant:card(1):double_click{button = "RightMouseButton"}
print(string.format("right double-click on card 1: the game's own double-click ran: %s; reply: %s", tostring(game_ran), reply))
assert(not game_ran and reply == "mouse_down")

-- 4. The search closes: the keys come back as the game registered them.
assert(LumoraSearchNativeReleaseMerchantDoubleClick())
assert(LumoraSearchNativeMerchantActions(merchant.widget, "restore", false))
print("after the search closed: " .. keys())
assert(keys() == "UICancel->OnCancelEvent, UIEscape->OnCancelEvent, UITab->ConfirmSellOrClose")
assert(merchant:unregister_misses() == 0)
assert(LumoraSearchNativeMerchantActions(merchant.widget, "close", false))
