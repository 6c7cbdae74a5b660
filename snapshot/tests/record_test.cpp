// The compact pieces of a record: the stable id's forms (the game's 65-unit text kept as two
// 128-bit values, any other text as it is), the record's one block of texts, and the slot table
// with its slot-object index.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host_model/model.hpp"
#include "lumora/snapshot/database.hpp"
#include "lumora/snapshot/search_index.hpp"
#include "lumora/snapshot/stable_id.hpp"

namespace lumora::snapshot {
namespace {

// A text in the game's form: 32 lowercase hex digits, a colon at index 32 and 32 more digits, 65
// units in all, so index 64 is its last unit. Most samples below change one unit of it.
const std::u16string kGame = u"0123456789abcdef0000000000000001:fedcba98765432100123456789abcdef";

// Texts of every form, several differing only in one unit, so that order and equality are tested
// across forms.
std::vector<std::u16string> sample_texts() {
    std::u16string upper = kGame;
    upper[3] = u'A';  // not lowercase: kept as text
    std::u16string other_separator = kGame;
    // Putting a dash where the colon was leaves the 64 digits out of the game's form.
    other_separator[32] = u'-';
    std::u16string next = kGame;
    next[64] = u'f';
    std::u16string first_half_higher = kGame;
    // This is still the game's form, but its first half now compares higher than kGame's, so order
    // is tested across the two halves.
    first_half_higher[0] = u'1';
    // The list holds the empty text, short texts, the 16- and 17-unit edges, the game's form, a
    // 64-unit prefix and a 66-unit extension of it, texts one unit away from the form, and the
    // lowest and highest game-form texts. Every pair in the loops below therefore either crosses
    // forms or shares one.
    return {u"",
            u"a",
            u"ab",
            u"b",
            u"\uffffa",
            std::u16string(16, u'x'),  // the longest text kept inside the value
            std::u16string(17, u'x'),  // the shortest one kept in a block of its own
            kGame,
            kGame.substr(0, 64),
            kGame + u"0",
            upper,
            other_separator,
            next,
            first_half_higher,
            u"00000000000000000000000000000000:00000000000000000000000000000000",
            u"ffffffffffffffffffffffffffffffff:ffffffffffffffffffffffffffffffff"};
}

// Each case gives a text and whether it is the game's form. Whatever the form, the id must give
// back the same text, size and emptiness.
TEST(StableIdForms, OnlyTheGamesLowercaseFormIsKeptAsValues) {
    struct Case {
        std::u16string text;
        bool game_form;
    };
    std::u16string upper = kGame;
    // An uppercase digit in the second half also leaves the form, so both halves are checked for
    // lowercase.
    upper[40] = u'F';
    std::u16string colon_elsewhere = kGame;
    // Swapping units 31 and 32 puts the colon at index 31 and a digit at 32. The length and the
    // units are the same, only the place is wrong.
    std::swap(colon_elsewhere[31], colon_elsewhere[32]);
    const Case cases[] = {
        {kGame, true},
        {u"00000000000000000000000000000000:00000000000000000000000000000000", true},
        {upper, false},
        {colon_elsewhere, false},
        {kGame.substr(0, 64), false},
        {u"ab", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        const StableId id(c.text);
        StableId::Buffer buffer;
        // Both readings must give the text, the one writing into a caller's Buffer and the plain
        // one. For the game's form the text is rebuilt from the two values.
        EXPECT_EQ(id.game_form(), c.game_form) << id;
        EXPECT_EQ(id.text(buffer), c.text) << id;
        EXPECT_EQ(id.text(), c.text);
        EXPECT_EQ(id.size(), c.text.size());
        EXPECT_EQ(id.empty(), c.text.empty());
    }
}

TEST(StableIdForms, EqualityOrderAndHashFollowTheTexts) {
    const std::vector<std::u16string> texts = sample_texts();
    // Each of the 16 samples is compared with each, 256 pairs, including every text with itself.
    // std::u16string compares units as unsigned values, so the text led by U+FFFF must sort after
    // "b" here too.
    for (const std::u16string& a : texts) {
        for (const std::u16string& b : texts) {
            const StableId x(a), y(b);
            EXPECT_EQ(x == y, a == b) << x << " " << y;
            EXPECT_EQ(x < y, a < b) << x << " " << y;
            EXPECT_EQ(x > y, a > b) << x << " " << y;
            if (a == b) {
                // Only equal texts must hash equally; unequal ones may collide, so they are not
                // checked.
                EXPECT_EQ(x.hash(), y.hash()) << x;
            }
        }
    }
}

// Each sample is copied, moved and then assigned over ids of other forms: a 29-unit text, the
// 2-unit "zz" and the original. Assignment therefore goes both into and out of each form.
TEST(StableIdForms, CopiesAndMovesKeepTheText) {
    for (const std::u16string& text : sample_texts()) {
        const StableId original(text);
        StableId copy = original;
        EXPECT_EQ(copy, original);
        StableId moved = std::move(copy);
        EXPECT_EQ(moved.text(), text);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from id is empty
        StableId assigned(u"something else entirely, long");
        assigned = moved;
        EXPECT_EQ(assigned.text(), text);
        assigned = StableId(u"zz");
        EXPECT_EQ(assigned.text(), u"zz");
        assigned = original;
        EXPECT_EQ(assigned, original);
    }
}

// The digest streams hash the text units, whatever form the id is kept in.
TEST(StableIdForms, DigestsHashTheTextUnits) {
    for (const std::u16string& text : {kGame, std::u16string(u"ab"), std::u16string(40, u'q')}) {
        SearchRecord record;
        record.stableId = text;
        record.page = 2;
        record.slotIndex = 7;
        DigestStream manual;
        // This builds by hand the stream the topology digest must match: the record count, the
        // id's length, each unit as a 32-bit word, then the page and the slot index. A game-form
        // id must feed its 65 units like any other text.
        manual.u32(1);
        manual.u32(text.size());
        for (char16_t unit : text) manual.u32(unit);
        manual.u32(2);
        manual.u32(7);
        EXPECT_EQ(topology_digest({record}), manual.value()) << record.stableId;
    }
}

// Builds count units cycling through 26 consecutive values from first; for example, units(3, u'a')
// gives "abc".
std::u16string units(std::size_t count, char16_t first) {
    std::u16string text(count, u' ');
    for (std::size_t k = 0; k < count; ++k) text[k] = static_cast<char16_t>(first + k % 26);
    return text;
}

TEST(RecordTexts, EveryShapeComesBackAsItWasGiven) {
    std::vector<RecordTexts> shapes(6);
    shapes[1].nickname = u"Only a nickname";
    shapes[2].numberText = u"7\n007";
    shapes[2].speciesNames = {u"Lamball"};
    shapes[2].partnerTexts = {u"Fluffy Shield", u"Rank 1: when activated, a wall of wool"};
    shapes[2].activeSkillNames = {u"Air Cannon", u"", u"Power Shot"};
    shapes[2].passiveSkillNames = {u"Brave", u"Swift", u"Lucky", u"Ferocious"};
    shapes[3].partnerTexts = {u""};  // a list of one empty text is not an empty list
    shapes[4].nickname = units(0x8000, u'a');  // a length that takes two units
    // A text longer than 0xffff units is followed by a short one, which must come back intact
    // after it.
    shapes[4].passiveSkillNames = {units(0x12345, u'A'), u"after"};
    shapes[5].activeSkillNames.assign(512, u"Spark");  // the most active skills a creature is asked for
    // Each shape is set, read back whole and field by field, then copied. Shape 0 is the record
    // with every field empty.
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        SearchRecord record;
        record.set_texts(shapes[k]);
        EXPECT_TRUE(record.texts() == shapes[k]) << k;
        EXPECT_EQ(record.numberText(), shapes[k].numberText) << k;
        EXPECT_EQ(record.nickname(), shapes[k].nickname) << k;
        EXPECT_TRUE(record.speciesNames() == shapes[k].speciesNames) << k;
        EXPECT_TRUE(record.partnerTexts() == shapes[k].partnerTexts) << k;
        EXPECT_TRUE(record.activeSkillNames() == shapes[k].activeSkillNames) << k;
        EXPECT_TRUE(record.passiveSkillNames() == shapes[k].passiveSkillNames) << k;
        const SearchRecord copy = record;
        EXPECT_TRUE(copy == record) << k;
        EXPECT_TRUE(copy.texts() == shapes[k]) << k;
    }
}

// The same units split differently, or in another field, make another record.
TEST(RecordTexts, RecordsDifferWhereverTheirTextsDiffer) {
    // Shape 0 is empty. Shapes 1 and 2 hold the same units as one text and as two; 3 to 5 hold
    // "ab" in other fields; 6 adds an empty text after it. Of the 7 by 7 comparisons, only the
    // diagonal may be equal.
    std::vector<RecordTexts> shapes(7);
    shapes[1].speciesNames = {u"ab"};
    shapes[2].speciesNames = {u"a", u"b"};
    shapes[3].nickname = u"ab";
    shapes[4].numberText = u"ab";
    shapes[5].partnerTexts = {u"ab"};
    shapes[6].speciesNames = {u"ab", u""};
    std::vector<SearchRecord> records(shapes.size());
    for (std::size_t k = 0; k < shapes.size(); ++k) records[k].set_texts(shapes[k]);
    for (std::size_t a = 0; a < records.size(); ++a)
        for (std::size_t b = 0; b < records.size(); ++b) EXPECT_EQ(records[a] == records[b], a == b) << a << " " << b;
}

// After each setter, texts is changed to match, so a setter that touched any other field would
// fail the next whole comparison.
TEST(RecordTexts, EachSetterReplacesOneFieldOnly) {
    RecordTexts texts;
    texts.numberText = u"12\n012";
    texts.speciesNames = {u"Foxparks"};
    texts.nickname = u"Sparky";
    texts.partnerTexts = {u"Huggy Fire"};
    texts.activeSkillNames = {u"Fire Ball"};
    texts.passiveSkillNames = {u"Brave"};
    SearchRecord record;
    record.set_texts(texts);
    record.set_nickname(u"Blaze");
    texts.nickname = u"Blaze";
    EXPECT_TRUE(record.texts() == texts);
    record.set_active_skill_names({});
    texts.activeSkillNames.clear();
    EXPECT_TRUE(record.texts() == texts);
    record.set_species_names({u"Foxparks", u"Cryst"});
    texts.speciesNames = {u"Foxparks", u"Cryst"};
    EXPECT_TRUE(record.texts() == texts);
    record.set_number_text(u"");
    texts.numberText.clear();
    record.set_partner_texts({});
    texts.partnerTexts.clear();
    record.set_passive_skill_names({u"Swift", u"Lucky"});
    texts.passiveSkillNames = {u"Swift", u"Lucky"};
    EXPECT_TRUE(record.texts() == texts);
    EXPECT_EQ(record.passiveSkillNames()[1], u"Lucky");
}

// Each test starts from an empty host world with its own package and class.
class SlotTableIndex : public ::testing::Test {
protected:
    void SetUp() override {
        host_model::reset_world();
        package = host_model::create_package(u"/Script/SlotTableTest");
        slot_class = host_model::define_class(package, u"Slot");
    }
    host::UObject* make(const std::u16string& name) { return host_model::new_object(slot_class, package, name); }

