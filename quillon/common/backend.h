// The calls both adapter libraries answer, one for each exported function,
// under the method names of the list in quillon_functions.h: put into the
// public part of the simulated board's Simulator and of the bridges' Library,
// so that the two cannot drift apart from the list or from each other. Each
// library's api.cpp hands every exported function to the same-named method of
// its one back end (exported_functions.h).
#pragma once

#include "quillon_api.h"

#include <cstdint>

#define QUILLON_BACKEND_CALL(name, method, parameters, arguments) int32_t method parameters;
#define QUILLON_BACKEND_CALLS QUILLON_FUNCTIONS(QUILLON_BACKEND_CALL)
