#pragma once
// The host operation table this copy of the host layer calls (see host/operations.h).

#include <cstdint>

#include "host/operations.h"

namespace host {

namespace detail {
extern const LumoraHostOperations* installed_operations;
[[noreturn]] void operations_not_installed();
}  // namespace detail

// Makes `table` the host this copy of the host layer calls, and returns true. Refuses a null
// table, or one of an older version or a smaller size than this layer was built with: returns
// false, writes "[Lumora] Host operation table refused: version {}, size {}; this library needs
// version {}, size {}\n" through the table's own write_output when the table is large enough to
// hold it, and keeps the table installed before (if any).
bool install_operations(const LumoraHostOperations* table) noexcept;

// Raised by every table install_operations accepts: what was asked of an earlier table's host
// (a name's key, for example) may not hold for this one.
std::uint64_t operations_generation() noexcept;

// The installed table. Throws std::runtime_error when none is installed.
inline const LumoraHostOperations& operations() {
    if (!detail::installed_operations) [[unlikely]] detail::operations_not_installed();
    return *detail::installed_operations;
}

}  // namespace host
