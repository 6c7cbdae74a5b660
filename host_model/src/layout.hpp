#pragma once
// The replacement host's memory layouts of the engine's object-side types.
//
// The host layer's UObject, UStruct, FFrame, ... are opaque handles: the host owns what they
// point at. Here is what they point at in this host. A handle is the address of the layout
// object (all layouts below derive singly, so every base of an object shares its address), and
// `of` / `handle` convert between the two without touching memory.
//
// Thread-safety: game thread only, like every object of the world.

#include <type_traits>

#include "host/host.hpp"

namespace host_model::layout {

using host::EFunctionFlags;
using host::EObjectFlags;
using host::FName;
using host::FNativeFuncPtr;
using host::int32;
using host::uint8;

// Each layout names the host-layer type its handles have (Handle).
struct ObjectBase {
    using Handle = host::UObjectBase;
    virtual ~ObjectBase();

    EObjectFlags ObjectFlags = 0;
    int32 InternalIndex = -1;
    host::UClass* ClassPrivate = nullptr;
    FName NamePrivate;
    host::UObject* OuterPrivate = nullptr;
};

struct Object : ObjectBase {
    using Handle = host::UObject;
};

struct Field : Object {
    using Handle = host::UField;
    host::UField* Next = nullptr;
};

struct Struct : Field {
    using Handle = host::UStruct;
    host::UStruct* SuperStruct = nullptr;
    host::UField* Children = nullptr;
    host::FField* ChildProperties = nullptr;
    int32 PropertiesSize = 0;
    int32 MinAlignment = 1;
};

struct ScriptStruct : Struct {
    using Handle = host::UScriptStruct;
};

struct Class : Struct {
    using Handle = host::UClass;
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

struct Frame {
    using Handle = host::FFrame;
    host::UFunction* Node = nullptr;
    host::UObject* Object = nullptr;
    uint8* Locals = nullptr;
    host::FFrame* PreviousFrame = nullptr;
};

struct ObjectItem {
    using Handle = host::FUObjectItem;
    host::UObject* Object = nullptr;
    int32 Flags = 0;
    int32 ClusterRootIndex = 0;
    int32 SerialNumber = 0;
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

template <class From, class To>
using same_const_t = std::conditional_t<std::is_const_v<From>, const To, To>;

// The layout behind a handle (null stays null).
template <class H>
auto* of(H* handle) {
    using L = same_const_t<H, typename LayoutOf<std::remove_const_t<H>>::type>;
    return reinterpret_cast<L*>(handle);
}

// The handle of a layout object (null stays null).
template <class L>
auto* handle(L* object) {
    using H = same_const_t<L, typename std::remove_const_t<L>::Handle>;
    return reinterpret_cast<H*>(object);
}

}  // namespace host_model::layout
