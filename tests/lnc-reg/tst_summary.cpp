// The summary of a watch log, on small logs written by hand whose answers
// are known: how often a flag went to 1, how long it was read at 1 (never
// through an outage or between two runs), where its time at 1 began and
// ended, and the outages. Then the two ways it is printed.
#include "scripted_log.h"
#include "summary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Searches the summary's fields by name and returns a reference into `summary`, so the summary
// must outlive it. A name that is absent stops the whole test run through qFatal instead of
// returning a field that does not exist.
const FieldSummary &fieldOf(const LogSummary &summary, const char *name) {
    for (const FieldSummary &field : summary.fields) {
        if (field.field->field == QLatin1String(name)) {
            return field;
        }
    }
    qFatal("no field %s", name);
}

} // namespace

// QtTest runs each private slot as a test, and each `_data` slot supplies the rows for the test of
// the same name.
class tst_Summary : public QObject {
    Q_OBJECT
private slots:
    void timeAtOne_data();
    void timeAtOne();
    void faultFlagsComeFirst();
    void textForPeople();
    void jsonForScripts();
    void durations_data();
    void durations();
};

// OTF is SR1 bit 4 (0x10) of lnc310. Times in seconds from the log's start;
// -1: none.
void tst_Summary::timeAtOne_data() {
    // Counts and flags are compared as they stand. Times and lengths are given in seconds and
    // turned into milliseconds or absolute times by timeAtOne.
    QTest::addColumn<QString>("script");
    QTest::addColumn<long>("rises");
    QTest::addColumn<double>("longest");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("last");
    QTest::addColumn<bool>("atEnd");
    QTest::addColumn<int>("outages");
    QTest::addColumn<double>("outageTotal");
    QTest::addColumn<bool>("outageAtEnd");

    QTest::newRow("never set") << "0 start 00; 5 - 00; 10 stop 00" << 0L << 0.0 << 0.0 << -1.0
                               << -1.0 << false << 0 << 0.0 << false;
    QTest::newRow("set throughout") << "0 start 10; 10 stop 10" << 1L << 10.0 << 10.0 << 0.0 << 10.0
                                    << true << 0 << 0.0 << false;
    // OTF is at 1 from 2 s to 5 s and from 6 s to 7 s: two rises, the longest 3 s, 4 s in all,
    // first at 2, last at 7.
    QTest::newRow("two pulses") << "0 start 00; 2 - 10; 5 - 00; 6 - 10; 7 - 00; 10 stop 00" << 2L
                                << 3.0 << 4.0 << 2.0 << 7.0 << false << 0 << 0.0 << false;
    // Time at 1 stops at the lost row and starts again at the read that
    // comes back; the run of reads at 1 is one.
    QTest::newRow("an outage while set")
        << "0 start 10; 3 lost; 5 back 10; 8 - 00; 10 stop 00" << 1L << 3.0 << 6.0 << 0.0 << 8.0
        << false << 1 << 2.0 << false;
    // At 1 from 0 s to the lost row at 3 s; the read that comes back at 5 s is already 0, so the
    // time at 1 ends at 3 and the outage is 2 s.
    QTest::newRow("cleared during an outage")
        << "0 start 10; 3 lost; 5 back 00; 10 stop 00" << 1L << 3.0 << 3.0 << 0.0 << 3.0 << false
        << 1 << 2.0 << false;
    // At 0 before the outage and 1 from the back row at 5 s to the stop at 10 s: 5 s, first at 5,
    // still 1 at the end.
    QTest::newRow("set when the outage ends")
        << "0 start 00; 3 lost; 5 back 10; 10 stop 10" << 1L << 5.0 << 5.0 << 5.0 << 10.0 << true
        << 1 << 2.0 << false;
    // The log ends inside an outage: nothing after the lost row is known.
    QTest::newRow("the log ends in an outage") << "0 start 10; 4 lost; 10 stop" << 1L << 4.0 << 4.0
                                               << 0.0 << 4.0 << false << 1 << 6.0 << true;
    // Without a stop row, the time at 1 runs to the last read, 6 s, so 2 s to 6 s gives 4 s and
    // the flag counts as still 1.
    QTest::newRow("a log without its stop row") << "0 start 00; 2 - 10; 6 - 10" << 1L << 4.0 << 4.0
                                                << 2.0 << 6.0 << true << 0 << 0.0 << false;
    // Between two runs of watch nothing was read: not time at 1, yet the
    // flag did not go to 0 either.
    QTest::newRow("two runs") << "0 start 10; 2 stop 10; 5 start 10; 7 stop 00" << 1L << 2.0 << 4.0
                              << 0.0 << 7.0 << false << 0 << 0.0 << false;
    // Read at 1 from 0 s to 2 s, then lost until the stop at 3 s (a 1 s outage). The next run
    // reads 1 from 6 s to 9 s, giving 2 + 3 = 5 s. It stays one rise, since nothing between the
    // runs shows a 0.
    QTest::newRow("an outage that ends its run")
        << "0 start 10; 2 lost; 3 stop; 6 start 10; 9 - 00; 10 stop 00" << 1L << 3.0 << 5.0 << 0.0
        << 9.0 << false << 1 << 1.0 << false;
    // At 1 from 0 to 1 s, for no time at 2 s, then from 4.096 s to 10 s (5.904 s), so 6.904 s in
    // all. Outages of 1, 2 and 0.048 s make 3.048 s. The 0 read at 4 s makes the later 1 a second
    // rise.
    QTest::newRow("outages back to back")
        << "0 start 10; 1 lost; 2 back 10; 2 lost; 4 back 00; 4.048 lost; 4.096 back 10; 10 stop 00"
        << 2L << 5.904 << 6.904 << 0.0 << 10.0 << false << 3 << 3.048 << false;
    // A flag first read at 1 on the stop row rises once but has no time at 1: first and last are
    // both 10 s.
    QTest::newRow("set on the last row only") << "0 start 00; 10 stop 10" << 1L << 0.0 << 0.0
                                              << 10.0 << 10.0 << true << 0 << 0.0 << false;
}

