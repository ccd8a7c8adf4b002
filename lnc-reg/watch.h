// lnc-reg watch: reads the chip on a fixed period, writes a line (and a CSV
// row) for each change, and logs on through an adapter pulled or a board
// gone silent.
#pragma once

#include "adapter_library.h"
#include "arguments.h"

#include <QString>
#include <QTextStream>

#include <chrono>

// Runs `request`'s watch through `adapter`: lines on `out`, errors and the
// outages' summary on `err`. Returns the exit status.
int watch(const Request &request, AdapterLibrary &adapter, QTextStream &out, QTextStream &err);

// When watch reads next, after a read due at `previous`: one `interval`
// later, on a fixed period; if that is already past at `now`, the first slot
// of the period that is not, the missed ones skipped.
std::chrono::steady_clock::time_point nextDeadline(std::chrono::steady_clock::time_point previous,
                                                   std::chrono::milliseconds interval,
                                                   std::chrono::steady_clock::time_point now);

// The line on standard error at the end of a watch that had outages:
// "2 outages, 3.4 s in all".
QString outageSummary(int outages, std::chrono::milliseconds total);
