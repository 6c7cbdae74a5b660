---@meta LumoraPalboxSearch

-- Editor annotations for the 50 Lua functions the native library registers into a Lua mod's
-- states: the 49 LumoraSearchNative* functions and LumoraNativeSettingsInputPath. Nothing here
-- runs; the language server reads it when the Mods folder is the workspace.
--
-- Each declaration takes the arguments the function accepts: a parameter marked `?` may be left
-- out (the accepted count allows it), `...` means the function ignores its arguments. Every
-- function reports a failure as a result, never as a Lua error, except where noted:
--   false, error text           (most functions)
--   nil, error text             (TakePanelDetailCounters)
--   { status = "unavailable", reason = error text }   (snapshot, query and hint functions)
-- A wrong argument count fails the same way with "<name> received an invalid argument count".
-- mod/tests/meta_annotations_test.cpp keeps this file in step with the registry.

-- Game objects are host userdata with the metatable "UObject"; functions carry "UFunction".
-- A null or destroyed object is still an object: the functions test liveness themselves.

---@class UObject

---@class UFunction : UObject

---A struct-value wrapper as the host hands it to a Lua hook (metatable "UStructValue").
---@class UStructValue

---@alias LumoraSearchCategory
---| string
---| "number"
---| "name"
---| "partner"
---| "active"
---| "passive"

---@alias LumoraMerchantOperation
---| string
---| "bind"
---| "ready"
---| "takeover"
---| "restore"
---| "close"

---@alias LumoraExpeditionAction
---| string
---| "UICancel"
---| "UIEscape"
---| "UITab"

---What the failing functions of the status shape answer.
---@class LumoraUnavailable
---@field status "unavailable"
---@field reason string

---The snapshot's state after Begin or Step. "building" carries only status and generation;
---"hydration_required" adds totalSlots, missingPages and reason; "empty", "ready" and an
---"unavailable" build carry the counters (reason when there is one). A failed call answers
---{status = "unavailable", reason = text} only.
---@class LumoraSnapshotStatus
---@field status "empty"|"hydration_required"|"building"|"ready"|"unavailable"
---@field generation integer?
---@field totalSlots integer?
---@field missingPages integer[]? 0-based pages whose creatures are not loaded
---@field reason string?
---@field processed integer?
---@field records integer?
---@field revision integer?
---@field topologyDigest string?
---@field contentDigest string?
---@field occupiedRecords integer?
---@field numberValues integer?
---@field speciesValues integer?
---@field partnerValues integer?
---@field activeValues integer?
---@field activeSkillsReady boolean?
---@field passiveValues integer?
---@field stepCount integer?
---@field activeMicroseconds integer?
---@field maxStepMicroseconds integer?
---@field wallMicroseconds integer?
---@field speciesMetadataHits integer?
---@field speciesMetadataMisses integer?
---@field publishMicroseconds integer?

---One match of a query page.
---@class LumoraQueryEntry
---@field stableId string
---@field number string the Paldeck number as shown, "" when none
---@field speciesName string
---@field nickname string
---@field page integer 0-based box page
---@field slotIndex integer 0-based slot in that page

---A page of query results; a failed query answers {status = "unavailable", reason = text}.
---@class LumoraQueryPage
---@field status "ready"|"unavailable"
---@field total integer?
---@field pageCount integer?
---@field revision integer?
---@field restoreNativePage boolean?
---@field results LumoraQueryEntry[]?
---@field reason string?

---Whether one creature matches. "unavailable" without a reason: the source has no identity
---(matched false, revision set); with a reason: the call failed.
---@class LumoraMatchAnswer
---@field status "ready"|"unavailable"
---@field matched boolean?
---@field stableId string?
---@field revision integer?
---@field reason string?

---The answer of the three Capture...Hint functions.
---@class LumoraHintAnswer
---@field status "captured"|"stale"|"unavailable"
---@field revision integer?
---@field reason string?

