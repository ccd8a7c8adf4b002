// Every bench tool by program name, for tests that check all of them.
#pragma once

#include "programs.h"

#include <QString>
#include <QtTest>

inline const Tool &toolNamed(const QString &program) {
    for (const Program &known : kPrograms) {
        if (program == QLatin1String(known.name)) {
            return *known.tool;
        }
    }
    qFatal("no bench program is called %s", qPrintable(program));
}

// One row per program, in a column "tool".
inline void addRowPerTool() {
    QTest::addColumn<QString>("tool");
    for (const Program &program : kPrograms) {
        QTest::newRow(program.name) << QString::fromLatin1(program.name);
    }
}
