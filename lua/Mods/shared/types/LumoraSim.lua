---@meta LumoraSim

-- Editor annotations for the global `Sim` table that lumora-host gives its Lua scripts: the
-- simulated game, its screens and the runner's own functions. Only scripts run by lumora-host
-- have it; the game does not. README.md ("The `Sim` table") says what each function does.

---@class UObject
---@field GetFullName fun(self: UObject): string
---@field GetName fun(self: UObject): string
---@field IsValid fun(self: UObject): boolean

-- Rows and read-backs ---------------------------------------------------------------------------

---@class LumoraSimCallback
---@field kind string
---@field owner string
---@field hook string
---@field id integer the host's id, unique within a kind
---@field instance UObject? the object an instance post-hook serves

---@class LumoraSimCall
---@field object UObject?
---@field function UObject?
---@field via "process_event"|"game"
---@field ran boolean false when a host callback prevented the body

---The truth a snapshot record holds for one creature, in UTF-8.
---@class LumoraSimCreature
---@field stableId string
---@field number string "" or "7\n007"
---@field species string
---@field nickname string
---@field partner string
---@field active string[]
---@field passive string[]
---@field matchesFilter boolean

---@class LumoraSimSkills
---@field active integer[] 0 is an empty entry
---@field passive string[] "None" is an empty entry

---@class LumoraSimBinding
---@field action string
---@field handle integer the handle's Id
---@field display boolean
---@field event integer
---@field object UObject? nil once gone
---@field function string
---@field persistent boolean

-- Options ---------------------------------------------------------------------------------------

---@class LumoraSimPalboxOptions
---@field slots integer? default 960
---@field slotsPerPage integer? default 30
---@field seed integer? default 1
---@field culture string? "en" (default) or "ja"; any other makes every text empty
---@field occupied number? share of occupied slots, default 0.85
---@field unloadedPages integer[]? 0-based pages whose data is not loaded
---@field filter "default"|"custom"|nil

---@class LumoraSimResultSurfaceOptions
---@field children integer? default 30
---@field mapped integer? default 0
---@field palbox LumoraSimPalbox?
---@field childVariant "no_enable_click"|"enable_ignored"|"no_anm_event"|nil

---@class LumoraSimSetupOptions
---@field order string[]? default {"UICancel", "UIEscape", "UITab"}
---@field clear boolean? default true

---@class LumoraSimExpeditionSetupOptions : LumoraSimSetupOptions
---@field on_register fun(action: string, returnParam: UStructValue?, widget: UObject)?
---@field tabDelegate "self"|"other"|nil

---@class LumoraSimMerchantSetupOptions : LumoraSimSetupOptions
---@field delegates table<string, string>?
---@field delegateObject "self"|"other"|nil

-- Tables the Sim functions return ---------------------------------------------------------------

---A box built by Sim.palbox. Flat slot indices are 0-based.
---@class LumoraSimPalbox
---@field storage UObject
---@field worldContext UObject
---@field hudService UObject
---@field database UObject
---@field container UObject
---@field count fun(self: LumoraSimPalbox): integer
---@field slot fun(self: LumoraSimPalbox, i: integer): UObject?
---@field parameter fun(self: LumoraSimPalbox, i: integer): UObject?
---@field creature fun(self: LumoraSimPalbox, i: integer): LumoraSimCreature?
---@field skills fun(self: LumoraSimPalbox, i: integer): LumoraSimSkills?
---@field rename fun(self: LumoraSimPalbox, i: integer, nickname: string)
---@field move fun(self: LumoraSimPalbox, i: integer, j: integer)
---@field clear fun(self: LumoraSimPalbox, i: integer)
---@field set_skills fun(self: LumoraSimPalbox, i: integer, active: integer[], passive: string[])
---@field load_pages fun(self: LumoraSimPalbox)
---@field set_culture fun(self: LumoraSimPalbox, culture: string)
---@field resize fun(self: LumoraSimPalbox, n: integer)
---@field set_target_container fun(self: LumoraSimPalbox, obj: UObject?)
---@field break_slot_array fun(self: LumoraSimPalbox)
---@field remove_filter_holder fun(self: LumoraSimPalbox)
---@field share_identity fun(self: LumoraSimPalbox, i: integer, j: integer)
---@field break_identity fun(self: LumoraSimPalbox, i: integer)

