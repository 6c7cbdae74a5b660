-- The simulated merchant screens, condenser and Palbox list additions from Lua, without the
-- mod's features: the shop's and the display's script functions called by the game (with and
-- without parameter memory), readiness, blueprint reloads that leave the old objects stale, the
-- list's display, show and set_enabled, and the condenser's clicks, page select and unselect,
-- read-backs and on_click (errors kept, the condenser destroyed mid-run, a nested page select
-- from a coroutine).

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local check = dofile(here .. "check_lib.lua")
local fails, has = check.fails, check.has

local function same(a, b)
  if #a ~= #b then return false end
  for i = 1, #a do if a[i] ~= b[i] then return false end end
  return true
end

local function show(t)
  local parts = {}
  for i, v in ipairs(t) do parts[i] = tostring(v) end
  return "{" .. table.concat(parts, ",") .. "}"
end

local function expect_same(label, got, want)
  assert(same(got, want), label .. ": " .. show(got) .. " instead of " .. show(want))
end

-- 1. The sell screen and the merchant display.
local SHOP = "/Game/Pal/Blueprint/UI/UserInterface/Shop/WBP_Shop_Pal_00.WBP_Shop_Pal_00_C:"
local DISPLAY = "/Game/Pal/Blueprint/UI/PalShop/WBP_PalShop_ForDisplay.WBP_PalShop_ForDisplay_C:"
local shop = Sim.merchant_shop{}
for _, name in ipairs({"ToSellMode", "ToBuyMode", "SelectSellSlot", "Unselect Sell Slot", "Unselect All Sell Slot",
                       "OpenSellCheck", "OnClosedSellCheckDialog"}) do
  local fn = Sim.find(SHOP .. name)
  assert(fn and getmetatable(fn).__name == "UFunction", name)
end
for _, name in ipairs({"OnSetup", "OpenSellCheckDialog", "OnClosedSellCheckDialog", "OnCancelEvent", "ConfirmSellOrClose"}) do
  assert(Sim.find(DISPLAY .. name), name)
end
local select_fn = Sim.find(SHOP .. "SelectSellSlot")
assert(select_fn:GetFullName() == "Function " .. SHOP .. "SelectSellSlot")

