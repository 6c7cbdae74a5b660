// The published index on its own: digests, sort order, publication and update in place.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumora/snapshot/search_index.hpp"

namespace lumora::snapshot {
namespace {

SearchRecord record(std::u16string id, std::int32_t page, std::int32_t slot) {
    SearchRecord r;
    r.stableId = std::move(id);
    r.page = page;
    r.slotIndex = slot;
    return r;
}

std::vector<SearchRecord> one(SearchRecord r) {
    std::vector<SearchRecord> list;
    list.push_back(std::move(r));
    return list;
}

TEST(Digests, EmptyIndexHashesTheZeroCount) {
    const std::vector<SearchRecord> none;
    EXPECT_EQ(digest_text(topology_digest(none)), "4d25767f9dce13f5");
    EXPECT_EQ(digest_text(content_digest(none)), "4d25767f9dce13f5");
    EXPECT_EQ(digest_text(SearchIndex{}.content_digest()), "4d25767f9dce13f5");
}

TEST(Digests, OneRecordAndItsFilterByte) {
    std::vector<SearchRecord> records = one(record(u"ab", 0, 1));
    EXPECT_EQ(digest_text(topology_digest(records)), "fd8f13fe45364ed4");
    EXPECT_EQ(digest_text(content_digest(records)), "6db836064049a26f");
    records[0].matchesFilter = false;
    EXPECT_EQ(digest_text(topology_digest(records)), "fd8f13fe45364ed4");
    EXPECT_EQ(digest_text(content_digest(records)), "6db835064049a0bc");
}

// Every content field reaches the content digest, and none but stableId/page/slotIndex reaches
// the topology digest.
TEST(Digests, EachFieldFeedsTheRightDigest) {
    const std::vector<SearchRecord> base = one(record(u"ab", 0, 1));
    const std::uint64_t topology = topology_digest(base), content = content_digest(base);
    struct Case {
        const char* field;
        void (*change)(SearchRecord&);
        bool topology_changes;
    };
    const Case cases[] = {
        {"stableId", [](SearchRecord& r) { r.stableId = u"ac"; }, true},
        {"page", [](SearchRecord& r) { r.page = 1; }, true},
        {"slotIndex", [](SearchRecord& r) { r.slotIndex = 2; }, true},
        {"numberText", [](SearchRecord& r) { r.numberText = u"7\n007"; }, false},
        {"speciesNames", [](SearchRecord& r) { r.speciesNames = {u"x"}; }, false},
        {"nickname", [](SearchRecord& r) { r.nickname = u"n"; }, false},
        {"partnerTexts", [](SearchRecord& r) { r.partnerTexts = {u""}; }, false},
        {"activeSkillNames", [](SearchRecord& r) { r.activeSkillNames = {u"a"}; }, false},
        {"passiveSkillNames", [](SearchRecord& r) { r.passiveSkillNames = {u"p"}; }, false},
    };
    for (const Case& c : cases) {
        std::vector<SearchRecord> changed = base;
        c.change(changed[0]);
        EXPECT_NE(content_digest(changed), content) << c.field;
        EXPECT_EQ(topology_digest(changed) != topology, c.topology_changes) << c.field;
    }
}

// A code unit above 0xff is hashed as its low byte, high byte, 0, 0: the digest of a text with
// U+3042 differs from one with U+0042 and from one with U+4230.
TEST(Digests, CodeUnitsAreLittleEndianWords) {
    auto digest_of = [](std::u16string name) {
        std::vector<SearchRecord> records = one(record(u"ab", 0, 1));
        records[0].nickname = std::move(name);
        return content_digest(records);
    };
    EXPECT_NE(digest_of(u"\u3042"), digest_of(u"\u0042"));
    EXPECT_NE(digest_of(u"\u3042"), digest_of(u"\u4230"));
    DigestStream manual;
    manual.byte(0x42);
    manual.byte(0x30);
    manual.byte(0);
    manual.byte(0);
    DigestStream word;
    word.u32(0x3042);
    EXPECT_EQ(manual.value(), word.value());
}

TEST(NumberText, DecimalLineFeedPadded) {
    EXPECT_EQ(number_text(7), u"7\n007");
    EXPECT_EQ(number_text(42), u"42\n042");
    EXPECT_EQ(number_text(123), u"123\n123");
    EXPECT_EQ(number_text(1234), u"1234\n1234");
}

TEST(Publish, SortsByPageSlotThenStableIdStably) {
    SearchIndex index;
    std::vector<SearchRecord> records;
    records.push_back(record(u"c", 1, 2));
    records.push_back(record(u"b", 0, 5));
    records.push_back(record(u"a", 1, 1));
    ASSERT_TRUE(index.publish_snapshot(std::move(records)));
    ASSERT_EQ(index.record_count(), 3u);
    EXPECT_EQ(index.records()[0].stableId, u"b");
    EXPECT_EQ(index.records()[1].stableId, u"a");
    EXPECT_EQ(index.records()[2].stableId, u"c");
    EXPECT_EQ(index.revision(), 1u);
    EXPECT_EQ(index.find(u"a"), 1u);
    EXPECT_EQ(index.find(u"c"), 2u);
    EXPECT_EQ(index.find(u"zz"), std::nullopt);

    // Same coordinate: code unit order, a prefix first, units compared unsigned.
    std::vector<SearchRecord> same;
    same.push_back(record(u"\uffffa", 0, 1));
    same.push_back(record(u"ab", 0, 1));
    same.push_back(record(u"a", 0, 1));
    same.push_back(record(u"B", 0, 1));
    ASSERT_TRUE(index.publish_snapshot(std::move(same)));
    EXPECT_EQ(index.records()[0].stableId, u"B");
    EXPECT_EQ(index.records()[1].stableId, u"a");
    EXPECT_EQ(index.records()[2].stableId, u"ab");
    EXPECT_EQ(index.records()[3].stableId, u"\uffffa");
    EXPECT_EQ(index.revision(), 2u);
}

TEST(Publish, EqualListKeepsTheRevisionAndBadListsChangeNothing) {
    SearchIndex index;
    auto good = [] {
        std::vector<SearchRecord> r;
        r.push_back(record(u"x", 0, 1));
        r.push_back(record(u"y", 0, 2));
        return r;
    };
    ASSERT_TRUE(index.publish_snapshot(good()));
    ASSERT_EQ(index.revision(), 1u);
    const std::uint64_t content = index.content_digest();

    EXPECT_TRUE(index.publish_snapshot(good()));
    EXPECT_EQ(index.revision(), 1u);

    struct Case {
        const char* name;
        std::vector<SearchRecord> records;
    };
    std::vector<Case> bad;
    bad.push_back({"shared stableId", {record(u"x", 0, 1), record(u"x", 3, 1)}});
    bad.push_back({"empty stableId", {record(u"z", 0, 1), record(u"", 0, 2)}});
    for (Case& c : bad) {
        EXPECT_FALSE(index.publish_snapshot(std::move(c.records))) << c.name;
        EXPECT_EQ(index.revision(), 1u) << c.name;
        EXPECT_EQ(index.record_count(), 2u) << c.name;
        EXPECT_EQ(index.content_digest(), content) << c.name;
        EXPECT_EQ(index.find(u"y"), 1u) << c.name;
    }

    // A different list replaces, and the empty list is a valid publication too.
    std::vector<SearchRecord> changed = good();
    changed[1].matchesFilter = false;
    EXPECT_TRUE(index.publish_snapshot(std::move(changed)));
    EXPECT_EQ(index.revision(), 2u);
    EXPECT_TRUE(index.publish_snapshot({}));
    EXPECT_EQ(index.revision(), 3u);
    EXPECT_EQ(index.record_count(), 0u);
    EXPECT_EQ(index.find(u"x"), std::nullopt);
}

TEST(UpdateInPlace, ReportsEachChangeAndRaisesTheRevisionOncePerCall) {
    SearchIndex index;
    std::vector<SearchRecord> records;
    records.push_back(record(u"a", 0, 1));
    records.push_back(record(u"b", 0, 2));
    records[1].nickname = u"old";
    records[1].activeSkillNames = {u"Fang"};
    records[1].matchesFilter = false;
    ASSERT_TRUE(index.publish_snapshot(std::move(records)));
    ASSERT_EQ(index.revision(), 1u);

    UpdateResult missing = index.update_in_place(u"nobody", u"x", {}, {});
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(index.revision(), 1u);

    UpdateResult same = index.update_in_place(u"b", u"old", {u"Fang"}, {});
    EXPECT_TRUE(same.found);
    EXPECT_FALSE(same.changedName || same.changedActive || same.changedPassive);
    EXPECT_EQ(index.revision(), 1u);

    UpdateResult both = index.update_in_place(u"b", u"new", {u"Fang"}, {u"Brave"});
    EXPECT_TRUE(both.found && both.changedName && both.changedPassive);
    EXPECT_FALSE(both.changedActive);
    EXPECT_EQ(index.revision(), 2u);
    const SearchRecord& b = index.records()[1];
    EXPECT_EQ(b.nickname, u"new");
    EXPECT_EQ(b.passiveSkillNames, std::vector<std::u16string>{u"Brave"});
    EXPECT_FALSE(b.matchesFilter);
    EXPECT_EQ(b.slotIndex, 2);

    UpdateResult active = index.update_in_place(u"b", u"new", {}, {u"Brave"});
    EXPECT_TRUE(active.changedActive);
    EXPECT_FALSE(active.changedName || active.changedPassive);
    EXPECT_EQ(index.revision(), 3u);
}

}  // namespace
}  // namespace lumora::snapshot

