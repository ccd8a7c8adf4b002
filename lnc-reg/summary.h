// lnc-reg summary: a watch log in a few numbers, for the morning after a
// night's run: how often each field went to 1 and for how long, and how
// often and how long nothing could be read.
#pragma once

#include "arguments.h"
#include "watch_log.h"

#include <QByteArray>
#include <QString>
#include <QTextStream>

#include <cstdint>
#include <optional>
#include <vector>

// One field over the log. A field is at 1 from a read that shows it 1 to
// the next read that shows it 0, or to where nothing more is read: the
// `lost` row of an outage, the `stop` row of its run, the log's last row.
// Time at 1 is only time read at 1; an outage is none of it.
struct FieldSummary {
    const FieldHistory *field = nullptr;
    // Its runs of reads at 1: the first read when it is 1, and each read at
    // 1 after one at 0. An outage, or a new run of watch, with the field at
    // 1 on both sides does not part a run, as it did not go to 0.
    long rises = 0;
    int64_t longest = 0;          // ms: the longest stretch read at 1 without a break
    int64_t total = 0;            // ms: all the time read at 1
    std::optional<int64_t> first; // the first read at 1
    std::optional<int64_t> last;  // where its last stretch at 1 ends
    bool atEnd = false;           // its last read, the log's last, shows 1
};

struct LogSummary {
    const WatchLog *log = nullptr;
    long outages = 0;
    int64_t longestOutage = 0; // ms
    int64_t outageTotal = 0;   // ms
    bool outageAtEnd = false;  // the log ends inside an outage
    // Every field: the fault flags first, then the others, each in register
    // order (SR1 bit 7 first).
    std::vector<FieldSummary> fields;
};

LogSummary summarise(const WatchLog &log);

// For people: the span, the outages and a table of the fault flags and the
// fields that changed; the fields that never changed on one line.
QString summaryText(const LogSummary &summary, const QString &logName);

// For scripts: one JSON object ("format": 1), every field in it; lnc-reg(1)
// has its keys.
QByteArray summaryJson(const LogSummary &summary, const QString &logName);

// The summary command: reads the log and prints its summary on `out`.
int runSummary(const Request &request, QTextStream &out, QTextStream &err);
