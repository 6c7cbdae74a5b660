/*
 * Turns a UTF-8 query into UTF-16 terms and decides whether a search record matches them. Text is
 * split at ASCII and fullwidth commas and trimmed of spaces. Terms whose units fold alike are
 * dropped, and record_matches then tests each remaining term by case-folded containment against
 * the texts the category selects. Active and Passive need every term to match, the other
 * categories any one. match_one runs these steps for one record found by stable id, and
 * require_ready rejects an index that is not ready or belongs to another generation.
 */
#include "lumora/query/query.hpp"

#include <climits>

#include "lumora/core/error.hpp"
#include "lumora/core/text.hpp"
#include "lumora/platform/platform.hpp"
#include "lumora/snapshot/case_fold.hpp"

namespace lumora::query {

using snapshot::fold_unit;
using snapshot::SearchRecord;

// Only these exact lowercase words are accepted; any other word throws.
SearchCategory parse_category(std::string_view word) {
    if (word == "number") return SearchCategory::Number;
    if (word == "name") return SearchCategory::Name;
    if (word == "partner") return SearchCategory::Partner;
    if (word == "active") return SearchCategory::Active;
    if (word == "passive") return SearchCategory::Passive;
    throw Error("unknown Palbox search category");
}

std::u16string convert_query(std::string_view utf8) { return utf8_to_utf16(utf8.data(), utf8.size()); }

void convert_query(std::string_view utf8, std::u16string& out) {
    out.clear();
    if (utf8.empty()) return;
    // The platform conversion takes int lengths, so longer input throws before the cast.
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) throw Error("query is not valid UTF-8");
    // A UTF-8 text never needs more UTF-16 units than it has bytes: one conversion pass into the
    // reused room, then the text is cut to what was written.
    const int length = static_cast<int>(utf8.size());
    out.resize(utf8.size());
    const int written = platform::utf8_to_utf16(utf8.data(), length, out.data(), length);
    // A count of zero or less throws, so a failed conversion never yields an empty query.
    if (written <= 0) throw Error("query is not valid UTF-8");
    out.resize(static_cast<std::size_t>(written));
}

std::vector<std::u16string_view> split_terms(std::u16string_view text) {
    std::vector<std::u16string_view> terms;
    split_terms(text, terms);
    return terms;
}

// Pieces that are empty after trimming are skipped, so u" a,,b ," yields "a" and "b". The views
// point into text, which must outlive terms.
void split_terms(std::u16string_view text, std::vector<std::u16string_view>& terms) {
    terms.clear();
    std::size_t start = 0;
    // The loop uses <= so the piece after the last separator, or the whole text when there is
    // none, is still visited; start = end + 1 then passes the size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != u',' && text[end] != u'\uFF0C') ++end;
        std::size_t first = start;
        std::size_t last = end;
        while (first < last && platform::is_wide_space(text[first])) ++first;
        while (last > first && platform::is_wide_space(text[last - 1])) --last;
        if (last > first) terms.push_back(text.substr(first, last - first));
        start = end + 1;
    }
}

std::vector<std::u16string_view> distinct_terms(std::vector<std::u16string_view> terms) {
    drop_repeated_terms(terms);
    return terms;
}

// Compacts in place and keeps the first of each fold-alike group in its original order. For
// example, "Fire", "FIRE", "ice" leaves "Fire", "ice" when F and f fold alike.
void drop_repeated_terms(std::vector<std::u16string_view>& terms) {
    // text_contains compares folded units, so two terms whose units fold alike find exactly the
    // same texts: the later one can change no answer.
    const auto same_fold = [](std::u16string_view a, std::u16string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t k = 0; k < a.size(); ++k)
            if (fold_unit(a[k]) != fold_unit(b[k])) return false;
        return true;
    };
    std::size_t kept = 0;
    for (std::size_t k = 0; k < terms.size(); ++k) {
        bool seen = false;
        for (std::size_t j = 0; j < kept && !seen; ++j) seen = same_fold(terms[j], terms[k]);
        if (!seen) terms[kept++] = terms[k];
    }
    terms.resize(kept);
}

// Compares folded units at each start, folding the term's first unit once outside the loop. A term
// longer than the text never matches, and an empty term matches any text.
bool text_contains(std::u16string_view text, std::u16string_view term) {
    if (term.size() > text.size()) return false;
    if (term.empty()) return true;
    const char16_t head = fold_unit(term[0]);
    // term.size() is at most text.size() here, so this cannot wrap.
    const std::size_t last_start = text.size() - term.size();
    for (std::size_t start = 0; start <= last_start; ++start) {
        if (fold_unit(text[start]) != head) continue;
        std::size_t k = 1;
        while (k < term.size() && fold_unit(text[start + k]) == fold_unit(term[k])) ++k;
        if (k == term.size()) return true;
    }
    return false;
}

namespace {

// An empty list never matches.
bool list_contains(const snapshot::TextList& texts, std::u16string_view term) {
    for (std::u16string_view text : texts) {
        if (text_contains(text, term)) return true;
    }
    return false;
}

bool term_matches(const SearchRecord& record, SearchCategory category, std::u16string_view term) {
    switch (category) {
        case SearchCategory::Number: return text_contains(record.numberText(), term);
        case SearchCategory::Name:
            // A term must lie within the nickname or within one species name; it never spans two
            // texts.
            return text_contains(record.nickname(), term) || list_contains(record.speciesNames(), term);
        case SearchCategory::Partner: return list_contains(record.partnerTexts(), term);
        case SearchCategory::Active: return list_contains(record.activeSkillNames(), term);
        case SearchCategory::Passive: return list_contains(record.passiveSkillNames(), term);
    }
    // Reached only for a value outside the listed categories.
    return false;
}

}  // namespace

// Both record_matches and find_page use this, so the two paths decide any-term or every-term
// alike.
bool every_term_must_match(SearchCategory category) {
    return category == SearchCategory::Active || category == SearchCategory::Passive;
}

// With no terms, the every-term branch returns true and the any-term branch false, so callers
// reject empty term lists first, as match_one does.
bool record_matches(const SearchRecord& record, SearchCategory category, const std::vector<std::u16string_view>& terms) {
    if (!record.matchesFilter) return false;
    if (every_term_must_match(category)) {
        for (std::u16string_view term : terms) {
            if (!term_matches(record, category, term)) return false;
        }
        return true;
    }
    for (std::u16string_view term : terms) {
        if (term_matches(record, category, term)) return true;
    }
    return false;
}

bool match_one(const snapshot::SearchIndex& index, SearchCategory category, std::u16string_view query_text,
               std::u16string_view stable_id) {
    // The term views point into query_text, which outlives this call.
    const std::vector<std::u16string_view> terms = distinct_terms(split_terms(query_text));
    if (terms.empty()) return false;
    const std::optional<std::size_t> position = index.find(stable_id);
    if (!position) return false;
    return record_matches(index.records()[*position], category, terms);
}

// Throws when the database is not ready or its generation differs from the caller's. The
// active-skill readiness check is made only when check_active is set and the category is Active.
void require_ready(const snapshot::SnapshotDatabase& db, std::int64_t generation, SearchCategory category,
                   bool check_active) {
    if (db.state != snapshot::kStateReady || db.context.generation != generation) {
        throw Error("native Palbox search index is not ready");
    }
    if (check_active && category == SearchCategory::Active && !db.active_skills_ready) {
        throw Error("native active-skill index is not ready");
    }
}

}  // namespace lumora::query
