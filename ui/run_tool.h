#pragma once

#include "quillon_library.h"
#include "tool.h"

// What the programs do when the adapter library or one of its functions
// cannot be bound: print the reason, show it in a box, and once the user has
// pressed OK end the program with a failure status.
QuillonLibrary::FatalHandler fatalBoxAndExit();

// The whole program of one bench tool: the application, the adapter library
// bound at run time, the window. Returns the program's exit status.
int runTool(int argc, char **argv, const ToolDescription &tool);
