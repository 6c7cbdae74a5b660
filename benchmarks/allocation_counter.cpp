// Replacement global allocation functions that count, then forward to malloc. They are exported
// (default visibility) so that they also replace the operator for the shared host library.

#include "allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__GNUC__) && !defined(_WIN32)
#  define LUMORA_EXPORT __attribute__((visibility("default")))
#else
#  define LUMORA_EXPORT
#endif

namespace {

// Shared by every replacement operator below; relaxed order is enough because only the running
// total is read, and it orders no other memory.
std::atomic<std::uint64_t> allocations{0};

void* counted_malloc(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // The count rises before the attempt, so a failed request still counts. malloc(0) may return
    // null, so a zero-size request asks for one byte and gets a usable pointer instead of throwing
    // bad_alloc.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* counted_aligned(std::size_t size, std::align_val_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment: size 20 at alignment 16
    // gives (20 + 15) / 16 * 16 = 32, and size 0 asks for one alignment unit.
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded ? rounded : a)) return p;
    throw std::bad_alloc();
}

}  // namespace

std::uint64_t lumora_benchmarks::allocation_count() { return allocations.load(std::memory_order_relaxed); }

LUMORA_EXPORT void* operator new(std::size_t size) { return counted_malloc(size); }
LUMORA_EXPORT void* operator new[](std::size_t size) { return counted_malloc(size); }
// The nothrow forms count the same way and turn the thrown bad_alloc into a null return.
LUMORA_EXPORT void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_malloc(size);
    } catch (...) {
        return nullptr;
    }
}
LUMORA_EXPORT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_malloc(size);
    } catch (...) {
        return nullptr;
    }
}
LUMORA_EXPORT void* operator new(std::size_t size, std::align_val_t alignment) { return counted_aligned(size, alignment); }
LUMORA_EXPORT void* operator new[](std::size_t size, std::align_val_t alignment) { return counted_aligned(size, alignment); }

// Every form releases with free, since both helpers take their memory from malloc or
// aligned_alloc; the size and alignment arguments are ignored.
LUMORA_EXPORT void operator delete(void* p) noexcept { std::free(p); }
LUMORA_EXPORT void operator delete[](void* p) noexcept { std::free(p); }
LUMORA_EXPORT void operator delete(void* p, std::size_t) noexcept { std::free(p); }
LUMORA_EXPORT void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
LUMORA_EXPORT void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
LUMORA_EXPORT void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
LUMORA_EXPORT void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
LUMORA_EXPORT void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
