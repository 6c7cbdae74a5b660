-- The fuzz driver: decodes an input's bytes into calls of the mod's 50 Lua functions and game
-- events against the simulated world, and checks every result against the function's documented
-- shape (lua/Mods/shared/types/LumoraPalboxSearch.lua).
--
-- Loaded into the first Lua state, where FUZZ.main(bytes) runs, and into any other state when a
-- call is sent there: the harness's fuzz_driver() loads it on first use in the runner's states,
-- and a Lua mod made by Sim.mod runs its bytecode (fuzz_driver_bytecode()) once made. A
-- violation calls fuzz_abort (the harness's, which aborts); in a state without it (a Lua mod made
-- by Sim.mod) it raises an error marked VIOLATION_MARK, and the first state aborts when that error
-- reaches it.
--
-- Input format: byte 1 is the set-up (bit 0: a fourth state, read by the harness; bits 1-7: the
-- box's options, bits 6-7 its shape in BOX_SHAPES); then operations, each an opcode byte followed
-- by the bytes it reads. A read past the end reads 0, and the run stops at the end of the input.
-- Everything is deterministic: no clock or random source decides anything (the harness gives the
-- snapshot build a clock that moves by a fixed step at every reading).

local FUZZ = {}
_G.FUZZ = FUZZ

local VIOLATION_MARK = "FUZZ-VIOLATION: "

local function violation(text)
  local abort = rawget(_G, "fuzz_abort")
  if abort then abort(text) end
  error(VIOLATION_MARK .. text, 0)
end

-- An error that is a violation raised in another state goes on as one.
local function pass_violation(err)
  if type(err) == "string" and err:find(VIOLATION_MARK, 1, true) then violation(err) end
end

-- The mod's functions: name, accepted argument counts, failure shape, argument kinds --------------

local ANY = math.maxinteger
local FUNCTIONS = {
  {"LumoraSearchNativeCapabilities", 0, ANY, "never", {}},
  {"LumoraSearchNativeRegisterMerchantHook", 2, 2, "action", {"fn", "cb"}},
  {"LumoraSearchNativeBindResultSurface", 1, 1, "action", {"list"}},
  {"LumoraSearchNativeReleaseResultSurface", 0, 0, "action", {}},
  {"LumoraSearchNativeBindViewDetailGuard", 2, 2, "action", {"viewowner", "input"}},
  {"LumoraSearchNativeReleaseViewDetailGuard", 0, 0, "action", {}},
  {"LumoraSearchNativeBindDetailReturnActivation", 1, 1, "action", {"owner"}},
  {"LumoraSearchNativeTakeDetailReturnActivation", 1, 1, "action", {"owner"}},
  {"LumoraSearchNativeReleaseDetailReturnActivation", 0, 0, "action", {}},
  {"LumoraSearchNativeBindCondenserBulkSelection", 2, 2, "action", {"cond", "input"}},
  {"LumoraSearchNativePrepareCondenserBulkSelection", 2, 2, "action", {"cond", "list"}},
  {"LumoraSearchNativeActivateCondenserBulkSelection", 2, 2, "action", {"cond", "list"}},
  {"LumoraSearchNativeSuspendCondenserBulkSelection", 1, 1, "action", {"cond"}},
  {"LumoraSearchNativeReleaseCondenserBulkSelection", 0, 0, "action", {}},
  {"LumoraSearchNativeBindPanelDetailAction", 3, 3, "action", {"owner", "slot", "bridge"}},
  {"LumoraSearchNativeBindInspectionSkillAction", 3, 3, "action", {"inspowner", "renderer", "bool"}},
  {"LumoraSearchNativeReleaseInspectionSkillAction", 0, 0, "action", {}},
  {"LumoraSearchNativeBindMerchantBulkAction", 2, 2, "action", {"merchant", "bridge"}},
  {"LumoraSearchNativeReleaseMerchantBulkAction", 0, 0, "action", {}},
  {"LumoraSearchNativeBindMerchantDoubleClick", 2, 2, "action", {"merchant", "cb"}},
  {"LumoraSearchNativeReleaseMerchantDoubleClick", 0, 0, "notcaught", {}},
  {"LumoraSearchNativeRefreshPanelDetailAction", 2, 2, "action", {"owner", "slot"}},
  {"LumoraSearchNativeExecutePanelDetailAction", 1, 1, "action", {"owner"}},
  {"LumoraSearchNativeReleasePanelDetailAction", 0, 0, "action", {}},
  {"LumoraSearchNativePanelDetailActionActive", 0, 0, "action", {}},
  {"LumoraSearchNativeConfigureExpeditionTab", 3, 3, "three", {"exp", "bridge", "bool"}},
  {"LumoraSearchNativeBindExpeditionTabAction", 2, 2, "action", {"exp", "bridge"}},
  {"LumoraSearchNativeReleaseExpeditionTabAction", 0, 0, "action", {}},
  {"LumoraSearchNativeNowMicroseconds", 0, ANY, "never", {}},
  {"LumoraSearchNativeTakePanelDetailCounters", 0, 0, "nil", {}},
  {"LumoraSearchNativeCaptureExpeditionAction", 3, 3, "action", {"exp", "action", "struct"}},
  {"LumoraSearchNativeExpeditionActionsReady", 1, 1, "action", {"exp"}},
  {"LumoraSearchNativeReleaseExpeditionActions", 1, 2, "action", {"exp", "bool"}, true},
  {"LumoraSearchNativeDiscardExpeditionActions", 0, 1, "action", {"exp"}},
  {"LumoraSearchNativeBindExpeditionActionCapture", 1, 1, "action", {"exp"}},
  {"LumoraSearchNativeMerchantActions", 3, 3, "action", {"merchant", "op", "bool"}, true},
  {"LumoraSearchNativeReleaseExpeditionActionCapture", 0, 0, "action", {}},
  {"LumoraSearchNativeFilterIsDefault", 2, 2, "action", {"world", "hud"}},
  {"LumoraSearchNativeBegin", 6, 7, "build", {"storage", "world", "hud", "gen", "culture", "pages", "cat"}},
  {"LumoraSearchNativeStep", 3, 3, "build", {"gen", "budget", "db"}},
  {"LumoraSearchNativeQuery", 4, 4, "query", {"gen", "cat", "text", "int"}},
  {"LumoraSearchNativePublishResultSlots", 7, 7, "action", {"list", "gen", "cat", "text", "int", "rev", "any"}},
  {"LumoraSearchNativeMatchSource", 4, 4, "match", {"gen", "cat", "text", "source"}},
  {"LumoraSearchNativeReconcileParameter", 2, 2, "reconcile", {"gen", "source"}},
  {"LumoraSearchNativeCaptureStorageHint", 2, 2, "hint", {"gen", "source"}},
  {"LumoraSearchNativeCaptureSlotHint", 2, 2, "hint", {"gen", "slot"}},
  {"LumoraSearchNativeCaptureNicknameHint", 3, 3, "hint", {"gen", "source", "text"}},
  {"LumoraSearchNativeReconcileStorage", 2, 2, "reconcile", {"gen", "db"}},
  {"LumoraSearchNativeInvalidate", 0, ANY, "never", {}},
  {"LumoraNativeSettingsInputPath", 0, ANY, "never", {}},
}
FUZZ.FUNCTIONS = FUNCTIONS
local BY_NAME = {}
for index, f in ipairs(FUNCTIONS) do BY_NAME[f[1]] = index end

local function set(...)
  local s = {}
  for _, v in ipairs({...}) do s[v] = true end
  return s
end

-- The status words each status-shaped function may answer.
local STATUS_WORDS = {
  build = set("empty", "hydration_required", "building", "ready", "unavailable"),
  query = set("ready", "unavailable"),
  match = set("ready", "unavailable"),
  hint = set("captured", "stale", "unavailable"),
  reconcile = set("updated", "unchanged", "stale", "retryable", "not_found", "snapshot_required", "unavailable"),
}

local COUNTER_FIELDS = {"bindCalls", "reusedBindings", "registrationAttempts", "registrations", "releaseCalls",
  "emptyReleases", "unregistrations"}
local CAPABILITY_FLAGS = {"available", "pageInterception", "nativeResultPublication", "viewDetailFocusGuard",
  "detailReturnActivation", "scopedExpeditionActionCapture", "condenserBulkSelection", "panelDetailActionPrototype",
  "panelDetailAction", "panelDetailActionRefresh", "releasedExpeditionTabAction", "configurableTabOwnership",
  "merchantHookRegistrationByObject", "pagedHydration", "inspectionSkillAction"}

local function is_integer(v) return math.type(v) == "integer" end

-- The trace of a run ----------------------------------------------------------------------------

-- Kept when the harness compares two plays of an input (it sets FUZZ_TRACE, a table, in the first
-- state): what every call answered and every event raised, in order, one line each. Addresses
-- and the readings of clocks are left out: they differ between plays that behave the same.
local TRACE
local CLOCK_FIELDS = {activeMicroseconds = true, maxStepMicroseconds = true, wallMicroseconds = true,
  publishMicroseconds = true}

local function describe(v, depth)
  local t = type(v)
  if t == "string" then return string.format("%q", (v:gsub("0x%x+", "0x?"))) end
  if t == "number" then return math.type(v) == "integer" and tostring(v) or string.format("%.17g", v) end
  if t == "boolean" or t == "nil" then return tostring(v) end
  if t == "userdata" then
    local ok, text = pcall(tostring, v)
    return "userdata " .. (ok and type(text) == "string" and describe(text, depth) or "?")
  end
  if t ~= "table" then return t end
  if depth >= 4 then return "{...}" end
  local entries = {}
  for k, value in pairs(v) do
    if not CLOCK_FIELDS[k] then entries[#entries + 1] = describe(k, depth + 1) .. "=" .. describe(value, depth + 1) end
  end
  table.sort(entries)
  return "{" .. table.concat(entries, ",") .. "}"
end

local function trace(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = describe((select(i, ...)), 0) end
  TRACE[#TRACE + 1] = table.concat(parts, " ")
end

-- The checks of one call's results --------------------------------------------------------------

local function expect(cond, name, text)
  if not cond then violation(name .. ": " .. text) end
end

local function check_status_table(f, r, n, bad_count)
  local name, kind = f[1], f[4]
  expect(n == 1, name, "answers " .. n .. " results, not one table")
  expect(type(r) == "table", name, "answers a " .. type(r) .. ", not a table")
  expect(type(r.status) == "string" and STATUS_WORDS[kind][r.status], name, "status " .. tostring(r.status) .. " is not one it may answer")
  if r.reason ~= nil then expect(type(r.reason) == "string", name, "reason is a " .. type(r.reason)) end
  if bad_count then
    expect(r.status == "unavailable" and r.reason == name .. " received an invalid argument count", name,
      "a wrong argument count answered " .. tostring(r.status) .. " " .. tostring(r.reason))
  end
  if r.status == "unavailable" and r.reason ~= nil then return end
  for _, field in ipairs({"revision", "generation", "records", "total", "pageCount", "totalSlots"}) do
    if r[field] ~= nil then expect(is_integer(r[field]), name, field .. " is not an integer") end
  end
  if kind == "query" and r.status == "ready" then
    expect(is_integer(r.total) and r.total >= 0, name, "a ready page without a total")
    expect(type(r.results) == "table" and #r.results <= 30, name, "a ready page's results are not a list of at most 30")
    for _, e in ipairs(r.results) do
      expect(type(e.stableId) == "string" and type(e.number) == "string" and type(e.speciesName) == "string"
        and type(e.nickname) == "string" and is_integer(e.page) and is_integer(e.slotIndex), name, "a result entry is misshapen")
    end
  elseif kind == "match" and r.status == "ready" then
    expect(type(r.matched) == "boolean", name, "a ready answer without matched")
  end
end

-- Off the game thread (Sim.game_thread(false)) a function that touches the game answers its own
-- failure shape with this text before anything else, a wrong count included; one without a
-- failure shape raises it. The text comes from nothing else, so the shape is accepted wherever
-- it appears.
local OFF_GAME_THREAD = "called off the game thread"
local function refused_off_game_thread(kind, ok, n, r1, r2, r3)
  if kind == "notcaught" then return not ok and type(r1) == "string" and r1:find(OFF_GAME_THREAD, 1, true) ~= nil end
  if not ok or kind == "never" then return false end
  if kind == "action" then return n == 2 and r1 == false and r2 == OFF_GAME_THREAD end
  if kind == "nil" then return n == 2 and r1 == nil and r2 == OFF_GAME_THREAD end
  if kind == "three" then return n == 3 and r1 == false and r2 == OFF_GAME_THREAD and r3 == nil end
  if n ~= 1 or type(r1) ~= "table" or r1.status ~= "unavailable" or r1.reason ~= OFF_GAME_THREAD then return false end
  local keys = 0
  for _ in pairs(r1) do keys = keys + 1 end
  return keys == 2
end

-- Checks what the call of `f` with `argc` arguments answered: `ok` and the results of pcall.
local function check(f, argc, ok, ...)
  local name, min, max, kind, body_checks_count = f[1], f[2], f[3], f[4], f[6]
  local n = select("#", ...)
  local r1, r2, r3 = ...
  local bad_count = argc < min or argc > max
  if TRACE then
    if name == "LumoraSearchNativeNowMicroseconds" and ok then trace(name, argc, ok, n) else trace(name, argc, ok, ...) end
  end
  if refused_off_game_thread(kind, ok, n, r1, r2, r3) then return end
  if not ok then
    if kind == "notcaught" and bad_count then
      expect(type(r1) == "string" and r1:find("received an invalid argument count", 1, true), name,
        "raised something else than the count error: " .. tostring(r1))
      return
    end
    pass_violation(r1)
    violation(name .. " raised a Lua error: " .. tostring(r1))
  end
  local count_text = name .. " received an invalid argument count"
  if kind == "never" then
    if name == "LumoraSearchNativeCapabilities" then
      expect(n == 1 and type(r1) == "table", name, "no feature table")
      for _, flag in ipairs(CAPABILITY_FLAGS) do expect(type(r1[flag]) == "boolean", name, flag .. " is not a boolean") end
      expect(is_integer(r1.apiVersion) and r1.pageSize == 30 and r1.architecture == "native_snapshot", name, "misshapen")
    elseif name == "LumoraSearchNativeNowMicroseconds" then
      expect(n == 1 and is_integer(r1), name, "not one integer")
    elseif name == "LumoraSearchNativeInvalidate" then
      expect(n == 1 and r1 == true, name, "not true")
    else
      expect(n == 1 and (r1 == nil or type(r1) == "string"), name, "not a string or nil")
    end
  elseif kind == "action" then
    expect(n == 1 or n == 2, name, "answers " .. n .. " results")
    expect(type(r1) == "boolean", name, "first result is a " .. type(r1))
    if n == 2 then expect(r1 == false and type(r2) == "string", name, "a second result without a failure") end
    if bad_count then
      expect(r1 == false and type(r2) == "string" and (body_checks_count or r2 == count_text), name,
        "a wrong argument count answered " .. tostring(r1) .. " " .. tostring(r2))
    end
  elseif kind == "notcaught" then
    expect(not bad_count, name, "a wrong argument count did not raise")
    expect(n == 1 and r1 == true, name, "answers " .. n .. " results, first " .. tostring(r1))
  elseif kind == "three" then
    expect(n == 3, name, "answers " .. n .. " results, not three")
    expect(type(r1) == "boolean" and type(r3) == "boolean", name, "first or third result is not a boolean")
    expect((r1 == true and r2 == nil) or (r1 == false and type(r2) == "string"), name, "second result does not go with the first")
    if bad_count then expect(r1 == false and r2 == count_text, name, "a wrong argument count answered " .. tostring(r2)) end
  elseif kind == "nil" then
    if r1 == nil then
      expect(n == 2 and type(r2) == "string", name, "nil without a text")
      if bad_count then expect(r2 == count_text, name, "a wrong argument count answered " .. tostring(r2)) end
    else
      expect(not bad_count, name, "a wrong argument count answered counters")
      expect(n == 1 and type(r1) == "table", name, "counters are not one table")
      for _, field in ipairs(COUNTER_FIELDS) do
        expect(is_integer(r1[field]) and r1[field] >= 0, name, field .. " is not a count")
      end
    end
  else
    check_status_table(f, r1, n, bad_count)
  end
end

-- Calls function `index` (of FUNCTIONS) with `argc` arguments and checks the answer; nothing when
-- this state does not hold the function. Runs in any state, so a call can be sent to another one.
function FUZZ.checked_call(index, argc, ...)
  local f = FUNCTIONS[index]
  local fn = _G[f[1]]
  if type(fn) ~= "function" then return end
  check(f, argc, pcall(fn, ...))
end

-- The same from a coroutine of this state: the function reads its arguments from, and answers on,
-- the coroutine's thread.
function FUZZ.checked_call_in_coroutine(index, argc, ...)
  local f = FUNCTIONS[index]
  local fn = _G[f[1]]
  if type(fn) ~= "function" then return end
  local co = coroutine.create(function(...) return fn(...) end)
  check(f, argc, coroutine.resume(co, ...))
end

-- The run of one input (first state only) --------------------------------------------------------

local CATEGORIES = {"number", "name", "partner", "active", "passive", "Name", "", "skills"}
local STRINGS = {
  "a", "", "a,b", ",,,", " a , ", "1", "007", "\0", "\255\254", "\237\160\128", "\192\128", "\240\159\152\128",
  "\227\131\145\227\131\171", "ß", "İ", "Ǆ", "name", "bind", "ready", "takeover", "restore", "close", "UICancel",
  "UIEscape", "UITab", "PalBoxDetailStatus", "en", "ja", "xx", "\xe2\x80", ("a,"):rep(300), ("\u{10348}"):rep(700),
}
local INTEGERS = {0, 1, -1, 2, 7, 29, 30, 31, 60, 1000, 2147483647, -2147483648, 2147483648, 4294967296,
  9007199254740993, math.maxinteger, math.mininteger}
local FLOATS = {0.5, -0.0, 2.0, 1 / 0, -1 / 0, 0 / 0, 1e300}
local OPERATIONS = {"bind", "ready", "takeover", "restore", "close", "Bind", ""}
local ACTIONS = {"UICancel", "UIEscape", "UITab", "uitab", "PalBoxDetailStatus", ""}
local PRESSES = {"UICancel", "UIEscape", "UITab", "PalBoxDetailStatus", "TogglePalDetailSkillInfo",
  "Condense_OnePageSelect", "uicancel"}
local LUA_MOD_NAMES = {"quillvane-Lumora", "Lumora", "LumoraExpeditionSnapshotProbe", "LumoraFDetailSeamProbe",
  "quillvane-Tarnwick", "lumora", "Other"}
local REGISTER_SHAPES = {"default", "byte_event", "float_event", "two_bools", "two_delegates", "two_events",
  "two_names", "string_input", "object_input", "no_action_name", "no_return", "int_return", "delegate_param",
  "shadowed", "own_activate"}
local UNREGISTER_SHAPES = {"by_value", "const_ref", "two_refs", "other_struct"}
local SHOP_FUNCTIONS = {"ToSellMode", "ToBuyMode", "SelectSellSlot", "Unselect Sell Slot", "Unselect All Sell Slot",
  "OpenSellCheck", "OnClosedSellCheckDialog"}
local MERCHANT_FUNCTIONS = {"OnSetup", "OpenSellCheckDialog", "OnClosedSellCheckDialog", "OnCancelEvent",
  "ConfirmSellOrClose"}
local SHOP_PATH = "/Game/Pal/Blueprint/UI/UserInterface/Shop/WBP_Shop_Pal_00.WBP_Shop_Pal_00_C:"
local MERCHANT_PATH = "/Game/Pal/Blueprint/UI/PalShop/WBP_PalShop_ForDisplay.WBP_PalShop_ForDisplay_C:"
local BRIDGE_SHAPES = {"ok", "returns", "param", "missing"}
local MAX_OPERATIONS = 400
-- The box's slots and slots per page. Why the first is small: making the box and building its
-- snapshot cost about in proportion to its slots, and most of what an input reaches needs only a
-- few creatures and two pages. The game's own page size, a single partial page and three pages
-- come with the other shapes.
local BOX_SHAPES = {{20, 10}, {60, 30}, {7, 30}, {90, 30}}

function FUZZ.main(bytes)
  TRACE = rawget(_G, "FUZZ_TRACE")
  local pos = 1
  local function byte()
    local b = bytes:byte(pos) or 0
    pos = pos + 1
    return b
  end
  local function pick(list) return list[byte() % #list + 1] end
  local function more() return pos <= #bytes end

  local setup = byte()
  local shape = BOX_SHAPES[(setup >> 6) + 1]
  local SLOTS = shape[1]  -- the box's slots as made (slot indices the driver draws are below it)
  local box = Sim.palbox{slots = SLOTS, slotsPerPage = shape[2], seed = 1 + (setup >> 1) % 4,
    culture = (setup & 8) ~= 0 and "ja" or "en", unloadedPages = (setup & 16) ~= 0 and {1} or {},
    filter = (setup & 32) ~= 0 and "custom" or "default"}

  local installed = true
  -- What Sim.game_thread was told last (nil: the real test).
  local game_thread_answer = nil
  local generation = 1
  local revision = 0
  local pools = {}      -- kind -> list of Sim tables or objects
  local destroyed = {}  -- objects destroyed by the driver
  local structs = {}    -- struct-value wrappers (live only during their registration)
  local lua_mods = {}   -- Sim.mod tables

  local function add(kind, value)
    pools[kind] = pools[kind] or {}
    local list = pools[kind]
    list[#list + 1] = value
    return value
  end

  -- Makers of the world's objects, each reading the bytes that choose its variant.
  local function variant() local b = byte(); return b % 3 == 0 and REGISTER_SHAPES[b % #REGISTER_SHAPES + 1] or nil end
  local makers
  local function get(kind)
    local list = pools[kind]
    if not list or #list == 0 or (byte() % 8 == 0 and #list < 4) then return makers[kind]() end
    return list[byte() % #list + 1]
  end
  makers = {
    list = function() return add("list", Sim.result_surface{children = 1 + byte() % 8, mapped = byte() % 3, palbox = box,
      childVariant = ({nil, "no_enable_click", "enable_ignored", "no_anm_event"})[byte() % 4 + 1]}) end,
    exp = function() return add("exp", Sim.expedition{palbox = box, children = 1 + byte() % 8, variant = variant()}) end,
    cond = function()
      local surface = byte() % 2 == 0 and pools.list and pools.list[1] or nil
      return add("cond", Sim.condenser{palbox = box, children = 1 + byte() % 8, surface = surface,
        variant = ({nil, "no_base_handle", "consume_not_array", "own_page_select"})[byte() % 4 + 1]})
    end,
    merchant = function() return add("merchant", Sim.merchant{cards = byte() % 4,
      cardVariant = byte() % 4 == 0 and "reply_mismatch" or "default"}) end,
    shop = function() return add("shop", Sim.merchant_shop{}) end,
    insp = function() return add("insp", Sim.inspection{variant = variant(),
      toggle = ({"ok", "param", "missing"})[byte() % 3 + 1]}) end,
    viewowner = function() return add("viewowner", Sim.view_detail_owner()) end,
    input = function() return add("input", Sim.search_input{focused = byte() % 2 == 0, focusable = byte() % 4 ~= 0}) end,
    bridge = function() return add("bridge", Sim.bridge{detail = pick(BRIDGE_SHAPES), tab = pick(BRIDGE_SHAPES)}) end,
    hud = function() return add("hud", Sim.hud{service = byte() % 4 ~= 0, liftModel = byte() % 4 ~= 0,
      dispatch = ({"ok", "ok", "null", "not_object"})[byte() % 4 + 1]}) end,
    slotwidget = function() return add("slotwidget", Sim.slot_widget{palbox = box, index = byte() % SLOTS,
      shape = ({"return", "out", "self_handle", "handle_property", "individual", "other_handle_class"})[byte() % 6 + 1]}) end,
  }

  -- The game object of a pool entry: Sim tables carry it in `widget` or `object`.
  local function object_of(entry)
    if type(entry) ~= "table" then return entry end
    return entry.widget or entry.object or entry.owner
  end
  local function owner_table()
    return get(({"exp", "cond", "merchant", "shop", "insp"})[byte() % 5 + 1])
  end

  local callback_kinds
  local function callback() return callback_kinds[byte() % #callback_kinds + 1] end

  -- One argument of kind `kind`: mostly what the function expects, sometimes anything.
  local any_value
  local function argument(kind)
    if byte() % 5 == 0 then return any_value() end
    if kind == "list" then return object_of(get("list"))
    elseif kind == "viewowner" then return object_of(get("viewowner"))
    elseif kind == "input" then return object_of(get("input"))
    elseif kind == "owner" then return object_of(owner_table())
    elseif kind == "cond" then return object_of(get("cond"))
    elseif kind == "exp" then return object_of(get("exp"))
    elseif kind == "merchant" then return object_of(get("merchant"))
    elseif kind == "inspowner" then return get("insp").owner
    elseif kind == "renderer" then return get("insp").renderer
    elseif kind == "bridge" then return get("bridge").object
    elseif kind == "slot" then
      local b = byte() % 3
      if b == 0 then return box:slot(byte() % box:count())
      elseif b == 1 then return get("slotwidget").widget end
      local children = get("list"):children()
      local child = children[byte() % math.max(#children, 1) + 1]
      return child and child.widget
    elseif kind == "source" then
      local b, i = byte() % 3, byte() % SLOTS
      if b == 0 then return box:parameter(i) elseif b == 1 then return box:slot(i % box:count()) end
      return box.storage
    elseif kind == "fn" then
      if byte() % 2 == 0 then return Sim.find(SHOP_PATH .. pick(SHOP_FUNCTIONS)) end
      return Sim.find(MERCHANT_PATH .. pick(MERCHANT_FUNCTIONS))
    elseif kind == "cb" then return callback()
    elseif kind == "bool" then return byte() % 2 == 0
    elseif kind == "gen" then local b = byte(); return b < 200 and generation or INTEGERS[b % #INTEGERS + 1]
    elseif kind == "rev" then local b = byte(); return b < 200 and revision or INTEGERS[b % #INTEGERS + 1]
    elseif kind == "budget" then return ({100000, 2000, 1, 0, -1, math.maxinteger})[byte() % 6 + 1]
    elseif kind == "pages" then return ({0, 0, 1, 2, 2147483647, -1})[byte() % 6 + 1]
    elseif kind == "int" then return ({0, 1, -1, 2, 3, 1000})[byte() % 6 + 1]
    elseif kind == "cat" then return pick(CATEGORIES)
    elseif kind == "culture" then return ({"en", "ja", "", "xx"})[byte() % 4 + 1]
    elseif kind == "text" then return pick(STRINGS)
    elseif kind == "op" then return pick(OPERATIONS)
    elseif kind == "action" then return pick(ACTIONS)
    elseif kind == "struct" then return structs[byte() % math.max(#structs, 1) + 1]
    elseif kind == "storage" then return box.storage
    elseif kind == "world" then return box.worldContext
    elseif kind == "hud" then return box.hudService
    elseif kind == "db" then return box.database
    end
    return any_value()
  end

  any_value = function()
    local b = byte() % 14
    if b == 0 then return nil
    elseif b == 1 then return INTEGERS[byte() % #INTEGERS + 1]
    elseif b == 2 then return FLOATS[byte() % #FLOATS + 1]
    elseif b == 3 then return pick(STRINGS)
    elseif b == 4 then return byte() % 2 == 0
    elseif b == 5 then return destroyed[byte() % math.max(#destroyed, 1) + 1]
    elseif b == 6 then return ({{}, {1, 2}, box})[byte() % 3 + 1]
    elseif b == 7 then return callback()
    elseif b == 8 then return Sim.userdata(byte() % 2 == 0 and box.storage or nil, ({0, 1, 2, 7})[byte() % 4 + 1])
    elseif b == 9 then return structs[byte() % math.max(#structs, 1) + 1]
    elseif b == 10 then return coroutine.create(function() end)
    elseif b == 11 then return Sim.find(SHOP_PATH .. pick(SHOP_FUNCTIONS))
    elseif b == 12 then return object_of(owner_table())
    end
    return box:slot(byte() % box:count())
  end

  -- A call of one of the mod's functions: its arguments by kind, the count mostly the accepted one.
  local function call_arguments()
    local index = byte() % #FUNCTIONS + 1
    local f = FUNCTIONS[index]
    local kinds = f[5]
    local b = byte()
    local argc = #kinds
    if b % 8 == 1 then argc = math.max(argc - 1, 0) elseif b % 8 == 2 then argc = argc + 1
    elseif b % 8 == 3 then argc = 0 elseif b % 8 == 4 then argc = f[2] end
    local args = {n = argc}
    for i = 1, argc do args[i] = argument(kinds[i] or "any") end
    return index, argc, args
  end

  local function track(index, args)
    local name = FUNCTIONS[index][1]
    if name == "LumoraSearchNativeBegin" and math.type(args[4]) == "integer" then generation = args[4] end
  end

  local function call_here()
    local index, argc, args = call_arguments()
    if not installed then return end
    track(index, args)
    FUZZ.checked_call(index, argc, table.unpack(args, 1, argc))
  end

  -- Only nil, booleans, numbers, strings and game objects cross to another state.
  local function crossing(args, argc)
    for i = 1, argc do
      local t = type(args[i])
      if t == "table" or t == "function" or t == "thread" then args[i] = nil end
      if t == "userdata" and not pcall(Sim.is_live, args[i]) then args[i] = nil end
    end
    return args
  end

  -- Runs `f` protected; a violation raised inside goes on, any other error is the game's answer.
  local function event(f, ...)
    local ok, err = pcall(f, ...)
    if not ok then pass_violation(err) end
    if TRACE then trace("event", ok, err) end
    return ok, err
  end

  local function check_world(what)
    local dead = Sim.dead_calls()
    if #dead > 0 then
      local row = dead[1]
      violation(what .. ": a game call on a destroyed object: " .. tostring(row["function"] and row["function"]:GetName()))
    end
  end

  local function kept_callbacks_reported()
    for _, line in ipairs(Sim.log()) do
      if line == "[Lumora] Host callbacks remain after shutdown; library kept loaded\n" then return true end
    end
    return false
  end

  -- uninstall_mod off the game thread keeps every hold for a teardown on the game thread, which
  -- an input's end does not make once the mod is uninstalled: the driver uninstalls on the game
  -- thread (runner/tests/update_thread.lua plays the other).
  local function uninstall()
    Sim.refuse_registrations(0)
    Sim.refuse_unregistrations(0)
    Sim.game_thread(nil)
    local uninstalled = event(Sim.uninstall)
    Sim.game_thread(game_thread_answer)
    if uninstalled then
      installed = false
      -- Callbacks the host kept (a removal it refused) are allowed only when the teardown said so
      -- and kept the library loaded; the harness checks their number at the end of the input.
      local rows = Sim.callbacks()
      if #rows > 0 and not kept_callbacks_reported() then
        violation("host callbacks left after uninstall_mod: " .. rows[1].kind .. " " .. tostring(rows[1].hook))
      end
    end
  end

  -- The callbacks a mod hands to the functions that keep one.
  callback_kinds = {
    function() return true end,
    function() return false end,
    function() error("a failing callback") end,
    function() end,
    function() return coroutine.yield(1) end,
    function(widget) if widget then Sim.destroy(widget) end return true end,
    function() Sim.tick() return true end,
    function() FUZZ.checked_call(BY_NAME.LumoraSearchNativeReleaseMerchantDoubleClick, 0) return true end,
    function() FUZZ.checked_call(BY_NAME.LumoraSearchNativeRegisterMerchantHook, 2, nil, nil) return true end,
    function() if installed then Sim.lua_stop() end return true end,
  }

  local function box_event()
    local n = box:count()
    local i = byte() % math.max(n, 1)
    local b = byte() % 12
    if b == 0 then box:rename(i, pick(STRINGS))
    elseif b == 1 then box:move(i, byte() % math.max(n, 1))
    elseif b == 2 then box:clear(i)
    elseif b == 3 then box:set_skills(i, {byte(), byte()}, {"None", "PassiveA"})
    elseif b == 4 then box:load_pages()
    elseif b == 5 then box:set_culture(({"en", "ja", "xx"})[byte() % 3 + 1])
    elseif b == 6 then box:resize(({0, 30, 59, 60, 90})[byte() % 5 + 1])
    elseif b == 7 then box:share_identity(i, byte() % math.max(n, 1))
    elseif b == 8 then box:break_identity(i)
    elseif b == 9 then box:set_target_container(byte() % 2 == 0 and box.container or nil)
    elseif b == 10 then box:break_slot_array()
    else box:remove_filter_holder() end
  end

  -- The snapshot built to its end (a shortcut to the states past "building").
  local function build()
    if not installed or type(LumoraSearchNativeBegin) ~= "function" then return end
    generation = generation + 1
    local begin, step = FUNCTIONS[BY_NAME.LumoraSearchNativeBegin], FUNCTIONS[BY_NAME.LumoraSearchNativeStep]
    local ok, status = pcall(LumoraSearchNativeBegin, box.storage, box.worldContext, box.hudService, generation, "en", 0)
    check(begin, 6, ok, status)
    for _ = 1, 20 do
      if status.status ~= "building" then break end
      ok, status = pcall(LumoraSearchNativeStep, generation, 100000, box.database)
      check(step, 3, ok, status)
    end
    if is_integer(status.revision) then revision = status.revision end
  end

  local events = {
    call_here, call_here, call_here, call_here, call_here, call_here,
    function() Sim.tick(1 + byte() % 3) end,
    function() local t = owner_table(); t:press(pick(PRESSES)) end,
    function()
      local exp = get("exp")
      local capture = byte() % 2 == 0
      exp:open{order = ({{"UICancel", "UIEscape", "UITab"}, {"UITab"}, {"UITab", "UICancel"}, {}})[byte() % 4 + 1],
        clear = byte() % 4 ~= 0, tabDelegate = byte() % 4 == 0 and "other" or "self",
        on_register = function(action, rp, widget)
          if rp == nil then return end
          structs[#structs + 1] = rp
          if byte() % 4 == 0 then
            structs[#structs + 1] = Sim.rewrap(rp, ({{struct = "other"}, {property = "handle_param"}, {property = false},
              {address = false}})[byte() % 4 + 1])
          end
          if capture and installed then
            FUZZ.checked_call(BY_NAME.LumoraSearchNativeCaptureExpeditionAction, 3, widget, byte() % 8 == 0 and "UITab" or action, structs[#structs])
          end
        end}
    end,
    function()
      local m = get("merchant")
      m:open{order = ({{"UICancel", "UIEscape", "UITab"}, {"UITab"}, {"UIEscape", "UICancel"}})[byte() % 3 + 1],
        clear = byte() % 4 ~= 0, delegateObject = byte() % 4 == 0 and "other" or "self"}
    end,
    function()
      local kinds = {"list", "exp", "cond", "merchant", "shop", "insp", "viewowner", "input", "bridge", "slotwidget"}
      local kind = kinds[byte() % #kinds + 1]
      local list = pools[kind]
      if not list or #list == 0 then return end
      local entry = list[byte() % #list + 1]
      local target = object_of(entry)
      local b = byte() % 4
      if b == 1 and kind == "list" then
        local children = entry:children()
        local child = children[byte() % math.max(#children, 1) + 1]
        target = child and child.widget
      elseif b == 2 and kind == "insp" then target = entry.renderer
      elseif b == 3 and kind == "merchant" and entry.card then
        local ok, card = pcall(entry.card, entry, 1)
        if ok then target = card.widget end
      end
      if target and Sim.is_live(target) then
        Sim.destroy(target)
        destroyed[#destroyed + 1] = target
      end
    end,
    box_event,
    function()
      local list = get("list")
      local b = byte() % 3
      if b == 0 then list:page(byte() % 4)
      elseif b == 1 then list:show(1 + byte() % 8, byte() % 2 == 0 and byte() % SLOTS or nil)
      else list:set_enabled(1 + byte() % 8, byte() % 2 == 0) end
    end,
    function()
      local cond = get("cond")
      local b = byte() % 8
      if b == 0 then cond:set_base(byte() % SLOTS)
      elseif b == 1 then cond:page_select()
      elseif b == 2 then cond:page_unselect()
      elseif b == 3 then cond:click(1 + byte() % 8)
      elseif b == 4 then cond:hover(1 + byte() % 8)
      elseif b == 5 then cond:set_model(byte() % 2 == 0)
      elseif b == 6 then cond:set_activated(byte() % 2 == 0)
      else cond:on_click(byte() % 2 == 0 and callback() or nil) end
    end,
    function()
      local exp = get("exp")
      if byte() % 2 == 0 then exp:hover(byte() % 4 == 0 and nil or 1 + byte() % 8) else exp:set_activated(byte() % 2 == 0) end
    end,
    function()
      local m = get("merchant")
      local card = m:card(1 + byte() % 3)
      card:double_click{button = byte() % 4 == 0 and "LeftMouseButton" or "RightMouseButton", geometry = byte()}
    end,
    function()
      local hud = get("hud")
      if byte() % 2 == 0 then hud:close_detail() else hud:set_lifting(byte() % 2 == 0) end
    end,
    function() owner_table():activate() end,
    function()
      local shop = get("shop")
      local name = pick(SHOP_FUNCTIONS)
      if byte() % 4 == 0 then shop:set_ready(name, byte() % 2 == 0)
      else shop:call(name, {slotButton = shop:slot_button(byte() % 3), locals = byte() % 4 ~= 0}) end
    end,
    function()
      local m = get("merchant")
      m:call(pick(MERCHANT_FUNCTIONS), {locals = byte() % 4 ~= 0})
    end,
    function()
      local b = byte() % 4
      if b == 0 then
        Sim.merchant_blueprints{reload = true, slotButton = ({"ok", "missing", "out", "not_object"})[byte() % 4 + 1]}
        pools.merchant, pools.shop = nil, nil
      elseif b == 1 then Sim.input_library{keyName = byte() % 2 == 0, present = byte() % 2 == 0}
      elseif b == 2 then Sim.input_library{}
      else
        game_thread_answer = ({false, nil, true})[byte() % 3 + 1]
        Sim.game_thread(game_thread_answer)
      end
    end,
    function() if installed then Sim.lua_stop(pick(LUA_MOD_NAMES)) end end,
    function() if installed then Sim.lua_start(pick(LUA_MOD_NAMES)) end end,
    function()
      if installed then uninstall()
      elseif event(Sim.start_mod) then installed = true; event(Sim.lua_start) end
    end,
    function()
      local b = byte() % 3
      if b == 0 and installed and #lua_mods < 3 then
        local m = Sim.mod{name = pick(LUA_MOD_NAMES), fourth = byte() % 2 == 0}
        m:run("load(..., '=fuzz/driver.lua', 'b')()", rawget(_G, "fuzz_driver_bytecode")())
        lua_mods[#lua_mods + 1] = m
      elseif b == 1 and #lua_mods > 0 then
        local m = lua_mods[byte() % #lua_mods + 1]
        local index, argc, args = call_arguments()
        if installed then event(m.run, m, "FUZZ.checked_call(...)", index, argc, table.unpack(crossing(args, argc), 1, argc)) end
      elseif #lua_mods > 0 then
        event(lua_mods[byte() % #lua_mods + 1].stop, lua_mods[byte() % #lua_mods + 1])
      end
    end,
    function()
      local state = 2 + byte() % 2
      local index, argc, args = call_arguments()
      if installed then
        event(Sim.run_in_state, state, "return fuzz_driver().checked_call(...)", index, argc,
          table.unpack(crossing(args, argc), 1, argc))
      end
    end,
    function()
      local index, argc, args = call_arguments()
      if installed then FUZZ.checked_call_in_coroutine(index, argc, table.unpack(args, 1, argc)) end
    end,
    function()
      if byte() % 2 == 0 then Sim.refuse_registrations(byte() % 3) else Sim.refuse_unregistrations(byte() % 3) end
    end,
    function()
      local b = byte() % 3
      if b == 0 then get("input"):set_focus(byte() % 2 == 0)
      elseif b == 1 then
        -- The game sends no input to a destroyed widget; the simulated owner would still run it.
        local owner = get("viewowner")
        if Sim.is_live(owner.widget) then owner:view_detail() end
      else
        local t = owner_table()
        if byte() % 2 == 0 then t:break_unregister(pick(UNREGISTER_SHAPES)) else t:mend() end
      end
    end,
    build,
  }

  local operations = 0
  while more() and operations < MAX_OPERATIONS do
    operations = operations + 1
    local op = byte() % #events + 1
    if TRACE then trace("operation", op) end
    event(events[op])
    check_world("operation " .. op)
  end
  -- Whatever the input left, the mod's Lua stop and uninstall must give everything back.
  for _, m in ipairs(lua_mods) do event(m.stop, m) end
  if installed then
    event(Sim.lua_stop)
    uninstall()
  end
  check_world("the end")
end
