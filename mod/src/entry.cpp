// The library's only exports: the host creates the mod with start_mod and destroys it with
// uninstall_mod.

#include <new>

#include "host/core.hpp"
#include "host/operations.hpp"
#include "lumora/mod/palbox_search_mod.hpp"

// The host that loads this library lends its operation table here; every host operation of the
// library goes through it.
extern "C" const LumoraHostOperations* lumora_replacement_host_operations(void);

#if defined(_WIN32)
#  define LUMORA_EXPORT __declspec(dllexport)
#else
#  define LUMORA_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

LUMORA_EXPORT host::CppUserModBase* start_mod() {
    if (!host::install_operations(lumora_replacement_host_operations())) return nullptr;
    return new (std::nothrow) lumora::PalboxSearchMod();
}

LUMORA_EXPORT void uninstall_mod(host::CppUserModBase* mod) { delete mod; }
}
