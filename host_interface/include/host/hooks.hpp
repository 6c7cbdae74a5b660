#pragma once
// Host callbacks: process-event and script-function hooks and engine-tick callbacks.

#include <functional>
#include <string>

#include "host/object.hpp"

namespace host {

// Options every registration carries.
struct FCallbackOptions {
    // Run the callback once, then drop it.
    bool RunOnce = false;
    // Run before the callbacks registered without this flag.
    bool RunFirst = false;
    std::u16string OwnerModName;
    std::u16string HookName;
};

// Handed to a callback while it runs. Asks the host about the dispatch only when a callback
// asks (almost none do), so that handing it over costs a hooked game call nothing.
class HOST_API CallbackIterationData {
public:
    // Removes the running callback once this dispatch is over.
    void RemoveSelf() { remove_self_ = true; }
    // Keeps the game's original function from running (pre-callbacks only).
    void PreventOriginalFunctionCall();
    // Whether a pre-callback prevented the original call of this dispatch.
    bool OriginalFunctionCallPrevented() const;

    // `dispatch`: the host's state of the dispatch in progress, which only the host reads.
    explicit CallbackIterationData(void* dispatch) : dispatch_(dispatch) {}
    bool remove_self_requested() const { return remove_self_; }

private:
    void* dispatch_;
    bool remove_self_ = false;
};

using GlobalCallbackId = uint64;

using ProcessEventCallback = std::function<void(CallbackIterationData&, UObject* context, UFunction* function, void* parms)>;
using ScriptFunctionCallback = std::function<void(CallbackIterationData&, UObject* context, FFrame& stack, void* result)>;
using EngineTickCallback = std::function<void(CallbackIterationData&, UObject* engine, float delta_seconds)>;

namespace Hook {
// Each returns a non-zero id, or 0 when the host refused the registration.
HOST_API GlobalCallbackId RegisterProcessEventPreCallback(ProcessEventCallback callback, FCallbackOptions options);
HOST_API GlobalCallbackId RegisterProcessLocalScriptFunctionPreCallback(ScriptFunctionCallback callback, FCallbackOptions options);
HOST_API GlobalCallbackId RegisterProcessLocalScriptFunctionPostCallback(ScriptFunctionCallback callback, FCallbackOptions options);
HOST_API GlobalCallbackId RegisterEngineTickPostCallback(EngineTickCallback callback, FCallbackOptions options);
// True when a callback with that id was registered and is now removed.
HOST_API bool UnregisterCallback(GlobalCallbackId id);
}  // namespace Hook

}  // namespace host
