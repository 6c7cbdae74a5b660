#pragma once
// Ownership of host callbacks. Every callback the mod registers with the host is held by one of
// these objects, which give it back to the host when they are reset or destroyed, so that
// tearing a feature down is a matter of destroying (or resetting) its members in order.
//
// Thread-safety: game thread only, like every host registration.

#include <string_view>
#include <utility>

#include "host/hooks.hpp"

namespace lumora::hooks {

// The owner mod name every registration carries.
inline constexpr std::u16string_view kOwnerModName = u"LumoraPalboxSearch";

// How many host callbacks the mod holds now, plus those it let go of while the host may still
// hold them (an unregistration the host refused and that was given up, or a registration abandoned
// when the library unloads). Zero after a clean teardown: the library may be unloaded then.
int callbacks_remaining();
// Forgets the callbacks let go of while the host may still hold them, for a test harness that
// removed them from its host itself (a world rolled back); the ones held are kept.
void forget_lost_callbacks_for_tests();

// Options of a hook registration: both leading flags false, the owner mod name, `hook_name`.
host::FCallbackOptions hook_options(std::u16string_view hook_name);
// Options of a deferred cleanup: run once (first flag true), second flag false, the owner mod
// name, `cleanup_name`. The host drops such a callback after it ran.
host::FCallbackOptions cleanup_options(std::u16string_view cleanup_name);

// One callback registered through the host's `Hook` functions, by its id (0: none).
// Move-only; the destructor unregisters (see discard()).
class CallbackRegistration {
public:
    CallbackRegistration() = default;
    // Takes over `id` as returned by a registration (0 when the host refused it).
    explicit CallbackRegistration(host::GlobalCallbackId id);
    CallbackRegistration(CallbackRegistration&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    CallbackRegistration& operator=(CallbackRegistration&& other) noexcept;
    CallbackRegistration(const CallbackRegistration&) = delete;
    CallbackRegistration& operator=(const CallbackRegistration&) = delete;
    ~CallbackRegistration() { discard(); }

    host::GlobalCallbackId id() const { return id_; }
    bool registered() const { return id_ != 0; }

    // Unregisters now. True when nothing was registered or the host removed the callback; when
    // the host refuses, the id is kept (a later attempt may succeed) and the answer is false.
    bool unregister();
    // Unregisters now and forgets the id whatever the host answered (a refusal is counted as
    // remaining).
    void discard();
    // Forgets the id without asking the host: for a callback the host has dropped (a run-once
    // callback that ran, one that removed itself).
    void forget();
    // Forgets the id without asking the host, which may still hold the callback (counted as
    // remaining): for a library unloading, which must not call the host.
    void abandon();

private:
    host::GlobalCallbackId id_ = 0;
};

// A run-once engine-tick callback that carries out a deferred release on the next tick.
// At most one is pending at a time. The callback clears the pending registration before it runs
// the owner's work, so the work may schedule again.
class DeferredCleanup {
public:
    explicit DeferredCleanup(std::u16string_view cleanup_name) : name_(cleanup_name) {}
    DeferredCleanup(const DeferredCleanup&) = delete;
    DeferredCleanup& operator=(const DeferredCleanup&) = delete;

    // Registers `work` (a callable taking no arguments, kept until the tick) to run after the
    // next engine tick, unless a cleanup is already pending. When the host refuses the
    // registration nothing is pending afterwards.
    template <class Work>
    void schedule(Work work) {
        if (pending_.registered()) return;
        pending_ = CallbackRegistration(host::Hook::RegisterEngineTickPostCallback(
            [this, work](host::CallbackIterationData&, host::UObject*, float) {
                pending_.forget();
                work();
            },
            cleanup_options(name_)));
    }

    bool pending() const { return pending_.registered(); }
    host::GlobalCallbackId id() const { return pending_.id(); }
    // Unregisters a pending cleanup at once (teardown); nothing is pending afterwards.
    void cancel() { pending_.discard(); }
    // Forgets a pending cleanup without asking the host (library unload).
    void abandon() { pending_.abandon(); }

private:
    std::u16string_view name_;
    CallbackRegistration pending_;
};

// One post-hook registered with `UFunction::RegisterPostHookForInstance`: the function, the id
// and the instance it serves. Removal asks the function to unregister the id, ignores its answer
// and any exception, and forgets the hook either way. The destructor removes it.
class InstancePostHook {
public:
    InstancePostHook() = default;
    InstancePostHook(const InstancePostHook&) = delete;
    InstancePostHook& operator=(const InstancePostHook&) = delete;
    ~InstancePostHook() { remove(); }

    // Registers `callback` on `function` for calls on `instance`, with `custom_data`. True when
    // registered (the id is not tested); false when the host threw, and then nothing is
    // installed. Must not be called while installed.
    bool install(host::UFunction* function, host::PostHookCallback callback, void* custom_data, host::UObject* instance);
    // The same, passing on what the host threw (then nothing is installed).
    void install_or_throw(host::UFunction* function, host::PostHookCallback callback, void* custom_data,
                          host::UObject* instance);
    // Unregisters and forgets: function null, id -1, not installed. False when the host threw
    // (the hook is forgotten all the same, and counted as remaining).
    bool remove() noexcept;
    // Forgets the hook without asking the host, which may still hold it (counted as remaining):
    // for a library unloading, which must not call the host.
    void abandon() noexcept;

    bool installed() const { return installed_; }
    host::UFunction* function() const { return function_; }
    host::int32 id() const { return id_; }
    // True when the hook serves `instance`: the instance it was registered for is still that
    // very object (a destroyed instance serves nothing).
    bool serves(const host::UObject* instance) const { return instance && instance_.Get() == instance; }

private:
    host::UFunction* function_ = nullptr;
    host::int32 id_ = -1;
    host::FWeakObjectPtr instance_;
    bool installed_ = false;
};

}  // namespace lumora::hooks
