#include "lumora/snapshot/case_fold.hpp"

#include <array>
#include <cstdint>

#include "lumora/platform/platform.hpp"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LUMORA_FOLD_SSE2 1
#endif

namespace lumora::snapshot {
namespace {

// Why derive rather than copy a case table: the comparison the queries must reproduce is the
// platform's (FindStringOrdinal on Windows), and the platform seam answers it only as a search.
// Units are resolved lazily, the first time each is seen: a Palbox's texts and the queries typed
// use a few hundred of them. The table keeps one unit of every class met so far, in the order
// met; a new unit is searched for among them. The first found is of its class, and its fold is
// the new unit's; when none is, the unit starts a class of its own and is its representative.
// A search therefore reads only the classes met so far (a few hundred units) rather than every
// unit below the new one, which costs tens of thousands of comparisons for each kana or kanji.
//
// The ASCII units are resolved first, in increasing order. When the platform then folds them
// exactly as "a".."z" to "A".."Z" and every other ASCII unit to itself (as Windows does), runs of
// eight ASCII units are folded with vector arithmetic instead of eight table reads.
class FoldTable {
public:
    FoldTable() { forget(); }

    char16_t fold(char16_t c) {
        const char16_t f = folded_[c];
        if (f != kUnresolved) return f;
        return known(c) ? f : resolve(c);
    }

    bool ascii_upper() const { return ascii_upper_; }

    std::uint64_t resolved() const { return resolved_; }

    void forget() {
        folded_.fill(kUnresolved);
        known_.fill(0);
        class_count_ = 0;
        ascii_upper_ = true;
        for (char16_t c = 0; c < 0x80; ++c) {
            const char16_t upper = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
            if (fold(c) != upper) ascii_upper_ = false;
        }
    }

private:
    // Marks a unit not resolved yet; a unit that resolves to it is told apart by `known_`.
    static constexpr char16_t kUnresolved = 0xFFFF;

    bool known(char16_t c) const { return (known_[c >> 6] & (std::uint64_t{1} << (c & 63))) != 0; }

    char16_t resolve(char16_t c) {
        const int found = class_count_ == 0 ? -1
                                            : platform::find_string_ordinal_ignore_case(
                                                  representatives_.data(), static_cast<int>(class_count_), &c, 1);
        if (found < 0) {
            representatives_[class_count_++] = c;
            folded_[c] = c;
        } else {
            folded_[c] = representatives_[static_cast<std::size_t>(found)];
        }
        known_[c >> 6] |= std::uint64_t{1} << (c & 63);
        ++resolved_;
        return folded_[c];
    }

    std::array<char16_t, 0x10000> representatives_{};  // one unit per class met, in the order met
    std::size_t class_count_ = 0;
    std::array<char16_t, 0x10000> folded_{};
    std::array<std::uint64_t, 0x10000 / 64> known_{};
    bool ascii_upper_ = false;
    std::uint64_t resolved_ = 0;
};

// Apart from the table, so that reading it (every index does when it is made, the process's
// database at load) does not make the table and ask the platform.
std::uint64_t generation = 1;

FoldTable& table() {
    static FoldTable instance;
    return instance;
}

}  // namespace

char16_t fold_unit(char16_t c) { return table().fold(c); }

void fold_units(const char16_t* source, std::size_t n, char16_t* target) {
    FoldTable& folds = table();
    std::size_t i = 0;
#if defined(LUMORA_FOLD_SSE2)
    if (folds.ascii_upper()) {
        const __m128i high_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
        const __m128i before_a = _mm_set1_epi16(u'a' - 1);
        const __m128i after_z = _mm_set1_epi16(u'z' + 1);
        const __m128i case_bit = _mm_set1_epi16(0x20);
        const __m128i zero = _mm_setzero_si128();
        for (; i + 8 <= n; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high_bits), zero)) != 0xFFFF) {
                for (std::size_t k = i; k < i + 8; ++k) target[k] = folds.fold(source[k]);
                continue;
            }
            // All eight are ASCII, so the signed compares see them as they are.
            const __m128i lower = _mm_and_si128(_mm_cmpgt_epi16(v, before_a), _mm_cmplt_epi16(v, after_z));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_sub_epi16(v, _mm_and_si128(lower, case_bit)));
        }
    }
#endif
    for (; i < n; ++i) target[i] = folds.fold(source[i]);
}

std::size_t resolve_folds(std::u16string_view text) {
    FoldTable& folds = table();
    const std::uint64_t before = folds.resolved();
    for (char16_t c : text) folds.fold(c);
    return static_cast<std::size_t>(folds.resolved() - before);
}

std::uint64_t folds_resolved() { return table().resolved(); }

std::uint64_t fold_generation() { return generation; }

void forget_folds() {
    ++generation;
    table().forget();
}

}  // namespace lumora::snapshot
