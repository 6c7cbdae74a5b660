// The Lua boundary: argument readers and their texts, the failure shapes, strict text
// conversion and the bridge's own functions, seen from Lua.

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "host_model/model.hpp"
#include "lumora/sim/environment.hpp"
#include "lumora/lua_bridge/arguments.hpp"
#include "lumora/lua_bridge/bridge_functions.hpp"
#include "lumora/core/error.hpp"
#include "lumora/lua_bridge/lua_function.hpp"
#include "lumora/core/text.hpp"
#include "lumora/platform/platform.hpp"

namespace {

using namespace lumora;
using host::LuaMadeSimple::Lua;

using lumora::sim::set_environment;
using lumora::sim::unset_environment;

// A probe function of each shape: reads (object, integer, string, boolean) and pushes
// something before it can fail, so a failure must drop what was pushed.
int probe_body(const Lua& lua) {
    // Pushing a string before any reader runs lets the tests check that every failure shape drops
    // values a body left behind.
    lua_State* L = lua.get_lua_state();
    lua_pushstring(L, "pushed before the arguments were read");
    // For thing and boxed this returns the object; for a number, a table, io.stdout or broken it
    // throws, and the readers after it never run.
    host::UObject* object = lua::object_argument(lua, 1, "owner");
    // Readers run in argument order, so the first wrong argument decides the failure text, as
    // ProbeAction(42, 2.0, ...) would still report owner.
    std::int64_t page = lua::require_integer_argument(L, 2, "page");
    std::string query = lua::require_string_argument(L, 3, "query");
    bool preserve = lua::require_boolean_argument(L, 4, "preserveTab must be boolean");
    // Drops the early string so that exactly the four pushes below are the top four values, which
    // are the results returned.
    lua_settop(L, 4);
    // Reports only whether an object came back; the cases expect true for both thing and boxed.
    lua_pushboolean(L, object != nullptr);
    lua_pushinteger(L, page);
    lua_pushlstring(L, query.data(), query.size());
    lua_pushboolean(L, preserve);
    return 4;
}

// Always true, so any third result of ProbeThree or GameThree that reads the binding shows as
// true.
bool tab_in_force() { return true; }
// Shared by every row with an undo hook and reset in SetUp, so each test counts only its own undo
// runs.
int undo_calls = 0;
void undo() { ++undo_calls; }

// Outside the runtime-error family: not a failure result, the error leaves the function.
int logic_error_body(const Lua&) { throw std::logic_error("broken invariant"); }

// Checks its count itself, with a text of its own.
int own_count_body(const Lua& lua) {
    // Its own check accepts one argument only, and this text differs from the generic one so the
    // tests can tell which check refused.
    if (lua_gettop(lua.get_lua_state()) != 1) throw Error("wrong count, in the body's own words");
    lua.set_bool(true);
    return 1;
}

// Each row's position must match the probe<I> registration in SetUp; reordering rows makes a Lua
// name run another row.
const lua::LuaFunction kProbes[] = {
    {.name = "ProbeAction", .arguments = lua::exactly(4), .failure = lua::Failure::Action, .body = &probe_body},
    {.name = "ProbeNil", .arguments = lua::exactly(4), .failure = lua::Failure::Nil, .body = &probe_body},
    {.name = "ProbeStatus", .arguments = lua::exactly(4), .failure = lua::Failure::Status, .body = &probe_body,
     .undo = &undo},
    {.name = "ProbeThree", .arguments = lua::exactly(4), .failure = lua::Failure::ThreeResults, .body = &probe_body,
     .tab_binding_in_force = &tab_in_force},
    {.name = "ProbeNotCaught", .arguments = lua::exactly(4), .failure = lua::Failure::NotCaught, .body = &probe_body},
    {.name = "ProbeUnbuilt", .arguments = {1, 2}, .failure = lua::Failure::Action},
    {.name = "ProbeLogicError", .arguments = lua::exactly(0), .failure = lua::Failure::Action,
     .body = &logic_error_body, .undo = &undo},
    {.name = "ProbeOwnCount", .arguments = lua::exactly(1), .body_checks_count = true,
     .failure = lua::Failure::Nil, .body = &own_count_body},
    {.name = "ProbeOwnCountUnbuilt", .arguments = lua::exactly(1), .body_checks_count = true,
     .failure = lua::Failure::Nil},
};

// Gives each row index its own function, so each registered name reaches its fixed row of kProbes.
template <std::size_t I>
int probe(const Lua& lua) {
    return lua::run(kProbes[I], lua);
}

// A body that counts its runs and answers true; any argument count.
int body_runs = 0;
// Succeeds for any arguments it is given, so a failure seen from Lua comes from run's thread or
// count checks and never from this body.
int counted_body(const Lua& lua) {
    ++body_runs;
    lua.set_bool(true);
    return 1;
}

// One function of each failure shape for each thread class, counting their bodies and undos.
const lua::LuaFunction kThreadProbes[] = {
    {.name = "GameAction", .arguments = lua::exactly(1), .failure = lua::Failure::Action, .body = &counted_body,
     .undo = &undo},
    {.name = "GameNil", .arguments = lua::exactly(1), .failure = lua::Failure::Nil, .body = &counted_body},
    {.name = "GameStatus", .arguments = lua::exactly(1), .failure = lua::Failure::Status, .body = &counted_body,
     .undo = &undo},
    {.name = "GameThree", .arguments = lua::exactly(1), .failure = lua::Failure::ThreeResults, .body = &counted_body,
     .tab_binding_in_force = &tab_in_force},
    {.name = "GameNotCaught", .arguments = lua::exactly(1), .failure = lua::Failure::NotCaught, .body = &counted_body},
    {.name = "GameNeverFails", .arguments = lua::kAnyCount, .failure = lua::Failure::NeverFails, .body = &counted_body},
    {.name = "AnyAction", .arguments = lua::exactly(1), .failure = lua::Failure::Action, .thread = lua::Thread::Any,
     .body = &counted_body},
    {.name = "BodyNeverFails", .arguments = lua::kAnyCount, .failure = lua::Failure::NeverFails,
     .thread = lua::Thread::Body, .body = &counted_body},
};

template <std::size_t I>
int thread_probe(const Lua& lua) {
    return lua::run(kThreadProbes[I], lua);
}

class BridgeTest : public ::testing::Test {
protected:
    // Each test starts from a fresh host world, a new package and class, and one object, so no
    // state carries over between tests.
    void SetUp() override {
        host_model::reset_world();
        package_ = host_model::create_package(u"/Script/Test");
        object_ = host_model::new_object(host_model::define_class(package_, u"Thing"), package_, u"It");
        states_ = std::make_unique<host_model::LuaModStates>(false);
        // Every function is registered on state 0, and L_ below is that state's raw lua_State,
        // which eval and the direct API calls share.
        Lua& lua = states_->state(0);
        lua.register_function("ProbeAction", &probe<0>);
        lua.register_function("ProbeNil", &probe<1>);
        lua.register_function("ProbeStatus", &probe<2>);
        lua.register_function("ProbeThree", &probe<3>);
        lua.register_function("ProbeNotCaught", &probe<4>);
        lua.register_function("ProbeUnbuilt", &probe<5>);
        lua.register_function("ProbeLogicError", &probe<6>);
        lua.register_function("ProbeOwnCount", &probe<7>);
        lua.register_function("ProbeOwnCountUnbuilt", &probe<8>);
        lua.register_function("GameAction", &thread_probe<0>);
        lua.register_function("GameNil", &thread_probe<1>);
        lua.register_function("GameStatus", &thread_probe<2>);
        lua.register_function("GameThree", &thread_probe<3>);
        lua.register_function("GameNotCaught", &thread_probe<4>);
        lua.register_function("GameNeverFails", &thread_probe<5>);
        lua.register_function("AnyAction", &thread_probe<6>);
        lua.register_function("BodyNeverFails", &thread_probe<7>);
        lua.register_function("Capabilities", &lua::capabilities);
        lua.register_function("Now", &lua::now_microseconds);
        lua.register_function("SettingsPath", &lua::settings_input_path_main);
        lua.register_function("SiblingPath", &lua::settings_input_path_sibling);
        L_ = lua.get_lua_state();
        // The same object is published three times with different internal types; the cases show
        // types 0 and 1 accepted as objects and type 2 refused with the host's traceback error.
        host_model::push_object_with_internal_type(L_, object_, 0);
        lua_setglobal(L_, "thing");
        host_model::push_object_with_internal_type(L_, object_, 1);
        lua_setglobal(L_, "boxed");
        host_model::push_object_with_internal_type(L_, object_, 2);
        lua_setglobal(L_, "broken");
        // The counters are globals, so they are cleared here rather than relying on static
        // initialization.
        undo_calls = 0;
        body_runs = 0;
    }
    // Dropping the states closes the Lua state before the next test rebuilds the world.
    void TearDown() override { states_.reset(); }

