// The query's Lua results after the index changes under them: the texts converted for a page (and
// the Lua strings made of them) are kept for the records a change did not touch, which move with
// the change, and every entry must still show its own record. Each change below follows a query
// of every page, from two Lua states taking turns, so that the texts of the earlier revision are
// there to be wrongly reused; the answers are compared with the page query's own entries, copied
// from the records.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <lua.hpp>

#include "host_model/model.hpp"
#include "lumora/query/lua_api.hpp"
#include "lumora/query/query.hpp"
#include "lumora/snapshot/database.hpp"
#include "ready_snapshot.hpp"

namespace {

using lumora::snapshot::RecordChange;
using lumora::snapshot::SearchIndex;
using lumora::snapshot::SearchRecord;

// The generation make_ready gives the database; every Lua query passes it, and any other
// generation would be refused as not ready.
constexpr std::int64_t kGeneration = 4;
constexpr int kRecords = 100;

// Widens each byte to one UTF-16 unit, which is right only for ASCII text.
std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Record `i`: page and slot from `i`, so that records sort by `i`; a stableId in the game's
// 65-unit form for most, a short one for every fifth.
SearchRecord record(int i, const std::u16string& nickname) {
    SearchRecord r;
    const std::string n = std::to_string(100000 + i);
    // Most ids are 26 zeros, six digits, a colon, 26 'A's and six digits: 65 units. Every fifth id
    // is "short-" and six digits. An entry showing another record's converted id would therefore
    // usually differ in length as well as in digits.
    r.stableId = ascii(i % 5 == 0 ? "short-" + n : std::string(26, '0') + n + ":" + std::string(26, 'A') + n);
    r.page = i / 30;
    r.slotIndex = i % 30 + 1;
    lumora::snapshot::RecordTexts texts;
    // Numbers cycle through 1..40, so several records share a number text, and only the id and
    // nickname tell their entries apart.
    texts.numberText = lumora::snapshot::number_text(i % 40 + 1);
    // Species names alternate Latin and Japanese, so the conversions include three-byte UTF-8
    // sequences.
    texts.speciesNames = {i % 2 ? u"Lamball" : u"ツッパニャン"};
    texts.nickname = nickname;
    r.set_texts(texts);
    r.matchesFilter = true;
    return r;
}

// Every nickname starts with "Pal ", so the query "pal" matches every record, since all pass the
// filter: 100 records fill pages 0..3, and page 4 is empty.
std::u16string nickname(int i) { return u"Pal " + ascii(std::to_string(i)); }

std::vector<SearchRecord> box() {
    std::vector<SearchRecord> out;
    for (int i = 0; i < kRecords; ++i) out.push_back(record(i, nickname(i)));
    return out;
}

// Publishes `records` through a publication in units, as a build does.
void commit(SearchIndex& index, std::vector<SearchRecord> records) {
    lumora::snapshot::IndexPublication publication;
    // The publication is started with the record count, then prepared in steps of 16 until prepare
    // reports done. Only then are the records added and the whole publication committed.
    publication.start(records.size());
    while (!publication.prepare(16)) {
    }
    for (SearchRecord& r : records) ASSERT_TRUE(publication.add(std::move(r), index));
    index.commit(publication);
}

// Encodes each UTF-16 unit on its own in one to three bytes, e.g. 0x00E9 becomes C3 A9. That
// matches the Lua strings for texts whose characters all lie below 0x10000, as every text here
// does.
std::string utf8(const std::u16string& text) {
    std::string out;
    for (char16_t u : text) {
        if (u < 0x80) out.push_back(static_cast<char>(u));
        else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

class ResultTexts : public lumora::query_tests::ReadySnapshotTest {
protected:
    // Every test starts from the 100-record box, published and ready for kGeneration in every
    // category.
    void SetUp() override { make_ready(box(), kGeneration); }

    // Queries every page of "pal" by name from Lua state `state`, and checks each entry against
    // the page query's.
    void check_every_page(int state, const std::string& when) {
        const SearchIndex& index = lumora::snapshot::snapshot_database().index;
        lua_State* L = states_->state(state).get_lua_state();
        // Pages 0..4 cover up to 150 matches, more than any change below leaves, so at least the
        // last page is checked empty.
        for (lua_Integer page = 0; page < 5; ++page) {
            const lumora::query::QueryPage expected =
                lumora::query::run_page_query(index, lumora::query::SearchCategory::Name, u"pal", page, 30);
            // The stack is cleared first, so the four pushed values are the whole argument list:
            // generation, category, text and page.
            lua_settop(L, 0);
            lua_pushinteger(L, kGeneration);
            lua_pushstring(L, "name");
            lua_pushstring(L, "pal");
            lua_pushinteger(L, page);
            // The function pushes one table; its "results" field is an array of entry tables.
            ASSERT_EQ(lumora::query::lua_api::query(states_->state(state)), 1);
            lua_getfield(L, -1, "results");
            ASSERT_EQ(lua_rawlen(L, -1), expected.entries.size()) << when << ", page " << page;
            for (std::size_t k = 0; k < expected.entries.size(); ++k) {
                const lumora::query::QueryResultEntry& e = expected.entries[k];
                // Lua arrays count from 1, so entry k sits at index k + 1.
                lua_rawgeti(L, -1, static_cast<lua_Integer>(k) + 1);
                const auto text = [&](const char* key) {
                    lua_getfield(L, -1, key);
                    std::string value = lua_tostring(L, -1);
                    lua_pop(L, 1);
                    return value;
                };
                const auto integer = [&](const char* key) {
                    lua_getfield(L, -1, key);
                    const lua_Integer value = lua_tointeger(L, -1);
                    lua_pop(L, 1);
                    return value;
                };
                const std::string where = when + ", page " + std::to_string(page) + ", entry " + std::to_string(k + 1);
                EXPECT_EQ(text("stableId"), utf8(e.stableId)) << where;
                EXPECT_EQ(text("nickname"), utf8(e.nickname)) << where;
                EXPECT_EQ(text("number"), utf8(e.number)) << where;
                EXPECT_EQ(text("speciesName"), utf8(e.speciesName)) << where;
                EXPECT_EQ(integer("page"), e.page) << where;
                EXPECT_EQ(integer("slotIndex"), e.slotIndex) << where;
                // Pops the entry table, leaving "results" at the top for the next entry.
                lua_pop(L, 1);
            }
        }
        lua_settop(L, 0);
    }
};

TEST_F(ResultTexts, EveryEntryShowsItsOwnRecordAfterEachKindOfChange) {
    SearchIndex& index = lumora::snapshot::snapshot_database().index;
    // A change names its record by the stableId of record `i`. With no record the change takes
    // that record out; with one it carries that record's new contents.
    const auto change = [](int i, std::optional<SearchRecord> r) {
        RecordChange c;
        c.stableId = record(i, u"").stableId;
        c.record = std::move(r);
        return c;
    };
    const auto patch = [&](std::vector<RecordChange> changes) {
        std::vector<RecordChange> given = std::move(changes);
        ASSERT_TRUE(index.patch(std::move(given)));
    };
    struct Case {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Case> cases = {
        {"a rename in place", [&] { index.update_in_place(record(7, u"").stableId, u"Pal renamed", {}, {}); }},
        {"a record added before all", [&] { patch([&] {
             std::vector<RecordChange> v;
             SearchRecord first = record(-1, u"Pal first");
             // Page -1 puts the new record ahead of every page-0 record, shifting every later
             // entry by one place.
             first.page = -1;
             v.push_back(change(-1, std::move(first)));
             return v;
         }()); }},
        {"a record taken out in the middle", [&] { patch([&] {
             std::vector<RecordChange> v;
             // Removing record 40 moves each later record one place back, across page boundaries.
             v.push_back(change(40, std::nullopt));
             return v;
         }()); }},
        {"a build renaming two records", [&] {
             std::vector<SearchRecord> records;
             for (const SearchRecord& r : index.records()) records.push_back(r);
             for (SearchRecord& r : records) {
                 // Replaces two records, matched by stableId, with fresh ones carrying new
                 // nicknames; the rest keep their texts.
                 if (r.stableId == record(3, u"").stableId) r = record(3, u"Pal built three");
                 if (r.stableId == record(64, u"").stableId) r = record(64, u"Pal built sixty-four");
             }
             commit(index, std::move(records));
         }},
        {"a build losing the last records", [&] {
             std::vector<SearchRecord> records(index.records().begin(), index.records().end() - 4);
             commit(index, std::move(records));
         }},
        {"a build adding records at the end and renaming the first", [&] {
             std::vector<SearchRecord> records(index.records().begin(), index.records().end());
             // The first record at this point is record -1, added by the earlier case; it keeps
             // its id and gets a new nickname.
             records[0] = record(-1, u"Pal first again");
             records[0].page = -1;
             // Appends records 100..108, which go on the pages after the last.
             for (int i = 0; i < 9; ++i) records.push_back(record(kRecords + i, nickname(kRecords + i)));
             commit(index, std::move(records));
         }},
        {"two renames before the next query", [&] {
             // Two renames with no query between them must both show at the next query.
             index.update_in_place(record(12, u"").stableId, u"Pal twelve", {}, {});
             index.update_in_place(record(13, u"").stableId, u"Pal thirteen", {}, {});
         }},
        {"a whole new list", [&] {
             std::vector<SearchRecord> records;
             // Same ids and places, but every nickname changes, so no kept text may be reused.
             for (int i = 0; i < kRecords; ++i) records.push_back(record(i, nickname(1000 + i)));
             ASSERT_TRUE(index.publish_snapshot(std::move(records)));
         }},
    };
    // Both states query every page first, so each holds texts of the first revision.
    check_every_page(0, "before any change");
    check_every_page(1, "before any change");
    int turn = 0;
    for (const Case& c : cases) {
        const std::uint64_t revision = index.revision();
        c.apply();
        // Each change must raise the revision, or the query could not tell the index changed.
        ASSERT_GT(index.revision(), revision) << c.what;
        // The states swap which one queries first after each change, so each state in turn is the
        // one converting texts for the new revision.
        check_every_page(turn, c.what);
        check_every_page(1 - turn, c.what);
        turn = 1 - turn;
    }
}

}  // namespace
