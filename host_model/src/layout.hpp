/*
 * Gives the memory layouts that the host layer's opaque object, struct, function, frame and
 * property handles point at in this host, plus the tables that link each handle type to its
 * layout. A layout object's address is its handle's address, so `of` and `handle` are plain
 * reinterpret_casts that keep constness. ObjectBase heads the object hierarchy, FieldBase the
 * newer field chain, and Property adds the value operations that each property kind overrides.
 * Every layout derives singly from the one above it, so a pointer to any base is the same address
 * as the whole object.
 */
#pragma once
// The replacement host's memory layouts of the engine's object-side and property types (its
// value types' memory forms are public: host_model/values.hpp).
//
// The host layer's UObject, UStruct, FFrame, FProperty, ... are opaque handles: the host owns what they
// point at. Here is what they point at in this host. A handle is the address of the layout
// object (all layouts below derive singly, so every base of an object shares its address), and
// `of` / `handle` convert between the two without touching memory.
//
// Thread-safety: game thread only, like every object of the world.

#include <type_traits>

#include "host/host.hpp"
#include "host_model/values.hpp"

namespace host_model::layout {

using host::EFunctionFlags;
using host::EObjectFlags;
using host::FName;
using host::FNativeFuncPtr;
using host::int32;
using host::EPropertyFlags;
using host::int64;
using host::uint32;
using host::uint8;

// Each layout names the host-layer type its handles have (Handle).
struct ObjectBase {
    using Handle = host::UObjectBase;
    // Virtual, so that any layout object can be destroyed through an ObjectBase pointer and its
    // derived members are torn down too.
    virtual ~ObjectBase();

    // Tested for RF_BeginDestroyed on every game call: a set bit sends the call down the journal's
    // path and into the dead-call rows.
    EObjectFlags ObjectFlags = 0;
    // The default of -1 matches WeakObjectPtr's default ObjectIndex, whose key low half is then -1
    // + 1 = 0, the null key.
    int32 InternalIndex = -1;
    // Compared with the world's function class to pick out functions when the registered
    // post-hooks are listed.
    host::UClass* ClassPrivate = nullptr;
    FName NamePrivate;
    host::UObject* OuterPrivate = nullptr;
};

struct Object : ObjectBase {
    using Handle = host::UObject;
};

struct Field : Object {
    using Handle = host::UField;
    // Links the fields of one owner into a singly linked chain that starts at Struct::Children.
    host::UField* Next = nullptr;
};

struct Struct : Field {
    using Handle = host::UStruct;
    host::UStruct* SuperStruct = nullptr;
    // Head of the older chain of UField children, linked through Field::Next.
    host::UField* Children = nullptr;
    // Head of the newer chain of FField properties, linked through FieldBase::Next;
    // reset_world_state sets the world's field_chain flag from the engine version.
    host::FField* ChildProperties = nullptr;
    int32 PropertiesSize = 0;
    // Defaults to 1, the loosest alignment, so a struct with no members needs none.
    int32 MinAlignment = 1;
};

struct ScriptStruct : Struct {
    using Handle = host::UScriptStruct;
};

struct Class : Struct {
    using Handle = host::UClass;
    // A class default object made after a world mark is forgotten again by rollback_world.
    host::UObject* ClassDefaultObject = nullptr;
};

struct Enum : Field {
    using Handle = host::UEnum;
};

struct Function : Struct {
    using Handle = host::UFunction;
    EFunctionFlags FunctionFlags = 0;
    FNativeFuncPtr Func = nullptr;
};

// invoke builds one of these on its stack with Node, Object and Locals set and passes its handle.
// ProcessInternalInternal reads Node and Locals back through `of`. PreviousFrame stays null on
// that path.
struct Frame {
    using Handle = host::FFrame;
    host::UFunction* Node = nullptr;
    host::UObject* Object = nullptr;
    // Points at the caller's parameter block; the return value is found inside it through the
    // function's return property.
    uint8* Locals = nullptr;
    host::FFrame* PreviousFrame = nullptr;
};

// One slot of the object array. A slot whose Object is null holds no object and is skipped when
// the array is walked.
struct ObjectItem {
    using Handle = host::FUObjectItem;
    host::UObject* Object = nullptr;
    int32 Flags = 0;
    int32 ClusterRootIndex = 0;
    // Together with the slot index, this forms a weak pointer's key: index + 1 in the low 32 bits
    // and the serial number in the high 32 bits.
    int32 SerialNumber = 0;
};

struct FieldClass {
    using Handle = host::FFieldClass;
    FName Name;
    // Links a field class to its base class; the chain ends at null.
    host::FFieldClass* SuperClass = nullptr;
};

// The newer field chain's node (the host layer's FField).
struct FieldBase {
    using Handle = host::FField;
    // Virtual for the same reason as ObjectBase's: property objects are destroyed through their
    // base.
    virtual ~FieldBase();

