#pragma once
// Reflected properties: the field chain, the property kinds and their value operations.

#include "host/object.hpp"

namespace host {

// The field types are opaque handles, like the object-side types: the host owns their memory and
// its layout (which differs by engine version and build), and runs the kinds' value operations
// itself. None of them has data members, virtual functions or a size the mod may rely on; every
// accessor and operation goes through the host, and nobody but the host makes one
// (HOST_OPAQUE_HANDLE, host/core.hpp).

// The class of a field; kind tests walk its super chain.
struct HOST_API FFieldClass {
    HOST_OPAQUE_HANDLE(FFieldClass)

    FName GetFName() const;
    // Null for the root class.
    FFieldClass* GetSuperClass() const;
    bool IsChildOf(const FFieldClass* other) const;
};

class HOST_API FField {
public:
    HOST_OPAQUE_HANDLE(FField)

    FFieldClass* GetClass() const;
    // The next field of the owner's newer chain; null at its end.
    FField* GetNextFFieldUnsafe() const;
    FName GetFName() const;
    std::u16string GetName() const { return GetFName().ToString(); }
    // True when the field's class is `field_class` or derives from it.
    bool IsA(const FFieldClass* field_class) const {
        const FFieldClass* own = GetClass();
        return own && own->IsChildOf(field_class);
    }
    template <class T>
    bool IsA() const {
        return IsA(T::StaticClass());
    }
};

class HOST_API FProperty : public FField {
public:
    HOST_OPAQUE_HANDLE(FProperty)
    static FFieldClass* StaticClass();

    // Offset of the value in its container (an object, a struct value or a parameter block).
    int32 GetOffset_Internal() const;
    // Elements of a static array (1 for a plain value).
    int32 GetArrayDim() const;
    // Bytes of the whole value: all elements.
    int32 GetSize() const { return GetElementSize() * GetArrayDim(); }
    int32 GetElementSize() const;
    int32 GetMinAlignment() const;
    EPropertyFlags GetPropertyFlags() const;
    bool HasAnyPropertyFlags(EPropertyFlags flags) const { return (GetPropertyFlags() & flags) != 0; }
    // Address of element `index` of the value inside `container`.
    template <class T = void>
    T* ContainerPtrToValuePtr(void* container, int32 index = 0) const {
        return reinterpret_cast<T*>(static_cast<uint8*>(container) + GetOffset_Internal() + index * GetElementSize());
    }