    host::UObject* package = nullptr;
    host::UClass* slot_class = nullptr;
};

TEST_F(SlotTableIndex, FindsTheFirstSlotOfEachEnteredObject) {
    std::vector<host::UObject*> objects;
    for (int k = 0; k < 300; ++k) {
        // Each name is three units built from k: 'S', a capital for k % 26 and a small letter for
        // k / 26. For example, k = 27 gives "SBb", so all 300 names differ.
        const char16_t name[] = {u'S', static_cast<char16_t>(u'A' + k % 26), static_cast<char16_t>(u'a' + k / 26), 0};
        objects.push_back(make(name));
    }
    SlotTable table;
    // Makes 400 empty slots with no record list behind them.
    table.assign(400, nullptr);
    EXPECT_EQ(table.find(objects[0]), std::nullopt);  // nothing entered yet
    // Slot k holds object k for the first 300 slots, then 0, 1, 2, ... again, and every seventh slot
    // of the rest nothing.
    for (std::size_t k = 0; k < 400; ++k) {
        // Slots 300 to 399 hold objects 0 to 99 again but skip multiples of 7. Slot 302 holds
        // object 2, while slot 301, which is 7 × 43, stays empty.
        if (k >= 300 && k % 7 == 0) continue;
        table.set_slot(k, objects[k % 300]);
    }
    // Indexing all 400 slots enters each object once. A later slot holding the same object, such
    // as slot 302 for object 2, adds nothing, so 300 are indexed and find gives the first slot.
    for (std::size_t k = 0; k < 400; ++k) table.index_slot(k);
    EXPECT_EQ(table.indexed_slots(), 300u);
    for (std::size_t k = 0; k < 300; ++k) EXPECT_EQ(table.find(objects[k]), k) << k;
    EXPECT_EQ(table.find(nullptr), std::nullopt);
    EXPECT_EQ(table.find(make(u"Elsewhere")), std::nullopt);

    // A destroyed object's index may go to a new object: the serial number tells them apart.
    host_model::destroy_object(objects[5]);
    host::UObject* successor = make(u"Successor");
    EXPECT_EQ(table.find(successor), std::nullopt);
    // An object that was not destroyed is still found at its own slot.
    EXPECT_EQ(table.find(objects[6]), 6u);

    // clear drops both the slots and the object index.
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.find(objects[6]), std::nullopt);
}

TEST_F(SlotTableIndex, SlotsNameTheirRecordsByPosition) {
    std::vector<SearchRecord> records(3);
    records[0].stableId = u"first";
    records[1].stableId = kGame;
    records[2].stableId = u"third";
    SlotTable table;
    // Four slots name records of this list by position; set_record gives a slot the record at that
    // position.
    table.assign(4, &records);
    table.set_record(1, 1);
    table.set_record(3, 2);
    table.set_record(2, 7);  // outside the list: no record
    EXPECT_EQ(table[0].stable_id, StableId());
    EXPECT_EQ(table[1].stable_id, kGame);
    EXPECT_EQ(table[2].stable_id, StableId());
    EXPECT_EQ(table[3].stable_id, u"third");
    // The id is read from the record itself: the pointer is to the record's own stableId.
    EXPECT_EQ(table.stable_id(1), &records[1].stableId);
    std::vector<std::u16string> ids;
    // Iteration walks the slots in order, and a slot without a record gives an empty id.
    for (const SlotTableEntry& entry : table) ids.push_back(entry.stable_id.text());
    EXPECT_EQ(ids, (std::vector<std::u16string>{u"", kGame, u"", u"third"}));
    std::vector<SearchRecord> other(3);
    other[2].stableId = u"moved";
    // refer_to points the table at another list while the slots keep their positions. Slot 3,
    // which names position 2, now gives that list's third record.
    table.refer_to(&other);
    EXPECT_EQ(table[3].stable_id, u"moved");
}

}  // namespace
}  // namespace lumora::snapshot