local button = shop:slot_button(1)
assert(shop:slot_button(1) == button and shop:slot_button(2) ~= button)
Sim.clear_calls()
assert(shop:call("SelectSellSlot", {slotButton = button}) == true)
assert(shop:call("OpenSellCheck", {slotButton = button, locals = false}) == true)
assert(shop:call("ToSellMode") == true)
local rows = Sim.calls("SelectSellSlot")
assert(#rows == 1 and rows[1].via == "game" and rows[1].ran and rows[1]["function"] == select_fn)
local calls = shop:calls()
assert(#calls == 3)
assert(calls[1].name == "SelectSellSlot" and calls[1].slotButton == button and calls[1].parms == true)
assert(calls[2].name == "OpenSellCheck" and calls[2].slotButton == nil and calls[2].parms == false, "locals = false")

shop:set_ready("ToSellMode", false)
has(fails(shop.call, shop, "ToSellMode"), '"ToSellMode" is not ready')
assert(#shop:calls() == 3)
shop:set_ready("ToSellMode", true)
assert(shop:call("ToSellMode") == true)
has(fails(shop.call, shop, "SellEverything"), 'has no function "SellEverything"')
has(fails(shop.call, shop, "SelectSellSlot", {slotButton = 5}), "slotButton must be an object or nil")

local display = Sim.merchant{}
assert(display:call("OnSetup") == true and display:call("ConfirmSellOrClose") == true)
assert(#display:calls() == 2 and display:calls()[2].name == "ConfirmSellOrClose")
display:set_ready("OnCancelEvent", false)
has(fails(display.call, display, "OnCancelEvent"), "is not ready")

local LOOKALIKE = "/Game/Mods/Lookalike/WBP_Shop_Pal_00"
local lookalike = Sim.merchant_shop{package = LOOKALIKE}
local lookalike_fn = Sim.find(LOOKALIKE .. ".WBP_Shop_Pal_00_C:SelectSellSlot")
assert(lookalike_fn and lookalike_fn ~= select_fn)

-- 2. A blueprint reload: the old objects are stale, new ones carry the same names.
Sim.merchant_blueprints{reload = true, slotButton = "not_object"}
for _, old in ipairs({select_fn, shop.widget, display.widget, button}) do assert(not Sim.is_live(old)) end
has(fails(shop.call, shop, "ToSellMode"), "destroyed by a blueprint reload")
local fresh_fn = Sim.find(SHOP .. "SelectSellSlot")
assert(fresh_fn and Sim.is_live(fresh_fn) and fresh_fn:GetFullName() == "Function " .. SHOP .. "SelectSellSlot")
local shop2 = Sim.merchant_shop{}
assert(shop2:call("SelectSellSlot", {slotButton = shop2:slot_button(0)}) == true)
assert(shop2:calls()[1].slotButton == nil, "SlotButton is no object in this blueprint")
assert(Sim.is_live(lookalike.widget) and Sim.is_live(lookalike_fn), "look-alikes are not rebuilt")
assert(lookalike:call("SelectSellSlot", {slotButton = lookalike:slot_button(0)}) == true)
assert(lookalike:calls()[1].slotButton == lookalike:slot_button(0))
has(fails(Sim.merchant_blueprints, {slotButton = "maybe"}), "slotButton must be")
Sim.merchant_blueprints{reload = true, slotButton = "ok"}
assert(not Sim.is_live(shop2.widget))
local shop3 = Sim.merchant_shop{}
assert(shop3:call("SelectSellSlot", {slotButton = shop3:slot_button(4)}) and shop3:calls()[1].slotButton == shop3:slot_button(4))

-- 3. The Palbox list: display, show, set_enabled.
local box = Sim.palbox{slots = 60, occupied = 1.0}
local list = Sim.result_surface{children = 6, palbox = box}
assert(list.palbox == box)
expect_same("fresh list", list:display(), {1, 2, 3, 4, 5, 6})
list:show(2, 10)
list:show(3, nil)
local children = list:children()
assert(children[2].slot == box:slot(10) and children[2].visible and children[2].enabled)
assert(children[3].slot == nil and children[3].visible and children[3].widget ~= nil)
list:set_enabled(2, false)
assert(not list:children()[2].enabled and list:children()[1].enabled)
Sim.destroy(list:children()[4].widget)
expect_same("after a child is destroyed", list:display(), {1, 2, 3, 5, 6})
assert(#list:children() == 6, "destroying a child renumbers nothing")
has(fails(list.show, list, 7, 1), "child position 6 is out of range")
has(fails(list.show, list, 1, 60), "out of range")
local boxless = Sim.result_surface{children = 2}
has(fails(boxless.show, boxless, 1, 0), "the list has no Palbox")
local no_flag = Sim.result_surface{children = 2, childVariant = "no_enable_click"}
no_flag:set_enabled(1, false)
assert(not no_flag:children()[1].enabled and no_flag:children()[2].enabled, "the game keeps the flag itself")
has(fails(Sim.result_surface, {childVariant = "odd"}), "childVariant must be")
has(fails(Sim.result_surface, {palbox = 5}), "palbox must be a Sim.palbox table")

-- 4. The condenser: slots 0..7 shown in children 1..8, children 9 and 10 visible without a creature.
local cond = Sim.condenser{palbox = box, children = 10}
assert(cond.palbox == box and cond.surface.palbox == box and cond.model and cond.searchInput.widget)
for i = 1, 8 do cond.surface:show(i, i - 1) end
cond:set_base(2)
assert(not cond.surface:children()[3].enabled, "the base's child is disabled")
assert(cond:click(5) == true)
assert(cond:page_select() == true)
expect_same("select clicks", cond:clicks(), {5, 1, 2, 4, 6, 7, 8})
expect_same("resources", cond:resources(), {4, 0, 1, 3, 5, 6, 7})
expect_same("consumed", cond:consumed(), {5, 1, 2, 4, 6, 7, 8})
assert(cond:base_slot() == nil, "the game never writes BasePalSlot")
assert(next(cond:base_marks()) == nil)
cond:set_base(nil)
assert(cond.surface:children()[3].enabled)

cond:clear_clicks()
local seen = {}
cond:on_click(function(pos)
  seen[#seen + 1] = pos
  if pos == 2 then error("deliberate failure at 2") end
  if pos == 4 then Sim.destroy(cond.widget) end
end)
assert(cond:page_unselect() == true)
expect_same("unselect until the condenser went", seen, {1, 2, 4})
local errors = cond:errors()
assert(#errors == 1, #errors)
has(errors[1], "deliberate failure at 2")
expect_same("clicks after destruction", cond:clicks(), {1, 2, 4})
expect_same("resources after destruction", cond:resources(), {4, 5, 6, 7})
expect_same("consumed after destruction", cond:consumed(), {})
has(fails(cond.page_select, cond), "the condenser is destroyed")
assert(#Sim.dead_calls() == 0, "no game call on a destroyed object")

-- 5. A nested page select inside on_click, started from a coroutine; the model taken away.
local cond2 = Sim.condenser{palbox = box, children = 4}
for i = 1, 3 do cond2.surface:show(i, 10 + i) end
local nested = false
cond2:on_click(function(pos)
  if pos == 1 and not nested then
    nested = true
    assert(cond2:page_select() == true)
  end
end)
local co = coroutine.wrap(function() return cond2:page_select() end)
assert(co() == true)
expect_same("nested select", cond2:clicks(), {1, 2, 3})
expect_same("nested select resources", cond2:resources(), {11, 12, 13})
cond2:on_click(nil)
cond2:set_model(false)
assert(cond2:click(1) == true)
expect_same("without a model", cond2:resources(), {11, 12, 13})
expect_same("consumed without a model", cond2:consumed(), {2, 3})
cond2:set_model(true)

-- 6. Variants and arguments.
local own = Sim.condenser{palbox = box, children = 2, variant = "own_page_select"}
own.surface:show(1, 20)
assert(own:page_select() == true)
expect_same("own page select", own:resources(), {20})
local single = Sim.condenser{palbox = box, children = 2, variant = "consume_not_array"}
single.surface:show(1, 21)
single.surface:show(2, 22)
assert(single:click(1) and single:click(2))
expect_same("one consumed object", single:consumed(), {2})
local given = Sim.result_surface{children = 3, palbox = box}
local reuse = Sim.condenser{surface = given}
assert(reuse.surface == given and reuse.palbox == box, "the condenser takes the given list and its box")
has(fails(Sim.condenser, {palbox = box, variant = "bogus"}), "variant must be")
has(fails(Sim.condenser, {palbox = 5}), "palbox must be a Sim.palbox table")
has(fails(cond2.click, cond2, 9), "out of range")
has(fails(cond2.on_click, cond2, 5), "on_click takes a function or nil")
print("sim screens: merchant screens, list additions and condenser behave as the game does")
