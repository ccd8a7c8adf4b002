#pragma once

#include "quillon_library.h"
#include "tool.h"

#include <QStringList>

#include <functional>

// What the programs do when the adapter library or one of its functions
// cannot be bound: `halt` (stop the poll and the handlers), print the reason,
// show it in one box, and once the user has pressed OK `cleanUp` (close what
// is open) and end the program with a failure status.
QuillonLibrary::FatalHandler fatalBoxAndExit(std::function<void()> halt = {},
                                             std::function<void()> cleanUp = {});

// The whole program of one bench tool: the application, the adapter library
// bound at run time (from `candidates`, or the default places), the window.
// Returns the program's exit status.
int runTool(int argc, char **argv, const Tool &tool, const QStringList &candidates = {});
