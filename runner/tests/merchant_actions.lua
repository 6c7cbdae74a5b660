-- The merchant's actions from Lua: the capture of the game's Cancel, Escape and Tab registrations
-- and their takeover and restore; the right double-click on a card reaching Lua; the bulk action
-- sharing the detail action's bridge. Refusals with their texts, destroyed objects, and calls
-- from a coroutine, under pcall and from another state.
local ACTIONS = LumoraSearchNativeMerchantActions
local BIND_CLICK = LumoraSearchNativeBindMerchantDoubleClick
local RELEASE_CLICK = LumoraSearchNativeReleaseMerchantDoubleClick
local BIND_BULK = LumoraSearchNativeBindMerchantBulkAction
local RELEASE_BULK = LumoraSearchNativeReleaseMerchantBulkAction

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local check = dofile(here .. "check_lib.lua")
local expect = check.expect

-- The display's bindings as comparable rows, without the handles.
local function authored(m)
  local out = {}
  for _, b in ipairs(m:bindings()) do
    out[#out + 1] = string.format("%s>%s:%s/%s/%d/%s", b.action, b.object == m.widget and "self" or "other",
      b["function"], tostring(b.display), b.event, tostring(b.persistent))
  end
  return table.concat(out, " ")
end
local function handles(m)
  local out = {}
  for _, b in ipairs(m:bindings()) do out[#out + 1] = b.handle end
  return out
end

-- 1. Capture, takeover and restore.
local m = Sim.merchant{cards = 6}
assert(ACTIONS(m.widget, "bind", false) == true)
assert(ACTIONS(m.widget, "bind", true) == true, "bound again to the same widget")
assert(ACTIONS(m.widget, "ready", false) == false, "nothing recorded yet")
expect("takeover before ready", false, "Merchant action capture is incomplete or stale", ACTIONS(m.widget, "takeover", true))
assert(m:open{})
local game_bindings = authored(m)
local before = handles(m)
assert(ACTIONS(m.widget, "ready", false) == true)
assert(ACTIONS(m.widget, "takeover", true) == true)
assert(#m:bindings() == 0, "the game's three bindings are away")
local ran_own = m:press("UICancel")
assert(not ran_own)
assert(ACTIONS(m.widget, "restore", false) == true)
assert(authored(m) == game_bindings, authored(m) .. " / " .. game_bindings)
local after = handles(m)
for i = 1, 3 do assert(after[i] ~= before[i], "new handles") end
assert(m:unregister_misses() == 0)
local _, handlers = m:press("UITab")
assert(handlers[1] == "WBP_PalShop_ForDisplay_C:ConfirmSellOrClose", tostring(handlers[1]))

-- Takeover without Tab leaves the game's Tab; restore registers only what was removed.
assert(ACTIONS(m.widget, "takeover", false))
assert(#m:bindings("UITab") == 1 and #m:bindings("UICancel") == 0 and #m:bindings("UIEscape") == 0)
local tab_handle = m:bindings("UITab")[1].handle
assert(ACTIONS(m.widget, "restore", true))
assert(#m:bindings() == 3 and m:bindings("UITab")[1].handle == tab_handle, "the Tab was never removed")
assert(m:unregister_misses() == 0)

-- The capture's own restore is not recorded: still complete after restoring twice.
assert(ACTIONS(m.widget, "restore", false) and ACTIONS(m.widget, "ready", false))

-- Recording order: what the game registers, and in which order, decides what is recorded.
for _, case in ipairs({
  {"the game's order", {order = {"UICancel", "UIEscape", "UITab"}}, true},
  {"Escape first", {order = {"UIEscape", "UICancel", "UITab"}}, false},
  {"Tab before Escape", {order = {"UICancel", "UITab", "UIEscape"}}, false},
  {"no Tab", {order = {"UICancel", "UIEscape"}}, false},
  {"Cancel again starts over", {order = {"UICancel", "UIEscape", "UICancel", "UITab"}}, false},
  {"Escape to another function", {delegates = {UIEscape = "OpenSellCheckDialog"}}, false},
  {"Tab to OnCancelEvent", {delegates = {UITab = "OnCancelEvent"}}, false},
  {"bound to another object", {delegateObject = "other"}, false},
}) do
  local fresh = Sim.merchant{cards = 0}
  assert(ACTIONS(fresh.widget, "bind", false))
  assert(fresh:open(case[2]))
  assert(ACTIONS(fresh.widget, "ready", false) == case[3], case[1])
  assert(ACTIONS(fresh.widget, "close", false))
end

-- After "ready" only a new Cancel records: a lone Tab changes nothing, a new Setup starts over.
assert(ACTIONS(m.widget, "bind", false))
assert(m:open{})
assert(ACTIONS(m.widget, "ready", false))
assert(m:open{order = {"UITab"}, clear = false})
assert(ACTIONS(m.widget, "takeover", true))
assert(#m:bindings("UITab") == 1, "the later Tab was not recorded, so it stays")
assert(ACTIONS(m.widget, "restore", true))
assert(m:open{})
assert(ACTIONS(m.widget, "ready", false))

-- "close" after "takeover" forgets the records: the bindings stay away.
assert(ACTIONS(m.widget, "takeover", true))
assert(ACTIONS(m.widget, "close", false) == true)
assert(#m:bindings() == 0)
expect("restore after close", false, "Merchant action capture is incomplete or stale", ACTIONS(m.widget, "restore", false))
assert(ACTIONS(Sim.merchant{cards = 0}.widget, "close", false) == true, "close answers true for any widget")

-- Arguments and refusals.
local shop = Sim.merchant_shop{}
for _, case in ipairs({
  {"capital", {m.widget, "Bind", false}, "Unsupported MerchantActions operation"},
  {"zero byte", {m.widget, "ready\0x", false}, nil},
  {"useTab nil", {m.widget, "ready", nil}, "MerchantActions expects owner, operation string, useTab boolean"},
  {"useTab number", {m.widget, "close", 1}, "MerchantActions expects owner, operation string, useTab boolean"},
  {"operation number", {m.widget, 5, false}, "MerchantActions expects owner, operation string, useTab boolean"},
  {"owner", {"m", "bind", false}, "actionOwner must be full userdata"},
}) do
  local ok, text = ACTIONS(case[2][1], case[2][2], case[2][3])
  if case[3] then expect(case[1], false, case[3], ok, text) else assert(ok ~= nil and text == nil, case[1]) end
end
expect("count", false, "MerchantActions expects owner, operation string, useTab boolean", ACTIONS(m.widget, "bind"))
assert(ACTIONS(shop.widget, "bind", false) == false, "another class")
assert(ACTIONS(Sim.userdata(nil, 0), "bind", false) == false, "null widget")

-- The host refusing the hook: the bind fails with the host's error, nothing is left bound.
local refused = Sim.merchant{cards = 0}
Sim.refuse_registrations(1)
local ok, text = ACTIONS(refused.widget, "bind", false)
assert(ok == false and type(text) == "string", tostring(text))
assert(refused:open{} and ACTIONS(refused.widget, "ready", false) == false)

-- A destroyed widget: refused, and nothing calls it.
local doomed = Sim.merchant{cards = 0}
assert(ACTIONS(doomed.widget, "bind", false))
assert(doomed:open{})
local doomed_widget = doomed.widget
Sim.destroy(doomed_widget)
assert(ACTIONS(doomed_widget, "ready", false) == false)
expect("takeover dead", false, "Merchant action capture is incomplete or stale", ACTIONS(doomed_widget, "takeover", true))
assert(ACTIONS(doomed_widget, "bind", false) == false)

-- 2. The right double-click.
Sim.input_library{}
local claims = {}
local answer = true
local function claim(widget)
  claims[#claims + 1] = widget
  if type(answer) == "function" then return answer(widget) end
  return answer
end
local card = m:card(2)
assert(BIND_CLICK(m.widget, claim) == true)
for _, case in ipairs({
  {"right, claimed", "RightMouseButton", true, false, "mouse_down", 1},
  {"left never asks", "LeftMouseButton", true, true, "double_click", 0},
  {"right, declined", "RightMouseButton", false, true, "double_click", 1},
  {"right, nil", "RightMouseButton", nil, true, "double_click", 1},
  {"right, a number", "RightMouseButton", 1, true, "double_click", 1},
  {"right, a string", "RightMouseButton", "true", true, "double_click", 1},
}) do
  claims, answer = {}, case[3]
  local downs = #card:mouse_downs()
  local game_ran, reply = card:double_click{button = case[2], geometry = 3}
  assert(game_ran == case[4] and reply == case[5], string.format("%s: %s %s", case[1], tostring(game_ran), tostring(reply)))
  assert(#claims == case[6] and (case[6] == 0 or claims[1] == card.widget), case[1])
  local now = card:mouse_downs()
  if case[5] == "mouse_down" then
    assert(#now == downs + 1 and now[#now].geometry == 3 and now[#now].button == "RightMouseButton", case[1])
  else
    assert(#now == downs, case[1])
  end
end

-- Release and bind again from inside the callback: the bind is refused while dispatching, the
-- release waits for the end of the dispatch.
answer = function()
  local bind_ok, bind_text = BIND_CLICK(m.widget, claim)
  assert(bind_ok == false and bind_text == "merchant double-click binding is dispatching", tostring(bind_text))
  assert(RELEASE_CLICK() == true)
  return true
end
local game_ran, reply = card:double_click{}
assert(game_ran == true and reply == "double_click", "a claim after a release is not honoured: " .. tostring(reply))
claims = {}
game_ran, reply = card:double_click{}
assert(game_ran == true and #claims == 0, "released at the end of the dispatch")

-- A raising callback: logged, the game's double-click runs, and the binding is gone.
answer = function() error("claim failed") end
assert(BIND_CLICK(m.widget, claim))
game_ran = card:double_click{}
assert(game_ran == true)
local log = Sim.log()
assert(log[#log] == "[Lumora] Merchant double-click forwarding failed: merchant double-click ownership callback failed\n", log[#log])
claims = {}
assert(card:double_click{} == true and #claims == 0, "the failure released the binding")

-- A card whose mouse-down replies with another struct.
local odd = Sim.merchant{cards = 1, cardVariant = "reply_mismatch"}
answer = true
assert(BIND_CLICK(odd.widget, claim))
assert(odd:card(1):double_click{} == true)
log = Sim.log()
assert(log[#log] == "[Lumora] Merchant double-click forwarding failed: merchant mouse reply contract mismatch\n", log[#log])

-- A key without its name: never the right button.
assert(BIND_CLICK(m.widget, claim))
Sim.input_library{keyName = false}
claims = {}
assert(card:double_click{} == true and #claims == 0)
Sim.input_library{}
-- The input library gone after the bind: a forwarding failure, and the game's double-click runs.
Sim.input_library{present = false}
assert(card:double_click{} == true)
log = Sim.log()
assert(log[#log] == "[Lumora] Merchant double-click forwarding failed: function receiver is null\n", log[#log])
Sim.input_library{}

-- Bind refusals: each leaves nothing bound.
local function no_pre_callbacks()
  for _, cb in ipairs(Sim.callbacks()) do if cb.hook == "MerchantCardRightDoubleClick" then return false end end
  return true
end
expect("callback", false, "merchant double-click ownership callback is required", BIND_CLICK(m.widget, true))
assert(no_pre_callbacks(), "a failed bind releases the binding")
assert(BIND_CLICK(m.widget, claim))
expect("count", false, "LumoraSearchNativeBindMerchantDoubleClick received an invalid argument count", BIND_CLICK(m.widget))
assert(no_pre_callbacks(), "the count failure releases too")
expect("null", false, "merchant double-click input contract unavailable", BIND_CLICK(Sim.userdata(nil, 0), claim))
Sim.input_library{present = false}
expect("no input library", false, "merchant double-click input contract unavailable", BIND_CLICK(m.widget, claim))
Sim.input_library{}
Sim.refuse_registrations(1)
expect("host refuses", false, "merchant double-click callback unavailable", BIND_CLICK(m.widget, claim))
assert(no_pre_callbacks())
assert(not pcall(RELEASE_CLICK, 1), "release has no handler of its own")

-- The owner destroyed: double-clicks reach the game, and Lua is never asked.
local gone = Sim.merchant{cards = 1}
assert(BIND_CLICK(gone.widget, claim))
local gone_card = gone:card(1)
claims = {}
Sim.destroy(gone.widget)
assert(gone_card:double_click{} == true and #claims == 0)
-- A callback that destroys the card it claims: nothing runs on the dead card.
local m2 = Sim.merchant{cards = 2}
answer = function(widget) Sim.destroy(widget) return true end
assert(BIND_CLICK(m2.widget, claim))
local game_ran2 = m2:card(1):double_click{}
assert(game_ran2 == false, "the game's handler does not run on a destroyed card")
assert(RELEASE_CLICK())

-- From a coroutine, under pcall and from another state (the callback runs on its state's main
-- thread after the coroutine is gone).
answer = true
local co = coroutine.create(function() return BIND_CLICK(m.widget, function(w) claims[#claims + 1] = w return true end) end)
assert(select(2, coroutine.resume(co)) == true)
co = nil
collectgarbage()
claims = {}
assert(select(2, card:double_click{}) == "mouse_down" and #claims == 1)
assert(select(2, pcall(BIND_CLICK, m.widget, claim)) == true)
assert(select(2, pcall(RELEASE_CLICK)) == true)
assert(Sim.run_in_state(2, [[
  local m = Sim.merchant{cards = 1}
  Sim.input_library{}
  assert(LumoraSearchNativeBindMerchantDoubleClick(m.widget, function() return true end))
  local _, reply = m:card(1):double_click{}
  assert(LumoraSearchNativeReleaseMerchantDoubleClick())
  return reply
]]) == "mouse_down")

-- 3. The bulk action and the panel detail action share the bridge; the merchant side wins.
local box = Sim.palbox{slots = 30, occupied = 1.0}
local exp = Sim.expedition{palbox = box}
local bridge = Sim.bridge{}
exp:hover(1)
assert(LumoraSearchNativeBindPanelDetailAction(exp.widget, exp.surface:children()[1].widget, bridge.object))
assert(#exp:bindings("PalBoxDetailStatus") == 1)
assert(BIND_BULK(m.widget, bridge.object) == true)
assert(#exp:bindings("PalBoxDetailStatus") == 0, "the panel detail action was released")
assert(LumoraSearchNativePanelDetailActionActive() == false)
local bulk = m:bindings("Condense_OnePageSelect")
assert(#bulk == 1 and bulk[1].object == bridge.object and bulk[1]["function"] == "LumoraPalboxViewDetailAction")
expect("panel while bulk", false, "merchant bulk action already owns the shared bridge",
  LumoraSearchNativeBindPanelDetailAction(exp.widget, exp.surface:children()[1].widget, bridge.object))
expect("bulk on the Expedition", false, "unsupported detail action owner class", BIND_BULK(exp.widget, bridge.object))
assert(#m:bindings("Condense_OnePageSelect") == 1, "a bind refused by its checks leaves the binding in force")
m:press("Condense_OnePageSelect")
assert(bridge:calls("LumoraPalboxViewDetailAction") == 1)
assert(RELEASE_BULK() == true)
assert(#m:bindings("Condense_OnePageSelect") == 0)
assert(LumoraSearchNativeBindPanelDetailAction(exp.widget, exp.surface:children()[1].widget, bridge.object))
-- A panel detail action that cannot be released blocks the bulk action's bind with its text.
exp:break_unregister("other_struct")
ok, text = BIND_BULK(m.widget, bridge.object)
assert(ok == false and text == "detail binding unregister contract mismatch", tostring(text))
exp:mend()
assert(select(2, pcall(RELEASE_BULK)) == true)

assert(#Sim.dead_calls() == 0, "no game call on a destroyed object")
print("merchant actions: ok")
