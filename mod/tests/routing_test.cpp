// Lua-start routing by Lua mod name: which functions go into which states, and the log line.

#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "host_model/model.hpp"
#include "lumora/sim/environment.hpp"
#include "lumora/mod/palbox_search_mod.hpp"
#include "lumora/mod/registry.hpp"
#include "lumora/sim/game.hpp"
#include "lumora/sim/widgets.hpp"
#include "lumora/snapshot/database.hpp"
#include "lumora/surfaces/interceptors.hpp"

namespace {

using lumora::PalboxSearchMod;

using lumora::sim::set_environment;
using lumora::sim::unset_environment;

// One parameterised case: the Lua mod name handed to on_lua_start, whether a fourth state is
// built, and what must result. That means whether the settings-path global appears in every state,
// which states get the whole registry, and whether exactly one log line is written.
struct Route {
    std::u16string name;
    // Passed to LuaModStates to decide whether a fourth state exists; PrintTo labels the case "4
    // states" or "3 states" from it.
    bool fourth_state;
    bool settings_path;        // LumoraNativeSettingsInputPath in every state
    // Only read when settings_path is true, so cases without the settings global leave it null.
    const char* path_suffix;   // which variant
    // State i (0-based) counts as a search state when the digit '1' + i occurs in this string; an
    // empty string means no state gets the API.
    const char* search_states; // states holding the 49 functions, e.g. "1234", "14"
    bool logs;
};

// Keeps test names readable: a route prints as its Lua mod name.
void PrintTo(const Route& route, std::ostream* out) {
    // Units at or above 0x80 print as '?', so any name stays printable as plain bytes.
    for (char16_t c : route.name) *out << static_cast<char>(c < 0x80 ? c : '?');
    *out << (route.fourth_state ? " (4 states)" : " (3 states)");
}

class RoutingTest : public ::testing::TestWithParam<Route> {
protected:
    // Resets the host model before every case, so no case starts from another case's world.
    void SetUp() override { host_model::reset_world(); }
};

// Counts a global only when it is a function; a global of another type reads as absent. The pushed
// value is popped so repeated calls leave the stack as they found it.
bool has_global(lua_State* L, const char* name) {
    const bool found = lua_getglobal(L, name) == LUA_TFUNCTION;
    lua_pop(L, 1);
    return found;
}

TEST_P(RoutingTest, RegistersWhatTheNameCallsForInOrderAndLogsOnce) {
    const Route& route = GetParam();
    // The settings-path check below expects this directory as the prefix of the returned path.
    set_environment("SHIMLOADER_MOD_DIR", "/mods");
    host_model::LuaModStates states(route.fourth_state);
    PalboxSearchMod mod;
    // The log line is written only once every state that gets the API holds all of it.
    host_model::set_output_listener([&](std::u16string_view) {
        // Runs at the moment of output. LumoraSearchNativeInvalidate is the registry's last entry
        // (the Registry test pins this), so finding it in every search state means registration
        // had finished before the line was written.
        for (int i = 0; i < states.count(); ++i) {
            if (std::string(route.search_states).find(char('1' + i)) != std::string::npos) {
                EXPECT_TRUE(has_global(states.state(i).get_lua_state(), "LumoraSearchNativeInvalidate")) << "state " << i + 1;
            }
        }
    });
    // The first three states plus fourth(), which may be absent when fourth_state is false.
    mod.on_lua_start(route.name, states.state(0), states.state(1), states.state(2), states.fourth());

    for (int i = 0; i < states.count(); ++i) {
        lua_State* L = states.state(i).get_lua_state();
        const bool wants_search = std::string(route.search_states).find(char('1' + i)) != std::string::npos;
        // Each registry function must be present exactly in the search states and absent from
        // every other state, so a wrong digit in search_states fails for every function.
        for (const lumora::lua::LuaFunction& f : lumora::lua_function_registry)
            EXPECT_EQ(has_global(L, f.name), wants_search) << f.name << " in state " << i + 1;
        EXPECT_EQ(has_global(L, "LumoraNativeSettingsInputPath"), route.settings_path) << "state " << i + 1;
        if (route.settings_path) {
            // luaL_dostring leaves the call's result on the stack. For example, the main route
            // expects "/mods" followed by kMain; the pop keeps the stack balanced for the next
            // state.
            luaL_dostring(L, "return LumoraNativeSettingsInputPath()");
            EXPECT_EQ(std::string(lua_tostring(L, -1)), std::string("/mods") + route.path_suffix);
            lua_pop(L, 1);
        }
    }
    const auto& log = host_model::output_lines();
    if (route.logs) {
        // One line, not at least one: a second registration message would fail here.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], u"[LumoraPalboxSearch] Lua bridge registered: " + route.name + u"\n");
    } else {
        EXPECT_TRUE(log.empty());
    }
    // The listener captures states and route by reference, and both die with this test, so it must
    // be removed before returning.
    host_model::set_output_listener(nullptr);
    // Removes the variable again so later tests do not inherit the directory.
    unset_environment("SHIMLOADER_MOD_DIR");
}

// Path suffixes expected after the mod directory; the sibling name gets its own settings path even
// though it registers no search functions and logs nothing.
const char* kMain = "/quillvane-Lumora/Scripts/LumoraSettingsInput.dll";
const char* kSibling = "/quillvane-Tarnwick/Scripts/TarnwickSettingsInput.dll";

// Names must match exactly: the lower-case, trailing-space, lower-case-prefixed and empty names
// register nothing. Cases are named by index because several share a name.
INSTANTIATE_TEST_SUITE_P(
    ByLuaModName, RoutingTest,
    ::testing::Values(Route{u"quillvane-Lumora", true, true, kMain, "1234", true},
                      Route{u"quillvane-Lumora", false, true, kMain, "123", true},
                      Route{u"quillvane-Tarnwick", true, true, kSibling, "", false},
                      Route{u"Lumora", true, false, nullptr, "1234", true},
                      Route{u"LumoraExpeditionSnapshotProbe", true, false, nullptr, "14", false},
                      Route{u"LumoraExpeditionSnapshotProbe", false, false, nullptr, "1", false},
                      Route{u"LumoraFDetailSeamProbe", true, false, nullptr, "14", false},
                      Route{u"lumora", true, false, nullptr, "", false},
                      Route{u"Lumora ", true, false, nullptr, "", false},
                      Route{u"quillvane-lumora", false, false, nullptr, "", false},
                      Route{u"", false, false, nullptr, "", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Records every new global of a state, in the order it is set, through a __newindex on _G.
void record_new_globals(lua_State* L, int state_index, std::vector<std::string>* sink) {
    // Stack: _G, then a new metatable, then the closure's two upvalues (the sink pointer and the
    // 1-based state label). setfield stores the closure as __newindex, setmetatable attaches the
    // metatable to _G, and the final pop drops _G. Only keys not yet in _G reach __newindex, so
    // reassigning an existing global is not recorded.
    lua_pushglobaltable(L);
    lua_createtable(L, 0, 1);
    lua_pushlightuserdata(L, sink);
    lua_pushinteger(L, state_index);
    lua_pushcclosure(
        L,
        [](lua_State* S) -> int {
            auto* out = static_cast<std::vector<std::string>*>(lua_touserdata(S, lua_upvalueindex(1)));
            // Each entry reads "label:name", for example "2:LumoraNativeSettingsInputPath".
            out->push_back(std::to_string(lua_tointeger(S, lua_upvalueindex(2))) + ":" + lua_tostring(S, 2));
            // Arguments are table, key, value at 1..3. rawset stores the global without invoking
            // __newindex again, so the global still exists and the hook does not recurse.
            lua_rawset(S, 1);
            return 0;
        },
        2);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

// Expects the settings path in all four states before any search function, then the whole registry
// in order for state 1, then state 2, and so on. With R registry entries that makes 4 + 4R entries
// in all.
TEST(Registration, SettingsPathFirstThenTheSearchApiInRegistryOrderStateByState) {
    host_model::reset_world();
    set_environment("SHIMLOADER_MOD_DIR", "/mods");
    host_model::LuaModStates states(true);
    std::vector<std::string> order;
    // Labels start at 1 to match the expected strings built below.
    for (int i = 0; i < states.count(); ++i) record_new_globals(states.state(i).get_lua_state(), i + 1, &order);
    PalboxSearchMod mod;
    mod.on_lua_start(u"quillvane-Lumora", states.state(0), states.state(1), states.state(2), states.fourth());

    std::vector<std::string> expected;
    for (int state = 1; state <= 4; ++state) expected.push_back(std::to_string(state) + ":LumoraNativeSettingsInputPath");
    for (int state = 1; state <= 4; ++state)
        for (const lumora::lua::LuaFunction& f : lumora::lua_function_registry)
            expected.push_back(std::to_string(state) + ":" + f.name);
    EXPECT_EQ(order, expected);
    unset_environment("SHIMLOADER_MOD_DIR");
}

// Lua stop by name: the main Lua mods and the snapshot probe reset the snapshot (its published
// index and revision stay); every other name leaves it alone.
TEST(LuaStop, ResetsTheSnapshotOnlyForTheNamesThatOwnIt) {
    struct Case {
        std::u16string name;
        bool resets;
    };
    const Case cases[] = {{u"quillvane-Lumora", true},      {u"Lumora", true},
                          {u"LumoraExpeditionSnapshotProbe", true}, {u"LumoraFDetailSeamProbe", false},
                          {u"quillvane-Tarnwick", false},   {u"lumora", false},
                          {u"SomeOtherMod", false}};
    host_model::reset_world();
    host_model::LuaModStates states(false);
    for (const Case& c : cases) {
        // Every case starts from a fresh database holding one published record, state Ready and
        // generation 7. A reset then shows as Empty and 0, while no reset leaves Ready and 7.
        lumora::snapshot::reset_snapshot_database_for_tests();
        auto& db = lumora::snapshot::snapshot_database();
        lumora::snapshot::SearchRecord record;
        record.stableId = u"ab";
        ASSERT_TRUE(db.index.publish_snapshot({record}));
        db.state = lumora::snapshot::kStateReady;
        db.context.generation = 7;

        PalboxSearchMod mod;
        // The states were built without a fourth, so the fourth argument is null.
        mod.on_lua_stop(c.name, states.state(0), states.state(1), states.state(2), nullptr);
        // Unit-by-unit narrowing, used only for failure messages; every name here is ASCII.
        std::string name(c.name.begin(), c.name.end());
        EXPECT_EQ(db.state, c.resets ? lumora::snapshot::kStateEmpty : lumora::snapshot::kStateReady) << name;
        EXPECT_EQ(db.context.generation, c.resets ? 0 : 7) << name;
        // These hold for every name: a reset clears the state and the generation but keeps the
        // published index at one record and revision 1.
        EXPECT_EQ(db.index.record_count(), 1u) << name << ": the published index survives";
        EXPECT_EQ(db.index.revision(), 1u) << name;
    }
    lumora::snapshot::reset_snapshot_database_for_tests();
}

// The result page interceptor's hold on the game: Lua stop of the main Lua mod releases it (the
// unregistration waits for the next engine tick); destroying the mod removes it at once.
TEST(LuaStop, ReleasesTheResultPageInterceptorAndDestructionTearsItDown) {
    host_model::reset_world();
    const lumora::sim::Game game = lumora::sim::build_game();
    host_model::LuaModStates states(false);
    // Counts the host callbacks owned by the search mod; the interceptor's hook is expected to be
    // one of them.
    auto interceptor_callbacks = [] {
        int n = 0;
        for (const auto& c : host_model::registered_callbacks()) n += c.owner_mod_name == u"LumoraPalboxSearch";
        return n;
    };
    lumora::sim::ResultSurface surface(game);
    auto& interceptor = lumora::surfaces::result_page_interceptor();
    {
        PalboxSearchMod mod;
        ASSERT_TRUE(interceptor.bind(surface.widget()));
        mod.on_lua_stop(u"quillvane-Tarnwick", states.state(0), states.state(1), states.state(2), nullptr);
        EXPECT_TRUE(interceptor.bound()) << "another Lua mod's stop releases nothing";
        mod.on_lua_stop(u"quillvane-Lumora", states.state(0), states.state(1), states.state(2), nullptr);
        EXPECT_FALSE(interceptor.bound());
        // Unbound but with a pending cleanup id: the callback is still registered until the host
        // ticks once.
        EXPECT_NE(interceptor.cleanup_callback_id(), 0u) << "the unregistration waits for the next tick";
        host_model::tick();
        EXPECT_EQ(interceptor_callbacks(), 0);

        // Binds again so that destruction is tested while a hook is live.
        ASSERT_TRUE(interceptor.bind(surface.widget()));
        EXPECT_GT(interceptor_callbacks(), 0);
    }
    EXPECT_FALSE(interceptor.bound());
    EXPECT_EQ(interceptor_callbacks(), 0) << "destruction removes the hook at once, without a tick";
    // result_page_interceptor returns a shared instance, so it is reset for later tests.
    lumora::surfaces::reset_interceptors_for_tests();
}

TEST(Registry, HoldsFortyNineUniquelyNamedFunctionsBeginningWithTheApiPrefix) {
    std::set<std::string> names;
    for (const auto& f : lumora::lua_function_registry) {
        // rfind with position 0 only matches at the start, so this is a prefix test.
        EXPECT_EQ(std::string(f.name).rfind("LumoraSearchNative", 0), 0u) << f.name;
        names.insert(f.name);
    }
    // The set drops duplicates, so a repeated name makes its size fall short of
    // kSearchFunctionCount.
    EXPECT_EQ(names.size(), lumora::kSearchFunctionCount);
    // Order is pinned at both ends and in the middle because registration follows registry order
    // and the log check relies on the last entry.
    EXPECT_STREQ(lumora::lua_function_registry.front().name, "LumoraSearchNativeCapabilities");
    EXPECT_STREQ(lumora::lua_function_registry[28].name, "LumoraSearchNativeNowMicroseconds");
    EXPECT_STREQ(lumora::lua_function_registry.back().name, "LumoraSearchNativeInvalidate");
}

}  // namespace
