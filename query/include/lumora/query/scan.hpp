#pragma once
// The scan of the index's folded texts (snapshot/folded_texts.hpp: per category, the texts of
// every record that passes the box filter, folded once and laid back to back in runs of records)
// for one term. Public for the tests and benchmarks of the page query.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/query/query.hpp"
#include "lumora/snapshot/folded_texts.hpp"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LUMORA_QUERY_SSE2 1
#endif

namespace lumora::query {

// True for active and passive (every term must be found), false for the others (any term).
bool every_term_must_match(SearchCategory category);

// One run of a category's folded texts: its records are numbered from 0 within the run.
using CategoryTexts = snapshot::FoldedRun;

// The texts a category searches.
inline snapshot::TextCategory text_category(SearchCategory category) {
    return static_cast<snapshot::TextCategory>(category);
}

// Calls `on_hit(record)` once for every record of the run (its place in the run, in increasing
// order) whose texts contain the folded term `term` (not empty), and stops early when it returns
// false. Allocates nothing.
template <class OnHit>
void scan_term(const CategoryTexts& texts, std::u16string_view term, OnHit&& on_hit);

namespace detail {

// Per shared text of the category being scanned, whether it holds the term; reused by every scan.
std::vector<std::uint8_t>& shared_text_hits();

}  // namespace detail

// The same over every run of a category: `on_hit` receives the record's position in the index.
// A category that shares its texts is scanned in its distinct texts once; its records are then
// told apart by the places of their texts.
template <class OnHit>
void scan_category(const snapshot::FoldedCategory& texts, std::u16string_view term, OnHit&& on_hit) {
    if (texts.shares_texts()) {
        std::vector<std::uint8_t>& hits = detail::shared_text_hits();
        hits.assign(texts.shared_texts().size(), 0);
        bool any = false;
        scan_term(texts.shared_texts().texts(), term, [&](std::uint32_t place) {
            hits[place] = 1;
            any = true;
            return true;
        });
        if (!any) return;
        const std::uint8_t* hit = hits.data();
        for (std::size_t k = 0; k < texts.run_count(); ++k) {
            const snapshot::PlacedRun& run = texts.placed_run(k);
            const auto first = static_cast<std::uint32_t>(texts.run_first(k));
            const std::uint32_t* places = run.places.data();
            const std::uint32_t* record_end = run.record_end.data();
            const auto n = static_cast<std::uint32_t>(run.places.size());
            std::uint32_t text = 0;
            std::uint32_t record = 0;
            while (text < n) {
                // Most texts hold no hit: test four at a time without a branch between them.
                while (text + 4 <= n &&
                       (hit[places[text]] | hit[places[text + 1]] | hit[places[text + 2]] | hit[places[text + 3]]) == 0)
                    text += 4;
                while (text < n && hit[places[text]] == 0) ++text;
                if (text == n) break;
                while (record_end[record] <= text) ++record;
                if (!on_hit(first + record)) return;
                text = record_end[record++];
            }
        }
        return;
    }
    for (std::size_t k = 0; k < texts.run_count(); ++k) {
        const auto first = static_cast<std::uint32_t>(texts.run_first(k));
        bool stopped = false;
        scan_term(texts.run(k), term, [&](std::uint32_t record) {
            stopped = !on_hit(first + record);
            return !stopped;
        });
        if (stopped) return;
    }
}

// The matches of one page: the totals and the positions in the index of the page's records.
struct PageMatches {
    std::uint64_t total = 0;
    std::uint64_t pageCount = 0;
    bool restoreNativePage = false;
    const std::vector<std::uint32_t>* records = nullptr;  // valid until the next query
};

// The page query without copying entries out (run_page_query builds its entries from this).
PageMatches find_page(const snapshot::SearchIndex& index, SearchCategory category, std::u16string_view query_text,
                      std::uint64_t page, int page_size);

// The number of records whose texts contain the folded term `term` (the scan alone).
std::size_t count_records_containing(const snapshot::FoldedCategory& texts, std::u16string_view term);

// Writes the folds of `term`'s units to `target` (room for term.size() units).
void fold_term(std::u16string_view term, char16_t* target);

// Forgets the folds of every code unit (snapshot::forget_folds), so that the next texts and
// queries resolve their units again as the first ones of a process do; an index folds its texts
// afresh when next read. For tests and benchmarks; the representatives chosen afterwards may
// differ from the earlier ones.
void forget_case_folds_for_tests();

// The searched texts of `index` for `category` (SearchIndex::folded_texts).
const snapshot::FoldedCategory& category_texts(const snapshot::SearchIndex& index, SearchCategory category);

namespace detail {

// The text holding `offset`, searched from `text` on: gallops forward, then halves, so a scan
// pays little whether hits are dense or far apart.
inline std::size_t text_at(const std::vector<std::uint32_t>& text_end, std::size_t text, std::size_t offset) {
    const std::size_t n = text_end.size();
    if (text >= n || text_end[text] > offset) return text;
    std::size_t low = text + 1;  // text_end[low - 1] <= offset
    std::size_t step = 1;
    std::size_t high = low;
    while (high < n && text_end[high] <= offset) {
        low = high + 1;
        step *= 2;
        high = low + step - 1;
    }
    if (high > n) high = n;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (text_end[mid] <= offset) low = mid + 1;
        else high = mid;
    }
    return low;
}

}  // namespace detail