    // Constructs the value (all elements) at `dest`, which holds uninitialised memory.
    void InitializeValue(void* dest) const;
    // Destroys the value at `dest`.
    void DestroyValue(void* dest) const;
    // Copies the whole value from `src` to `dest`; both hold constructed values.
    void CopyCompleteValue(void* dest, const void* src) const;
    // Hash of one element's value, as maps and sets use it. Values that are Identical hash
    // alike.
    uint32 GetValueTypeHash(const void* src) const;
    // True when the elements at `a` and `b` are equal by this kind's own value equality, the
    // one maps compare keys with (bytes for plain kinds; strings by their text without regard to
    // ASCII letter case, texts by their display strings, structs member by member, arrays and
    // maps element by element in order, ...).
    bool Identical(const void* a, const void* b) const;
};

// A bool: one bit of the byte at GetByteOffset() inside the value.
class HOST_API FBoolProperty : public FProperty {
public:
    HOST_OPAQUE_HANDLE(FBoolProperty)
    static FFieldClass* StaticClass();
    uint8 GetByteOffset() const;
    uint8 GetFieldMask() const;
    uint8 GetByteMask() const;
};

class HOST_API FNumericProperty : public FProperty {
public:
    HOST_OPAQUE_HANDLE(FNumericProperty)
    static FFieldClass* StaticClass();
    bool IsInteger() const;
    bool IsFloatingPoint() const;
    // The value read as a signed 64-bit integer (integers only).
    int64 GetSignedIntPropertyValue(const void* data) const;
    // Writes an integer value, truncated to the property's width (integers only).
    void SetIntPropertyValue(void* data, int64 value) const;
    double GetFloatingPointPropertyValue(const void* data) const;
    void SetFloatingPointPropertyValue(void* data, double value) const;
};

#define HOST_NUMERIC_PROPERTY(Name)                 \
    class HOST_API Name : public FNumericProperty { \
    public:                                         \
        HOST_OPAQUE_HANDLE(Name)                    \
        static FFieldClass* StaticClass();          \
    };
HOST_NUMERIC_PROPERTY(FInt8Property)
HOST_NUMERIC_PROPERTY(FInt16Property)
HOST_NUMERIC_PROPERTY(FIntProperty)
HOST_NUMERIC_PROPERTY(FInt64Property)
HOST_NUMERIC_PROPERTY(FUInt16Property)
HOST_NUMERIC_PROPERTY(FUInt32Property)
HOST_NUMERIC_PROPERTY(FUInt64Property)
HOST_NUMERIC_PROPERTY(FFloatProperty)
HOST_NUMERIC_PROPERTY(FDoubleProperty)
#undef HOST_NUMERIC_PROPERTY

// An unsigned byte, optionally typed by an enum.
class HOST_API FByteProperty : public FNumericProperty {
public:
    HOST_OPAQUE_HANDLE(FByteProperty)
    static FFieldClass* StaticClass();
    // Null for a plain byte.
    UEnum* GetEnum() const;
};

class HOST_API FEnumProperty : public FProperty {
public:
    HOST_OPAQUE_HANDLE(FEnumProperty)
    static FFieldClass* StaticClass();
    // The integer kind the value is stored as.
    FNumericProperty* GetUnderlyingProperty() const;
    UEnum* GetEnum() const;
};

class HOST_API FNameProperty : public FProperty {
public:
    HOST_OPAQUE_HANDLE(FNameProperty)
    static FFieldClass* StaticClass();
};

class HOST_API FStrProperty : public FProperty {
public:
    HOST_OPAQUE_HANDLE(FStrProperty)
    static FFieldClass* StaticClass();
};

class HOST_API FTextProperty : public FProperty {
public:
    HOST_OPAQUE_HANDLE(FTextProperty)
    static FFieldClass* StaticClass();
};

class HOST_API FObjectPropertyBase : public FProperty {
public:
    HOST_OPAQUE_HANDLE(FObjectPropertyBase)
    static FFieldClass* StaticClass();
    // The class every value must be of (or derive from).
    UClass* GetPropertyClass() const;
    UObject* GetObjectPropertyValue(const void* data) const;
    void SetObjectPropertyValue(void* data, UObject* value) const;
};

class HOST_API FObjectProperty : public FObjectPropertyBase {
public:
    HOST_OPAQUE_HANDLE(FObjectProperty)
    static FFieldClass* StaticClass();
};

class HOST_API FStructProperty : public FProperty {
public:
    HOST_OPAQUE_HANDLE(FStructProperty)
    static FFieldClass* StaticClass();
    UScriptStruct* GetStruct() const;
};

// An engine array (an FScriptArray value) of GetInner() elements.
class HOST_API FArrayProperty : public FProperty {
public:
    HOST_OPAQUE_HANDLE(FArrayProperty)
    static FFieldClass* StaticClass();
    FProperty* GetInner() const;
};

// An engine map: pairs of a key then a value at GetValueOffset(), reached only through the
// operations below (the map's own layout is the host's).
class HOST_API FMapProperty : public FProperty {
public:
    HOST_OPAQUE_HANDLE(FMapProperty)
    static FFieldClass* StaticClass();
    FProperty* GetKeyProp() const;
    FProperty* GetValueProp() const;
    // Offset of the value from the start of its pair.
    int32 GetValueOffset() const;

    int32 Num(const void* map) const;
    // Address of pair `index`: the key, with the value at GetValueOffset() after it.
    uint8* GetPairPtr(const void* map, int32 index) const;
    // Appends one pair of uninitialised memory; the hash is stale until Rehash.
    int32 AddUninitializedPair(void* map) const;
    // Destroys every pair and frees the storage.
    void EmptyValues(void* map) const;
    // Rebuilds the hash over the keys with the key property's value hash.
    void Rehash(void* map) const;
    // Index of the pair whose key is Identical to `key` (found through the key's value hash);
    // -1 when none or when the hash is stale.
    int32 FindPairIndex(const void* map, const void* key) const;
};

// A single-cast delegate (an FScriptDelegate value) with the function signature it accepts.
class HOST_API FDelegateProperty : public FProperty {
public:
    HOST_OPAQUE_HANDLE(FDelegateProperty)
    static FFieldClass* StaticClass();
    // The function whose parameters a bound function must take; null when the host has none.
    UFunction* GetSignatureFunction() const;
};

#undef HOST_OPAQUE_HANDLE

}  // namespace host
