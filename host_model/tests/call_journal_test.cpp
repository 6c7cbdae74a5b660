// The replacement host's test hooks: the journal of game-function calls (where each call entered,
// whether its body ran, nesting, clears during a call), the calls made on destroyed objects, the
// ids and instances of the registered callbacks, and refused (un)registrations.

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_model/model.hpp"

namespace {

using namespace host_model;

// A row as the tests spell it: the object's and the function's names.
struct Row {
    std::u16string object;
    std::u16string function;
    CallVia via;
    bool ran;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows_of(const std::vector<CallRecord>& records) {
    std::vector<Row> rows;
    for (const CallRecord& r : records) rows.push_back({r.object->GetName(), r.function->GetName(), r.via, r.ran});
    return rows;
}

void PrintTo(const Row& row, std::ostream* out) {
    *out << narrow(row.object) << "." << narrow(row.function) << (row.via == CallVia::Game ? " game" : " process_event")
         << (row.ran ? " ran" : " prevented");
}

constexpr CallVia PE = CallVia::ProcessEvent;
constexpr CallVia Game = CallVia::Game;

// Two widgets of one class with script functions (no FUNC_Native) and a native one. What each
// body does is set per test.
class CallJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_world();
        UObject* package = create_package(u"/Script/Journal");
        UClass* cls = define_class(package, u"Widget");
        auto body = [](std::function<void(UObject*)>& slot) {
            return [&slot](UObject* self, uint8*) {
                if (slot) slot(self);
            };
        };
        outer = define_function(cls, u"Outer", 0, body(outer_body));
        inner = define_function(cls, u"Inner", 0, body(inner_body));
        native = define_function(cls, u"Native", FUNC_Native, body(native_body));
        a = new_object(cls, package, u"A");
        b = new_object(cls, package, u"B");
    }
    void TearDown() override { reset_world(); }

    // Prevents the body of calls of `function` from a pre-callback of `kind` ("ProcessEventPre"
    // or "ScriptPre").
    GlobalCallbackId prevent(const char* kind, UFunction* function) {
        if (std::string(kind) == "ProcessEventPre")
            return Hook::RegisterProcessEventPreCallback(
                [function](CallbackIterationData& d, UObject*, UFunction* f, void*) {
                    if (f == function) d.PreventOriginalFunctionCall();
                },
                {false, false, u"Test", u"PreventPE"});
        return Hook::RegisterProcessLocalScriptFunctionPreCallback(
            [function](CallbackIterationData& d, UObject*, FFrame& stack, void*) {
                if (stack.GetNode() == function) d.PreventOriginalFunctionCall();
            },
            {false, false, u"Test", u"PreventScript"});
    }

    UFunction* outer = nullptr;
    UFunction* inner = nullptr;
    UFunction* native = nullptr;
    UObject* a = nullptr;
    UObject* b = nullptr;
    std::function<void(UObject*)> outer_body, inner_body, native_body;
};

TEST_F(CallJournalTest, IsOffInAResetWorldAndRecordsNothingThen) {
    EXPECT_FALSE(call_journal_enabled());
    a->ProcessEvent(outer, nullptr);
    game_call(a, inner, nullptr);
    EXPECT_TRUE(call_journal().empty());
    enable_call_journal(true);
    reset_world();
    EXPECT_FALSE(call_journal_enabled()) << "a reset world starts with the journal off";
}

// Each call is journaled once, where it entered, in the order calls enter: a call made inside a
// body or inside a callback comes after the call it is made in.
TEST_F(CallJournalTest, RecordsEachCallOnceWhereItEnteredInOrderOfEntry) {
    enable_call_journal(true);
    outer_body = [&](UObject*) {
        game_call(b, inner, nullptr);
        b->ProcessEvent(native, nullptr);
    };
    native_body = [&](UObject*) { a->ProcessEvent(inner, nullptr); };
    int pre_calls = 0;
    Hook::RegisterProcessEventPreCallback(
        [&](CallbackIterationData&, UObject*, UFunction* f, void*) {
            if (f == outer && pre_calls++ == 0) game_call(b, native, nullptr);
        },
        {false, false, u"Test", u"CallsFromACallback"});

    a->ProcessEvent(outer, nullptr);
    EXPECT_EQ(rows_of(call_journal()), (std::vector<Row>{
                                           {u"A", u"Outer", PE, true},
                                           {u"B", u"Native", Game, true},  // inside the pre-callback
                                           {u"A", u"Inner", PE, true},     // inside Native's body
                                           {u"B", u"Inner", Game, true},   // Outer's body
                                           {u"B", u"Native", PE, true},
                                           {u"A", u"Inner", PE, true},
                                       }));
    const CallRecord first = call_journal().front();
    EXPECT_EQ(first.object, a);
    EXPECT_EQ(first.function, outer);
}

