#pragma once
// The inspection skill action: an action binding of the game's "TogglePalDetailSkillInfo" on an
// owner widget whose delegate calls the renderer widget's "ToggleSKillInfo" directly (no Lua
// bridge). The game owns the binding; this keeps only what it needs to remove it again.
//
// Thread-safety: game thread only, inside Lua calls or the teardown; no locks.

#include "host/object.hpp"
#include "lumora/reflection/struct_value.hpp"

namespace lumora::detail {

class InspectionSkillAction {
public:
    InspectionSkillAction() = default;
    InspectionSkillAction(const InspectionSkillAction&) = delete;
    InspectionSkillAction& operator=(const InspectionSkillAction&) = delete;
    // Abandons a handle left at library unload without calling the engine.
    ~InspectionSkillAction() { handle_.abandon(); }

    // Registers the action on `owner` ("RegisterActionBindingPersistent" when `persistent`, else
    // "RegisterActionBinding"). The same owner, renderer and flag while held change nothing. Every
    // contract check runs before the held registration is released, so a refused bind leaves it
    // in force; a failed release ends the bind with its error. A null or destroyed owner or
    // renderer is refused before any game call. Throws lumora::Error with the feature's texts.
    void bind(host::UObject* owner, host::UObject* renderer, bool persistent);

    // Unregisters the held registration (without a game call when the owner is gone) and forgets
    // it. A failed unregistration keeps it held and is thrown.
    void release();

    // The teardown's release: a failure is logged and the registration stays held. Never throws.
    void release_for_teardown() noexcept;

    bool holds_registration() const { return !handle_.empty(); }

private:
    host::FWeakObjectPtr owner_;
    host::FWeakObjectPtr renderer_;
    reflection::StructValue handle_;  // the handle the registration returned
    bool persistent_ = false;
};

// The process-wide instance, constructed when the library is loaded.
InspectionSkillAction& inspection_skill_action();

}  // namespace lumora::detail