    host::FFieldClass* ClassPrivate = nullptr;
    void* Owner = nullptr;
    host::FField* Next = nullptr;
    FName NamePrivate;
    uint32 FlagsPrivate = 0;
};

// A property and its kind's value operations (the engine's virtual functions of FProperty; the
// contracts are those of the host layer's operations of the same names).
struct Property : FieldBase {
    using Handle = host::FProperty;

    // The value operations are virtual. Kinds that own nothing beyond their bytes, such as
    // BoolProperty and the numbers, keep the base DestroyValue. String, text, struct, array and
    // map kinds override it.
    virtual void InitializeValue(void* dest) const;
    virtual void DestroyValue(void* dest) const;
    virtual void CopyCompleteValue(void* dest, const void* src) const;
    virtual uint32 GetValueTypeHash(const void* src) const;
    virtual bool Identical(const void* a, const void* b) const;

    // The bytes for all elements of a fixed array: an int32 property with ArrayDim 3 spans 4 * 3 =
    // 12 bytes.
    int32 GetSize() const { return ElementSize * ArrayDim; }

    int32 ArrayDim = 1;
    int32 ElementSize = 0;
    EPropertyFlags PropertyFlags = 0;
    int32 Offset_Internal = 0;
    int32 Alignment = 1;
};

struct BoolProperty : Property {
    using Handle = host::FBoolProperty;
    void InitializeValue(void* dest) const override;
    void CopyCompleteValue(void* dest, const void* src) const override;
    uint32 GetValueTypeHash(const void* src) const override;
    bool Identical(const void* a, const void* b) const override;