    // Runs a chunk and returns what it returns, rendered as "a|b|c" (tables as
    // "{k=v,...}" in key order); a Lua error comes back as "error: <message>".
    std::string eval(const std::string& chunk) {
        // Clearing the stack first means the chunk's results start at index 1 and the top equals
        // their count.
        lua_settop(L_, 0);
        // Prefixing "return " makes the chunk an expression, so a call's results become the
        // chunk's results.
        if (luaL_loadstring(L_, ("return " + chunk).c_str()) != LUA_OK) return "compile: " + std::string(lua_tostring(L_, -1));
        // A Lua error, including a C++ exception the host turned into one, comes back as its
        // message text with the "error: " prefix.
        if (lua_pcall(L_, 0, LUA_MULTRET, 0) != LUA_OK) return "error: " + std::string(lua_tostring(L_, -1));
        std::string out;
        const int results = lua_gettop(L_);
        for (int i = 1; i <= results; ++i) {
            if (i > 1) out += "|";
            out += render(i);
        }
        return out;
    }

    std::string render(int index) {
        // Tables are rendered by a Lua helper that sorts the keys, so the expected text does not
        // depend on hash order.
        if (lua_type(L_, index) == LUA_TTABLE) {
            luaL_loadstring(L_,
                            "local t = ...; local keys = {}; for k in pairs(t) do keys[#keys+1] = k end; table.sort(keys); "
                            "local parts = {}; for _, k in ipairs(keys) do parts[#parts+1] = k .. '=' .. tostring(t[k]) end; "
                            "return '{' .. table.concat(parts, ',') .. '}'");
            lua_pushvalue(L_, index);
            // Unprotected call: the helper is expected not to raise for the string keys these
            // tests produce.
            lua_call(L_, 1, 1);
            std::string text = lua_tostring(L_, -1);
            lua_pop(L_, 1);
            return text;
        }
        std::size_t length = 0;
        // luaL_tolstring pushes its rendering and reports the length, so embedded zeros survive;
        // the pop below removes that pushed string.
        const char* bytes = luaL_tolstring(L_, index, &length);
        std::string text(bytes, length);
        lua_pop(L_, 1);
        return text;
    }