---The answer of the two Reconcile functions.
---@class LumoraReconcileAnswer
---@field status "updated"|"unchanged"|"stale"|"retryable"|"not_found"|"snapshot_required"|"unavailable"
---@field revision integer?
---@field changedName boolean?
---@field changedActive boolean?
---@field changedPassive boolean?
---@field changedStorage boolean?
---@field reason string?

---@class LumoraCapabilities
---@field available boolean
---@field apiVersion integer
---@field pageSize integer
---@field architecture string "native_snapshot"
---@field buildId string
---@field pageInterception boolean
---@field nativeResultPublication boolean
---@field viewDetailFocusGuard boolean
---@field detailReturnActivation boolean
---@field scopedExpeditionActionCapture boolean
---@field condenserBulkSelection boolean
---@field panelDetailActionPrototype boolean
---@field panelDetailAction boolean
---@field panelDetailActionRefresh boolean
---@field releasedExpeditionTabAction boolean
---@field configurableTabOwnership boolean
---@field merchantHookRegistrationByObject boolean
---@field pagedHydration boolean
---@field inspectionSkillAction boolean

---The panel detail action's counters since the last take.
---@class LumoraPanelDetailCounters
---@field bindCalls integer
---@field reusedBindings integer
---@field registrationAttempts integer
---@field registrations integer
---@field releaseCalls integer
---@field emptyReleases integer
---@field unregistrations integer

-- The bridge ---------------------------------------------------------------------------------

---The feature table of this build. Never fails.
---@param ... any ignored
---@return LumoraCapabilities
function LumoraSearchNativeCapabilities(...) end

---The steady clock in microseconds. Never fails.
---@param ... any ignored
---@return integer microseconds
function LumoraSearchNativeNowMicroseconds(...) end

---SHIMLOADER_MOD_DIR followed by the settings input library's path under it, as UTF-8; nil when
---the variable is unset or empty. Registered for the Lua mods that use the settings screen. An
---environment value that is not valid UTF-16 raises a Lua error.
---@param ... any ignored
---@return string? path
function LumoraNativeSettingsInputPath(...) end

-- The Palbox snapshot -------------------------------------------------------------------------

---Starts a snapshot build of the box. `category` (absent: "active") says whether the active
---skills are read in the first pass.
---@param storage UObject
---@param worldContext UObject
---@param hudService UObject
---@param generation integer
---@param culture string
---@param expectedPages integer 0 to 2^31-1
---@param category? LumoraSearchCategory
---@return LumoraSnapshotStatus
function LumoraSearchNativeBegin(storage, worldContext, hudService, generation, culture, expectedPages, category) end

---Runs the build for at most `budgetMicroseconds`.
---@param generation integer
---@param budgetMicroseconds integer
---@param database UObject the character database object
---@return LumoraSnapshotStatus
function LumoraSearchNativeStep(generation, budgetMicroseconds, database) end

---Drops the snapshot. Never fails.
---@param ... any ignored
---@return true
function LumoraSearchNativeInvalidate(...) end

---Whether the box's own filter is the default one.
---@param worldContext UObject
---@param hudService UObject
---@return boolean isDefault
---@return string? error
function LumoraSearchNativeFilterIsDefault(worldContext, hudService) end

---@param generation integer
---@param slot UObject
---@return LumoraHintAnswer
function LumoraSearchNativeCaptureSlotHint(generation, slot) end

---@param generation integer
---@param source UObject
---@return LumoraHintAnswer
function LumoraSearchNativeCaptureStorageHint(generation, source) end

---@param generation integer
---@param source UObject
---@param nickname string UTF-8
---@return LumoraHintAnswer
function LumoraSearchNativeCaptureNicknameHint(generation, source, nickname) end

---Brings one creature's record up to date from its individual parameter.
---@param generation integer
---@param source UObject
---@return LumoraReconcileAnswer
function LumoraSearchNativeReconcileParameter(generation, source) end