---A table standing for one game widget.
---@class LumoraSimWidget
---@field widget UObject

---The binding and activation methods of every Sim table whose widget is a PalUserWidget.
---@class LumoraSimUserWidget : LumoraSimWidget
---@field press fun(self: LumoraSimUserWidget, action: string): boolean, string[]
---@field bindings fun(self: LumoraSimUserWidget, action?: string): LumoraSimBinding[]
---@field unregister_misses fun(self: LumoraSimUserWidget): integer
---@field break_unregister fun(self: LumoraSimUserWidget, shape: "by_value"|"const_ref"|"two_refs"|"other_struct")
---@field mend fun(self: LumoraSimUserWidget)
---@field activate fun(self: LumoraSimUserWidget): boolean
---@field activations fun(self: LumoraSimUserWidget): integer

---@class LumoraSimChild
---@field slot UObject?
---@field visible boolean
---@field widget UObject
---@field enabled boolean

---@class LumoraSimMapPair
---@field slot UObject
---@field child integer 1-based position among the children

---The Palbox list widget (the result surface). Positions are 1-based children.
---@class LumoraSimResultSurface : LumoraSimWidget
---@field palbox LumoraSimPalbox?
---@field children fun(self: LumoraSimResultSurface): LumoraSimChild[]
---@field map fun(self: LumoraSimResultSurface): LumoraSimMapPair[]
---@field set_character_slots fun(self: LumoraSimResultSurface): UObject[]?
---@field added fun(self: LumoraSimResultSurface): UObject[]
---@field page fun(self: LumoraSimResultSurface, n: integer): boolean
---@field display fun(self: LumoraSimResultSurface): integer[]
---@field show fun(self: LumoraSimResultSurface, pos: integer, i: integer?)
---@field set_enabled fun(self: LumoraSimResultSurface, pos: integer, enabled: boolean)

---@class LumoraSimViewDetailOwner : LumoraSimWidget
---@field view_detail fun(self: LumoraSimViewDetailOwner): boolean

---@class LumoraSimSearchInput : LumoraSimWidget
---@field set_focus fun(self: LumoraSimSearchInput, focused: boolean)

---@class LumoraSimScriptCall
---@field name string
---@field slotButton UObject?
---@field parms boolean

---The methods the sell screen and the merchant display share.
---@class LumoraSimScriptScreen : LumoraSimUserWidget
---@field call fun(self: LumoraSimScriptScreen, name: string, options: {slotButton: UObject?, locals: boolean?}): boolean
---@field set_ready fun(self: LumoraSimScriptScreen, name: string, ready: boolean)
---@field calls fun(self: LumoraSimScriptScreen): LumoraSimScriptCall[]

---@class LumoraSimMerchantShop : LumoraSimScriptScreen
---@field slot_button fun(self: LumoraSimMerchantShop, i: integer): UObject

---@class LumoraSimMouseDown
---@field geometry number
---@field button string

---@class LumoraSimCard : LumoraSimWidget
---@field double_click fun(self: LumoraSimCard, options: {button: string?, geometry: number?}): boolean, string?
---@field mouse_downs fun(self: LumoraSimCard): LumoraSimMouseDown[]

---@class LumoraSimMerchant : LumoraSimScriptScreen
---@field open fun(self: LumoraSimMerchant, options: LumoraSimMerchantSetupOptions): boolean
---@field card fun(self: LumoraSimMerchant, i: integer): LumoraSimCard