void tst_Summary::timeAtOne() {
    QFETCH(QString, script);
    QFETCH(long, rises);
    QFETCH(double, longest);
    QFETCH(double, total);
    QFETCH(double, first);
    QFETCH(double, last);
    QFETCH(bool, atEnd);
    QFETCH(int, outages);
    QFETCH(double, outageTotal);
    QFETCH(bool, outageAtEnd);
    const WatchLogReading reading = scripted::read("lnc310", script);
    QCOMPARE(reading.error, QString());
    const LogSummary summary = summarise(reading.log);
    const FieldSummary &otf = fieldOf(summary, "OTF");
    // Adds 0.5 before truncating so the result rounds to the nearest millisecond. For example,
    // 5.904 s may come out as 5903.99… ms in floating point; adding 0.5 and truncating gives 5904.
    const auto ms = [](double seconds) { return static_cast<int64_t>(seconds * 1000 + 0.5); };
    // A negative number in the table means no time, so it becomes an empty optional; any other
    // value becomes scripted::at of those seconds.
    const auto time = [](double seconds) {
        return seconds < 0 ? std::optional<int64_t>() : scripted::at(seconds);
    };
    QCOMPARE(otf.rises, rises);
    QCOMPARE(otf.longest, ms(longest));
    QCOMPARE(otf.total, ms(total));
    QCOMPARE(otf.first, time(first));
    QCOMPARE(otf.last, time(last));
    QCOMPARE(otf.atEnd, atEnd);
    QCOMPARE(summary.outages, long{outages});
    QCOMPARE(summary.outageTotal, ms(outageTotal));
    QCOMPARE(summary.outageAtEnd, outageAtEnd);
    // Whatever the log, time at 1 fits in the time read.
    QVERIFY(otf.longest <= otf.total);
    // For "outages back to back" this is 6904 + 3048 = 9952 ms, within the 10 000 ms span.
    QVERIFY(otf.total + summary.outageTotal <= reading.log.end - reading.log.start);
}

