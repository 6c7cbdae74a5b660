#pragma once
// The searched texts of a record list, per query category, folded (case_fold.hpp) and laid back
// to back so that a query scans one run of units with plain equality. The index owns them: a
// publication folds each record as it adds it, a patch or an update in place folds again only
// the runs of records it changed, in the categories whose texts changed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumora::snapshot {

class SearchRecord;

// The texts a query category searches; the values are the query layer's category numbers.
enum class TextCategory : std::int32_t {
    Number = 0,   // numberText
    Name = 1,     // nickname, then each species name
    Partner = 2,  // each partner text
    Active = 3,   // each active skill name
    Passive = 4,  // each passive skill name
};
inline constexpr std::size_t kTextCategories = 5;

// Whether `a` and `b` give the same folded texts in `category`: both fail the box filter, or
// both pass it with the same texts of the category.
bool same_category_texts(const SearchRecord& a, const SearchRecord& b, TextCategory category);

// Whether the category's texts come from the game's tables (catalogue numbers, partner skills,
// skill names), so that a box holds few distinct ones whatever its size: its records keep places
// in the category's shared texts instead of texts of their own. Names (nicknames) are the
// player's and mostly distinct.
constexpr bool shares_texts(TextCategory category) { return category != TextCategory::Name; }

// The folded texts of a run of consecutive records in one category. A term is found in a record
// when it lies inside one of the record's texts; the scan reads the texts as one run of units and
// discards a hit that crosses a text's end.
struct FoldedRun {
    // Room for reading a whole vector of units at any start before `length`.
    static constexpr std::size_t kPadding = 32;

    std::vector<char16_t> units = std::vector<char16_t>(kPadding, u'\0');  // texts, then kPadding zeros
    std::vector<std::uint32_t> text_end;     // per text: offset one past its last unit
    std::vector<std::uint32_t> text_record;  // per text: its record's place in the run
    std::vector<std::uint32_t> record_end;   // per record of the run: offset one past its texts
    std::size_t length = 0;                  // units before the padding

    std::size_t records() const { return record_end.size(); }
    // Appends the record's texts of `category` (none when it fails the box filter; empty texts
    // leave none). Returns the number of texts folded.
    std::size_t append(const SearchRecord& record, TextCategory category);
    // Gives back the room growth left unused.
    void shrink();
    std::size_t bytes() const;
};

// The distinct folded texts of a category that shares its texts, each its own one-text record of
// `texts` (so a scan of `texts` reports the places of the texts holding a term).
class SharedTexts {
public:
    const FoldedRun& texts() const { return texts_; }
    std::size_t size() const { return texts_.records(); }
    // The place of `text` (not empty) folded, added when new.
    std::uint32_t place_of(std::u16string_view text);
    void clear();
    std::size_t bytes() const;

private:
    FoldedRun texts_;
    std::unordered_map<std::u16string, std::uint32_t> places_;
    std::u16string folded_;  // the text being looked up, folded; its room is reused
};

// A run of consecutive records of a category that shares its texts: per record, the places of
// its texts in the category's SharedTexts.
struct PlacedRun {
    std::vector<std::uint32_t> places;      // per text: its place in the shared texts
    std::vector<std::uint32_t> record_end;  // per record of the run: index one past its places

    std::size_t records() const { return record_end.size(); }
    // Appends the record's texts of `category` (none when it fails the box filter; empty texts
    // leave none), adding new ones to `shared`. Returns the number of texts folded.
    std::size_t append(const SearchRecord& record, TextCategory category, SharedTexts& shared);
    void shrink();
    std::size_t bytes() const;
};

// One category's folded texts over a whole record list: runs of at most kRunRecords consecutive
// records, run k starting at position run_first(k). Runs bound what a change folds again. A
// category that shares its texts keeps PlacedRuns and its SharedTexts, the others FoldedRuns.
// Why shared texts: the simulated box of 960 creatures holds 1,653 passive skill names but 42
// distinct ones (partner texts 1,670 and 92, numbers 901 and 161), so a query scans the distinct
// texts once and then reads four bytes a text instead of its units. The shared texts grow only
// with the game's tables; a category of mostly distinct texts (names) would grow them, and their
// lookup table, with the box, in single publication units.
class FoldedCategory {
public:
    // A category that keeps FoldedRuns; made for `category`, it shares its texts when
    // shares_texts(category) holds, whichever category's texts it is later given.
    FoldedCategory() = default;
    explicit FoldedCategory(TextCategory category) : shares_(snapshot::shares_texts(category)) {}

