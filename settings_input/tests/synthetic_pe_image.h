#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumora::settings_input::testing {

// One imported function: by name (with a hint) or by ordinal, and the address the loader
// bound into its import address table entry.
struct ImportedFunction {
    static ImportedFunction by_name(std::string name, std::uint64_t bound_address, std::uint16_t hint = 0);
    static ImportedFunction by_ordinal(std::uint16_t ordinal, std::uint64_t bound_address);

    bool is_ordinal = false;
    std::string name;
    std::uint16_t hint = 0;
    std::uint16_t ordinal = 0;
    std::uint64_t bound_address = 0;
};

struct ImportedModule {
    std::string name;
    std::vector<ImportedFunction> functions;
    // Without a name table the descriptor's name-table address is 0 and only the bound
    // addresses say what was imported.
    bool has_name_table = true;
};

struct PeImageShape {
    std::uint16_t optional_header_magic = 0x20B;  // 0x10B: 32-bit image
    bool dos_signature = true;
    bool pe_signature = true;
    bool import_directory = true;
};

// A loaded executable image built in memory, laid out as the Windows loader leaves one:
// DOS header, PE headers, import descriptors, module names, name tables, hint/name entries and
// import address tables holding the bound addresses. Entries are 8-byte aligned.
class SyntheticPeImage {
public:
    explicit SyntheticPeImage(const std::vector<ImportedModule>& modules, const PeImageShape& shape = {});

    std::byte* base() { return reinterpret_cast<std::byte*>(storage_.data()); }
    // Address of import address table entry `function` of module `module`.
    std::uint64_t* entry(std::size_t module, std::size_t function);
    // Value of that entry, read atomically.
    std::uint64_t entry_value(std::size_t module, std::size_t function);

private:
    std::uint32_t allocate(std::size_t bytes, std::size_t alignment);
    void write_bytes(std::uint32_t rva, const void* data, std::size_t size);
    template <class T>
    void write(std::uint32_t rva, T value) {
        write_bytes(rva, &value, sizeof(value));
    }
    std::uint32_t write_text(const std::string& text);

    std::vector<std::uint64_t> storage_;
    std::uint32_t used_ = 0;
    std::vector<std::vector<std::uint32_t>> entry_rvas_;
};

}  // namespace lumora::settings_input::testing
