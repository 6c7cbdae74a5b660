// The result page interceptor and the view-detail guard against the simulated Palbox screen:
// the game's own paging and view-detail input run through the host's dispatch.

#include "lumora/surfaces/interceptors.hpp"

#include "fixture.hpp"
#include "lumora/reflection/calls.hpp"

namespace surfaces_test {
namespace {

using lumora::sim::SearchInput;
using lumora::sim::ViewDetailOwner;
using lumora::surfaces::result_page_interceptor;
using lumora::surfaces::view_detail_interceptor;

// Counts the callbacks the host currently holds under `hook` for this mod, showing how many hooks
// or deferred releases exist.
std::size_t callbacks_named(std::u16string_view hook) {
    std::size_t n = 0;
    for (const CallbackInfo& info : registered_callbacks())
        if (info.hook_name == hook && info.owner_mod_name == u"LumoraPalboxSearch") ++n;
    return n;
}

using ResultPageTest = SurfaceWorld;

TEST_F(ResultPageTest, ABoundSurfacesOwnPagingIsDroppedWhileAnotherOfTheClassPages) {
    ResultSurface bound(game), other(game);
    EXPECT_TRUE(bound.page(1)) << "nothing bound yet";
    ASSERT_TRUE(result_page_interceptor().bind(bound.widget()));
    // Once bound, the surface's own SetCurrentPage is blocked whatever the page, and page_runs
    // stays at the one call made before binding.
    EXPECT_FALSE(bound.page(2));
    EXPECT_FALSE(bound.page(0)) << "whatever the page";
    EXPECT_TRUE(other.page(2));
    EXPECT_EQ(bound.page_runs(), 1);
    // Binding registers one pre-callback under the hook name given in the constructor.
    EXPECT_EQ(callbacks_named(u"ResultSurfaceSetCurrentPage"), 1u);
}

TEST_F(ResultPageTest, TwoSlotsTheSameSurfaceTwiceAndAThirdRefused) {
    ResultSurface a(game), b(game), c(game);
    auto& interceptor = result_page_interceptor();
    ASSERT_TRUE(interceptor.bind(a.widget()));
    ASSERT_TRUE(interceptor.bind(a.widget())) << "binding the same surface again";
    EXPECT_EQ(interceptor.first_target().Get(), a.widget());
    // Binding the same surface twice leaves the second slot empty.
    EXPECT_FALSE(interceptor.second_target().IsValid()) << "one slot for one surface";
    ASSERT_TRUE(interceptor.bind(b.widget()));
    EXPECT_FALSE(interceptor.bind(c.widget())) << "two live surfaces are bound";
    EXPECT_EQ(interceptor.first_target().Get(), a.widget());
    EXPECT_EQ(interceptor.second_target().Get(), b.widget());
    EXPECT_TRUE(interceptor.bound());
    EXPECT_FALSE(a.page(1));
    EXPECT_FALSE(b.page(1));
    EXPECT_TRUE(c.page(1));

    // Destroying a's widget makes the first slot stop resolving, so c takes that slot while b
    // keeps the second.
    destroy_object(a.widget());
    ASSERT_TRUE(interceptor.bind(c.widget())) << "a destroyed surface frees its slot";
    EXPECT_EQ(interceptor.first_target().Get(), c.widget());
    EXPECT_FALSE(c.page(1));
    EXPECT_FALSE(b.page(1));
}

TEST_F(ResultPageTest, RefusedBindings) {
    auto& interceptor = result_page_interceptor();
    EXPECT_FALSE(interceptor.bind(nullptr));
    // A null surface fails the liveness check before install, so no callback id exists yet.
    EXPECT_EQ(interceptor.hook_callback_id(), 0u) << "a null surface is refused before install";

    ViewDetailOwner owner(game);
    EXPECT_FALSE(interceptor.bind(owner.widget())) << "no SetCurrentPage";
    // install runs before the function lookup, so a surface without SetCurrentPage leaves the hook
    // registered but not bound.
    EXPECT_NE(interceptor.hook_callback_id(), 0u) << "installed, inactive";
    EXPECT_FALSE(interceptor.bound());

    // Another class whose "SetCurrentPage" is a function of its own.
    UClass* other_list = define_class(create_package(u"/Game/Test"), u"OtherList");
    define_function(other_list, u"SetCurrentPage", 0, nullptr);
    ResultSurface surface(game);
    ASSERT_TRUE(interceptor.bind(surface.widget()));
    // OtherList's SetCurrentPage is a different UFunction from the hooked one, so the bind is
    // refused and the slots stay as they were.
    EXPECT_FALSE(interceptor.bind(new_object(other_list, nullptr, u"Other")));
    EXPECT_EQ(interceptor.first_target().Get(), surface.widget());
    EXPECT_FALSE(interceptor.second_target().IsValid());

    reset_all();
    // reset_all tore the hook down, and the host now refuses the next registration, so install
    // fails and paging stays with the game.
    refuse_next_registrations(1);
    EXPECT_FALSE(interceptor.bind(surface.widget())) << "the host refused the pre-callback";
    EXPECT_TRUE(surface.page(1));
}

TEST_F(ResultPageTest, ReleaseThenBindingAgainBeforeTheTickKeepsTheHookWorking) {
    ResultSurface a(game), b(game);
    auto& interceptor = result_page_interceptor();
    ASSERT_TRUE(interceptor.bind(a.widget()));
    ASSERT_TRUE(interceptor.bind(b.widget()));
    const GlobalCallbackId hook = interceptor.hook_callback_id();
    // release deactivates at once, while the unregistration waits for the next tick as a single
    // deferred callback however often release is called.
    interceptor.release();
    EXPECT_TRUE(a.page(1)) << "both surfaces are released at once";
    EXPECT_TRUE(b.page(1));
    interceptor.release();
    EXPECT_EQ(callbacks_named(u"ReleaseResultSurfaceInterceptor"), 1u) << "two releases, one cleanup";
    // Binding again before the tick reactivates the same hook, and the pending release leaves its
    // id in place.
    ASSERT_TRUE(interceptor.bind(b.widget()));
    EXPECT_FALSE(b.page(1)) << "works at once";
    tick();
    EXPECT_EQ(interceptor.hook_callback_id(), hook);
    EXPECT_FALSE(b.page(1));
    EXPECT_TRUE(a.page(1));

    interceptor.release();
    // Without a rebind, the tick unregisters the hook and clears its id.
    tick();
    EXPECT_EQ(interceptor.hook_callback_id(), 0u);
    EXPECT_EQ(callbacks_named(u"ResultSurfaceSetCurrentPage"), 0u);
    EXPECT_TRUE(b.page(1));
}

using ViewDetailTest = SurfaceWorld;

TEST_F(ViewDetailTest, TheInputIsHeldBackOnlyWhileTheSearchInputHasFocus) {
    ViewDetailOwner owner(game), other_owner(game);
    SearchInput input(game, false, true);
    ASSERT_TRUE(view_detail_interceptor().bind(owner.widget(), input.widget()));
    // With focus elsewhere, HasKeyboardFocus answers false and the detail input runs.
    EXPECT_TRUE(owner.view_detail()) << "focus elsewhere";
    input.set_focus(true);
    EXPECT_FALSE(owner.view_detail());
    EXPECT_TRUE(other_owner.view_detail()) << "another owner of the same class";
    input.set_focus(false);
    EXPECT_TRUE(owner.view_detail());
    input.set_focus(true);
    view_detail_interceptor().release();
    EXPECT_TRUE(owner.view_detail()) << "released";
    // The released guard keeps its callback registered until the tick.
    EXPECT_EQ(callbacks_named(u"FocusedSearchViewDetail"), 1u);
    tick();
    EXPECT_EQ(callbacks_named(u"FocusedSearchViewDetail"), 0u);
}

TEST_F(ViewDetailTest, AnInputWithoutHasKeyboardFocusNeverHoldsTheInputBack) {
    ViewDetailOwner owner(game);
    SearchInput input(game, true, false);
    ASSERT_TRUE(view_detail_interceptor().bind(owner.widget(), input.widget()));
    // With no HasKeyboardFocus to ask, the guard lets the detail input run.
    EXPECT_TRUE(owner.view_detail());
}

TEST_F(ViewDetailTest, BindingReplacesThePairAndDestroyedTargetsLetTheInputThrough) {
    ViewDetailOwner first(game), second(game);
    SearchInput input(game, true, true);
    auto& guard = view_detail_interceptor();
    EXPECT_FALSE(guard.bind(first.widget(), nullptr));
    EXPECT_FALSE(guard.bind(nullptr, input.widget()));
    // The input widget has no OnViewDetailInput, so it cannot stand as the owner.
    EXPECT_FALSE(guard.bind(input.widget(), input.widget())) << "no OnViewDetailInput";
    ASSERT_TRUE(guard.bind(first.widget(), input.widget()));
    // The second bind replaces the pair, so first's input runs again while second's is held back.
    ASSERT_TRUE(guard.bind(second.widget(), input.widget()));
    EXPECT_TRUE(first.view_detail());
    EXPECT_FALSE(second.view_detail());
    // Once the search input is destroyed, the second slot no longer resolves and the guard stops
    // matching.
    destroy_object(input.widget());
    EXPECT_TRUE(second.view_detail());
}

// The focus question runs game code; a search input whose focus answer releases the guard must
// not have the input held back by a guard that is no longer bound.
TEST_F(ViewDetailTest, AGuardReleasedDuringTheFocusQuestionLetsTheInputThrough) {
    UClass* input_class = define_class(create_package(u"/Game/Test"), u"ReleasingInput");
    auto* answer = new int(0);
    // The native counts its calls, releases the guard from inside the question, and answers true.
    UFunction* focus = define_function(input_class, u"HasKeyboardFocus", FUNC_Native, [answer](UObject*, uint8* parms) {
        ++*answer;
        view_detail_interceptor().release();
        parms[0] = 1;
    });
    add_property<FBoolProperty>(focus, u"ReturnValue", CPF_Parm | CPF_OutParm | CPF_ReturnParm);
    ViewDetailOwner owner(game);
    UObject* input = new_object(input_class, nullptr, u"Input");
    // This direct call is the first question, so a count of 2 below means the guard asked once.
    ASSERT_TRUE(lumora::reflection::call_bool(input, u"HasKeyboardFocus"));
    ASSERT_TRUE(view_detail_interceptor().bind(owner.widget(), input));
    // The answer was true, but reacts_to sees the released guard and lets the call through.
    EXPECT_TRUE(owner.view_detail());
    EXPECT_EQ(*answer, 2) << "the question was asked";
    EXPECT_FALSE(view_detail_interceptor().bound());
    delete answer;
}

TEST_F(ViewDetailTest, AFailingFocusQuestionLetsTheInputThrough) {
    UClass* input_class = define_class(create_package(u"/Game/Test"), u"NoAnswerInput");
    // No return property is declared, so the focus call fails and the guard lets the input
    // through.
    define_function(input_class, u"HasKeyboardFocus", FUNC_Native, nullptr);  // returns nothing
    ViewDetailOwner owner(game);
    ASSERT_TRUE(view_detail_interceptor().bind(owner.widget(), new_object(input_class, nullptr, u"Input")));
    EXPECT_TRUE(owner.view_detail());
}

TEST_F(ViewDetailTest, BothInterceptorsShareTheDispatchWithoutSeeingEachOthersCalls) {
    ResultSurface surface(game);
    ViewDetailOwner owner(game);
    SearchInput input(game, true, true);
    ASSERT_TRUE(result_page_interceptor().bind(surface.widget()));
    ASSERT_TRUE(view_detail_interceptor().bind(owner.widget(), input.widget()));
    EXPECT_FALSE(surface.page(1));
    EXPECT_FALSE(owner.view_detail());
    lumora::surfaces::reset_interceptors_for_tests();
    // teardown unregisters both hooks at once, without waiting for a tick.
    EXPECT_TRUE(registered_callbacks().empty()) << "teardown gives back both hooks at once";
    EXPECT_TRUE(surface.page(1));
    EXPECT_TRUE(owner.view_detail());
}

}  // namespace
}  // namespace surfaces_test
