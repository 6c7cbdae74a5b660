/*
 * A single interceptor turns a right double-click into the widget's OnMouseButtonDown when a Lua
 * ownership callback claims that widget, and returns the mouse-down's reply as the double-click's.
 * bind looks up the double-click function and the input library's default object, stores the
 * owner, callback and invoker, and registers a ProcessEvent pre-callback. on_process_event filters
 * for the double-click and runs forward with dispatching_ set; releases asked for meanwhile are
 * deferred through release_pending_. drop_state from another thread only posts the Lua state to
 * stopped_, which forget_stopped_state drains on the game thread.
 */
#include "lumora/merchant/double_click.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "host/core.hpp"
#include "host/output.hpp"
#include "lumora/core/error.hpp"
#include "lumora/core/text.hpp"
#include "lumora/reflection/binders.hpp"
#include "lumora/reflection/liveness.hpp"
#include "lumora/reflection/param_block.hpp"
#include "lumora/reflection/parameters.hpp"

namespace lumora::merchant {

namespace {

using reflection::is_kind;
using reflection::is_live_object;

// The instance merchant_double_click hands out; the Lua API binds and releases through it.
MerchantDoubleClickInterceptor interceptor;

// Null when the function's return is not a struct property.
const host::FStructProperty* struct_return_of(const host::UFunction* function) {
    const host::FProperty* result = function->GetReturnProperty();
    return is_kind<host::FStructProperty>(result) ? static_cast<const host::FStructProperty*>(result) : nullptr;
}

// Whether the effecting button the input library answered (the struct return of `call`) is the
// right mouse button; any other shape counts as not right.
bool is_right_button(const reflection::ParamBlock& call) {
    const host::FStructProperty* result = struct_return_of(call.function());
    if (!result) return false;
    // The KeyName field is found by name inside the returned key struct; a missing field or one of
    // another kind answers false.
    const host::FProperty* key_name = reflection::first_parameter(result->GetStruct(), [](const host::FProperty* p) {
        return p->GetName() == u"KeyName";
    });
    if (!is_kind<host::FNameProperty>(key_name)) return false;
    // The returned struct's place in the call's parameter block; KeyName is read at its own offset
    // within it.
    const void* key = call.place(result);
    return host::FName::Read(reflection::place_of(key_name, key)).ToString() == u"RightMouseButton";
}

}  // namespace

MerchantDoubleClickInterceptor& merchant_double_click() { return interceptor; }

// The host registration and the Lua reference are abandoned here, not released.
MerchantDoubleClickInterceptor::~MerchantDoubleClickInterceptor() {
    callback_id_.abandon();
    callback_.abandon();
}

void MerchantDoubleClickInterceptor::bind(host::UObject* widget, lua::LuaCallbackRef callback, ClaimInvoker invoker) {
    // Inside a dispatch, release only defers, so new fields set here would be cleared when that
    // dispatch ends.
    if (dispatching_) throw Error("merchant double-click binding is dispatching");
    forget_stopped_state();
    // Drops any earlier binding, so one registration at most stays.
    release();
    auto* double_click = static_cast<host::UFunction*>(
        host::UObjectGlobals::FindObject(u"/Script/UMG.UserWidget:OnMouseButtonDoubleClick"));
    host::UObject* input_library = host::UObjectGlobals::FindObject(u"/Script/Engine.Default__KismetInputLibrary");
    // Checked before any field is stored, so a failure leaves the interceptor released.
    if (!is_live_object(widget) || !double_click || !input_library)
        throw Error("merchant double-click input contract unavailable");
    double_click_function_ = double_click;
    input_library_ = input_library;
    owner_ = widget;
    callback_ = std::move(callback);
    invoker_ = invoker;
    callback_id_ = hooks::CallbackRegistration(host::Hook::RegisterProcessEventPreCallback(
        [this](host::CallbackIterationData& iteration, host::UObject* context, host::UFunction* function, void* parms) {
            on_process_event(iteration, context, function, parms);
        },
        hooks::hook_options(u"MerchantCardRightDoubleClick")));
    // release clears the fields just stored before the error goes up.
    if (!callback_id_.registered()) {
        release();
        throw Error("merchant double-click callback unavailable");
    }
}

// owner_ is reset even during a dispatch, so forward's later owner checks fail and a claim made
// after this is not honoured.
void MerchantDoubleClickInterceptor::release() {
    forget_stopped_state();
    owner_.Reset();
    // The rest waits for on_process_event, which removes its registration and calls release again
    // once forward returns.
    if (dispatching_) {
        release_pending_ = true;
        return;
    }
    double_click_function_ = nullptr;
    input_library_.Reset();
    callback_id_.discard();
    callback_.reset();
    invoker_ = nullptr;
    release_pending_ = false;
}

void MerchantDoubleClickInterceptor::drop_state(lua_State* state) {
    if (!state) return;
    // Off the game thread the state is only posted; the next game-thread pass drains it.
    if (!host::IsInGameThreadRaw()) {
        stopped_.post(state);
        return;
    }
    forget_stopped_state();
    // Another state's stop leaves the binding in place.
    if (callback_.state() != state) return;
    callback_.reset();
    release();
}

void MerchantDoubleClickInterceptor::on_process_event(host::CallbackIterationData& iteration, host::UObject* context,
                                                      host::UFunction* function, void* parms) {
    // Every ProcessEvent reaches this pre-callback; only the bound double-click goes further.
    if (function != double_click_function_) return;
    if (forget_stopped_state()) {
        // The binding goes as after a failed forward: now, or at the end of the running dispatch.
        owner_.Reset();
        release_pending_ = true;
        if (!dispatching_) {
            // Outside a dispatch the registration is removed through the running iteration and
            // forgotten before release runs.
            iteration.RemoveSelf();
            callback_id_.forget();
            release();
        }
        return;
    }
    // Skipped when there is no callback, a forward is already running, there are no parameters, or
    // an earlier pre-callback already prevented the game's handler.
    if (callback_.empty() || dispatching_ || !parms || iteration.OriginalFunctionCallPrevented()) return;
    if (!is_live_object(owner_.Get())) return;

    dispatching_ = true;
    try {
        forward(iteration, context, function, parms);
    } catch (const std::exception& failure) {
        owner_.Reset();
        release_pending_ = true;
        host::Output::send(u"[Lumora] Merchant double-click forwarding failed: {}\n", utf8_to_utf16(std::string(failure.what())));
    }
    dispatching_ = false;
    if (release_pending_) {
        iteration.RemoveSelf();
        callback_id_.forget();
        release();
    }
}

// True only when the bound callback's Lua state was posted; the reference is abandoned because
// that state may be closed already.
bool MerchantDoubleClickInterceptor::forget_stopped_state() {
    const std::vector<lua_State*> stopped = stopped_.take();
    // Posted states that are not the bound callback's are dropped with the taken vector.
    if (callback_.empty() || std::find(stopped.begin(), stopped.end(), callback_.state()) == stopped.end()) return false;
    callback_.abandon();
    return true;
}

// The double-click's parameters are copied into a mouse-down call by struct type; the input
// library tells the button from the pointer event; only a right double-click on a widget the Lua
// side claims is turned into the mouse-down, whose reply becomes the double-click's.
void MerchantDoubleClickInterceptor::forward(host::CallbackIterationData& iteration, host::UObject* context,
                                             host::UFunction* function, void* parms) {
    // Throws when the widget has no OnMouseButtonDown.
    reflection::ParamBlock mouse_down = reflection::prepare_call(context, u"OnMouseButtonDown");
    const host::FStructProperty* reply = struct_return_of(function);
    const host::FStructProperty* down_reply = struct_return_of(mouse_down.function());
    // Both replies must be the same struct, so the copy into the double-click's return below is
    // valid.
    if (!reply || !down_reply || reply->GetStruct() != down_reply->GetStruct())
        throw Error("merchant mouse reply contract mismatch");

    int inputs = 0;
    const host::FStructProperty* pointer_event = nullptr;
    for (const host::FProperty* p : reflection::parameters_of(function)) {
        const host::EPropertyFlags flags = p->GetPropertyFlags();
        // Only plain inputs are bound; each must be a struct (an int input throws) and is bound
        // into the mouse-down by its struct type.
        if (!(flags & host::CPF_Parm) || (flags & host::CPF_ReturnParm)) continue;
        if (!is_kind<host::FStructProperty>(p)) throw Error("merchant mouse input contract mismatch");
        const auto* input = static_cast<const host::FStructProperty*>(p);
        if (!reflection::bind_struct_input(mouse_down, input->GetStruct(), reflection::place_of(p, static_cast<const void*>(parms))))
            throw Error("merchant mouse input contract mismatch");
        ++inputs;
        if (input->GetStruct() && input->GetStruct()->GetName() == u"PointerEvent") pointer_event = input;
    }
    // Any shape but exactly two struct inputs with one PointerEvent passes by: with (Geometry,
    // Geometry, PointerEvent) inputs is 3, nothing is forwarded and the game's handler runs.
    if (inputs != 2 || !pointer_event) return;

    host::UObject* input_library = input_library_.Get();
    reflection::ParamBlock button = reflection::prepare_call(
        is_live_object(input_library) ? input_library : nullptr, u"PointerEvent_GetEffectingButton");
    // Passes by when the library function takes another struct than PointerEvent.
    if (!reflection::bind_struct_input(button, pointer_event->GetStruct(),
                                       reflection::place_of(pointer_event, static_cast<const void*>(parms))))
        return;
    input_library->ProcessEvent(button.function(), button.data());
    if (!is_right_button(button)) return;

    if (!is_live_object(owner_.Get())) return;
    const Claim claim = invoker_(callback_.state(), callback_.ref(), context);
    if (claim == Claim::Failed) throw Error("merchant double-click ownership callback failed");
    // Lua may release the binding or drop the owner while it runs; a claim made then is not
    // honoured and the game's handler runs.
    if (claim != Claim::Claimed || !is_live_object(owner_.Get()) || release_pending_) return;
    // Lua may have destroyed the widget: nothing runs on it then, the game's handler neither.
    if (!is_live_object(context)) {
        iteration.PreventOriginalFunctionCall();
        return;
    }
    context->ProcessEvent(mouse_down.function(), mouse_down.data());
    // The mouse-down's reply overwrites the double-click's: in the test, handler value 2 replaces
    // 1.
    reply->GetStruct()->CopyScriptStruct(reflection::place_of(reply, parms), mouse_down.place(down_reply));
    iteration.PreventOriginalFunctionCall();
}

}  // namespace lumora::merchant
