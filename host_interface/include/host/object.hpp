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

class HOST_API UObjectBase {
public:
    virtual ~UObjectBase();

    UClass* GetClassPrivate() const { return ClassPrivate; }
    UObject* GetOuterPrivate() const { return OuterPrivate; }
    FName GetNamePrivate() const { return NamePrivate; }
    int32 GetInternalIndex() const { return InternalIndex; }
    // True when the object's class is `some_class` or derives from it.
    bool IsA(const UClass* some_class) const;

    EObjectFlags ObjectFlags = 0;
    int32 InternalIndex = -1;
    UClass* ClassPrivate = nullptr;
    FName NamePrivate;
    UObject* OuterPrivate = nullptr;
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
    UField* GetNext() const { return Next; }
    // The property a field of the older chain stands for; null for fields that are not
    // properties (functions, enums).
    FProperty* AsProperty() const;

    UField* Next = nullptr;
};

class HOST_API UStruct : public UField {
public:
    UStruct* GetSuperStruct() const { return SuperStruct; }
    // Older chain (engine before 4.25): every field, properties and functions alike.
    UField* GetChildren() const { return Children; }
    // Newer chain (engine 4.25 on): the struct's own properties.
    FField* GetChildProperties() const { return ChildProperties; }
    int32 GetStructureSize() const { return PropertiesSize; }
    int32 GetMinAlignment() const { return MinAlignment; }
    bool IsChildOf(const UStruct* other) const;

    // Constructs `count` consecutive values of this struct at `dest`.
    void InitializeStruct(void* dest, int32 count = 1) const;
    // Destroys `count` consecutive values at `dest`; the memory stays.
    void DestroyStruct(void* dest, int32 count = 1) const;
    // Copies `count` values with each property's copy semantics.
    void CopyScriptStruct(void* dest, const void* src, int32 count = 1) const;

    UStruct* SuperStruct = nullptr;
    UField* Children = nullptr;
    FField* ChildProperties = nullptr;
    int32 PropertiesSize = 0;
    int32 MinAlignment = 1;
};

class HOST_API UScriptStruct : public UStruct {};

class HOST_API UClass : public UStruct {
public:
    UObject* GetClassDefaultObject() const { return ClassDefaultObject; }

    UObject* ClassDefaultObject = nullptr;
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
    EFunctionFlags GetFunctionFlags() const { return FunctionFlags; }
    // The parameter with the return flag; null for functions that return nothing.
    FProperty* GetReturnProperty() const;
    FNativeFuncPtr GetFunc419() const { return Func; }

    // Registers `callback` to run after every call of this function whose context object is
    // `instance`. Returns an id for UnregisterHook. Throws std::runtime_error when refused.
    int32 RegisterPostHookForInstance(PostHookCallback callback, void* custom_data, UObject* instance);
    // Removes a hook registered on this function. Throws std::runtime_error for an unknown id.
    void UnregisterHook(int32 id);

    EFunctionFlags FunctionFlags = 0;
    FNativeFuncPtr Func = nullptr;
};

// A script call in progress: the executing function and its parameter memory.
struct HOST_API FFrame {
    UFunction* Node = nullptr;
    UObject* Object = nullptr;
    uint8* Locals = nullptr;
    FFrame* PreviousFrame = nullptr;
};

// One slot of the global object array.
struct HOST_API FUObjectItem {
    UObject* Object = nullptr;
    int32 Flags = 0;
    int32 ClusterRootIndex = 0;
    int32 SerialNumber = 0;

    UObject* GetUObject() const { return Object; }
    int32 GetSerialNumber() const { return SerialNumber; }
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
