#pragma once
// A complete copy of one call of a widget's "RegisterActionBinding" as the game made it: its
// inputs and the handle it returned. With it the program can take the game's binding away
// ("UnregisterActionBinding" with the recorded handle) and later register it again with the very
// same inputs. Every record starts reset.
//
// Thread-safety: game thread only.

#include <optional>

#include "host/property.hpp"
#include "lumora/reflection/param_block.hpp"

namespace lumora::actions {

// True while the program calls "RegisterActionBinding" on its own behalf: capture hooks ignore
// those calls, so the program's registrations are never recorded as the game's.
bool capture_paused();

// Sets the pause for its lifetime and restores the value it found, on every exit.
class CapturePause {
public:
    CapturePause();
    ~CapturePause();
    CapturePause(const CapturePause&) = delete;
    CapturePause& operator=(const CapturePause&) = delete;

private:
    bool previous_;
};

class ActionRegistrationRecord {
public:
    // No owner, no registration, not live.
    void reset();
    // The same without calling the host: the recorded parameter block is abandoned
    // (ParamBlock::abandon), for a library unloading after the engine. A record left holding a
    // registration when its owner is destroyed at unload must be abandoned, not reset.
    void abandon();

    // Records the game's call of `observed` on `owner`: the inputs in `parms` and the return value
    // at `return_value`. Throws Error("function receiver is null"), Error("required reflected
    // function was not found"), Error("Tab registration function changed") when `observed` is not
    // the owner's "RegisterActionBinding", Error("Authored Tab delegate is missing"),
    // Error("Authored Tab delegate is not owned by Expedition") and Error("Unsupported authored
    // Tab registration parameter"); a failure leaves the record reset.
    void record(host::UObject* owner, const host::UFunction* observed, const void* parms,
                const host::FProperty* return_property, const void* return_value);

    // Takes the recorded binding away from the game (nothing when it is not live). Throws
    // Error("Authored Tab registration is unavailable or stale") for another widget or no
    // registration, Error("required reflected function was not found") and Error("Authored Tab
    // unregister contract changed"); `live` is unchanged on failure.
    void unregister(host::UObject* widget);

    // Registers the recorded binding again with the same inputs (nothing when live) and returns
    // the owner; the game's new handle replaces the recorded one. Throws Error("Authored Tab
    // registration is unavailable or stale") and Error("Authored Tab return contract changed").
    host::UObject* register_again(host::UObject* widget);

    bool holds_registration() const { return registration_.has_value(); }
    bool live() const { return live_; }
    // Forgets that the binding is registered, without calling the game (its caller unregistered
    // the same binding through a handle of its own).
    void clear_live() { live_ = false; }
    const host::FWeakObjectPtr& owner() const { return record_owner_; }
    // The recorded parameter block (inputs and handle); null without a registration.
    const reflection::ParamBlock* registration() const { return registration_ ? &*registration_ : nullptr; }

private:
    void require_owner(const host::UObject* widget) const;

    host::FWeakObjectPtr record_owner_;
    std::optional<reflection::ParamBlock> registration_;
    bool live_ = false;
};

}  // namespace lumora::actions