#include "lumora/snapshot/database.hpp"

namespace lumora::snapshot {
namespace {

TEST(Database, ResetKeepsIndexCultureAndCachesFailKeepsContext) {
    SnapshotDatabase db;
    std::vector<SearchRecord> published;
    published.push_back(record(u"a", 0, 1));
    ASSERT_TRUE(db.index.publish_snapshot(std::move(published)));
    db.state = kStateBuilding;
    db.context.generation = 9;
    db.context.culture = "ja";
    db.context.slots_per_page = 12;
    db.context.total_slots = 40;
    db.context.processed_slots = 7;
    db.counters.passive_values = 3;
    db.records.push_back(record(u"b", 0, 2));
    db.slot_table.resize(40);
    db.missing_pages = {2};
    db.holds_record = true;
    db.hydration.record = record(u"c", 0, 3);
    db.localized_name_cache.emplace(u"Foxparks", u"name");
    db.nickname_hints.emplace(u"a", u"n");
    db.timing.step_count = 5;
    db.active_requested = db.default_filter = db.active_skills_ready = true;

    db.fail_build("storage_changed_during_build");
    EXPECT_STREQ(state_word(db.state), "unavailable");
    EXPECT_EQ(db.reason, "storage_changed_during_build");
    EXPECT_TRUE(db.records.empty());
    EXPECT_FALSE(db.holds_record);
    EXPECT_EQ(db.context.generation, 9);
    EXPECT_EQ(db.slot_table.size(), 40u);
    EXPECT_EQ(db.missing_pages.size(), 1u);
    EXPECT_EQ(db.counters.passive_values, 3);
    EXPECT_EQ(db.nickname_hints.size(), 1u);

    db.reset_database();
    EXPECT_STREQ(state_word(db.state), "empty");
    EXPECT_EQ(db.context.generation, 0);
    EXPECT_EQ(db.context.slots_per_page, 30);
    EXPECT_EQ(db.context.total_slots, 0);
    EXPECT_EQ(db.context.processed_slots, 0);
    EXPECT_EQ(db.counters.passive_values, 0);
    EXPECT_TRUE(db.slot_table.empty() && db.missing_pages.empty() && db.reason.empty());
    EXPECT_TRUE(db.nickname_hints.empty());
    EXPECT_EQ(db.timing.step_count, 0u);
    EXPECT_FALSE(db.active_requested || db.default_filter || db.active_skills_ready);
    EXPECT_EQ(db.context.culture, "ja");
    EXPECT_EQ(db.localized_name_cache.size(), 1u);
    EXPECT_EQ(db.index.revision(), 1u);
    EXPECT_EQ(db.index.record_count(), 1u);
}

TEST(Database, StateWords) {
    const std::pair<std::int32_t, const char*> words[] = {
        {0, "empty"}, {1, "hydration_required"}, {2, "building"}, {3, "ready"}, {4, "unavailable"}, {5, "unavailable"}, {-1, "unavailable"}};
    for (const auto& [value, word] : words) EXPECT_STREQ(state_word(value), word) << value;
}

}  // namespace
}  // namespace lumora::snapshot
