-- Merchant script hooks from Lua: every refusal, the ten functions by name chain, the two
-- "OnClosedSellCheckDialog" apart, the slot button, a blueprint reload, callbacks that raise,
-- re-register or stop the mod mid-dispatch, and registrations from a coroutine, under pcall and
-- from state 2.
local REGISTER = LumoraSearchNativeRegisterMerchantHook
local SHOP = "/Game/Pal/Blueprint/UI/UserInterface/Shop/WBP_Shop_Pal_00.WBP_Shop_Pal_00_C:"
local DISPLAY = "/Game/Pal/Blueprint/UI/PalShop/WBP_PalShop_ForDisplay.WBP_PalShop_ForDisplay_C:"
local SHOP_FUNCTIONS = {"ToSellMode", "ToBuyMode", "SelectSellSlot", "Unselect Sell Slot", "Unselect All Sell Slot",
                        "OpenSellCheck", "OnClosedSellCheckDialog"}
local DISPLAY_FUNCTIONS = {"OnSetup", "OpenSellCheckDialog", "OnClosedSellCheckDialog"}
local TEN_LINE = "[Lumora] Registered 10 merchant script hooks by name chain\n"
local FAILED = "[Lumora] Merchant script callback failed: "

local function fn(path)
  local f = Sim.find(path)
  assert(f, path)
  return f
end

local function hooks_registered()
  local n = 0
  for _, cb in ipairs(Sim.callbacks()) do
    if cb.hook == "MerchantScriptHooks" and cb.kind == "ProcessLocalScriptFunctionPost" then n = n + 1 end
  end
  return n
end

local log_count = dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "check_lib.lua").log_count

local function expect(label, want_ok, want_text, ok, text, extra)
  assert(ok == want_ok and text == want_text and extra == nil,
         string.format("%s: %s %s %s", label, tostring(ok), tostring(text), tostring(extra)))
end

