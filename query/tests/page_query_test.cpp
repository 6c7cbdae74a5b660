// The page query over a published index: paging, totals, entries, the scan of the index's folded
// texts against a plain walk with the record match, and the snapshot conditions.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lumora/testing/error_text.hpp"
#include "lumora/core/error.hpp"
#include "lumora/query/query.hpp"
#include "lumora/snapshot/database.hpp"

namespace {

using lumora::testing::error_text;

using namespace lumora::query;
using lumora::snapshot::SearchIndex;
using lumora::snapshot::SearchRecord;

class PageQuery : public ::testing::Test {
protected:
    void SetUp() override { reset_query_cache_for_tests(); }
    void TearDown() override { reset_query_cache_for_tests(); }
};

// Widens the decimal digits of `i` and appends ":id", so 12 gives u"12:id"; each `i` gets its own
// id, which lets the tests name the records they expect.
std::u16string id_of(int i) {
    std::string s = std::to_string(i);
    return std::u16string(s.begin(), s.end()) + u":id";
}

// Page and slot come from `i` as 30 slots to a page: 45 gives page 1, slot 16. Every record shares
// the number text "12\n012" and the species "Lamball", so only the nickname and the id tell
// records apart.
SearchRecord record(int i, std::u16string nickname) {
    SearchRecord r;
    r.stableId = id_of(i);
    r.page = i / 30;
    r.slotIndex = i % 30 + 1;
    lumora::snapshot::RecordTexts texts;
    texts.numberText = u"12\n012";
    texts.speciesNames = {u"Lamball"};
    texts.nickname = std::move(nickname);
    r.set_texts(texts);
    return r;
}

// What the page query must answer, walked record by record with the record match.
QueryPage reference(const SearchIndex& index, SearchCategory category, std::u16string_view text, std::uint64_t page,
                    int page_size) {
    // Works the answer out from scratch for each call, with nothing kept between calls, so it can
    // be compared with whatever the page query reuses.
    QueryPage out;
    const auto terms = split_terms(text);
    // Text with no terms asks for the native page back: total and pageCount stay 0 and no record
    // is looked at.
    if (terms.empty()) {
        out.restoreNativePage = true;
        return out;
    }
    // Page sizes of 0 or less are taken as 1, so a page size of -3 gives one entry a page.
    const std::uint64_t size = page_size < 1 ? 1 : page_size;
    // Walks the records in the index's own order, which is the order the entries must come in.
    for (const SearchRecord& r : index.records()) {
        if (!record_matches(r, category, terms)) continue;
        // Every match counts toward the total, but only matches ranked from page*size up to
        // page*size+size-1 are copied. With page 2 and size 30, that is the 61st match through the
        // 90th.
        if (out.total >= page * size && out.entries.size() < size) {
            QueryResultEntry e;
            e.stableId = r.stableId.text();
            e.page = r.page;
            e.slotIndex = r.slotIndex;
            // The number shown is the number text up to its first line feed. When there is none,
            // find gives npos and substr keeps the whole text: "105" stays "105", and "7\n007"
            // gives "7".
            e.number = r.numberText().substr(0, r.numberText().find(u'\n'));
            // A record without species names gets an empty species name, not an error.
            e.speciesName = r.speciesNames().empty() ? u"" : r.speciesNames()[0];
            e.nickname = r.nickname();
            out.entries.push_back(e);
        }
        ++out.total;
    }
    // Ceiling division: 61 matches at 30 a page give (61 + 29) / 30 = 3 pages.
    out.pageCount = (out.total + size - 1) / size;
    return out;
}

TEST_F(PageQuery, SixtyOneMatchesMakeThreePages) {
    // 61 of 100 records match, spread over the box: every record but each third, while the
    // count lasts, in two spellings.
    std::vector<SearchRecord> records;
    int matching = 0;
    for (int i = 0; i < 100; ++i) {
        // Record `i` matches when `i` % 3 is not 1 and fewer than 61 have matched. That is two
        // records in every three, so records 0..90 hold the 61 matches and 91..99 are all "Rex".
        const bool match = i % 3 != 1 && matching < 61;
        matching += match ? 1 : 0;
        // Odd matches get "Fluffy" and even ones "fluffy two", so the upper-case "FLUFFY" below
        // must match both spellings and both text lengths.
        records.push_back(record(i, match ? (i % 2 ? u"Fluffy" : u"fluffy two") : u"Rex"));
    }
    ASSERT_EQ(matching, 61);
    SearchIndex index;
    ASSERT_TRUE(index.publish_snapshot(std::move(records)));

    // Page 0 is full, page 2 holds only the 61st match (record 90), and page 3 is past the end but
    // still reports the total and the page count.
    const QueryPage p0 = run_page_query(index, SearchCategory::Name, u"FLUFFY", 0, 30);
    const QueryPage p2 = run_page_query(index, SearchCategory::Name, u"FLUFFY", 2, 30);
    const QueryPage p3 = run_page_query(index, SearchCategory::Name, u"FLUFFY", 3, 30);
    EXPECT_EQ(p0.total, 61u);
    EXPECT_EQ(p0.pageCount, 3u);
    EXPECT_FALSE(p0.restoreNativePage);
    ASSERT_EQ(p0.entries.size(), 30u);
    // Record 0 is even, so its nickname is "fluffy two". Its number is the text before the line
    // feed of "12\n012".
    EXPECT_EQ(p0.entries[0].stableId, id_of(0));
    EXPECT_EQ(p0.entries[0].number, u"12");
    EXPECT_EQ(p0.entries[0].speciesName, u"Lamball");
    EXPECT_EQ(p0.entries[0].nickname, u"fluffy two");
    ASSERT_EQ(p2.entries.size(), 1u);
    EXPECT_EQ(p2.total, 61u);
    EXPECT_TRUE(p3.entries.empty());
    EXPECT_EQ(p3.total, 61u);
    EXPECT_EQ(p3.pageCount, 3u);
    EXPECT_EQ(p0, reference(index, SearchCategory::Name, u"FLUFFY", 0, 30));
    EXPECT_EQ(p2, reference(index, SearchCategory::Name, u"FLUFFY", 2, 30));
    // A huge page number is past the end, not an overflow into page 0.
    EXPECT_TRUE(run_page_query(index, SearchCategory::Name, u"FLUFFY", ~std::uint64_t{0}, 30).entries.empty());
    // Page sizes below 1 count as 1.
    EXPECT_EQ(run_page_query(index, SearchCategory::Name, u"fluffy", 1, 0).entries.at(0).stableId, id_of(2));
    // With the size taken as 1, every match is a page of its own, so the page count equals the 61
    // matches.
    EXPECT_EQ(run_page_query(index, SearchCategory::Name, u"fluffy", 1, -3).pageCount, 61u);
}

TEST_F(PageQuery, NoTermsRestoreTheNativePageWithoutLookingAtRecords) {
    SearchIndex index;
    ASSERT_TRUE(index.publish_snapshot({record(0, u"a")}));
    // Blank text, a space, a mix of ASCII commas, fullwidth commas and spaces, and an ideographic
    // space must each split into no terms at all.
    for (const char16_t* text : {u"", u" ", u",\uFF0C , ", u"\u3000"}) {
        // The no-terms answer does not depend on the category, so each of the five is tried.
        for (SearchCategory c : {SearchCategory::Number, SearchCategory::Name, SearchCategory::Partner,
                                 SearchCategory::Active, SearchCategory::Passive}) {
            const QueryPage page = run_page_query(index, c, text, 0, 30);
            EXPECT_TRUE(page.restoreNativePage);
            EXPECT_TRUE(page.entries.empty());
            EXPECT_EQ(page.total, 0u);
            EXPECT_EQ(page.pageCount, 0u);
        }
    }
}

TEST_F(PageQuery, EntriesCopyTheRecordFields) {
    SearchRecord a = record(3, u"Nick");
    // Record 3 is on page 0 at slot 4.
    a.set_number_text(u"105");  // no line feed: all of it
    // An empty species list must come back as an empty species name.
    a.set_species_names({});
    // Record 45 is on page 1 at slot 16, and its number text has a second line.
    SearchRecord b = record(45, u"Nick");
    b.set_number_text(u"7\n007");
    SearchIndex index;
    // `b` is passed first, yet the entries below list record 3 (page 0) before record 45 (page 1),
    // so the published index does not keep the order it was given.
    ASSERT_TRUE(index.publish_snapshot({b, a}));
    const QueryPage page = run_page_query(index, SearchCategory::Name, u"nick", 0, 30);
    ASSERT_EQ(page.entries.size(), 2u);
    // Fields in order: stableId, page, slot, number, species name, nickname.
    EXPECT_EQ(page.entries[0], (QueryResultEntry{id_of(3), 0, 4, u"105", u"", u"Nick"}));
    EXPECT_EQ(page.entries[1], (QueryResultEntry{id_of(45), 1, 16, u"7", u"Lamball", u"Nick"}));
    // "007" finds number 7 through its padded line, "7" finds 7 and 105 does not hold it.
    EXPECT_EQ(run_page_query(index, SearchCategory::Number, u"007", 0, 30).total, 1u);
    // "05" lies inside "105" and not inside "7\n007", so record 3 is the only match.
    EXPECT_EQ(run_page_query(index, SearchCategory::Number, u"05", 0, 30).entries.at(0).stableId, id_of(3));
}

TEST_F(PageQuery, NumberTermsFindEveryNumberHoldingThem) {
    std::vector<SearchRecord> records;
    const int numbers[] = {7, 17, 70, 107, 1007, 8, 100};
    for (int i = 0; i < 7; ++i) {
        SearchRecord r = record(i, u"");
        // Each record takes its number text from number_text, so a match may come from text beyond
        // the number shown in the entry.
        r.set_number_text(lumora::snapshot::number_text(numbers[i]));
        records.push_back(r);
    }
    SearchIndex index;
    ASSERT_TRUE(index.publish_snapshot(std::move(records)));
    auto numbers_found = [&](std::u16string_view term) {
        std::vector<std::u16string> out;
        for (const auto& e : run_page_query(index, SearchCategory::Number, term, 0, 30).entries) out.push_back(e.number);
        return out;
    };
    // "7" lies inside every number but 8 and 100.
    EXPECT_EQ(numbers_found(u"7"), (std::vector<std::u16string>{u"7", u"17", u"70", u"107", u"1007"}));
    // 1007 holds "007" in its digits; 7 can only be found through the rest of its number text,
    // because its entry shows just "7".
    EXPECT_EQ(numbers_found(u"007"), (std::vector<std::u16string>{u"7", u"1007"}));
    // The comma makes two terms, and a number matching either one is found. The results come in
    // index order (1007 before 8) and not in the order of the terms; 1007 is found through "100".
    EXPECT_EQ(numbers_found(u"8, 100"), (std::vector<std::u16string>{u"1007", u"8", u"100"}));
}

// Random records with texts from a small alphabet of letters in several scripts and cases;
// every category, one to three terms, several pages: the scan of the folded buffers answers
// what the plain walk answers.
TEST_F(PageQuery, AgreesWithThePlainWalkOverRandomIndexes) {
    // The space and line feed let texts, and terms drawn from them, hold blanks and second lines,
    // so separators and multi-line texts are exercised too.
    const std::u16string alphabet = u"abcABC \u00e9\u00c9\u03c3\u03a3\u03c2\u0131I\u212ak\u30c4\u708e7\n";
    // A fixed seed makes every run draw the same indexes, so a failure reproduces; the round and
    // query numbers in the message locate it.
    std::mt19937 random(11);
    auto draw = [&](std::size_t length) {
        std::u16string s;
        for (std::size_t i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
        return s;
    };
    // `list(most)` gives 0 to `most` texts of 0 to 5 units each, so empty lists and empty texts
    // both occur.
    auto list = [&](int most) {
        std::vector<std::u16string> l(random() % (most + 1));
        for (auto& t : l) t = draw(random() % 6);
        return l;
    };
    for (int round = 0; round < 6; ++round) {
        std::vector<SearchRecord> records;
        // Between 50 and 449 records, so some rounds span several runs of records and end partway
        // through one.
        const int count = 50 + static_cast<int>(random() % 400);
        for (int i = 0; i < count; ++i) {
            SearchRecord r = record(i, draw(random() % 6));
            lumora::snapshot::RecordTexts texts = r.texts();
            texts.numberText = draw(random() % 5);
            texts.speciesNames = list(1);
            texts.partnerTexts = list(2);
            texts.activeSkillNames = list(3);
            texts.passiveSkillNames = list(4);
            r.set_texts(texts);
            // About one record in five fails the filter; the walk's record_matches and the scan
            // must both leave such records out.
            r.matchesFilter = random() % 5 != 0;
            records.push_back(std::move(r));
        }
        SearchIndex index;
        ASSERT_TRUE(index.publish_snapshot(std::move(records)));
        // Drops what earlier rounds' queries kept, so each round starts from a cold cache over its
        // freshly published index.
        reset_query_cache_for_tests();
        for (int q = 0; q < 60; ++q) {
            std::u16string text;
            const int terms = 1 + static_cast<int>(random() % 3);
            // Each term is 1 or 2 drawn units and may itself be a blank or a line feed, so some
            // texts carry fewer real terms than they were given.
            for (int t = 0; t < terms; ++t) text += (t ? u"," : u"") + draw(1 + random() % 2);
            // Casts the draw of 0 to 4 to a category, which walks every category value from 0
            // through 4.
            const auto category = static_cast<SearchCategory>(random() % 5);
            // Pages 0 to 2 at sizes 1 to 30: for small indexes or few matches, the later pages
            // often lie past the end.
            const std::uint64_t page = random() % 3;
            const int size = 1 + static_cast<int>(random() % 30);
            ASSERT_EQ(run_page_query(index, category, text, page, size), reference(index, category, text, page, size))
                << round << " " << q << " category " << static_cast<int>(category);
        }
    }
}

// Every-term categories: each term inside one text of the record (the terms in texts of their
// own, none across two texts), in records of every run of the folded texts.
TEST_F(PageQuery, EveryTermIsFoundInsideOneTextOfTheRecordInAnyRun) {
    const std::vector<std::vector<std::u16string>> skills = {
        {u"Fire Ball", u"Ice Shard"},  // 0
        {u"Fire", u"Ball Ice"},        // 1
        {u"Fireba", u"ll"},            // 2: "ball" only across its two texts
        {u"Ice"},                      // 3
    };
    std::vector<SearchRecord> records;
    for (int i = 0; i < 200; ++i) {
        SearchRecord r = record(i, u"N");
        lumora::snapshot::RecordTexts texts = r.texts();
        // The four skill lists at positions 0..3, again in the third run of 64, and the first at the end.
        const int which = i < 4 ? i : (i >= 130 && i < 134 ? i - 130 : (i == 199 ? 0 : -1));
        if (which >= 0) texts.activeSkillNames = skills[static_cast<std::size_t>(which)];
        r.set_texts(texts);
        records.push_back(std::move(r));
    }
    SearchIndex index;
    ASSERT_TRUE(index.publish_snapshot(std::move(records)));
    struct Case {
        std::u16string_view query;
        std::vector<int> found;
    };
    // Each term must lie inside one skill text, and different terms may lie in different texts:
    // record 1 matches "fire,ball", but record 2 holds "ball" only across "Fireba" and "ll".
    // "ll,fire" finds record 2 through its "ll" text and the "fire" inside "Fireba". A term with a
    // space, such as "fire ball" or "e b", matches only record 0's "Fire Ball". No text holds
    // "eice", so that query finds nothing. Every case has at most 7 matches, so all of them land
    // on page 0.
    const std::vector<Case> cases = {
        {u"fire,ball", {0, 1, 130, 131, 199}},
        {u"ball,fire", {0, 1, 130, 131, 199}},
        {u"ll,fire", {0, 1, 2, 130, 131, 132, 199}},
        {u"ice,fire ball", {0, 130, 199}},
        {u"e b,ice", {0, 130, 199}},
        {u"eice,fire", {}},
        {u"shard,ball,ice", {0, 130, 199}},
    };
    for (const Case& c : cases) {
        const QueryPage got = run_page_query(index, SearchCategory::Active, c.query, 0, 30);
        std::vector<std::u16string> ids, expected;
        for (const QueryResultEntry& e : got.entries) ids.push_back(e.stableId);
        for (int i : c.found) expected.push_back(id_of(i));
        EXPECT_EQ(ids, expected) << std::string(c.query.begin(), c.query.end());
        EXPECT_EQ(got, reference(index, SearchCategory::Active, c.query, 0, 30));
    }
}

TEST_F(PageQuery, ANewRevisionIsSearchedAfresh) {
    SearchIndex index;
    ASSERT_TRUE(index.publish_snapshot({record(0, u"Alpha"), record(1, u"Beta")}));
    EXPECT_EQ(run_page_query(index, SearchCategory::Name, u"beta", 0, 30).total, 1u);
    // Renames record 0 to "Betamax" and gives it the active skill "Fire Ball". The next queries
    // must see both changes and not reuse what the query before them kept.
    const auto update = index.update_in_place(id_of(0), u"Betamax", {u"Fire Ball"}, {});
    ASSERT_TRUE(update.changedName);
    EXPECT_EQ(run_page_query(index, SearchCategory::Name, u"beta", 0, 30).total, 2u);
    EXPECT_EQ(run_page_query(index, SearchCategory::Active, u"fire", 0, 30).total, 1u);
    // Copies the current records, including the update above, and renames record 1 to "Gamma"
    // before publishing them again. Afterwards "beta" must find only "Betamax".
    std::vector<SearchRecord> moved = index.records();
    moved[1].set_nickname(u"Gamma");
    ASSERT_TRUE(index.publish_snapshot(std::move(moved)));
    EXPECT_EQ(run_page_query(index, SearchCategory::Name, u"beta", 0, 30).total, 1u);
    EXPECT_EQ(run_page_query(index, SearchCategory::Name, u"gamma", 0, 30).total, 1u);
}

TEST_F(PageQuery, MatchOneLooksUpTheIdentity) {
    SearchIndex index;
    SearchRecord hidden = record(1, u"Hidden");
    hidden.matchesFilter = false;
    ASSERT_TRUE(index.publish_snapshot({record(0, u"Shown"), hidden}));
    // In the name category one matching term is enough: "zzz" finds nothing, but "shown" does.
    EXPECT_TRUE(match_one(index, SearchCategory::Name, u"zzz, shown", id_of(0)));
    // The nickname matches, but the record fails the filter, so it is not matched.
    EXPECT_FALSE(match_one(index, SearchCategory::Name, u"hidden", id_of(1)));
    EXPECT_FALSE(match_one(index, SearchCategory::Name, u"shown", u"nobody"));
    // Text without terms matches no record here, whereas the page query answers such text with the
    // native page.
    EXPECT_FALSE(match_one(index, SearchCategory::Name, u" , ", id_of(0)));
    // Record 0 has no active skills, so no term can match it.
    EXPECT_FALSE(match_one(index, SearchCategory::Active, u"a", id_of(0)));
}


TEST_F(PageQuery, SnapshotConditions) {
    lumora::snapshot::SnapshotDatabase db;
    const std::string not_ready = "native Palbox search index is not ready";
    const std::string no_active = "native active-skill index is not ready";
    // When the call raises no error, error_text gives "<no error>"; otherwise it gives the
    // message. A fresh database is not ready.
    EXPECT_EQ(error_text([&] { require_ready(db, 0, SearchCategory::Name, true); }), not_ready);
    db.state = lumora::snapshot::kStateReady;
    db.context.generation = 5;
    // Generations below and above the database's (5) both count as not ready.
    EXPECT_EQ(error_text([&] { require_ready(db, 4, SearchCategory::Name, true); }), not_ready);
    // The generation is checked before the active-skill index: a wrong generation reports not
    // ready even in the Active category.
    EXPECT_EQ(error_text([&] { require_ready(db, 6, SearchCategory::Active, true); }), not_ready);
    EXPECT_EQ(error_text([&] { require_ready(db, 5, SearchCategory::Active, true); }), no_active);
    // With its last argument false, the Active category does not require the active-skill index.
    EXPECT_EQ(error_text([&] { require_ready(db, 5, SearchCategory::Active, false); }), "<no error>");
    // Only the Active category waits on active_skills_ready.
    EXPECT_EQ(error_text([&] { require_ready(db, 5, SearchCategory::Passive, true); }), "<no error>");
    db.active_skills_ready = true;
    EXPECT_EQ(error_text([&] { require_ready(db, 5, SearchCategory::Active, true); }), "<no error>");
    // Each of these states fails, even with the right generation.
    for (std::int32_t state : {0, 1, 2, 4, 9}) {
        db.state = state;
        EXPECT_EQ(error_text([&] { require_ready(db, 5, SearchCategory::Name, true); }), not_ready) << state;
    }
}

}  // namespace
