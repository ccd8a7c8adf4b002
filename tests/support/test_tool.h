// A small made-up chip for testing the shared core: four registers with the
// index in bits 7-5, two bit buttons, a few read-back boxes and a window.
#pragma once

#include "layout.h"

extern const ToolDescription kTestChip; // what the made-up tool does
extern const WindowLayout kTestWindow;  // its window
extern const Tool kTestTool;            // the two together