// The fault flags lead, each list in register order: on lnc820 the ten
// status flags of both channels, then the rest.
void tst_Summary::faultFlagsComeFirst() {
    // Both rows read 00, so no field changes, and the order below comes from the field kinds and
    // register order alone.
    const WatchLogReading reading = scripted::read("lnc820", "0 start 00; 1 stop 00");
    QCOMPARE(reading.error, QString());
    const LogSummary summary = summarise(reading.log);
    QStringList names;
    for (const FieldSummary &field : summary.fields) {
        names << field.field->field;
    }
    QCOMPARE(names.mid(0, 10), (QStringList{"OTF", "CABF", "OUVF", "OLF", "BCF", "OTF2", "CABF2",
                                            "OUVF2", "OLF2", "BCF2"}));
    // The summary has exactly as many entries as the log has fields, so the ordering neither drops
    // nor adds any.
    QCOMPARE(names.size(), static_cast<qsizetype>(reading.log.fields.size()));
    // None of the entries after the first ten is a status flag, so all of the status flags are
    // among the leading ten.
    QVERIFY(std::none_of(summary.fields.begin() + 10, summary.fields.end(),
                         [](const FieldSummary &f) { return f.field->statusFlag; }));
}

void tst_Summary::textForPeople() {
    // CABF (0x08) flickers; ENT (SR2 bit 4) never changes but is set.
    const WatchLogReading reading =
        scripted::read("lnc310", "0 start 10; 3 lost; 4.5 back 18; 6 - 10; 60 stop 10");
    QCOMPARE(reading.error, QString());
    const QString text = summaryText(summarise(reading.log), QStringLiteral("night.csv"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The 60 s span is written through durationText as "1 min 00 s".
    QCOMPARE(lines[0], QStringLiteral("lnc310 log night.csv: 2026-12-14T08:00:00.000Z to "
                                      "2026-12-14T08:01:00.000Z (1 min 00 s), 5 rows"));
    QCOMPARE(lines[1], QStringLiteral("Outages: 1, the longest 1.5 s, 1.5 s in all"));
    // The header, then the five fault flags before any other field.
    QVERIFY(lines[3].startsWith(QLatin1String("field")));
    // OTF is 1 from the start to the stop row, so its line ends with the stop time and is marked
    // as still 1.
    QVERIFY2(lines[4].startsWith(QLatin1String("OTF !")) &&
                 lines[4].endsWith(QLatin1String("2026-12-14T08:01:00.000Z (still 1)")),
             qPrintable(lines[4]));
    QVERIFY2(lines[5].startsWith(QLatin1String("CABF !")) &&
                 lines[5].contains(QLatin1String("1.5 s")) &&
                 lines[5].contains(QLatin1String("2026-12-14T08:00:04.500Z")),
             qPrintable(lines[5]));
    // OUVF is never set: no rises and a dash for each missing length or time.
    QVERIFY2(lines[6].startsWith(QLatin1String("OUVF !")) &&
                 lines[6].simplified().startsWith(QLatin1String("OUVF ! 0 - - - -")),
             qPrintable(lines[6]));
    QVERIFY(text.contains(QLatin1String("\nUnchanged: ENT=0 MSEL=0 TTH=0 ")));
    // The index bits, which only name the registers, are left out.
    QVERIFY(!text.contains(QLatin1String("SR2H")));

    // Here the outage runs from the lost row at 3 s to the stop at 10 s, giving 7.0 s, and it is
    // reported as still going.
    const WatchLogReading ending = scripted::read("lnc310", "0 start 00; 3 lost; 10 stop");
    QVERIFY(summaryText(summarise(ending.log), QStringLiteral("l.csv"))
                .contains(QLatin1String("Outages: 1, the longest 7.0 s, 7.0 s in all, the last "
                                        "still going at the end\n")));
}

void tst_Summary::jsonForScripts() {
    const WatchLogReading reading =
        scripted::read("lnc310", "0 start 10; 3 lost; 5 back 10; 8 - 00; 10 stop 00");
    const QByteArray json = summaryJson(summarise(reading.log), QStringLiteral("/tmp/a/n.csv"));
    // The JSON is a single line, with no newline anywhere in it.
    QVERIFY(!json.contains('\n'));
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(object.value("format").toInt(), 1);
    QCOMPARE(object.value("chip").toString(), QStringLiteral("lnc310"));
    // Only the file name is kept, not its directory.
    QCOMPARE(object.value("log").toString(), QStringLiteral("n.csv"));
    QCOMPARE(object.value("first").toString(), QStringLiteral("2026-12-14T08:00:00.000Z"));
    QCOMPARE(object.value("last").toString(), QStringLiteral("2026-12-14T08:00:10.000Z"));
    QCOMPARE(object.value("span_ms").toInteger(), 10'000);
    QCOMPARE(object.value("rows").toInteger(), 5);
    const QJsonObject outages = object.value("outages").toObject();
    QCOMPARE(outages.value("count").toInteger(), 1);
    // One outage, from 3 s to 5 s, gives 2000 ms as both the longest and the total.
    QCOMPARE(outages.value("longest_ms").toInteger(), 2000);
    QCOMPARE(outages.value("total_ms").toInteger(), 2000);
    QCOMPARE(outages.value("at_end").toBool(), false);
    const QJsonArray fields = object.value("fields").toArray();
    QCOMPARE(fields.size(), static_cast<qsizetype>(reading.log.fields.size()));
    // OTF comes first because the fault flags lead, in register order. It has one change (1 to 0
    // at 8 s), and its time at 1 is 0 to 3 s plus 5 to 8 s.
    const QJsonObject otf = fields.at(0).toObject();
    QCOMPARE(otf.value("field").toString(), QStringLiteral("OTF"));
    QCOMPARE(otf.value("fault").toBool(), true);
    QCOMPARE(otf.value("index").toBool(), false);
    QCOMPARE(otf.value("changes").toInteger(), 1);
    QCOMPARE(otf.value("rises").toInteger(), 1);
    QCOMPARE(otf.value("longest_ms").toInteger(), 3000);
    QCOMPARE(otf.value("total_ms").toInteger(), 6000);
    QCOMPARE(otf.value("first").toString(), QStringLiteral("2026-12-14T08:00:00.000Z"));
    QCOMPARE(otf.value("last").toString(), QStringLiteral("2026-12-14T08:00:08.000Z"));
    QCOMPARE(otf.value("at_end").toBool(), false);
    // A flag never set: null times.
    const QJsonObject cabf = fields.at(1).toObject();
    QCOMPARE(cabf.value("field").toString(), QStringLiteral("CABF"));
    QVERIFY(cabf.value("first").isNull());
    QVERIFY(cabf.value("last").isNull());
    QCOMPARE(cabf.value("rises").toInteger(), 0);
}

void tst_Summary::durations_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    // The rows sit on each boundary of the format. Below 1000 ms it prints whole milliseconds. Up
    // to a minute it prints seconds to one decimal, so 17 649 gives 17.6. 59 950 would round to
    // 60.0 s and so becomes "1 min 00 s". From an hour on, the seconds are dropped, and 3 599 600
    // rounds up to "1 h 00 min".
    QTest::newRow("0") << qint64{0} << "0 ms";
    QTest::newRow("48 ms") << qint64{48} << "48 ms";
    QTest::newRow("999 ms") << qint64{999} << "999 ms";
    QTest::newRow("1 s") << qint64{1000} << "1.0 s";
    QTest::newRow("rounded") << qint64{17'649} << "17.6 s";
    QTest::newRow("just under a minute") << qint64{59'949} << "59.9 s";
    QTest::newRow("a minute, rounded") << qint64{59'950} << "1 min 00 s";
    QTest::newRow("minutes") << qint64{245'000} << "4 min 05 s";
    QTest::newRow("hours") << qint64{8 * 3'600'000 + 2 * 60'000 + 10'000} << "8 h 02 min";
    QTest::newRow("an hour, rounded") << qint64{3'599'600} << "1 h 00 min";
}

void tst_Summary::durations() {
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(durationText(ms), text);
}

// QTEST_MAIN supplies main, and the moc include below is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(tst_Summary)
#include "tst_summary.moc"
