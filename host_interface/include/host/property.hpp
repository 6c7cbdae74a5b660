#pragma once
// Reflected properties: the field chain, the property kinds and their value operations.

#include "host/object.hpp"

namespace host {

// The class of a field; kind tests walk its super chain.
struct HOST_API FFieldClass {
    FName Name;
    FFieldClass* SuperClass = nullptr;

    bool IsChildOf(const FFieldClass* other) const;
};

class HOST_API FField {
public:
    virtual ~FField();

    FFieldClass* GetClass() const { return ClassPrivate; }
    FField* GetNextFFieldUnsafe() const { return Next; }
    FName GetFName() const { return NamePrivate; }
    std::u16string GetName() const { return NamePrivate.ToString(); }
    bool IsA(const FFieldClass* field_class) const { return ClassPrivate && ClassPrivate->IsChildOf(field_class); }
    template <class T>
    bool IsA() const {
        return IsA(T::StaticClass());
    }

    FFieldClass* ClassPrivate = nullptr;
    void* Owner = nullptr;
    FField* Next = nullptr;
    FName NamePrivate;
    uint32 FlagsPrivate = 0;
};

class HOST_API FProperty : public FField {
public:
    static FFieldClass* StaticClass();

    int32 GetOffset_Internal() const { return Offset_Internal; }
    int32 GetSize() const { return ElementSize * ArrayDim; }
    int32 GetElementSize() const { return ElementSize; }
    int32 GetMinAlignment() const { return Alignment; }
    EPropertyFlags GetPropertyFlags() const { return PropertyFlags; }
    bool HasAnyPropertyFlags(EPropertyFlags flags) const { return (PropertyFlags & flags) != 0; }
    template <class T = void>
    T* ContainerPtrToValuePtr(void* container, int32 index = 0) const {
        return reinterpret_cast<T*>(static_cast<uint8*>(container) + Offset_Internal + index * ElementSize);
    }

    // Constructs the value (all elements) at `dest`, which holds uninitialised memory.
    virtual void InitializeValue(void* dest) const;
    // Destroys the value at `dest`.
    virtual void DestroyValue(void* dest) const;
    // Copies the whole value from `src` to `dest`; both hold constructed values.
    virtual void CopyCompleteValue(void* dest, const void* src) const;
    // Hash of one element's value, as maps and sets use it. Values that are Identical hash
    // alike.
    virtual uint32 GetValueTypeHash(const void* src) const;
    // True when the elements at `a` and `b` are equal by this kind's own value equality, the
    // one maps compare keys with (bytes for plain kinds; strings by their text, structs member
    // by member, ...).
    virtual bool Identical(const void* a, const void* b) const;

    int32 ArrayDim = 1;
    int32 ElementSize = 0;
    EPropertyFlags PropertyFlags = 0;
    int32 Offset_Internal = 0;
    int32 Alignment = 1;
};

class HOST_API FBoolProperty : public FProperty {
public:
    static FFieldClass* StaticClass();
    uint8 GetByteOffset() const { return ByteOffset; }
    uint8 GetFieldMask() const { return FieldMask; }
    uint8 GetByteMask() const { return ByteMask; }

    void InitializeValue(void* dest) const override;
    void CopyCompleteValue(void* dest, const void* src) const override;
    uint32 GetValueTypeHash(const void* src) const override;
    bool Identical(const void* a, const void* b) const override;

    uint8 FieldSize = 1;
    uint8 ByteOffset = 0;
    uint8 ByteMask = 1;
    uint8 FieldMask = 1;
};

class HOST_API FNumericProperty : public FProperty {
public:
    static FFieldClass* StaticClass();
    virtual bool IsInteger() const = 0;
    virtual bool IsFloatingPoint() const = 0;
    // The value read as a signed 64-bit integer (integers only).
    virtual int64 GetSignedIntPropertyValue(const void* data) const = 0;
    // Writes an integer value, truncated to the property's width (integers only).
    virtual void SetIntPropertyValue(void* data, int64 value) const = 0;
    virtual double GetFloatingPointPropertyValue(const void* data) const = 0;
    virtual void SetFloatingPointPropertyValue(void* data, double value) const = 0;
};

#define HOST_NUMERIC_PROPERTY(Name)                  \
    class HOST_API Name : public FNumericProperty {  \
    public:                                          \
        static FFieldClass* StaticClass();           \
        bool IsInteger() const override;             \
        bool IsFloatingPoint() const override;       \
        int64 GetSignedIntPropertyValue(const void* data) const override; \
        void SetIntPropertyValue(void* data, int64 value) const override; \
        double GetFloatingPointPropertyValue(const void* data) const override; \
        void SetFloatingPointPropertyValue(void* data, double value) const override; \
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
    static FFieldClass* StaticClass();
    bool IsInteger() const override;
    bool IsFloatingPoint() const override;
    int64 GetSignedIntPropertyValue(const void* data) const override;
    void SetIntPropertyValue(void* data, int64 value) const override;
    double GetFloatingPointPropertyValue(const void* data) const override;
    void SetFloatingPointPropertyValue(void* data, double value) const override;

