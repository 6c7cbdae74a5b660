#pragma once
// The replacement host's adapter: the mod object the host creates through start_mod, which
// drives the mod core through its C entry table (host/core_entry.h). The same shape as the real
// host's adapter (host_adapter/), built against the replacement host's mod base instead.

#include <string>

#include "host/core_entry.h"
#include "host/mod.hpp"

namespace lumora::adapter {

// Loads the core library `file_name` from the folder of the loaded library (or program) that
// holds `anchor` and returns its entry table; null with the system's reason in `error` when it
// cannot be loaded or exports no entry. The core then stays loaded for the rest of the process:
// Lua states may still hold its functions and values after uninstall_mod (the host closes them
// later), and its snapshot memory outlives a restart of the mod. Loading it again finds it loaded.
const LumoraCoreEntry* load_core_beside(const void* anchor, const char* file_name, std::string& error);

// The core library's file name beside the adapter.
#if defined(_WIN32)
inline constexpr const char* kCoreLibraryName = "LumoraCore.dll";
#else
inline constexpr const char* kCoreLibraryName = "LumoraCore.so";
#endif

// Starts a mod on `core`: refuses a table older or smaller than this adapter's (log line "[Lumora]
// Core entry table refused: version {}, size {}; this adapter needs version {}, size {}\n") or an
// attach the core refuses ("[Lumora] Core refused to attach; mod not started\n"), returning null.
// Otherwise the mod object, carrying the core's description, forwarding Lua start and stop, and
// detaching the core when destroyed; when the core reports host callbacks remaining, which pass
// through this adapter's host, the adapter pins itself.
host::CppUserModBase* start_mod_on(const LumoraCoreEntry* core);

}  // namespace lumora::adapter
