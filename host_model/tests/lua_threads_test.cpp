// Registered functions and kept callbacks across Lua threads: a function called from a
// coroutine works on that coroutine, and a callback taken inside a coroutine lives on after the
// coroutine is collected.

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "host_model/model.hpp"
#include "lumora/lua_bridge/arguments.hpp"

namespace {

using host::LuaMadeSimple::Lua;

// The thread each call of `Probe` ran on, and the arguments it saw, as "n:a,b,...".
lua_State* seen_state = nullptr;
std::string seen_arguments;

int probe(const Lua& lua) {
    lua_State* L = lua.get_lua_state();
    seen_state = L;
    const int top = lua_gettop(L);
    seen_arguments = std::to_string(top) + ":";
    for (int i = 1; i <= top; ++i) {
        if (i > 1) seen_arguments += ",";
        seen_arguments += luaL_tolstring(L, i, nullptr);
        lua_pop(L, 1);
    }
    lua.set_integer(top);
    return 1;
}

// Takes its first argument as a kept callback.
std::unique_ptr<lumora::lua::LuaCallbackRef> kept;
int keep(const Lua& lua) {
    kept = std::make_unique<lumora::lua::LuaCallbackRef>(
        lumora::lua::LuaCallbackRef::from_argument(lua.get_lua_state(), 1, "callback must be a function"));
    return 0;
}

class LuaThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_model::reset_world();
        states_ = std::make_unique<host_model::LuaModStates>(false);
        states_->state(0).register_function("Probe", &probe);
        states_->state(0).register_function("Keep", &keep);
        L_ = states_->state(0).get_lua_state();
        seen_state = nullptr;
        seen_arguments.clear();
    }
    void TearDown() override {
        kept.reset();
        states_.reset();
    }

    void run(const char* chunk) {
        ASSERT_EQ(luaL_dostring(L_, chunk), LUA_OK) << lua_tostring(L_, -1);
        lua_settop(L_, 0);
    }

    std::unique_ptr<host_model::LuaModStates> states_;
    lua_State* L_ = nullptr;
};

TEST_F(LuaThreadsTest, AFunctionCalledFromACoroutineRunsOnThatThread) {
    lua_State* co = lua_newthread(L_);
    ASSERT_EQ(luaL_loadstring(co, "local a, b = ... ; return Probe(a, b, 'three')"), LUA_OK);
    lua_pushinteger(co, 1);
    lua_pushstring(co, "two");
    const int main_top = lua_gettop(L_);
    int results = 0;
    ASSERT_EQ(lua_resume(co, L_, 2, &results), LUA_OK) << lua_tostring(co, -1);
    EXPECT_EQ(seen_state, co);
    EXPECT_EQ(seen_arguments, "3:1,two,three");
    ASSERT_EQ(results, 1);
    EXPECT_EQ(lua_tointeger(co, -1), 3);
    EXPECT_EQ(lua_gettop(L_), main_top) << "nothing was pushed onto the main thread";
    lua_settop(L_, 0);

    run("assert(Probe() == 0)");
    EXPECT_EQ(seen_state, L_);
}

TEST_F(LuaThreadsTest, ACallbackTakenInACollectedCoroutineCanStillBeCalled) {
    // The coroutine makes a closure over its own local, hands it to Keep and ends; nothing but
    // the kept reference holds the closure once the coroutine is gone.
    run("local co = coroutine.create(function(base) "
        "  local offset = base * 10 "
        "  Keep(function(x) return x + offset end) "
        "  coroutine.yield() "
        "end) "
        "assert(coroutine.resume(co, 4)) "
        "co = nil");
    ASSERT_TRUE(kept && !kept->empty());
    EXPECT_EQ(kept->state(), L_) << "the reference keeps the main thread, not the coroutine";
    lua_gc(L_, LUA_GCCOLLECT);
    lua_gc(L_, LUA_GCCOLLECT);
    // Heavy allocation after the collection reuses any memory the coroutine left behind.
    run("local t = {} for i = 1, 20000 do t[i] = { i, tostring(i) } end");

    kept->push();
    ASSERT_EQ(lua_type(L_, -1), LUA_TFUNCTION);
    lua_pushinteger(L_, 2);
    ASSERT_EQ(lua_pcall(L_, 1, 1, 0), LUA_OK) << lua_tostring(L_, -1);
    EXPECT_EQ(lua_tointeger(L_, -1), 42);
    lua_settop(L_, 0);

    const int slot = kept->ref();
    kept->reset();
    lua_rawgeti(L_, LUA_REGISTRYINDEX, slot);
    EXPECT_FALSE(lua_isfunction(L_, -1)) << "the registry slot is given back";
    lua_settop(L_, 0);
}

}  // namespace
