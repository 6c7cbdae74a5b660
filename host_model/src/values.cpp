// Names, allocator, strings, texts, engine arrays, delegates and text conversion of the
// replacement host.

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

namespace layout = host_model::layout;
using host_model::layout::of;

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
        key_ = found->second;
        return;
    }
    if (find_type == FNAME_Find) return;
    const auto index = static_cast<uint32>(table.entries.size());
    table.entries.emplace_back(text);
    table.by_text.emplace(std::u16string(text), index);
    key_ = index;
}

std::u16string FName::ToString() const {
    const layout::Name name(*this);
    NameTable& table = names();
    std::lock_guard lock(table.mutex);
    std::u16string text = name.ComparisonIndex < table.entries.size() ? table.entries[name.ComparisonIndex] : u"None";
    if (name.Number != 0) {
        text += u'_';
        for (char c : std::to_string(name.Number - 1)) text += static_cast<char16_t>(c);
    }
    return text;
}

FName FName::Read(const void* at) { return *static_cast<const layout::Name*>(at); }
void FName::Write(void* at) const { *static_cast<layout::Name*>(at) = *this; }

// --- engine arrays, strings, texts and delegates in memory ----------------------------------

int32 FScriptArray::Num() const { return of(this)->ArrayNum; }
int32 FScriptArray::Max() const { return of(this)->ArrayMax; }
void* FScriptArray::GetData() const { return of(this)->Data; }
void FScriptArray::SetNum(int32 count) { of(this)->ArrayNum = count; }
void FScriptArray::ResizeAllocation(int32 new_max, std::size_t bytes_per_element, uint32 alignment) {
    of(this)->ResizeAllocation(new_max, bytes_per_element, alignment);
}
void FScriptArray::Free() { of(this)->Free(); }

std::u16string_view FString::view() const { return of(this)->view(); }
void FString::Assign(std::u16string_view text) { *of(this) = layout::String(text); }

std::u16string FText::ToString() const { return of(this)->ToString(); }
void FText::Assign(std::u16string_view text) { *of(this) = layout::Text(text); }

UObject* FScriptDelegate::GetUObject() const { return static_cast<FWeakObjectPtr>(of(this)->Object).Get(); }
FName FScriptDelegate::GetFunctionName() const { return of(this)->FunctionName; }
void FScriptDelegate::BindUFunction(const UObject* object, FName function_name) {
    of(this)->Object = FWeakObjectPtr(object);
    of(this)->FunctionName = function_name;
}

}  // namespace host

namespace host_model::layout {

void ScriptArray::ResizeAllocation(int32 new_max, std::size_t bytes_per_element, uint32 alignment) {
    if (new_max <= 0) {
        Free();
        return;
    }
    Data = host::FMemory::Realloc(Data, static_cast<std::size_t>(new_max) * bytes_per_element, alignment);
    ArrayMax = new_max;
    if (ArrayNum > new_max) ArrayNum = new_max;
}

void ScriptArray::Free() {
    host::FMemory::Free(Data);
    Data = nullptr;
    ArrayNum = 0;
    ArrayMax = 0;
}

String::String(std::u16string_view text) {
    if (text.empty()) return;
    ArrayNum = ArrayMax = static_cast<int32>(text.size() + 1);
    Data = static_cast<char16_t*>(host::FMemory::Malloc(ArrayMax * sizeof(char16_t), alignof(char16_t)));
    std::memcpy(Data, text.data(), text.size() * sizeof(char16_t));
    Data[text.size()] = u'\0';
}

String::String(const String& other) : String(other.view()) {}

String& String::operator=(const String& other) {
    if (this != &other) {
        String copy(other);
        std::swap(Data, copy.Data);
        std::swap(ArrayNum, copy.ArrayNum);
        std::swap(ArrayMax, copy.ArrayMax);
    }
    return *this;
}

String::~String() { host::FMemory::Free(Data); }

std::u16string_view String::view() const {
    if (!Data || ArrayNum <= 1) return {};
    return {Data, static_cast<std::size_t>(ArrayNum - 1)};
}

namespace {

// The shared text behind Text values. Thread-safety: immutable once made, reference count
// atomic, so copies of one text may live on different threads.
struct SharedText {
    std::atomic<int> references{1};
    std::u16string text;
};

SharedText* empty_text() {
    static SharedText* empty = [] {
        auto* data = new SharedText;
        data->references = 1 << 30;  // never freed
        return data;
    }();
    return empty;
}

void retain(void* data) { static_cast<SharedText*>(data)->references.fetch_add(1, std::memory_order_relaxed); }
void release(void* data) {
    auto* text = static_cast<SharedText*>(data);
    if (text->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete text;
}

}  // namespace

Text::Text() : TextData(empty_text()) { retain(TextData); }

Text::Text(std::u16string_view text) {
    auto* data = new SharedText;
    data->text = text;
    TextData = data;
}

Text::Text(const Text& other) : TextData(other.TextData), Flags(other.Flags) { retain(TextData); }

Text& Text::operator=(const Text& other) {
    if (TextData != other.TextData) {
        retain(other.TextData);
        release(TextData);
        TextData = other.TextData;
    }
    Flags = other.Flags;
    return *this;
}

Text::~Text() { release(TextData); }

std::u16string Text::ToString() const { return static_cast<const SharedText*>(TextData)->text; }

}  // namespace host_model::layout

namespace host_model {

// One converter for the whole tree: the mod's strict conversions.
std::u16string widen(std::string_view utf8) { return lumora::utf8_to_utf16(utf8.data(), utf8.size()); }
std::string narrow(std::u16string_view utf16) { return lumora::utf16_to_utf8(utf16); }

}  // namespace host_model