// Whether the body ran, for each kind of pre-callback that can keep it from running and each
// way a call enters. A process-event pre-callback does not see the game's own calls.
TEST_F(CallJournalTest, MarksACallWhoseBodyAPreCallbackPrevented) {
    struct Case {
        const char* kind;
        CallVia via;
        bool native_function;
        bool ran;
    };
    const Case cases[] = {
        {"ProcessEventPre", PE, false, false}, {"ProcessEventPre", PE, true, false}, {"ProcessEventPre", Game, false, true},
        {"ScriptPre", PE, false, false},       {"ScriptPre", Game, false, false},    {"ScriptPre", PE, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.via == Game ? " game" : " process_event") + (c.native_function ? " native" : ""));
        UFunction* function = c.native_function ? native : outer;
        int body_runs = 0;
        (c.native_function ? native_body : outer_body) = [&](UObject*) { ++body_runs; };
        const GlobalCallbackId id = prevent(c.kind, function);
        ASSERT_NE(id, 0u);
        enable_call_journal(true);
        clear_call_journal();
        if (c.via == Game) game_call(a, function, nullptr);
        else a->ProcessEvent(function, nullptr);
        EXPECT_EQ(body_runs, c.ran ? 1 : 0);
        EXPECT_EQ(rows_of(call_journal()), (std::vector<Row>{{u"A", function->GetName(), c.via, c.ran}}));
        ASSERT_TRUE(Hook::UnregisterCallback(id));
        native_body = outer_body = nullptr;
    }
}

// The row marked is the prevented call's own, wherever it sits among nested calls.
TEST_F(CallJournalTest, MarksTheRightRowAmongNestedCalls) {
    enable_call_journal(true);
    outer_body = [&](UObject*) {
        a->ProcessEvent(inner, nullptr);  // prevented below
        game_call(b, inner, nullptr);     // runs
    };
    Hook::RegisterProcessLocalScriptFunctionPreCallback(
        [&](CallbackIterationData& d, UObject* context, FFrame& stack, void*) {
            if (stack.GetNode() == inner && context == a) d.PreventOriginalFunctionCall();
            // A call made by the pre-callback of a call that is then prevented.
            if (stack.GetNode() == outer && context == b) {
                game_call(a, native, nullptr);
                d.PreventOriginalFunctionCall();
            }
        },
        {false, false, u"Test", u"Nested"});

    a->ProcessEvent(outer, nullptr);
    b->ProcessEvent(outer, nullptr);
    EXPECT_EQ(rows_of(call_journal()), (std::vector<Row>{
                                           {u"A", u"Outer", PE, true},
                                           {u"A", u"Inner", PE, false},
                                           {u"B", u"Inner", Game, true},
                                           {u"B", u"Outer", PE, false},
                                           {u"A", u"Native", Game, true},
                                       }));
}

// A native body that runs a script function's entry itself (not through ProcessEvent or
// game_call) makes no row, and the prevention of that inner body is not the native call's.
TEST_F(CallJournalTest, AScriptEntryRunDirectlyNeitherJournalsNorMarksTheEnclosingCall) {
    enable_call_journal(true);
    native_body = [&](UObject* self) {
        call_native_entry(self, inner, nullptr);
    };
    prevent("ScriptPre", inner);
    a->ProcessEvent(native, nullptr);
    game_call(b, native, nullptr);
    EXPECT_EQ(rows_of(call_journal()), (std::vector<Row>{{u"A", u"Native", PE, true}, {u"B", u"Native", Game, true}}));
}

// A clear while a call is under way, from a pre-callback that then prevents the call: the rows
// made after the clear stay as they are (the prevented call's row went with the clear).
TEST_F(CallJournalTest, AClearDuringACallKeepsItsPreventionOffTheNewRows) {
    UFunction* cleared = define_function(a->GetClassPrivate(), u"Cleared", 0, nullptr);
    enable_call_journal(true);
    auto clear_call_and_prevent = [&](CallbackIterationData& d) {
        clear_call_journal();
        game_call(b, inner, nullptr);
        d.PreventOriginalFunctionCall();
    };
    Hook::RegisterProcessEventPreCallback(
        [&](CallbackIterationData& d, UObject*, UFunction* f, void*) {
            if (f == outer) clear_call_and_prevent(d);
        },
        {false, false, u"Test", u"ClearInProcessEventPre"});
    Hook::RegisterProcessLocalScriptFunctionPreCallback(
        [&](CallbackIterationData& d, UObject*, FFrame& stack, void*) {
            if (stack.GetNode() == cleared) clear_call_and_prevent(d);
        },
        {false, false, u"Test", u"ClearInScriptPre"});

    for (auto call : std::vector<std::function<void()>>{[&] { a->ProcessEvent(outer, nullptr); },
                                                         [&] { game_call(a, cleared, nullptr); }}) {
        call();
        EXPECT_EQ(rows_of(call_journal()), (std::vector<Row>{{u"B", u"Inner", Game, true}}));
    }
}