    // The defaults describe a bool that fills one byte at the value's start and uses mask 1.
    uint8 FieldSize = 1;
    uint8 ByteOffset = 0;
    uint8 ByteMask = 1;
    uint8 FieldMask = 1;
};

struct NumericProperty : Property {
    using Handle = host::FNumericProperty;
    // Pure virtual, so only the concrete NumberProperty kinds below can be made. A caller reads or
    // writes any numeric kind through these without knowing its stored type.
    virtual bool IsInteger() const = 0;
    virtual bool IsFloatingPoint() const = 0;
    virtual int64 GetSignedIntPropertyValue(const void* data) const = 0;
    virtual void SetIntPropertyValue(void* data, int64 value) const = 0;
    virtual double GetFloatingPointPropertyValue(const void* data) const = 0;
    virtual void SetFloatingPointPropertyValue(void* data, double value) const = 0;
};

// A numeric kind stored as T (defined in properties.cpp for the kinds below).
template <class T, class H>
struct NumberProperty : NumericProperty {
    using Handle = H;
    // Each alias below instantiates these with its own stored type T, so one template serves every
    // integer and floating kind.
    bool IsInteger() const override;
    bool IsFloatingPoint() const override;
    int64 GetSignedIntPropertyValue(const void* data) const override;
    void SetIntPropertyValue(void* data, int64 value) const override;
    double GetFloatingPointPropertyValue(const void* data) const override;
    void SetFloatingPointPropertyValue(void* data, double value) const override;
};
using Int8Property = NumberProperty<host::int8, host::FInt8Property>;
using Int16Property = NumberProperty<host::int16, host::FInt16Property>;
using IntProperty = NumberProperty<host::int32, host::FIntProperty>;
using Int64Property = NumberProperty<host::int64, host::FInt64Property>;
using UInt16Property = NumberProperty<host::uint16, host::FUInt16Property>;
using UInt32Property = NumberProperty<host::uint32, host::FUInt32Property>;
using UInt64Property = NumberProperty<host::uint64, host::FUInt64Property>;
using FloatProperty = NumberProperty<float, host::FFloatProperty>;
using DoubleProperty = NumberProperty<double, host::FDoubleProperty>;

// Derives from the uint8 number kind, so a byte property answers every numeric query, and adds an
// optional enum.
struct ByteProperty : NumberProperty<uint8, host::FByteProperty> {
    using Handle = host::FByteProperty;
    host::UEnum* Enum = nullptr;
};

struct EnumProperty : Property {
    using Handle = host::FEnumProperty;
    // The numeric property that stores the enum's value; reads and writes go through its numeric
    // operations.
    host::FNumericProperty* UnderlyingProp = nullptr;
    host::UEnum* Enum = nullptr;
};

struct NameProperty : Property {
    using Handle = host::FNameProperty;
};

struct StrProperty : Property {
    using Handle = host::FStrProperty;
    void InitializeValue(void* dest) const override;
    void DestroyValue(void* dest) const override;
    void CopyCompleteValue(void* dest, const void* src) const override;
    uint32 GetValueTypeHash(const void* src) const override;
    bool Identical(const void* a, const void* b) const override;
};

struct TextProperty : Property {
    using Handle = host::FTextProperty;
    // Overrides every value operation except GetValueTypeHash, so hashing a text value uses the
    // base operation.
    void InitializeValue(void* dest) const override;
    void DestroyValue(void* dest) const override;
    void CopyCompleteValue(void* dest, const void* src) const override;
    bool Identical(const void* a, const void* b) const override;
};

struct ObjectPropertyBase : Property {
    using Handle = host::FObjectPropertyBase;
    host::UClass* PropertyClass = nullptr;
};

struct ObjectProperty : ObjectPropertyBase {
    using Handle = host::FObjectProperty;
};

struct StructProperty : Property {
    using Handle = host::FStructProperty;
    void InitializeValue(void* dest) const override;
    void DestroyValue(void* dest) const override;
    void CopyCompleteValue(void* dest, const void* src) const override;
    uint32 GetValueTypeHash(const void* src) const override;
    bool Identical(const void* a, const void* b) const override;

    // The struct type whose layout the value follows; the overrides above work through its
    // members.
    host::UScriptStruct* Struct = nullptr;
};

struct ArrayProperty : Property {
    using Handle = host::FArrayProperty;
    void InitializeValue(void* dest) const override;
    void DestroyValue(void* dest) const override;
    void CopyCompleteValue(void* dest, const void* src) const override;
    bool Identical(const void* a, const void* b) const override;

    // The property describing one element; the array's value is a ScriptArray of such elements.
    host::FProperty* Inner = nullptr;
};

// A map value: pairs laid out as key then value at ValueOffset, each pair PairStride bytes,
// stored in an engine array, with a separate hash over the keys.
struct ScriptMap {
    // Pair i starts i * PairStride bytes into Pairs.Data: with PairStride 16, pair 2 starts at
    // byte 32, and its value sits ValueOffset bytes into that pair.
    ScriptArray Pairs;
    // A separate index over the keys; after pairs are added, Rehash rebuilds it before lookups by
    // key.
    int32* Hash = nullptr;
    int32 HashSize = 0;
    int32 Reserved = 0;
};

struct MapProperty : Property {
    using Handle = host::FMapProperty;
    void InitializeValue(void* dest) const override;
    void DestroyValue(void* dest) const override;
    void CopyCompleteValue(void* dest, const void* src) const override;
    bool Identical(const void* a, const void* b) const override;

    // Map operations take the map's address as an untyped pointer, because a ScriptMap has no
    // handle type of its own.
    int32 Num(const void* map) const;
    uint8* GetPairPtr(const void* map, int32 index) const;
    int32 AddUninitializedPair(void* map) const;
    void EmptyValues(void* map) const;
    void Rehash(void* map) const;
    int32 FindPairIndex(const void* map, const void* key) const;

