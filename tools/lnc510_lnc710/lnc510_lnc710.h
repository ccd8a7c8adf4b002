// The two programs for the two-register chips, as descriptions for the
// shared core.
#pragma once

#include "tool.h"

extern const ToolDescription kLnc510; // lnc510_i2c: LNC510/LNC530, Rev.A board
extern const ToolDescription kLnc710; // lnc710_i2c: LNC710/LNC730, Rev.C board