---@class LumoraSimCondenser : LumoraSimUserWidget
---@field model UObject
---@field palbox LumoraSimPalbox
---@field surface LumoraSimResultSurface
---@field searchInput LumoraSimSearchInput
---@field set_base fun(self: LumoraSimCondenser, i: integer?)
---@field page_select fun(self: LumoraSimCondenser): boolean
---@field page_unselect fun(self: LumoraSimCondenser): boolean
---@field click fun(self: LumoraSimCondenser, pos: integer): boolean
---@field resources fun(self: LumoraSimCondenser): integer[]
---@field consumed fun(self: LumoraSimCondenser): integer[]
---@field base_slot fun(self: LumoraSimCondenser): integer?
---@field base_marks fun(self: LumoraSimCondenser): table<integer, boolean>
---@field clicks fun(self: LumoraSimCondenser): integer[]
---@field clear_clicks fun(self: LumoraSimCondenser)
---@field on_click fun(self: LumoraSimCondenser, fn: fun(pos: integer)?)
---@field errors fun(self: LumoraSimCondenser): string[]
---@field set_model fun(self: LumoraSimCondenser, present: boolean)
---@field hover fun(self: LumoraSimCondenser, target: integer|UObject|nil)
---@field set_activated fun(self: LumoraSimCondenser, activated: boolean)

---@class LumoraSimBridge
---@field object UObject
---@field calls fun(self: LumoraSimBridge, name: string): integer
---@field errors fun(self: LumoraSimBridge): string[]

---@class LumoraSimShownUI
---@field type integer
---@field owner UObject?
---@field handle UObject?
---@field stableId string?
---@field parameterClass string

---@class LumoraSimHud
---@field object UObject the HUD service
---@field liftModel UObject?
---@field set_lifting fun(self: LumoraSimHud, lifting: boolean)
---@field shown fun(self: LumoraSimHud): LumoraSimShownUI[]
---@field on_show_ui fun(self: LumoraSimHud, fn: fun(row: LumoraSimShownUI)?)
---@field errors fun(self: LumoraSimHud): string[]
---@field close_detail fun(self: LumoraSimHud): boolean

---@class LumoraSimExpedition : LumoraSimUserWidget
---@field palbox LumoraSimPalbox
---@field surface LumoraSimResultSurface
---@field hover fun(self: LumoraSimExpedition, target: integer|UObject|nil)
---@field set_activated fun(self: LumoraSimExpedition, activated: boolean)
---@field open fun(self: LumoraSimExpedition, options: LumoraSimExpeditionSetupOptions): boolean
---@field handler_runs fun(self: LumoraSimExpedition, name: string): integer

---@class LumoraSimInspection : LumoraSimUserWidget
---@field owner UObject
---@field renderer UObject the skill-info renderer
---@field skill_info fun(self: LumoraSimInspection): boolean whether the renderer shows the skill info
---@field toggles fun(self: LumoraSimInspection): integer how often ToggleSKillInfo ran

---@class LumoraSimSlotWidget : LumoraSimWidget
---@field target UObject?
---@field palbox LumoraSimPalbox

---A second Lua mod made by Sim.mod.
---@class LumoraSimLuaMod
---@field name string
---@field run fun(self: LumoraSimLuaMod, chunk: string, ...: any): ...
---@field run_in_state fun(self: LumoraSimLuaMod, i: integer, chunk: string, ...: any): ...
---@field stop fun(self: LumoraSimLuaMod)

-- The Sim table ---------------------------------------------------------------------------------

---@class LumoraSim
Sim = {}

---Runs `n` engine ticks (default 1).
---@param n? integer
function Sim.tick(n) end

---The host log lines so far, each ending in "\n".
---@return string[]
function Sim.log() end

---@param path string a full path, e.g. "/Script/Pal.Default__PalUtility"
---@return UObject?
function Sim.find(path) end

---@param obj UObject
function Sim.destroy(obj) end

---@param obj UObject
---@return boolean
function Sim.is_live(obj) end

---What the host's game-thread test answers from now on; nil: the real test.
---@param answer? boolean
function Sim.game_thread(answer) end

---Calls `fn(...)` on the game thread and returns its results; an error of `fn` is raised here. With
---`lumora-host --update-thread` the script waits while the game thread runs it; otherwise the
---script is on the game thread already and `fn` runs at once.
---@param fn function
---@param ... any
---@return any ...
function Sim.on_game_thread(fn, ...) end

