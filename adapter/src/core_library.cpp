// Loading the core library from beside the adapter, on Windows and POSIX systems.

#include "lumora/adapter/core_adapter.hpp"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

namespace lumora::adapter {

#if defined(_WIN32)

const LumoraCoreEntry* load_core_beside(const void* anchor, const char* file_name, std::string& error) {
    HMODULE self = nullptr;
    // FROM_ADDRESS finds the module containing the anchor's address. UNCHANGED_REFCOUNT means the
    // handle needs no release.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(anchor), &self)) {
        error = "no module holds the adapter (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A full buffer means the path may be truncated, so the buffer is doubled and the call
        // retried (260, 520, and so on). A shorter result is complete.
        const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            error = "the adapter's path is unknown (error " + std::to_string(GetLastError()) + ")";
            return nullptr;
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Everything after the last separator is cut, leaving the folder. With no separator, npos + 1
    // wraps to 0 and the path becomes just the file name.
    path.erase(path.find_last_of(L"\\/") + 1);
    // Each byte of the name is widened to one wide character, which is correct for ASCII names
    // only.
    for (const char* c = file_name; *c; ++c) path.push_back(static_cast<wchar_t>(*c));
    // A full path: the adapter's own folder, never the search path. The handle is never freed.
    HMODULE core = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!core) {
        error = "error " + std::to_string(GetLastError());
        return nullptr;
    }
    // The exported address goes through void* to convert it to the entry function's pointer type.
    auto entry = reinterpret_cast<LumoraCoreEntryFunction>(
        reinterpret_cast<void*>(GetProcAddress(core, LUMORA_CORE_ENTRY_SYMBOL)));
    if (!entry) {
        error = "no " LUMORA_CORE_ENTRY_SYMBOL " export";
        return nullptr;
    }
    return entry();
}

#else

const LumoraCoreEntry* load_core_beside(const void* anchor, const char* file_name, std::string& error) {
    Dl_info info{};
    // dladdr names the shared object that contains the anchor, and fails if none does.
    if (!dladdr(anchor, &info) || !info.dli_fname) {
        error = "no library holds the adapter";
        return nullptr;
    }
    std::string path = info.dli_fname;
    const std::size_t slash = path.find_last_of('/');
    // With no slash, only the file name remains.
    path.erase(slash == std::string::npos ? 0 : slash + 1);
    path += file_name;
    // The handle is never closed.
    void* core = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!core) {
        const char* reason = dlerror();
        // dlerror can return null, so the path is reported instead.
        error = reason ? reason : path + ": not loaded";
        return nullptr;
    }
    auto entry = reinterpret_cast<LumoraCoreEntryFunction>(dlsym(core, LUMORA_CORE_ENTRY_SYMBOL));
    if (!entry) {
        error = "no " LUMORA_CORE_ENTRY_SYMBOL " export";
        return nullptr;
    }
    return entry();
}

#endif

}  // namespace lumora::adapter
