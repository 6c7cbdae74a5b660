// The published index on its own: digests, sort order, publication, update in place and patches.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "folded_view.hpp"
#include "lumora/snapshot/search_index.hpp"

namespace lumora::snapshot {
namespace {

// Builds a record with only its stable id, page and slot index set; every other field keeps its
// default.
SearchRecord record(std::u16string id, std::int32_t page, std::int32_t slot) {
    SearchRecord r;
    r.stableId = std::move(id);
    r.page = page;
    r.slotIndex = slot;
    return r;
}

// Builds a list of one record, moved in.
std::vector<SearchRecord> one(SearchRecord r) {
    std::vector<SearchRecord> list;
    list.push_back(std::move(r));
    return list;
}

TEST(Digests, EmptyIndexHashesTheZeroCount) {
    const std::vector<SearchRecord> none;
    // Both digests of the empty list hash only the count of zero, so they agree, and a default
    // index reports the same content digest.
    EXPECT_EQ(digest_text(topology_digest(none)), "4d25767f9dce13f5");
    EXPECT_EQ(digest_text(content_digest(none)), "4d25767f9dce13f5");
    EXPECT_EQ(digest_text(SearchIndex{}.content_digest()), "4d25767f9dce13f5");
}

TEST(Digests, OneRecordAndItsFilterByte) {
    std::vector<SearchRecord> records = one(record(u"ab", 0, 1));
    EXPECT_EQ(digest_text(topology_digest(records)), "fd8f13fe45364ed4");
    EXPECT_EQ(digest_text(content_digest(records)), "6db836064049a26f");
    // Turning the filter answer off changes the content digest and leaves the topology digest
    // alone.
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
    // Each case changes one field of a copy of base. The three coordinates must move the topology
    // digest, while the texts move only the content digest. partnerTexts becomes a list of one
    // empty text, which must still differ from the empty list.
    const Case cases[] = {
        {"stableId", [](SearchRecord& r) { r.stableId = u"ac"; }, true},
        {"page", [](SearchRecord& r) { r.page = 1; }, true},
        {"slotIndex", [](SearchRecord& r) { r.slotIndex = 2; }, true},
        {"numberText", [](SearchRecord& r) { r.set_number_text(u"7\n007"); }, false},
        {"speciesNames", [](SearchRecord& r) { r.set_species_names({u"x"}); }, false},
        {"nickname", [](SearchRecord& r) { r.set_nickname(u"n"); }, false},
        {"partnerTexts", [](SearchRecord& r) { r.set_partner_texts({u""}); }, false},
        {"activeSkillNames", [](SearchRecord& r) { r.set_active_skill_names({u"a"}); }, false},
        {"passiveSkillNames", [](SearchRecord& r) { r.set_passive_skill_names({u"p"}); }, false},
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
    // The record is the same each time and only the nickname differs, so the digests differ only
    // through the units fed.
    auto digest_of = [](std::u16string name) {
        std::vector<SearchRecord> records = one(record(u"ab", 0, 1));
        records[0].set_nickname(name);
        return content_digest(records);
    };
    EXPECT_NE(digest_of(u"\u3042"), digest_of(u"\u0042"));
    EXPECT_NE(digest_of(u"\u3042"), digest_of(u"\u4230"));
    // u32 writes its four bytes low first: 0x3042 gives 0x42, 0x30, 0, 0, the bytes fed here by
    // hand. U+4230 would give 0x30 and 0x42 in the other order.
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
    // The result is the number in decimal, a line feed, then the number again padded with zeros to
    // at least three digits. 42 gives 42, line feed, 042; 1234 gives 1234 twice.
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
    // The records come in the order c, b, a. b is on page 0 and goes first; on page 1, a at slot 1
    // comes before c at slot 2. find answers the position after sorting.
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
    // All four share page 0 and slot 1, so the stable id decides. "B" (0x42) comes before "a"
    // (0x61), "a" comes before "ab" as its prefix, and the text led by U+FFFF comes last, as
    // unsigned units rank it.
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

    // An equal list is accepted but publishes nothing new, so the revision stays at 1.
    EXPECT_TRUE(index.publish_snapshot(good()));
    EXPECT_EQ(index.revision(), 1u);

    struct Case {
        const char* name;
        std::vector<SearchRecord> records;
    };
    std::vector<Case> bad;
    // Two records with one stable id are refused even at different coordinates, and an empty
    // stable id is refused too. Each refusal leaves the earlier publication whole: its count,
    // digest, revision and positions.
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
    // Only the filter answer differs, and that alone makes it a different list.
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
    records[1].set_nickname(u"old");
    records[1].set_active_skill_names({u"Fang"});
    records[1].matchesFilter = false;
    ASSERT_TRUE(index.publish_snapshot(std::move(records)));
    ASSERT_EQ(index.revision(), 1u);

    // For an id the index does not hold, found is false and the revision stays.
    UpdateResult missing = index.update_in_place(u"nobody", u"x", {}, {});
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(index.revision(), 1u);

    // Values equal to the record's give found, report no change and leave the revision as it is.
    UpdateResult same = index.update_in_place(u"b", u"old", {u"Fang"}, {});
    EXPECT_TRUE(same.found);
    EXPECT_FALSE(same.changedName || same.changedActive || same.changedPassive);
    EXPECT_EQ(index.revision(), 1u);

    // Two fields change in one call and the revision rises once. Fields the call does not take,
    // such as the filter answer and the slot index, stay as published.
    UpdateResult both = index.update_in_place(u"b", u"new", {u"Fang"}, {u"Brave"});
    EXPECT_TRUE(both.found && both.changedName && both.changedPassive);
    EXPECT_FALSE(both.changedActive);
    EXPECT_EQ(index.revision(), 2u);
    const SearchRecord& b = index.records()[1];
    EXPECT_EQ(b.nickname(), u"new");
    EXPECT_EQ(b.passiveSkillNames(), std::vector<std::u16string>{u"Brave"});
    EXPECT_FALSE(b.matchesFilter);
    EXPECT_EQ(b.slotIndex, 2);

    // An empty active list in place of {Fang} counts as a change of its own.
    UpdateResult active = index.update_in_place(u"b", u"new", {}, {u"Brave"});
    EXPECT_TRUE(active.changedActive);
    EXPECT_FALSE(active.changedName || active.changedPassive);
    EXPECT_EQ(index.revision(), 3u);
}

// Each char becomes one code unit, which suits the ASCII texts built here.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// `count` records over pages of 30 slots, every content field filled.
std::vector<SearchRecord> filled_records(int count) {
    std::vector<SearchRecord> list;
    for (int i = 0; i < count; ++i) {
        // Record i goes on page i / 30 at slot i % 30 + 1; for example, i = 31 goes on page 1,
        // slot 2. Sorting keeps the order of i, so records()[i] is "id" followed by i.
        SearchRecord r = record(wide("id" + std::to_string(i)), i / 30, i % 30 + 1);
        RecordTexts texts;
        texts.numberText = number_text(i % 100);
        texts.speciesNames = {wide("Species" + std::to_string(i % 7))};
        texts.nickname = wide("Nick" + std::to_string(i));
        texts.partnerTexts = {u"Partner"};
        texts.activeSkillNames = {u"Fang", wide("Skill" + std::to_string(i % 5))};
        texts.passiveSkillNames = {u"Brave"};
        r.set_texts(texts);
        // Every third record, starting at i = 0, fails the filter, so both filter answers are
        // present.
        r.matchesFilter = i % 3 != 0;
        list.push_back(std::move(r));
    }
    return list;
}

RecordChange put(SearchRecord r) {
    // The id is copied before the record is moved, so the change names the record's own id.
    StableId id = r.stableId;
    return RecordChange{std::move(id), std::move(r)};
}
// A change without a record takes out the record with that id.
RecordChange take_out(StableId id) { return RecordChange{std::move(id), std::nullopt}; }

// The list a patch must publish: the changes made one by one to a copy of the list.
std::vector<SearchRecord> changed_naively(std::vector<SearchRecord> list, const std::vector<RecordChange>& changes) {
    // Any record with the change's id is removed, and then the change's record, if it has one, is
    // appended. The list's order does not matter because publication sorts it, and taking out an
    // absent id changes nothing.
    for (const RecordChange& c : changes) {
        std::erase_if(list, [&](const SearchRecord& r) { return r.stableId == c.stableId; });
        if (c.record) list.push_back(*c.record);
    }
    return list;
}

// The patched index holds what a fresh publication of `expected` holds: the same records in the
// same order, both digests, each record found at its position, and the folded texts.
void expect_as_published(const SearchIndex& patched, std::vector<SearchRecord> expected, const std::string& name) {
    // A fresh index of expected is compared with the patched one record by record and position by
    // position.
    SearchIndex fresh;
    ASSERT_TRUE(fresh.publish_snapshot(std::move(expected))) << name;
    ASSERT_EQ(patched.record_count(), fresh.record_count()) << name;
    for (std::size_t k = 0; k < fresh.record_count(); ++k) {
        ASSERT_EQ(patched.records()[k], fresh.records()[k]) << name << " record " << k;
        ASSERT_EQ(patched.find(fresh.records()[k].stableId), k) << name << " record " << k;
    }
    EXPECT_EQ(digest_text(patched.topology_digest()), digest_text(fresh.topology_digest())) << name;
    EXPECT_EQ(digest_text(patched.content_digest()), digest_text(fresh.content_digest())) << name;
    EXPECT_TRUE(folded_as_fresh(patched)) << name;
}

// Replaced, moved (in order and across pages, both ways), taken out and added records, alone and
// mixed, at the start, middle and end of the list; one patch adds past the position table's half
// load; changes that change nothing keep the revision.
TEST(Patch, GivesWhatAFreshPublicationOfTheChangedListGives) {
    const std::vector<SearchRecord> base = filled_records(64);
    const auto renamed = [&](int i, const char16_t* name) {
        SearchRecord r = base[static_cast<std::size_t>(i)];
        r.set_nickname(name);
        return put(std::move(r));
    };
    const auto moved = [&](int i, std::int32_t page, std::int32_t slot) {
        SearchRecord r = base[static_cast<std::size_t>(i)];
        r.page = page;
        r.slotIndex = slot;
        return put(std::move(r));
    };
    const auto added = [](const char16_t* id, std::int32_t page, std::int32_t slot) {
        SearchRecord r = record(id, page, slot);
        r.set_nickname(u"New");
        return put(std::move(r));
    };
    struct Case {
        const char* name;
        std::vector<RecordChange> changes;
        std::uint64_t revision_rise;
    };
    std::vector<Case> cases;
    const auto add_case = [&](const char* name, std::uint64_t rise, auto... changes) {
        Case c{name, {}, rise};
        (c.changes.push_back(changes), ...);
        cases.push_back(std::move(c));
    };
    add_case("rename the first", 1, renamed(0, u"A"));
    add_case("rename in the middle", 1, renamed(31, u"B"));
    add_case("rename the last", 1, renamed(63, u"C"));
    // id2 moves from page 0, slot 3 to page 2, slot 20, past the last record, id63 at page 2, slot
    // 4. It goes from the third position to the last.
    add_case("move forward across pages", 1, moved(2, 2, 20));
    // id60 takes page 0, slot 1, which id0 holds. On the same coordinate the ids decide, and "id0"
    // sorts before "id60", so id60 becomes the second record.
    add_case("move back onto a taken slot", 1, moved(60, 0, 1));
    add_case("move within its page", 1, moved(33, 1, 30));
    // id56 takes id5's old place at page 0, slot 6. id5 goes to page 1, slot 26, which id55 also
    // holds, and as a prefix "id5" sorts first there.
    add_case("swap two", 1, moved(5, 1, 26), moved(56, 0, 6));
    add_case("take out the first", 1, take_out(u"id0"));
    add_case("take out in the middle", 1, take_out(u"id40"));
    add_case("take out the last", 1, take_out(u"id63"));
    add_case("add at the start", 1, added(u"a", 0, 1));
    add_case("add at the end", 1, added(u"z", 7, 3));
    add_case("add past half load", 1, added(u"new1", 1, 4), added(u"new2", 2, 29));
    add_case("mix", 1, take_out(u"id10"), moved(40, 2, 25), renamed(50, u"D"), added(u"new", 1, 15),
             moved(62, 0, 12));
    add_case("take out everything", 1);
    // The case starts with no changes, then gets a take-out for each of the 64 ids, leaving an
    // empty list.
    for (int i = 0; i < 64; ++i) cases.back().changes.push_back(take_out(wide("id" + std::to_string(i))));
    // A record equal to the published one and a take-out of an id not held change nothing, so the
    // revision must stay.
    add_case("an equal record and an absent stableId", 0, put(base[7]), take_out(u"nobody"));

    for (Case& c : cases) {
        SearchIndex index;
        ASSERT_TRUE(index.publish_snapshot(std::vector<SearchRecord>(base)));
        // The content digest is read once before the patch, so the patched index's digests come
        // after an earlier read and not from a first computation.
        index.content_digest();
        const std::vector<SearchRecord> expected = changed_naively(base, c.changes);
        EXPECT_TRUE(index.patch(std::move(c.changes))) << c.name;
        EXPECT_EQ(index.revision(), 1 + c.revision_rise) << c.name;
        expect_as_published(index, expected, c.name);
    }
}

TEST(Patch, RefusesAmbiguousChangesAndChangesNothing) {
    SearchIndex index;
    ASSERT_TRUE(index.publish_snapshot(filled_records(10)));
    const std::uint64_t content = index.content_digest();
    SearchRecord other = record(u"id3", 0, 9);
    struct Case {
        const char* name;
        std::vector<RecordChange> changes;
    };
    std::vector<Case> cases;
    // These are three patches the index must refuse whole: an empty id; one id in two changes,
    // even as a take-out then a put; and a change for id2 whose record is id3. After each, the
    // index must still be exactly filled_records(10).
    cases.push_back({"empty stableId", {}});
    cases.back().changes.push_back(take_out(u""));
    cases.push_back({"stableId twice", {}});
    cases.back().changes.push_back(take_out(u"id1"));
    cases.back().changes.push_back(put(record(u"id1", 0, 20)));
    cases.push_back({"record names another stableId", {}});
    cases.back().changes.push_back(RecordChange{u"id2", other});
    for (Case& c : cases) {
        EXPECT_FALSE(index.patch(std::move(c.changes))) << c.name;
        EXPECT_EQ(index.revision(), 1u) << c.name;
        EXPECT_EQ(index.content_digest(), content) << c.name;
        expect_as_published(index, filled_records(10), c.name);
    }
}

// Many patches in a row, digests read after some of them only, against the same changes
// published afresh each time: the position table's removals and moves and the kept stream
// states must stay right across patches.
TEST(Patch, ASeriesOfRandomPatchesStaysAsPublished) {
    // The seed is fixed, so the same 300 rounds run every time.
    std::mt19937 random(7);
    std::vector<SearchRecord> truth = filled_records(50);
    SearchIndex index;
    ASSERT_TRUE(index.publish_snapshot(std::vector<SearchRecord>(truth)));
    int next_id = 1000;
    for (int round = 0; round < 300; ++round) {
        std::vector<RecordChange> changes;
        std::vector<StableId> used;
        const int count = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < count; ++k) {
            const int kind = static_cast<int>(random() % 4);
            // New records get ids from n1000 up and a random coordinate on pages 0 to 4, which an
            // existing record may already hold. When truth is empty, only additions are possible.
            if (kind == 3 || truth.empty()) {
                SearchRecord r = record(wide("n" + std::to_string(next_id++)), static_cast<std::int32_t>(random() % 5),
                                        static_cast<std::int32_t>(1 + random() % 30));
                used.push_back(r.stableId);
                changes.push_back(put(std::move(r)));
                continue;
            }
            SearchRecord r = truth[random() % truth.size()];
            // A record already drawn this round is skipped, because a patch naming one id twice is
            // refused.
            if (std::find(used.begin(), used.end(), r.stableId) != used.end()) continue;
            used.push_back(r.stableId);
            // Kind 0 takes the record out, 1 appends "x" to its nickname, and 2 gives it a random
            // coordinate.
            if (kind == 0) {
                changes.push_back(take_out(r.stableId));
            } else {
                if (kind == 1) r.set_nickname(std::u16string(r.nickname()) + u"x");
                if (kind == 2) {
                    r.page = static_cast<std::int32_t>(random() % 5);
                    r.slotIndex = static_cast<std::int32_t>(1 + random() % 30);
                }
                changes.push_back(put(std::move(r)));
            }
        }
        truth = changed_naively(std::move(truth), changes);
        ASSERT_TRUE(index.patch(std::move(changes))) << round;
        // Rounds divisible by 3 are not compared, so the next comparison reads the digests after
        // two patches.
        if (round % 3 == 0) continue;
        expect_as_published(index, truth, "round " + std::to_string(round));
        // The loop stops at the first failing round, because every later round builds on the wrong
        // state.
        if (::testing::Test::HasFailure()) return;
    }
}

// An index of several runs of folded texts: after every patch and update in place its folded
// texts are what a fresh fold of its records gives; a change folds again only the categories
// whose texts it changed (every one when the filter's answer changes or records move, come or
// go), and in them only the runs from the first changed record's to the last's; the other runs
// keep their buffers.
TEST(FoldedTexts, ChangesFoldAgainOnlyTheRunsAndCategoriesTheyTouch) {
    constexpr std::size_t kRun = FoldedCategory::kRunRecords;
    // 4 * kRun + 40 records are the ones the assertion below expects to fill five Name runs.
    const std::vector<SearchRecord> base = filled_records(static_cast<int>(4 * kRun + 40));
    const auto at = [&](std::size_t i) { return base[i]; };
    const auto renamed = [&](std::size_t i, const char16_t* name) {
        SearchRecord r = at(i);
        r.set_nickname(name);
        return r;
    };
    // Per category, a buffer of each run (a run's places can be none, its record bounds cannot).
    using Buffers = std::array<std::vector<const void*>, kTextCategories>;
    const auto buffers_of = [](const SearchIndex& index) {
        Buffers out;
        for (std::size_t c = 0; c < kTextCategories; ++c) {
            const FoldedCategory& category = index.folded_texts(static_cast<TextCategory>(c));
            for (std::size_t k = 0; k < category.run_count(); ++k)
                out[c].push_back(category.shares_texts() ? static_cast<const void*>(category.placed_run(k).record_end.data())
                                                         : category.run(k).units.data());
        }
        return out;
    };
    const std::vector<TextCategory> every = {TextCategory::Number, TextCategory::Name, TextCategory::Partner,
                                             TextCategory::Active, TextCategory::Passive};
    struct Case {
        const char* name;
        std::function<void(SearchIndex&)> change;
        std::vector<TextCategory> folded;  // the categories folded again
        std::size_t runs;                  // the runs folded again in each of them
    };
    const auto update = [&](std::size_t i, std::u16string nickname, std::vector<std::u16string> active,
                            std::vector<std::u16string> passive) {
        return [=](SearchIndex& index) {
            ASSERT_TRUE(index.update_in_place(base[i].stableId, nickname, active, passive).found);
        };
    };
    const auto patch = [](std::vector<SearchRecord> records, std::vector<StableId> taken = {}) {
        return [records, taken](SearchIndex& index) {
            std::vector<RecordChange> changes;
            for (const SearchRecord& r : records) changes.push_back(put(r));
            for (const StableId& id : taken) changes.push_back(take_out(id));
            ASSERT_TRUE(index.patch(std::move(changes)));
        };
    };
    // Flipping the filter answer of one record makes every category fold again, in that record's
    // run only.
    SearchRecord filtered = at(kRun + 45);
    filtered.matchesFilter = !filtered.matchesFilter;
    SearchRecord across = at(kRun - 2);
    across.page = at(kRun + 3).page;
    across.slotIndex = at(kRun + 3).slotIndex + 1;  // after record kRun + 3, in the next run
    // Page 99 is past every base record, so this record lands at the end of the list, in the last
    // run.
    SearchRecord last = record(u"zz", 99, 1);
    last.set_nickname(u"Last");
    // Update cases list the categories whose texts they change. With runs of kRun records, the
    // renames at 3 and 3 * kRun + 1 fall in runs 0 and 3, so runs 0 to 3 fold again, which makes
    // 4. A move across runs touches the run it leaves and the one it enters, which makes 2.
    const std::vector<Case> cases = {
        {"update: nickname", update(kRun + 44, u"Renamed", at(kRun + 44).activeSkillNames().to_vector(),
                                    at(kRun + 44).passiveSkillNames().to_vector()),
         {TextCategory::Name}, 1},
        {"update: active skills", update(kRun, std::u16string(at(kRun).nickname()), {u"Spark"},
                                         at(kRun).passiveSkillNames().to_vector()),
         {TextCategory::Active}, 1},
        {"update: nickname and passive skills",
         update(4 * kRun + 5, u"Other", at(4 * kRun + 5).activeSkillNames().to_vector(), {u"Swift"}),
         {TextCategory::Name, TextCategory::Passive}, 1},
        {"update: nothing changes", update(9, std::u16string(at(9).nickname()), at(9).activeSkillNames().to_vector(),
                                           at(9).passiveSkillNames().to_vector()),
         {}, 0},
        {"patch: renames in two runs", patch({renamed(3, u"A"), renamed(3 * kRun + 1, u"B")}), {TextCategory::Name}, 4},
        {"patch: the filter's answer changes", patch({filtered}), every, 1},
        {"patch: a move across runs", patch({across}), every, 2},
        {"patch: the first taken out", patch({}, {at(0).stableId}), every, 1},
        {"patch: one added at the end", patch({last}), every, 1},
    };
    for (const Case& c : cases) {
        SearchIndex index;
        ASSERT_TRUE(index.publish_snapshot(std::vector<SearchRecord>(base)));
        // Five Name runs is the count the cases' run numbers assume.
        ASSERT_EQ(index.folded_texts(TextCategory::Name).run_count(), 5u);
        const Buffers before = buffers_of(index);
        const std::uint64_t folded_before = index.texts_folded();
        c.change(index);
        EXPECT_TRUE(folded_as_fresh(index)) << c.name;
        const Buffers after = buffers_of(index);
        for (std::size_t k = 0; k < kTextCategories; ++k) {
            const bool refolded =
                std::find(c.folded.begin(), c.folded.end(), static_cast<TextCategory>(k)) != c.folded.end();
            // A buffer made since: new runs are made before the old ones go, so none can take an
            // old one's address.
            const auto fresh = std::count_if(after[k].begin(), after[k].end(), [&](const void* buffer) {
                // A buffer absent before the change belongs to a run folded again.
                return std::find(before[k].begin(), before[k].end(), buffer) == before[k].end();
            });
            EXPECT_EQ(static_cast<std::size_t>(fresh), refolded ? c.runs : 0) << c.name << ", category " << k;
        }
        // Two texts at most per record and category in these records.
        EXPECT_LE(index.texts_folded() - folded_before, c.folded.size() * c.runs * kRun * 2) << c.name;
        // For the two renames, the bound above is 1 × 4 × kRun × 2 texts. Folding happens exactly
        // when some category is listed, and not at all for the update that changes nothing.
        EXPECT_EQ(index.texts_folded() > folded_before, !c.folded.empty()) << c.name;
    }
}

// Random patches and updates in place over several runs, the runs growing, shrinking, splitting
// and emptying: the folded texts stay what a fresh fold gives.
TEST(FoldedTexts, RandomChangesOverSeveralRunsStayAsFreshlyFolded) {
    std::mt19937 random(23);
    std::vector<SearchRecord> truth = filled_records(700);
    SearchIndex index;
    ASSERT_TRUE(index.publish_snapshot(std::vector<SearchRecord>(truth)));
    int next_id = 5000;
    for (int round = 0; round < 120; ++round) {
        // Every fifth round updates one record in place, adding a non-ASCII unit to its nickname
        // and setting its active skills to Ice. Positions do not change, so truth is read back
        // from the index.
        if (round % 5 == 4 && !truth.empty()) {
            const SearchRecord& r = truth[random() % truth.size()];
            const std::u16string nickname = std::u16string(r.nickname()) + u"\u00c9";
            ASSERT_TRUE(index.update_in_place(r.stableId, nickname, {u"Ice"}, r.passiveSkillNames().to_vector()).found);
            truth = index.records();
        } else {
            std::vector<RecordChange> changes;
            std::vector<StableId> used;
            // Mostly removals or additions of runs of neighbours, so that runs empty and overflow.
            const int count = 1 + static_cast<int>(random() % 300);
            const bool remove = random() % 2 == 0 && truth.size() > 400;
            const std::size_t from = truth.empty() ? 0 : random() % truth.size();
            for (int k = 0; k < count; ++k) {
                // Removals take consecutive records from a random position, stopping at the list's
                // end, so runs empty.
                if (remove) {
                    if (from + static_cast<std::size_t>(k) >= truth.size()) break;
                    changes.push_back(take_out(truth[from + static_cast<std::size_t>(k)].stableId));
                } else {
                    // Additions land on random pages 0 to 29, among and past the existing records,
                    // each with a nickname and one active skill.
                    SearchRecord r = record(wide("n" + std::to_string(next_id++)),
                                            static_cast<std::int32_t>(random() % 30),
                                            static_cast<std::int32_t>(1 + random() % 30));
                    r.set_nickname(wide("Added" + std::to_string(next_id)));
                    r.set_active_skill_names({u"Fang"});
                    changes.push_back(put(std::move(r)));
                }
            }
            truth = changed_naively(std::move(truth), changes);
            ASSERT_TRUE(index.patch(std::move(changes))) << round;
        }
        ASSERT_TRUE(folded_as_fresh(index)) << "round " << round;
    }
}

// The first status table after a change feeds the digest streams from the first changed record
// on only: the content stream alone after an update in place or a change of content, both from
// the start when the count changed (it leads both streams), nothing when nothing changed.
TEST(Digests, AfterAChangeOnlyTheRecordsFromTheChangedOneOnAreFed) {
    SearchIndex index;
    ASSERT_TRUE(index.publish_snapshot(filled_records(100)));
    // The digests are read once first. Each case below is then measured from the state the
    // previous one left.
    index.content_digest();
    const auto rename = [](SearchIndex& i, std::size_t at) {
        SearchRecord r = i.records()[at];
        r.set_nickname(std::u16string(r.nickname()) + u"!");
        std::vector<RecordChange> changes;
        changes.push_back(put(std::move(r)));
        ASSERT_TRUE(i.patch(std::move(changes)));
    };
    struct Case {
        const char* name;
        std::function<void(SearchIndex&)> change;
        std::uint64_t fed;
    };
    // The cases run one after another on the same index of 100 records. Updating id97 changes
    // content from position 97, so only records 97 to 99 feed the content stream: 3. id0 feeds all
    // 100. Renames at 90 and then 60, made before a read, feed from 60: 40.
    const std::vector<Case> cases = {
        {"update in place near the end", [](SearchIndex& i) { i.update_in_place(u"id97", u"x", {}, {}); }, 3},
        {"update in place at the start", [](SearchIndex& i) { i.update_in_place(u"id0", u"x", {}, {}); }, 100},
        {"rename in the middle", [&](SearchIndex& i) { rename(i, 50); }, 50},
        {"rename two", [&](SearchIndex& i) { rename(i, 90); rename(i, 60); }, 40},
        {"move near the end",
         [](SearchIndex& i) {
             // Record 90 goes to page 9, past every other record, so both streams take positions
             // 90 to 99, which gives 2 × 10.
             SearchRecord r = i.records()[90];
             r.page = 9;
             std::vector<RecordChange> changes;
             changes.push_back(put(std::move(r)));
             ASSERT_TRUE(i.patch(std::move(changes)));
         },
         2 * 10},
        {"take out the last",
         [](SearchIndex& i) {
             // Taking the last record out changes the count, which leads both streams, so each
             // stream is fed all 99 remaining records.
             std::vector<RecordChange> changes;
             changes.push_back(take_out(i.records().back().stableId));
             ASSERT_TRUE(i.patch(std::move(changes)));
         },
         2 * 99},
        {"nothing", [](SearchIndex&) {}, 0},
    };
    for (const Case& c : cases) {
        c.change(index);
        const std::uint64_t before = index.records_digested();
        // Each index digest must still equal the freestanding digest of its records.
        EXPECT_EQ(index.topology_digest(), topology_digest(index.records())) << c.name;
        EXPECT_EQ(index.content_digest(), content_digest(index.records())) << c.name;
        EXPECT_EQ(index.records_digested() - before, c.fed) << c.name;
    }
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
    db.slot_table.assign(40, &db.records);
    db.missing_pages = {2};
    db.holds_record = true;
    db.hydration.record = record(u"c", 0, 3);
    db.localized_name_cache.emplace(u"Foxparks", u"name");
    db.nickname_hints.emplace(u"a", u"n");
    db.timing.step_count = 5;
    db.active_requested = db.default_filter = db.active_skills_ready = true;

    // fail_build marks the database unavailable with its reason and drops the records being built
    // and the held record. The context, slot table, missing pages, counters and nickname hints
    // stay.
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

    // reset_database clears those back to their defaults, including 30 slots per page. It keeps
    // the culture, the localized name cache and the published index with its revision.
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
