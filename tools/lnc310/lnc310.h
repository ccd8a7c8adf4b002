// The LNC310 single LNB controller: four system registers SR1 to SR4, each
// byte carrying its register index in bits 7 to 5, and the window of
// lnc310_i2c.
#pragma once

#include "tool_behaviour.h"

struct Tool;
struct WindowLayout;

extern const ToolBehaviour kLnc310Behaviour; // registers.cpp: what the tool does
extern const WindowLayout kLnc310Window;     // window.cpp: how its window looks
extern const Tool kLnc310Tool;               // the two together, for the window frame
