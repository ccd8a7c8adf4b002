// A CSV log that `lnc-reg CHIP watch --csv` wrote, read back: which chip it
// is of and, for every named field, the times its value changed. The one
// place that knows the log's format.
#pragma once

#include "arguments.h"
#include "chips.h"

#include <QByteArray>
#include <QString>

class QTextStream;

#include <cstddef>
#include <cstdint>
#include <vector>

// A field took `value` at `time` (milliseconds since the epoch, UTC).
struct FieldChange {
    int64_t time = 0;
    int value = 0;
};

// One named field over the log. The first change is the value of the first
// row; every further one is a row where the field's bit differs from the row
// before. A row that changes nothing in the field adds nothing.
struct FieldHistory {
    QString field;
    int reg = 0;
    int bit = 0;
    bool statusFlag = false; // a fault flag the chip sets
    bool indexBit = false;   // one of the bits that name the register
    std::vector<FieldChange> changes;
};

// A stretch of the log in which watch could not read: from its `lost` row
// to the read that came back, the end of that run, or the end of the log.
struct LogOutage {
    int64_t start = 0;
    int64_t end = 0;
    bool readAfter = false; // a read ended it; false: its run, or the log, ended inside it
};

struct WatchLog {
    // The chips whose logs look like this one: one, or the chips that share
    // one register map (lnc510 and lnc710).
    std::vector<const NamedChip *> chips;
    int64_t start = 0; // the first row's time
    int64_t end = 0;   // the latest row's time
    long rows = 0;
    // Every named field of the chip, SR1 bit 7 first, from the bytes.
    std::vector<FieldHistory> fields;
    std::vector<LogOutage> outages;
    // Where no value is known: from an outage's `lost` row, or from the
    // `stop` row that ended a run, to the next read (the `back` row, or the
    // next run's `start`), or to the end of the log. Never empty, in order.
    std::vector<LogOutage> unread;
};

struct WatchLogReading {
    WatchLog log;
    QString error;   // one line; empty: read
    QString warning; // one line, such as a cut last row that was left out
};

// Reads the log in `text`; `name` is the file as the user gave it, for
// messages. A last line without its newline is what a run killed mid-write
// leaves: it is left out with a warning. Any other bad line is an error
// naming its line number.
WatchLogReading parseWatchLog(const QByteArray &text, const QString &name);

// No line of a log is anywhere near this long (the longest, an lnc820's
// header, is under 1 KiB): a longer one is not a log, and is not read on.
inline constexpr std::size_t kMaxLogLine = 64 * 1024;

// The same from the file at `path`, a regular file or a pipe, read a line at
// a time: a log of any length costs what it changes, not its size.
WatchLogReading readWatchLog(const QString &path);

// The log `request` names (plot, export, summary), read and checked against
// the chip given, if one is: kExitOk, or the status, with the reason said on
// `err`.
int readRequestedLog(const Request &request, QTextStream &err, WatchLogReading &reading);

// The reading's warning, if it has one, on `err`: said once the command is
// sure to go on.
void warnOfLog(const WatchLogReading &reading, QTextStream &err);

// "lnc820", or "lnc510/lnc710".
QString logChipName(const WatchLog &log);

// A log's time as its rows write it: 2026-12-14T08:00:00.123Z.
QString logTimeText(int64_t time);

// A length of time as people read it: "48 ms", "1.0 s", "17.6 s",
// "4 min 05 s", "8 h 02 min".
QString durationText(int64_t ms);
