/*
 * Finds the import address table slot for XInputGetState in a loaded 64-bit PE image and returns a
 * pointer to that 8-byte slot, or nullptr. locate_import_directory checks the DOS and PE
 * signatures and the PE32+ magic, then reads the image size and the import directory position.
 * find_get_state_import walks the 20-byte import descriptors, keeps those whose module name
 * matches one of three XInput DLL names ignoring case, and hands each to scan_descriptor. An entry
 * matches by ordinal 2 or the exact name through the name table, or, without a name table, by
 * comparing its bound address with the loaded module's ordinal-2 export. Every read goes through
 * ImageView bounds checks, and any malformed structure ends the search with nullptr.
 */
#include "import_table.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform.h"

namespace lumora::settings_input {
namespace {

constexpr std::uint32_t kDosHeaderSize = 0x40;
constexpr std::uint32_t kNtHeaderOffsetField = 0x3C;
constexpr std::uint32_t kFileHeaderSize = 20;
constexpr std::uint16_t kPe64Magic = 0x20B;
constexpr std::uint32_t kSizeOfImageOffset = 56;       // within the optional header
constexpr std::uint32_t kRvaAndSizesCountOffset = 108;  // within the 64-bit optional header
constexpr std::uint32_t kImportDirectoryOffset = 120;  // data directory 1 of the 64-bit optional header
constexpr std::uint32_t kImportDescriptorSize = 20;
// In a 64-bit thunk a set top bit means import by ordinal, held in the low 16 bits.
constexpr std::uint64_t kImportByOrdinalFlag = 0x8000000000000000ull;
constexpr std::uint16_t kGetStateOrdinal = 2;
constexpr std::string_view kGetStateName = "XInputGetState";
constexpr std::array<std::string_view, 3> kXInputModules{"xinput1_3.dll", "xinput1_4.dll", "xinput9_1_0.dll"};

// Bounds-checked reads from a loaded image by relative virtual address.
class ImageView {
public:
    // `size` is the number of readable bytes from `base`; reads at or past it are refused.
    ImageView(std::byte* base, std::uint64_t size) : base_(base), size_(size) {}

    template <class T>
    std::optional<T> read(std::uint64_t rva) const {
        // Written as two tests so rva + sizeof(T) cannot overflow: with size 64, a 4-byte read at
        // rva 62 fails because 64 - 62 = 2 < 4.
        if (rva > size_ || size_ - rva < sizeof(T)) return std::nullopt;
        T value;
        // memcpy allows fields at unaligned offsets.
        std::memcpy(&value, base_ + rva, sizeof(T));
        return value;
    }

    // The NUL-terminated text at `rva`, or nothing when it runs past the image.
    std::optional<std::string_view> text(std::uint64_t rva) const {
        if (rva >= size_) return std::nullopt;
        const auto* begin = reinterpret_cast<const char*>(base_ + rva);
        // The search stops at the end of the view, so text with no NUL before it yields nothing.
        const void* end = std::memchr(begin, 0, static_cast<std::size_t>(size_ - rva));
        if (end == nullptr) return std::nullopt;
        return std::string_view(begin, static_cast<std::size_t>(static_cast<const char*>(end) - begin));
    }

