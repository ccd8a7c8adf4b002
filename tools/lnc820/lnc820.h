// The LNC820 dual LNB controller: eight system registers SR1 to SR8, SR1-SR4
// for channel 1 and SR5-SR8 for channel 2, and the window of lnc820_i2c.
#pragma once

#include "tool_behaviour.h"

struct Tool;
struct WindowLayout;

extern const ToolBehaviour kLnc820Behaviour; // registers.cpp: what the tool does
extern const WindowLayout kLnc820Window;     // window.cpp: how its window looks
extern const Tool kLnc820Tool;               // the two together, for the window frame
