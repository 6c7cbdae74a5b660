// The script-function interceptor: install, narrowing to the bound widget, the deferred release
// on the next engine tick, failures of the host, and teardown.

#include "lumora/hooks/script_function_interceptor.hpp"

#include "world.hpp"

namespace hooks_test {
namespace {

using lumora::hooks::ScriptFunctionInterceptor;

// The names the two registrations carry; the tests look the callbacks up by them.
constexpr std::u16string_view kHook = u"TestRefreshHook";
constexpr std::u16string_view kCleanup = u"ReleaseTestRefreshHook";

// Blocks "Refresh" on the one widget it has bound.
class BlockingInterceptor final : public ScriptFunctionInterceptor {
public:
    BlockingInterceptor() : ScriptFunctionInterceptor(kHook, kCleanup) {}

    // Installs first, then resolves Refresh on the widget's class chain and refuses a function
    // other than the one already hooked. Target and binding are written only after both checks, so
    // a failure leaves the previous binding untouched.
    bool bind(UObject* widget) {
        if (!install()) return false;
        UFunction* function = widget->GetFunctionByNameInChain(u"Refresh");
        if (!function) return false;
        if (hooked_function() && hooked_function() != function) return false;
        first_target_slot() = widget;
        set_binding(function, true);
        return true;
    }

    int hooked_calls = 0;

protected:
    // hooked_calls counts every call that passed the bound and hooked-function tests, whatever the
    // context; only a call on first_target is suppressed.
    void on_hooked_call(CallbackIterationData& data, UObject* context, FFrame&) override {
        ++hooked_calls;
        if (context == first_target().Get()) data.PreventOriginalFunctionCall();
    }
};

using ScriptInterceptorTest = HookWorld;

TEST_F(ScriptInterceptorTest, InstallRegistersOnePreCallbackWithTheHookNameAndOwner) {
    BlockingInterceptor interceptor;
    ASSERT_TRUE(interceptor.install());
    const GlobalCallbackId id = interceptor.hook_callback_id();
    EXPECT_NE(id, 0u);
    // The second install finds the id already held and registers nothing. The id stays the same,
    // and one pre-callback is listed, carrying the owner mod name and the hook name.
    EXPECT_TRUE(interceptor.install());
    EXPECT_EQ(interceptor.hook_callback_id(), id);
    auto hooks = callbacks_named(u"ProcessLocalScriptFunctionPre");
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].owner_mod_name, u"LumoraPalboxSearch");
    EXPECT_EQ(hooks[0].hook_name, kHook);
    EXPECT_EQ(hooks[0].id, id);
}

TEST_F(ScriptInterceptorTest, OnlyTheBoundWidgetsHookedFunctionIsSuppressed) {
    BlockingInterceptor interceptor;
    // Before bind, the call runs both when nothing is installed and when the callback is installed
    // but unbound; in both cases on_hooked_call is never reached.
    EXPECT_TRUE(game_runs(first, refresh)) << "nothing installed yet";
    ASSERT_TRUE(interceptor.install());
    EXPECT_TRUE(game_runs(first, refresh)) << "installed but not bound";
    EXPECT_EQ(interceptor.hooked_calls, 0);

    ASSERT_TRUE(interceptor.bind(first));
    EXPECT_FALSE(game_runs(first, refresh));
    EXPECT_TRUE(game_runs(second, refresh)) << "another widget of the same class";
    EXPECT_TRUE(game_runs(first, unrelated)) << "another function of the bound widget";
    EXPECT_TRUE(game_runs(foreign, other_refresh)) << "a function of the same name on another class";
    // The count is 2: the suppressed call on first and the call on second both run the hooked
    // function. The unrelated and other_refresh calls fail the function comparison first.
    EXPECT_EQ(interceptor.hooked_calls, 2) << "the class test runs only for calls of the hooked function";
}

TEST_F(ScriptInterceptorTest, BindingAWidgetWhoseClassResolvesAnotherFunctionFailsAndKeepsTheBinding) {
    BlockingInterceptor interceptor;
    ASSERT_TRUE(interceptor.bind(first));
    // foreign resolves a different function under the same name, so bind refuses after install has
    // succeeded, and the binding on first keeps suppressing.
    EXPECT_FALSE(interceptor.bind(foreign));
    EXPECT_TRUE(interceptor.bound());
    EXPECT_EQ(interceptor.hooked_function(), refresh);
    EXPECT_EQ(interceptor.first_target().Get(), first);
    EXPECT_FALSE(game_runs(first, refresh));
}

