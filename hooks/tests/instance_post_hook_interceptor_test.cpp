// The instance post-hook interceptor: arming for one owner, the hook registered for the owner it
// serves (and again for a new owner), the deferred removal, failures of the host, and teardown.

#include "lumora/hooks/instance_post_hook_interceptor.hpp"

#include "world.hpp"

namespace hooks_test {
namespace {

using lumora::hooks::InstancePostHookInterceptor;

constexpr std::u16string_view kCleanup = u"ReleaseTestActivation";

// Records every call of "Refresh" on its owner, the way a class flag records an activation.
class RecordingInterceptor final : public InstancePostHookInterceptor {
public:
    RecordingInterceptor() : InstancePostHookInterceptor(u"Refresh", kCleanup) {}

    std::vector<UObject*> seen;
    bool flag = false;

protected:
    void on_owner_call(ScriptCallContext& call) override {
        seen.push_back(call.Context);
        flag = true;
    }
    // Overriding this lets the tests see each arming and disarming, because bind and release both
    // reset flag to false.
    void clear_class_flags() override { flag = false; }
};

// The tests count post-hooks through this list: one entry while a hook is installed, none after
// its removal.
std::vector<CallbackInfo> post_hooks() { return callbacks_named(u"InstancePostHook"); }

using PostHookInterceptorTest = HookWorld;

TEST_F(PostHookInterceptorTest, BindingRegistersAPostHookThatServesOnlyTheOwner) {
    RecordingInterceptor interceptor;
    ASSERT_TRUE(interceptor.bind(first));
    EXPECT_TRUE(interceptor.armed());
    EXPECT_TRUE(interceptor.hook_installed());
    EXPECT_EQ(interceptor.hooked_function(), refresh);
    ASSERT_EQ(post_hooks().size(), 1u);
    EXPECT_EQ(post_hooks()[0].hook_name, u"Refresh");

    // This is the call that gets recorded, and the post-hook does not stop it. The next two calls,
    // on another instance and of another function, never reach on_owner_call, so seen holds first
    // once.
    EXPECT_TRUE(game_runs(first, refresh)) << "a post-hook never suppresses the call";
    game_call(second, refresh, nullptr);
    game_call(first, unrelated, nullptr);
    EXPECT_EQ(interceptor.seen, std::vector<UObject*>{first});
    EXPECT_TRUE(interceptor.flag);
}

TEST_F(PostHookInterceptorTest, BindingTheSameOwnerAgainRegistersNothingAndClearsTheFlags) {
    RecordingInterceptor interceptor;
    ASSERT_TRUE(interceptor.bind(first));
    // The id is compared after the second bind. Because the hook already serves first, bind
    // neither removes nor registers; it only rearms, and that resets flag.
    const int32 id = interceptor.hook_id();
    game_call(first, refresh, nullptr);
    ASSERT_TRUE(interceptor.flag);
    ASSERT_TRUE(interceptor.bind(first));
    EXPECT_EQ(interceptor.hook_id(), id);
    EXPECT_EQ(post_hooks().size(), 1u);
    EXPECT_FALSE(interceptor.flag);
}

// The host fires a post-hook only for the instance it was registered for: a hook kept for the
// first owner would let the binding answer true and never fire for the second.
TEST_F(PostHookInterceptorTest, BindingAnotherOwnerRegistersTheHookForTheNewOwner) {
    RecordingInterceptor interceptor;
    ASSERT_TRUE(interceptor.bind(first));
    const int32 old_id = interceptor.hook_id();
    // Binding second removes first's hook and registers a new one for second. The id therefore
    // changes, and the list still holds one entry whose id matches it.
    ASSERT_TRUE(interceptor.bind(second));
    EXPECT_NE(interceptor.hook_id(), old_id);
    EXPECT_EQ(interceptor.owner().Get(), second);
    ASSERT_EQ(post_hooks().size(), 1u) << "the first owner's hook is removed";
    EXPECT_EQ(static_cast<int32>(post_hooks()[0].id), interceptor.hook_id());

    // After the switch only the new owner's call is recorded, because first no longer has a hook.
    game_call(first, refresh, nullptr);
    game_call(second, refresh, nullptr);
    EXPECT_EQ(interceptor.seen, std::vector<UObject*>{second});
}

TEST_F(PostHookInterceptorTest, ARefusedRegistrationForANewOwnerFailsTheBindingAndLeavesNoHook) {
    RecordingInterceptor interceptor;
    ASSERT_TRUE(interceptor.bind(first));
    // bind has already removed first's hook and disarmed before the refused registration. The
    // failure therefore leaves neither a hook nor a binding, and a later release has nothing to
    // schedule.
    refuse_next_registrations(1);
    EXPECT_FALSE(interceptor.bind(second));
    EXPECT_FALSE(interceptor.hook_installed());
    EXPECT_FALSE(interceptor.armed());
    EXPECT_EQ(interceptor.hook_id(), -1);
    EXPECT_TRUE(post_hooks().empty());
    interceptor.release();
    EXPECT_EQ(interceptor.cleanup_callback_id(), 0u) << "nothing to remove";
    EXPECT_TRUE(interceptor.bind(second));
    game_call(second, refresh, nullptr);
    EXPECT_EQ(interceptor.seen, std::vector<UObject*>{second});
}

TEST_F(PostHookInterceptorTest, RefusedBindingsChangeNothing) {
    RecordingInterceptor interceptor;
    EXPECT_FALSE(interceptor.bind(nullptr));
    UClass* bare = define_class(package, u"BareWidget");
    EXPECT_FALSE(interceptor.bind(new_object(bare, package, u"Bare"))) << "no such function";
    refuse_next_registrations(1);
    EXPECT_FALSE(interceptor.bind(first)) << "the host refuses the post-hook";
    EXPECT_FALSE(interceptor.hook_installed());
    EXPECT_EQ(interceptor.hook_id(), -1);

    ASSERT_TRUE(interceptor.bind(first));
    // foreign resolves a different function under the same name. Since the installed hook is on
    // refresh, bind refuses, and the binding on first stays armed.
    EXPECT_FALSE(interceptor.bind(foreign)) << "another function of the same name";
    EXPECT_TRUE(interceptor.armed());
    EXPECT_EQ(interceptor.owner().Get(), first);
    EXPECT_EQ(interceptor.hooked_function(), refresh);
}

TEST_F(PostHookInterceptorTest, ReleaseDisarmsAtOnceAndRemovesTheHookOnTheNextTick) {
    RecordingInterceptor interceptor;
    ASSERT_TRUE(interceptor.bind(first));
    game_call(first, refresh, nullptr);
    // release disarms at once (flag reset, owner cleared) but keeps the hook until the tick. The
    // next Refresh call on first is stopped by the armed_ test, so seen stays at one.
    interceptor.release();
    EXPECT_FALSE(interceptor.armed());
    EXPECT_FALSE(interceptor.flag);
    EXPECT_FALSE(interceptor.owner().IsValid());
    EXPECT_TRUE(interceptor.hook_installed()) << "until the tick";
    EXPECT_EQ(interceptor.hooked_function(), refresh);
    game_call(first, refresh, nullptr);
    EXPECT_EQ(interceptor.seen.size(), 1u) << "disarmed";
    // The second release finds a cleanup already pending and schedules nothing more.
    interceptor.release();
    EXPECT_EQ(callbacks_named(u"EngineTickPost", kCleanup).size(), 1u) << "two releases, one cleanup";

    // The run-once cleanup removes the hook, and the host drops the cleanup itself, so no
    // callbacks stay registered.
    tick();
    EXPECT_FALSE(interceptor.hook_installed());
    EXPECT_EQ(interceptor.hooked_function(), nullptr);
    EXPECT_EQ(interceptor.hook_id(), -1);
    EXPECT_TRUE(registered_callbacks().empty());
}

TEST_F(PostHookInterceptorTest, ReleaseAndRebindBeforeTheTickKeepsTheHook) {
    RecordingInterceptor interceptor;
    ASSERT_TRUE(interceptor.bind(first));
    const int32 id = interceptor.hook_id();
    interceptor.release();
    // Rebinding the same owner before the tick rearms the interceptor. run_cleanup then sees
    // armed_ and keeps the hook with its id.
    ASSERT_TRUE(interceptor.bind(first));
    tick();
    EXPECT_TRUE(interceptor.hook_installed());
    EXPECT_EQ(interceptor.hook_id(), id);
    game_call(first, refresh, nullptr);
    EXPECT_EQ(interceptor.seen.size(), 1u);
}

TEST_F(PostHookInterceptorTest, AFailingRemovalIsSwallowedAndTheHookForgotten) {
    RecordingInterceptor interceptor;
    ASSERT_TRUE(interceptor.bind(first));
    interceptor.release();
    // The refused unregistration makes remove() report false, which run_cleanup ignores; the hook
    // is forgotten anyway.
    refuse_next_unregistrations(1);
    tick();
    EXPECT_FALSE(interceptor.hook_installed());
    EXPECT_EQ(interceptor.hook_id(), -1);
}

TEST_F(PostHookInterceptorTest, TeardownUnregistersThePendingCleanupThenRemovesTheHook) {
    RecordingInterceptor interceptor;
    ASSERT_TRUE(interceptor.bind(first));
    interceptor.release();
    ASSERT_NE(interceptor.cleanup_callback_id(), 0u);
    // teardown cancels the pending cleanup before removing the hook, so no tick callback remains
    // that could reach the interceptor.
    interceptor.teardown();
    EXPECT_EQ(interceptor.cleanup_callback_id(), 0u);
    EXPECT_FALSE(interceptor.hook_installed());
    EXPECT_TRUE(registered_callbacks().empty());

    ASSERT_TRUE(interceptor.bind(second));
    interceptor.teardown();
    EXPECT_FALSE(interceptor.armed());
    EXPECT_TRUE(registered_callbacks().empty());
}

TEST_F(PostHookInterceptorTest, ADestroyedOwnerIsIgnoredAndANewOwnerGetsItsOwnHook) {
    RecordingInterceptor interceptor;
    ASSERT_TRUE(interceptor.bind(first));
    // Destroying the owner leaves armed_ set. The new object shares the name but is another
    // instance, so its call is not recorded.
    destroy_object(first);
    EXPECT_TRUE(interceptor.armed()) << "bound until released";
    UObject* again = new_object(widget_class, package, u"First");
    game_call(again, refresh, nullptr);
    EXPECT_TRUE(interceptor.seen.empty());
    // The old hook's instance is gone, so serves() is false: bind removes that hook and registers
    // one for the new object, leaving one post-hook.
    ASSERT_TRUE(interceptor.bind(again));
    game_call(again, refresh, nullptr);
    EXPECT_EQ(interceptor.seen, std::vector<UObject*>{again});
    EXPECT_EQ(post_hooks().size(), 1u);
}

}  // namespace
}  // namespace hooks_test
