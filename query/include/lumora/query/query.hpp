#pragma once
// Queries over the published snapshot: the category words, the query text and its terms, the
// ordinal case-insensitive containment, the record match, and the page query shared by the
// query function and the result publication.
//
// Matching compares UTF-16 code units after the platform's ordinal case mapping, one unit at a
// time (no locale, no culture rules): exactly what platform::find_string_ordinal_ignore_case
// answers. All of it runs on the game thread and reads the snapshot unguarded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/snapshot/database.hpp"
#include "lumora/snapshot/search_index.hpp"

namespace lumora::query {

// What a query searches and how its terms combine.
enum class SearchCategory : std::int32_t {
    Number = 0,   // numberText; any term
    Name = 1,     // nickname, then each species name; any term
    Partner = 2,  // each partner text; any term
    Active = 3,   // each active skill name; every term
    Passive = 4,  // each passive skill name; every term
};

// The category of a Lua category word, compared exactly and case-sensitively ("number", "name",
// "partner", "active", "passive"). Throws Error("unknown Palbox search category") for any other
// text, including another letter case, surrounding blanks and the empty text.
SearchCategory parse_category(std::string_view word);

// The UTF-8 query text as UTF-16; empty for an empty text. Throws Error("query is not valid
// UTF-8") for invalid input.
std::u16string convert_query(std::string_view utf8);

// The same into `out` (its earlier content replaced), whose storage is reused: no allocation once
// it has held a text as long as `utf8` in bytes. Throws as above; `out` is then unspecified.
void convert_query(std::string_view utf8, std::u16string& out);

// The terms of a query text, in order, as views into `text` (valid while `text` is): the text is
// cut at every comma U+002C and fullwidth comma U+FF0C, each piece loses its leading and trailing
// whitespace (platform::is_wide_space), empty pieces are dropped. Blanks inside a piece stay;
// duplicates stay.
std::vector<std::u16string_view> split_terms(std::u16string_view text);

// The same into `out` (its earlier content replaced), whose storage is reused.
void split_terms(std::u16string_view text, std::vector<std::u16string_view>& out);

// `terms` without the terms equal to an earlier one under the ordinal case-insensitive
// comparison (unit by unit, as text_contains compares), the first of each kept in order. Such a
// term finds exactly the texts the earlier one finds, so dropping it changes no query's answer;
// the page query and the single match work on the distinct terms.
std::vector<std::u16string_view> distinct_terms(std::vector<std::u16string_view> terms);

// The same in place: `terms` keeps its distinct terms in order. Allocates nothing.
void drop_repeated_terms(std::vector<std::u16string_view>& terms);

// Whether `text` contains `term` under the ordinal case-insensitive comparison: the answer of
// platform::find_string_ordinal_ignore_case(text, term) >= 0, for every pair of UTF-16 texts.
// Allocates nothing.
bool text_contains(std::u16string_view text, std::u16string_view term);

// Whether one record matches: never when its matchesFilter is false; for number, name and partner
// when any term is found in the category's texts, for active and passive when every term is.
// `terms` must not be empty (a query without terms never reaches the record match).
bool record_matches(const snapshot::SearchRecord& record, SearchCategory category,
                    const std::vector<std::u16string_view>& terms);

// One matching record as a result page shows it.
struct QueryResultEntry {
    std::u16string stableId;
    std::int32_t page = 0;       // 0-based storage page
    std::int32_t slotIndex = 0;  // 1-based slot within the page
    std::u16string number;       // numberText up to its first line feed (all of it without one)
    std::u16string speciesName;  // the first species name, or empty
    std::u16string nickname;

    friend bool operator==(const QueryResultEntry&, const QueryResultEntry&) = default;
};

// One page of a query.
struct QueryPage {
    std::vector<QueryResultEntry> entries;  // at most one page, in publication order
    std::uint64_t total = 0;                // matches in the whole index
    std::uint64_t pageCount = 0;            // ceil(total / page size); 0 when total is 0
    bool restoreNativePage = false;         // the query had no terms

    friend bool operator==(const QueryPage&, const QueryPage&) = default;
};

// Runs a query over every record of `index` in publication order and returns page `page`
// (0 for the first) of `page_size` entries (a size below 1 counts as 1). A query text without
// terms returns no entries, total 0, pageCount 0 and restoreNativePage true without looking at
// a record. A page past the last returns no entries with the true totals. Reads the index only.
QueryPage run_page_query(const snapshot::SearchIndex& index, SearchCategory category, std::u16string_view query_text,
                         std::uint64_t page, int page_size);

// The same into `out`, whose storage is reused (no allocation once it has held a page as large
// and entries as long).
void run_page_query(const snapshot::SearchIndex& index, SearchCategory category, std::u16string_view query_text,
                    std::uint64_t page, int page_size, QueryPage& out);

// Whether the record `stable_id` matches the query: false without terms, for an identity the
// index does not hold, and for a record whose matchesFilter is false.
bool match_one(const snapshot::SearchIndex& index, SearchCategory category, std::u16string_view query_text,
               std::u16string_view stable_id);

// The snapshot conditions of a query. Throws Error("native Palbox search index is not ready")
// unless the database is "ready" with generation `generation`; with `check_active`, throws
// Error("native active-skill index is not ready") for category active while the active-skills-
// ready flag is false.
void require_ready(const snapshot::SnapshotDatabase& db, std::int64_t generation, SearchCategory category,
                   bool check_active);

// Frees the buffers the page query keeps between calls (the per-record stamps of several-term
// queries), so that the next query starts as the first one of a process does. The searched texts
// belong to the index (SearchIndex::folded_texts) and are never kept here.
void reset_query_cache_for_tests();

}  // namespace lumora::query
