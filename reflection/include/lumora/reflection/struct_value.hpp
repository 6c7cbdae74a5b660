#pragma once
// An owned copy of one engine struct value: its type and a buffer of the type's size and
// alignment, constructed and copied with the type's own operations and destroyed exactly once.
// Move-only; a moved-from or reset value is empty.
// Thread-safety: one value serves one thread (the game thread).

#include <cstddef>

#include "host/object.hpp"

namespace lumora::reflection {

class StructValue {
public:
    StructValue() = default;
    StructValue(StructValue&& other) noexcept;
    StructValue& operator=(StructValue&& other) noexcept;
    StructValue(const StructValue&) = delete;
    StructValue& operator=(const StructValue&) = delete;
    ~StructValue() { reset(); }

    // A complete-value copy (UStruct::CopyScriptStruct) of the value of `type` at `source`.
    // Throws Error("struct value could not be copied") for a null type or source, or a type
    // without size.
    static StructValue copy_of(const host::UScriptStruct* type, const void* source);

    bool empty() const { return type_ == nullptr; }
    const host::UScriptStruct* type() const { return type_; }
    const void* data() const { return bytes_; }
    // Destroys the value and frees the buffer; the value is empty afterwards.
    void reset() noexcept;
    // Leaves the value and its buffer as they are for the rest of the process, destroying and
    // freeing neither (the memory stays reachable through this object): for a library unloading
    // after the engine whose struct operations the destroy would run. The value reads as empty
    // afterwards; reset() and the destructor leave it alone.
    void abandon() noexcept {
        type_ = nullptr;
        abandoned_ = true;
    }

private:
    const host::UScriptStruct* type_ = nullptr;
    void* bytes_ = nullptr;
    std::size_t alignment_ = 0;
    bool abandoned_ = false;
};

}  // namespace lumora::reflection
