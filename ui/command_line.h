// The command line every bench tool takes: --help, --version, and
// --instance N or --serial S to name the one adapter "Open  Device" tries.
#pragma once

#include "session.h"

#include <QString>
#include <QStringList>

struct ToolCommandLine {
    enum class Action {
        Run,    // open the window, for `target`
        Print,  // print `output` on standard output and end with status 0
        Refuse, // print `output` on standard error and end with kUsageStatus
    };
    static constexpr int kUsageStatus = 2;

    Action action = Action::Run;
    OpenTarget target;
    QString output;
};

// Reads `arguments` (the program's name first, as argv gives it). The
// toolkit's own options (-platform, -style, ...) are let through for the
// application to take; everything else unknown is refused with the usage.
ToolCommandLine parseToolCommandLine(const QStringList &arguments);

// The usage and options of `program`, as --help prints them.
QString toolHelpText(const QString &program);