    // Why 64: a run's lists grow by doubling while a publication folds it, one record at a time
    // in the build's units, and the unit that grows a list copies it into fresh memory and takes
    // its page faults; shorter runs keep that burst small. A scan pays a little per run (about 5%
    // more at 100,000 records than with runs of 256).
    static constexpr std::size_t kRunRecords = 64;

    // Whether the runs are PlacedRuns into shared_texts().
    bool shares_texts() const { return shares_; }
    std::size_t run_count() const { return first_.size(); }
    // Run k of a category that does not share its texts.
    const FoldedRun& run(std::size_t k) const { return runs_[k]; }
    // Run k of a category that shares its texts, and those texts.
    const PlacedRun& placed_run(std::size_t k) const { return placed_[k]; }
    const SharedTexts& shared_texts() const { return shared_; }
    std::size_t run_first(std::size_t k) const { return first_[k]; }
    std::size_t record_count() const { return count_; }

    // Appends the next record of the list; the last run is shrunk when it fills. Returns the
    // number of texts folded.
    std::size_t append(const SearchRecord& record, TextCategory category);
    // Shrinks the last run (the list is complete).
    void finish();
    // Takes room for the runs of a list of `records` records.
    void reserve(std::size_t records);
    // Folds `records` afresh. Returns the number of texts folded.
    std::size_t rebuild(const std::vector<SearchRecord>& records, TextCategory category);
    // The list's records [first, old_end) became `records`[first, new_end) (the records after
    // them moved by new_end - old_end, unchanged): folds again the records of the runs that held
    // the old ones (when there were none, of the run holding `first`, or the last run when
    // `first` is the end), at most 2 * kRunRecords more than the changed ones, and moves the
    // later runs' starts. `records` is the new list. Returns the number of texts folded.
    std::size_t replace(const std::vector<SearchRecord>& records, std::size_t first, std::size_t old_end,
                        std::size_t new_end, TextCategory category);
    struct Runs {
        std::vector<FoldedRun> folded;
        std::vector<PlacedRun> placed;
    };
    // The runs, leaving the category empty (to destroy them elsewhere); its shared texts, bounded
    // by the game's tables, are destroyed here.
    Runs take_runs();
    std::size_t bytes() const;

private:
    template <class Run>
    std::size_t replace_runs(std::vector<Run>& runs, const std::vector<SearchRecord>& records, std::size_t first,
                             std::size_t old_end, std::size_t new_end, TextCategory category);

    bool shares_ = false;
    std::vector<FoldedRun> runs_;
    std::vector<PlacedRun> placed_;
    SharedTexts shared_;
    std::vector<std::size_t> first_;
    std::size_t count_ = 0;
};

// The five categories' folded texts of one record list, and the fold generation they were
// folded under (case_fold.hpp's fold_generation when they were emptied).
class FoldedTexts {
public:
    FoldedTexts();

    const FoldedCategory& category(TextCategory c) const { return categories_[static_cast<std::size_t>(c)]; }
    FoldedCategory& category(TextCategory c) { return categories_[static_cast<std::size_t>(c)]; }
    // Appends the next record in every category. Returns the number of texts folded.
    std::size_t append(const SearchRecord& record);
    void finish();
    // Takes room for the runs of a list of `records` records in every category, so that adding
    // records never moves the runs already folded.
    void reserve(std::size_t records);
    // Folds `records` afresh in every category, under the current fold generation.
    std::size_t rebuild(const std::vector<SearchRecord>& records);
    // False once the folds were forgotten after these texts were emptied: they must be folded
    // afresh before a folded term is compared with them.
    bool current() const;
    std::size_t bytes() const;

private:
    std::array<FoldedCategory, kTextCategories> categories_;
    std::uint64_t generation_;
};

}  // namespace lumora::snapshot
