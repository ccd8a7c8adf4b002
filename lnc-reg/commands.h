// What lnc-reg does once its arguments are checked: open the adapter, read,
// write and watch the chip's registers, and say what happened.
#pragma once

#include "adapter_library.h"
#include "arguments.h"
#include "bench.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdint>
#include <span>
#include <vector>

// Runs `request` (not Help or Version) through `adapter`: results on `out`,
// one line per error on `err`. Returns the exit status. The adapter is
// closed again whatever happens.
int runCommand(const Request &request, AdapterLibrary &adapter, QTextStream &out, QTextStream &err);

// True when standard output is a pipe whose reader has gone, or a terminal
// that hung up: whatever is still to be written has no one to read it.
bool standardOutputClosed();

// Flushes `out` and says whether everything written to it has reached its
// file. A reader that has gone counts as written: nothing is lost that
// anyone wanted.
bool outputWritten(QTextStream &out);

// Each change applied to its register: the bits under its mask take its
// bits, the others stay as read.
void applyChanges(const std::vector<RegisterChange> &changes, Registers &registers);

// The bits of a write that did not read back as written, as NAME=read
// (wrote W): the bits each change names, or, for `wholeRegisters` (write),
// every bit the window edits in the registers named. Status flags and spare
// bits are the chip's own and never compared.
QStringList readBackDifferences(const ToolBehaviour &tool,
                                const std::vector<RegisterChange> &changes, bool wholeRegisters,
                                const Registers &written, const Registers &readBack);

// The error for those differences, without the program's name.
QString mismatchText(const QStringList &differences);

// One line per register: name, hex, decimal, then each named bit with its value.
QString registerLines(const ToolBehaviour &tool, std::span<const uint8_t> registers);

// The number in the "format" key of every JSON object lnc-reg writes: it
// changes only when a key changes its meaning or goes away.
inline constexpr int kJsonFormat = 1;

// The same as one JSON object, on one line: format, chip, the adapter's
// instance or, opened by its serial, its serial (never both), registers
// (name to byte) and fields (name to 0 or 1).
QByteArray registersJson(const NamedChip &chip, const OpenedAdapter &adapter,
                         std::span<const uint8_t> registers);

// A watch line as JSON: the object of registersJson with the "time" of the
// read, UTC to the millisecond as the watch lines have it.
QByteArray watchJson(const NamedChip &chip, const OpenedAdapter &adapter, const QDateTime &time,
                     std::span<const uint8_t> registers);

// The JSON object of a watch event ("lost", "back", "stop"): watchJson's
// object with an "event" key, and a "reason" when one is given. With no
// registers (lost, or a stop during an outage) it has no "registers" and
// "fields" keys.
QByteArray watchEventJson(const NamedChip &chip, const OpenedAdapter &adapter,
                          const QDateTime &time, const QString &event,
                          std::span<const uint8_t> registers, const QString &reason = {});

// The bits that differ between two reads, bit 7 of SR1 first, as NAME=new
// value. With no earlier read (`before` empty) every named bit is listed.
QStringList changedBits(const ToolBehaviour &tool, std::span<const uint8_t> before,
                        std::span<const uint8_t> after);

// A watch line: UTC time to the millisecond, the register bytes in hex, the
// changed bits.
QString watchLine(const QDateTime &time, std::span<const uint8_t> registers,
                  const QStringList &changes);

// The line watch prints for an event with no registers: the time, then the
// text ("adapter lost: ...", "adapter back").
QString watchEventLine(const QDateTime &time, const QString &text);

// The CSV file's first row: time, event, the bytes SR1..SRn, then one
// column per named field, bit 7 of SR1 first (isFieldColumn: the index bits
// too, but for those named as the registers are).
QString csvHeader(const ToolBehaviour &tool);

// One CSV row: the time, the event ("" for a change, "start", "lost",
// "back", "stop"), the bytes written as 0x12 and each field as 0 or 1. With
// no registers (an outage) the bytes and fields are empty.
QString csvRow(const ToolBehaviour &tool, const QDateTime &time, const QString &event,
               std::span<const uint8_t> registers);
