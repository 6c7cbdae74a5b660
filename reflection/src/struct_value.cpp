/*
 * Implements StructValue's owned copy. copy_of allocates an aligned buffer, zeroes it, initializes
 * it with the type, and then copies the source into it. reset destroys and frees unless the value
 * was abandoned, and the moves hand over all four fields and leave the source empty.
 */
#include "lumora/reflection/struct_value.hpp"

#include <cstring>
#include <new>
#include <utility>

#include "lumora/core/error.hpp"

namespace lumora::reflection {

// The source is left empty and not abandoned, so its destructor does nothing.
StructValue::StructValue(StructValue&& other) noexcept
    : type_(std::exchange(other.type_, nullptr)), bytes_(std::exchange(other.bytes_, nullptr)),
      alignment_(std::exchange(other.alignment_, 0)), abandoned_(std::exchange(other.abandoned_, false)) {}

StructValue& StructValue::operator=(StructValue&& other) noexcept {
    if (this != &other) {
        // reset runs first, so the value held here is destroyed before the other's is taken; if
        // this value was abandoned, reset returns early and its fields are simply overwritten.
        reset();
        type_ = std::exchange(other.type_, nullptr);
        bytes_ = std::exchange(other.bytes_, nullptr);
        alignment_ = std::exchange(other.alignment_, 0);
        abandoned_ = std::exchange(other.abandoned_, false);
    }
    return *this;
}

StructValue StructValue::copy_of(const host::UScriptStruct* type, const void* source) {
    // A size of zero or less is rejected together with a null type or source.
    if (!type || !source || type->GetStructureSize() <= 0) throw Error("struct value could not be copied");
    const auto size = static_cast<std::size_t>(type->GetStructureSize());
    // The alignment is at least alignof(std::max_align_t): a reported 4, or a 0 taken as 1, is
    // raised to it. The buffer always comes from aligned new, which is the form reset frees.
    std::size_t alignment = type->GetMinAlignment() > 0 ? static_cast<std::size_t>(type->GetMinAlignment()) : 1;
    if (alignment < alignof(std::max_align_t)) alignment = alignof(std::max_align_t);
    StructValue value;
    value.bytes_ = ::operator new(size, std::align_val_t(alignment));
    value.alignment_ = alignment;
    std::memset(value.bytes_, 0, size);
    type->InitializeStruct(value.bytes_);
    // type_ is set only after initialization: if CopyScriptStruct throws, the local's destructor
    // destroys the struct and frees the buffer, and if initialization throws, only the buffer is
    // freed.
    value.type_ = type;
    type->CopyScriptStruct(value.bytes_, source);
    return value;
}

void StructValue::reset() noexcept {
    if (abandoned_) return;
    // Only a typed value has a struct to destroy.
    if (type_) type_->DestroyStruct(bytes_);
    // Uses the aligned delete that matches the aligned new in copy_of.
    if (bytes_) ::operator delete(bytes_, std::align_val_t(alignment_));
    type_ = nullptr;
    bytes_ = nullptr;
    alignment_ = 0;
}

}  // namespace lumora::reflection
