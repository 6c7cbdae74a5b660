/*
 * Sets and removes process environment variables. On Windows it calls the wide-character API with
 * the name and value widened from std::string; elsewhere it calls setenv, which overwrites an
 * existing value, and unsetenv.
 */
#include "lumora/sim/environment.hpp"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <stdlib.h>
#endif

#include "host_model/model.hpp"

namespace lumora::sim {

#if defined(_WIN32)

using host_model::widen_for_windows;

void set_environment(const std::string& name, const std::string& value) {
    SetEnvironmentVariableW(widen_for_windows(name).c_str(), widen_for_windows(value).c_str());
}

void unset_environment(const std::string& name) { SetEnvironmentVariableW(widen_for_windows(name).c_str(), nullptr); }

#else

void set_environment(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

void unset_environment(const std::string& name) { unsetenv(name.c_str()); }

#endif

}  // namespace lumora::sim
