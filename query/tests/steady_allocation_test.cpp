// A query repeated after its first call allocates nothing on the C++ heap: the query text, its
// terms, the folded terms, the match lists and the result texts all live in buffers kept from
// call to call. This program replaces the global operator new to count (the over-aligned forms,
// which nothing here uses, keep the library's own); the Lua state allocates through its own
// allocator (realloc), so the result table Lua builds is not counted.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <lua.hpp>

#include "host_model/model.hpp"
#include "lumora/query/lua_api.hpp"
#include "lumora/query/query.hpp"
#include "lumora/snapshot/database.hpp"
#include "ready_snapshot.hpp"

namespace {

std::atomic<std::uint64_t> allocations{0};

void* counted(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using lumora::snapshot::SearchRecord;

constexpr std::int64_t kGeneration = 9;

std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// 400 records with texts in every category, Latin and Japanese, long enough that no text fits a
// string's inline room.
std::vector<SearchRecord> records() {
    const std::vector<std::u16string> species = {u"Lamball", u"Cattiva", u"ツッパニャン", u"Chikipi",
                                                 u"ペンギラー", u"Foxparks"};
    const std::vector<std::u16string> skills = {u"Air Cannon", u"Spark Blast", u"パワーショット",
                                                u"Ice Missile", u"Seed Mine"};
    const std::vector<std::u16string> passives = {u"Brave", u"Swift", u"ノクターナル", u"Ferocious"};
    std::vector<SearchRecord> out;
    for (int i = 0; i < 400; ++i) {
        SearchRecord r;
        r.stableId = ascii("000000000000000000000000000000" + std::to_string(1000 + i) + ":0000000000000000000000" +
                           std::to_string(5000 + i));
        r.page = i / 30;
        r.slotIndex = i % 30 + 1;
        lumora::snapshot::RecordTexts texts;
        texts.numberText = lumora::snapshot::number_text(i % 120 + 1);
        texts.speciesNames = {species[static_cast<std::size_t>(i) % species.size()]};
        texts.nickname = i % 4 == 0 ? u"" : u"Nickname of the creature " + ascii(std::to_string(i));
        texts.partnerTexts = {u"Partner skill: " + species[static_cast<std::size_t>(i + 1) % species.size()]};
        texts.activeSkillNames = {skills[static_cast<std::size_t>(i) % skills.size()],
                                  skills[static_cast<std::size_t>(i / 3) % skills.size()]};
        texts.passiveSkillNames = {passives[static_cast<std::size_t>(i) % passives.size()]};
        r.set_texts(texts);
        r.matchesFilter = i % 7 != 3;
        out.push_back(std::move(r));
    }
    return out;
}

class SteadyAllocation : public lumora::query_tests::ReadySnapshotTest {
protected:
    void SetUp() override { make_ready(records(), kGeneration); }

    // Calls the query function's body on an empty stack and returns the result's total and the
    // stableId of its first entry ("" without entries); the C++ allocations of the body itself
    // are added to `counted`.
    std::pair<lua_Integer, std::string> query(const char* category, const std::string& text, lua_Integer page,
                                              std::uint64_t& counted) {
        host::LuaMadeSimple::Lua& lua = states_->state(0);
        lua_State* L = lua.get_lua_state();
        lua_settop(L, 0);
        lua_pushinteger(L, kGeneration);
        lua_pushstring(L, category);
        lua_pushlstring(L, text.data(), text.size());
        lua_pushinteger(L, page);
        const std::uint64_t before = allocations.load();
        const int pushed = lumora::query::lua_api::query(lua);
        counted += allocations.load() - before;
        EXPECT_EQ(pushed, 1);
        lua_getfield(L, -1, "total");
        const lua_Integer total = lua_tointeger(L, -1);
        lua_getfield(L, -2, "results");
        std::string first;
        if (lua_rawgeti(L, -1, 1) == LUA_TTABLE) {
            lua_getfield(L, -1, "stableId");
            first = lua_tostring(L, -1);
        }
        lua_settop(L, 0);
        return {total, first};
    }
};

TEST_F(SteadyAllocation, TheCounterSeesAllocations) {
    const std::uint64_t before = allocations.load();
    auto held = std::make_unique<std::vector<int>>(100);
    EXPECT_GE(allocations.load() - before, 2u);
    EXPECT_EQ(held->size(), 100u);
}

TEST_F(SteadyAllocation, RepeatedQueriesOfEveryCategoryAllocateNothing) {
    struct Case {
        const char* category;
        std::string text;
        lua_Integer page;
        bool finds;  // whether the query has matches on that page
    };
    const std::vector<Case> cases = {
        {"number", "1", 1, true},
        {"number", "12, 007", 0, true},
        {"name", "lAMBALL", 0, true},
        {"name", "nickname of the creature 1, ツッパ, lamball, LAMBALL", 2, true},
        {"partner", "partner skill: cat", 0, true},
        {"partner", "foxparks，ペンギ", 0, true},
        {"active", "air cannon", 1, true},
        {"active", "spark, パワー", 0, true},
        {"passive", "ノクターナル", 0, true},
        {"passive", "  brave , BRAVE", 0, true},
        {"name", "nothing is called this, not even a very long name of a creature", 0, false},
        {"active", "air", 500, false},
        {"passive", " , ，", 0, false},
    };
    for (const Case& c : cases) {
        std::uint64_t warm_up = 0;
        const auto first = query(c.category, c.text, c.page, warm_up);
        EXPECT_EQ(first.second.empty(), !c.finds) << c.category << " " << c.text;
        std::uint64_t steady = 0;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(query(c.category, c.text, c.page, steady), first) << c.text;
        EXPECT_EQ(steady, 0u) << c.category << " \"" << c.text << "\" page " << c.page;
    }
}

TEST_F(SteadyAllocation, QueriesTakingTurnsAllocateNothingOnceEachHasRun) {
    // The buffers are shared by every category and query: a short query after a long one and
    // another category in between reuse what the larger ones left.
    const std::vector<std::pair<const char*, std::string>> turns = {
        {"name", "lamball, chikipi, cattiva, foxparks"}, {"passive", "swift"}, {"number", "3"},
        {"active", "seed mine, ice missile"},            {"partner", "ペンギラー"}};
    std::uint64_t ignored = 0;
    for (const auto& [category, text] : turns) query(category, text, 0, ignored);
    std::uint64_t steady = 0;
    for (int round = 0; round < 3; ++round) {
        for (const auto& [category, text] : turns) query(category, text, 0, steady);
    }
    EXPECT_EQ(steady, 0u);
}

}  // namespace
