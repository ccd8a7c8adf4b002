// lnc-reg watch: reads the chip on a fixed period, writes a line (and a CSV
// row) for each change, and logs on through an adapter pulled or a board
// gone silent.
#pragma once

#include "adapter_library.h"
#include "arguments.h"

#include <QString>
#include <QTextStream>

#include <chrono>

// The outages of a watch, apart from where it writes them. A read that
// fails starts an outage: the adapter has gone (its handle is closed and the
// adapter opened again at every interval) or the board does not answer (the
// handle is kept and read at every interval). An outage is told once, and
// once more at most when it changes its kind; the next read that answers
// ends it.
class Outages {
public:
    using Clock = std::chrono::steady_clock;
    enum class Kind { None, AdapterLost, BoardSilent };

    // A read that failed with `status` (kExitNoAdapter: the adapter has
    // gone; else the board is silent) for `reason`. Returns the line to tell,
    // "adapter lost: REASON" or "board not answering: REASON", or an empty
    // string when this outage has been told.
    QString failed(int status, const QString &reason, Clock::time_point now);

    // A read that answered. Returns "adapter back" or "board back" when it
    // ends an outage, else an empty string.
    QString answered(Clock::time_point now);

    // The watch ends: an outage still going counts until `now`.
    void end(Clock::time_point now);

    Kind current() const { return kind_; }
    int count() const { return count_; }
    Clock::duration total() const { return total_; }

private:
    Kind kind_ = Kind::None;
    bool kindChangeTold_ = false; // one line more at most, when an outage changes its kind
    int count_ = 0;
    Clock::duration total_{};
    Clock::time_point start_;
};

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