    host::UObject* package_ = nullptr;
    host::UObject* object_ = nullptr;
    std::unique_ptr<host_model::LuaModStates> states_;
    lua_State* L_ = nullptr;
};

TEST_F(BridgeTest, ArgumentReadersRefuseEveryWrongKindWithTheirTexts) {
    using namespace std::string_literals;
    struct Case {
        const char* call;
        std::string expected;
    };
    // Each case passes exactly one wrong argument, so its expected text names that argument's
    // reader.
    const Case cases[] = {
        {"ProbeAction(thing, 3, 'anubis', true)", "true|3|anubis|true"},
        {"ProbeAction(boxed, 3, 'a\\0b', false)", "true|3|a\0b|false"s},
        {"ProbeAction()", "false|ProbeAction received an invalid argument count"},
        {"ProbeAction(thing, 3, 'x', true, 5)", "false|ProbeAction received an invalid argument count"},
        {"ProbeAction(42, 3, 'x', true)", "false|owner must be full userdata"},
        {"ProbeAction({}, 3, 'x', true)", "false|owner must be full userdata"},
        {"ProbeAction(io.stdout, 3, 'x', true)", "false|See traceback"},
        {"ProbeAction(broken, 3, 'x', true)", "false|See traceback"},
        {"ProbeAction(thing, 2.0, 'x', true)", "false|page must be an integer"},
        {"ProbeAction(thing, '2', 'x', true)", "false|page must be an integer"},
        {"ProbeAction(thing, 3, 5, true)", "false|query must be a string"},
        {"ProbeAction(thing, 3, 'x', nil)", "false|preserveTab must be boolean"},
        {"ProbeAction(thing, 3, 'x', 1)", "false|preserveTab must be boolean"},
        {"ProbeUnbuilt(1)", "false|ProbeUnbuilt is not built yet"},
        {"ProbeUnbuilt(1, 2, 3)", "false|ProbeUnbuilt received an invalid argument count"},
    };
    // Streaming the call into the failure message identifies which row failed.
    for (const Case& c : cases) EXPECT_EQ(eval(c.call), c.expected) << c.call;
}

TEST_F(BridgeTest, FunctionsAreRecognisedByTheirHostMetatable) {
    host::UFunction* function = host_model::define_function(object_->GetClassPrivate(), u"Poke", host::FUNC_Native, nullptr);
    // Stack becomes: the function's wrapper at 1, the plain object's wrapper at 2, then the
    // integer at 3.
    host::LuaType::auto_construct_object(states_->state(0), function);
    host::LuaType::auto_construct_object(states_->state(0), object_);
    lua_pushinteger(L_, 1);
    EXPECT_TRUE(lua::is_function_argument(L_, 1));
    // An object wrapper is userdata too, but its metatable differs from the function metatable.
    EXPECT_FALSE(lua::is_function_argument(L_, 2));
    // A number fails the userdata test before any metatable is fetched.
    EXPECT_FALSE(lua::is_function_argument(L_, 3));
    // The function wrapper is also readable as an object, giving back the UFunction it was built
    // from.
    EXPECT_EQ(states_->state(0).get_userdata(1), function);
    lua_settop(L_, 0);
}

TEST_F(BridgeTest, CallbackReferencesHoldTheFunctionUntilReleased) {
    // Leaves the returned function on the stack top, which from_argument reads through index -1.
    luaL_dostring(L_, "return function(x) return x * 2 end");
    lua::LuaCallbackRef ref = lua::LuaCallbackRef::from_argument(L_, -1, "callback must be a function");
    lua_settop(L_, 0);
    // After the stack is cleared and a full collection runs, only the registry reference keeps the
    // function alive.
    lua_gc(L_, LUA_GCCOLLECT);
    ASSERT_FALSE(ref.empty());
    ref.push();
    lua_pushinteger(L_, 21);
    // The call doubles its argument, so 21 comes back as 42 if the right function was referenced.
    ASSERT_EQ(lua_pcall(L_, 1, 1, 0), LUA_OK);
    EXPECT_EQ(lua_tointeger(L_, -1), 42);
    lua_settop(L_, 0);

    const int slot = ref.ref();
    lua::LuaCallbackRef moved = std::move(ref);
    // A moved-from reference is empty, so its destructor releases nothing.
    EXPECT_TRUE(ref.empty());
    EXPECT_EQ(moved.ref(), slot);
    // Reset releases the slot once; the destructor then finds the reference empty and does nothing
    // more.
    moved.reset();
    EXPECT_EQ(moved.ref(), lua::LuaCallbackRef::kEmpty);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, slot);
    // After luaL_unref the slot no longer holds the function, which shows the reference was given
    // back.
    EXPECT_FALSE(lua_isfunction(L_, -1)) << "the registry slot is given back";
    lua_settop(L_, 0);

