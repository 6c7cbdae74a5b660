#pragma once
// The few operating-system services the runner needs, for Linux and Windows.

#include <filesystem>
#include <string>

namespace runner {

#if defined(_WIN32)
inline constexpr const char* kModLibraryName = "main.dll";
#else
inline constexpr const char* kModLibraryName = "main.so";
#endif

// A loaded shared library, unloaded on destruction.
class Library {
public:
    Library() = default;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library();

    // Loads the library at `path` (UTF-8); false with the system's reason in `error`.
    bool open(const std::string& path, std::string& error);
    // The exported symbol, or null.
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

// The folder of the running executable.
std::filesystem::path executable_directory();

}  // namespace runner
