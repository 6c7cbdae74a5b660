#pragma once
// The reflection access layer in one include.
#include "lumora/reflection/binders.hpp"
#include "lumora/reflection/calls.hpp"
#include "lumora/reflection/engine_array.hpp"
#include "lumora/reflection/liveness.hpp"
#include "lumora/reflection/param_block.hpp"
#include "lumora/reflection/parameters.hpp"