    lua_pushinteger(L_, 5);
    try {
        // A number is refused with the caller's text, and no registry slot is taken.
        lua::LuaCallbackRef::from_argument(L_, 1, "callback must be a function");
        ADD_FAILURE() << "a number was taken as a callback";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "callback must be a function");
    }
    lua_settop(L_, 0);
}

TEST_F(BridgeTest, EachFailureShapeReturnsOnlyItsOwnResults) {
    // 2.5 fails the integer reader, so each shape below reports "page must be an integer".
    EXPECT_EQ(eval("ProbeNil(thing, 2.5, 'x', true)"), "nil|page must be an integer");
    EXPECT_EQ(eval("ProbeStatus(thing, 2.5, 'x', true)"), "{reason=page must be an integer,status=unavailable}");
    // select('#', ...) counts the results, showing the Status shape returns the table alone.
    EXPECT_EQ(eval("select('#', ProbeStatus(thing, 2.5, 'x', true))"), "1");
    // Two because ProbeStatus was called twice above, and it is the only row here with an undo
    // hook.
    EXPECT_EQ(undo_calls, 2) << "the undo step runs before every status failure";
    // On the game thread the ThreeResults shape reads its third result, which tab_in_force makes
    // true.
    EXPECT_EQ(eval("ProbeThree(thing, 2.5, 'x', true)"), "false|page must be an integer|true");
    // NotCaught has no handler, so the Error leaves the function and surfaces through the chunk's
    // pcall.
    EXPECT_EQ(eval("ProbeNotCaught(thing, 2.5, 'x', true)"), "error: page must be an integer");
}

