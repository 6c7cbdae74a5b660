// Ordinal case-insensitive containment and the record match.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lumora/platform/platform.hpp"
#include "lumora/query/query.hpp"
#include "lumora/query/scan.hpp"

namespace {

using namespace std::string_literals;
using lumora::query::record_matches;
using lumora::query::SearchCategory;
using lumora::query::text_contains;
using lumora::snapshot::SearchRecord;

bool platform_contains(std::u16string_view text, std::u16string_view term) {
    return lumora::platform::find_string_ordinal_ignore_case(text.data(), static_cast<int>(text.size()), term.data(),
                                                             static_cast<int>(term.size())) >= 0;
}

struct ContainsCase {
    std::u16string text;
    std::u16string term;
    bool found;
};

// Expected answers as the Windows function gives them: per-unit simple upper-case mapping, no
// special casing, no normalisation, kana and kanji exact.
TEST(TextContainment, LettersOfManyScripts) {
    const std::vector<ContainsCase> cases = {
        {u"Foxparks", u"FOX", true},
        {u"foxparks", u"PARKS", true},
        {u"Foxparks", u"sparks", false},
        {u"\u00c9clair", u"\u00e9CLAIR", true},           // accented Latin
        {u"Stra\u00dfe", u"STRASSE", false},              // sharp s is one unit, never "SS"
        {u"\u0391\u03bb\u03c6\u03b1", u"\u03b1\u039b\u03a6\u0391", true},  // Greek
        {u"\u041b\u0438\u0441\u0430", u"\u043b\u0418\u0421\u0410", true},  // Cyrillic
        {u"\uff26\uff4f\uff58", u"\uff46\uff2f\uff38", true},              // fullwidth Latin
        {u"\u30c4\u30d1\u30b9", u"\u30c4\u30d1", true},   // katakana exact
        {u"\u30c4\u30d1\u30b9", u"\u3064\u3071", false},  // hiragana is another unit
        {u"\u708e\u306e\u5263", u"\u5263", true},          // kanji
        {u"\uff26\uff4f\uff58", u"Fox", false},            // fullwidth is not ASCII
        {u"abc", u"abcd", false},                          // term longer than the text
        {u"7\n007", u"007", true},
        {u"17\n017", u"7\n0", true},                        // the whole text, both lines
        {u"", u"a", false},
    };
    for (const ContainsCase& c : cases) {
        EXPECT_EQ(text_contains(c.text, c.term), c.found)
            << std::string(c.text.begin(), c.text.end()) << " / " << std::string(c.term.begin(), c.term.end());
        EXPECT_EQ(platform_contains(c.text, c.term), c.found);
    }
}

// Units where case mappings are not one-to-one or differ between conventions.
const std::u16string kTrickyUnits =
    (u"iI\u0131\u0130"               // dotless i, dotted capital I
    u"sS\u017f\u00df\u1e9e"         // long s, sharp s, capital sharp s
    u"\u03c3\u03c2\u03a3"           // sigma, final sigma, capital sigma
    u"kK\u212a\u00e5\u00c5\u212b"   // Kelvin sign, Angstrom sign
    u"\u01c4\u01c5\u01c6\u01c7\u01c8\u01c9\u01ca\u01cb\u01cc\u01f1\u01f2\u01f3"  // titlecase digraphs
    u"\u00b5\u039c\u03bc\u0345\u0399\u03b9\u1fbe"  // micro sign, iota subscript
    u"\u00ff\u0178\u1e60\u1e61\u1e9b\u2126\u03c9\u03a9"
    u"\u10a0\u2d00\u13a0\uab70\u0250\u2c6f\u1d79\ua77d"
    u"\uff21\uff41\u0000\uffff\u0149\u01f0"s) +
    std::u16string{char16_t(0xd800), char16_t(0xdc00), char16_t(0xdbff), char16_t(0xdfff)};

TEST(TextContainment, AgreesWithThePlatformOnEveryPairOfTrickyUnits) {
    for (char16_t a : kTrickyUnits) {
        for (char16_t b : kTrickyUnits) {
            const std::u16string text(1, a);
            const std::u16string term(1, b);
            ASSERT_EQ(text_contains(text, term), platform_contains(text, term))
                << std::hex << unsigned(a) << " / " << unsigned(b);
        }
    }
}

// Random texts and terms drawn from the tricky units and a few plain ones, both through the
// generic containment and through the folded texts the page query scans, laid out as a
// category's own texts and as places in shared texts.
TEST(TextContainment, AgreesWithThePlatformOnRandomTextsAndTheFoldedScan) {
    const std::u16string alphabet = kTrickyUnits + u"abAB\u30c4";
    std::mt19937 random(7);
    auto draw = [&](std::size_t length) {
        std::u16string s;
        for (std::size_t i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
        return s;
    };
    std::vector<SearchRecord> records(400);
    for (SearchRecord& r : records) {
        lumora::snapshot::RecordTexts texts;
        texts.nickname = draw(random() % 7);
        texts.speciesNames = {draw(random() % 5)};
        r.set_texts(texts);
    }
    lumora::snapshot::FoldedCategory texts;
    texts.rebuild(records, lumora::snapshot::TextCategory::Name);
    lumora::snapshot::FoldedCategory shared(lumora::snapshot::TextCategory::Passive);
    shared.rebuild(records, lumora::snapshot::TextCategory::Name);
    ASSERT_TRUE(shared.shares_texts());
    ASSERT_LT(shared.shared_texts().size(), 2 * records.size());  // short draws repeat
    int found = 0;
    for (int round = 0; round < 400; ++round) {
        std::u16string term = draw(1 + random() % 3);
        // Half the terms are cut from a record so that hits are common.
        if (round % 2 == 0 && !records[round].nickname().empty()) {
            const std::u16string_view nickname = records[round].nickname();
            term = nickname.substr(random() % nickname.size(), 1 + random() % 2);
        }
        std::size_t expected = 0;
        for (const SearchRecord& r : records) {
            const std::u16string nickname(r.nickname()), species(r.speciesNames()[0]);
            const bool a = platform_contains(nickname, term) || platform_contains(species, term);
            ASSERT_EQ(text_contains(nickname, term) || text_contains(species, term), a);
            expected += a ? 1 : 0;
        }
        std::u16string folded(term.size(), u'\0');
        lumora::query::fold_term(term, folded.data());
        EXPECT_EQ(lumora::query::count_records_containing(texts, folded), expected) << round;
        EXPECT_EQ(lumora::query::count_records_containing(shared, folded), expected) << round;
        found += expected > 0 ? 1 : 0;
    }
    EXPECT_GT(found, 100);  // the draw really exercised hits
}

// Units of the blocks with case pairs and of the kana and kanji the game's texts use, including
// units whose partners lie far apart (U+0130, U+0131, U+017F, U+212A, U+2126, fullwidth letters).
std::vector<char16_t> cased_units() {
    std::vector<char16_t> units;
    const std::pair<char16_t, char16_t> ranges[] = {{0x0000, 0x0250}, {0x0370, 0x0530}, {0x1E00, 0x1F00},
                                                    {0x2100, 0x2190}, {0x2C00, 0x2C80}, {0x3040, 0x3100},
                                                    {0x4E00, 0x4E40}, {0xFF00, 0xFF60}};
    for (const auto& [first, end] : ranges) {
        for (char16_t c = first; c < end; ++c) units.push_back(c);
    }
    return units;
}

TEST(CaseFold, UnitsFoldAlikeExactlyWhenThePlatformHoldsThemEqualWhateverOrderTheyAreMet) {
    // Each fold is the first unit met of its class, so the order units are first seen decides
    // the representatives: three orders, each from forgotten folds.
    const std::vector<char16_t> units = cased_units();
    std::vector<std::vector<char16_t>> orders = {units, {units.rbegin(), units.rend()}, units};
    std::shuffle(orders[2].begin(), orders[2].end(), std::mt19937(7));
    int equal_pairs = 0;
    for (const std::vector<char16_t>& order : orders) {
        lumora::query::forget_case_folds_for_tests();
        std::u16string folds(order.size(), u'\0');
        lumora::query::fold_term(std::u16string_view(order.data(), order.size()), folds.data());
        for (std::size_t i = 0; i < order.size(); ++i) {
            for (std::size_t j = i + 1; j < order.size(); ++j) {
                const bool equal = lumora::platform::find_string_ordinal_ignore_case(&order[i], 1, &order[j], 1) == 0;
                equal_pairs += equal ? 1 : 0;
                ASSERT_EQ(folds[i] == folds[j], equal) << std::hex << int(order[i]) << " " << int(order[j]);
            }
        }
    }
    lumora::query::forget_case_folds_for_tests();
    EXPECT_GT(equal_pairs, 3 * 500);  // the blocks really hold case pairs
}

TEST(CaseFold, LongTextsFoldAsTheirUnitsDoOneByOne) {
    // Runs of eight ASCII units take a vector path: every alignment of ASCII runs against
    // other units, and every ASCII unit, must fold as the unit alone does.
    std::u16string text;
    for (char16_t c = 0; c < 0x80; ++c) text += c;
    text += u"Ab\u00e9Cd\u0131eFgHiJkLmN\u30c4opQRstuvWXyz\u212a[]`{}@\uff21\uff41zZaA";
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) text += text[random() % text.size()];
    for (std::size_t start = 0; start < 9; ++start) {
        const std::u16string_view part = std::u16string_view(text).substr(start);
        std::u16string whole(part.size(), u'\0');
        lumora::query::fold_term(part, whole.data());
        for (std::size_t i = 0; i < part.size(); ++i) {
            char16_t alone = 0;
            lumora::query::fold_term(part.substr(i, 1), &alone);
            ASSERT_EQ(whole[i], alone) << start << " " << i;
        }
    }
}

SearchRecord sample_record() {
    SearchRecord r;
    r.stableId = u"a:b";
    lumora::snapshot::RecordTexts texts;
    texts.numberText = u"7\n007";
    texts.nickname = u"Sparky";
    texts.speciesNames = {u"Foxparks"};
    texts.partnerTexts = {u"Huggy Fire", u"Can be held to shoot flames"};
    texts.activeSkillNames = {u"Fire Ball", u"Ice Missile"};
    texts.passiveSkillNames = {u"Brave", u"Swift"};
    r.set_texts(texts);
    return r;
}

struct MatchCase {
    SearchCategory category;
    std::vector<std::u16string_view> terms;
    bool matches;
};

TEST(RecordMatch, AnyTermOrEveryTermByCategory) {
    const SearchRecord r = sample_record();
    const std::vector<MatchCase> cases = {
        {SearchCategory::Number, {u"7"}, true},
        {SearchCategory::Number, {u"007"}, true},
        {SearchCategory::Number, {u"17"}, false},
        {SearchCategory::Number, {u"17", u"07"}, true},            // any term
        {SearchCategory::Name, {u"SPARK"}, true},                  // nickname
        {SearchCategory::Name, {u"foxp"}, true},                   // species
        {SearchCategory::Name, {u"kyfox"}, false},                 // not across texts
        {SearchCategory::Name, {u"zzz", u"fox"}, true},
        {SearchCategory::Partner, {u"flames"}, true},
        {SearchCategory::Partner, {u"zzz", u"huggy"}, true},
        {SearchCategory::Partner, {u"Fire Can"}, false},
        {SearchCategory::Active, {u"fire ball", u"ice"}, true},    // every term
        {SearchCategory::Active, {u"fire", u"thunder"}, false},
        {SearchCategory::Active, {u"ball", u"ball"}, true},        // duplicates
        {SearchCategory::Passive, {u"brave", u"swift"}, true},
        {SearchCategory::Passive, {u"brave", u"lucky"}, false},
        {SearchCategory::Passive, {u"Fire"}, false},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(record_matches(r, c.category, c.terms), c.matches)
            << static_cast<int>(c.category) << " " << std::string(c.terms[0].begin(), c.terms[0].end());
    }
}

TEST(RecordMatch, FilteredOutRecordsAndEmptyListsNeverMatch) {
    SearchRecord r = sample_record();
    r.matchesFilter = false;
    for (SearchCategory c : {SearchCategory::Number, SearchCategory::Name, SearchCategory::Partner,
                             SearchCategory::Active, SearchCategory::Passive}) {
        EXPECT_FALSE(record_matches(r, c, {u"a", u"e", u"7"}));
    }
    SearchRecord empty;
    empty.stableId = u"x";
    EXPECT_FALSE(record_matches(empty, SearchCategory::Partner, {u"a"}));
    EXPECT_FALSE(record_matches(empty, SearchCategory::Number, {u"0"}));
    empty.set_nickname(u"Zed");
    EXPECT_TRUE(record_matches(empty, SearchCategory::Name, {u"zed"}));
}

}  // namespace
