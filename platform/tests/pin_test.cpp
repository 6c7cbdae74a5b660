// Pinning the library that holds an address: a pinned library stays mapped after its last
// unload; an unpinned one goes (which shows the check can fail).

#include <gtest/gtest.h>

#include "lumora/platform/platform.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#if defined(_WIN32)
using Handle = HMODULE;
// The library path comes from the LUMORA_PIN_PROBE macro.
Handle load() { return LoadLibraryA(LUMORA_PIN_PROBE); }
const void* probe(Handle h) { return reinterpret_cast<const void*>(GetProcAddress(h, "lumora_pin_probe")); }
void unload(Handle h) { FreeLibrary(h); }
// GetModuleHandleA adds no reference, so asking does not itself keep the library loaded.
bool still_loaded() { return GetModuleHandleA(LUMORA_PIN_PROBE) != nullptr; }
#else
using Handle = void*;
Handle load() { return dlopen(LUMORA_PIN_PROBE, RTLD_NOW | RTLD_LOCAL); }
const void* probe(Handle h) { return dlsym(h, "lumora_pin_probe"); }
void unload(Handle h) { dlclose(h); }
bool still_loaded() {
    // With RTLD_NOLOAD a handle comes back only if the library is already mapped, and it adds a
    // reference, so it is closed at once.
    Handle h = dlopen(LUMORA_PIN_PROBE, RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}
#endif

TEST(Pin, APinnedLibraryOutlivesItsLastUnloadAndAnUnpinnedOneDoesNot) {
    // Unloading without a pin must leave still_loaded false, which shows that still_loaded can
    // report false at all.
    Handle first = load();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(probe(first), nullptr);
    unload(first);
    EXPECT_FALSE(still_loaded()) << "without a pin the library goes";

    Handle second = load();
    ASSERT_NE(second, nullptr);
    // The argument is the address of the library's exported function.
    EXPECT_TRUE(lumora::platform::pin_module_of(probe(second)));
    unload(second);
    EXPECT_TRUE(still_loaded()) << "the pin keeps it";
}

TEST(Pin, AnAddressNoLibraryHoldsIsNotPinned) {
    EXPECT_FALSE(lumora::platform::pin_module_of(nullptr));
}

}  // namespace
