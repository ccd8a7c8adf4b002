// Whether a program can open a display, asked before the toolkit is started.
// Without one (no DISPLAY, a display with no server behind it, a platform
// name no plugin serves) the toolkit prints its list of plugins and aborts,
// which tells someone at a terminal neither what is wrong nor what to do.
#pragma once

#include <QString>

// The one line that says no display could be opened for a program started
// with these arguments and the current environment, and how to run it; empty
// when a display may be opened.
QString displayProblem(int argc, char **argv);
