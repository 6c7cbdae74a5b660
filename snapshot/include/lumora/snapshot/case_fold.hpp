#pragma once
// One representative per class of code units that the platform's ordinal case-insensitive
// comparison holds equal, so that texts folded once compare with plain equality. The snapshot
// folds the records' texts with it as it publishes them; the query layer folds its terms with it.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumora::snapshot {

// The representative of `c`'s class under platform::find_string_ordinal_ignore_case: two units
// compare equal there exactly when their folds are equal (the comparison maps each unit to a
// fixed representative; the Windows agreement test checks it is symmetric). The representative
// is the first unit of the class met (the ASCII units are met first, in increasing order), so
// it is not necessarily the smallest and it is only compared, never shown. A unit's class is
// asked of the platform the first time the unit is seen, then kept for the process's life; after
// that a fold is one table read.
char16_t fold_unit(char16_t c);

// Writes the fold of each of the `n` units at `source` to `target` (the two may be the same).
void fold_units(const char16_t* source, std::size_t n, char16_t* target);

// Asks the platform for the class of every unit of `text` not seen before, so that folding the
// text later is table reads only. Returns the number of units it resolved.
std::size_t resolve_folds(std::u16string_view text);

// Units resolved (asked of the platform) since the process started; never goes back, not even
// when the folds are forgotten. Read by work-counting clocks in tests and benchmarks.
std::uint64_t folds_resolved();

// Rises each time the folds are forgotten: texts folded under another value may have other
// representatives and must be folded again before they are compared with new folds.
std::uint64_t fold_generation();

// Forgets every fold (the next ones are asked of the platform again, possibly with other
// representatives) and raises fold_generation. Only for tests and benchmarks that measure what
// a process meets first.
void forget_folds();

}  // namespace lumora::snapshot