    UEnum* Enum = nullptr;
};

class HOST_API FEnumProperty : public FProperty {
public:
    static FFieldClass* StaticClass();
    FNumericProperty* GetUnderlyingProperty() const { return UnderlyingProp; }
    UEnum* GetEnum() const { return Enum; }

    FNumericProperty* UnderlyingProp = nullptr;
    UEnum* Enum = nullptr;
};

class HOST_API FNameProperty : public FProperty {
public:
    static FFieldClass* StaticClass();
};

class HOST_API FStrProperty : public FProperty {
public:
    static FFieldClass* StaticClass();
    void InitializeValue(void* dest) const override;
    void DestroyValue(void* dest) const override;
    void CopyCompleteValue(void* dest, const void* src) const override;
    // Strings hash and compare without regard to ASCII letter case, as the engine's do.
    uint32 GetValueTypeHash(const void* src) const override;
    bool Identical(const void* a, const void* b) const override;
};

class HOST_API FTextProperty : public FProperty {
public:
    static FFieldClass* StaticClass();
    void InitializeValue(void* dest) const override;
    void DestroyValue(void* dest) const override;
    void CopyCompleteValue(void* dest, const void* src) const override;
    // Texts are identical when their display strings are.
    bool Identical(const void* a, const void* b) const override;
};

class HOST_API FObjectPropertyBase : public FProperty {
public:
    static FFieldClass* StaticClass();
    UClass* GetPropertyClass() const { return PropertyClass; }
    UObject* GetObjectPropertyValue(const void* data) const;
    void SetObjectPropertyValue(void* data, UObject* value) const;

    UClass* PropertyClass = nullptr;
};

class HOST_API FObjectProperty : public FObjectPropertyBase {
public:
    static FFieldClass* StaticClass();
};

class HOST_API FStructProperty : public FProperty {
public:
    static FFieldClass* StaticClass();
    UScriptStruct* GetStruct() const { return Struct; }
    void InitializeValue(void* dest) const override;
    void DestroyValue(void* dest) const override;
    void CopyCompleteValue(void* dest, const void* src) const override;
    // Member by member, each by its own kind.
    uint32 GetValueTypeHash(const void* src) const override;
    bool Identical(const void* a, const void* b) const override;

    UScriptStruct* Struct = nullptr;
};

// An engine array of `Inner` elements (FScriptArray layout).
class HOST_API FArrayProperty : public FProperty {
public:
    static FFieldClass* StaticClass();
    FProperty* GetInner() const { return Inner; }
    void InitializeValue(void* dest) const override;
    void DestroyValue(void* dest) const override;
    void CopyCompleteValue(void* dest, const void* src) const override;
    // Same count and identical elements in order.
    bool Identical(const void* a, const void* b) const override;

    FProperty* Inner = nullptr;
};

// Map value: pairs laid out as key then value at `ValueOffset`, each pair `PairStride` bytes,
// stored in an engine array, with a separate hash over the keys.
struct FScriptMap {
    FScriptArray Pairs;
    int32* Hash = nullptr;
    int32 HashSize = 0;
    int32 Reserved = 0;
};

class HOST_API FMapProperty : public FProperty {
public:
    static FFieldClass* StaticClass();
    FProperty* GetKeyProp() const { return KeyProp; }
    FProperty* GetValueProp() const { return ValueProp; }
    void InitializeValue(void* dest) const override;
    void DestroyValue(void* dest) const override;
    void CopyCompleteValue(void* dest, const void* src) const override;
    // Same count and identical pairs in order.
    bool Identical(const void* a, const void* b) const override;

    int32 Num(const void* map) const;
    // Address of pair `index`: the key, with the value at GetValueOffset() after it.
    uint8* GetPairPtr(const void* map, int32 index) const;
    int32 GetValueOffset() const { return ValueOffset; }
    // Appends one pair of uninitialised memory; the hash is stale until Rehash.
    int32 AddUninitializedPair(void* map) const;
    // Destroys every pair and frees the storage.
    void EmptyValues(void* map) const;
    // Rebuilds the hash over the keys with the key property's value hash.
    void Rehash(void* map) const;
    // Index of the pair whose key is Identical to `key` (found through the key's value hash);
    // -1 when none or when the hash is stale.
    int32 FindPairIndex(const void* map, const void* key) const;

    FProperty* KeyProp = nullptr;
    FProperty* ValueProp = nullptr;
    int32 ValueOffset = 0;
    int32 PairStride = 0;
};

// A single-cast delegate (FScriptDelegate layout) with the function signature it accepts.
class HOST_API FDelegateProperty : public FProperty {
public:
    static FFieldClass* StaticClass();
    UFunction* SignatureFunction = nullptr;
};

}  // namespace host
