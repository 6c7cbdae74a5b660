#pragma once
// The folded texts of a category seen record by record, whatever runs they are cut into, with
// the layout's invariants checked on the way.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lumora/snapshot/folded_texts.hpp"
#include "lumora/snapshot/search_index.hpp"

namespace lumora::snapshot {

// The records of one run, each its folded texts followed by U+0000, checking the run's layout.
inline std::vector<std::u16string> folded_by_record_of_run(const FoldedRun& run) {
    std::vector<std::u16string> out;
    if (run.units.size() != run.length + FoldedRun::kPadding ||
        std::any_of(run.units.begin() + static_cast<std::ptrdiff_t>(run.length), run.units.end(),
                    [](char16_t u) { return u != 0; }))
        ADD_FAILURE() << "a run has no zero padding";
    if (run.text_end.size() != run.text_record.size()) ADD_FAILURE() << "a run's text bounds";
    std::size_t text = 0;
    std::uint32_t offset = 0;
    for (std::uint32_t r = 0; r < run.records(); ++r) {
        std::u16string joined;
        for (; text < run.text_end.size() && run.text_record[text] == r; ++text) {
            if (run.text_end[text] <= offset) ADD_FAILURE() << "text " << text << " is empty";
            joined.append(run.units.data() + offset, run.text_end[text] - offset);
            joined.push_back(u'\0');
            offset = run.text_end[text];
        }
        if (run.record_end[r] != offset) ADD_FAILURE() << "record " << r << " ends elsewhere";
        out.push_back(std::move(joined));
    }
    if (text != run.text_end.size() || offset != run.length) ADD_FAILURE() << "a run has stray texts";
    return out;
}

// Per record position, its folded texts each followed by U+0000 ("" for a record without any).
// Adds a failure when runs do not follow each other, a text or record bound is out of order, a
// run holds more than kRunRecords records, its padding is not zero, a place is out of range or a
// shared text repeats.
inline std::vector<std::u16string> folded_by_record(const FoldedCategory& category) {
    std::vector<std::u16string> out;
    if (category.shares_texts()) {
        // The shared texts, one a record, then each run's places into them (no FoldedRuns).
        const std::vector<std::u16string> shared = folded_by_record_of_run(category.shared_texts().texts());
        std::vector<std::u16string> distinct = shared;
        std::sort(distinct.begin(), distinct.end());
        if (std::adjacent_find(distinct.begin(), distinct.end()) != distinct.end()) ADD_FAILURE() << "a shared text repeats";
        for (std::size_t k = 0; k < category.run_count(); ++k) {
            const PlacedRun& run = category.placed_run(k);
            if (category.run_first(k) != out.size()) ADD_FAILURE() << "run " << k << " starts at " << category.run_first(k);
            if (run.records() == 0 || run.records() > FoldedCategory::kRunRecords)
                ADD_FAILURE() << "run " << k << " holds " << run.records() << " records";
            std::uint32_t text = 0;
            for (std::uint32_t r = 0; r < run.records(); ++r) {
                std::u16string joined;
                if (run.record_end[r] < text) ADD_FAILURE() << "run " << k << " record " << r << " ends before it starts";
                for (; text < run.record_end[r] && text < run.places.size(); ++text) {
                    if (run.places[text] >= shared.size()) ADD_FAILURE() << "run " << k << " place " << text << " is out of range";
                    else joined += shared[run.places[text]];
                }
                out.push_back(std::move(joined));
            }
            if (text != run.places.size()) ADD_FAILURE() << "run " << k << " has stray places";
        }
    } else {
        for (std::size_t k = 0; k < category.run_count(); ++k) {
            const FoldedRun& run = category.run(k);
            if (category.run_first(k) != out.size()) ADD_FAILURE() << "run " << k << " starts at " << category.run_first(k);
            if (run.records() == 0 || run.records() > FoldedCategory::kRunRecords)
                ADD_FAILURE() << "run " << k << " holds " << run.records() << " records";
            for (std::u16string& joined : folded_by_record_of_run(run)) out.push_back(std::move(joined));
        }
    }
    if (out.size() != category.record_count()) ADD_FAILURE() << "the category counts " << category.record_count();
    return out;
}

// Whether the index's folded texts of every category are those a fresh fold of its records gives.
inline ::testing::AssertionResult folded_as_fresh(const SearchIndex& index) {
    FoldedTexts fresh;
    fresh.rebuild(index.records());
    for (std::size_t c = 0; c < kTextCategories; ++c) {
        const auto category = static_cast<TextCategory>(c);
        const std::vector<std::u16string> have = folded_by_record(index.folded_texts(category));
        const std::vector<std::u16string> want = folded_by_record(fresh.category(category));
        if (have.size() != want.size())
            return ::testing::AssertionFailure() << "category " << c << " holds " << have.size() << " records, not "
                                                 << want.size();
        for (std::size_t r = 0; r < want.size(); ++r)
            if (have[r] != want[r]) return ::testing::AssertionFailure() << "category " << c << " record " << r;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace lumora::snapshot
