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
    kExitNoAdapter = 3, // no adapter instance opened, or it went away
    kExitNoAnswer = 4,  // the adapter is there but the board did not answer
    kExitLibrary = 5,   // the adapter library or one of its functions is missing
    kExitOutput = 6,    // standard output, the CSV file or the picture could not be written
};

enum class Command { Help, Version, List, Show, Set, Write, Watch, Plot };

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
    std::optional<uint8_t> instance; // none: the first instance that answers
    bool json = false;
    std::vector<RegisterChange> changes; // set: one bit each; write: whole registers
    std::chrono::milliseconds interval{100};
    std::optional<long> count; // watch: stop after this many reads
    QString csvFile;
    QString logFile;    // plot: the watch log drawn
    QString outputFile; // plot: the picture, .svg or .png
    QStringList fields; // plot: the lanes drawn; empty: every field
};

struct ParsedArguments {
    Request request;
    QString error; // one line saying what is wrong and what to do; empty: fine
};

// `arguments` without the program name.
ParsedArguments parseArguments(const QStringList &arguments);

// --help.
QString usageText();

// "100ms", "2s", "1min", or a bare number of milliseconds; nullopt if not one
// of those or outside 1 ms to 24 h.
std::optional<std::chrono::milliseconds> parseInterval(const QString &text);

// A non-negative number in decimal, 0x hex or 0b binary; nullopt otherwise.
std::optional<long> parseNumber(const QString &text);
