/*
 * Test fixture for snapshot builds. SetUp resets the host world, builds the game, then clears the
 * process-wide snapshot database. Each test makes its Palboxes through the fixture, which owns
 * them. begin calls start_build, and finish calls run_step until the build leaves the building
 * state. expected_record derives a box's wanted record, and describe renders a record for failure
 * messages.
 */
#pragma once
// A world with the simulated game and one Palbox per test, the process-wide database reset, and
// helpers that drive Begin and Step the way the Lua side does.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lumora/testing/error_text.hpp"
#include "host_model/model.hpp"
#include "lumora/core/error.hpp"
#include "lumora/sim/game.hpp"
#include "lumora/sim/palbox.hpp"
#include "lumora/snapshot/build.hpp"
#include "lumora/snapshot/database.hpp"
#include "lumora/snapshot/storage.hpp"

namespace snapshot_test {

using namespace lumora::snapshot;
using lumora::sim::Palbox;
using lumora::sim::PalboxOptions;

// Only the slot count is required; occupancy defaults to 0.85 and the seed to 1, so equal
// arguments give equal boxes.
inline PalboxOptions options(int slots, double occupied = 0.85, std::uint32_t seed = 1) {
    PalboxOptions o;
    o.slots = slots;
    o.occupied = occupied;
    o.seed = seed;
    return o;
}

using lumora::testing::error_text;

class SnapshotWorld : public ::testing::Test {
public:
    void SetUp() override {
        host_model::reset_world();
        game = lumora::sim::build_game();
        // The database is reset after the game is rebuilt, so no index or state from an earlier
        // test survives into this one.
        reset_snapshot_database_for_tests();
    }
    // Resetting again here keeps this test's build from leaking into later tests in the same
    // process.
    void TearDown() override { reset_snapshot_database_for_tests(); }

    Palbox& make_box(const PalboxOptions& o) {
        // Boxes are held by unique_ptr, so references returned earlier stay valid when the vector
        // grows.
        boxes.push_back(std::make_unique<Palbox>(game, o));
        return *boxes.back();
    }

    void begin(Palbox& box, std::int64_t generation = 1, const std::string& culture = "en", std::int32_t expected_pages = 0,
               bool active = true) {
        start_build(db, box.storage(), box.world_context(), box.hud_service(), generation, culture, expected_pages, active);
    }

    // Steps with the largest budget until the build leaves "building"; returns the step count.
    int finish(Palbox& box, std::int64_t generation = 1) {
        int steps = 0;
        // The 100000-step cap stops a build that never leaves building from hanging the test; it
        // then returns 100000.
        while (db.state == kStateBuilding && steps < 100000) {
            run_step(db, generation, 2000, box.database());
            ++steps;
        }
        return steps;
    }

    void build(Palbox& box, std::int64_t generation = 1, const std::string& culture = "en", bool active = true) {
        begin(box, generation, culture, 0, active);
        finish(box, generation);
    }

    // Bound once to the process-wide database, so tests that call snapshot_database() see the same
    // object.
    SnapshotDatabase& db = snapshot_database();
    lumora::sim::Game game;
    std::vector<std::unique_ptr<Palbox>> boxes;
};

// The record a build must publish for flat slot `i` of `box`, from the Palbox's own truth.
inline SearchRecord expected_record(const Palbox& box, int i, int slots_per_page, bool active) {
    const auto truth = box.creature(i);
    SearchRecord r;
    r.stableId = truth->stable_id;
    // Pages are 0-based and slots 1-based: with 30 slots a page, i = 65 gives page 2, slot 6.
    r.page = i / slots_per_page;
    r.slotIndex = i % slots_per_page + 1;
    RecordTexts texts;
    texts.numberText = truth->number_text;
    texts.speciesNames = truth->species_names;
    texts.nickname = truth->nickname;
    texts.partnerTexts = truth->partner_texts;
    // Active skill names are published only for an active build; otherwise they stay empty.
    if (active) texts.activeSkillNames = truth->active_skill_names;
    texts.passiveSkillNames = truth->passive_skill_names;
    r.set_texts(texts);
    r.matchesFilter = truth->matches_filter;
    return r;
}

inline std::string describe(const SearchRecord& r) {
    auto list = [](const TextList& l) {
        std::string out = "[";
        // Each element is followed by "|", so empty elements and empty lists print differently.
        for (std::u16string_view e : l) out += host_model::narrow(std::u16string(e)) + "|";
        return out + "]";
    };
    return host_model::narrow(r.stableId.text()) + " p" + std::to_string(r.page) + " s" + std::to_string(r.slotIndex) +
           " #" + host_model::narrow(std::u16string(r.numberText())) + " " + list(r.speciesNames()) + " '" +
           host_model::narrow(std::u16string(r.nickname())) + "' " + list(r.partnerTexts()) +
           list(r.activeSkillNames()) + list(r.passiveSkillNames()) + (r.matchesFilter ? " match" : " no-match");
}

}  // namespace snapshot_test
