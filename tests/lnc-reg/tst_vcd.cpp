// The VCD of a watch log, read back by a small reader of the format: the
// header, one wire per field, each wire's value at known times, x on every
// wire wherever nothing was read, and the wires picked.
#include "scripted_log.h"
#include "vcd.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QtTest>

#include <map>

namespace {

struct Dump {
    QString timescale;
    QString date;
    QStringList scopes;                                // in order of their $scope
    std::map<QString, QString> names;                  // code -> scope/name
    std::map<QString, std::map<int64_t, char>> values; // scope/name -> time -> value
    std::vector<int64_t> times;                        // every #time, in order
    bool ok = true;
    QString problem;
};

// Reads `text` as a VCD: declarations, then #times and scalar changes.
Dump readDump(const QByteArray &text) {
    Dump dump;
    const QStringList tokens = QString::fromUtf8(text).split(
        QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QStringList scope;
    int64_t time = -1;
    for (qsizetype k = 0; k < tokens.size(); ++k) {
        const QString &token = tokens[k];
        const auto until = [&](QString &into) {
            QStringList words;
            while (++k < tokens.size() && tokens[k] != QLatin1String("$end")) {
                words << tokens[k];
            }
            into = words.join(QLatin1Char(' '));
        };
        QString skipped;
        if (token == QLatin1String("$timescale")) {
            until(dump.timescale);
        } else if (token == QLatin1String("$date")) {
            until(dump.date);
        } else if (token == QLatin1String("$version") || token == QLatin1String("$comment")) {
            until(skipped);
        } else if (token == QLatin1String("$scope")) {
            scope << tokens.value(k + 2);
            dump.scopes << scope.join(QLatin1Char('/'));
            k += 3;
        } else if (token == QLatin1String("$upscope")) {
            scope.removeLast();
            ++k;
        } else if (token == QLatin1String("$var")) {
            if (tokens.value(k + 1) != QLatin1String("wire") || tokens.value(k + 2) != "1" ||
                tokens.value(k + 5) != QLatin1String("$end")) {
                dump.ok = false;
                dump.problem = QStringLiteral("a $var that is not a 1-bit wire");
            }
            dump.names[tokens.value(k + 3)] =
                scope.join(QLatin1Char('/')) + QLatin1Char('/') + tokens.value(k + 4);
            k += 5;
        } else if (token == QLatin1String("$enddefinitions")) {
            ++k;
        } else if (token == QLatin1String("$dumpvars") || token == QLatin1String("$end")) {
            continue;
        } else if (token.startsWith(QLatin1Char('#'))) {
            const int64_t next = token.mid(1).toLongLong();
            if (next <= time) {
                dump.ok = false;
                dump.problem = QStringLiteral("time %1 after %2").arg(next).arg(time);
            }
            time = next;
            dump.times.push_back(time);
        } else {
            const char value = token.at(0).toLatin1();
            const auto name = dump.names.find(token.mid(1));
            if (time < 0 || name == dump.names.end() ||
                (value != '0' && value != '1' && value != 'x')) {
                dump.ok = false;
                dump.problem = QStringLiteral("'%1' at %2").arg(token).arg(time);
                continue;
            }
            dump.values[name->second][time] = value;
        }
    }
    return dump;
}

// The value of `wire` at `time`: its last change at or before it.
char valueAt(const Dump &dump, const QString &wire, int64_t time) {
    const auto found = dump.values.find(wire);
    if (found == dump.values.end()) {
        return '?';
    }
    auto after = found->second.upper_bound(time);
    return after == found->second.begin() ? '?' : std::prev(after)->second;
}

QByteArray vcdOf(const WatchLog &log, const QStringList &names = {}, bool all = false) {
    std::vector<const FieldHistory *> picked;
    if (!pickSignals(log, names, all, picked).isEmpty()) {
        return {};
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!writeVcd(buffer, log, picked, QStringLiteral("night.csv"), QStringLiteral("9.9"))) {
        return {};
    }
    return buffer.data();
}

} // namespace

class tst_Vcd : public QObject {
    Q_OBJECT
private slots:
    void headerAndWires();
    void valuesAtKnownTimes_data();
    void valuesAtKnownTimes();
    void wiresPicked();
    void aFailedWriteIsTold();
};

void tst_Vcd::headerAndWires() {
    const WatchLogReading reading = scripted::read("lnc310", "0 start 10; 2.5 - 00; 4 stop 00");
    QCOMPARE(reading.error, QString());
    const QByteArray text = vcdOf(reading.log);
    const Dump dump = readDump(text);
    QVERIFY2(dump.ok, qPrintable(dump.problem));
    QCOMPARE(dump.timescale, QStringLiteral("1 ms"));
    QCOMPARE(dump.date, QStringLiteral("2026-12-14T08:00:00.000Z"));
    QVERIFY(text.contains("lnc-reg 9.9"));
    QVERIFY(text.contains("Time 0 is its first row, 2026-12-14T08:00:00.000Z (UTC)"));
    // One wire per field but the index bits, under the chip's scope, in
    // register order.
    QCOMPARE(dump.scopes, QStringList{"lnc310"});
    QStringList names;
    for (const FieldHistory &field : reading.log.fields) {
        if (!field.indexBit) {
            names << QStringLiteral("lnc310/") + field.field;
        }
    }
    QStringList declared;
    for (const auto &[code, name] : dump.names) {
        declared << name;
    }
    declared.sort();
    names.sort();
    QCOMPARE(declared, names);
    QCOMPARE(dump.names.size(), size_t{17});
    // Every wire has its value at time 0; the last time is the log's end.
    for (const auto &[code, name] : dump.names) {
        QVERIFY2(dump.values.at(name).count(0) == 1, qPrintable(name));
    }
    QCOMPARE(dump.times.front(), 0);
    QCOMPARE(dump.times.back(), 4000);
    QCOMPARE(valueAt(dump, "lnc310/OTF", 2499), '1');
    QCOMPARE(valueAt(dump, "lnc310/OTF", 2500), '0');
    // A time is written only where something changes.
    QCOMPARE(dump.times, (std::vector<int64_t>{0, 2500, 4000}));
}

// OTF is SR1 bit 4 (0x10), OLF bit 1 (0x02). The values at `times` (ms from
// the start) are `otf` and `olf`, one character each.
void tst_Vcd::valuesAtKnownTimes_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<std::vector<int64_t>>("times");
    QTest::addColumn<QString>("otf");
    QTest::addColumn<QString>("olf");
    QTest::newRow("an outage") << "0 start 10; 1 lost; 2.048 back 12; 3 - 02; 5 stop 02"
                               << std::vector<int64_t>{0, 999, 1000, 2047, 2048, 2999, 3000, 5000}
                               << "11xx1100"
                               << "00xx1111";
    // Nothing is known from a run's stop row to the next run's start.
    QTest::newRow("between two runs")
        << "0 start 10; 1 stop 10; 4 start 10; 5 stop 00"
        << std::vector<int64_t>{0, 1000, 3999, 4000, 4999, 5000} << "1xx110"
        << "0xx000";
    QTest::newRow("an outage until the end") << "0 start 02; 1 - 12; 2 lost; 9 stop"
                                             << std::vector<int64_t>{0, 1000, 2000, 9000} << "01xx"
                                             << "11xx";
    QTest::newRow("a log that starts in an outage")
        << "0 lost; 1 back 10; 2 stop 10" << std::vector<int64_t>{0, 999, 1000, 2000} << "xx11"
        << "xx00";
    QTest::newRow("lost and back in one millisecond")
        << "0 start 10; 1 lost; 1 back 00; 2 stop 00" << std::vector<int64_t>{0, 999, 1000, 2000}
        << "1100"
        << "0000";
}

