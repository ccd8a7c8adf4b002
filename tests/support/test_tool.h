// A small made-up chip for testing the shared core: four registers with the
// index in bits 7-5, two bit buttons, a few read-back boxes and a window.
#pragma once

#include "tool.h"

extern const ToolBehaviour kTestBehaviour; // what the made-up tool does
extern const WindowLayout kTestWindow;     // its window
extern const Tool kTestTool;               // the two together
