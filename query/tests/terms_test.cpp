// Category words, query conversion and term splitting.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumora/testing/error_text.hpp"
#include "lumora/core/error.hpp"
#include "lumora/query/query.hpp"

namespace {

using lumora::testing::error_text;

using lumora::query::parse_category;
using lumora::query::SearchCategory;
using lumora::query::split_terms;


// Each term is copied out of its view into an owned string, so whole lists can be compared with
// EXPECT_EQ against the expected strings.
std::vector<std::u16string> terms_of(std::u16string_view text) {
    std::vector<std::u16string> out;
    for (std::u16string_view term : split_terms(text)) out.emplace_back(term);
    return out;
}

TEST(CategoryWords, TheFiveWordsAndNothingElse) {
    EXPECT_EQ(parse_category("number"), SearchCategory::Number);
    EXPECT_EQ(parse_category("name"), SearchCategory::Name);
    EXPECT_EQ(parse_category("partner"), SearchCategory::Partner);
    EXPECT_EQ(parse_category("active"), SearchCategory::Active);
    EXPECT_EQ(parse_category("passive"), SearchCategory::Passive);
    // This pins the numeric value of Passive, so a reordering of the enum fails here as well as in
    // the word checks above.
    EXPECT_EQ(static_cast<int>(SearchCategory::Passive), 4);
    // Matching is exact. Other letter case, surrounding blanks, the empty word, and prefixes or
    // extensions of a valid word are all refused with the same message.
    for (const char* word : {"Name", "NAME", " name", "name ", "", "names", "nam", "skill", "activ"}) {
        EXPECT_EQ(error_text([&] { parse_category(word); }), "unknown Palbox search category") << word;
    }
    // The view has length 5 and holds a trailing NUL. It is refused, so the whole view is compared
    // and reading does not stop at the zero.
    EXPECT_EQ(error_text([] { parse_category(std::string_view("name\0", 5)); }), "unknown Palbox search category");
}

TEST(QueryText, ConvertsStrictly) {
    EXPECT_EQ(lumora::query::convert_query(""), u"");
    // The two three-byte UTF-8 sequences become the two UTF-16 units shown, and the ASCII part
    // passes through unchanged.
    EXPECT_EQ(lumora::query::convert_query("\xe3\x83\x84\xe3\x83\x91, Fox"), u"\u30c4\u30d1, Fox");
    // The four inputs cover a lone continuation byte, a sequence cut short at the end, an overlong
    // encoding and an encoded surrogate. Each one must be refused.
    for (const char* bad : {"\x80", "abc\xc3", "\xc0\xaf", "\xed\xa0\x80"}) {
        EXPECT_EQ(error_text([&] { lumora::query::convert_query(bad); }), "query is not valid UTF-8") << bad;
    }
}

// Pairs an input text with the terms it must yield. The DistinctTerms test below reuses this type.
struct SplitCase {
    std::u16string text;
    std::vector<std::u16string> terms;
};

TEST(TermSplitting, CommasCutBlanksTrimAroundAndStayInside) {
    // Only ',' and U+FF0C split the text, and empty pieces are dropped. Trimming treats U+3000,
    // U+00A0, U+2003, tab, newline and U+2029 as blanks, but not U+200B.
    const std::vector<SplitCase> cases = {
        {u"", {}},
        {u",", {}},
        {u" , \uFF0C ,\u3000,\t\n", {}},
        {u"fire", {u"fire"}},
        {u"  fire ball  ", {u"fire ball"}},
        {u"fire,ice", {u"fire", u"ice"}},
        {u"fire\uFF0Cice", {u"fire", u"ice"}},
        {u"fire \uFF0C ice", {u"fire", u"ice"}},
        {u"\u3000\u708e\u3000,\u3000\u6c37", {u"\u708e", u"\u6c37"}},  // ideographic space trimmed
        {u"a\u3000b", {u"a\u3000b"}},                                   // and kept inside
        {u"fire,fire", {u"fire", u"fire"}},                              // duplicates stay
        {u",,fire,,", {u"fire"}},
        {u"a;b", {u"a;b"}},                     // only the two commas separate
        {u"a\u3001b", {u"a\u3001b"}},           // the ideographic comma does not
        {u"\u00a0x\u00a0", {u"x"}},             // no-break space is whitespace
        {u"\u200bx", {u"\u200bx"}},             // zero-width space is not
        {u"\u2003x\u2029", {u"x"}},
    };
    for (const SplitCase& c : cases) {
        // The failure message narrows each UTF-16 unit to a char, so only ASCII cases print
        // readably.
        EXPECT_EQ(terms_of(c.text), c.terms) << std::string(c.text.begin(), c.text.end());
    }
}

// Terms equal under the ordinal case-insensitive comparison are dropped after the first; terms
// that only contain one another, or differ in blanks or width, stay.
TEST(DistinctTerms, LaterTermsEqualIgnoringCaseAreDropped) {
    // The é/É and σ/Σ rows show that case folding reaches beyond ASCII. In every row the first
    // spelling is the one kept.
    const std::vector<SplitCase> cases = {
        {u"", {}},
        {u"fire", {u"fire"}},
        {u"fire,fire", {u"fire"}},
        {u"Fire, fIRE ,FIRE", {u"Fire"}},
        {u"ice,fire,ICE,fire,water", {u"ice", u"fire", u"water"}},
        {u"fire,fire ball,fir", {u"fire", u"fire ball", u"fir"}},
        {u"fire ball,fire  ball", {u"fire ball", u"fire  ball"}},
        {u"fire,ｆｉｒｅ", {u"fire", u"ｆｉｒｅ"}},  // fullwidth letters differ
        {u"été,ÉTÉ", {u"été"}},
        {u"σ,Σ", {u"σ"}},
        {u"ツパ,ツパ,ツ", {u"ツパ", u"ツ"}},
    };
    for (const SplitCase& c : cases) {
        std::vector<std::u16string> out;
        for (std::u16string_view term : lumora::query::distinct_terms(split_terms(c.text))) out.emplace_back(term);
        EXPECT_EQ(out, c.terms) << std::string(c.text.begin(), c.text.end());
    }
    // Dropping them changes no answer, in both ways of combining terms.
    lumora::snapshot::SearchRecord record;
    record.stableId = u"a:b";
    record.set_nickname(u"Fireball");
    record.set_passive_skill_names({u"Ferocious", u"Lucky"});
    record.matchesFilter = true;
    const struct {
        SearchCategory category;
        std::u16string_view text;
        bool matches;
    } queries[] = {
        {SearchCategory::Name, u"FIRE,fire,ice", true},
        {SearchCategory::Name, u"ICE,ice", false},
        {SearchCategory::Passive, u"lucky,LUCKY,fero", true},
        {SearchCategory::Passive, u"lucky,LUCKY,brave", false},
    };
    // In these rows, Name matches when any term matches: "ice" fails, yet the first row is true.
    // Passive needs every term: "brave" makes the last row false. Both ways are checked with and
    // without the duplicates.
    for (const auto& q : queries) {
        // The views point into the literal behind q.text, which lives for the whole program.
        const std::vector<std::u16string_view> all = split_terms(q.text);
        EXPECT_EQ(lumora::query::record_matches(record, q.category, all), q.matches);
        EXPECT_EQ(lumora::query::record_matches(record, q.category, lumora::query::distinct_terms(all)), q.matches);
    }
}

TEST(TermSplitting, TermsAreViewsIntoTheText) {
    const std::u16string text = u" fire , ice ";
    const std::vector<std::u16string_view> terms = split_terms(text);
    ASSERT_EQ(terms.size(), 2u);
    // In " fire , ice ", "fire" starts at index 1. After "fire" (1–4), a space (5), the comma (6)
    // and a space (7), "ice" starts at 8. This shows the terms are trimmed views into the text,
    // not copies.
    EXPECT_EQ(terms[0].data(), text.data() + 1);
    EXPECT_EQ(terms[1].data(), text.data() + 8);
}

}  // namespace
