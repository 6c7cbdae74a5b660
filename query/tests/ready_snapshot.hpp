#pragma once
// A test fixture for the query's Lua function: a snapshot database made "ready" over given
// records, the Lua states to call the function from, and everything the query keeps between
// calls forgotten before and after each test.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host_model/model.hpp"
#include "lumora/query/query.hpp"
#include "lumora/snapshot/database.hpp"

namespace lumora::query_tests {

class ReadySnapshotTest : public ::testing::Test {
protected:
    // Publishes `records` into a fresh database, ready for queries of `generation` in every
    // category, and makes three Lua states (the host's, without a hook state).
    void make_ready(std::vector<lumora::snapshot::SearchRecord> records, std::int64_t generation) {
        lumora::snapshot::reset_snapshot_database_for_tests();
        lumora::query::reset_query_cache_for_tests();
        auto& db = lumora::snapshot::snapshot_database();
        ASSERT_TRUE(db.index.publish_snapshot(std::move(records)));
        db.state = lumora::snapshot::kStateReady;
        db.context.generation = generation;
        db.active_skills_ready = true;
        states_ = std::make_unique<host_model::LuaModStates>(false);
    }
    void TearDown() override {
        states_.reset();
        lumora::snapshot::reset_snapshot_database_for_tests();
        lumora::query::reset_query_cache_for_tests();
    }

    std::unique_ptr<host_model::LuaModStates> states_;
};

}  // namespace lumora::query_tests
