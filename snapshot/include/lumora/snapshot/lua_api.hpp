#pragma once
// The bodies of the snapshot's Lua functions, registered by the mod's function registry.

#include "host/lua.hpp"

namespace lumora::snapshot::lua_api {

// LumoraSearchNativeBegin (storage, worldContext, hudService, generation, culture,
// expectedPages [, category]) -> status table.
int begin(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeStep (generation, budgetMicroseconds, database) -> status table.
int step(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeInvalidate: resets the database, returns true (arguments ignored). Off the
// game thread it requests the reset (request_reset), which the game thread applies before its
// next snapshot work; safe on any thread.
int invalidate(const host::LuaMadeSimple::Lua& lua);
// The undo of Begin and Step when an error leaves them: the database reset.
void reset_after_failure();

// LumoraSearchNativeCaptureSlotHint / CaptureStorageHint (generation, object),
// CaptureNicknameHint (generation, source, nickname) -> {status, revision}.
int capture_slot_hint(const host::LuaMadeSimple::Lua& lua);
int capture_storage_hint(const host::LuaMadeSimple::Lua& lua);
int capture_nickname_hint(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeReconcileParameter (generation, source) and ReconcileStorage (generation,
// database) -> {status, revision, changedName, changedActive, changedPassive, changedStorage}.
int reconcile_parameter(const host::LuaMadeSimple::Lua& lua);
int reconcile_storage(const host::LuaMadeSimple::Lua& lua);
// LumoraSearchNativeFilterIsDefault (worldContext, hudService) -> bool.
int filter_is_default(const host::LuaMadeSimple::Lua& lua);

}  // namespace lumora::snapshot::lua_api
