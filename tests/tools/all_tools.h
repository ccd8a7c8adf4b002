// The four bench tools by program name, for tests that check all of them.
#pragma once

#include "layout.h"
#include "lnc310.h"
#include "lnc510_lnc710.h"
#include "lnc820.h"

#include <QString>
#include <QtTest>

inline const Tool &toolNamed(const QString &program) {
    if (program == QLatin1String("lnc820_i2c")) {
        return kLnc820Tool;
    }
    if (program == QLatin1String("lnc310_i2c")) {
        return kLnc310Tool;
    }
    if (program == QLatin1String("lnc510_i2c")) {
        return kLnc510Tool;
    }
    return kLnc710Tool;
}

// One row per program, in a column "tool".
inline void addRowPerTool() {
    QTest::addColumn<QString>("tool");
    for (const char *tool : {"lnc820_i2c", "lnc310_i2c", "lnc510_i2c", "lnc710_i2c"}) {
        QTest::newRow(tool) << tool;
    }
}