---@return LumoraSimCallback[]
function Sim.callbacks() end

---@param n integer 0 clears
function Sim.refuse_registrations(n) end

---@param n integer 0 clears
function Sim.refuse_unregistrations(n) end

---@param name? string only the calls of functions with this own name
---@return LumoraSimCall[]
function Sim.calls(name) end

function Sim.clear_calls() end

---@return LumoraSimCall[]
function Sim.dead_calls() end

---@param value any
---@return boolean
function Sim.registry_holds(value) end

---@param obj UObject?
---@param type integer 0 inline, 1 boxed, anything else a wrapper the host refuses
---@return userdata
function Sim.userdata(obj, type) end

---@param options? LumoraSimPalboxOptions
---@return LumoraSimPalbox
function Sim.palbox(options) end

---@param options? LumoraSimResultSurfaceOptions
---@return LumoraSimResultSurface
function Sim.result_surface(options) end

---@return LumoraSimViewDetailOwner
function Sim.view_detail_owner() end

---@param options? {focused: boolean?, focusable: boolean?}
---@return LumoraSimSearchInput
function Sim.search_input(options) end

---@param options? {package: string?}
---@return LumoraSimMerchantShop
function Sim.merchant_shop(options) end

---@param options? {cards: integer?, cardVariant: "default"|"reply_mismatch"|nil}
---@return LumoraSimMerchant
function Sim.merchant(options) end

---@param options? {reload: boolean?, slotButton: "ok"|"missing"|"out"|"not_object"|nil}
function Sim.merchant_blueprints(options) end

---@param options? {keyName: boolean?, present: boolean?}
---@return UObject? defaultObject
function Sim.input_library(options) end

---@param options? {palbox: LumoraSimPalbox?, children: integer?, surface: LumoraSimResultSurface?, searchInput: LumoraSimSearchInput?, variant: string?}
---@return LumoraSimCondenser
function Sim.condenser(options) end

---@param options? {detail: "ok"|"returns"|"param"|"missing"|nil, tab: "ok"|"returns"|"param"|"missing"|nil, on_call: fun(name: string)?}
---@return LumoraSimBridge
function Sim.bridge(options) end

---@param options? {service: boolean?, liftModel: boolean?, lifting: boolean?, dispatch: "ok"|"null"|"not_object"|nil, paramOrder: "declared"|"reversed"|nil}
---@return LumoraSimHud
function Sim.hud(options) end

---@param options? {palbox: LumoraSimPalbox?, children: integer?, variant: string?}
---@return LumoraSimExpedition
function Sim.expedition(options) end

---@param options? {variant: string?, toggle: "ok"|"param"|"missing"|nil}
---@return LumoraSimInspection
function Sim.inspection(options) end

---@param options {palbox: LumoraSimPalbox, index: integer, shape: "return"|"out"|"self_handle"|"handle_property"|"individual"|"other_handle_class"|nil}
---@return LumoraSimSlotWidget
function Sim.slot_widget(options) end

---A copy of a struct-value wrapper with one part replaced.
---@param wrapper UStructValue
---@param change {struct: "other"?, property: "handle_param"|false|nil, address: false?}
---@return UStructValue
function Sim.rewrap(wrapper, change) end

-- Added by lumora-host to its own states -------------------------------------------------------

---Runs `chunk` in state `i` (1-based) with copies of the arguments; returns copies of its results.
---@param i integer
---@param chunk string
---@param ... nil|boolean|number|string|UObject
---@return any ...
function Sim.run_in_state(i, chunk, ...) end

---Calls the mod's Lua-stop hook now.
---@param name? string default: the --mod name
function Sim.lua_stop(name) end

---Calls the mod's Lua-start hook again.
---@param name? string default: the --mod name
function Sim.lua_start(name) end

function Sim.uninstall() end

function Sim.start_mod() end

---@param options {name: string, fourth: boolean?}
---@return LumoraSimLuaMod
function Sim.mod(options) end
