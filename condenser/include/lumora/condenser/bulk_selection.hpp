#pragma once
// The condenser's bulk selection. While search results are shown in the condenser's Pal list,
// the game's own page functions ("OnePageSelect", "OnePageUnselect") would act on the game's idea
// of the page. Bound to the condenser widget, the interceptor suppresses both; active on a result
// surface, it selects or unselects the displayed results itself by calling the condenser's own
// "On Click Slot" once for each result slot that has to change. It also marks the base Pal's slot
// among the results and keeps the condenser's consumed-slot list in step with them.
//
// The Lua side drives it: bind (condenser, search input), prepare (read a result surface),
// activate (serve that surface), suspend, release. Its process-local script-function
// pre-callback, once installed, stays until teardown; release only drops the binding.
//
// Thread-safety: game thread only; no locks. The bulk selection runs game code ("On Click Slot"),
// which may call back into any operation here: every slot re-checks the binding first.

#include <string>
#include <vector>

#include "host/hooks.hpp"
#include "lumora/hooks/callback_registration.hpp"

namespace lumora::condenser {

// One displayed result slot: the slot widget and the identity of the Pal it showed when read.
struct SlotEntry {
    host::FWeakObjectPtr slot_widget;
    std::u16string identity_key;
};

class CondenserBulkSelectionInterceptor {
public:
    CondenserBulkSelectionInterceptor() = default;
    CondenserBulkSelectionInterceptor(const CondenserBulkSelectionInterceptor&) = delete;
    CondenserBulkSelectionInterceptor& operator=(const CondenserBulkSelectionInterceptor&) = delete;
    // Abandons a registration left at library unload without calling the host, which may be gone;
    // the mod object's destruction tears the interceptor down before that.
    ~CondenserBulkSelectionInterceptor();

    // Each operation below answers whether it succeeded; on failure last_error() holds the text.
    // An object that is not live counts as null.

    // Binds the condenser `owner` and its `search_input`, installing the pre-callback first when
    // needed. Failures ("bind owner is unavailable", "bind search input is unavailable", "bind
    // hook installation failed", "bind reflected contract mismatch", "bind function identity
    // changed") change nothing else: a binding in force stays.
    bool bind(host::UObject* owner, host::UObject* search_input);

    // Reads the displayed result slots of `surface`, makes the base Pal's slot clickable and
    // reads them again: the surface becomes the prepared one (and nothing is active). "prepare
    // ownership mismatch" changes nothing; any other failure drops both surfaces and lists.
    bool prepare(host::UObject* owner, host::UObject* surface);

    // Marks the base slot and updates the consumed slots over the prepared list, then serves the
    // prepared surface. "activate ownership mismatch" (not bound, another owner, or not the
    // prepared surface) changes nothing; any other failure drops both surfaces and lists.
    bool activate(host::UObject* owner, host::UObject* surface);

    // Drops the surfaces and lists and deactivates, keeping the binding. False, with no text,
    // when nothing is bound or `owner` is not the bound one.
    bool suspend(host::UObject* owner);

    // Drops the binding and everything with it. The pre-callback and last_error() stay.
    void release();

    // Release, then the pre-callback unregistered at once (mod destruction). A refused
    // unregistration keeps its id.
    void teardown();

    const std::string& last_error() const { return last_error_; }
    bool bound() const { return bound_; }
    bool active() const { return active_; }
    bool dispatching() const { return dispatching_; }
    host::GlobalCallbackId hook_callback_id() const { return hook_.id(); }
    const std::vector<SlotEntry>& prepared_slots() const { return prepared_slots_; }
    const std::vector<SlotEntry>& active_slots() const { return active_slots_; }

private:
    enum class Page { Select, Unselect };

    void on_script_call(host::CallbackIterationData& data, host::UObject* context, host::FFrame& stack);
    void run_bulk_selection(Page page);
    bool same_run(host::UObject* owner, host::UObject* surface) const;
    void drop_surfaces();
    bool fail(const char* fallback, const char* text);

    hooks::CallbackRegistration hook_;  // hook_callback_id
    host::FWeakObjectPtr owner_;
    host::FWeakObjectPtr search_input_;
    host::FWeakObjectPtr active_surface_;
    host::FWeakObjectPtr prepared_surface_;
    std::vector<SlotEntry> active_slots_;
    std::vector<SlotEntry> prepared_slots_;
    host::UFunction* select_function_ = nullptr;
    host::UFunction* unselect_function_ = nullptr;
    bool bound_ = false;
    bool active_ = false;
    bool dispatching_ = false;
    std::string last_error_;
};

// The process-wide interceptor, constructed when the library is loaded.
CondenserBulkSelectionInterceptor& condenser_bulk_selection();

}  // namespace lumora::condenser
