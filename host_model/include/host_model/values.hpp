#pragma once
// The replacement host's memory forms of the engine's value types: how a name, a weak object
// pointer, an engine array, a string, a text and a delegate lie in game memory in this host.
//
// The host layer's value types carry no layout (host/core.hpp): names and weak pointers are keys,
// values in game memory opaque handles. The simulated game and the tests that build game memory
// use these forms; a mod never includes this.
//
// Keys: a name's key is ComparisonIndex | Number << 32 (None is 0); a weak pointer's key is
// (InternalIndex + 1) | SerialNumber << 32 (null is 0).
//
// Thread-safety: plain values; String and Text may be made, copied and destroyed on any thread
// (the allocator and the text store are thread-safe), each value by one thread at a time.

#include <string>
#include <string_view>
#include <type_traits>

#include "host/host.hpp"

namespace host_model::layout {

// A name value: the name table's index and the instance number (0: none).
struct Name {
    host::uint32 ComparisonIndex = 0;
    host::uint32 Number = 0;

    constexpr Name() = default;
    constexpr Name(host::FName name)
        : ComparisonIndex(static_cast<host::uint32>(name.GetKey())), Number(static_cast<host::uint32>(name.GetKey() >> 32)) {}
    constexpr operator host::FName() const {
        return host::FName::FromKey(ComparisonIndex | (static_cast<host::uint64>(Number) << 32));
    }
};
static_assert(sizeof(Name) == 8);

// A weak object pointer value: the object's array index and serial number.
struct WeakObjectPtr {
    host::int32 ObjectIndex = -1;
    host::int32 ObjectSerialNumber = 0;

    constexpr WeakObjectPtr() = default;
    constexpr WeakObjectPtr(host::FWeakObjectPtr pointer)
        : ObjectIndex(static_cast<host::int32>(static_cast<host::uint32>(pointer.GetKey())) - 1),
          ObjectSerialNumber(static_cast<host::int32>(pointer.GetKey() >> 32)) {}
    constexpr operator host::FWeakObjectPtr() const {
        return host::FWeakObjectPtr::FromKey(static_cast<host::uint32>(ObjectIndex + 1) |
                                             (static_cast<host::uint64>(static_cast<host::uint32>(ObjectSerialNumber)) << 32));
    }
};
static_assert(sizeof(WeakObjectPtr) == 8);

// Untyped engine array: data pointer, 32-bit count, 32-bit capacity.
struct ScriptArray {
    using Handle = host::FScriptArray;
    void* Data = nullptr;
    host::int32 ArrayNum = 0;
    host::int32 ArrayMax = 0;

    // Reallocates the storage for `new_max` elements through the allocator, keeping the first
    // min(ArrayNum, new_max) elements; ArrayNum is cut to new_max. new_max <= 0 frees it.
    void ResizeAllocation(host::int32 new_max, std::size_t bytes_per_element, host::uint32 alignment);
    // Frees the storage; the elements must already be destroyed.
    void Free();
};
static_assert(sizeof(ScriptArray) == 16);

// Engine string: an array of UTF-16 code units whose count includes the terminating zero (an
// empty string has count 0). Owns its storage (the host allocator's).
class String {
public:
    using Handle = host::FString;
    String() = default;
    explicit String(std::u16string_view text);
    String(const String& other);
    String& operator=(const String& other);
    ~String();

    // The units before the terminating zero, read by the stored count rather than by trusting
    // the zero itself: empty when the count is below 2.
    std::u16string_view view() const;

    char16_t* Data = nullptr;
    host::int32 ArrayNum = 0;
    host::int32 ArrayMax = 0;
};
static_assert(sizeof(String) == 16);

// Engine display text: a reference to a shared, immutable, reference-counted string.
class Text {
public:
    using Handle = host::FText;
    Text();
    explicit Text(std::u16string_view text);
    Text(const Text& other);
    Text& operator=(const Text& other);
    ~Text();

    std::u16string ToString() const;

    void* TextData = nullptr;  // the shared string
    void* Reserved = nullptr;
    host::uint32 Flags = 0;
};
static_assert(sizeof(Text) == 24);

// A delegate property's value: a weak object and a function name.
struct ScriptDelegate {
    using Handle = host::FScriptDelegate;
    WeakObjectPtr Object;
    Name FunctionName;
};
static_assert(sizeof(ScriptDelegate) == 16);

// The host layer's handle of a value in one of the memory forms above: the value's address, as
// the host hands it to the mod.
template <class L>
auto* handle_of(L* value) {
    using H = std::conditional_t<std::is_const_v<L>, const typename std::remove_const_t<L>::Handle,
                                 typename std::remove_const_t<L>::Handle>;
    return reinterpret_cast<H*>(value);
}

}  // namespace host_model::layout
