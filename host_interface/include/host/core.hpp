#pragma once
// Basic engine value types as the host lends them to a native mod: names, strings, texts,
// engine arrays, weak object pointers, the allocator and the engine version.
//
// The layouts here are what the mod reads byte by byte through reflection; they are part of the
// contract with the host, not an implementation detail.

#include <cstddef>
#include <cstdint>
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

// An 8-byte interned name. Equality is value equality; the engine compares the text without
// regard to ASCII letter case and keeps the first spelling it saw for display.
struct HOST_API FName {
    uint32 ComparisonIndex = 0;
    uint32 Number = 0;

    constexpr FName() = default;
    // Interns `text` (FNAME_Add) or looks it up (FNAME_Find: None when unknown).
    explicit FName(std::u16string_view text, EFindName find_type = FNAME_Add);

    bool IsNone() const { return ComparisonIndex == 0 && Number == 0; }
    std::u16string ToString() const;

    friend bool operator==(FName a, FName b) { return a.ComparisonIndex == b.ComparisonIndex && a.Number == b.Number; }
    friend bool operator!=(FName a, FName b) { return !(a == b); }
};
static_assert(sizeof(FName) == 8);

// Untyped engine array: data pointer, 32-bit count, 32-bit capacity.
struct HOST_API FScriptArray {
    void* Data = nullptr;
    int32 ArrayNum = 0;
    int32 ArrayMax = 0;

    // Reallocates the storage for `new_max` elements of `bytes_per_element` through the host
    // allocator, keeping the first min(ArrayNum, new_max) elements. ArrayNum is not changed.
    void ResizeAllocation(int32 new_max, std::size_t bytes_per_element, uint32 alignment);
    // Frees the storage; the elements must already be destroyed.
    void Free();
};
static_assert(sizeof(FScriptArray) == 16);

// Typed view of an engine array; the storage belongs to whoever owns the array value.
template <class T>
struct TArray {
    T* Data = nullptr;
    int32 ArrayNum = 0;
    int32 ArrayMax = 0;

    int32 Num() const { return ArrayNum; }
    T* begin() const { return Data; }
    T* end() const { return Data + ArrayNum; }
    T& operator[](int32 i) const { return Data[i]; }
};
static_assert(sizeof(TArray<int>) == 16);

// Engine string: an array of UTF-16 code units whose count includes the terminating zero
// (an empty string has count 0).
class HOST_API FString {
public:
    FString() = default;
    explicit FString(std::u16string_view text);
    FString(const FString& other);
    FString& operator=(const FString& other);
    ~FString();

    std::u16string_view view() const;
    const char16_t* data() const { return Data; }
    int32 stored_count() const { return ArrayNum; }

    char16_t* Data = nullptr;
    int32 ArrayNum = 0;
    int32 ArrayMax = 0;
};
static_assert(sizeof(FString) == 16);

// Engine display text: a shared, immutable localized string.
class HOST_API FText {
public:
    FText();
    explicit FText(std::u16string_view text);
    FText(const FText& other);
    FText& operator=(const FText& other);
    ~FText();

    std::u16string ToString() const;

    void* TextData = nullptr;  // host-owned, reference counted
    void* Reserved = nullptr;
    uint32 Flags = 0;
};
static_assert(sizeof(FText) == 24);

// Weak reference to an object: (object array index, serial number). Reads as null once the
// object is gone, even when its index has been given to another object since.
struct HOST_API FWeakObjectPtr {
    int32 ObjectIndex = -1;
    int32 ObjectSerialNumber = 0;

    FWeakObjectPtr() = default;
    FWeakObjectPtr(const UObject* object) { operator=(object); }
    FWeakObjectPtr& operator=(const UObject* object);

    UObject* Get() const;
    bool IsValid() const { return Get() != nullptr; }
    void Reset() {
        ObjectIndex = -1;
        ObjectSerialNumber = 0;
    }
    friend bool operator==(const FWeakObjectPtr& a, const FWeakObjectPtr& b) {
        return a.ObjectIndex == b.ObjectIndex && a.ObjectSerialNumber == b.ObjectSerialNumber;
    }
};
static_assert(sizeof(FWeakObjectPtr) == 8);

// The value of a delegate property: a weak object and a function name.
struct FScriptDelegate {
    FWeakObjectPtr Object;
    FName FunctionName;
};
static_assert(sizeof(FScriptDelegate) == 16);

// True on the thread that runs the game (the thread that created the world).
HOST_API bool IsInGameThreadRaw();

}  // namespace host
