// The LNC820 dual LNB controller: eight system registers SR1 to SR8, SR1-SR4
// for channel 1 and SR5-SR8 for channel 2, and the window of lnc820_i2c.
#pragma once

#include "tool.h"

extern const ToolDescription kLnc820;
