-- Writes the seed corpus: lua5.4 fuzz/make_corpus.lua fuzz/corpus
-- Each seed is a short operation sequence in the driver's input format (see fuzz/driver.lua):
-- byte 1 the set-up, then an opcode (events[opcode % 30 + 1]) and the bytes it reads. A call is
-- opcode 0, the function's index - 1, 0 (the accepted count), then per argument 1 (the expected
-- kind) and the bytes that kind reads. The seeds only point the fuzzer at each screen; any byte
-- string is a valid input.
local out = assert(..., "usage: lua5.4 fuzz/make_corpus.lua FOLDER")

local BUILD, TICK, PRESS, EXP_OPEN, M_OPEN, DESTROY, BOX = 29, 6, 7, 8, 9, 10, 11
local LIST, COND, EXP, CARD, HUD, ACTIVATE = 12, 13, 14, 15, 16, 17
local LUA_STOP, LUA_START, LIFE, LUA_MOD, OTHER_STATE, COROUTINE, REFUSE = 21, 22, 23, 24, 25, 26, 27
local function call(index, ...) return {0, index - 1, 0, ...} end

local seeds = {
  build_and_query = {0, BUILD, table.unpack(call(41, 1, 0, 1, 1, 1, 0, 1, 0))},
  build_hydration = {16, BUILD, BOX, 0, 4, BUILD, table.unpack(call(41, 1, 0, 1, 0, 1, 2, 1, 1))},
  publish_page = {0, BUILD, table.unpack(call(3, 1, 7, 0, 0)), table.unpack(call(42, 1, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1))},
  reconcile = {0, BUILD, BOX, 3, 0, 1, table.unpack(call(44, 1, 0, 1, 0, 3))},
  hints = {0, BUILD, table.unpack(call(47, 1, 0, 1, 1, 2, 1, 3)), table.unpack(call(48, 1, 0, 1, 0))},
  expedition = {0, table.unpack(call(35, 1, 0, 4, 0)), EXP_OPEN, 1, 1, 0, 0, 1, 1, PRESS, 0, 2,
    table.unpack(call(26, 1, 1, 0, 1, 0, 0, 1, 0))},
  expedition_capture = {0, EXP_OPEN, 4, 0, 0, 0, 1, 1, 1, 1, 1, 1, table.unpack(call(32, 1, 1, 0))},
  merchant = {0, M_OPEN, 3, 0, 0, 1, 1, table.unpack(call(36, 1, 1, 0, 1, 2, 1, 0)), table.unpack(call(20, 1, 1, 0, 1, 0)),
    CARD, 1, 0, 0, 1},
  merchant_hook = {0, table.unpack(call(2, 1, 0, 0, 1, 0)), 18, 0, 1, 2, 0, 1},
  condenser = {0, table.unpack(call(10, 1, 0, 4, 0, 0, 1, 0, 0, 1)), table.unpack(call(11, 1, 1, 0, 1, 0, 4, 0, 0)),
    table.unpack(call(12, 1, 1, 0, 1, 1, 0)), COND, 1},
  panel_detail = {0, BUILD, table.unpack(call(15, 1, 0, 4, 0, 1, 1, 0, 0, 1, 0, 0)), EXP, 0, 1, 0,
    table.unpack(call(23, 1, 0, 1, 0)), HUD, 0, 0, 0, 0, 0, ACTIVATE, 0, 0},
  detail_return = {0, table.unpack(call(7, 1, 0, 4, 0)), ACTIVATE, 0, 1, 0, table.unpack(call(8, 1, 0, 1, 0))},
  inspection = {0, table.unpack(call(16, 1, 4, 0, 0, 1, 1, 0, 1, 0)), PRESS, 4, 1, 0, 4},
  view_detail_guard = {0, table.unpack(call(5, 1, 0, 1, 0, 0)), 28, 1},
  life = {1, table.unpack(call(3, 1, 7, 0, 0)), LUA_STOP, 0, LUA_START, 0, LIFE, LIFE, LUA_MOD, 0, 2, 0, LUA_MOD, 1, 0,
    0, 40, 0, OTHER_STATE, 0, 0, 28, 0, COROUTINE, 40, 0},
  refusals = {0, REFUSE, 0, 1, table.unpack(call(3, 1, 7, 0, 0)), REFUSE, 1, 1, LUA_STOP, 0, TICK, 0},
  destroyed = {0, table.unpack(call(3, 1, 7, 0, 0)), DESTROY, 0, 0, 0, LIST, 0, 1, table.unpack(call(3, 1, 0))},
  wrong_arguments = {0, 0, 40, 1, 0, 1, 0, 0, 38, 2, 0, 3, 0, 0, 20, 3},
}

for name, bytes in pairs(seeds) do
  local file = assert(io.open(out .. "/" .. name, "wb"))
  file:write(string.char(table.unpack(bytes)))
  file:close()
end
