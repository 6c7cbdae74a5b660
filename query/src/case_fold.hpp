#pragma once
// One representative per class of code units that the platform's ordinal case-insensitive
// comparison holds equal, so that texts folded once compare with plain equality.

namespace lumora::query {

// The smallest code unit that platform::find_string_ordinal_ignore_case holds equal to `c`.
// Two units compare equal there exactly when their folds are equal (the comparison maps each
// unit to a fixed representative; the Windows agreement test checks it is symmetric). The
// representative of a unit is asked of the platform the first time the unit is seen, then kept
// for the process's life; after that a fold is one table read.
char16_t fold_unit(char16_t c);

}  // namespace lumora::query

#include <cstddef>

namespace lumora::query {

// Writes the fold of each of the `n` units at `source` to `target` (the two may be the same).
void fold_units(const char16_t* source, std::size_t n, char16_t* target);

}  // namespace lumora::query