// Calls on destroyed objects are recorded with the journal off, kept by clear_call_journal and
// dropped by reset_world; the calls themselves behave as before.
TEST_F(CallJournalTest, RecordsEveryCallOnADestroyedObject) {
    int outer_runs = 0, native_runs = 0;
    outer_body = [&](UObject*) { ++outer_runs; };
    native_body = [&](UObject*) { ++native_runs; };
    prevent("ProcessEventPre", native);
    destroy_object(b);

    a->ProcessEvent(outer, nullptr);
    b->ProcessEvent(outer, nullptr);
    game_call(b, outer, nullptr);
    b->ProcessEvent(native, nullptr);
    EXPECT_EQ(outer_runs, 3);
    EXPECT_EQ(native_runs, 0);
    EXPECT_TRUE(call_journal().empty()) << "the journal is off";
    const std::vector<Row> dead = {{u"B", u"Outer", PE, true}, {u"B", u"Outer", Game, true}, {u"B", u"Native", PE, false}};
    EXPECT_EQ(rows_of(dead_calls()), dead);

    enable_call_journal(true);
    game_call(b, inner, nullptr);
    EXPECT_EQ(call_journal().size(), 1u);
    clear_call_journal();
    EXPECT_EQ(dead_calls().size(), dead.size() + 1);
    reset_world();
    EXPECT_TRUE(dead_calls().empty());
}

// Every kind of callback appears with the host's id, and an instance post-hook with the object
// it serves; unregistering by those ids removes exactly that row.
TEST_F(CallJournalTest, RegisteredCallbacksCarryTheirIdsAndInstances) {
    const GlobalCallbackId pe = prevent("ProcessEventPre", native);
    const GlobalCallbackId tick_id =
        Hook::RegisterEngineTickPostCallback([](CallbackIterationData&, UObject*, float) {}, {false, true, u"Test", u"Tick"});
    const int32 on_a = outer->RegisterPostHookForInstance([](ScriptCallContext&, void*) {}, nullptr, a);
    const int32 on_b = outer->RegisterPostHookForInstance([](ScriptCallContext&, void*) {}, nullptr, b);

    struct Seen {
        std::u16string kind;
        std::u16string hook;
        GlobalCallbackId id;
        UObject* instance;
        bool operator==(const Seen&) const = default;
    };
    auto seen = [] {
        std::vector<Seen> out;
        for (const CallbackInfo& info : registered_callbacks()) out.push_back({info.kind, info.hook_name, info.id, info.instance});
        return out;
    };
    EXPECT_EQ(seen(), (std::vector<Seen>{
                          {u"ProcessEventPre", u"PreventPE", pe, nullptr},
                          {u"EngineTickPost", u"Tick", tick_id, nullptr},
                          {u"InstancePostHook", u"Outer", static_cast<GlobalCallbackId>(on_a), a},
                          {u"InstancePostHook", u"Outer", static_cast<GlobalCallbackId>(on_b), b},
                      }));
    EXPECT_NE(on_a, on_b);
    outer->UnregisterHook(on_a);
    ASSERT_TRUE(Hook::UnregisterCallback(tick_id));
    EXPECT_EQ(seen(), (std::vector<Seen>{
                          {u"ProcessEventPre", u"PreventPE", pe, nullptr},
                          {u"InstancePostHook", u"Outer", static_cast<GlobalCallbackId>(on_b), b},
                      }));
}

// Refusal counts are set, not added to; 0 clears them. A refused registration answers 0 or
// throws (instance post-hooks), a refused unregistration false or throws, and nothing changes.
TEST_F(CallJournalTest, RefusalsAreCountsThatASecondCallReplaces) {
    auto tick_callback = [](CallbackIterationData&, UObject*, float) {};
    refuse_next_registrations(3);
    refuse_next_registrations(1);
    EXPECT_THROW(outer->RegisterPostHookForInstance([](ScriptCallContext&, void*) {}, nullptr, a), std::runtime_error);
    const GlobalCallbackId kept = Hook::RegisterEngineTickPostCallback(tick_callback, {});
    EXPECT_NE(kept, 0u) << "the second count replaced the first";

    refuse_next_registrations(2);
    refuse_next_registrations(0);
    const int32 hook = outer->RegisterPostHookForInstance([](ScriptCallContext&, void*) {}, nullptr, a);
    refuse_next_registrations(1);
    EXPECT_EQ(Hook::RegisterProcessLocalScriptFunctionPreCallback([](CallbackIterationData&, UObject*, FFrame&, void*) {}, {}), 0u);
    EXPECT_EQ(registered_callbacks().size(), 2u);

    refuse_next_unregistrations(5);
    refuse_next_unregistrations(2);
    EXPECT_FALSE(Hook::UnregisterCallback(kept));
    EXPECT_THROW(outer->UnregisterHook(hook), std::runtime_error);
    EXPECT_EQ(registered_callbacks().size(), 2u);
    EXPECT_TRUE(Hook::UnregisterCallback(kept));
    refuse_next_unregistrations(1);
    refuse_next_unregistrations(0);
    EXPECT_NO_THROW(outer->UnregisterHook(hook));
    EXPECT_TRUE(registered_callbacks().empty());
}

}  // namespace
