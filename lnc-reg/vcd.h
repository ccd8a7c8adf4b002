// lnc-reg export: a watch log as a Value Change Dump, the waveform file
// logic analyser and simulator viewers open, so that a night's log can be
// zoomed and measured with cursors there.
#pragma once

#include "arguments.h"
#include "watch_log.h"

#include <QIODevice>
#include <QString>
#include <QTextStream>

#include <vector>

// The signals an export writes: `--fields` as plot picks its lanes; with
// `all`, every field; else every field but the index bits, which only name
// the register and never change in a log of the chip. On a name the log does
// not have: an error naming it.
QString pickSignals(const WatchLog &log, const QStringList &names, bool all,
                    std::vector<const FieldHistory *> &picked);

// Writes `log` as a VCD to `device`: one 1-bit wire per field of `picked`
// (index bits in a scope of their own), time in milliseconds from the log's
// first row, `x` on every wire wherever nothing was read. `logName` and
// `version` go into the header. Returns false when a write failed.
bool writeVcd(QIODevice &device, const WatchLog &log,
              const std::vector<const FieldHistory *> &picked, const QString &logName,
              const QString &version);

// The export command (and plot -o FILE.vcd): reads the log and writes the
// VCD. Returns the exit status; says on `err` what failed.
int runExport(const Request &request, QTextStream &err);
