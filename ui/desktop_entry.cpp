/*
 * Derives a program's desktop entry id, picking the simulated entry only when the resource name
 * matches it exactly.
 */
#include "desktop_entry.h"

QString desktopEntryId(const QString &program, const QString &resourceName) {
    QString chip = program;
    if (chip.endsWith(QLatin1String("_i2c"))) {
        chip.chop(4);
    }
    const QString id = QStringLiteral(LNC_DESKTOP_ID_PREFIX ".") + chip;
    const QString simulated = id + QStringLiteral(".simulated");
    return resourceName == simulated ? simulated : id;
}
