// A watch log read back: logs written by watch's own CSV functions, so that
// the reader is held to what the writer writes, and logs broken as files
// break (cut short, from another chip, not a log at all).
#include "commands.h"
#include "watch_log.h"

#include <QTemporaryDir>
#include <QtTest>

#include <map>

using Bytes = std::vector<uint8_t>;

namespace {

const QDateTime kStart(QDate(2026, 12, 14), QTime(8, 0), Qt::UTC);

// A log as watch --csv writes it: one row per read in `reads`, `seconds`
// apart, the first the start of the run. An empty read is an outage: a
// `lost` row, and the next read is `back`.
QByteArray logOf(const char *chip, const std::vector<Bytes> &reads, int seconds = 1) {
    const ToolBehaviour &tool = findChip(QString::fromLatin1(chip))->tool;
    QString text = csvHeader(tool) + QLatin1Char('\n');
    for (size_t k = 0; k < reads.size(); ++k) {
        QString event;
        if (k == 0) {
            event = QStringLiteral("start");
        } else if (reads[k].empty()) {
            event = QStringLiteral("lost");
        } else if (reads[k - 1].empty()) {
            event = QStringLiteral("back");
        }
        text += csvRow(tool, kStart.addSecs(static_cast<int>(k) * seconds), event, reads[k]) +
                QLatin1Char('\n');
    }
    return text.toUtf8();
}

// The same reads as watch wrote them before its CSV had events and a column
// per field: the bytes, then the changed bits in one column, the first row
// listing every field.
QByteArray olderLogOf(const char *chip, const std::vector<Bytes> &reads, int seconds = 1) {
    const ToolBehaviour &tool = findChip(QString::fromLatin1(chip))->tool;
    QStringList header{QStringLiteral("time")};
    for (size_t k = 0; k < tool.indexBits.size(); ++k) {
        header << QStringLiteral("SR%1").arg(k + 1);
    }
    header << QStringLiteral("changed");
    QString text = header.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (size_t k = 0; k < reads.size(); ++k) {
        QStringList cells{
            kStart.addSecs(static_cast<int>(k) * seconds).toString(Qt::ISODateWithMs)};
        for (uint8_t byte : reads[k]) {
            cells << QStringLiteral("0x") +
                         QString::number(byte, 16).rightJustified(2, u'0').toUpper();
        }
        cells
            << changedBits(tool, k == 0 ? Bytes{} : reads[k - 1], reads[k]).join(QLatin1Char(' '));
        text += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

// A row of a log written by hand: seconds from kStart, the event, the bytes
// (none: an outage's row).
struct LogRow {
    int second = 0;
    const char *event = "";
    Bytes bytes;
};

QByteArray rowsOf(const char *chip, const std::vector<LogRow> &rows) {
    const ToolBehaviour &tool = findChip(QString::fromLatin1(chip))->tool;
    QString text = csvHeader(tool) + QLatin1Char('\n');
    for (const LogRow &row : rows) {
        text +=
            csvRow(tool, kStart.addSecs(row.second), QString::fromLatin1(row.event), row.bytes) +
            QLatin1Char('\n');
    }
    return text.toUtf8();
}

const FieldHistory *field(const WatchLog &log, const char *name) {
    for (const FieldHistory &history : log.fields) {
        if (history.field == QLatin1String(name)) {
            return &history;
        }
    }
    return nullptr;
}

// All a reading found, as one text, to compare two readings whole.
QString summary(const WatchLogReading &reading) {
    const WatchLog &log = reading.log;
    QStringList parts{reading.error, reading.warning, logChipName(log),
                      QStringLiteral("%1 rows %2-%3").arg(log.rows).arg(log.start).arg(log.end)};
    for (const FieldHistory &history : log.fields) {
        QString changes = history.field;
        for (const FieldChange &change : history.changes) {
            changes += QStringLiteral(" %1=%2").arg(change.time).arg(change.value);
        }
        parts << changes;
    }
    for (const LogOutage &outage : log.outages) {
        parts << QStringLiteral("outage %1-%2").arg(outage.start).arg(outage.end);
    }
    return parts.join(QLatin1Char('\n'));
}

// lnc310: SR1 holds OTF (bit 4), CABF (3) and OLF (1); SR2 holds ENT (4).
const std::vector<Bytes> kLnc310Reads{
    {0x1A, 0x20, 0x40, 0x60}, // OTF CABF OLF set
    {0x12, 0x20, 0x40, 0x60}, // CABF clears
    {0x1A, 0x30, 0x40, 0x60}, // CABF back, ENT on
    {0x1A, 0x30, 0x40, 0x60}, // a second run's first row: nothing changed
    {0x0A, 0x20, 0x40, 0x60}, // OTF clears, ENT off
};

} // namespace

class tst_WatchLog : public QObject {
    Q_OBJECT
private slots:
    void changesPerFieldAreTheLogs_data();
    void changesPerFieldAreTheLogs();
    void changeTimesAndValues();
    void recognisesTheChip_data();
    void recognisesTheChip();
    void readsWhatSpreadsheetsAndEditorsLeave();
    void badLogsAreRefusedNamingTheLine_data();
    void badLogsAreRefusedNamingTheLine();
    void outagesRunFromLostToTheNextRead_data();
    void outagesRunFromLostToTheNextRead();
    void cutLastLineIsLeftOutWithAWarning();
    void timeNeverRunsBackwards();
    void aFileReadsAsItsText_data();
    void aFileReadsAsItsText();
    void aLineOverTheBoundEndsTheReading();
};

void tst_WatchLog::changesPerFieldAreTheLogs_data() {
    QTest::addColumn<QByteArray>("log");
    QTest::newRow("bytes as 0x..") << olderLogOf("lnc310", kLnc310Reads);
    // The same log with the bytes in bare hex, as older runs of watch wrote them.
    QByteArray bare;
    for (const QByteArray &line : olderLogOf("lnc310", kLnc310Reads).split('\n')) {
        QList<QByteArray> cells = line.split(',');
        for (int k = 1; k <= 4 && cells.size() > 5 && !line.startsWith("time"); ++k) {
            cells[k] = cells[k].mid(2);
        }
        bare += cells.join(',') + '\n';
    }
    bare.chop(1);
    QVERIFY(bare.contains(",1A,20,40,60,"));
    QTest::newRow("bytes in bare hex") << bare;
    QTest::newRow("events and a column per field") << logOf("lnc310", kLnc310Reads);
}

void tst_WatchLog::changesPerFieldAreTheLogs() {
    QFETCH(QByteArray, log);
    const WatchLogReading reading = parseWatchLog(log, QStringLiteral("log.csv"));
    QCOMPARE(reading.error, QString());
    QCOMPARE(reading.warning, QString());
    QCOMPARE(reading.log.rows, 5);
    QCOMPARE(reading.log.fields.size(), size_t{29}); // lnc310's named bits
    const std::map<QString, size_t> expected{
        {QStringLiteral("CABF"), 2}, {QStringLiteral("OTF"), 1},  {QStringLiteral("ENT"), 2},
        {QStringLiteral("OLF"), 0},  {QStringLiteral("SR1H"), 0}, {QStringLiteral("VBOT"), 0},
    };
    size_t total = 0;
    for (const FieldHistory &history : reading.log.fields) {
        QVERIFY(!history.changes.empty());
        total += history.changes.size() - 1;
        if (const auto it = expected.find(history.field); it != expected.end()) {
            QCOMPARE(history.changes.size() - 1, it->second);
        }
    }
    QCOMPARE(total, size_t{5});
    QVERIFY(field(reading.log, "OTF")->statusFlag);
    QVERIFY(field(reading.log, "CABF")->statusFlag);
    QVERIFY(!field(reading.log, "ENT")->statusFlag);
}

void tst_WatchLog::changeTimesAndValues() {
    const WatchLogReading reading =
        parseWatchLog(olderLogOf("lnc310", kLnc310Reads, 60), QStringLiteral("log.csv"));
    const WatchLog &log = reading.log;
    const int64_t start = kStart.toMSecsSinceEpoch();
    QCOMPARE(log.start, start);
    QCOMPARE(log.end, start + 4 * 60'000);
    const std::vector<FieldChange> &cabf = field(log, "CABF")->changes;
    QCOMPARE(cabf.size(), size_t{3});
    QCOMPARE(cabf[0].time, start);
    QCOMPARE(cabf[0].value, 1);
    QCOMPARE(cabf[1].time, start + 60'000);
    QCOMPARE(cabf[1].value, 0);
    QCOMPARE(cabf[2].time, start + 120'000);
    QCOMPARE(cabf[2].value, 1);
    const FieldHistory &otf = *field(log, "OTF");
    QCOMPARE(otf.changes.back().time, start + 240'000);
    QCOMPARE(otf.changes.back().value, 0);
    QCOMPARE(otf.reg, 0);
    QCOMPARE(otf.bit, 4);
}

void tst_WatchLog::recognisesTheChip_data() {
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("chips");
    QTest::newRow("lnc820") << olderLogOf("lnc820",
                                          {Bytes{0, 0x20, 0x40, 0x60, 0x80, 0xA0, 0xC0, 0xE0}})
                            << "lnc820";
    QTest::newRow("lnc310") << olderLogOf("lnc310", {Bytes{0, 0x20, 0x40, 0x60}}) << "lnc310";
    // One register map: either chip's log is both chips'.
    QTest::newRow("lnc510") << olderLogOf("lnc510", {Bytes{0x00, 0x80}}) << "lnc510/lnc710";
    QTest::newRow("lnc710") << olderLogOf("lnc710", {Bytes{0x00, 0x80}}) << "lnc510/lnc710";
    // By the field columns of the header.
    QTest::newRow("lnc820, fields")
        << logOf("lnc820", {Bytes{0, 0x20, 0x40, 0x60, 0x80, 0xA0, 0xC0, 0xE0}}) << "lnc820";
    QTest::newRow("lnc310, fields") << logOf("lnc310", {Bytes{0, 0x20, 0x40, 0x60}}) << "lnc310";
    QTest::newRow("lnc710, fields") << logOf("lnc710", {Bytes{0x00, 0x80}}) << "lnc510/lnc710";
}

void tst_WatchLog::recognisesTheChip() {
    QFETCH(QByteArray, log);
    QFETCH(QString, chips);
    const WatchLogReading reading = parseWatchLog(log, QStringLiteral("log.csv"));
    QCOMPARE(reading.error, QString());
    QCOMPARE(logChipName(reading.log), chips);
}

// Windows line ends, and the changed column in quotes as a spreadsheet
// saves it.
void tst_WatchLog::readsWhatSpreadsheetsAndEditorsLeave() {
    QByteArray log = olderLogOf("lnc310", kLnc310Reads);
    log.replace('\n', "\r\n");
    QList<QByteArray> lines = log.split('\n');
    const qsizetype changed = lines[1].lastIndexOf(',');
    lines[1] = lines[1].left(changed + 1) + '"' + lines[1].mid(changed + 1).chopped(1) + "\"\r";
    log = lines.join('\n');
    const WatchLogReading reading = parseWatchLog(log, QStringLiteral("log.csv"));
    QCOMPARE(reading.error, QString());
    QCOMPARE(logChipName(reading.log), QStringLiteral("lnc310"));
    QCOMPARE(field(reading.log, "CABF")->changes.size(), size_t{3});
}

void tst_WatchLog::badLogsAreRefusedNamingTheLine_data() {
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("error");
    const QByteArray good = olderLogOf("lnc310", kLnc310Reads);
    const QList<QByteArray> lines = good.split('\n');
    const auto withLine3 = [&lines](const QByteArray &line) {
        QList<QByteArray> changed = lines;
        changed[2] = line;
        return changed.join('\n');
    };
    QTest::newRow("empty") << QByteArray() << "log.csv is empty";
    QTest::newRow("not a log") << QByteArray("name,value\nx,1\n")
                               << "log.csv is not a watch log: its first line is not";
    QTest::newRow("header only") << lines[0] + '\n' << "log.csv has no rows under its header";
    QTest::newRow("bad time") << withLine3("yesterday,12,20,40,60,CABF=0")
                              << "log.csv line 3 is not a watch row: 'yesterday' is not a time";
    QTest::newRow("impossible date")
        << withLine3("2026-02-30T08:00:00.000Z,12,20,40,60,CABF=0") << "line 3";
    QTest::newRow("bad byte") << withLine3("2026-12-14T08:00:01.000Z,12,G0,40,60,CABF=0")
                              << "log.csv line 3 is not a watch row: SR2 is 'G0', not a byte";
    QTest::newRow("byte too long")
        << withLine3("2026-12-14T08:00:01.000Z,12,120,40,60,") << "SR2 is '120'";
    QTest::newRow("columns missing") << withLine3("2026-12-14T08:00:01.000Z,12,20")
                                     << "line 3 is not a watch row: it has 3 columns, the header 6";
    QTest::newRow("blank line") << withLine3("") << "line 3";
    // lnc820's first row under a header of four registers: no chip has both.
    QByteArray mixed = olderLogOf("lnc820", {Bytes{0, 0x20, 0x40, 0x60, 0x80, 0xA0, 0xC0, 0xE0}});
    mixed.replace("time,SR1,SR2,SR3,SR4,SR5,SR6,SR7,SR8,changed", "time,SR1,SR2,SR3,SR4,changed");
    mixed.replace(",0x80,0xA0,0xC0,0xE0,", ",");
    QTest::newRow("fields of another chip")
        << mixed << "log.csv is not a log of a chip lnc-reg knows: its 4 registers";
    // The same with a column per field: lnc820's fields over four bytes.
    QByteArray fields = logOf("lnc820", {Bytes{0, 0x20, 0x40, 0x60, 0x80, 0xA0, 0xC0, 0xE0}});
    fields.replace("SR5,SR6,SR7,SR8,", "");
    QTest::newRow("field columns of another chip")
        << fields
        << "log.csv is not a log of a chip lnc-reg knows: its 4 registers and the fields "
           "its header names";
    const QByteArray withEvents = logOf("lnc310", kLnc310Reads);
    QList<QByteArray> eventLines = withEvents.split('\n');
    eventLines[2].replace(",0x20,", ",,");
    QTest::newRow("some bytes empty")
        << eventLines.join('\n') << "log.csv line 3 is not a watch row: SR2 is '', not a byte";
    QTest::newRow("only outages") << rowsOf("lnc310", {{0, "lost", {}}, {5, "stop", {}}})
                                  << "log.csv has no read of the registers under its header";
}

void tst_WatchLog::badLogsAreRefusedNamingTheLine() {
    QFETCH(QByteArray, log);
    QFETCH(QString, error);
    const WatchLogReading reading = parseWatchLog(log, QStringLiteral("log.csv"));
    QVERIFY2(reading.error.contains(error), qPrintable(reading.error));
    QVERIFY(!reading.error.contains(QLatin1Char('\n')));
}

void tst_WatchLog::outagesRunFromLostToTheNextRead_data() {
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QList<int>>("outages"); // from, to, ... in seconds from kStart
    const Bytes a{0x1A, 0x20, 0x40, 0x60};
    const Bytes b{0x12, 0x20, 0x40, 0x60}; // CABF clear
    QTest::newRow("none") << rowsOf("lnc310", {{0, "start", a}, {10, "", b}, {20, "stop", b}})
                          << QList<int>{};
    QTest::newRow("lost, then back")
        << rowsOf("lnc310", {{0, "start", a}, {10, "lost", {}}, {20, "back", b}, {30, "stop", b}})
        << QList<int>{10, 20};
    QTest::newRow("lost to the end of the run")
        << rowsOf("lnc310", {{0, "start", a}, {10, "lost", {}}, {30, "stop", {}}})
        << QList<int>{10, 30};
    QTest::newRow("lost to the end of the log")
        << rowsOf("lnc310", {{0, "start", a}, {10, "lost", {}}}) << QList<int>{10, 10};
    QTest::newRow("a change of kind is one outage")
        << rowsOf("lnc310", {{0, "start", a}, {10, "lost", {}}, {15, "lost", {}}, {20, "back", a}})
        << QList<int>{10, 20};
    QTest::newRow("two outages") << rowsOf("lnc310", {{0, "start", a},
                                                      {10, "lost", {}},
                                                      {20, "back", b},
                                                      {30, "lost", {}},
                                                      {40, "back", a},
                                                      {50, "stop", a}})
                                 << QList<int>{10, 20, 30, 40};
    QTest::newRow("a run killed in an outage, then another run")
        << rowsOf("lnc310", {{0, "start", a}, {10, "lost", {}}, {60, "start", b}})
        << QList<int>{10, 60};
}

// The stretches without a reading, and the fields across them: a field
// that changed while watch could not read changes at the read that came
// back.
void tst_WatchLog::outagesRunFromLostToTheNextRead() {
    QFETCH(QByteArray, log);
    QFETCH(QList<int>, outages);
    const WatchLogReading reading = parseWatchLog(log, QStringLiteral("log.csv"));
    QCOMPARE(reading.error, QString());
    const int64_t start = kStart.toMSecsSinceEpoch();
    QList<int> found;
    for (const LogOutage &outage : reading.log.outages) {
        found << static_cast<int>((outage.start - start) / 1000)
              << static_cast<int>((outage.end - start) / 1000);
    }
    QCOMPARE(found, outages);
    // CABF follows the bytes of the rows that have them, and nothing else.
    int expected = 1;
    int changes = 0;
    for (const QByteArray &line : log.split('\n').mid(1)) {
        const QList<QByteArray> cells = line.split(',');
        if (cells.size() > 2 && !cells[2].isEmpty()) {
            const int cabf = (cells[2].toInt(nullptr, 0) >> 3) & 1;
            changes += cabf != expected ? 1 : 0;
            expected = cabf;
        }
    }
    QCOMPARE(field(reading.log, "CABF")->changes.size(), size_t(changes + 1));
}

// An overnight run killed in the middle of a row still draws, without the
// row; its bytes may be cut short even where they read as bytes.
void tst_WatchLog::cutLastLineIsLeftOutWithAWarning() {
    const QByteArray whole = olderLogOf("lnc310", kLnc310Reads);
    for (const int cut : {1, 30, 40}) {
        const QByteArray log = whole.chopped(cut);
        const WatchLogReading reading = parseWatchLog(log, QStringLiteral("log.csv"));
        QCOMPARE(reading.error, QString());
        QVERIFY2(reading.warning.contains(QLatin1String("log.csv line 6 is cut short")),
                 qPrintable(reading.warning));
        QCOMPARE(reading.log.rows, 4);
        QCOMPARE(field(reading.log, "OTF")->changes.size(), size_t{1});
    }
    // Cut in the middle of the file is no cut: the line is an error.
    QList<QByteArray> lines = whole.split('\n');
    lines[2] = lines[2].left(30);
    QVERIFY(parseWatchLog(lines.join('\n'), QStringLiteral("log.csv"))
                .error.contains(QLatin1String("line 3")));
}

// Runs appended from a machine whose clock was set back.
void tst_WatchLog::timeNeverRunsBackwards() {
    QByteArray log = olderLogOf("lnc310", kLnc310Reads, 60);
    log.replace("2026-12-14T08:02:00.000Z", "2026-12-14T07:00:00.000Z");
    const WatchLogReading reading = parseWatchLog(log, QStringLiteral("log.csv"));
    QCOMPARE(reading.error, QString());
    const std::vector<FieldChange> &cabf = field(reading.log, "CABF")->changes;
    QCOMPARE(cabf[2].time, cabf[1].time);
    QCOMPARE(reading.log.end, kStart.addSecs(4 * 60).toMSecsSinceEpoch());
}

void tst_WatchLog::aFileReadsAsItsText_data() {
    QTest::addColumn<QByteArray>("log");
    const QByteArray good = logOf("lnc310", kLnc310Reads);
    QTest::newRow("a log") << good;
    QTest::newRow("an older log") << olderLogOf("lnc310", kLnc310Reads);
    QByteArray crlf = good;
    QTest::newRow("Windows line ends") << crlf.replace("\n", "\r\n");
    QTest::newRow("cut short") << good.chopped(7);
    QTest::newRow("an empty last line") << good + "\n";
    QTest::newRow("an empty line inside") << good + "\n" + good.split('\n').value(2) + "\n";
    QTest::newRow("no newline at all") << good.left(good.indexOf('\n'));
    QTest::newRow("empty") << QByteArray();
    // Rows enough that lines cross the reads the file is taken in.
    std::vector<Bytes> many;
    for (int k = 0; k < 6000; ++k) {
        many.push_back(kLnc310Reads[static_cast<size_t>(k * 7 % 5)]);
    }
    const QByteArray large = logOf("lnc310", many);
    QVERIFY(large.size() > 4 * 64 * 1024);
    QTest::newRow("a log of many reads") << large;
}

// A log read from its file, a line at a time, is what its whole text reads as.
void tst_WatchLog::aFileReadsAsItsText() {
    QFETCH(QByteArray, log);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(log) == log.size());
    file.close();
    QCOMPARE(summary(readWatchLog(path)), summary(parseWatchLog(log, path)));
}

// A line longer than any log has ends the reading there, however long the
// file goes on.
void tst_WatchLog::aLineOverTheBoundEndsTheReading() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    QList<QByteArray> lines = logOf("lnc310", kLnc310Reads).split('\n');
    lines[2] = QByteArray(kMaxLogLine + 1, 'x');
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(lines.join('\n'));
    file.close();
    QCOMPARE(readWatchLog(path).error,
             path + QStringLiteral(" line 3 is longer than 65536 bytes: it is not a watch log; "
                                   "give a log that 'lnc-reg CHIP watch --csv' wrote"));
    lines[2] = QByteArray(kMaxLogLine, 'x');
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(lines.join('\n'));
    file.close();
    QVERIFY2(
        readWatchLog(path).error.startsWith(path + QStringLiteral(" line 3 is not a watch row")),
        qPrintable(readWatchLog(path).error));
}

QTEST_GUILESS_MAIN(tst_WatchLog)
#include "tst_watch_log.moc"