// Why this shape: the texts are one run of folded units, so the search is a plain equality
// search. Candidates are the starts where the term's first and last units both sit (eight
// starts per vector compare, the idea of the "SIMD-friendly" substring search); each candidate
// is checked whole, then against the end of the text it starts in. After a hit the scan jumps
// to the end of that record's texts: a record is reported once.
template <class OnHit>
void scan_term(const CategoryTexts& texts, std::u16string_view term, OnHit&& on_hit) {
    const std::size_t m = term.size();
    if (m == 0 || m > texts.length) return;
    const char16_t* units = texts.units.data();
    const std::size_t last_start = texts.length - m;
    const char16_t first = term[0];
    const char16_t last = term[m - 1];
    std::size_t text = 0;
    std::size_t p = 0;

    // Checks the candidate start q; returns the next start to search from, or SIZE_MAX to stop.
    auto candidate = [&](std::size_t q) -> std::size_t {
        if (m > 2 && std::char_traits<char16_t>::compare(units + q + 1, term.data() + 1, m - 2) != 0) return q + 1;
        text = detail::text_at(texts.text_end, text, q);
        if (text >= texts.text_end.size()) return SIZE_MAX;
        if (q + m > texts.text_end[text]) return q + 1;
        const std::uint32_t record = texts.text_record[text];
        if (!on_hit(record)) return SIZE_MAX;
        return texts.record_end[record];
    };

#if defined(LUMORA_QUERY_SSE2)
    const __m128i first_v = _mm_set1_epi16(static_cast<short>(first));
    const __m128i last_v = _mm_set1_epi16(static_cast<short>(last));
    while (p <= last_start) {
        const char16_t* a = units + p;
        const char16_t* b = a + m - 1;
        const __m128i eq0 = _mm_and_si128(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)), first_v),
                                          _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), last_v));
        const __m128i eq1 =
            _mm_and_si128(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8)), first_v),
                          _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8)), last_v));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(eq0, eq1)));
        if (mask == 0) {
            p += 16;
            continue;
        }
        std::size_t next = p + 16;
        while (mask != 0) {
            const std::size_t q = p + static_cast<std::size_t>(__builtin_ctz(mask));
            mask &= mask - 1;
            if (q > last_start) return;
            const std::size_t after = candidate(q);
            if (after == SIZE_MAX) return;
            if (after > q + 1) {  // a hit: go on from the end of the record
                next = after;
                break;
            }
        }
        p = next;
    }
#else
    while (p <= last_start) {
        if (units[p] == first && units[p + m - 1] == last) {
            const std::size_t after = candidate(p);
            if (after == SIZE_MAX) return;
            p = after;
        } else {
            ++p;
        }
    }
#endif
}

}  // namespace lumora::query
