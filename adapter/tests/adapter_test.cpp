// The replacement host's adapter over the mod core's entry table: the handshake both ways, the
// forwarding of Lua start and stop, and what the core's detach leaves loaded.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "host/core_entry.h"
#include "host_model/model.hpp"
#include "lumora/adapter/core_adapter.hpp"

namespace {

using lumora::adapter::start_mod_on;

bool has_global(lua_State* L, const char* name) {
    const bool found = lua_getglobal(L, name) == LUA_TFUNCTION;
    lua_pop(L, 1);
    return found;
}

class AdapterTest : public ::testing::Test {
protected:
    void SetUp() override { host_model::reset_world(); }
    void TearDown() override { host_model::reset_world(); }
};

TEST_F(AdapterTest, ForwardsLuaStartAndStopToTheCoreAndCarriesItsDescription) {
    host::CppUserModBase* mod = start_mod_on(lumora_core_entry());
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(mod->ModName, u"LumoraPalboxSearch");
    EXPECT_EQ(mod->ModVersion, u"1.0.0");
    EXPECT_EQ(mod->ModDescription, u"Native Palbox search snapshot and query engine");
    EXPECT_EQ(mod->ModAuthors, u"quillvane");

    host_model::LuaModStates states(true);
    mod->on_lua_start(u"Lumora", states.state(0), states.state(1), states.state(2), states.fourth());
    for (int i = 0; i < states.count(); ++i)
        EXPECT_TRUE(has_global(states.state(i).get_lua_state(), "LumoraSearchNativeQuery")) << "state " << i + 1;
    EXPECT_EQ(host_model::output_lines().back(), u"[LumoraPalboxSearch] Lua bridge registered: Lumora\n");

    lua_State* L = states.state(0).get_lua_state();
    ASSERT_EQ(luaL_dostring(L, "return LumoraSearchNativeCapabilities()"), LUA_OK);
    EXPECT_EQ(lua_type(L, -1), LUA_TTABLE) << "a call through the core answers in its own shape";
    lua_settop(L, 0);

    mod->on_lua_stop(u"Lumora", states.state(0), states.state(1), states.state(2), states.fourth());
    delete mod;
    EXPECT_TRUE(host_model::registered_callbacks().empty());
}

// A core is attached to one mod at a time; after the mod goes it can be attached again.
TEST_F(AdapterTest, RefusesASecondAttachUntilTheFirstModIsGone) {
    host::CppUserModBase* first = start_mod_on(lumora_core_entry());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(start_mod_on(lumora_core_entry()), nullptr);
    EXPECT_EQ(host_model::output_lines().back(), u"[Lumora] Core refused to attach; mod not started\n");
    delete first;
    host::CppUserModBase* again = start_mod_on(lumora_core_entry());
    EXPECT_NE(again, nullptr);
    delete again;
}

// Either side refuses a table older or smaller than its own, says so in the log and starts
// nothing; the real tables work afterwards.
TEST_F(AdapterTest, EachSideRefusesAnOlderOrSmallerTable) {
    struct Case {
        const char* what;
        uint32_t size_less;
        uint32_t version_less;
    };
    const Case cases[] = {{"older", 0, 1}, {"smaller", 8, 0}};
    for (const Case& c : cases) {
        LumoraCoreEntry core = *lumora_core_entry();
        core.size -= c.size_less;
        core.version -= c.version_less;
        EXPECT_EQ(start_mod_on(&core), nullptr) << c.what;
        const std::u16string& line = host_model::output_lines().back();
        EXPECT_EQ(line.rfind(u"[Lumora] Core entry table refused: version ", 0), 0u) << c.what;

        LumoraHostOperations host = *lumora_replacement_host_operations();
        host.size -= c.size_less;
        host.version -= c.version_less;
        EXPECT_EQ(lumora_core_entry()->attach(&host), 0) << c.what;
        EXPECT_EQ(host_model::output_lines().back().rfind(u"[Lumora] Host operation table refused: version ", 0), 0u)
            << c.what;
    }
    host::CppUserModBase* mod = start_mod_on(lumora_core_entry());
    EXPECT_NE(mod, nullptr);
    delete mod;
}

TEST_F(AdapterTest, ACoreLibraryThatIsNotThereIsAReasonNotACrash) {
    static const char anchor = 0;
    std::string error;
    EXPECT_EQ(lumora::adapter::load_core_beside(&anchor, "NoSuchCoreLibrary.bin", error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
