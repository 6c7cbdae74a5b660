#pragma once
// Engine objects as the host exposes them: the object header, fields, structs, classes,
// functions, the global object array and the script frame.

#include <functional>

#include "host/core.hpp"

namespace host {

class UClass;
class UStruct;
class UFunction;
class FField;
class FProperty;
struct FFrame;

using EObjectFlags = uint32;
using EFunctionFlags = uint32;
using EPropertyFlags = uint64;

// Function flag: the function has a native entry (otherwise it runs as script).
inline constexpr EFunctionFlags FUNC_Native = 0x00000400;

// Property flags used in function parameter contracts.
inline constexpr EPropertyFlags CPF_ConstParm = 0x0000000000000002;
inline constexpr EPropertyFlags CPF_Parm = 0x0000000000000080;
inline constexpr EPropertyFlags CPF_OutParm = 0x0000000000000100;
inline constexpr EPropertyFlags CPF_ReturnParm = 0x0000000000000400;
inline constexpr EPropertyFlags CPF_Deprecated = 0x0000000020000000;
inline constexpr EPropertyFlags CPF_ReferenceParm = 0x0000000008000000;

// Native entry of a function: runs it on `context` with the frame's locals as parameters.
using FNativeFuncPtr = void (*)(UObject* context, FFrame& stack, void* result);

// The object-side types are opaque handles: the host owns their memory and its layout (which
// differs by engine version and build), so none of them has data members, virtual functions or a
// size the mod may rely on. Every accessor reads through the host, and nobody but the host makes
// one; the mod only ever holds pointers and references the host handed out.
class HOST_API UObjectBase {
public:
    UObjectBase() = delete;
    UObjectBase(const UObjectBase&) = delete;
    UObjectBase& operator=(const UObjectBase&) = delete;

    // Null only for objects made before their class (never seen by a mod).
    UClass* GetClassPrivate() const;
    // Null for packages.
    UObject* GetOuterPrivate() const;
    FName GetNamePrivate() const;
    // The object's slot in the global object array (FUObjectArray::IndexToObject).
    int32 GetInternalIndex() const;
    // True when the object's class is `some_class` or derives from it.
    bool IsA(const UClass* some_class) const;
};

class HOST_API UObject : public UObjectBase {
public:
    // First function of that name on the object's class or its super classes; null when none.
    UFunction* GetFunctionByNameInChain(const char16_t* name) const;
    // First property of that name on the object's class chain; null when none.
    FProperty* GetPropertyByNameInChain(const char16_t* name) const;
    // Runs `function` on this object synchronously; outputs are left in `parms`, which must
    // be null or a block of the function's structure size.
    void ProcessEvent(UFunction* function, void* parms);

    std::u16string GetName() const;
    // Path from the outermost package, "/Script/Pkg.Object:Sub".
    std::u16string GetPathName() const;
    // Class name, a space, then the path name.
    std::u16string GetFullName() const;
};

// The script-execution entry: the native entry of every function that runs as script.
HOST_API FNativeFuncPtr ScriptExecutionEntry();


class HOST_API UField : public UObject {
public:
    // The next field of the owner's older chain; null at its end.
    UField* GetNext() const;
    // The property a field of the older chain stands for; null for fields that are not
    // properties (functions, enums).
    FProperty* AsProperty() const;
};

class HOST_API UStruct : public UField {
public:
    // Null for a struct that derives from nothing.
    UStruct* GetSuperStruct() const;
    // Older chain (engine before 4.25): every field, properties and functions alike.
    UField* GetChildren() const;
    // Newer chain (engine 4.25 on): the struct's own properties.
    FField* GetChildProperties() const;
    // Bytes of one value of the struct (for a function, of its parameter block).
    int32 GetStructureSize() const;
    int32 GetMinAlignment() const;
    bool IsChildOf(const UStruct* other) const;

    // Constructs `count` consecutive values of this struct at `dest`.
    void InitializeStruct(void* dest, int32 count = 1) const;
    // Destroys `count` consecutive values at `dest`; the memory stays.
    void DestroyStruct(void* dest, int32 count = 1) const;
    // Copies `count` values with each property's copy semantics.
    void CopyScriptStruct(void* dest, const void* src, int32 count = 1) const;
};

class HOST_API UScriptStruct : public UStruct {};

class HOST_API UClass : public UStruct {
public:
    // Null until the host has made the class's default object.
    UObject* GetClassDefaultObject() const;
};

class HOST_API UEnum : public UField {};

// Context of a script function call seen by an instance post-hook.
struct ScriptCallContext {
    UObject* Context;
    FFrame& TheStack;
    void* Result;
};

using PostHookCallback = std::function<void(ScriptCallContext& call, void* custom_data)>;

class HOST_API UFunction : public UStruct {
public:
    EFunctionFlags GetFunctionFlags() const;
    // The parameter with the return flag; null for functions that return nothing.
    FProperty* GetReturnProperty() const;
    // The function's native entry; null while the host has none for it.
    FNativeFuncPtr GetFunc419() const;

    // Registers `callback` to run after every call of this function whose context object is
    // `instance`. Returns an id for UnregisterHook. Throws std::runtime_error when refused.
    int32 RegisterPostHookForInstance(PostHookCallback callback, void* custom_data, UObject* instance);
    // Removes a hook registered on this function. Throws std::runtime_error for an unknown id.
    void UnregisterHook(int32 id);
};

// A script call in progress: the executing function, its context object and its parameter
// memory. Only the host makes frames; a mod sees those the host hands to its callbacks.
struct HOST_API FFrame {
    FFrame() = delete;
    FFrame(const FFrame&) = delete;
    FFrame& operator=(const FFrame&) = delete;

    // The executing function.
    UFunction* GetNode() const;
    // The object the function runs on.
    UObject* GetContextObject() const;
    // The parameter block (a value of the function's structure); null for a function without one.
    uint8* GetLocals() const;
};

// One slot of the global object array.
struct HOST_API FUObjectItem {
    FUObjectItem() = delete;
    FUObjectItem(const FUObjectItem&) = delete;
    FUObjectItem& operator=(const FUObjectItem&) = delete;

    // The object in the slot; null for a free slot.
    UObject* GetUObject() const;
    // Changes whenever the slot is given to a new object; 0 for a free slot.
    int32 GetSerialNumber() const;
    // False once the object is destroyed (or, unless `even_if_pending_kill`, marked for it).
    bool IsValid(bool even_if_pending_kill) const;
};

namespace FUObjectArray {
// The slot at `index`; null outside the array.
HOST_API FUObjectItem* IndexToObject(int32 index);
}  // namespace FUObjectArray

namespace UObjectGlobals {
// The object whose path name is exactly `path`; null when absent or destroyed.
HOST_API UObject* FindObject(const char16_t* path);
}  // namespace UObjectGlobals

}  // namespace host