---Applies the captured hints to the snapshot.
---@param generation integer
---@param database UObject
---@return LumoraReconcileAnswer
function LumoraSearchNativeReconcileStorage(generation, database) end

-- Queries -------------------------------------------------------------------------------------

---One page (30 entries) of the matches of comma-separated `query` terms.
---@param generation integer
---@param category LumoraSearchCategory
---@param query string UTF-8
---@param page integer 0-based; negative reads as 0
---@return LumoraQueryPage
function LumoraSearchNativeQuery(generation, category, query, page) end

---@param generation integer
---@param category LumoraSearchCategory
---@param query string UTF-8
---@param source UObject
---@return LumoraMatchAnswer
function LumoraSearchNativeMatchSource(generation, category, query, source) end

-- Result surfaces -----------------------------------------------------------------------------

---Writes a result page into the game's Palbox list.
---@param resultSurface UObject
---@param generation integer
---@param category LumoraSearchCategory
---@param query string
---@param page integer
---@param revision integer the revision the page was queried at
---@param skipDirectFill boolean any value, read as a condition
---@return boolean ok
---@return string? error
function LumoraSearchNativePublishResultSlots(resultSurface, generation, category, query, page, revision, skipDirectFill) end

---@param resultSurface UObject
---@return boolean bound
---@return string? error
function LumoraSearchNativeBindResultSurface(resultSurface) end

---@return boolean ok
---@return string? error
function LumoraSearchNativeReleaseResultSurface() end

---@param actionOwner UObject
---@param searchInput UObject
---@return boolean bound
---@return string? error
function LumoraSearchNativeBindViewDetailGuard(actionOwner, searchInput) end

---@return boolean ok
---@return string? error
function LumoraSearchNativeReleaseViewDetailGuard() end

-- The merchant screens ------------------------------------------------------------------------

---Runs `callback(widget[, slotButton])` after each call of the script function. Answers
---false, "not_ready" when the function cannot be hooked yet.
---@param fn UFunction
---@param callback fun(widget: UObject, slotButton?: UObject)
---@return boolean ok
---@return string? error
function LumoraSearchNativeRegisterMerchantHook(fn, callback) end

---The merchant's own Cancel, Escape and Tab registrations: "bind" and "ready" answer the
---capture's state; the others answer true.
---@param actionOwner UObject
---@param operation LumoraMerchantOperation
---@param useTab boolean
---@return boolean ok
---@return string? error
function LumoraSearchNativeMerchantActions(actionOwner, operation, useTab) end

---A right double-click on an item card whose widget `claim` answers true for becomes a plain
---mouse-down.
---@param actionOwner UObject
---@param claim fun(card: UObject): boolean
---@return boolean ok
---@return string? error
function LumoraSearchNativeBindMerchantDoubleClick(actionOwner, claim) end

---Its failure leaves the function as a Lua error.
---@return true
function LumoraSearchNativeReleaseMerchantDoubleClick() end

---@param actionOwner UObject
---@param bridge UObject
---@return boolean ok
---@return string? error
function LumoraSearchNativeBindMerchantBulkAction(actionOwner, bridge) end

---@return boolean ok
---@return string? error
function LumoraSearchNativeReleaseMerchantBulkAction() end

-- The condenser -------------------------------------------------------------------------------

---@param actionOwner UObject
---@param searchInput UObject
---@return boolean ok
---@return string? error
function LumoraSearchNativeBindCondenserBulkSelection(actionOwner, searchInput) end

---@param actionOwner UObject
---@param resultSurface UObject
---@return boolean ok
---@return string? error
function LumoraSearchNativePrepareCondenserBulkSelection(actionOwner, resultSurface) end

---@param actionOwner UObject
---@param resultSurface UObject
---@return boolean ok
---@return string? error
function LumoraSearchNativeActivateCondenserBulkSelection(actionOwner, resultSurface) end

