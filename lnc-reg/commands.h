// What lnc-reg does once its arguments are checked: open the adapter, read,
// write and watch the chip's registers, and say what happened.
#pragma once

#include "adapter_library.h"
#include "arguments.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <chrono>
#include <cstdint>
#include <span>

// Runs `request` (not Help or Version) through `adapter`: results on `out`,
// one line per error on `err`. Returns the exit status. The adapter is
// closed again whatever happens.
int runCommand(const Request &request, AdapterLibrary &adapter, QTextStream &out, QTextStream &err);

// When watch reads next, after a read due at `previous`: one `interval`
// later, on a fixed period; if that is already past at `now`, the first slot
// of the period that is not, the missed ones skipped.
std::chrono::steady_clock::time_point nextDeadline(std::chrono::steady_clock::time_point previous,
                                                   std::chrono::milliseconds interval,
                                                   std::chrono::steady_clock::time_point now);

// True when standard output is a pipe whose reader has gone, or a terminal
// that hung up: whatever is still to be written has no one to read it.
bool standardOutputClosed();

// Flushes `out` and says whether everything written to it has reached its
// file. A reader that has gone counts as written: nothing is lost that
// anyone wanted.
bool outputWritten(QTextStream &out);

// One line per register: name, hex, decimal, then each named bit with its value.
QString registerLines(const ToolBehaviour &tool, std::span<const uint8_t> registers);

// The number in the "format" key of every JSON object lnc-reg writes: it
// changes only when a key changes its meaning or goes away.
inline constexpr int kJsonFormat = 1;

// The same as one JSON object, on one line: format, chip, instance,
// registers (name to byte) and fields (name to 0 or 1).
QByteArray registersJson(const NamedChip &chip, uint8_t instance,
                         std::span<const uint8_t> registers);

// A watch line as JSON: the object of registersJson with the "time" of the
// read, UTC to the millisecond as the watch lines have it.
QByteArray watchJson(const NamedChip &chip, uint8_t instance, const QDateTime &time,
                     std::span<const uint8_t> registers);

// The bits that differ between two reads, bit 7 of SR1 first, as NAME=new
// value. With no earlier read (`before` empty) every named bit is listed.
QStringList changedBits(const ToolBehaviour &tool, std::span<const uint8_t> before,
                        std::span<const uint8_t> after);

// A watch line: UTC time to the millisecond, the register bytes in hex, the
// changed bits.
QString watchLine(const QDateTime &time, std::span<const uint8_t> registers,
                  const QStringList &changes);

// The CSV file's first row, and one row per watch line: the bytes written
// as 0x12, each in a column of its own.
QString csvHeader(const ToolBehaviour &tool);
QString csvRow(const QDateTime &time, std::span<const uint8_t> registers,
               const QStringList &changes);
