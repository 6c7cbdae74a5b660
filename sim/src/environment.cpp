#include "lumora/sim/environment.hpp"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <stdlib.h>
#endif

#include "host_model/model.hpp"

namespace lumora::sim {

#if defined(_WIN32)

namespace {
std::wstring wide(const std::string& utf8) {
    std::u16string text = host_model::widen(utf8);
    return std::wstring(text.begin(), text.end());
}
}  // namespace

void set_environment(const std::string& name, const std::string& value) {
    SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
}

void unset_environment(const std::string& name) { SetEnvironmentVariableW(wide(name).c_str(), nullptr); }

#else

void set_environment(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

void unset_environment(const std::string& name) { unsetenv(name.c_str()); }

#endif

}  // namespace lumora::sim
