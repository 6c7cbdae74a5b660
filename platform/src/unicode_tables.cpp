/*
 * Builds the 65536-entry fold table once, on first call, from the runs in the included data. It
 * answers is_space by scanning the space ranges in order.
 */
#include "unicode_tables.hpp"

#include <array>
#include <cstdint>

namespace lumora::platform::portable::unicode {
namespace {

struct FoldRun {
    std::uint16_t first;
    std::uint16_t last;
    std::uint8_t step;
    std::int32_t delta;
};

struct SpaceRange {
    std::uint16_t first;
    std::uint16_t last;
};

#include "unicode_tables_data.inc"

struct FoldTable {
    std::array<char16_t, 0x10000> units{};

    // Every unit first maps to itself. Each run then adds its delta to every step-th unit from
    // first through last, so a run with step 2 changes first, first + 2 and so on, leaving the
    // units between unchanged.
    FoldTable() {
        for (std::uint32_t c = 0; c < units.size(); ++c) {
            units[c] = static_cast<char16_t>(c);
        }
        for (const FoldRun& run : kFoldRuns) {
            for (std::uint32_t c = run.first; c <= run.last; c += run.step) {
                units[c] = static_cast<char16_t>(static_cast<std::int32_t>(c) + run.delta);
            }
        }
    }
};

}  // namespace

const char16_t* fold_table() {
    static const FoldTable table;
    return table.units.data();
}

// Relies on kSpaceRanges being ascending and disjoint: once c falls below a range's start, no
// later range can hold it.
bool is_space(char16_t c) {
    for (const SpaceRange& range : kSpaceRanges) {
        if (c < range.first) {
            return false;
        }
        if (c <= range.last) {
            return true;
        }
    }
    return false;
}

}  // namespace lumora::platform::portable::unicode
