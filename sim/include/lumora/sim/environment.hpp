#pragma once
// The process environment the game runs in, set the way the mod reads it (on Windows the
// process environment block, which GetEnvironmentVariableW reads).

#include <string>

namespace lumora::sim {

// Sets a variable (UTF-8 name and value; an empty value is a set, empty variable).
void set_environment(const std::string& name, const std::string& value);
// Removes a variable.
void unset_environment(const std::string& name);

}  // namespace lumora::sim