TEST_F(ScriptInterceptorTest, ReleaseDropsTheBindingAtOnceAndUnregistersOnTheNextTick) {
    BlockingInterceptor interceptor;
    ASSERT_TRUE(interceptor.bind(first));
    // release clears the binding at once, so Refresh on first runs again before the tick, while
    // the pre-callback stays registered until the cleanup removes it.
    interceptor.release();
    EXPECT_FALSE(interceptor.bound());
    EXPECT_EQ(interceptor.hooked_function(), nullptr);
    EXPECT_FALSE(interceptor.first_target().IsValid());
    EXPECT_TRUE(game_runs(first, refresh)) << "released before the tick";
    EXPECT_NE(interceptor.hook_callback_id(), 0u) << "the hook stays until the tick";

    auto cleanups = callbacks_named(u"EngineTickPost", kCleanup);
    ASSERT_EQ(cleanups.size(), 1u);
    EXPECT_EQ(cleanups[0].owner_mod_name, u"LumoraPalboxSearch");
    EXPECT_EQ(cleanups[0].id, interceptor.cleanup_callback_id());

    // The tick runs the run-once cleanup, and run_cleanup finds no binding and unregisters. The
    // cleanup forgot its own id before the work ran, so both ids end as 0.
    tick();
    EXPECT_EQ(interceptor.hook_callback_id(), 0u);
    EXPECT_EQ(interceptor.cleanup_callback_id(), 0u);
    EXPECT_TRUE(callbacks_named(u"ProcessLocalScriptFunctionPre").empty());
    EXPECT_TRUE(callbacks_named(u"EngineTickPost").empty()) << "the cleanup runs once";
}

TEST_F(ScriptInterceptorTest, TwoReleasesBeforeTheTickRegisterOneCleanup) {
    BlockingInterceptor interceptor;
    ASSERT_TRUE(interceptor.bind(first));
    interceptor.release();
    const GlobalCallbackId cleanup = interceptor.cleanup_callback_id();
    // DeferredCleanup::schedule returns early while a cleanup is pending, so the second release
    // leaves the id unchanged.
    interceptor.release();
    EXPECT_EQ(interceptor.cleanup_callback_id(), cleanup);
    EXPECT_EQ(callbacks_named(u"EngineTickPost", kCleanup).size(), 1u);
}

TEST_F(ScriptInterceptorTest, ReleaseAndRebindBeforeTheTickKeepsTheHookAndItWorksAtOnce) {
    BlockingInterceptor interceptor;
    ASSERT_TRUE(interceptor.bind(first));
    const GlobalCallbackId id = interceptor.hook_callback_id();
    interceptor.release();
    // Binding second before the tick reuses the registered pre-callback: install returns at once,
    // and suppression works immediately.
    ASSERT_TRUE(interceptor.bind(second));
    EXPECT_FALSE(game_runs(second, refresh));
    // At the tick run_cleanup sees bound_ and leaves the hook, so the id survives, and first, no
    // longer the target, runs.
    tick();
    EXPECT_EQ(interceptor.hook_callback_id(), id);
    EXPECT_EQ(callbacks_named(u"ProcessLocalScriptFunctionPre").size(), 1u);
    EXPECT_FALSE(game_runs(second, refresh));
    EXPECT_TRUE(game_runs(first, refresh));
}

TEST_F(ScriptInterceptorTest, ReleaseWithoutAHookChangesOnlyTheBinding) {
    BlockingInterceptor interceptor;
    // With no pre-callback registered, schedule_cleanup returns before scheduling anything.
    interceptor.release();
    EXPECT_EQ(interceptor.cleanup_callback_id(), 0u);
    EXPECT_TRUE(registered_callbacks().empty());
}

TEST_F(ScriptInterceptorTest, ARefusedRegistrationFailsTheBindingWithoutAHook) {
    BlockingInterceptor interceptor;
    // The refused registration makes install fail, so bind returns before touching the binding,
    // and the next bind registers normally.
    refuse_next_registrations(1);
    EXPECT_FALSE(interceptor.bind(first));
    EXPECT_FALSE(interceptor.bound());
    EXPECT_EQ(interceptor.hook_callback_id(), 0u);
    EXPECT_TRUE(registered_callbacks().empty());
    EXPECT_TRUE(interceptor.bind(first)) << "a later binding installs";
}

