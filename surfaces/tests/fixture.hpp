#pragma once
// A world with the simulated game, the process-wide snapshot, query cache and interceptors
// reset, and a Palbox whose first creatures carry a nickname a name query finds.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lumora/testing/error_text.hpp"
#include "host_model/model.hpp"
#include "lumora/core/error.hpp"
#include "lumora/query/query.hpp"
#include "lumora/sim/game.hpp"
#include "lumora/sim/palbox.hpp"
#include "lumora/sim/widgets.hpp"
#include "lumora/snapshot/build.hpp"
#include "lumora/snapshot/database.hpp"
#include "lumora/snapshot/storage.hpp"
#include "lumora/surfaces/interceptors.hpp"

namespace surfaces_test {

using namespace host_model;
using lumora::sim::ResultSurface;

using lumora::testing::error_text;

class SurfaceWorld : public ::testing::Test {
public:
    void SetUp() override {
        reset_world();
        game = lumora::sim::build_game();
        reset_all();
    }
    void TearDown() override { reset_all(); }

    static void reset_all() {
        lumora::surfaces::reset_interceptors_for_tests();
        lumora::snapshot::reset_snapshot_database_for_tests();
        lumora::query::reset_query_cache_for_tests();
    }

    // A fully occupied box of `slots` slots whose first `tagged` creatures are named "Tagged<i>",
    // built into the snapshot with generation 1.
    lumora::sim::Palbox& build_box(int slots, int tagged) {
        lumora::sim::PalboxOptions options;
        options.slots = slots;
        options.occupied = 1.0;
        box = std::make_unique<lumora::sim::Palbox>(game, options);
        for (int i = 0; i < tagged; ++i) {
            const std::string name = "Tagged" + std::to_string(i);
            box->rename(i, std::u16string(name.begin(), name.end()));
        }
        auto& db = lumora::snapshot::snapshot_database();
        lumora::snapshot::start_build(db, box->storage(), box->world_context(), box->hud_service(), 1, "en", 0, true);
        for (int steps = 0; db.state == lumora::snapshot::kStateBuilding && steps < 100000; ++steps)
            lumora::snapshot::run_step(db, 1, 2000, box->database());
        EXPECT_EQ(db.state, lumora::snapshot::kStateReady);
        return *box;
    }

    std::int64_t revision() const { return static_cast<std::int64_t>(lumora::snapshot::snapshot_database().index.revision()); }

    lumora::sim::Game game;
    std::unique_ptr<lumora::sim::Palbox> box;
};

}  // namespace surfaces_test
