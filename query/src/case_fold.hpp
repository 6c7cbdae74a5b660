#pragma once
// One representative per class of code units that the platform's ordinal case-insensitive
// comparison holds equal, so that texts folded once compare with plain equality.

#include <cstddef>

namespace lumora::query {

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

// Forgets every fold (the next ones are asked of the platform again, possibly with other
// representatives). Only for tests and benchmarks that measure a first query; texts folded
// before must not be compared with texts folded after.
void forget_folds();

}  // namespace lumora::query