-- Every call a callback sees: the tag, the widget, the slot button and the argument count.
local seen = {}
local function recorder(tag)
  return function(...)
    local widget, button = ...
    seen[#seen + 1] = {tag = tag, widget = widget, button = button, n = select("#", ...)}
  end
end

local shop = Sim.merchant_shop{}
Sim.merchant{}

-- 1. The host refuses the post-callback: nothing is registered.
Sim.refuse_registrations(1)
expect("refused post-callback", false, "merchant script post callback unavailable", REGISTER(fn(SHOP .. "ToSellMode"), recorder("x")))
Sim.refuse_registrations(0)
assert(hooks_registered() == 0)

-- 2. Refusals, each with its text.
local lookalike = Sim.merchant_shop{package = "/Game/Mods/Copy/WBP_Shop_Pal_00"}
local lookalike_sell = Sim.find("/Game/Mods/Copy/WBP_Shop_Pal_00.WBP_Shop_Pal_00_C:ToSellMode")
assert(lookalike_sell and lookalike.widget)
local native = fn("/Script/Pal.PalUserWidget:RegisterActionBinding")
local refusals = {
  {"not a function object", {shop.widget, recorder("x")}, "merchant UFunction and callback are required"},
  {"no callback", {fn(SHOP .. "ToSellMode"), "callback"}, "merchant UFunction and callback are required"},
  {"nil function", {nil, recorder("x")}, "merchant UFunction and callback are required"},
  {"native function", {native, recorder("x")}, "merchant script function contract mismatch"},
  {"look-alike package", {lookalike_sell, recorder("x")}, "function is outside merchant script hook scope"},
  {"display function outside the ten", {fn(DISPLAY .. "OnCancelEvent"), recorder("x")}, "function is outside merchant script hook scope"},
}
for _, case in ipairs(refusals) do
  expect(case[1], false, case[3], REGISTER(case[2][1], case[2][2]))
end
expect("one argument", false, "LumoraSearchNativeRegisterMerchantHook received an invalid argument count", REGISTER(native))
expect("three arguments", false, "LumoraSearchNativeRegisterMerchantHook received an invalid argument count",
       REGISTER(native, recorder("x"), 3))

-- Not ready: no native entry yet, or off the game thread; nothing is registered.
shop:set_ready("ToSellMode", false)
expect("not ready", false, "not_ready", REGISTER(fn(SHOP .. "ToSellMode"), recorder("x")))
shop:set_ready("ToSellMode", true)
Sim.game_thread(false)
expect("off the game thread", false, "not_ready", REGISTER(fn(SHOP .. "ToSellMode"), recorder("x")))
Sim.game_thread(nil)
assert(hooks_registered() == 0)

-- The slot button must be a plain object input of the two functions that pass it.
for _, shape in ipairs({"missing", "out", "not_object"}) do
  Sim.merchant_blueprints{reload = true, slotButton = shape}
  for _, name in ipairs({"SelectSellSlot", "OpenSellCheck"}) do
    expect(shape .. " " .. name, false, "merchant SlotButton parameter unavailable", REGISTER(fn(SHOP .. name), recorder("x")))
  end
end
local stale = fn(SHOP .. "ToSellMode")
Sim.merchant_blueprints{reload = true, slotButton = "ok"}
assert(not Sim.is_live(stale) and not Sim.is_live(shop.widget))
expect("stale function", false, "merchant script function is stale", REGISTER(stale, recorder("x")))
shop = Sim.merchant_shop{}
local display = Sim.merchant{}

-- 3. All ten, by name chain; the log line at the tenth, and again when the tenth is replaced.
local count = 0
for _, name in ipairs(SHOP_FUNCTIONS) do
  assert(REGISTER(fn(SHOP .. name), recorder("shop:" .. name)) == true, name)
  count = count + 1
  assert(log_count(TEN_LINE) == 0)
end
for _, name in ipairs(DISPLAY_FUNCTIONS) do
  assert(REGISTER(fn(DISPLAY .. name), recorder("display:" .. name)) == true, name)
end
assert(log_count(TEN_LINE) == 1)
assert(REGISTER(fn(DISPLAY .. "OnSetup"), recorder("display:OnSetup")) == true)
assert(log_count(TEN_LINE) == 2)
assert(hooks_registered() == 1)

-- Each call reaches its own callback after the game's body ran; the two OnClosedSellCheckDialog apart.
local button = shop:slot_button(3)
local calls = {
  {shop, "SelectSellSlot", {slotButton = button}, "shop:SelectSellSlot", 2, button},
  {shop, "OpenSellCheck", {}, "shop:OpenSellCheck", 2, nil},
  {shop, "ToBuyMode", {}, "shop:ToBuyMode", 1, nil},
  {shop, "OnClosedSellCheckDialog", {}, "shop:OnClosedSellCheckDialog", 1, nil},
  {display, "OnClosedSellCheckDialog", {}, "display:OnClosedSellCheckDialog", 1, nil},
  {display, "OpenSellCheckDialog", {}, "display:OpenSellCheckDialog", 1, nil},
}
for _, case in ipairs(calls) do
  seen = {}
  assert(case[1]:call(case[2], case[3]) == true, case[2])
  assert(#seen == 1 and seen[1].tag == case[4] and seen[1].widget == case[1].widget and seen[1].n == case[5]
         and seen[1].button == case[6], case[4])
end
seen = {}
assert(display:call("OnCancelEvent", {}) == true)
assert(#seen == 0, "a function outside the ten is not dispatched")

-- A call without parameter memory cannot pass the slot button: logged, the callback not called.
seen = {}
assert(shop:call("SelectSellSlot", {slotButton = button, locals = false}) == true)
assert(#seen == 0 and log_count(FAILED .. "merchant script parameters unavailable\n") == 1)

-- 4. After a blueprint reload the registrations still match the new functions by name chain.
Sim.merchant_blueprints{reload = true}
local reloaded = Sim.merchant_shop{}
seen = {}
assert(reloaded:call("ToSellMode", {}) == true)
assert(#seen == 1 and seen[1].tag == "shop:ToSellMode" and seen[1].widget == reloaded.widget)
shop = reloaded
Sim.merchant{}

-- 5. A callback that raises is logged; the game's call has run and the next call comes again.
assert(REGISTER(fn(SHOP .. "ToSellMode"), function() error("deliberate failure", 0) end) == true)
assert(shop:call("ToSellMode", {}) == true and shop:call("ToSellMode", {}) == true)
assert(log_count(FAILED .. "deliberate failure\n") == 2)
assert(REGISTER(fn(SHOP .. "ToSellMode"), function() error({}) end) == true)
shop:call("ToSellMode", {})
assert(log_count(FAILED .. "merchant Lua callback failed\n") == 1)

-- A callback that registers its own function again: the next call runs the new one only.
local runs = {old = 0, new = 0}
local function newer() runs.new = runs.new + 1 end
assert(REGISTER(fn(SHOP .. "ToBuyMode"), function()
  runs.old = runs.old + 1
  assert(REGISTER(fn(SHOP .. "ToBuyMode"), newer) == true)
end) == true)
shop:call("ToBuyMode", {})
shop:call("ToBuyMode", {})
assert(runs.old == 1 and runs.new == 1, runs.old .. " " .. runs.new)

-- 6. From a coroutine that is then collected, and under pcall.
local from_coroutine = 0
local co = coroutine.create(function()
  local f = fn(SHOP .. "Unselect Sell Slot")
  coroutine.yield()
  assert(REGISTER(f, function() from_coroutine = from_coroutine + 1 end) == true)
end)
coroutine.resume(co)
coroutine.resume(co)
assert(coroutine.status(co) == "dead")
co = nil
collectgarbage()
collectgarbage()
shop:call("Unselect Sell Slot", {})
assert(from_coroutine == 1)
local ok, bound = pcall(REGISTER, fn(SHOP .. "Unselect All Sell Slot"), recorder("pcall"))
assert(ok and bound == true)
local ok2, refused, text = pcall(REGISTER, native, recorder("x"))
assert(ok2 and refused == false and text == "merchant script function contract mismatch")

-- 7. Registered from state 2: the callback runs there.
assert(Sim.run_in_state(2, [[
  hits = 0
  return LumoraSearchNativeRegisterMerchantHook(Sim.find(...), function() hits = hits + 1 end)
]], SHOP .. "OpenSellCheck") == true)
shop:call("OpenSellCheck", {slotButton = button})
shop:call("OpenSellCheck", {slotButton = button})
assert(Sim.run_in_state(2, "return hits") == 2)

-- 8. A Lua stop inside a dispatch resets the dispatcher once the dispatch is over.
local during = 0
local stopping = function()
  during = during + 1
  Sim.lua_stop()
  -- the reset waits: a nested call is not dispatched, and registering is refused meanwhile
  shop:call("ToSellMode", {})
  local ok3, text3 = REGISTER(fn(SHOP .. "ToSellMode"), recorder("x"))
  assert(ok3 == false and text3 == "merchant script hooks are shutting down", tostring(text3))
end
assert(REGISTER(fn(SHOP .. "ToSellMode"), stopping) == true)
seen = {}
local failed_before = log_count(FAILED)
shop:call("ToSellMode", {})
assert(during == 1 and log_count(FAILED) == failed_before, "the callback ran to its end")
Sim.tick()
assert(hooks_registered() == 0)
shop:call("ToSellMode", {})
shop:call("ToBuyMode", {})
assert(during == 1 and #seen == 0 and runs.new == 1, "nothing is dispatched after the reset")
assert(not Sim.registry_holds(stopping) and not Sim.registry_holds(newer), "every reference is released")
-- The next registration registers a fresh post-callback.
assert(REGISTER(fn(SHOP .. "ToSellMode"), recorder("fresh")) == true)
assert(hooks_registered() == 1)
shop:call("ToSellMode", {})
assert(#seen == 1 and seen[1].tag == "fresh")

assert(#Sim.dead_calls() == 0, "no game call on a destroyed object")
print("merchant hooks: ok")
