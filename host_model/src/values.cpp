// Names, allocator, strings, texts, engine arrays and text conversion of the replacement host.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "lumora/core/text.hpp"
#include "world.hpp"

namespace host {

int32 Version::Major = 5;
int32 Version::Minor = 1;
int32 Version::GetMajor() { return Major; }
int32 Version::GetMinor() { return Minor; }

namespace {

// Every block carries a small header in front of it so that Realloc and Free can find the
// alignment and size without a side table. Thread-safety: each block's header belongs to the
// block's owner; the allocator itself is safe on any thread.
struct BlockHeader {
    std::size_t size;
    std::size_t alignment;
    void* raw;
};

std::size_t effective_alignment(uint32 alignment) {
    std::size_t a = alignment < alignof(std::max_align_t) ? alignof(std::max_align_t) : alignment;
    return a;
}

}  // namespace

void* FMemory::Malloc(std::size_t size, uint32 alignment) {
    std::size_t a = effective_alignment(alignment);
    std::size_t total = size + a + sizeof(BlockHeader);
    void* raw = std::malloc(total);
    if (!raw) throw std::bad_alloc();
    auto base = reinterpret_cast<std::uintptr_t>(raw) + sizeof(BlockHeader);
    auto aligned = (base + a - 1) & ~(static_cast<std::uintptr_t>(a) - 1);
    auto* header = reinterpret_cast<BlockHeader*>(aligned) - 1;
    header->size = size;
    header->alignment = a;
    header->raw = raw;
    return reinterpret_cast<void*>(aligned);
}

void* FMemory::Realloc(void* block, std::size_t size, uint32 alignment) {
    if (!block) return size ? Malloc(size, alignment) : nullptr;
    if (size == 0) {
        Free(block);
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(block) - 1;
    void* fresh = Malloc(size, alignment);
    std::memcpy(fresh, block, header->size < size ? header->size : size);
    Free(block);
    return fresh;
}

void FMemory::Free(void* block) {
    if (!block) return;
    std::free((static_cast<BlockHeader*>(block) - 1)->raw);
}

std::size_t FMemory::QuantizeSize(std::size_t size, uint32 alignment) {
    // Size classes as a binned allocator hands them out: 16-byte steps up to 128, then
    // powers of two.
    if (size == 0) return 0;
    if (size <= 128) return (size + 15) & ~std::size_t{15};
    std::size_t q = 256;
    while (q < size) q <<= 1;
    return q;
}

// --- names ----------------------------------------------------------------------------------

namespace {

// Names compare without regard to ASCII letter case. The table is keyed by the first spelling
// and looked up with a folding hash and equality, so a lookup allocates nothing.
using host_model::detail::FoldedEqual;
using host_model::detail::FoldedHash;

// Thread-safety: guarded by its mutex; names are made and read on any thread.
struct NameTable {
    std::mutex mutex;
    std::vector<std::u16string> entries{u"None"};
    std::unordered_map<std::u16string, uint32, FoldedHash, FoldedEqual> by_text{{u"None", 0}};
};

NameTable& names() {
    static NameTable* table = new NameTable;  // names outlive every static user
    return *table;
}

}  // namespace

FName::FName(std::u16string_view text, EFindName find_type) {
    NameTable& table = names();
    std::lock_guard lock(table.mutex);
    auto found = table.by_text.find(text);
    if (found != table.by_text.end()) {
        ComparisonIndex = found->second;
        return;
    }
    if (find_type == FNAME_Find) return;
    ComparisonIndex = static_cast<uint32>(table.entries.size());
    table.entries.emplace_back(text);
    table.by_text.emplace(std::u16string(text), ComparisonIndex);
}

std::u16string FName::ToString() const {
    NameTable& table = names();
    std::lock_guard lock(table.mutex);
    std::u16string text = ComparisonIndex < table.entries.size() ? table.entries[ComparisonIndex] : u"None";
    if (Number != 0) {
        text += u'_';
        for (char c : std::to_string(Number - 1)) text += static_cast<char16_t>(c);
    }
    return text;
}

// --- engine arrays and strings --------------------------------------------------------------

void FScriptArray::ResizeAllocation(int32 new_max, std::size_t bytes_per_element, uint32 alignment) {
    if (new_max <= 0) {
        Free();
        return;
    }
    Data = FMemory::Realloc(Data, static_cast<std::size_t>(new_max) * bytes_per_element, alignment);
    ArrayMax = new_max;
    if (ArrayNum > new_max) ArrayNum = new_max;
}

void FScriptArray::Free() {
    FMemory::Free(Data);
    Data = nullptr;
    ArrayNum = 0;
    ArrayMax = 0;
}

FString::FString(std::u16string_view text) {
    if (text.empty()) return;
    ArrayNum = ArrayMax = static_cast<int32>(text.size() + 1);
    Data = static_cast<char16_t*>(FMemory::Malloc(ArrayMax * sizeof(char16_t), alignof(char16_t)));
    std::memcpy(Data, text.data(), text.size() * sizeof(char16_t));
    Data[text.size()] = u'\0';
}

FString::FString(const FString& other) : FString(other.view()) {}

FString& FString::operator=(const FString& other) {
    if (this != &other) {
        FString copy(other);
        std::swap(Data, copy.Data);
        std::swap(ArrayNum, copy.ArrayNum);
        std::swap(ArrayMax, copy.ArrayMax);
    }
    return *this;
}

FString::~FString() { FMemory::Free(Data); }

std::u16string_view FString::view() const {
    if (!Data || ArrayNum <= 1) return {};
    return {Data, static_cast<std::size_t>(ArrayNum - 1)};
}

// --- texts ----------------------------------------------------------------------------------

namespace {

// The shared text behind FText values. Thread-safety: immutable once made, reference count
// atomic, so copies of one text may live on different threads.
struct TextData {
    std::atomic<int> references{1};
    std::u16string text;
};

TextData* empty_text() {
    static TextData* empty = [] {
        auto* data = new TextData;
        data->references = 1 << 30;  // never freed
        return data;
    }();
    return empty;
}

void retain(void* data) { static_cast<TextData*>(data)->references.fetch_add(1, std::memory_order_relaxed); }
void release(void* data) {
    auto* text = static_cast<TextData*>(data);
    if (text->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete text;
}

}  // namespace

FText::FText() : TextData(empty_text()) { retain(TextData); }

FText::FText(std::u16string_view text) {
    auto* data = new struct TextData;
    data->text = text;
    TextData = data;
}

FText::FText(const FText& other) : TextData(other.TextData), Flags(other.Flags) { retain(TextData); }

FText& FText::operator=(const FText& other) {
    if (TextData != other.TextData) {
        retain(other.TextData);
        release(TextData);
        TextData = other.TextData;
    }
    Flags = other.Flags;
    return *this;
}

FText::~FText() { release(TextData); }

std::u16string FText::ToString() const { return static_cast<struct TextData*>(TextData)->text; }

}  // namespace host

namespace host_model {

// One converter for the whole tree: the mod's strict conversions.
std::u16string widen(std::string_view utf8) { return lumora::utf8_to_utf16(utf8.data(), utf8.size()); }
std::string narrow(std::u16string_view utf16) { return lumora::utf16_to_utf8(utf16); }

}  // namespace host_model
