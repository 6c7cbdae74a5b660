-- Writes the seed corpus: lua5.4 fuzz/make_corpus.lua fuzz/corpus
-- Each seed is a short operation sequence in the driver's input format (see fuzz/driver.lua):
-- byte 1 the set-up (0: the small box, 64: the box of the game's page size), then an opcode
-- (events[opcode % 30 + 1]) and the bytes it reads. A call is opcode 0, the function's index - 1,
-- 0 (the accepted count), then per argument 1 (the expected kind) and the bytes that kind reads.
-- The seeds only point the fuzzer at each screen; any byte string is a valid input.
local out = assert(..., "usage: lua5.4 fuzz/make_corpus.lua FOLDER")

local BUILD, TICK, PRESS, EXP_OPEN, M_OPEN, DESTROY, BOX = 29, 6, 7, 8, 9, 10, 11
local LIST, COND, EXP, CARD, HUD, ACTIVATE = 12, 13, 14, 15, 16, 17
local LUA_STOP, LUA_START, LIFE, LUA_MOD, OTHER_STATE, COROUTINE, REFUSE = 21, 22, 23, 24, 25, 26, 27
local WORLD = 20
local SHOP, MISC = 18, 28
local function call(index, ...) return {0, index - 1, 0, ...} end
-- The bytes of the numbers and lists given, in order.
local function seq(...)
  local bytes = {}
  for _, part in ipairs({...}) do
    if type(part) == "table" then table.move(part, 1, #part, #bytes + 1, bytes) else bytes[#bytes + 1] = part end
  end
  return bytes
end

local seeds = {
  build_and_query = seq(64, BUILD, call(41, 1, 0, 1, 1, 1, 0, 1, 0)),
  build_hydration = seq(16, BUILD, BOX, 0, 4, BUILD, call(41, 1, 0, 1, 0, 1, 2, 1, 1)),
  publish_page = seq(0, BUILD, call(3, 1, 7, 0, 0), call(42, 1, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1)),
  reconcile = seq(0, BUILD, BOX, 3, 0, 1, call(44, 1, 0, 1, 0, 3)),
  hints = seq(0, BUILD, call(47, 1, 0, 1, 1, 2, 1, 3), call(48, 1, 0, 1, 0)),
  expedition = seq(0, call(35, 1, 0, 4, 0), EXP_OPEN, 1, 1, 0, 0, 1, 1, PRESS, 0, 2,
    call(26, 1, 1, 0, 1, 0, 0, 1, 0)),
  expedition_capture = seq(0, EXP_OPEN, 4, 0, 0, 0, 1, 1, 1, 1, 1, 1, call(32, 1, 1, 0)),
  merchant = seq(0, M_OPEN, 3, 0, 0, 1, 1, call(36, 1, 1, 0, 1, 2, 1, 0), call(20, 1, 1, 0, 1, 0),
    CARD, 1, 0, 0, 1),
  merchant_hook = seq(0, call(2, 1, 0, 0, 1, 0), SHOP, 0, 1, 2, 0, 1),
  condenser = seq(0, call(10, 1, 0, 4, 0, 0, 1, 0, 0, 1), call(11, 1, 1, 0, 1, 0, 4, 0, 0),
    call(12, 1, 1, 0, 1, 1, 0), COND, 1),
  panel_detail = seq(0, BUILD, call(15, 1, 0, 4, 0, 1, 1, 0, 0, 1, 0, 0), EXP, 0, 1, 0,
    call(23, 1, 0, 1, 0), HUD, 0, 0, 0, 0, 0, ACTIVATE, 0, 0),
  detail_return = seq(0, call(7, 1, 0, 4, 0), ACTIVATE, 0, 1, 0, call(8, 1, 0, 1, 0)),
  inspection = seq(0, call(16, 1, 4, 0, 0, 1, 1, 0, 1, 0), PRESS, 4, 1, 0, 4),
  view_detail_guard = seq(0, call(5, 1, 0, 1, 0, 0), MISC, 1),
  life = seq(1, call(3, 1, 7, 0, 0), LUA_STOP, 0, LUA_START, 0, LIFE, LIFE, LUA_MOD, 0, 2, 0, LUA_MOD, 1, 0,
    0, 40, 0, OTHER_STATE, 0, 0, MISC, 0, COROUTINE, 40, 0),
  refusals = seq(0, REFUSE, 0, 1, call(3, 1, 7, 0, 0), REFUSE, 1, 1, LUA_STOP, 0, TICK, 0),
  destroyed = seq(0, call(3, 1, 7, 0, 0), DESTROY, 0, 0, 0, LIST, 0, 1, call(3, 1, 0)),
  wrong_arguments = seq(0, 0, 40, 1, 0, 1, 0, 0, 38, 2, 0, 3, 0, 0, 20, 3),
  -- Events that change the game's types (a blueprint reload, another input library, classes
  -- defined on first use) and a second mod life: the rollback between inputs undoes them.
  world_changes = seq(0, WORLD, 0, 1, WORLD, 1, 1, 1, M_OPEN, 2, 0, 0, 1, 0, MISC, 2, 4, 3, 1, 0, 1,
    EXP_OPEN, 2, 6, 0, 1, 1, 1, 1, 1, 1, 1, 1, DESTROY, 3, 0, 3, HUD, 1, 1, 3, 0, call(15, 1, 0, 1, 1, 1, 1, 1, 5, 1, 2, 3),
    WORLD, 0, 2, BUILD, WORLD, 1, 0, 0, LIFE, LIFE),
}

for name, bytes in pairs(seeds) do
  local file = assert(io.open(out .. "/" .. name, "wb"))
  file:write(string.char(table.unpack(bytes)))
  file:close()
end
