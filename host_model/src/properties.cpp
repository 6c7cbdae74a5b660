// Property kinds of the replacement host: classes, value operations and the model's makers.

#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "world.hpp"

namespace host_model::detail {
// Each maker below sets up a new property's kind and layout first and then calls this to attach it
// to its owner struct under the given name and flags. The bitfield maker changes the owner's
// PropertiesSize around the call.
void link_property(UStruct* owner, FProperty* property, std::u16string_view name, EPropertyFlags flags);
}

namespace host_model::layout {

using namespace host_model::detail;
namespace FMemory = host::FMemory;

FieldBase::~FieldBase() = default;

// --- plain values ---------------------------------------------------------------------------

void Property::InitializeValue(void* dest) const { std::memset(dest, 0, static_cast<std::size_t>(GetSize())); }
// Plain values own nothing outside their own bytes, so there is nothing to release.
void Property::DestroyValue(void*) const {}
void Property::CopyCompleteValue(void* dest, const void* src) const {
    // The guard skips copying a value onto itself. memmove, unlike memcpy, is defined even when
    // the two ranges overlap.
    if (dest != src) std::memmove(dest, src, static_cast<std::size_t>(GetSize()));
}
uint32 Property::GetValueTypeHash(const void* src) const {
    // FNV-1a over the value's bytes: right for every kind whose equality is bytewise.
    uint32 hash = 2166136261u;
    auto* bytes = static_cast<const uint8*>(src);
    // Only ElementSize bytes are hashed, which is one element even when ArrayDim is above 1. For
    // example, an int32 holding 1 hashes its four bytes 01 00 00 00 on a little-endian machine.
    for (int32 i = 0; i < ElementSize; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}
bool Property::Identical(const void* a, const void* b) const {
    // Equality is bytewise over one element, so padding bytes inside the element count as well.
    return std::memcmp(a, b, static_cast<std::size_t>(ElementSize)) == 0;
}

void BoolProperty::InitializeValue(void* dest) const {
    // A bool value lives in one byte at ByteOffset inside the value; FieldMask picks its bit out
    // of that byte.
    auto* byte = static_cast<uint8*>(dest) + ByteOffset;
    *byte = static_cast<uint8>(*byte & ~FieldMask);
}
void BoolProperty::CopyCompleteValue(void* dest, const void* src) const {
    auto* d = static_cast<uint8*>(dest) + ByteOffset;
    // The source bit is merged into the destination byte, leaving the destination's other bits
    // untouched. For example, d 0b1000, s 0b0010 and mask 0b0010 give 0b1010.
    auto s = *(static_cast<const uint8*>(src) + ByteOffset);
    *d = static_cast<uint8>((*d & ~FieldMask) | (s & FieldMask));
}
uint32 BoolProperty::GetValueTypeHash(const void* src) const {
    // The hash is only 0 or 1. Two values whose masked bit is the same therefore hash alike,
    // whatever the other bits of their bytes hold.
    return (*(static_cast<const uint8*>(src) + ByteOffset) & FieldMask) ? 1u : 0u;
}
bool BoolProperty::Identical(const void* a, const void* b) const {
    // XOR marks the bits that differ, and the mask keeps only this property's bit. For example, a
    // 0b0110 and b 0b0010 with mask 0b0010 give 0b0100 & 0b0010 = 0, so the values are identical.
    return ((*(static_cast<const uint8*>(a) + ByteOffset) ^ *(static_cast<const uint8*>(b) + ByteOffset)) & FieldMask) == 0;
}

// --- numbers --------------------------------------------------------------------------------

template <class T, class H>
bool NumberProperty<T, H>::IsInteger() const {
    // This is decided at compile time from the storage type, so the uint8 byte kind answers true.
    return std::is_integral_v<T>;
}
template <class T, class H>
bool NumberProperty<T, H>::IsFloatingPoint() const {
    return std::is_floating_point_v<T>;
}
template <class T, class H>
int64 NumberProperty<T, H>::GetSignedIntPropertyValue(const void* data) const {
    // if constexpr keeps the integer branch out of floating-point instantiations. Those
    // instantiations throw at run time instead of converting.
    if constexpr (std::is_floating_point_v<T>) throw std::logic_error("floating-point property read as integer");
    else {
        T v;
        // Copying through memcpy reads the value from raw value memory without needing the pointer
        // to be aligned for T.
        std::memcpy(&v, data, sizeof v);
        // The stored value is converted to int64. For example, a uint8 holding 200 reads as 200.
        return static_cast<int64>(v);
    }
}
template <class T, class H>
void NumberProperty<T, H>::SetIntPropertyValue(void* data, int64 value) const {
    if constexpr (std::is_floating_point_v<T>) throw std::logic_error("floating-point property written as integer");
    else {
        // static_cast narrows the value to T before it is stored. For example, 300 written into a
        // uint8 stores 44 (300 - 256).
        T v = static_cast<T>(value);
        std::memcpy(data, &v, sizeof v);
    }
}
template <class T, class H>
double NumberProperty<T, H>::GetFloatingPointPropertyValue(const void* data) const {
    T v;
    std::memcpy(&v, data, sizeof v);
    // Integer kinds answer this too, by converting to double. int64 values beyond 2^53 may round
    // on the way.
    return static_cast<double>(v);
}
template <class T, class H>
void NumberProperty<T, H>::SetFloatingPointPropertyValue(void* data, double value) const {
    // A double converted to an integer kind is truncated toward zero. For example, 2.9 written
    // into an int32 stores 2.
    T v = static_cast<T>(value);
    std::memcpy(data, &v, sizeof v);
}

// These explicit instantiations place the member definitions in this file for the listed pairs
// only. Each pair ties a storage type to the host-layer kind it serves.
template struct NumberProperty<host::int8, host::FInt8Property>;
template struct NumberProperty<host::int16, host::FInt16Property>;
template struct NumberProperty<host::int32, host::FIntProperty>;
template struct NumberProperty<host::int64, host::FInt64Property>;
template struct NumberProperty<host::uint16, host::FUInt16Property>;
template struct NumberProperty<host::uint32, host::FUInt32Property>;
template struct NumberProperty<host::uint64, host::FUInt64Property>;
template struct NumberProperty<float, host::FFloatProperty>;
template struct NumberProperty<double, host::FDoubleProperty>;
template struct NumberProperty<uint8, host::FByteProperty>;

// --- strings and texts ----------------------------------------------------------------------

void StrProperty::InitializeValue(void* dest) const { new (dest) String(); }
// Only the String's destructor runs; the bytes it lived in belong to the enclosing value.
void StrProperty::DestroyValue(void* dest) const { static_cast<String*>(dest)->~String(); }
// This is an assignment, so dest must already hold a constructed String. For that reason, the
// array and map copies below call InitializeValue before CopyCompleteValue.
void StrProperty::CopyCompleteValue(void* dest, const void* src) const {
    *static_cast<String*>(dest) = *static_cast<const String*>(src);
}
uint32 StrProperty::GetValueTypeHash(const void* src) const {
    uint32 hash = 2166136261u;
    // Each character is case-folded before it is hashed, so the hash agrees with the
    // case-insensitive Identical below. For example, "Ab" and "aB" hash alike.
    for (char16_t c : static_cast<const String*>(src)->view()) hash = (hash ^ fold_case(c)) * 16777619u;
    return hash;
}
bool StrProperty::Identical(const void* a, const void* b) const {
    // Two strings are identical when they match after case folding, so "Ab" equals "aB".
    return FoldedEqual{}(static_cast<const String*>(a)->view(), static_cast<const String*>(b)->view());
}

// A default Text points at the shared empty text and takes a reference to it.
void TextProperty::InitializeValue(void* dest) const { new (dest) Text(); }
void TextProperty::DestroyValue(void* dest) const { static_cast<Text*>(dest)->~Text(); }
// Assigning a Text shares the source's text and adjusts the reference counts rather than copying
// characters.
void TextProperty::CopyCompleteValue(void* dest, const void* src) const {
    *static_cast<Text*>(dest) = *static_cast<const Text*>(src);
}
bool TextProperty::Identical(const void* a, const void* b) const {
    // Texts are compared by their rendered strings. Two Texts with separate shared data but equal
    // strings are therefore identical, and Flags play no part.
    return static_cast<const Text*>(a)->ToString() == static_cast<const Text*>(b)->ToString();
}

// --- structs --------------------------------------------------------------------------------

void StructProperty::InitializeValue(void* dest) const {
    // The bytes are zeroed first, and InitializeStruct then builds ArrayDim elements on top of
    // them.
    std::memset(dest, 0, static_cast<std::size_t>(GetSize()));
    Struct->InitializeStruct(dest, ArrayDim);
}
// All ArrayDim elements are destroyed, matching how many InitializeValue built.
void StructProperty::DestroyValue(void* dest) const { Struct->DestroyStruct(dest, ArrayDim); }
void StructProperty::CopyCompleteValue(void* dest, const void* src) const {
    // CopyScriptStruct copies all ArrayDim elements, skipping the case of a value copied onto
    // itself.
    if (dest != src) Struct->CopyScriptStruct(dest, src, ArrayDim);
}
namespace {
// Element `i` of member `p` in the struct value at `value`.
const void* element_of(const Property* p, const void* value, int32 i) {
    // Element i of member p sits at the value's address plus the member offset plus i element
    // sizes. For example, Offset_Internal 8, ElementSize 4 and i 2 give value + 16.
    return static_cast<const uint8*>(value) + p->Offset_Internal + static_cast<std::ptrdiff_t>(i) * p->ElementSize;
}
}  // namespace

uint32 StructProperty::GetValueTypeHash(const void* src) const {
    uint32 hash = 2166136261u;
    // Member hashes are folded in with the same FNV step, in the order the chain walk yields
    // members. Reordering members therefore changes the hash.
    for_each_property_in_chain(Struct, [&](host::FProperty* member) {
        const Property* p = of(member);
        // Every array element of every member contributes, not just the first one.
        for (int32 i = 0; i < p->ArrayDim; ++i) hash = (hash ^ p->GetValueTypeHash(element_of(p, src, i))) * 16777619u;
    });
    return hash;
}
bool StructProperty::Identical(const void* a, const void* b) const {
    bool same = true;
    // Once a difference is found, same is false, and the loop condition skips all remaining work
    // even though the walk still visits the remaining members.
    for_each_property_in_chain(Struct, [&](host::FProperty* member) {
        const Property* p = of(member);
        for (int32 i = 0; same && i < p->ArrayDim; ++i) same = p->Identical(element_of(p, a, i), element_of(p, b, i));
    });
    return same;
}

// --- arrays ---------------------------------------------------------------------------------

void ArrayProperty::InitializeValue(void* dest) const { new (dest) ScriptArray(); }
void ArrayProperty::DestroyValue(void* dest) const {
    // Only the first ArrayNum elements are live; slack up to ArrayMax was never initialized and is
    // not destroyed.
    const Property* inner = of(Inner);
    auto* array = static_cast<ScriptArray*>(dest);
    for (int32 i = 0; i < array->ArrayNum; ++i)
        inner->DestroyValue(static_cast<uint8*>(array->Data) + static_cast<std::ptrdiff_t>(i) * inner->ElementSize);
    // Free releases the buffer and resets Data, ArrayNum and ArrayMax, leaving an empty array.
    array->Free();
}
void ArrayProperty::CopyCompleteValue(void* dest, const void* src) const {
    // Without this guard, the DestroyValue below would free the source before copying from it.
    if (dest == src) return;
    const Property* inner = of(Inner);
    auto* d = static_cast<ScriptArray*>(dest);
    auto* s = static_cast<const ScriptArray*>(src);
    // After this call dest is empty: Data is null and its count and capacity are zero.
    DestroyValue(d);
    // An empty source leaves dest empty, with no allocation made.
    if (s->ArrayNum == 0) return;
    // Exactly ArrayNum slots are allocated. dest's count is still 0 here, so the resize has
    // nothing to clamp.
    d->ResizeAllocation(s->ArrayNum, static_cast<std::size_t>(inner->ElementSize), static_cast<uint32>(inner->Alignment));
    for (int32 i = 0; i < s->ArrayNum; ++i) {
        auto offset = static_cast<std::ptrdiff_t>(i) * inner->ElementSize;
        // Each slot is built before it is copied into, because kinds such as strings assign into a
        // live value.
        inner->InitializeValue(static_cast<uint8*>(d->Data) + offset);
        inner->CopyCompleteValue(static_cast<uint8*>(d->Data) + offset, static_cast<const uint8*>(s->Data) + offset);
    }
    // The count is published only after every element has been constructed and copied.
    d->ArrayNum = s->ArrayNum;
}
bool ArrayProperty::Identical(const void* a, const void* b) const {
    const Property* inner = of(Inner);
    auto* x = static_cast<const ScriptArray*>(a);
    auto* y = static_cast<const ScriptArray*>(b);
    // Arrays of different lengths differ. Otherwise, elements are compared one by one with the
    // inner kind's Identical.
    if (x->ArrayNum != y->ArrayNum) return false;
    for (int32 i = 0; i < x->ArrayNum; ++i) {
        auto offset = static_cast<std::ptrdiff_t>(i) * inner->ElementSize;
        if (!inner->Identical(static_cast<const uint8*>(x->Data) + offset, static_cast<const uint8*>(y->Data) + offset))
            return false;
    }
    return true;
}

// --- maps -----------------------------------------------------------------------------------

void MapProperty::InitializeValue(void* dest) const { new (dest) ScriptMap(); }
// EmptyValues destroys every pair and frees the pair storage and the index, which leaves a valid
// empty map.
void MapProperty::DestroyValue(void* dest) const { EmptyValues(dest); }
void MapProperty::CopyCompleteValue(void* dest, const void* src) const {
    // This guard is needed because EmptyValues on dest would otherwise destroy the pairs about to
    // be copied.
    if (dest == src) return;
    const Property* key = of(KeyProp);
    const Property* value = of(ValueProp);
    EmptyValues(dest);
    for (int32 i = 0; i < Num(src); ++i) {
        // Each add drops the index. The single Rehash after the loop rebuilds it once instead of
        // once per pair.
        int32 index = AddUninitializedPair(dest);
        uint8* d = GetPairPtr(dest, index);
        const uint8* s = GetPairPtr(src, i);
        // Key and value are both initialized before being copied into, for the same reason as in
        // the array copy.
        key->InitializeValue(d);
        value->InitializeValue(d + ValueOffset);
        key->CopyCompleteValue(d, s);
        value->CopyCompleteValue(d + ValueOffset, s + ValueOffset);
    }
    // After copying, the index is rebuilt so FindPairIndex works on dest.
    Rehash(dest);
}

bool MapProperty::Identical(const void* a, const void* b) const {
    const Property* key = of(KeyProp);
    const Property* value = of(ValueProp);
    // Pairs are compared by position. Two maps holding the same entries in a different order are
    // therefore not identical.
    if (Num(a) != Num(b)) return false;
    for (int32 i = 0; i < Num(a); ++i) {
        const uint8* x = GetPairPtr(a, i);
        const uint8* y = GetPairPtr(b, i);
        // The key is compared at the start of the pair and the value at ValueOffset.
        if (!key->Identical(x, y) || !value->Identical(x + ValueOffset, y + ValueOffset)) return false;
    }
    return true;
}

// The pair count is the live count of the Pairs array.
int32 MapProperty::Num(const void* map) const { return static_cast<const ScriptMap*>(map)->Pairs.ArrayNum; }

uint8* MapProperty::GetPairPtr(const void* map, int32 index) const {
    // The index must be below Num. The pair's key starts at the returned address and its value
    // starts ValueOffset bytes after it.
    return static_cast<uint8*>(static_cast<const ScriptMap*>(map)->Pairs.Data) + static_cast<std::ptrdiff_t>(index) * PairStride;
}

int32 MapProperty::AddUninitializedPair(void* map) const {
    auto* m = static_cast<ScriptMap*>(map);
    // The array grows only when it is full, to the allocator's quantized size class. For example,
    // with PairStride 24 and 5 pairs, 144 bytes round up to 256, which gives 10 slots. With 0
    // pairs, 24 bytes round to 32, which gives 1 slot.
    if (m->Pairs.ArrayNum == m->Pairs.ArrayMax) {
        std::size_t bytes = FMemory::QuantizeSize(static_cast<std::size_t>(m->Pairs.ArrayNum + 1) * PairStride);
        // Pair storage is aligned to 16 bytes whatever the key and value kinds need.
        m->Pairs.ResizeAllocation(static_cast<int32>(bytes / PairStride), static_cast<std::size_t>(PairStride), 16);
    }
    // Every add discards the index, so FindPairIndex answers -1 until Rehash runs.
    FMemory::Free(m->Hash);  // stale until Rehash
    m->Hash = nullptr;
    m->HashSize = 0;
    // The caller gets the new pair's index. Its key and value bytes are uninitialized and must be
    // built before use.
    return m->Pairs.ArrayNum++;
}

void MapProperty::EmptyValues(void* map) const {
    // Each live pair's key and value are destroyed before the storage is freed.
    const Property* key = of(KeyProp);
    const Property* value = of(ValueProp);
    auto* m = static_cast<ScriptMap*>(map);
    for (int32 i = 0; i < m->Pairs.ArrayNum; ++i) {
        uint8* pair = GetPairPtr(map, i);
        key->DestroyValue(pair);
        value->DestroyValue(pair + ValueOffset);
    }
    m->Pairs.Free();
    // The index is freed too, so an emptied map has no hash until the next Rehash.
    FMemory::Free(m->Hash);
    m->Hash = nullptr;
    m->HashSize = 0;
}

// The hash is open addressing over pair indices (-1 empty), sized to a power of two at least
// twice the pair count.
void MapProperty::Rehash(void* map) const {
    // Any old index is discarded first, so an empty map ends with no hash at all.
    const Property* key = of(KeyProp);
    auto* m = static_cast<ScriptMap*>(map);
    FMemory::Free(m->Hash);
    m->Hash = nullptr;
    m->HashSize = 0;
    if (m->Pairs.ArrayNum == 0) return;
    // The table starts at 4 slots and doubles until it is at least twice the pair count. For
    // example, 2 pairs keep 4 slots, 3 pairs give 8, and 5 pairs give 16.
    int32 size = 4;
    while (size < m->Pairs.ArrayNum * 2) size <<= 1;
    m->Hash = static_cast<int32*>(FMemory::Malloc(sizeof(int32) * static_cast<std::size_t>(size), alignof(int32)));
    m->HashSize = size;
    for (int32 i = 0; i < size; ++i) m->Hash[i] = -1;
    for (int32 i = 0; i < m->Pairs.ArrayNum; ++i) {
        // Because size is a power of two, masking with size - 1 maps the hash to a slot. For
        // example, hash 13 in 8 slots lands in slot 5.
        uint32 slot = key->GetValueTypeHash(GetPairPtr(map, i)) & static_cast<uint32>(size - 1);
        while (m->Hash[slot] != -1) slot = (slot + 1) & static_cast<uint32>(size - 1);
        m->Hash[slot] = i;
    }
}

// This works only after Rehash. Any add since then, or an empty map, leaves Hash null and the
// lookup answers -1.
int32 MapProperty::FindPairIndex(const void* map, const void* key) const {
    const Property* key_property = of(KeyProp);
    auto* m = static_cast<const ScriptMap*>(map);
    if (!m->Hash) return -1;
    uint32 mask = static_cast<uint32>(m->HashSize - 1);
    uint32 hash = key_property->GetValueTypeHash(key);
    // Probing follows the same path Rehash used. It ends at the first empty slot, which must exist
    // because the table is at most half full.
    for (uint32 slot = hash & mask;; slot = (slot + 1) & mask) {
        int32 index = m->Hash[slot];
        if (index == -1) return -1;
        const uint8* pair = GetPairPtr(map, index);
        // The cheap hash comparison is done before Identical. Keys that are Identical must hash
        // alike for lookups to find them, as the case-folded string hash does.
        if (key_property->GetValueTypeHash(pair) == hash && key_property->Identical(pair, key)) return index;
    }
}

}  // namespace host_model::layout

// The host layer's field operations, as this host answers them (the operation table's entries
// call these).
namespace host {

using namespace host_model::detail;

// Each kind's class descriptor is a function-local static, built on the first call. Building it
// calls the parent's StaticClass, so the parent chain is created lazily, parent before child.
#define HOST_FIELD_CLASS(Type, Name, Super)                                 \
    FFieldClass* Type::StaticClass() {                                      \
        static host_model::layout::FieldClass c{FName(u##Name), Super};     \
        return handle(&c);                                                  \
    }

// The root kind has no super class, which is where the IsChildOf walk ends.
HOST_FIELD_CLASS(FProperty, "Property", nullptr)
HOST_FIELD_CLASS(FBoolProperty, "BoolProperty", FProperty::StaticClass())
HOST_FIELD_CLASS(FNumericProperty, "NumericProperty", FProperty::StaticClass())
HOST_FIELD_CLASS(FInt8Property, "Int8Property", FNumericProperty::StaticClass())
HOST_FIELD_CLASS(FInt16Property, "Int16Property", FNumericProperty::StaticClass())
HOST_FIELD_CLASS(FIntProperty, "IntProperty", FNumericProperty::StaticClass())
HOST_FIELD_CLASS(FInt64Property, "Int64Property", FNumericProperty::StaticClass())
HOST_FIELD_CLASS(FUInt16Property, "UInt16Property", FNumericProperty::StaticClass())
HOST_FIELD_CLASS(FUInt32Property, "UInt32Property", FNumericProperty::StaticClass())
HOST_FIELD_CLASS(FUInt64Property, "UInt64Property", FNumericProperty::StaticClass())
HOST_FIELD_CLASS(FFloatProperty, "FloatProperty", FNumericProperty::StaticClass())
HOST_FIELD_CLASS(FDoubleProperty, "DoubleProperty", FNumericProperty::StaticClass())
HOST_FIELD_CLASS(FByteProperty, "ByteProperty", FNumericProperty::StaticClass())
HOST_FIELD_CLASS(FEnumProperty, "EnumProperty", FProperty::StaticClass())
HOST_FIELD_CLASS(FNameProperty, "NameProperty", FProperty::StaticClass())
HOST_FIELD_CLASS(FStrProperty, "StrProperty", FProperty::StaticClass())
HOST_FIELD_CLASS(FTextProperty, "TextProperty", FProperty::StaticClass())
HOST_FIELD_CLASS(FObjectPropertyBase, "ObjectPropertyBase", FProperty::StaticClass())
HOST_FIELD_CLASS(FObjectProperty, "ObjectProperty", FObjectPropertyBase::StaticClass())
HOST_FIELD_CLASS(FStructProperty, "StructProperty", FProperty::StaticClass())
HOST_FIELD_CLASS(FArrayProperty, "ArrayProperty", FProperty::StaticClass())
HOST_FIELD_CLASS(FMapProperty, "MapProperty", FProperty::StaticClass())
HOST_FIELD_CLASS(FDelegateProperty, "DelegateProperty", FProperty::StaticClass())
#undef HOST_FIELD_CLASS

FName FFieldClass::GetFName() const { return of(this)->Name; }
// This is null only for the root Property class.
FFieldClass* FFieldClass::GetSuperClass() const { return of(this)->SuperClass; }
// The walk starts at this class itself, so every class counts as its own child. For example, the
// IntProperty class is a child of NumericProperty and Property but not of BoolProperty.
bool FFieldClass::IsChildOf(const FFieldClass* other) const {
    for (const FFieldClass* c = this; c; c = of(c)->SuperClass)
        if (c == other) return true;
    return false;
}

// These host-layer getters read the layout object behind the handle.
FFieldClass* FField::GetClass() const { return of(this)->ClassPrivate; }
FField* FField::GetNextFFieldUnsafe() const { return of(this)->Next; }
FName FField::GetFName() const { return of(this)->NamePrivate; }

int32 FProperty::GetOffset_Internal() const { return of(this)->Offset_Internal; }
int32 FProperty::GetArrayDim() const { return of(this)->ArrayDim; }
int32 FProperty::GetElementSize() const { return of(this)->ElementSize; }
int32 FProperty::GetMinAlignment() const { return of(this)->Alignment; }
EPropertyFlags FProperty::GetPropertyFlags() const { return of(this)->PropertyFlags; }
// The call is forwarded to the layout object, so the value operations of the property's actual
// kind run.
void FProperty::InitializeValue(void* dest) const { of(this)->InitializeValue(dest); }
void FProperty::DestroyValue(void* dest) const { of(this)->DestroyValue(dest); }
void FProperty::CopyCompleteValue(void* dest, const void* src) const { of(this)->CopyCompleteValue(dest, src); }
uint32 FProperty::GetValueTypeHash(const void* src) const { return of(this)->GetValueTypeHash(src); }
bool FProperty::Identical(const void* a, const void* b) const { return of(this)->Identical(a, b); }

uint8 FBoolProperty::GetByteOffset() const { return of(this)->ByteOffset; }
// add_bitfield_property sets FieldMask and ByteMask to the same single bit.
uint8 FBoolProperty::GetFieldMask() const { return of(this)->FieldMask; }
uint8 FBoolProperty::GetByteMask() const { return of(this)->ByteMask; }

// The call dispatches to the matching NumberProperty instantiation.
bool FNumericProperty::IsInteger() const { return of(this)->IsInteger(); }
bool FNumericProperty::IsFloatingPoint() const { return of(this)->IsFloatingPoint(); }
int64 FNumericProperty::GetSignedIntPropertyValue(const void* data) const { return of(this)->GetSignedIntPropertyValue(data); }
void FNumericProperty::SetIntPropertyValue(void* data, int64 value) const { of(this)->SetIntPropertyValue(data, value); }
double FNumericProperty::GetFloatingPointPropertyValue(const void* data) const {
    return of(this)->GetFloatingPointPropertyValue(data);
}
void FNumericProperty::SetFloatingPointPropertyValue(void* data, double value) const {
    of(this)->SetFloatingPointPropertyValue(data, value);
}

UEnum* FByteProperty::GetEnum() const { return of(this)->Enum; }
UEnum* FEnumProperty::GetEnum() const { return of(this)->Enum; }
FNumericProperty* FEnumProperty::GetUnderlyingProperty() const { return of(this)->UnderlyingProp; }
UClass* FObjectPropertyBase::GetPropertyClass() const { return of(this)->PropertyClass; }
// The object pointer is stored as raw bytes in the value. memcpy reads it regardless of the
// alignment of data.
UObject* FObjectPropertyBase::GetObjectPropertyValue(const void* data) const {
    UObject* value;
    std::memcpy(&value, data, sizeof value);
    return value;
}
// Only the pointer is written; nothing is done to the object it points at.
void FObjectPropertyBase::SetObjectPropertyValue(void* data, UObject* value) const { std::memcpy(data, &value, sizeof value); }
UScriptStruct* FStructProperty::GetStruct() const { return of(this)->Struct; }
FProperty* FArrayProperty::GetInner() const { return of(this)->Inner; }
FProperty* FMapProperty::GetKeyProp() const { return of(this)->KeyProp; }
FProperty* FMapProperty::GetValueProp() const { return of(this)->ValueProp; }
int32 FMapProperty::GetValueOffset() const { return of(this)->ValueOffset; }
// Each map operation forwards to the layout's version, which does the work.
int32 FMapProperty::Num(const void* map) const { return of(this)->Num(map); }
uint8* FMapProperty::GetPairPtr(const void* map, int32 index) const { return of(this)->GetPairPtr(map, index); }
int32 FMapProperty::AddUninitializedPair(void* map) const { return of(this)->AddUninitializedPair(map); }
void FMapProperty::EmptyValues(void* map) const { of(this)->EmptyValues(map); }
void FMapProperty::Rehash(void* map) const { of(this)->Rehash(map); }
int32 FMapProperty::FindPairIndex(const void* map, const void* key) const { return of(this)->FindPairIndex(map, key); }
UFunction* FDelegateProperty::GetSignatureFunction() const { return of(this)->SignatureFunction; }

}  // namespace host

namespace host_model {

using namespace detail;

namespace {

// The size and alignment of one element of kind `P` (struct and enum kinds take theirs from what
// they wrap).
template <class P>
void set_layout(layout::Property* p) {
    // The kind's class is set first. Every branch below sets size and alignment, and struct and
    // enum kinds get the fallback 0 and 1 until their makers overwrite them.
    p->ClassPrivate = P::StaticClass();
    auto set = [p](int32 size, int32 alignment) {
        p->ElementSize = size;
        p->Alignment = alignment;
    };
    // Bools take a whole byte here. The bitfield maker packs several bools into one byte by
    // adjusting the owner's size.
    if constexpr (std::is_same_v<P, FBoolProperty>) set(1, 1);
    else if constexpr (std::is_same_v<P, FInt8Property> || std::is_same_v<P, FByteProperty>) set(1, 1);
    else if constexpr (std::is_same_v<P, FInt16Property> || std::is_same_v<P, FUInt16Property>) set(2, 2);
    else if constexpr (std::is_same_v<P, FIntProperty> || std::is_same_v<P, FUInt32Property> || std::is_same_v<P, FFloatProperty>) set(4, 4);
    else if constexpr (std::is_same_v<P, FInt64Property> || std::is_same_v<P, FUInt64Property> || std::is_same_v<P, FDoubleProperty>) set(8, 8);
    else if constexpr (std::is_same_v<P, FNameProperty>) set(sizeof(layout::Name), alignof(layout::Name));
    else if constexpr (std::is_same_v<P, FStrProperty>) set(sizeof(layout::String), alignof(layout::String));
    else if constexpr (std::is_same_v<P, FTextProperty>) set(sizeof(layout::Text), alignof(layout::Text));
    else if constexpr (std::is_base_of_v<FObjectPropertyBase, P>) set(sizeof(UObject*), alignof(UObject*));
    else if constexpr (std::is_same_v<P, FArrayProperty>) set(sizeof(layout::ScriptArray), alignof(layout::ScriptArray));
    else if constexpr (std::is_same_v<P, FMapProperty>) set(sizeof(layout::ScriptMap), alignof(layout::ScriptMap));
    else if constexpr (std::is_same_v<P, FDelegateProperty>) set(sizeof(layout::ScriptDelegate), alignof(layout::ScriptDelegate));
    else set(0, 1);
}

// A new property of kind `P` (the host-layer type), owned by the world; returns its layout.
template <class P>
auto* make(std::u16string_view name) {
    using L = typename layout::LayoutOf<P>::type;
    // The world's field list owns the property. Moving the unique_ptr into the list does not move
    // the object, so p stays valid after push_back.
    auto owned = std::make_unique<L>();
    L* p = owned.get();
    set_layout<P>(p);
    p->NamePrivate = FName(name);
    world().fields.push_back(std::move(owned));
    return p;
}

}  // namespace

template <class P>
P* add_property(UStruct* owner, std::u16string_view name, EPropertyFlags flags) {
    // The property is created and then linked into the owner under name and flags.
    auto* p = make<P>(name);
    link_property(owner, handle(p), name, flags);
    return reinterpret_cast<P*>(handle(p));
}

template <class P>
P* make_inner_property(std::u16string_view name) {
    // The property is made but not linked to any struct. This suits the inner, key or value
    // properties that the array and map makers take.
    return reinterpret_cast<P*>(handle(make<P>(name)));
}

// This explicitly instantiates both generic makers for each listed kind. Array, map, struct, enum
// and bitfield kinds use their own makers below instead.
#define HOST_MODEL_KIND(P) \
    template P* add_property<P>(UStruct*, std::u16string_view, EPropertyFlags); \
    template P* make_inner_property<P>(std::u16string_view);
HOST_MODEL_KIND(FBoolProperty)
HOST_MODEL_KIND(FInt8Property)
HOST_MODEL_KIND(FInt16Property)
HOST_MODEL_KIND(FIntProperty)
HOST_MODEL_KIND(FInt64Property)
HOST_MODEL_KIND(FUInt16Property)
HOST_MODEL_KIND(FUInt32Property)
HOST_MODEL_KIND(FUInt64Property)
HOST_MODEL_KIND(FFloatProperty)
HOST_MODEL_KIND(FDoubleProperty)
HOST_MODEL_KIND(FByteProperty)
HOST_MODEL_KIND(FNameProperty)
HOST_MODEL_KIND(FStrProperty)
HOST_MODEL_KIND(FTextProperty)
HOST_MODEL_KIND(FObjectProperty)
HOST_MODEL_KIND(FDelegateProperty)
#undef HOST_MODEL_KIND

FArrayProperty* add_array_property(UStruct* owner, std::u16string_view name, FProperty* inner, EPropertyFlags flags) {
    auto* p = make<FArrayProperty>(name);
    p->Inner = inner;
    // The inner property is marked as owned by the array property.
    of(inner)->Owner = handle(p);
    link_property(owner, handle(p), name, flags);
    return handle(p);
}

FMapProperty* add_map_property(UStruct* owner, std::u16string_view name, FProperty* key, FProperty* value,
                               EPropertyFlags flags) {
    auto* p = make<FMapProperty>(name);
    p->KeyProp = key;
    p->ValueProp = value;
    // The value's alignment is clamped to at least 1 so the rounding below never divides by zero.
    // For example, an int32 key (size 4) and a double value (alignment 8) give ValueOffset
    // (4+7)/8*8 = 8.
    int32 value_alignment = std::max(of(value)->Alignment, 1);
    p->ValueOffset = (of(key)->GetSize() + value_alignment - 1) / value_alignment * value_alignment;
    int32 pair_alignment = std::max(std::max(of(key)->Alignment, value_alignment), 1);
    // The stride rounds key, padding and value up to the larger alignment. Continuing the example,
    // (8+8+7)/8*8 = 16 bytes per pair.
    p->PairStride = (p->ValueOffset + of(value)->GetSize() + pair_alignment - 1) / pair_alignment * pair_alignment;
    link_property(owner, handle(p), name, flags);
    return handle(p);
}

FStructProperty* add_struct_property(UStruct* owner, std::u16string_view name, UScriptStruct* type, EPropertyFlags flags) {
    auto* p = make<FStructProperty>(name);
    p->Struct = type;
    // The struct's size is read once here, so later growth of the struct's PropertiesSize does not
    // update this property. An empty struct still takes 1 byte.
    p->ElementSize = std::max(of(type)->PropertiesSize, 1);
    p->Alignment = std::max(of(type)->MinAlignment, 1);
    // The element size is rounded up to the alignment. For example, PropertiesSize 10 with
    // MinAlignment 4 gives 12.
    p->ElementSize = (p->ElementSize + p->Alignment - 1) / p->Alignment * p->Alignment;
    link_property(owner, handle(p), name, flags);
    return handle(p);
}

FObjectProperty* add_object_property(UStruct* owner, std::u16string_view name, UClass* property_class, EPropertyFlags flags) {
    auto* p = make<FObjectProperty>(name);
    p->PropertyClass = property_class;
    link_property(owner, handle(p), name, flags);
    return handle(p);
}

FEnumProperty* add_enum_property(UStruct* owner, std::u16string_view name, UEnum* enumeration, EPropertyFlags flags) {
    auto* p = make<FEnumProperty>(name);
    p->Enum = enumeration;
    // The underlying byte property is owned by the enum property and is not linked into owner, so
    // it does not take space of its own in the struct.
    auto* underlying = make<FByteProperty>(u"UnderlyingType");
    underlying->Owner = handle(p);
    p->UnderlyingProp = handle(underlying);
    // Enum values are one byte here, matching their byte-sized underlying property.
    p->ElementSize = 1;
    p->Alignment = 1;
    link_property(owner, handle(p), name, flags);
    return handle(p);
}

FBoolProperty* add_bitfield_property(UStruct* owner, std::u16string_view name, int bit, EPropertyFlags flags) {
    // Consecutive bitfields share one byte: a bit above 0 reuses the byte of the previous
    // bool property instead of taking a new one.
    auto* p = make<FBoolProperty>(name);
    // The bit must be 0 to 7 for the mask to fit a byte. For example, bit 3 gives 0x08.
    p->FieldMask = p->ByteMask = static_cast<uint8>(1u << bit);
    if (bit > 0) {
        layout::Struct* s = of(owner);
        int32 saved = s->PropertiesSize;
        // The owner's size is lowered by one for the duration of the link.
        s->PropertiesSize -= 1;
        link_property(owner, handle(p), name, flags);
        // Taking the larger of the old and new sizes keeps the struct from ending up smaller than
        // it was before this call.
        s->PropertiesSize = std::max(saved, s->PropertiesSize);
    } else {
        link_property(owner, handle(p), name, flags);
    }
    return handle(p);
}

// These setters overwrite the stored field and recompute nothing. For example, a map's ValueOffset
// and PairStride computed earlier stay as they were after set_min_alignment.
void set_property_flags(FProperty* property, EPropertyFlags flags) { of(property)->PropertyFlags = flags; }
void set_min_alignment(FProperty* property, int32 alignment) { of(property)->Alignment = alignment; }
void set_property_class(FObjectPropertyBase* property, UClass* cls) { of(property)->PropertyClass = cls; }
void set_inner(FArrayProperty* property, FProperty* inner) { of(property)->Inner = inner; }
void set_signature_function(FDelegateProperty* property, UFunction* signature) { of(property)->SignatureFunction = signature; }

}  // namespace host_model
