#pragma once
// The detail action: a key on a creature panel (the Expedition or the condenser) that opens the
// game's monster-detail screen for the creature in the hovered result slot. It registers an
// action binding for "PalBoxDetailStatus" on the panel widget whose delegate calls the bridge
// object's "LumoraPalboxViewDetailAction"; the Lua side then asks it to execute. A second
// instance, the merchant bulk action, binds "Condense_OnePageSelect" on the merchant display to
// the same bridge; the two never own the bridge at once.
//
// Thread-safety: game thread only, inside Lua calls; no locks. Opening the detail screen runs
// game code, which may call back into any operation here.

#include <cstdint>

#include "host/object.hpp"
#include "lumora/reflection/struct_value.hpp"

namespace lumora::detail {

// The seven counters, in the order the Lua side reports them.
struct DetailActionCounters {
    std::uint64_t bindCalls = 0;
    std::uint64_t reusedBindings = 0;
    std::uint64_t registrationAttempts = 0;
    std::uint64_t registrations = 0;
    std::uint64_t releaseCalls = 0;
    std::uint64_t emptyReleases = 0;
    std::uint64_t unregistrations = 0;
};

class DetailActionBinding {
public:
    // `merchant_mode`: the merchant bulk action (accepts the merchant display, binds
    // "Condense_OnePageSelect"); otherwise the panel detail action.
    explicit DetailActionBinding(bool merchant_mode) : merchant_mode_(merchant_mode) {}
    DetailActionBinding(const DetailActionBinding&) = delete;
    DetailActionBinding& operator=(const DetailActionBinding&) = delete;
    // Abandons a handle left at library unload without calling the game, which may be gone; the
    // mod object's destruction releases the binding before that.
    ~DetailActionBinding();

    // Binds the action on `owner` for `slot`, its delegate calling `bridge`. The same owner and
    // bridge while active only replace the slot. Otherwise the current binding is released first
    // (after the owner-class and bridge-function checks), so a later failure leaves nothing
    // bound. Throws lumora::Error with the feature's texts.
    void bind(host::UObject* owner, host::UObject* slot, host::UObject* bridge);

    // True when the slot was replaced (active and bound to `owner`), false when not bound to it.
    bool refresh(host::UObject* owner, host::UObject* slot);

    // Opens the monster-detail screen for the creature in the bound slot, which must still be the
    // owner's hovered slot. Throws on every refusal; the binding stays as it was.
    void execute(host::UObject* owner);

    // Unregisters the binding (when the owner still lives). A failed unregistration sets
    // blocked(), keeps the handle and is thrown.
    void release();

    // Registered, holding a handle, and owner, slot and bridge all resolve.
    bool active() const;
    bool blocked() const { return blocked_; }
    bool registered() const { return registered_; }
    // Clears `registered` without touching the game (the teardown steps after a release).
    void clear_registered() { registered_ = false; }

    // The counters since the last take, which sets them to zero.
    DetailActionCounters take_counters();

private:
    void check_owner_class(const host::UObject* owner) const;
    void register_binding(host::UObject* owner, host::UObject* bridge);

    host::FWeakObjectPtr owner_;
    host::FWeakObjectPtr slot_;
    host::FWeakObjectPtr bridge_;
    reflection::StructValue binding_handle_;
    DetailActionCounters counters_;
    bool registered_ = false;
    bool blocked_ = false;
    bool executing_ = false;
    const bool merchant_mode_;
};

// The process-wide instances, constructed when the library is loaded.
DetailActionBinding& panel_detail_action();
DetailActionBinding& merchant_bulk_action();

}  // namespace lumora::detail
