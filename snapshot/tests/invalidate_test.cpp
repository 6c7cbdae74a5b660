// Invalidate off the game thread: the reset is only requested there, and the game thread applies
// it at its next snapshot call, before any other snapshot work.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <lua.hpp>

#include "fixture.hpp"
#include "host/lua.hpp"
#include "lumora/snapshot/lua_api.hpp"

namespace snapshot_test {
namespace {

// LumoraSearchNativeInvalidate's body run in a Lua state of the calling thread; its one result.
bool invalidate_through_lua() {
    std::unique_ptr<lua_State, void (*)(lua_State*)> state(luaL_newstate(), &lua_close);
    const host::LuaMadeSimple::Lua lua(state.get());
    const int results = lua_api::invalidate(lua);
    return results == 1 && lua_type(state.get(), -1) == LUA_TBOOLEAN && lua_toboolean(state.get(), -1);
}

class InvalidateOffGameThread : public SnapshotWorld {};

TEST_F(InvalidateOffGameThread, TheGameThreadAppliesTheRequestAtItsNextSnapshotCall) {
    const std::function<void(const std::function<void()>&)> ways_off[] = {
        [](const std::function<void()>& work) { std::thread(work).join(); },
        [](const std::function<void()>& work) {
            host_model::override_game_thread(false);
            work();
            host_model::override_game_thread(std::nullopt);
        },
    };
    Palbox& box = make_box(options(60));
    for (const auto& off : ways_off) {
        build(box);
        ASSERT_STREQ(state_word(db.state), "ready");
        const std::uint64_t serial = db.build_serial;
        const std::uint64_t revision = db.index.revision();
        const std::size_t records = db.index.record_count();

        bool answered = false;
        off([&] { answered = invalidate_through_lua(); });
        EXPECT_TRUE(answered) << "Invalidate answers true off the game thread too";
        EXPECT_TRUE(reset_requested());
        EXPECT_STREQ(state_word(db.state), "ready") << "nothing is reset off the game thread";
        EXPECT_EQ(db.build_serial, serial);

        SnapshotDatabase& applied = snapshot_database();
        EXPECT_EQ(&applied, &db);
        EXPECT_FALSE(reset_requested());
        EXPECT_STREQ(state_word(db.state), "empty");
        EXPECT_EQ(db.build_serial, serial + 1);
        EXPECT_EQ(db.index.revision(), revision) << "the reset keeps the published index";
        EXPECT_EQ(db.index.record_count(), records);
        snapshot_database();
        EXPECT_EQ(db.build_serial, serial + 1) << "a request is applied once";
    }
}

TEST_F(InvalidateOffGameThread, ARequestIsNotAppliedOffTheGameThread) {
    Palbox& box = make_box(options(30));
    build(box);
    const std::uint64_t serial = db.build_serial;
    request_reset();
    std::thread([] { snapshot_database(); }).join();
    EXPECT_TRUE(reset_requested());
    EXPECT_EQ(db.build_serial, serial);
    snapshot_database();
    EXPECT_FALSE(reset_requested());
    EXPECT_EQ(db.build_serial, serial + 1);
}

// The game thread builds step after step while another thread invalidates: the request is all
// they share. Builds run through snapshot_database() as the Lua functions do, so every request
// is applied between two pieces of work, never during one.
TEST_F(InvalidateOffGameThread, BuildsGoOnWhileAnotherThreadInvalidates) {
    Palbox& box = make_box(options(120));
    std::atomic<bool> stop{false};
    std::atomic<int> requests{0};
    std::thread invalidator([&] {
        while (!stop.load()) {
            if (invalidate_through_lua()) requests.fetch_add(1);
            std::this_thread::yield();
        }
    });
    int begins = 0;
    for (int i = 0; i < 400 || requests.load() == 0; ++i) {
        SnapshotDatabase& d = snapshot_database();
        if (d.state == kStateBuilding) {
            run_step(d, 1, 50, box.database());
        } else {
            start_build(d, box.storage(), box.world_context(), box.hud_service(), 1, "en", 0, true);
            ++begins;
        }
    }
    stop.store(true);
    invalidator.join();
    snapshot_database();
    EXPECT_FALSE(reset_requested());
    EXPECT_GT(requests.load(), 0);
    EXPECT_GT(begins, 0);
    build(box);
    EXPECT_STREQ(state_word(db.state), "ready") << "the database builds as before";
}

}  // namespace
}  // namespace snapshot_test