void tst_Vcd::valuesAtKnownTimes() {
    QFETCH(QString, script);
    QFETCH(std::vector<int64_t>, times);
    QFETCH(QString, otf);
    QFETCH(QString, olf);
    const WatchLogReading reading = scripted::read("lnc310", script);
    QCOMPARE(reading.error, QString());
    const Dump dump = readDump(vcdOf(reading.log));
    QVERIFY2(dump.ok, qPrintable(dump.problem));
    QString otfRead, olfRead;
    for (int64_t time : times) {
        otfRead += QLatin1Char(valueAt(dump, "lnc310/OTF", time));
        olfRead += QLatin1Char(valueAt(dump, "lnc310/OLF", time));
    }
    QCOMPARE(otfRead, otf);
    QCOMPARE(olfRead, olf);
    // Every wire is x wherever one is.
    for (int64_t time : times) {
        const bool unknown = valueAt(dump, "lnc310/OTF", time) == 'x';
        for (const auto &[name, values] : dump.values) {
            QCOMPARE(valueAt(dump, name, time) == 'x', unknown);
        }
    }
}

void tst_Vcd::wiresPicked() {
    const WatchLogReading reading = scripted::read("lnc820", "0 start 00; 1 stop 00");
    QCOMPARE(reading.error, QString());
    // --fields: those, in that order, any case.
    Dump dump = readDump(vcdOf(reading.log, {"olf2", "OTF"}));
    QVERIFY2(dump.ok, qPrintable(dump.problem));
    QCOMPARE(dump.names.size(), size_t{2});
    QCOMPARE(dump.names.begin()->second, QStringLiteral("lnc820/OLF2"));
    QCOMPARE(std::next(dump.names.begin())->second, QStringLiteral("lnc820/OTF"));
    // --all: the index bits too, in a scope of their own.
    dump = readDump(vcdOf(reading.log, {}, true));
    QVERIFY2(dump.ok, qPrintable(dump.problem));
    QCOMPARE(dump.names.size(), reading.log.fields.size());
    QCOMPARE(dump.scopes, (QStringList{"lnc820", "lnc820/index_bits"}));
    QVERIFY(dump.values.count(QStringLiteral("lnc820/index_bits/SR8H")) == 1);
    QCOMPARE(valueAt(dump, "lnc820/index_bits/SR8H", 0), '1');
    QVERIFY(dump.values.count(QStringLiteral("lnc820/SR8H")) == 0);
    // An unknown field is refused as plot refuses it.
    std::vector<const FieldHistory *> picked;
    QVERIFY(pickSignals(reading.log, {"OLF3"}, false, picked)
                .startsWith(QLatin1String("--fields: OLF3 is no field of lnc820")));
}

// A device that takes no bytes: writeVcd says so.
void tst_Vcd::aFailedWriteIsTold() {
    const WatchLogReading reading = scripted::read("lnc310", "0 start 10; 1 stop 10");
    std::vector<const FieldHistory *> picked;
    QCOMPARE(pickSignals(reading.log, {}, false, picked), QString());
    QBuffer closed;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*not open.*")));
    QVERIFY(!writeVcd(closed, reading.log, picked, QStringLiteral("l.csv"), QStringLiteral("1")));
}

QTEST_MAIN(tst_Vcd)
#include "tst_vcd.moc"
