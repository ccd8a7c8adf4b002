// The LNC310 single LNB controller: four system registers SR1 to SR4, each
// byte carrying its register index in bits 7 to 5.
#pragma once

#include "tool.h"

extern const ToolDescription kLnc310;
