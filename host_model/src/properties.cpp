// Property kinds of the replacement host: classes, value operations and the model's makers.

#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "world.hpp"

namespace host_model::detail {
void link_property(UStruct* owner, FProperty* property, std::u16string_view name, EPropertyFlags flags);
}

namespace host {

using namespace host_model::detail;

bool FFieldClass::IsChildOf(const FFieldClass* other) const {
    for (const FFieldClass* c = this; c; c = c->SuperClass)
        if (c == other) return true;
    return false;
}

FField::~FField() = default;

#define HOST_FIELD_CLASS(Type, Name, Super)            \
    FFieldClass* Type::StaticClass() {                 \
        static FFieldClass c{FName(u##Name), Super};   \
        return &c;                                     \
    }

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

// --- plain values ---------------------------------------------------------------------------

void FProperty::InitializeValue(void* dest) const { std::memset(dest, 0, static_cast<std::size_t>(GetSize())); }
void FProperty::DestroyValue(void*) const {}
void FProperty::CopyCompleteValue(void* dest, const void* src) const {
    if (dest != src) std::memmove(dest, src, static_cast<std::size_t>(GetSize()));
}
uint32 FProperty::GetValueTypeHash(const void* src) const {
    // FNV-1a over the value's bytes: right for every kind whose equality is bytewise.
    uint32 hash = 2166136261u;
    auto* bytes = static_cast<const uint8*>(src);
    for (int32 i = 0; i < ElementSize; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}
bool FProperty::Identical(const void* a, const void* b) const {
    return std::memcmp(a, b, static_cast<std::size_t>(ElementSize)) == 0;
}

void FBoolProperty::InitializeValue(void* dest) const {
    auto* byte = static_cast<uint8*>(dest) + ByteOffset;
    *byte = static_cast<uint8>(*byte & ~FieldMask);
}
void FBoolProperty::CopyCompleteValue(void* dest, const void* src) const {
    auto* d = static_cast<uint8*>(dest) + ByteOffset;
    auto s = *(static_cast<const uint8*>(src) + ByteOffset);
    *d = static_cast<uint8>((*d & ~FieldMask) | (s & FieldMask));
}
uint32 FBoolProperty::GetValueTypeHash(const void* src) const {
    return (*(static_cast<const uint8*>(src) + ByteOffset) & FieldMask) ? 1u : 0u;
}
bool FBoolProperty::Identical(const void* a, const void* b) const {
    return ((*(static_cast<const uint8*>(a) + ByteOffset) ^ *(static_cast<const uint8*>(b) + ByteOffset)) & FieldMask) == 0;
}

// --- numbers --------------------------------------------------------------------------------

namespace {
template <class T>
int64 read_int(const void* data) {
    T v;
    std::memcpy(&v, data, sizeof v);
    if constexpr (std::is_floating_point_v<T>) throw std::logic_error("floating-point property read as integer");
    else return static_cast<int64>(v);
}
template <class T>
void write_int(void* data, int64 value) {
    if constexpr (std::is_floating_point_v<T>) throw std::logic_error("floating-point property written as integer");
    else {
        T v = static_cast<T>(value);
        std::memcpy(data, &v, sizeof v);
    }
}
template <class T>
double read_float(const void* data) {
    T v;
    std::memcpy(&v, data, sizeof v);
    return static_cast<double>(v);
}
template <class T>
void write_float(void* data, double value) {
    T v = static_cast<T>(value);
    std::memcpy(data, &v, sizeof v);
}
}  // namespace

#define HOST_NUMERIC_IMPL(Type, T)                                                                     \
    bool Type::IsInteger() const { return std::is_integral_v<T>; }                                     \
    bool Type::IsFloatingPoint() const { return std::is_floating_point_v<T>; }                         \
    int64 Type::GetSignedIntPropertyValue(const void* data) const { return read_int<T>(data); }        \
    void Type::SetIntPropertyValue(void* data, int64 value) const { write_int<T>(data, value); }       \
    double Type::GetFloatingPointPropertyValue(const void* data) const { return read_float<T>(data); } \
    void Type::SetFloatingPointPropertyValue(void* data, double value) const { write_float<T>(data, value); }

HOST_NUMERIC_IMPL(FInt8Property, int8)
HOST_NUMERIC_IMPL(FInt16Property, int16)
HOST_NUMERIC_IMPL(FIntProperty, int32)
HOST_NUMERIC_IMPL(FInt64Property, int64)
HOST_NUMERIC_IMPL(FUInt16Property, uint16)
HOST_NUMERIC_IMPL(FUInt32Property, uint32)
HOST_NUMERIC_IMPL(FUInt64Property, uint64)
HOST_NUMERIC_IMPL(FFloatProperty, float)
HOST_NUMERIC_IMPL(FDoubleProperty, double)
HOST_NUMERIC_IMPL(FByteProperty, uint8)
#undef HOST_NUMERIC_IMPL

// --- strings and texts ----------------------------------------------------------------------

void FStrProperty::InitializeValue(void* dest) const { new (dest) FString(); }
void FStrProperty::DestroyValue(void* dest) const { static_cast<FString*>(dest)->~FString(); }
void FStrProperty::CopyCompleteValue(void* dest, const void* src) const {
    *static_cast<FString*>(dest) = *static_cast<const FString*>(src);
}
uint32 FStrProperty::GetValueTypeHash(const void* src) const {
    uint32 hash = 2166136261u;
    for (char16_t c : static_cast<const FString*>(src)->view()) hash = (hash ^ fold_case(c)) * 16777619u;
    return hash;
}
bool FStrProperty::Identical(const void* a, const void* b) const {
    return FoldedEqual{}(static_cast<const FString*>(a)->view(), static_cast<const FString*>(b)->view());
}

void FTextProperty::InitializeValue(void* dest) const { new (dest) FText(); }
void FTextProperty::DestroyValue(void* dest) const { static_cast<FText*>(dest)->~FText(); }
void FTextProperty::CopyCompleteValue(void* dest, const void* src) const {
    *static_cast<FText*>(dest) = *static_cast<const FText*>(src);
}
bool FTextProperty::Identical(const void* a, const void* b) const {
    return static_cast<const FText*>(a)->ToString() == static_cast<const FText*>(b)->ToString();
}

// --- objects and structs --------------------------------------------------------------------

UObject* FObjectPropertyBase::GetObjectPropertyValue(const void* data) const {
    UObject* value;
    std::memcpy(&value, data, sizeof value);
    return value;
}
void FObjectPropertyBase::SetObjectPropertyValue(void* data, UObject* value) const {
    std::memcpy(data, &value, sizeof value);
}

void FStructProperty::InitializeValue(void* dest) const {
    std::memset(dest, 0, static_cast<std::size_t>(GetSize()));
    Struct->InitializeStruct(dest, ArrayDim);
}
void FStructProperty::DestroyValue(void* dest) const { Struct->DestroyStruct(dest, ArrayDim); }
void FStructProperty::CopyCompleteValue(void* dest, const void* src) const {
    if (dest != src) Struct->CopyScriptStruct(dest, src, ArrayDim);
}
namespace {
// Element `i` of member `p` in the struct value at `value`.
const void* element_of(const FProperty* p, const void* value, int32 i) {
    return static_cast<const uint8*>(value) + p->GetOffset_Internal() + static_cast<std::ptrdiff_t>(i) * p->GetElementSize();
}
}  // namespace

uint32 FStructProperty::GetValueTypeHash(const void* src) const {
    uint32 hash = 2166136261u;
    for_each_property_in_chain(Struct, [&](FProperty* p) {
        for (int32 i = 0; i < p->ArrayDim; ++i)
            hash = (hash ^ p->GetValueTypeHash(element_of(p, src, i))) * 16777619u;
    });
    return hash;
}
bool FStructProperty::Identical(const void* a, const void* b) const {
    bool same = true;
    for_each_property_in_chain(Struct, [&](FProperty* p) {
        for (int32 i = 0; same && i < p->ArrayDim; ++i)
            same = p->Identical(element_of(p, a, i), element_of(p, b, i));
    });
    return same;
}

// --- arrays ---------------------------------------------------------------------------------

void FArrayProperty::InitializeValue(void* dest) const { new (dest) FScriptArray(); }
void FArrayProperty::DestroyValue(void* dest) const {
    auto* array = static_cast<FScriptArray*>(dest);
    for (int32 i = 0; i < array->ArrayNum; ++i)
        Inner->DestroyValue(static_cast<uint8*>(array->Data) + static_cast<std::ptrdiff_t>(i) * Inner->ElementSize);
    array->Free();
}
void FArrayProperty::CopyCompleteValue(void* dest, const void* src) const {
    if (dest == src) return;
    auto* d = static_cast<FScriptArray*>(dest);
    auto* s = static_cast<const FScriptArray*>(src);
    DestroyValue(d);
    if (s->ArrayNum == 0) return;
    d->ResizeAllocation(s->ArrayNum, static_cast<std::size_t>(Inner->ElementSize), static_cast<uint32>(Inner->Alignment));
    for (int32 i = 0; i < s->ArrayNum; ++i) {
        auto offset = static_cast<std::ptrdiff_t>(i) * Inner->ElementSize;
        Inner->InitializeValue(static_cast<uint8*>(d->Data) + offset);
        Inner->CopyCompleteValue(static_cast<uint8*>(d->Data) + offset, static_cast<const uint8*>(s->Data) + offset);
    }
    d->ArrayNum = s->ArrayNum;
}
bool FArrayProperty::Identical(const void* a, const void* b) const {
    auto* x = static_cast<const FScriptArray*>(a);
    auto* y = static_cast<const FScriptArray*>(b);
    if (x->ArrayNum != y->ArrayNum) return false;
    for (int32 i = 0; i < x->ArrayNum; ++i) {
        auto offset = static_cast<std::ptrdiff_t>(i) * Inner->ElementSize;
        if (!Inner->Identical(static_cast<const uint8*>(x->Data) + offset, static_cast<const uint8*>(y->Data) + offset))
            return false;
    }
    return true;
}

// --- maps -----------------------------------------------------------------------------------

void FMapProperty::InitializeValue(void* dest) const { new (dest) FScriptMap(); }
void FMapProperty::DestroyValue(void* dest) const { EmptyValues(dest); }
void FMapProperty::CopyCompleteValue(void* dest, const void* src) const {
    if (dest == src) return;
    EmptyValues(dest);
    for (int32 i = 0; i < Num(src); ++i) {
        int32 index = AddUninitializedPair(dest);
        uint8* d = GetPairPtr(dest, index);
        const uint8* s = GetPairPtr(src, i);
        KeyProp->InitializeValue(d);
        ValueProp->InitializeValue(d + ValueOffset);
        KeyProp->CopyCompleteValue(d, s);
        ValueProp->CopyCompleteValue(d + ValueOffset, s + ValueOffset);
    }
    Rehash(dest);
}

bool FMapProperty::Identical(const void* a, const void* b) const {
    if (Num(a) != Num(b)) return false;
    for (int32 i = 0; i < Num(a); ++i) {
        const uint8* x = GetPairPtr(a, i);
        const uint8* y = GetPairPtr(b, i);
        if (!KeyProp->Identical(x, y) || !ValueProp->Identical(x + ValueOffset, y + ValueOffset)) return false;
    }
    return true;
}

int32 FMapProperty::Num(const void* map) const { return static_cast<const FScriptMap*>(map)->Pairs.ArrayNum; }

uint8* FMapProperty::GetPairPtr(const void* map, int32 index) const {
    return static_cast<uint8*>(static_cast<const FScriptMap*>(map)->Pairs.Data) + static_cast<std::ptrdiff_t>(index) * PairStride;
}

int32 FMapProperty::AddUninitializedPair(void* map) const {
    auto* m = static_cast<FScriptMap*>(map);
    if (m->Pairs.ArrayNum == m->Pairs.ArrayMax) {
        std::size_t bytes = FMemory::QuantizeSize(static_cast<std::size_t>(m->Pairs.ArrayNum + 1) * PairStride);
        m->Pairs.ResizeAllocation(static_cast<int32>(bytes / PairStride), static_cast<std::size_t>(PairStride), 16);
    }
    FMemory::Free(m->Hash);  // stale until Rehash
    m->Hash = nullptr;
    m->HashSize = 0;
    return m->Pairs.ArrayNum++;
}

void FMapProperty::EmptyValues(void* map) const {
    auto* m = static_cast<FScriptMap*>(map);
    for (int32 i = 0; i < m->Pairs.ArrayNum; ++i) {
        uint8* pair = GetPairPtr(map, i);
        KeyProp->DestroyValue(pair);
        ValueProp->DestroyValue(pair + ValueOffset);
    }
    m->Pairs.Free();
    FMemory::Free(m->Hash);
    m->Hash = nullptr;
    m->HashSize = 0;
}

// The hash is open addressing over pair indices (-1 empty), sized to a power of two at least
// twice the pair count.
void FMapProperty::Rehash(void* map) const {
    auto* m = static_cast<FScriptMap*>(map);
    FMemory::Free(m->Hash);
    m->Hash = nullptr;
    m->HashSize = 0;
    if (m->Pairs.ArrayNum == 0) return;
    int32 size = 4;
    while (size < m->Pairs.ArrayNum * 2) size <<= 1;
    m->Hash = static_cast<int32*>(FMemory::Malloc(sizeof(int32) * static_cast<std::size_t>(size), alignof(int32)));
    m->HashSize = size;
    for (int32 i = 0; i < size; ++i) m->Hash[i] = -1;
    for (int32 i = 0; i < m->Pairs.ArrayNum; ++i) {
        uint32 slot = KeyProp->GetValueTypeHash(GetPairPtr(map, i)) & static_cast<uint32>(size - 1);
        while (m->Hash[slot] != -1) slot = (slot + 1) & static_cast<uint32>(size - 1);
        m->Hash[slot] = i;
    }
}

int32 FMapProperty::FindPairIndex(const void* map, const void* key) const {
    auto* m = static_cast<const FScriptMap*>(map);
    if (!m->Hash) return -1;
    uint32 mask = static_cast<uint32>(m->HashSize - 1);
    uint32 hash = KeyProp->GetValueTypeHash(key);
    for (uint32 slot = hash & mask;; slot = (slot + 1) & mask) {
        int32 index = m->Hash[slot];
        if (index == -1) return -1;
        const uint8* pair = GetPairPtr(map, index);
        if (KeyProp->GetValueTypeHash(pair) == hash && KeyProp->Identical(pair, key)) return index;
    }
}

}  // namespace host

namespace host_model {

using namespace detail;

namespace {

template <class P>
void set_layout(P* p) {
    p->ClassPrivate = P::StaticClass();
    auto set = [p](int32 size, int32 alignment) {
        p->ElementSize = size;
        p->Alignment = alignment;
    };
    if constexpr (std::is_same_v<P, FBoolProperty>) set(1, 1);
    else if constexpr (std::is_same_v<P, FInt8Property> || std::is_same_v<P, FByteProperty>) set(1, 1);
    else if constexpr (std::is_same_v<P, FInt16Property> || std::is_same_v<P, FUInt16Property>) set(2, 2);
    else if constexpr (std::is_same_v<P, FIntProperty> || std::is_same_v<P, FUInt32Property> || std::is_same_v<P, FFloatProperty>) set(4, 4);
    else if constexpr (std::is_same_v<P, FInt64Property> || std::is_same_v<P, FUInt64Property> || std::is_same_v<P, FDoubleProperty>) set(8, 8);
    else if constexpr (std::is_same_v<P, FNameProperty>) set(sizeof(FName), alignof(FName));
    else if constexpr (std::is_same_v<P, FStrProperty>) set(sizeof(FString), alignof(FString));
    else if constexpr (std::is_same_v<P, FTextProperty>) set(sizeof(FText), alignof(FText));
    else if constexpr (std::is_base_of_v<FObjectPropertyBase, P>) set(sizeof(UObject*), alignof(UObject*));
    else if constexpr (std::is_same_v<P, FArrayProperty>) set(sizeof(FScriptArray), alignof(FScriptArray));
    else if constexpr (std::is_same_v<P, FMapProperty>) set(sizeof(FScriptMap), alignof(FScriptMap));
    else if constexpr (std::is_same_v<P, FDelegateProperty>) set(sizeof(FScriptDelegate), alignof(FScriptDelegate));
    else set(0, 1);  // struct and enum kinds take their layout from what they wrap
}

template <class P>
P* make(std::u16string_view name) {
    auto owned = std::make_unique<P>();
    P* p = owned.get();
    set_layout(p);
    p->NamePrivate = FName(name);
    world().fields.push_back(std::move(owned));
    return p;
}

}  // namespace

template <class P>
P* add_property(UStruct* owner, std::u16string_view name, EPropertyFlags flags) {
    P* p = make<P>(name);
    link_property(owner, p, name, flags);
    return p;
}

template <class P>
P* make_inner_property(std::u16string_view name) {
    return make<P>(name);
}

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
    FArrayProperty* p = make<FArrayProperty>(name);
    p->Inner = inner;
    inner->Owner = p;
    link_property(owner, p, name, flags);
    return p;
}

FMapProperty* add_map_property(UStruct* owner, std::u16string_view name, FProperty* key, FProperty* value,
                               EPropertyFlags flags) {
    FMapProperty* p = make<FMapProperty>(name);
    p->KeyProp = key;
    p->ValueProp = value;
    int32 value_alignment = std::max(value->Alignment, 1);
    p->ValueOffset = (key->GetSize() + value_alignment - 1) / value_alignment * value_alignment;
    int32 pair_alignment = std::max(std::max(key->Alignment, value_alignment), 1);
    p->PairStride = (p->ValueOffset + value->GetSize() + pair_alignment - 1) / pair_alignment * pair_alignment;
    link_property(owner, p, name, flags);
    return p;
}

FStructProperty* add_struct_property(UStruct* owner, std::u16string_view name, UScriptStruct* type, EPropertyFlags flags) {
    FStructProperty* p = make<FStructProperty>(name);
    p->Struct = type;
    p->ElementSize = std::max(of(type)->PropertiesSize, 1);
    p->Alignment = std::max(of(type)->MinAlignment, 1);
    p->ElementSize = (p->ElementSize + p->Alignment - 1) / p->Alignment * p->Alignment;
    link_property(owner, p, name, flags);
    return p;
}

FObjectProperty* add_object_property(UStruct* owner, std::u16string_view name, UClass* property_class, EPropertyFlags flags) {
    FObjectProperty* p = make<FObjectProperty>(name);
    p->PropertyClass = property_class;
    link_property(owner, p, name, flags);
    return p;
}

FEnumProperty* add_enum_property(UStruct* owner, std::u16string_view name, UEnum* enumeration, EPropertyFlags flags) {
    FEnumProperty* p = make<FEnumProperty>(name);
    p->Enum = enumeration;
    p->UnderlyingProp = make<FByteProperty>(u"UnderlyingType");
    p->UnderlyingProp->Owner = p;
    p->ElementSize = 1;
    p->Alignment = 1;
    link_property(owner, p, name, flags);
    return p;
}

FBoolProperty* add_bitfield_property(UStruct* owner, std::u16string_view name, int bit, EPropertyFlags flags) {
    // Consecutive bitfields share one byte: a bit above 0 reuses the byte of the previous
    // bool property instead of taking a new one.
    FBoolProperty* p = make<FBoolProperty>(name);
    p->FieldMask = p->ByteMask = static_cast<uint8>(1u << bit);
    if (bit > 0) {
        layout::Struct* s = of(owner);
        int32 saved = s->PropertiesSize;
        s->PropertiesSize -= 1;
        link_property(owner, p, name, flags);
        s->PropertiesSize = std::max(saved, s->PropertiesSize);
    } else {
        link_property(owner, p, name, flags);
    }
    return p;
}

}  // namespace host_model
