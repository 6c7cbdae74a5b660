#pragma once
// Basic engine value types as the host lends them to a native mod: names, strings, texts,
// engine arrays, weak object pointers, the allocator and the engine version.
//
// None of them carries an engine layout: names and weak pointers are keys the host hands out,
// and values in game memory are opaque handles read and written through the host.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The host layer's operations are defined twice: by the host, and by the host layer of every
// program or library above it, which forwards each one through the host operation table
// (host/operations.h). The replacement host's library binds its own calls to its own
// definitions (see host_model/CMakeLists.txt), so each side reaches the other only through
// the table.
#define HOST_API
// The mod base class is the one piece still lent as C++ (HOST_MOD_API).
#if defined(_WIN32)
#  if defined(LUMORA_HOST_BUILD)
#    define HOST_MOD_API __declspec(dllexport)
#  else
#    define HOST_MOD_API __declspec(dllimport)
#  endif
#else
#  define HOST_MOD_API __attribute__((visibility("default")))
#endif

namespace host {

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;

class UObject;

// Engine version the host reports; the mod chooses the property chain by it.
namespace Version {
HOST_API int32 GetMajor();
HOST_API int32 GetMinor();

// True when an engine of this version lays properties on the older field chain (`UField`
// children) instead of the child-property chain: every version below 4.25.
constexpr bool uses_field_chain(int32 major, int32 minor) { return major < 4 || (major == 4 && minor < 25); }
}  // namespace Version

// The engine's allocator. Engine arrays and strings must be grown and freed through it.
namespace FMemory {
HOST_API void* Malloc(std::size_t size, uint32 alignment = 16);
HOST_API void* Realloc(void* block, std::size_t size, uint32 alignment = 16);
HOST_API void Free(void* block);
// The size the allocator would really hand out for a request of `size` bytes.
HOST_API std::size_t QuantizeSize(std::size_t size, uint32 alignment = 16);
}  // namespace FMemory

enum EFindName { FNAME_Find, FNAME_Add };

// The value types are of two sorts. Values the mod keeps (names, weak object pointers) are the
// mod's own: each holds a 64-bit key the host hands out, which the mod compares, hashes and
// stores but never reads as memory. Values that live in game memory (engine arrays, strings,
// texts, delegates) are opaque handles at the value's address, like the property family: their
// layout differs by engine version and build, so every access goes through the host.
#define HOST_OPAQUE_HANDLE(Type)            \
    Type() = delete;                        \
    Type(const Type&) = delete;             \
    Type& operator=(const Type&) = delete;

// An interned name, held as the host's key for it. Equal keys are equal names (the engine
// compares the text without regard to ASCII letter case and keeps the first spelling it saw for
// display); key 0 is None.
class HOST_API FName {
public:
    constexpr FName() = default;
    // Interns `text` (FNAME_Add) or looks it up (FNAME_Find: None when unknown).
    explicit FName(std::u16string_view text, EFindName find_type = FNAME_Add);
    // The name of a key the host handed out earlier (this process only).
    static constexpr FName FromKey(uint64 key) {
        FName name;
        name.key_ = key;
        return name;
    }
    // The name value stored at `at` in game memory (a name property's value, a struct member).
    static FName Read(const void* at);
    // Stores this name at `at`, over a name value already there.
    void Write(void* at) const;

    constexpr uint64 GetKey() const { return key_; }
    constexpr bool IsNone() const { return key_ == 0; }
    // The size of the host's own name value: a name property whose element size differs does
    // not hold the host's names.
    static int32 ValueSize();
    std::u16string ToString() const;

    friend constexpr bool operator==(FName a, FName b) { return a.key_ == b.key_; }
    friend constexpr bool operator!=(FName a, FName b) { return a.key_ != b.key_; }

private:
    uint64 key_ = 0;
};

// Weak reference to an object, held as the host's key for the object's slot and serial number:
// equal keys are the same slot and serial. Reads as null once the object is gone, even when its
// slot has been given to another object since. Key 0 is the null pointer.
class HOST_API FWeakObjectPtr {
public:
    FWeakObjectPtr() = default;
    FWeakObjectPtr(const UObject* object) { operator=(object); }
    // Null, or an object the host cannot reference weakly (one being destroyed), gives key 0.
    FWeakObjectPtr& operator=(const UObject* object);
    // The pointer of a key the host handed out earlier (this process only).
    static constexpr FWeakObjectPtr FromKey(uint64 key) {
        FWeakObjectPtr pointer;
        pointer.key_ = key;
        return pointer;
    }
    // The weak pointer value stored at `at` in game memory.
    static FWeakObjectPtr Read(const void* at);
    // Stores this pointer at `at`, over a weak pointer value already there.
    void Write(void* at) const;

    // The object, or null when none was set or it is gone.
    UObject* Get() const;
    bool IsValid() const { return Get() != nullptr; }
    // True when an object was set (it may be gone since).
    constexpr bool IsSet() const { return key_ != 0; }
    constexpr uint64 GetKey() const { return key_; }
    void Reset() { key_ = 0; }
    friend constexpr bool operator==(const FWeakObjectPtr& a, const FWeakObjectPtr& b) { return a.key_ == b.key_; }

private:
    uint64 key_ = 0;
};

// Untyped engine array in game memory: elements, count and capacity.
struct HOST_API FScriptArray {
    HOST_OPAQUE_HANDLE(FScriptArray)

    int32 Num() const;
    int32 Max() const;
    // The first element; null when nothing was ever allocated.
    void* GetData() const;
    // Sets the count without touching the storage or the elements: 0 <= count <= Max().
    void SetNum(int32 count);
    // Reallocates the storage for `new_max` elements of `bytes_per_element` through the host
    // allocator, keeping the first min(Num(), new_max) elements; the count is cut to new_max.
    void ResizeAllocation(int32 new_max, std::size_t bytes_per_element, uint32 alignment);
    // Frees the storage; the elements must already be destroyed.
    void Free();
};

// Engine string in game memory: UTF-16 code units.
class HOST_API FString {
public:
    HOST_OPAQUE_HANDLE(FString)

    // The string's units without a terminating zero, valid while the string is not changed or
    // destroyed (empty for an empty string).
    std::u16string_view view() const;
    // Replaces the string's text, reallocating through the host.
    void Assign(std::u16string_view text);
    // The size of the host's own string value: a string property whose element size differs
    // does not hold the host's strings.
    static int32 ValueSize();
};

// Engine display text in game memory: a shared, immutable localized string.
class HOST_API FText {
public:
    HOST_OPAQUE_HANDLE(FText)

    std::u16string ToString() const;
    // Makes this value a new text of `text` (culture-invariant).
    void Assign(std::u16string_view text);
};

// The value of a delegate property in game memory: an object and a function name.
struct HOST_API FScriptDelegate {
    HOST_OPAQUE_HANDLE(FScriptDelegate)

    // The bound object, or null when unbound or gone.
    UObject* GetUObject() const;
    FName GetFunctionName() const;
    // Binds the delegate to `function_name` on `object` (null object and None: unbound).
    void BindUFunction(const UObject* object, FName function_name);
};

// True on the thread that runs the game (the thread that created the world).
HOST_API bool IsInGameThreadRaw();

}  // namespace host

template <>
struct std::hash<host::FName> {
    std::size_t operator()(host::FName name) const noexcept { return std::hash<host::uint64>{}(name.GetKey()); }
};
template <>
struct std::hash<host::FWeakObjectPtr> {
    std::size_t operator()(const host::FWeakObjectPtr& pointer) const noexcept {
        return std::hash<host::uint64>{}(pointer.GetKey());
    }
};