    // Does no bounds check; callers check with contains first.
    std::byte* address(std::uint64_t rva) const { return base_ + rva; }
    // Same overflow-free form as read: rva plus length must not pass the size.
    bool contains(std::uint64_t rva, std::uint64_t length) const { return rva <= size_ && size_ - rva >= length; }

private:
    std::byte* base_;
    std::uint64_t size_;
};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII capitals only; every other byte must match exactly.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool is_xinput_module(std::string_view name) {
    for (std::string_view candidate : kXInputModules) {
        if (equals_ignoring_case(name, candidate)) return true;
    }
    return false;
}

// Import directory of a 64-bit PE image: {image size, import table rva}, or nothing.
struct ImportDirectory {
    std::uint64_t image_size = 0;
    std::uint32_t import_rva = 0;
};

std::optional<ImportDirectory> locate_import_directory(std::byte* image) {
    // Until the image size is known only the fixed-size headers are read; a loaded image always
    // maps them.
    ImageView headers(image, kDosHeaderSize);
    // A failed read gives nullopt, which also compares unequal and rejects the image.
    if (headers.read<char>(0) != 'M' || headers.read<char>(1) != 'Z') return std::nullopt;
    // The dereference cannot fail: the 4-byte field at 0x3C ends exactly at 0x40.
    const std::uint32_t nt_offset = *headers.read<std::uint32_t>(kNtHeaderOffsetField);
    // NT headers are a 4-byte signature and a 20-byte file header, then the optional header.
    const std::uint64_t optional_offset = std::uint64_t{nt_offset} + 4 + kFileHeaderSize;
    // headers_end is just past the 8-byte import directory entry, the furthest header byte read;
    // e.g. nt_offset 0x80 gives optional_offset 0x98 and headers_end 0x118.
    const std::uint64_t headers_end = optional_offset + kImportDirectoryOffset + 8;
    ImageView nt(image, headers_end);
    const std::array<char, 4> pe_signature{'P', 'E', '\0', '\0'};
    if (nt.read<std::array<char, 4>>(nt_offset) != pe_signature) return std::nullopt;
    // Only PE32+ images are accepted.
    if (nt.read<std::uint16_t>(optional_offset) != kPe64Magic) return std::nullopt;

    ImportDirectory directory;
    // All offsets read here lie below headers_end, so these dereferences succeed.
    directory.image_size = *nt.read<std::uint32_t>(optional_offset + kSizeOfImageOffset);
    // Ensures the whole-image view built later still covers every header field read here.
    if (directory.image_size < headers_end) return std::nullopt;
    // With fewer than two data directories there is no import directory entry to trust.
    if (*nt.read<std::uint32_t>(optional_offset + kRvaAndSizesCountOffset) < 2) return std::nullopt;
    directory.import_rva = *nt.read<std::uint32_t>(optional_offset + kImportDirectoryOffset);
    const std::uint32_t import_size = *nt.read<std::uint32_t>(optional_offset + kImportDirectoryOffset + 4);
    if (directory.import_rva == 0 || import_size == 0) return std::nullopt;
    return directory;
}

// no_match moves on to the next descriptor, while malformed ends the whole search.
enum class Scan { no_match, matched, malformed };

// Whether name-table entry `thunk` names XInputGetState: by ordinal 2 or by its exact name.
std::optional<bool> names_get_state(const ImageView& view, std::uint64_t thunk) {
    if ((thunk & kImportByOrdinalFlag) != 0) return (thunk & 0xFFFF) == kGetStateOrdinal;
    // The low 31 bits give the hint/name entry; the name starts after its 2-byte hint, e.g. thunk
    // 0x3000 gives a name at 0x3002.
    const auto name = view.text((thunk & 0x7FFFFFFF) + 2);  // after the 2-byte hint
    if (!name) return std::nullopt;
    return *name == kGetStateName;
}

Scan scan_descriptor(const ImageView& view, std::uint32_t name_table_rva, std::uint32_t address_table_rva,
                     void* export_ordinal_2, std::uint64_t*& entry) {
    // Both tables hold 8-byte entries and share the index i; the address table's zero entry ends
    // the list.
    for (std::uint64_t i = 0;; ++i) {
        const std::uint64_t entry_rva = address_table_rva + 8 * i;
        const auto value = view.read<std::uint64_t>(entry_rva);
        if (!value) return Scan::malformed;
        if (*value == 0) return Scan::no_match;

        bool match = false;
        if (name_table_rva != 0) {
            const auto thunk = view.read<std::uint64_t>(name_table_rva + 8 * i);
            if (!thunk) return Scan::malformed;
            // A zero name-table entry leaves this slot unmatched.
            if (*thunk != 0) {
                const auto named = names_get_state(view, *thunk);
                if (!named) return Scan::malformed;
                match = *named;
            }
        } else {
            // Without a name table only a bound address can be compared; if the module was not
            // found the export is null and nothing matches.
            match = export_ordinal_2 != nullptr && *value == reinterpret_cast<std::uintptr_t>(export_ordinal_2);
        }
        if (!match) continue;

        std::byte* address = view.address(entry_rva);
        // An unaligned slot is refused so the returned uint64_t pointer is aligned.
        if (reinterpret_cast<std::uintptr_t>(address) % alignof(std::uint64_t) != 0) return Scan::malformed;
        entry = reinterpret_cast<std::uint64_t*>(address);
        return Scan::matched;
    }
}

}  // namespace

std::uint64_t* find_get_state_import(std::byte* image, SettingsPlatform& platform) {
    if (image == nullptr) return nullptr;
    const auto directory = locate_import_directory(image);
    if (!directory) return nullptr;
    // From here reads are bounded by the image size taken from the optional header.
    const ImageView view(image, directory->image_size);

    // Descriptors hold the name table rva at offset 0, module name at 12 and address table at 16;
    // a zero module name rva ends the list.
    for (std::uint64_t rva = directory->import_rva;; rva += kImportDescriptorSize) {
        if (!view.contains(rva, kImportDescriptorSize)) return nullptr;
        const std::uint32_t name_table_rva = *view.read<std::uint32_t>(rva + 0);
        const std::uint32_t module_name_rva = *view.read<std::uint32_t>(rva + 12);
        const std::uint32_t address_table_rva = *view.read<std::uint32_t>(rva + 16);
        if (module_name_rva == 0) return nullptr;

        const auto module_name = view.text(module_name_rva);
        if (!module_name) return nullptr;
        // Descriptors for other modules are skipped without scanning their tables.
        if (!is_xinput_module(*module_name)) continue;

        const std::string name(*module_name);
        void* export_ordinal_2 = nullptr;
        // The ordinal-2 export is fetched only when loaded_module yields a handle, and is used
        // only by scan_descriptor's address comparison.
        if (ModuleHandle module = platform.loaded_module(name.c_str())) {
            export_ordinal_2 = platform.export_by_ordinal(module, kGetStateOrdinal);
        }
        std::uint64_t* entry = nullptr;
        switch (scan_descriptor(view, name_table_rva, address_table_rva, export_ordinal_2, entry)) {
            case Scan::matched: return entry;
            case Scan::malformed: return nullptr;
            // With no match the loop continues, so a later descriptor for another XInput module
            // can still match.
            case Scan::no_match: break;
        }
    }
}

}  // namespace lumora::settings_input
