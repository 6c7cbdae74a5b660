/*
 * Owns the parameter memory for one call to a UFunction: a zeroed buffer of the function's
 * structure size, set up with the function's InitializeStruct and torn down with DestroyStruct
 * once, in release. Small blocks with modest alignment live in the object's inline storage; others
 * come from plain or aligned operator new, and are freed in the matching form. Moves copy inline
 * bytes or hand over the heap pointer, and leave the source empty. An abandoned block is never
 * destroyed or freed. prepare_call resolves the function on a receiver and returns a fresh block.
 */
#include "lumora/reflection/param_block.hpp"

#include <cstring>
#include <new>
#include <utility>

#include "lumora/core/error.hpp"

namespace lumora::reflection {

namespace {

// Alignment the block needs beyond what plain operator new gives; 0 when none.
std::size_t extra_alignment(const host::UFunction* function) {
    // Returns 0 when the default new alignment is enough, which selects the plain new/delete pair;
    // if the default were 16, an alignment of 32 would return 32 and 16 would return 0.
    const auto alignment = static_cast<std::size_t>(function->GetMinAlignment());
    return alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? alignment : 0;
}

// The delete form must match the allocation: aligned delete only for memory from aligned new.
void free_bytes(void* bytes, std::size_t alignment) noexcept {
    if (alignment) ::operator delete(bytes, std::align_val_t(alignment));
    else ::operator delete(bytes);
}

// Frees raw memory whose values were never constructed (construction threw).
struct RawBytes {
    void* bytes;
    std::size_t alignment;
    ~RawBytes() {
        if (bytes) free_bytes(bytes, alignment);
    }
};

}  // namespace

ParamBlock::ParamBlock(host::UFunction* function) : function_(function), size_(function->GetStructureSize()) {
    // A function with no parameter memory gets an empty block with null data, which release then
    // leaves alone.
    if (size_ <= 0) {
        size_ = 0;
        return;
    }
    const auto bytes = static_cast<std::size_t>(size_);
    const auto wanted_alignment = static_cast<std::size_t>(function->GetMinAlignment());
    // Blocks that fit the inline storage in both size and alignment avoid allocation; the pointer
    // refers into this object, which is why adopt must rebase it.
    if (bytes <= kInlineBytes && wanted_alignment <= kInlineAlignment) {
        std::memset(inline_, 0, bytes);
        function_->InitializeStruct(inline_, 1);
        bytes_ = inline_;
        return;
    }
    const std::size_t alignment = extra_alignment(function);
    // If InitializeStruct throws, RawBytes frees the uninitialized memory; the exchange below
    // disarms it only after initialization succeeded.
    RawBytes raw{alignment ? ::operator new(bytes, std::align_val_t(alignment)) : ::operator new(bytes), alignment};
    std::memset(raw.bytes, 0, bytes);
    function_->InitializeStruct(raw.bytes, 1);
    bytes_ = static_cast<host::uint8*>(std::exchange(raw.bytes, nullptr));
    alignment_ = alignment;
}

// size_ is taken over first, because the inline memcpy below uses this object's size. Inline
// values are moved by plain byte copy, and bytes_ is repointed at this object's own storage.
// Nulling other.bytes_ makes the source's release do nothing.
void ParamBlock::adopt(ParamBlock& other) noexcept {
    function_ = std::exchange(other.function_, nullptr);
    size_ = std::exchange(other.size_, 0);
    alignment_ = std::exchange(other.alignment_, 0);
    abandoned_ = std::exchange(other.abandoned_, false);
    if (other.is_inline()) {
        std::memcpy(inline_, other.inline_, static_cast<std::size_t>(size_));
        bytes_ = inline_;
        other.bytes_ = nullptr;
    } else {
        bytes_ = std::exchange(other.bytes_, nullptr);
    }
}

ParamBlock::ParamBlock(ParamBlock&& other) noexcept { adopt(other); }

ParamBlock& ParamBlock::operator=(ParamBlock&& other) noexcept {
    // The self-move check keeps release from destroying the data that adopt would then copy.
    if (this != &other) {
        release();
        adopt(other);
    }
    return *this;
}

void ParamBlock::release() noexcept {
    // Empty and abandoned blocks skip both destroy and free.
    if (!bytes_ || abandoned_) return;
    host::uint8* bytes = std::exchange(bytes_, nullptr);
    function_->DestroyStruct(bytes, 1);
    // Inline storage is only destroyed; heap buffers are also freed.
    if (bytes != inline_) free_bytes(bytes, alignment_);
}

ParamBlock prepare_call(const host::UObject* receiver, const char16_t* function_name) {
    if (!receiver) throw Error("function receiver is null");
    // The lookup walks the receiver's class chain; a null result throws, so a block always has a
    // function.
    host::UFunction* function = receiver->GetFunctionByNameInChain(function_name);
    if (!function) throw Error("required reflected function was not found");
    return ParamBlock(function);
}

}  // namespace lumora::reflection