TEST_F(ScriptInterceptorTest, ARefusedUnregistrationKeepsTheIdUntilALaterReleaseOrTeardown) {
    BlockingInterceptor interceptor;
    ASSERT_TRUE(interceptor.bind(first));
    const GlobalCallbackId id = interceptor.hook_callback_id();
    interceptor.release();
    // unregister returns false and keeps the id, which run_cleanup ignores. The cleanup's own id
    // was already cleared, and the unbound hook lets Refresh run.
    refuse_next_unregistrations(1);
    tick();
    EXPECT_EQ(interceptor.hook_callback_id(), id);
    EXPECT_EQ(interceptor.cleanup_callback_id(), 0u);
    EXPECT_TRUE(game_runs(first, refresh)) << "registered but inactive";

    // Each later release schedules another attempt, because the hook is still registered.
    interceptor.release();
    EXPECT_NE(interceptor.cleanup_callback_id(), 0u) << "the next release schedules another attempt";
    refuse_next_unregistrations(1);
    tick();
    EXPECT_EQ(interceptor.hook_callback_id(), id);

    // teardown calls unregister once more; this time the host accepts, and the id becomes 0.
    interceptor.teardown();
    EXPECT_EQ(interceptor.hook_callback_id(), 0u) << "teardown tries again";
    EXPECT_TRUE(registered_callbacks().empty());
}

TEST_F(ScriptInterceptorTest, ARefusedCleanupRegistrationLeavesTheHookInactiveUntilTheNextRelease) {
    BlockingInterceptor interceptor;
    ASSERT_TRUE(interceptor.bind(first));
    // Refusing the cleanup's registration leaves nothing pending, so the tick does nothing. The
    // hook stays registered but unbound until a later release schedules again.
    refuse_next_registrations(1);
    interceptor.release();
    EXPECT_EQ(interceptor.cleanup_callback_id(), 0u);
    tick();
    EXPECT_NE(interceptor.hook_callback_id(), 0u);
    EXPECT_TRUE(game_runs(first, refresh));
    interceptor.release();
    tick();
    EXPECT_EQ(interceptor.hook_callback_id(), 0u);
}

TEST_F(ScriptInterceptorTest, TeardownWithACleanupPendingUnregistersItBeforeTheHook) {
    BlockingInterceptor interceptor;
    ASSERT_TRUE(interceptor.bind(first));
    interceptor.release();
    ASSERT_NE(interceptor.cleanup_callback_id(), 0u);
    // The cleanup is cancelled first, so the tick afterwards finds no callback left to run into
    // the interceptor.
    interceptor.teardown();
    EXPECT_EQ(interceptor.cleanup_callback_id(), 0u);
    EXPECT_EQ(interceptor.hook_callback_id(), 0u);
    EXPECT_TRUE(registered_callbacks().empty());
    tick();
    EXPECT_TRUE(game_runs(first, refresh));
}

TEST_F(ScriptInterceptorTest, TeardownOfABoundInterceptorUnregistersAtOnceAndDestructionLeavesTheHostAlone) {
    // Counts are taken relative to this value because the remaining count is shared across the
    // whole process.
    const int before = lumora::hooks::callbacks_remaining();
    {
        BlockingInterceptor interceptor;
        ASSERT_TRUE(interceptor.bind(first));
        interceptor.teardown();
        EXPECT_FALSE(interceptor.bound());
        EXPECT_TRUE(registered_callbacks().empty());
        EXPECT_TRUE(game_runs(first, refresh));
    }
    EXPECT_EQ(lumora::hooks::callbacks_remaining(), before) << "a teardown leaves nothing to keep the library for";
    {
        BlockingInterceptor interceptor;
        ASSERT_TRUE(interceptor.bind(first));
        interceptor.release();
    }
    // Destruction is the library unloading: the host is not called (it may be gone), and the hook
    // and the pending cleanup it still holds are counted as remaining. No tick follows: the host's
    // callbacks would run into the destroyed interceptor.
    EXPECT_EQ(registered_callbacks().size(), 2u);
    // Each abandoned registration moves from held to lost, so the two callbacks the host still
    // holds add exactly 2.
    EXPECT_EQ(lumora::hooks::callbacks_remaining(), before + 2);
}

TEST_F(ScriptInterceptorTest, ADestroyedBoundWidgetIsIgnoredAndTheInterceptorStaysBound) {
    BlockingInterceptor interceptor;
    ASSERT_TRUE(interceptor.bind(first));
    // The new object shares the name but is another instance, so the weak first_target does not
    // resolve to it and Refresh runs; the binding stays until released.
    destroy_object(first);
    UObject* again = new_object(widget_class, package, u"First");
    EXPECT_TRUE(game_runs(again, refresh));
    EXPECT_TRUE(interceptor.bound());
}

}  // namespace
}  // namespace hooks_test
