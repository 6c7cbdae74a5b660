/*
 * Implements Library and executable_directory twice: with LoadLibraryW, GetProcAddress and
 * GetModuleFileNameW on Windows, and with dlopen, dlsym and /proc/self/exe elsewhere. A Library
 * keeps one handle from a successful open until destruction, and symbol needs that handle.
 */
#include "system.hpp"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

#include "host_model/model.hpp"

namespace runner {

#if defined(_WIN32)

using host_model::widen_for_windows;

Library::~Library() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool Library::open(const std::string& path, std::string& error) {
    // The UTF-8 path is widened for the wide-character Windows call.
    handle_ = LoadLibraryW(widen_for_windows(path).c_str());
    // Only the numeric GetLastError code is given as the reason.
    if (!handle_) error = "error " + std::to_string(GetLastError());
    return handle_ != nullptr;
}

void* Library::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::filesystem::path executable_directory() {
    wchar_t buffer[MAX_PATH];
    // The length excludes the terminator, so the wstring holds just the path.
    DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(std::wstring(buffer, length)).parent_path();
}

#else

Library::~Library() {
    if (handle_) dlclose(handle_);
}

bool Library::open(const std::string& path, std::string& error) {
    // RTLD_NOW resolves every symbol at load time, so unresolved ones fail here; RTLD_LOCAL keeps
    // the library's symbols out of the global scope.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) error = dlerror();
    return handle_ != nullptr;
}

void* Library::symbol(const char* name) const { return dlsym(handle_, name); }

// /proc/self/exe is the Linux link to the running binary.
std::filesystem::path executable_directory() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

#endif

}  // namespace runner
