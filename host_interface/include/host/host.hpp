#pragma once
// Everything the host lends a native mod.
#include "host/core.hpp"
#include "host/hooks.hpp"
#include "host/lua.hpp"
#include "host/mod.hpp"
#include "host/object.hpp"
#include "host/output.hpp"
#include "host/property.hpp"
