#pragma once
// The merchant action capture: records the game's own registrations of "UICancel", "UIEscape"
// and "UITab" on the merchant display widget as they happen (each a complete registration
// record), so that the search can take those bindings away from the game ("takeover") and give
// them back exactly as they were ("restore"). The records fill only in the order Cancel, Escape,
// Tab; every Cancel starts over, and once the Lua side has said "ready", "takeover" or "restore"
// only a new Cancel starts a new recording.
//
// Thread-safety: game thread only (the hook and the Lua calls); no locks.

#include <array>
#include <string_view>

#include "lumora/actions/registration_record.hpp"
#include "lumora/hooks/callback_registration.hpp"

namespace lumora::merchant {

class MerchantActionCapture {
public:
    MerchantActionCapture() = default;
    MerchantActionCapture(const MerchantActionCapture&) = delete;
    MerchantActionCapture& operator=(const MerchantActionCapture&) = delete;
    // Forgets the hook and the records without calling the host, which may be gone when the
    // library unloads; the mod object's destruction releases the capture before that (on the game
    // thread: one off the game thread leaves it held).
    ~MerchantActionCapture();

    // Watches `widget`'s registrations. False for a dead widget, one not of the merchant display
    // class, or a registration function that is not the game's native one; true when already
    // bound to it. Binding another widget releases the capture first (restoring it). Throws what
    // the host threw when it refused the post-hook (the capture is then released).
    bool bind(host::UObject* widget);

    // The widget is live, is the bound owner, and all three records belong to it and hold a
    // registration.
    bool complete(host::UObject* widget) const;

    // The Lua operations. ready: when complete, recording stops; answers complete(). takeover:
    // the Cancel and Escape bindings (and Tab when `use_tab`) taken from the game. restore: the
    // three registered again, in order. Both stop recording and throw Error("Merchant action
    // capture is incomplete or stale") unless complete, and pass on the records' errors. close:
    // forgets the records when `widget` is the owner.
    bool ready(host::UObject* widget);
    void takeover(host::UObject* widget, bool use_tab);
    void restore(host::UObject* widget);
    void close(host::UObject* widget);

    // Gives the recorded bindings back when complete, forgets the records and removes the hook at
    // once (no deferral). Failures are logged; never throws.
    void release() noexcept;

    bool recording() const { return recording_; }
    bool hook_installed() const { return hook_.installed(); }

private:
    enum Slot { Cancel, Escape, Tab };

    void on_register(host::ScriptCallContext& call);
    void reset_records();

    host::FWeakObjectPtr owner_;
    hooks::InstancePostHook hook_;  // hooked_function, hook_id
    std::array<actions::ActionRegistrationRecord, 3> records_;
    bool recording_ = false;
};

// The process-wide instance, constructed when the library is loaded.
MerchantActionCapture& merchant_action_capture();

}  // namespace lumora::merchant
