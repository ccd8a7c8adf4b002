// Small watch logs written by hand, as watch's own CSV functions write
// them, so that a test reads its log and its known answers side by side.
#pragma once

#include "commands.h"
#include "watch_log.h"

#include <QDateTime>
#include <QStringList>

#include <vector>

namespace scripted {

inline const QDateTime kStart(QDate(2026, 12, 14), QTime(8, 0), Qt::UTC);

// `script` holds rows separated by ';', each "SECONDS EVENT [SR1]": the
// time from kStart (decimals for milliseconds), the event ("-" for a plain
// change) and SR1 in hex; the other registers hold only their index bits.
// A row without SR1 has no values (an outage's `lost`, or a `stop` inside
// one). "0 start 10; 3 lost; 5 back 10; 10 stop 00".
inline QByteArray log(const char *chip, const QString &script) {
    const ToolBehaviour &tool = findChip(QString::fromLatin1(chip))->tool;
    QString text = csvHeader(tool) + QLatin1Char('\n');
    for (const QString &row : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList words = row.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const auto ms = static_cast<qint64>(words.value(0).toDouble() * 1000 + 0.5);
        const QString event = words.value(1) == QLatin1String("-") ? QString() : words.value(1);
        std::vector<uint8_t> bytes;
        if (words.size() > 2) {
            bytes.push_back(static_cast<uint8_t>(words[2].toUInt(nullptr, 16)));
            for (size_t reg = 1; reg < tool.indexBits.size(); ++reg) {
                bytes.push_back(tool.indexBits[reg]);
            }
        }
        text += csvRow(tool, kStart.addMSecs(ms), event, bytes) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

inline WatchLogReading read(const char *chip, const QString &script) {
    return parseWatchLog(log(chip, script), QStringLiteral("log.csv"));
}

// kStart plus `seconds`, in milliseconds since the epoch.
inline int64_t at(double seconds) {
    return kStart.toMSecsSinceEpoch() + static_cast<int64_t>(seconds * 1000 + 0.5);
}

} // namespace scripted
