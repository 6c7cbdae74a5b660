/*
 * Runs paged queries over a search index's folded per-category texts. find_page splits and dedupes
 * the query, folds each term once into a shared buffer, and scans the category once per term. It
 * keeps the requested page's record positions in a function-local cache, which run_page_query
 * copies into result entries. Because that cache is static, the records a PageMatches points to
 * stay valid only until the next find_page call, and every call shares the same buffers. The test
 * hooks reset the cache and the fold tables.
 */
#include "lumora/query/scan.hpp"

#include <array>
#include <limits>

#include "lumora/snapshot/case_fold.hpp"

namespace lumora::query {

using snapshot::SearchRecord;

namespace {

// Keeps both category enums numbered alike, so each SearchCategory reaches the folded texts of the
// TextCategory with the same value.
static_assert(static_cast<int>(snapshot::TextCategory::Number) == static_cast<int>(SearchCategory::Number) &&
              static_cast<int>(snapshot::TextCategory::Name) == static_cast<int>(SearchCategory::Name) &&
              static_cast<int>(snapshot::TextCategory::Partner) == static_cast<int>(SearchCategory::Partner) &&
              static_cast<int>(snapshot::TextCategory::Active) == static_cast<int>(SearchCategory::Active) &&
              static_cast<int>(snapshot::TextCategory::Passive) == static_cast<int>(SearchCategory::Passive));

// Buffers kept across calls so repeated queries reuse their allocations.
struct QueryCache {
    // Per record, the stamp of the last term that found it; stamps grow from query to query so
    // that the array is never cleared between queries.
    std::vector<std::uint32_t> stamps;
    // Stamp 0 marks a record no term has found; bases start at 1, so a freshly zeroed array never
    // equals any need value.
    std::uint32_t next_stamp = 1;
    std::vector<std::u16string_view> terms;  // views into the query text of the call
    std::u16string folded_terms;
    std::vector<std::size_t> term_ends;
    // Record positions of the current page; PageMatches::records points here.
    std::vector<std::uint32_t> page_records;
};

QueryCache& cache() {
    static QueryCache instance;
    return instance;
}

}  // namespace

std::vector<std::uint8_t>& detail::shared_text_hits() {
    static std::vector<std::uint8_t> hits;
    return hits;
}

const snapshot::FoldedCategory& category_texts(const snapshot::SearchIndex& index, SearchCategory category) {
    return index.folded_texts(text_category(category));
}

// Swapping with an empty vector frees the memory; the next multi-term find_page sizes it again.
void reset_query_cache_for_tests() {
    QueryCache& c = cache();
    std::vector<std::uint32_t>().swap(c.stamps);
    c.next_stamp = 1;
}

void forget_case_folds_for_tests() {
    snapshot::forget_folds();
    reset_query_cache_for_tests();
}

void fold_term(std::u16string_view term, char16_t* target) { snapshot::fold_units(term.data(), term.size(), target); }

// The term is scanned as given, so callers fold it first, as the tests do with fold_term.
std::size_t count_records_containing(const snapshot::FoldedCategory& texts, std::u16string_view term) {
    std::size_t hits = 0;
    scan_category(texts, term, [&](std::uint32_t) {
        ++hits;
        return true;
    });
    return hits;
}

QueryPage run_page_query(const snapshot::SearchIndex& index, SearchCategory category, std::u16string_view query_text,
                         std::uint64_t page, int page_size) {
    QueryPage out;
    run_page_query(index, category, query_text, page, page_size, out);
    return out;
}

namespace {

// Only the text before the first newline becomes the number, so "7\n007" gives "7". An empty
// species list clears the name, and assign reuses the entry's storage.
void copy_entry(const SearchRecord& record, QueryResultEntry& entry) {
    snapshot::StableId::Buffer id_units;
    entry.stableId.assign(record.stableId.text(id_units));
    entry.page = record.page;
    entry.slotIndex = record.slotIndex;
    const std::u16string_view number = record.numberText();
    entry.number.assign(number.substr(0, number.find(u'\n')));
    if (record.speciesNames().empty()) entry.speciesName.clear();
    else entry.speciesName.assign(record.speciesNames().front());
    entry.nickname.assign(record.nickname());
}

}  // namespace

// Why stamps: with several terms a record's hits come from several scans. A record found by
// term k of this query holds stamp base + k + 1; for every-term categories a record counts for
// term k only if it already holds base + k, so after the last scan exactly the records found by
// every term hold base + n. For any-term categories every hit stores base + 1.
PageMatches find_page(const snapshot::SearchIndex& index, SearchCategory category, std::u16string_view query_text,
                      std::uint64_t page, int page_size) {
    QueryCache& c = cache();
    PageMatches out;
    // Cleared first so no record from an earlier query stays in the page.
    c.page_records.clear();
    out.records = &c.page_records;

    split_terms(query_text, c.terms);
    drop_repeated_terms(c.terms);
    const std::vector<std::u16string_view>& terms = c.terms;
    // An empty query sets only restoreNativePage and scans nothing.
    if (terms.empty()) {
        out.restoreNativePage = true;
        return out;
    }
    // A page size below 1 counts as 1. first_wanted saturates instead of overflowing, which gives
    // an empty page with a correct total. For example, page 2 of size 30 keeps matches 60 through
    // 89 (counting from 0).
    const std::uint64_t size = page_size < 1 ? 1 : static_cast<std::uint64_t>(page_size);
    const std::uint64_t first_wanted = page > std::numeric_limits<std::uint64_t>::max() / size
                                           ? std::numeric_limits<std::uint64_t>::max()
                                           : page * size;

    // The folded terms back to back.
    c.folded_terms.clear();
    c.term_ends.clear();
    for (std::u16string_view term : terms) {
        const std::size_t at = c.folded_terms.size();
        c.folded_terms.resize(at + term.size());
        fold_term(term, c.folded_terms.data() + at);
        c.term_ends.push_back(c.folded_terms.size());
    }
    // Slices term k out of the shared buffer: with term_ends [3,5], term 1 is units 3 and 4.
    auto folded = [&](std::size_t k) {
        const std::size_t begin = k == 0 ? 0 : c.term_ends[k - 1];
        return std::u16string_view(c.folded_terms).substr(begin, c.term_ends[k] - begin);
    };

    const snapshot::FoldedCategory& texts = category_texts(index, category);
    const std::size_t record_count = index.records().size();
    std::uint64_t total = 0;
    // Every match raises total so the count covers all pages, but only matches from first_wanted
    // onward are kept, until the page is full. The page therefore follows the order in which
    // matches are counted.
    auto count_match = [&](std::uint32_t record) {
        if (total >= first_wanted && c.page_records.size() < size) c.page_records.push_back(record);
        ++total;
    };

    const std::size_t n = terms.size();
    // A single term needs no stamps: each hit is counted directly.
    if (n == 1) {
        scan_category(texts, folded(0), [&](std::uint32_t record) {
            count_match(record);
            return true;
        });
    } else {
        // When the record count changes, old stamps refer to other records, so the array is
        // rebuilt and the stamps restart.
        if (c.stamps.size() != record_count) {
            c.stamps.assign(record_count, 0);
            c.next_stamp = 1;
        }
        // Ensures next_stamp + n + 1 stays below the uint32 maximum. Wrapping would let old stamps
        // equal new need values, so instead everything is cleared and the stamps restart at 1.
        if (c.next_stamp > std::numeric_limits<std::uint32_t>::max() - n - 2) {
            std::fill(c.stamps.begin(), c.stamps.end(), 0);
            c.next_stamp = 1;
        }
        const std::uint32_t base = c.next_stamp;
        // Reserves base through base + n for this query, so the next query's base lies above every
        // stamp stored now.
        c.next_stamp += static_cast<std::uint32_t>(n + 1);
        std::uint32_t* stamps = c.stamps.data();
        if (every_term_must_match(category)) {
            for (std::size_t k = 0; k + 1 < n; ++k) {
                const std::uint32_t need = base + static_cast<std::uint32_t>(k);
                scan_category(texts, folded(k), [&](std::uint32_t record) {
                    // The first term marks each of its hits; each later term advances only records
                    // holding the previous stamp. With base 10 and three terms, term 0 sets 11,
                    // term 1 moves 11 to 12, and the last scan counts records holding 12.
                    if (k == 0 || stamps[record] == need) stamps[record] = need + 1;
                    return true;
                });
            }
            // The last scan meets the matches in record order: count them as they come.
            const std::uint32_t need = base + static_cast<std::uint32_t>(n - 1);
            scan_category(texts, folded(n - 1), [&](std::uint32_t record) {
                if (stamps[record] == need) count_match(record);
                return true;
            });
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                scan_category(texts, folded(k), [&](std::uint32_t record) {
                    // Every hit gets the same stamp, so a record found by several terms is counted
                    // once in the pass below.
                    stamps[record] = base + 1;
                    return true;
                });
            }
            // A separate pass in ascending record position counts each record once and in record
            // order.
            for (std::size_t r = 0; r < record_count; ++r) {
                if (stamps[r] == base + 1) count_match(static_cast<std::uint32_t>(r));
            }
        }
    }
    out.total = total;
    // Ceiling division: 61 matches at size 30 give 3 pages.
    out.pageCount = total == 0 ? 0 : (total - 1) / size + 1;
    return out;
}

void run_page_query(const snapshot::SearchIndex& index, SearchCategory category, std::u16string_view query_text,
                    std::uint64_t page, int page_size, QueryPage& out) {
    const PageMatches matches = find_page(index, category, query_text, page, page_size);
    out.total = matches.total;
    out.pageCount = matches.pageCount;
    out.restoreNativePage = matches.restoreNativePage;
    // Resizing keeps existing entries, and copy_entry reassigns their strings in place.
    out.entries.resize(matches.records->size());
    std::size_t filled = 0;
    for (std::uint32_t record : *matches.records) copy_entry(index.records()[record], out.entries[filled++]);
}

}  // namespace lumora::query
