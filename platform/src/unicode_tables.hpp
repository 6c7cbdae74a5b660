#pragma once

// Per-code-unit facts of Windows that the portable implementation reproduces from tables taken
// from Windows itself (see unicode_tables_data.inc).

namespace lumora::platform::portable::unicode {

// The table FindStringOrdinal's case-insensitive comparison amounts to: two UTF-16 units compare
// equal exactly when they map to the same entry. Indexed by code unit; 65536 entries; built on
// first use and never freed.
const char16_t* fold_table();

// iswspace of msvcrt.dll for one code unit.
bool is_space(char16_t c);

}  // namespace lumora::platform::portable::unicode
