// lnc-reg's command line: what it asks for, checked in full before the
// adapter is touched, so that bad input never reaches the bus.
#pragma once

#include "chips.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

// The program's exit statuses, as documented in --help, the man page and
// the README.
enum ExitStatus : int {
    kExitOk = 0,
    kExitMismatch = 1,  // a written field did not read back as written
    kExitUsage = 2,     // bad arguments; nothing was sent
    kExitNoAdapter = 3, // no adapter opened, or it went away
    kExitNoAnswer = 4,  // the adapter is there but the board did not answer
    kExitLibrary = 5,   // the adapter library or one of its functions is missing
    kExitOutput = 6,    // standard output, the CSV file or the picture could not be written
    kExitWrongChip = 7, // the board answers, but its index bits are not the chip's named
    kExitOutage = 8,    // watch: ended while the adapter or the board was away
};

// Complete: the bash completion asks what may follow the words typed.
enum class Command {
    Help,
    Version,
    List,
    Show,
    Set,
    Write,
    Watch,
    Save,
    Load,
    Plot,
    Export,
    Summary,
    Complete
};

// One change to a register: the bits under `mask` take the value in `bits`.
// `name` is what the user wrote, for messages.
struct RegisterChange {
    int reg = 0;
    uint8_t mask = 0;
    uint8_t bits = 0;
    QString name;
};

struct Request {
    Command command = Command::Help;
    const NamedChip *chip = nullptr;
    std::optional<uint8_t> instance; // none and no serial: the first instance that answers
    QString serial;                  // the adapter's serial; empty: none named
    bool json = false;
    std::vector<RegisterChange> changes; // set: one bit each; write: whole registers
    std::chrono::milliseconds interval{100};
    std::optional<long> count; // watch: stop after this many successful reads
    QString csvFile;           // watch: "-" is standard output
    bool stopOnError = false;  // watch: a failed read ends the watch instead of an outage
    QStringList words;         // complete: the words typed after "lnc-reg"
    bool verbose = false;      // every transfer told on standard error
    bool dryRun = false;       // set, write, load: read, tell the write, send nothing
    QString presetFile;        // save, load: the preset file, "-" for standard output or input
    QString logFile;           // plot, export, summary: the watch log read
    QString outputFile;        // plot: the picture, .svg, .png or .vcd; export: the .vcd
    QStringList fields;        // plot, export: the lanes or wires; empty: the default ones
    bool all = false;          // plot, export: every field, index bits too
    bool utc = false;          // plot: the time axis in UTC instead of local time
};

struct ParsedArguments {
    Request request;
    QString error; // one line saying what is wrong and what to do; empty: fine
};

// `arguments` without the program name.
ParsedArguments parseArguments(const QStringList &arguments);

// The change NAME=0 or NAME=1 of a field `set` may change on `chip`: an
// error, or an empty string and `change` filled in.
QString parseFieldChange(const NamedChip &chip, const QString &word, RegisterChange &change);

// The change SRn=BYTE of `write` on `chip`: a whole register byte, which
// must carry its own register's index bits and set no status flag. An
// error, or an empty string and `change` filled in.
QString parseRegisterChange(const NamedChip &chip, const QString &word, RegisterChange &change);

// --help.
QString usageText();

// "100ms", "2s", "1min", or a bare number of milliseconds; nullopt if not one
// of those or outside 1 ms to 24 h.
std::optional<std::chrono::milliseconds> parseInterval(const QString &text);

// Every number on the line (--count, --instance, SRn=, FIELD=) has this one
// grammar: decimal digits, 0x and hex digits, or 0b and binary digits, in any
// case; no sign, no blanks. nullopt for anything else, or beyond a long.
std::optional<long> parseNumber(const QString &text);

// `text` as a one-line message may show it: as it is, or, when it holds a
// newline, an escape or another control character, in double quotes with
// C-style escapes ("a\nb", "\x1b[2J").
QString printable(const QString &text);
