#include "case_fold.hpp"

#include <array>
#include <cstdint>

#include "lumora/platform/platform.hpp"

namespace lumora::query {
namespace {

// Why derive rather than copy a case table: the comparison the queries must reproduce is the
// platform's (FindStringOrdinal on Windows), and the platform seam answers it only as a search.
// Searching the text of all units 0, 1, 2, ... for one unit finds the smallest unit equal to it,
// which is a representative of its class. That costs up to 65,536 comparisons once per unit, so
// units are resolved lazily: a Palbox's texts and the queries typed use a few hundred of them.
class FoldTable {
public:
    FoldTable() {
        for (std::uint32_t c = 0; c < all_units_.size(); ++c) all_units_[c] = static_cast<char16_t>(c);
    }

    char16_t fold(char16_t c) {
        if (known_[c >> 6] & (std::uint64_t{1} << (c & 63))) return folded_[c];
        return resolve(c);
    }

private:
    char16_t resolve(char16_t c) {
        // The search stops at c itself at the latest, so the source ends there.
        const int first_equal = platform::find_string_ordinal_ignore_case(all_units_.data(), c + 1, &c, 1);
        folded_[c] = first_equal < 0 ? c : static_cast<char16_t>(first_equal);
        known_[c >> 6] |= std::uint64_t{1} << (c & 63);
        return folded_[c];
    }

    std::array<char16_t, 0x10000> all_units_{};
    std::array<char16_t, 0x10000> folded_{};
    std::array<std::uint64_t, 0x10000 / 64> known_{};
};

FoldTable& table() {
    static FoldTable instance;
    return instance;
}

}  // namespace

char16_t fold_unit(char16_t c) { return table().fold(c); }

void fold_units(const char16_t* source, std::size_t n, char16_t* target) {
    FoldTable& folds = table();
    for (std::size_t i = 0; i < n; ++i) target[i] = folds.fold(source[i]);
}

}  // namespace lumora::query