---@param actionOwner UObject
---@return boolean suspended
---@return string? error
function LumoraSearchNativeSuspendCondenserBulkSelection(actionOwner) end

---@return boolean ok
---@return string? error
function LumoraSearchNativeReleaseCondenserBulkSelection() end

-- The detail action, the detail return and the inspection screen ------------------------------

---@param actionOwner UObject
---@param slot UObject
---@param bridge UObject
---@return boolean ok
---@return string? error
function LumoraSearchNativeBindPanelDetailAction(actionOwner, slot, bridge) end

---@param actionOwner UObject
---@param slot UObject
---@return boolean refreshed
---@return string? error
function LumoraSearchNativeRefreshPanelDetailAction(actionOwner, slot) end

---Opens the game's detail screen for the creature in the hovered result slot.
---@param actionOwner UObject
---@return boolean ok
---@return string? error
function LumoraSearchNativeExecutePanelDetailAction(actionOwner) end

---@return boolean ok
---@return string? error
function LumoraSearchNativeReleasePanelDetailAction() end

---@return boolean active
---@return string? error
function LumoraSearchNativePanelDetailActionActive() end

---@return LumoraPanelDetailCounters? counters
---@return string? error
function LumoraSearchNativeTakePanelDetailCounters() end

---@param actionOwner UObject
---@return boolean bound
---@return string? error
function LumoraSearchNativeBindDetailReturnActivation(actionOwner) end

---True once per return from the detail screen.
---@param actionOwner UObject
---@return boolean returned
---@return string? error
function LumoraSearchNativeTakeDetailReturnActivation(actionOwner) end

---@return boolean ok
---@return string? error
function LumoraSearchNativeReleaseDetailReturnActivation() end

---@param actionOwner UObject
---@param renderer UObject
---@param persistent boolean
---@return boolean ok
---@return string? error
function LumoraSearchNativeBindInspectionSkillAction(actionOwner, renderer, persistent) end

---@return boolean ok
---@return string? error
function LumoraSearchNativeReleaseInspectionSkillAction() end

-- The Expedition ------------------------------------------------------------------------------

---@param actionOwner UObject
---@return boolean bound
---@return string? error
function LumoraSearchNativeBindExpeditionActionCapture(actionOwner) end

---@return boolean ok
---@return string? error
function LumoraSearchNativeReleaseExpeditionActionCapture() end

---Records one registration from a Lua hook, with the wrapper of its return value while that
---registration runs.
---@param actionOwner UObject
---@param action LumoraExpeditionAction
---@param returnValue UStructValue
---@return boolean ok
---@return string? error
function LumoraSearchNativeCaptureExpeditionAction(actionOwner, action, returnValue) end

---@param actionOwner UObject
---@return boolean ready
---@return string? error
function LumoraSearchNativeExpeditionActionsReady(actionOwner) end

---@param actionOwner UObject
---@param preserveTab? boolean
---@return boolean ok
---@return string? error
function LumoraSearchNativeReleaseExpeditionActions(actionOwner, preserveTab) end

---Without an owner forgets whatever the cycle holds.
---@param actionOwner? UObject
---@return boolean discarded
---@return string? error
function LumoraSearchNativeDiscardExpeditionActions(actionOwner) end

---Swaps the search's Tab in (`useTab` true) or gives the game's own back. The third result,
---also on failure, tells whether the search's Tab binding is in force.
---@param actionOwner UObject
---@param bridge UObject
---@param useTab boolean
---@return boolean ok
---@return string? error
---@return boolean tabBound
function LumoraSearchNativeConfigureExpeditionTab(actionOwner, bridge, useTab) end

---@param actionOwner UObject
---@param bridge UObject
---@return boolean ok
---@return string? error
function LumoraSearchNativeBindExpeditionTabAction(actionOwner, bridge) end

---@return boolean ok
---@return string? error
function LumoraSearchNativeReleaseExpeditionTabAction() end
