#pragma once
// The Expedition's Tab for the search: the game's own ("authored") Tab binding, registered by the
// game during the screen's setup and recorded by the capture hook, is taken away and a binding of
// the program's own ("UITab" calling the Lua bridge's "LumoraSearchTabAction") takes its place;
// later the Tab is handed back. Configure keeps exactly one of the two registered on success and
// restores the previous one on failure.
//
// Thread-safety: game thread only; no locks.

#include "host/object.hpp"
#include "lumora/actions/registration_record.hpp"
#include "lumora/reflection/struct_value.hpp"

namespace lumora::expedition {

// The record of the authored Tab registration, filled by the capture hook.
actions::ActionRegistrationRecord& authored_tab();

class ExpeditionTabAction {
public:
    ExpeditionTabAction() = default;
    ExpeditionTabAction(const ExpeditionTabAction&) = delete;
    ExpeditionTabAction& operator=(const ExpeditionTabAction&) = delete;
    // Abandons a handle left at library unload without calling the engine.
    ~ExpeditionTabAction() { tab_handle_.abandon(); }

    // Registers the program's Tab binding on `owner` (an Expedition widget) calling `bridge`; the
    // same owner and bridge while bound change nothing, others release the earlier binding first.
    // Throws lumora::Error with the feature's texts.
    void bind(host::UObject* owner, host::UObject* bridge);
    // Unregisters the program's binding (when its owner still lives). A failure sets blocked(),
    // keeps everything and is thrown.
    void release();
    // `use_tab` true: the authored Tab away, the program's in; false: the reverse. Throws
    // Error("Authored Expedition Tab is unavailable") unless `owner` holds the authored record.
    void configure(host::UObject* owner, host::UObject* bridge, bool use_tab);

    // Registered, holding a handle, and owner and bridge both resolve.
    bool bound() const;
    bool blocked() const { return blocked_; }

    // The main Lua mod stops: gives the authored Tab back where it can. True when the expedition
    // action capture may be released as well.
    bool lua_stop_step();
    // Mod destruction: release with any failure ignored.
    void teardown();
    // A new Setup cycle's "UITab" was captured on `widget`: the program's binding is forgotten
    // (released first when it belongs to another widget; that failure is thrown and the rest
    // skipped), blocked is cleared.
    void reset_by_capture(host::UObject* widget);

private:
    host::FWeakObjectPtr tab_owner_;
    host::FWeakObjectPtr bridge_;
    reflection::StructValue tab_handle_;
    bool tab_bound_ = false;
    bool blocked_ = false;
};

ExpeditionTabAction& expedition_tab_action();

}  // namespace lumora::expedition