    host::FProperty* KeyProp = nullptr;
    host::FProperty* ValueProp = nullptr;
    int32 ValueOffset = 0;
    int32 PairStride = 0;
};

struct DelegateProperty : Property {
    using Handle = host::FDelegateProperty;
    host::UFunction* SignatureFunction = nullptr;
};

// The layout of each handle type.
template <class H>
struct LayoutOf;
template <> struct LayoutOf<host::UObjectBase> { using type = ObjectBase; };
template <> struct LayoutOf<host::UObject> { using type = Object; };
template <> struct LayoutOf<host::UField> { using type = Field; };
template <> struct LayoutOf<host::UStruct> { using type = Struct; };
template <> struct LayoutOf<host::UScriptStruct> { using type = ScriptStruct; };
template <> struct LayoutOf<host::UClass> { using type = Class; };
template <> struct LayoutOf<host::UEnum> { using type = Enum; };
template <> struct LayoutOf<host::UFunction> { using type = Function; };
template <> struct LayoutOf<host::FFrame> { using type = Frame; };
template <> struct LayoutOf<host::FUObjectItem> { using type = ObjectItem; };
template <> struct LayoutOf<host::FFieldClass> { using type = FieldClass; };
template <> struct LayoutOf<host::FField> { using type = FieldBase; };
template <> struct LayoutOf<host::FProperty> { using type = Property; };
template <> struct LayoutOf<host::FBoolProperty> { using type = BoolProperty; };
template <> struct LayoutOf<host::FNumericProperty> { using type = NumericProperty; };
template <> struct LayoutOf<host::FInt8Property> { using type = Int8Property; };
template <> struct LayoutOf<host::FInt16Property> { using type = Int16Property; };
template <> struct LayoutOf<host::FIntProperty> { using type = IntProperty; };
template <> struct LayoutOf<host::FInt64Property> { using type = Int64Property; };
template <> struct LayoutOf<host::FUInt16Property> { using type = UInt16Property; };
template <> struct LayoutOf<host::FUInt32Property> { using type = UInt32Property; };
template <> struct LayoutOf<host::FUInt64Property> { using type = UInt64Property; };
template <> struct LayoutOf<host::FFloatProperty> { using type = FloatProperty; };
template <> struct LayoutOf<host::FDoubleProperty> { using type = DoubleProperty; };
template <> struct LayoutOf<host::FByteProperty> { using type = ByteProperty; };
template <> struct LayoutOf<host::FEnumProperty> { using type = EnumProperty; };
template <> struct LayoutOf<host::FNameProperty> { using type = NameProperty; };
template <> struct LayoutOf<host::FStrProperty> { using type = StrProperty; };
template <> struct LayoutOf<host::FTextProperty> { using type = TextProperty; };
template <> struct LayoutOf<host::FObjectPropertyBase> { using type = ObjectPropertyBase; };
template <> struct LayoutOf<host::FObjectProperty> { using type = ObjectProperty; };
template <> struct LayoutOf<host::FStructProperty> { using type = StructProperty; };
template <> struct LayoutOf<host::FArrayProperty> { using type = ArrayProperty; };
template <> struct LayoutOf<host::FScriptArray> { using type = ScriptArray; };
template <> struct LayoutOf<host::FString> { using type = String; };
template <> struct LayoutOf<host::FText> { using type = Text; };
template <> struct LayoutOf<host::FScriptDelegate> { using type = ScriptDelegate; };
template <> struct LayoutOf<host::FMapProperty> { using type = MapProperty; };
template <> struct LayoutOf<host::FDelegateProperty> { using type = DelegateProperty; };

// Carries const from one type onto another, so a const handle turns into a const layout and back.
template <class From, class To>
using same_const_t = std::conditional_t<std::is_const_v<From>, const To, To>;

// The layout behind a handle (null stays null).
template <class H>
auto* of(H* handle) {
    using L = same_const_t<H, typename LayoutOf<std::remove_const_t<H>>::type>;
    // Valid only because a handle is the address of its layout object. For example, of(const
    // UFunction*) gives a const Function* at the same address.
    return reinterpret_cast<L*>(handle);
}

// The handle of a layout object (null stays null).
template <class L>
auto* handle(L* object) {
    using H = same_const_t<L, typename std::remove_const_t<L>::Handle>;
    // Needs L::Handle, so ScriptMap, which has no Handle, cannot be converted this way.
    return reinterpret_cast<H*>(object);
}

}  // namespace host_model::layout