// Off the game thread a game function answers its failure shape before anything runs: no count
// check, no body, no undo; a function free of the game, or one whose body answers for itself,
// runs. Both ways off the game thread: another thread, and the game-thread test told so.
TEST_F(BridgeTest, OffTheGameThreadGameFunctionsRefuseBeforeTheirBodies) {
    struct Case {
        const char* call;
        const char* off_game_thread;
        const char* on_game_thread;
    };
    // Eleven calls: on the game thread ten reach a body, and GameAction(1, 2, 3) stops at its
    // count check.
    const Case cases[] = {
        {"GameAction(1)", "false|called off the game thread", "true"},
        {"GameAction(1, 2, 3)", "false|called off the game thread", "false|GameAction received an invalid argument count"},
        {"GameNil(1)", "nil|called off the game thread", "true"},
        {"GameStatus(1)", "{reason=called off the game thread,status=unavailable}", "true"},
        {"select('#', GameStatus(1))", "1", "1"},
        // Whether the Tab binding is in force is not read off the game thread: it touches the game.
        {"GameThree(1)", "false|called off the game thread|nil", "true"},
        {"select('#', GameThree(1))", "3", "1"},
        {"GameNotCaught(1)", "error: called off the game thread", "true"},
        {"GameNeverFails('x')", "error: called off the game thread", "true"},
        {"AnyAction(1)", "true", "true"},
        {"BodyNeverFails()", "true", "true"},
    };
    // Two ways to be off the game thread: running the calls on a new thread, or telling the host
    // model the current thread is not the game thread.
    const std::function<void(const std::function<void()>&)> ways_off[] = {
        [](const std::function<void()>& calls) { std::thread(calls).join(); },
        [](const std::function<void()>& calls) {
            host_model::override_game_thread(false);
            calls();
            // nullopt ends the override, so later checks ask the real thread again.
            host_model::override_game_thread(std::nullopt);
        },
    };
    for (const auto& off : ways_off) {
        std::vector<std::string> answers;
        body_runs = 0;
        // Reset for each way, so each pass is counted on its own.
        undo_calls = 0;
        // The state is used by one thread at a time: the other thread is joined before it is read.
        off([&] {
            // The calls run inside the chosen way; answers are read only after the other thread is
            // joined.
            for (const Case& c : cases) answers.push_back(eval(c.call));
        });
        for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(answers[i], cases[i].off_game_thread) << cases[i].call;
        // Two body runs per pass: AnyAction and BodyNeverFails skip the game-thread refusal.
        EXPECT_EQ(body_runs, 2) << "only AnyAction and BodyNeverFails ran their bodies";
        // No undo runs off the game thread, since a refusal happens before any body.
        EXPECT_EQ(undo_calls, 0) << "a refusal undoes nothing";
    }
    body_runs = 0;
    // Back on the game thread every call takes its normal path.
    for (const Case& c : cases) EXPECT_EQ(eval(c.call), c.on_game_thread) << c.call;
    // Ten body runs: all eleven calls except GameAction(1, 2, 3), which fails its count.
    EXPECT_EQ(body_runs, 10);
    // Only GameAction both has an undo hook and fails here; GameStatus has one too but succeeds.
    EXPECT_EQ(undo_calls, 1) << "the count failure of GameAction on the game thread undoes";
}

