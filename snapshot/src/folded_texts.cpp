/*
 * Case-folds each record's search texts into per-category runs for matching. A category holds
 * either FoldedRuns, which store folded code units with offset tables, or PlacedRuns, which store
 * places into a SharedTexts pool that folds each distinct text once. A run holds at most
 * kRunRecords records, and first_ keeps each run's first record number, so a record's run is found
 * by binary search and replace refolds only the runs a change touches. FoldedTexts keeps one
 * category per TextCategory, plus the fold generation it was built under, so that current() can
 * detect a stale fold.
 */
#include "lumora/snapshot/folded_texts.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "lumora/snapshot/case_fold.hpp"
#include "lumora/snapshot/search_index.hpp"

namespace lumora::snapshot {

namespace {

// Visits a record's texts for one category. Name covers the nickname followed by the species
// names; every other category covers its one text or list.
template <class Visit>
void for_each_text(const SearchRecord& record, TextCategory category, Visit&& visit) {
    auto each = [&](const TextList& list) {
        for (std::u16string_view text : list) visit(text);
    };
    switch (category) {
        case TextCategory::Number: visit(record.numberText()); break;
        case TextCategory::Name:
            visit(record.nickname());
            each(record.speciesNames());
            break;
        case TextCategory::Partner: each(record.partnerTexts()); break;
        case TextCategory::Active: each(record.activeSkillNames()); break;
        case TextCategory::Passive: each(record.passiveSkillNames()); break;
    }
}

// Measures reserved memory, not used memory.
template <class Vector>
std::size_t capacity_bytes(const Vector& v) {
    return v.capacity() * sizeof(typename Vector::value_type);
}

}  // namespace

// Two records that both fail the filter compare equal whatever their texts, since appends store no
// texts for such records.
bool same_category_texts(const SearchRecord& a, const SearchRecord& b, TextCategory category) {
    if (a.matchesFilter != b.matchesFilter) return false;
    if (!a.matchesFilter) return true;
    switch (category) {
        case TextCategory::Number: return a.numberText() == b.numberText();
        case TextCategory::Name: return a.nickname() == b.nickname() && a.speciesNames() == b.speciesNames();
        case TextCategory::Partner: return a.partnerTexts() == b.partnerTexts();
        case TextCategory::Active: return a.activeSkillNames() == b.activeSkillNames();
        case TextCategory::Passive: return a.passiveSkillNames() == b.passiveSkillNames();
    }
    return false;
}

// Folds each non-empty text onto the end of units. text_end gets the text's end offset,
// text_record the record's place in the run, and record_end the record's end. Example: texts "Ab"
// and "c" appended at length 10 give text_end 12 and 13 and record_end 13. A record that fails the
// filter adds only its record_end, an empty span. Returns the number of texts added.
std::size_t FoldedRun::append(const SearchRecord& record, TextCategory category) {
    const auto place = static_cast<std::uint32_t>(records());
    std::size_t texts = 0;
    if (record.matchesFilter) {
        for_each_text(record, category, [&](std::u16string_view text) {
            if (text.empty()) return;
            // The new units' room is zeroed, so the padding after them stays zero.
            units.resize(length + text.size() + kPadding);
            fold_units(text.data(), text.size(), units.data() + length);
            length += text.size();
            text_end.push_back(static_cast<std::uint32_t>(length));
            text_record.push_back(place);
            ++texts;
        });
    }
    record_end.push_back(static_cast<std::uint32_t>(length));
    return texts;
}

// Releases spare capacity once a run will take no more records.
void FoldedRun::shrink() {
    units.shrink_to_fit();
    text_end.shrink_to_fit();
    text_record.shrink_to_fit();
    record_end.shrink_to_fit();
}

std::size_t FoldedRun::bytes() const {
    return capacity_bytes(units) + capacity_bytes(text_end) + capacity_bytes(text_record) + capacity_bytes(record_end);
}

// Folds text into a scratch buffer and returns the place of an equal folded text, so texts that
// fold alike share one place. A new text is stored as a one-text record, which makes its place
// also its record number within the pool.
std::uint32_t SharedTexts::place_of(std::u16string_view text) {
    folded_.resize(text.size());
    fold_units(text.data(), text.size(), folded_.data());
    const auto found = places_.find(folded_);
    if (found != places_.end()) return found->second;
    const auto place = static_cast<std::uint32_t>(texts_.records());
    // The new units' room is zeroed, so the padding after them stays zero.
    texts_.units.resize(texts_.length + folded_.size() + FoldedRun::kPadding);
    std::copy(folded_.begin(), folded_.end(), texts_.units.begin() + static_cast<std::ptrdiff_t>(texts_.length));
    texts_.length += folded_.size();
    texts_.text_end.push_back(static_cast<std::uint32_t>(texts_.length));
    texts_.text_record.push_back(place);
    texts_.record_end.push_back(static_cast<std::uint32_t>(texts_.length));
    places_.emplace(folded_, place);
    return place;
}

// Drops every pooled text and the lookup table; places handed out earlier no longer refer to
// anything.
void SharedTexts::clear() {
    texts_ = FoldedRun();
    places_.clear();
}

// An estimate built from capacities and node sizes, not a measure taken from the allocator.
std::size_t SharedTexts::bytes() const {
    // A node of the lookup table: its key, place and link, plus the key's units when they do not
    // fit in the string itself.
    constexpr std::size_t kNode = sizeof(std::u16string) + 2 * sizeof(void*) + sizeof(std::uint32_t);
    std::size_t total = texts_.bytes() + capacity_bytes(folded_) + places_.bucket_count() * sizeof(void*);
    for (const auto& [key, place] : places_) {
        total += kNode;
        if (key.capacity() > std::u16string().capacity()) total += (key.capacity() + 1) * sizeof(char16_t);
    }
    return total;
}

// Stores one shared place per non-empty text; record_end marks where the record's places end.
std::size_t PlacedRun::append(const SearchRecord& record, TextCategory category, SharedTexts& shared) {
    std::size_t texts = 0;
    if (record.matchesFilter) {
        for_each_text(record, category, [&](std::u16string_view text) {
            if (text.empty()) return;
            places.push_back(shared.place_of(text));
            ++texts;
        });
    }
    record_end.push_back(static_cast<std::uint32_t>(places.size()));
    return texts;
}

void PlacedRun::shrink() {
    places.shrink_to_fit();
    record_end.shrink_to_fit();
}

std::size_t PlacedRun::bytes() const { return capacity_bytes(places) + capacity_bytes(record_end); }

// Opens a new run when there is none or the last one is full. The full run is shrunk, and count_
// is noted as the new run's first record, so the record numbered kRunRecords opens run 1 with a
// first_ entry of kRunRecords.
std::size_t FoldedCategory::append(const SearchRecord& record, TextCategory category) {
    const auto next_run = [&](auto& runs) {
        if (runs.empty() || runs.back().records() == kRunRecords) {
            if (!runs.empty()) runs.back().shrink();
            runs.emplace_back();
            first_.push_back(count_);
        }
    };
    // shares_ decides which run kind this category uses; only one of runs_ and placed_ ever
    // receives records.
    if (shares_) {
        next_run(placed_);
        ++count_;
        return placed_.back().append(record, category, shared_);
    }
    next_run(runs_);
    ++count_;
    return runs_.back().append(record, category);
}

// Only the last run can still hold spare room, since every earlier one was shrunk when the next
// run opened.
void FoldedCategory::finish() {
    if (!runs_.empty()) runs_.back().shrink();
    if (!placed_.empty()) placed_.back().shrink();
}

// Reserves the run count rounded up, so two and a half runs' worth of records reserve three.
void FoldedCategory::reserve(std::size_t records) {
    const std::size_t runs = (records + kRunRecords - 1) / kRunRecords;
    if (shares_) placed_.reserve(runs);
    else runs_.reserve(runs);
    first_.reserve(runs);
}

// Discards all runs and shared texts and folds every record again from the first.
std::size_t FoldedCategory::rebuild(const std::vector<SearchRecord>& records, TextCategory category) {
    runs_.clear();
    placed_.clear();
    shared_.clear();
    first_.clear();
    count_ = 0;
    reserve(records.size());
    std::size_t texts = 0;
    for (const SearchRecord& record : records) texts += append(record, category);
    finish();
    return texts;
}

// Records [first, old_end) of the old list became [first, new_end) in records. A category with no
// runs yet is simply folded in full.
std::size_t FoldedCategory::replace(const std::vector<SearchRecord>& records, std::size_t first, std::size_t old_end,
                                    std::size_t new_end, TextCategory category) {
    if (first_.empty()) return rebuild(records, category);
    return shares_ ? replace_runs(placed_, records, first, old_end, new_end, category)
                   : replace_runs(runs_, records, first, old_end, new_end, category);
}

// Why whole runs: a run's offsets are its own, so the runs around the change are folded again
// from their first record and the later runs only learn their new start. The changed records
// may make the runs in between more or fewer; the runs after them are left as they are. Texts a
// change leaves unused stay among the shared texts until the category is folded afresh.
template <class Run>
std::size_t FoldedCategory::replace_runs(std::vector<Run>& runs, const std::vector<SearchRecord>& records,
                                         std::size_t first, std::size_t old_end, std::size_t new_end,
                                         TextCategory category) {
    // Finds the last run whose first record is at most position.
    const auto run_holding = [&](std::size_t position) {
        const auto after = std::upper_bound(first_.begin(), first_.end(), position);
        return static_cast<std::size_t>(after - first_.begin()) - 1;
    };
    // a is the run holding the first changed record, clamped to the last record; b holds the last
    // removed record, or equals a when nothing was removed. Example: runs start at 0, 100 and 200
    // with count 300, and first 150, old_end 160, new_end 170. Then a = b = 1, start = 100,
    // old_stop = 200 and new_stop = 210, so records 100 to 209 are folded again.
    const std::size_t a = run_holding(std::min(first, count_ - 1));
    const std::size_t b = old_end > first ? run_holding(std::min(old_end - 1, count_ - 1)) : a;
    const std::size_t start = first_[a];
    const std::size_t old_stop = first_[b] + runs[b].records();
    const std::size_t new_stop = old_stop + new_end - old_end;

    std::vector<Run> folded;
    folded.reserve((new_stop - start + kRunRecords - 1) / kRunRecords);
    std::size_t texts = 0;
    for (std::size_t at = start; at < new_stop; ++at) {
        if (folded.empty() || folded.back().records() == kRunRecords) {
            if (!folded.empty()) folded.back().shrink();
            folded.emplace_back();
        }
        if constexpr (std::is_same_v<Run, PlacedRun>) texts += folded.back().append(records[at], category, shared_);
        else texts += folded.back().append(records[at], category);
    }
    if (!folded.empty()) folded.back().shrink();

    const auto from = static_cast<std::ptrdiff_t>(a);
    const auto to = static_cast<std::ptrdiff_t>(b + 1);
    runs.erase(runs.begin() + from, runs.begin() + to);
    first_.erase(first_.begin() + from, first_.begin() + to);
    std::vector<std::size_t> starts;
    starts.reserve(folded.size());
    // Each new run's start is the previous start plus that run's record count.
    for (std::size_t k = 0, at = start; k < folded.size(); at += folded[k].records(), ++k) starts.push_back(at);
    runs.insert(runs.begin() + from, std::make_move_iterator(folded.begin()), std::make_move_iterator(folded.end()));
    first_.insert(first_.begin() + from, starts.begin(), starts.end());
    // Later runs keep their contents and only shift their start. When records shrink, new_end −
    // old_end wraps in unsigned arithmetic, but adding it still yields the right value.
    for (std::size_t k = a + folded.size(); k < first_.size(); ++k) first_[k] = first_[k] + new_end - old_end;
    count_ = count_ + new_end - old_end;
    return texts;
}

// Hands both run lists to the caller and leaves the category empty with no capacity. Shared texts
// are cleared rather than handed over.
FoldedCategory::Runs FoldedCategory::take_runs() {
    Runs runs{std::move(runs_), std::move(placed_)};
    runs_ = std::vector<FoldedRun>();
    placed_ = std::vector<PlacedRun>();
    shared_.clear();
    first_ = std::vector<std::size_t>();
    count_ = 0;
    return runs;
}

std::size_t FoldedCategory::bytes() const {
    std::size_t total = capacity_bytes(runs_) + capacity_bytes(placed_) + capacity_bytes(first_) + shared_.bytes();
    for (const FoldedRun& run : runs_) total += run.bytes();
    for (const PlacedRun& run : placed_) total += run.bytes();
    return total;
}

FoldedTexts::FoldedTexts()
    : categories_{FoldedCategory(TextCategory::Number), FoldedCategory(TextCategory::Name),
                  FoldedCategory(TextCategory::Partner), FoldedCategory(TextCategory::Active),
                  FoldedCategory(TextCategory::Passive)},
      generation_(fold_generation()) {}

// Appends the record to every category in order and returns the texts added across all of them.
std::size_t FoldedTexts::append(const SearchRecord& record) {
    std::size_t texts = 0;
    for (std::size_t c = 0; c < kTextCategories; ++c) texts += categories_[c].append(record, static_cast<TextCategory>(c));
    return texts;
}

void FoldedTexts::finish() {
    for (FoldedCategory& category : categories_) category.finish();
}

void FoldedTexts::reserve(std::size_t records) {
    for (FoldedCategory& category : categories_) category.reserve(records);
}

// Takes the current generation before refolding, so current() holds true once the rebuild
// finishes.
std::size_t FoldedTexts::rebuild(const std::vector<SearchRecord>& records) {
    generation_ = fold_generation();
    std::size_t texts = 0;
    for (std::size_t c = 0; c < kTextCategories; ++c) texts += categories_[c].rebuild(records, static_cast<TextCategory>(c));
    return texts;
}

// True while fold_generation() still matches the value from construction or the last rebuild.
bool FoldedTexts::current() const { return generation_ == fold_generation(); }

std::size_t FoldedTexts::bytes() const {
    std::size_t total = 0;
    for (const FoldedCategory& category : categories_) total += category.bytes();
    return total;
}

}  // namespace lumora::snapshot
