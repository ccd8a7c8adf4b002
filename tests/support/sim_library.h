// The built simulated adapter library, bound at run time the way a program
// binds it. What would stop the program (the library not found, a function
// missing) is recorded in `fatal`, as "title|text", for the test to check
// that it stays empty. For tests registered with lnc_add_sim_test, which
// gives them QUILLON_SIM_PATH.
#pragma once

#include "quillon_library.h"

#include <QStringList>

struct SimLibrary {
    SimLibrary() = default;
    SimLibrary(const SimLibrary &) = delete; // the handler holds on to `fatal`
    SimLibrary &operator=(const SimLibrary &) = delete;

    QStringList fatal;
    QuillonLibrary library{[this](const QString &title, const QString &text) {
                               fatal << title + QLatin1Char('|') + text;
                           },
                           {QStringLiteral(QUILLON_SIM_PATH)}};
};