TEST_F(BridgeTest, OnlyRuntimeErrorsBecomeFailureResults) {
    // The logic_error's text becomes the Lua error message after the exception leaves run.
    EXPECT_EQ(eval("ProbeLogicError()"), "error: broken invariant");
    // Undo is tied to pushing a failure result, and none is pushed for an escaping exception.
    EXPECT_EQ(undo_calls, 0) << "no failure result, no undo";
}

TEST_F(BridgeTest, ABodyThatChecksItsOwnCountIsReachedWithAnyCountOnceBuilt) {
    // One argument satisfies the body's own check, so the body answers true.
    EXPECT_EQ(eval("ProbeOwnCount(1)"), "true");
    // The body's own text replaces the generic count text, in the Nil shape of this row.
    EXPECT_EQ(eval("ProbeOwnCount(1, 2)"), "nil|wrong count, in the body's own words");
    EXPECT_EQ(eval("ProbeOwnCount()"), "nil|wrong count, in the body's own words");
    // Until the body exists, the registry's count and the generic text hold.
    EXPECT_EQ(eval("ProbeOwnCountUnbuilt(1, 2)"), "nil|ProbeOwnCountUnbuilt received an invalid argument count");
    // With the count satisfied, a missing body is reported as not built yet.
    EXPECT_EQ(eval("ProbeOwnCountUnbuilt(1)"), "nil|ProbeOwnCountUnbuilt is not built yet");
}

TEST_F(BridgeTest, CapabilitiesIgnoreArgumentsAndListTheNineteenFields) {
    // Nineteen keys in sorted order; the text pins the API version at 23 and the page size at 30.
    const std::string expected =
        "{apiVersion=23,architecture=native_snapshot,available=true,buildId=palbox-search-api-23,"
        "condenserBulkSelection=true,configurableTabOwnership=true,detailReturnActivation=true,"
        "inspectionSkillAction=true,merchantHookRegistrationByObject=true,nativeResultPublication=true,"
        "pageInterception=true,pageSize=30,pagedHydration=true,panelDetailAction=true,"
        "panelDetailActionPrototype=true,panelDetailActionRefresh=true,releasedExpeditionTabAction=true,"
        "scopedExpeditionActionCapture=true,viewDetailFocusGuard=true}";
    EXPECT_EQ(eval("Capabilities()"), expected);
    // Extra arguments of any type change nothing, since capabilities reads none.
    EXPECT_EQ(eval("Capabilities(1, 'x', nil, {})"), expected);
}

TEST_F(BridgeTest, NowMicrosecondsIsTheSteadyClockInWholeMicroseconds) {
    // Bounds are read with the same clock and division as the function, so a steady clock puts the
    // report between them.
    const std::int64_t before = platform::steady_now_nanoseconds() / 1000;
    // math.type shows the value is stored as a Lua integer, not a float.
    ASSERT_EQ(eval("math.type(Now('ignored'))"), "integer");
    // The returned integer is parsed back from its rendered text.
    const std::int64_t reported = std::stoll(eval("Now()"));
    const std::int64_t after = platform::steady_now_nanoseconds() / 1000;
    EXPECT_LE(before, reported);
    EXPECT_LE(reported, after);
}

