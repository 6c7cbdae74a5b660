#pragma once
// The parameter block of one reflected call, and the start of every reflected call.

#include <cstddef>

#include "host/property.hpp"

namespace lumora::reflection {

// Owns the parameter memory of one call of `function()`: exactly the function's structure size,
// zero-filled, then constructed with `UStruct::InitializeStruct` (count 1) when the size is not
// 0. A block of size 0 holds no memory and `data()` is null, which is what `ProcessEvent` must
// receive for such a function.
//
// Memory: a block that fits `kInlineBytes` at an alignment of at most 16 lives inside the
// ParamBlock itself (on the caller's stack, as the engine's own calls keep their parameters), so
// a typical call allocates nothing; larger or more strictly aligned blocks come from the heap.
// Moving an inline block relocates its values bitwise, as the engine relocates its values.
//
// The values are destroyed (`UStruct::DestroyStruct`, count 1) and the memory freed exactly once:
// by `release()`, or by the destructor when the block was not released, so every exit of a call,
// normal or by an exception, releases it. Move-only; a moved-from block owns nothing.
// Thread-safety: one block serves one call on one thread (the game thread).
class ParamBlock {
public:
    static constexpr std::size_t kInlineBytes = 192;
    static constexpr std::size_t kInlineAlignment = 16;

    // Allocates and constructs a block for `function`, which must not be null.
    explicit ParamBlock(host::UFunction* function);
    ParamBlock(ParamBlock&& other) noexcept;
    ParamBlock& operator=(ParamBlock&& other) noexcept;
    ParamBlock(const ParamBlock&) = delete;
    ParamBlock& operator=(const ParamBlock&) = delete;
    ~ParamBlock() { release(); }

    // The function the block was made for; null only after the block was moved from.
    host::UFunction* function() const { return function_; }
    // The parameter memory; null when the structure size is 0 or the block was released.
    host::uint8* data() const { return bytes_; }
    host::int32 size() const { return size_; }
    // Where `property` (a parameter of function()) lives in this block.
    void* place(const host::FProperty* property) const { return bytes_ + property->GetOffset_Internal(); }

    // Destroys the values and frees the memory; later calls do nothing.
    void release() noexcept;
    // Leaves the values and the memory as they are for the rest of the process, destroying and
    // freeing neither (the memory stays reachable through the block): for a library unloading
    // after the engine whose function the destroy would run. release() and the destructor do
    // nothing afterwards.
    void abandon() noexcept { abandoned_ = true; }

private:
    bool is_inline() const { return bytes_ == inline_; }
    // Takes over `other`'s block, which this block must not hold memory of its own for.
    void adopt(ParamBlock& other) noexcept;

    host::UFunction* function_ = nullptr;
    host::uint8* bytes_ = nullptr;
    host::int32 size_ = 0;
    std::size_t alignment_ = 0;  // heap blocks: 0 when allocated with plain operator new
    bool abandoned_ = false;
    alignas(kInlineAlignment) host::uint8 inline_[kInlineBytes];
};

// Releases `block` now (see ParamBlock::release).
inline void release_param_block(ParamBlock& block) noexcept { block.release(); }

// The two checks every reflected call starts with, in this order, then the block:
// Error("function receiver is null") when `receiver` is null, Error("required reflected function
// was not found") when `UObject::GetFunctionByNameInChain(function_name)` finds nothing.
ParamBlock prepare_call(const host::UObject* receiver, const char16_t* function_name);

}  // namespace lumora::reflection
