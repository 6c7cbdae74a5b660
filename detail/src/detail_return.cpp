#include "lumora/detail/detail_return.hpp"

#include "lumora/reflection/liveness.hpp"

namespace lumora::detail {

DetailReturnActivationInterceptor::DetailReturnActivationInterceptor()
    : InstancePostHookInterceptor(u"ActivateWidget", u"ReleaseDetailReturnActivationInterceptor") {}

bool DetailReturnActivationInterceptor::bind(host::UObject* owner) {
    // A destroyed owner is refused like a null one: its class chain must not be read.
    if (!reflection::is_live_object(owner)) return false;
    return InstancePostHookInterceptor::bind(owner);
}

bool DetailReturnActivationInterceptor::take(host::UObject* owner) {
    if (!armed() || !owner || !activation_seen_ || owner != this->owner().Get()) return false;
    release();
    return true;
}

void DetailReturnActivationInterceptor::on_owner_call(host::ScriptCallContext&) { activation_seen_ = true; }

namespace {
DetailReturnActivationInterceptor instance;
}  // namespace

DetailReturnActivationInterceptor& detail_return_activation() { return instance; }

}  // namespace lumora::detail