TEST_F(BridgeTest, SettingsInputPathFollowsTheEnvironmentVariable) {
    unset_environment("SHIMLOADER_MOD_DIR");
    // Unset and empty both give nil.
    EXPECT_EQ(eval("SettingsPath()"), "nil");
    set_environment("SHIMLOADER_MOD_DIR", "");
    EXPECT_EQ(eval("SettingsPath()"), "nil");
    set_environment("SHIMLOADER_MOD_DIR", "C:\\Mods");
    // Arguments are ignored, and the main suffix is appended to the value as it is.
    EXPECT_EQ(eval("SettingsPath(1, 2)"), "C:\\Mods/quillvane-Lumora/Scripts/LumoraSettingsInput.dll");
    set_environment("SHIMLOADER_MOD_DIR", "D:\\Spiele\\Modordner\xc3\xa9\\");
    // No separator is normalised or removed; a value that already ends in a backslash keeps it
    // before the suffix's slash.
    EXPECT_EQ(eval("SiblingPath()"), "D:\\Spiele\\Modordner\xc3\xa9\\/quillvane-Tarnwick/Scripts/TarnwickSettingsInput.dll")
        << "the suffix is appended as it is, even after a separator";
    // Unsets the variable so that later tests start without it.
    unset_environment("SHIMLOADER_MOD_DIR");
}

TEST(TextConversion, StrictInBothDirections) {
    struct Utf8Case {
        std::string bytes;
        const char* error;  // null: valid
    };
    // Valid inputs must survive a round trip to UTF-16 and back unchanged; invalid ones must throw
    // with the query text.
    const Utf8Case utf8_cases[] = {
        {"", nullptr},
        {"Anubis", nullptr},
        {"\xe3\x82\xa2\xe3\x83\x8c\xe3\x83\x93\xe3\x82\xb9", nullptr},  // アヌビス
        {"\xf0\x9f\x90\x89", nullptr},                                  // a supplementary-plane dragon
        {"\x80", "query is not valid UTF-8"},                           // lone continuation byte
        {"\xc0\xaf", "query is not valid UTF-8"},                       // overlong
        {"\xed\xa0\x80", "query is not valid UTF-8"},                   // encoded surrogate
        {"\xe3\x82", "query is not valid UTF-8"},                       // truncated
        {"\xf4\x90\x80\x80", "query is not valid UTF-8"},               // past U+10FFFF
    };
    for (const Utf8Case& c : utf8_cases) {
        if (c.error) {
            try {
                // Each invalid input must throw before returning; reaching the next line counts as
                // a failure.
                utf8_to_utf16(c.bytes);
                ADD_FAILURE() << "accepted invalid UTF-8 of length " << c.bytes.size();
            } catch (const Error& error) {
                EXPECT_STREQ(error.what(), c.error);
            }
        } else {
            // The round trip checks both directions at once for each valid input.
            EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(c.bytes)), c.bytes);
        }
    }
    // An embedded zero is converted like any other code unit, keeping the length of three.
    EXPECT_EQ(utf8_to_utf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
    // A lone high surrogate, a lone low surrogate, and a high surrogate followed by an ordinary
    // letter are each refused.
    for (std::u16string bad : {std::u16string(1, u'\xD800'), std::u16string(1, u'\xDC00'), std::u16string(u"a\xDBFFz")}) {
        try {
            utf16_to_utf8(bad);
            ADD_FAILURE() << "accepted an unpaired surrogate";
        } catch (const Error& error) {
            // The UTF-16 direction throws its own fixed text, distinct from the UTF-8 one.
            EXPECT_STREQ(error.what(), "wide string is not valid UTF-16");
        }
    }
}

}  // namespace
