/*
 * Builds an in-memory 64-bit PE image of 0x4000 zeroed bytes, with DOS and NT headers and an
 * import directory for the given modules, for tests of code that reads or patches import address
 * tables. PeImageShape can drop the signatures, change the optional header magic or leave the
 * import directory unset, while the layout stays the same. allocate hands out space after the
 * headers in a single forward pass. The constructor records the RVA of each function's
 * address-table entry, so entry and entry_value can reach it by module and function index.
 */
#include "synthetic_pe_image.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace lumora::settings_input::testing {
namespace {

// Every block allocate hands out must end within this size; allocate throws std::length_error once
// it would not.
constexpr std::size_t kImageSize = 0x4000;
constexpr std::uint32_t kNtOffset = 0x80;
// The optional header follows the four-byte signature and the 20-byte file header.
constexpr std::uint32_t kOptionalHeader = kNtOffset + 4 + 20;
constexpr std::uint32_t kHeadersEnd = 0x200;

}  // namespace

ImportedFunction ImportedFunction::by_name(std::string name, std::uint64_t bound_address, std::uint16_t hint) {
    ImportedFunction f;
    f.name = std::move(name);
    f.hint = hint;
    f.bound_address = bound_address;
    return f;
}

ImportedFunction ImportedFunction::by_ordinal(std::uint16_t ordinal, std::uint64_t bound_address) {
    ImportedFunction f;
    f.is_ordinal = true;
    f.ordinal = ordinal;
    f.bound_address = bound_address;
    return f;
}

// Bump allocation with no freeing. The start is rounded up to the alignment, so used_ 0x205 with
// alignment 8 gives 0x208, and used_ then moves past the block.
std::uint32_t SyntheticPeImage::allocate(std::size_t bytes, std::size_t alignment) {
    const std::size_t start = (used_ + alignment - 1) / alignment * alignment;
    if (start + bytes > kImageSize) throw std::length_error("synthetic image too small");
    used_ = static_cast<std::uint32_t>(start + bytes);
    return static_cast<std::uint32_t>(start);
}

void SyntheticPeImage::write_bytes(std::uint32_t rva, const void* data, std::size_t size) {
    std::memcpy(base() + rva, data, size);
}

std::uint32_t SyntheticPeImage::write_text(const std::string& text) {
    const std::uint32_t rva = allocate(text.size() + 1, 1);
    write_bytes(rva, text.c_str(), text.size() + 1);
    return rva;
}

SyntheticPeImage::SyntheticPeImage(const std::vector<ImportedModule>& modules, const PeImageShape& shape)
    : storage_(kImageSize / sizeof(std::uint64_t), 0), used_(kHeadersEnd) {
    if (shape.dos_signature) write_bytes(0, "MZ", 2);
    write<std::uint32_t>(0x3C, kNtOffset);
    if (shape.pe_signature) write_bytes(kNtOffset, "PE\0\0", 4);
    write<std::uint16_t>(kNtOffset + 4, 0x8664);                  // machine
    // 240 is the size of a PE32+ optional header with 16 data directories.
    write<std::uint16_t>(kNtOffset + 4 + 16, 240);                // size of optional header
    write<std::uint16_t>(kOptionalHeader, shape.optional_header_magic);
    write<std::uint32_t>(kOptionalHeader + 56, kImageSize);       // size of image
    write<std::uint32_t>(kOptionalHeader + 60, kHeadersEnd);      // size of headers
    write<std::uint32_t>(kOptionalHeader + 108, 16);              // number of data directories

    // One descriptor per module plus a trailing zero one that ends the list. It is allocated even
    // when the directory entry stays unset, so the layout does not depend on the shape.
    const std::uint32_t descriptors = allocate(20 * (modules.size() + 1), 4);
    if (shape.import_directory) {
        // Offsets 120 and 124 hold the address and size of data directory 1, the import directory,
        // in a PE32+ optional header.
        write<std::uint32_t>(kOptionalHeader + 120, descriptors);
        write<std::uint32_t>(kOptionalHeader + 124, static_cast<std::uint32_t>(20 * (modules.size() + 1)));
    }

    for (std::size_t m = 0; m < modules.size(); ++m) {
        const ImportedModule& module = modules[m];
        // Each table holds one eight-byte entry per function, plus a zero terminator.
        const std::size_t table_bytes = 8 * (module.functions.size() + 1);
        // A module without a name table gets 0 as its lookup-table RVA, and only its address table
        // is filled.
        const std::uint32_t name_table = module.has_name_table ? allocate(table_bytes, 8) : 0;
        const std::uint32_t address_table = allocate(table_bytes, 8);
        const std::uint32_t module_name = write_text(module.name);

        std::vector<std::uint32_t>& rvas = entry_rvas_.emplace_back();
        for (std::size_t f = 0; f < module.functions.size(); ++f) {
            const ImportedFunction& function = module.functions[f];
            const std::uint32_t entry_rva = address_table + static_cast<std::uint32_t>(8 * f);
            // The address table holds the bound addresses, as in an image whose imports are
            // already resolved.
            write<std::uint64_t>(entry_rva, function.bound_address);
            rvas.push_back(entry_rva);
            if (!module.has_name_table) continue;
            std::uint64_t thunk = 0;
            if (function.is_ordinal) {
                // The high bit marks an import by ordinal, with the ordinal in the low 16 bits.
                thunk = 0x8000000000000000ull | function.ordinal;
            } else {
                // A hint/name entry is a two-byte hint followed by the NUL-terminated name, at
                // two-byte alignment; the thunk holds its RVA.
                const std::uint32_t hint_name = allocate(2 + function.name.size() + 1, 2);
                write<std::uint16_t>(hint_name, function.hint);
                write_bytes(hint_name + 2, function.name.c_str(), function.name.size() + 1);
                thunk = hint_name;
            }
            write<std::uint64_t>(name_table + static_cast<std::uint32_t>(8 * f), thunk);
        }

        const std::uint32_t descriptor = descriptors + static_cast<std::uint32_t>(20 * m);
        // Descriptor fields at 0, 12 and 16 are the lookup-table, module-name and address-table
        // RVAs; the other fields stay zero.
        write<std::uint32_t>(descriptor + 0, name_table);
        write<std::uint32_t>(descriptor + 12, module_name);
        write<std::uint32_t>(descriptor + 16, address_table);
    }
}

std::uint64_t* SyntheticPeImage::entry(std::size_t module, std::size_t function) {
    // at throws std::out_of_range for a bad module or function index.
    return reinterpret_cast<std::uint64_t*>(base() + entry_rvas_.at(module).at(function));
}

std::uint64_t SyntheticPeImage::entry_value(std::size_t module, std::size_t function) {
    // std::atomic_ref makes this an atomic load against concurrent atomic writes to the same
    // entry. Entries sit at eight-byte-aligned offsets, as atomic_ref requires.
    return std::atomic_ref<std::uint64_t>(*entry(module, function)).load();
}

}  // namespace lumora::settings_input::testing
