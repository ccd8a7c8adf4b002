// lnc-reg's watch in-process, against a scripted adapter: a board that stops
// answering, an adapter that goes away and comes back, a failure that lasts,
// a board that answers as another chip, and what is written of each (lines,
// CSV rows, JSON objects, the summary on standard error, the status); and the
// read-back check of the commands that write. The intervals are a
// millisecond; the script follows the calls, so nothing depends on how fast
// the machine is.
#include "commands.h"
#include "fake_adapter_library.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

struct Watched {
    int status = -1;
    QString out;
    QString err;
};

Watched watch(FakeAdapterLibrary &adapter, const QStringList &options) {
    QStringList words{"lnc310", "watch"};
    if (!options.contains(QStringLiteral("--interval"))) {
        words << QStringLiteral("--interval") << QStringLiteral("1ms");
    }
    const ParsedArguments parsed = parseArguments(words + options);
    Watched watched;
    if (!parsed.error.isEmpty()) {
        watched.err = parsed.error;
        return watched;
    }
    QTextStream out(&watched.out);
    QTextStream err(&watched.err);
    watched.status = runCommand(parsed.request, adapter, out, err);
    out.flush();
    err.flush();
    return watched;
}

// lnc310 with OTF, CABF and OLF set.
const std::vector<uint8_t> kRegisters{0x1A, 0x20, 0x40, 0x60};

// An adapter whose board answers until read `from`, then not until read
// `until` (both counted from 1).
void silenceBoard(FakeAdapterLibrary &adapter, int from, int until) {
    adapter.readData = kRegisters;
    adapter.onCall = [&adapter, from, until] {
        if (adapter.calls.back().function != QLatin1String("read")) {
            return;
        }
        const int reads = adapter.count(QStringLiteral("read"));
        if (reads + 1 == from) {
            adapter.readResult = -1;
        } else if (reads + 1 == until) {
            adapter.readResult.reset();
        }
    };
}

// The events of the CSV rows printed by --csv -: the second column.
QStringList events(const QString &csv) {
    QStringList found;
    const QStringList lines = csv.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines.mid(1)) {
        found << line.section(QLatin1Char(','), 1, 1);
    }
    return found;
}

QStringList lines(const QString &text) {
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The seconds of "lnc-reg: N outages, T s in all", or -1.
double outageSeconds(const QString &err, int outages) {
    static const QRegularExpression summary(
        QStringLiteral("^lnc-reg: (\\d+) outages?, (\\d+\\.\\d+) s in all\\n$"));
    const QRegularExpressionMatch match = summary.match(err);
    if (!match.hasMatch() || match.captured(1).toInt() != outages) {
        return -1;
    }
    return match.captured(2).toDouble();
}

const QString kTime = QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z");

} // namespace

class tst_Commands : public QObject {
    Q_OBJECT
private slots:
    void boardSilentForThreeReadsIsOneOutage();
    void adapterGoneIsClosedAndOpenedAgainOnItsInstance_data();
    void adapterGoneIsClosedAndOpenedAgainOnItsInstance();
    void adapterNamedBySerialIsOpenedAgainBySerial();
    void failureThatLastsIsToldOnce();
    void changeOfKindIsOneLineMore();
    void outageTimeIsSummed();
    void jsonMarksTheEvents();
    void stopOnErrorEndsAtTheFirstFailure_data();
    void stopOnErrorEndsAtTheFirstFailure();
    void appendsOnlyUnderItsOwnHeader();
    void endStatusTellsWhetherTheWatchEndedReading_data();
    void endStatusTellsWhetherTheWatchEndedReading();
    void wrongChipIsTheBoardNotAnswering();
    void loadReportsAFieldTheChipDidNotKeep();
};

void tst_Commands::boardSilentForThreeReadsIsOneOutage() {
    FakeAdapterLibrary adapter;
    silenceBoard(adapter, 2, 5);
    const Watched watched = watch(adapter, {"--count", "5"});
    QCOMPARE(watched.status, 0);
    // Five reads that succeeded, three that did not.
    QCOMPARE(adapter.count(QStringLiteral("read")), 8);
    // The handle is kept: one open, one close at the end.
    QCOMPARE(adapter.count(QStringLiteral("open")), 1);
    QCOMPARE(adapter.count(QStringLiteral("close")), 1);
    QCOMPARE(adapter.functions().last(), QStringLiteral("close"));

    const QStringList out = lines(watched.out);
    QCOMPARE(out.size(), 4);
    QVERIFY2(QRegularExpression(QStringLiteral("^%1  board not answering: the read of the lnc310 "
                                               "registers at I2C address 0x10 on adapter "
                                               "instance 0 was not answered: check that the "
                                               "board is connected and powered$")
                                    .arg(kTime))
                 .match(out[1])
                 .hasMatch(),
             qPrintable(out[1]));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^%1  board back$").arg(kTime)).match(out[2]).hasMatch(),
        qPrintable(out[2]));
    // After the outage, every field again, as at the start.
    QCOMPARE(out[3].mid(24), out[0].mid(24));
    QVERIFY(out[0].endsWith(QLatin1String("VBOT=0")));
    QVERIFY2(outageSeconds(watched.err, 1) >= 0, qPrintable(watched.err));
}

void tst_Commands::adapterGoneIsClosedAndOpenedAgainOnItsInstance_data() {
    QTest::addColumn<QStringList>("options");
    QTest::newRow("the first instance that opened") << QStringList{};
    QTest::newRow("--instance 5") << QStringList{"--instance", "5"};
}

// The handle from before the loss is closed; the instance opened at the
// start is opened again at every interval until it opens.
void tst_Commands::adapterGoneIsClosedAndOpenedAgainOnItsInstance() {
    QFETCH(QStringList, options);
    FakeAdapterLibrary adapter;
    adapter.answering = {5};
    adapter.readData = kRegisters;
    bool unplugged = false;
    int failedOpens = 0;
    adapter.onCall = [&] {
        const AdapterCall &call = adapter.calls.back();
        if (call.function == QLatin1String("read") && adapter.count(QStringLiteral("read")) == 2) {
            unplugged = true;
            adapter.answering.clear();
            adapter.detectValue = 0;
            adapter.readResult = -1;
        } else if (call.function == QLatin1String("open") && unplugged && ++failedOpens == 3) {
            adapter.answering = {5};
            adapter.detectValue = 1;
            adapter.readResult.reset();
        }
    };
    const Watched watched = watch(adapter, options + QStringList{"--count", "4", "--csv", "-"});
    QCOMPARE(watched.status, 0);

    QCOMPARE(events(watched.out), (QStringList{"start", "lost", "back", "stop"}));
    // Four good reads, the one that failed; the lost handle closed at once.
    QCOMPARE(adapter.count(QStringLiteral("read")), 5);
    const QStringList calls = adapter.functions();
    qsizetype failed = 0;
    while (adapter.calls[static_cast<size_t>(failed)].function != QLatin1String("read") ||
           adapter.calls[static_cast<size_t>(failed)].result != -1) {
        ++failed;
    }
    QCOMPARE(calls.mid(failed, 4), (QStringList{"read", "detect", "readDebug", "close"}));
    QCOMPARE(adapter.calls[static_cast<size_t>(failed) + 3].handle,
             FakeAdapterLibrary::handleOf(5));
    // Three opens that failed, the fourth that worked, all of instance 5.
    QCOMPARE(calls.mid(failed + 4, 5), (QStringList{"open", "open", "open", "open", "read"}));
    for (qsizetype k = failed + 4; k < failed + 8; ++k) {
        QCOMPARE(adapter.calls[static_cast<size_t>(k)].a, 5u);
    }
    QCOMPARE(adapter.last(QStringLiteral("read")).handle, FakeAdapterLibrary::handleOf(5));
    QCOMPARE(adapter.count(QStringLiteral("close")), 2);
    QVERIFY2(outageSeconds(watched.err, 1) >= 0, qPrintable(watched.err));
}

// Two bridges on the bench: the one watched, serial B-1 at instance 5, is
// unplugged; while it is away the other bridge takes instance 5, and B-1
// comes back as instance 6. The watch opens B-1 by its serial every time,
// never instance 5, so it never reads the other bridge's board.
void tst_Commands::adapterNamedBySerialIsOpenedAgainBySerial() {
    FakeAdapterLibrary adapter;
    adapter.answering = {5};
    adapter.serials = {{QStringLiteral("B-1"), 5}, {QStringLiteral("B-2"), 7}};
    adapter.readData = kRegisters;
    bool unplugged = false;
    int failedOpens = 0;
    adapter.onCall = [&] {
        const AdapterCall &call = adapter.calls.back();
        if (call.function == QLatin1String("read") && adapter.count(QStringLiteral("read")) == 2) {
            unplugged = true;
            adapter.serials = {{QStringLiteral("B-2"), 5}};
            adapter.detectValue = 0;
            adapter.readResult = -1;
        } else if (call.function == QLatin1String("openSerial") && unplugged &&
                   ++failedOpens == 3) {
            adapter.serials = {{QStringLiteral("B-2"), 5}, {QStringLiteral("B-1"), 6}};
            adapter.answering = {5, 6};
            adapter.detectValue = 1;
            adapter.readResult.reset();
        }
    };
    const Watched watched = watch(adapter, {"--serial", "B-1", "--count", "4", "--csv", "-"});
    QCOMPARE(watched.status, 0);
    QCOMPARE(events(watched.out), (QStringList{"start", "lost", "back", "stop"}));
    QCOMPARE(adapter.count(QStringLiteral("open")), 0);
    QCOMPARE(adapter.count(QStringLiteral("openSerial")), 5);
    for (const AdapterCall &call : adapter.calls) {
        if (call.function == QLatin1String("openSerial")) {
            QCOMPARE(call.serial, QStringLiteral("B-1"));
        }
    }
    QCOMPARE(adapter.last(QStringLiteral("read")).handle, FakeAdapterLibrary::handleOf(6));

    // The lines name the adapter by its serial: its instance is not known.
    const Watched told = [&] {
        FakeAdapterLibrary gone;
        gone.serials = {{QStringLiteral("B-1"), 0}};
        gone.readData = kRegisters;
        gone.onCall = [&gone] {
            if (gone.count(QStringLiteral("read")) == 1 && gone.detectValue == 1) {
                gone.detectValue = 0;
                gone.readResult = -1;
            }
        };
        return watch(gone, {"--serial", "B-1", "--count", "2", "--stop-on-error"});
    }();
    QCOMPARE(told.status, 3);
    QCOMPARE(told.err, QStringLiteral("lnc-reg: the adapter with serial B-1 went away during the "
                                      "read: plug it back in and run lnc-reg again\n"));
    QVERIFY(!told.out.contains(QLatin1String("instance")));
}

// An adapter that never comes back: one line, one row, however many
// intervals pass; a signal ends the watch, the outage counted, with the
// status of a watch that ended in an outage.
void tst_Commands::failureThatLastsIsToldOnce() {
    const QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    FakeAdapterLibrary adapter;
    adapter.readData = kRegisters;
    adapter.onCall = [&adapter] {
        if (adapter.count(QStringLiteral("read")) == 1 && adapter.detectValue == 1) {
            adapter.answering.clear();
            adapter.detectValue = 0;
            adapter.readResult = -1;
        }
        if (adapter.count(QStringLiteral("open")) == 30) {
            std::raise(SIGINT);
        }
    };
    const Watched watched = watch(adapter, {"--csv", csv});
    QCOMPARE(watched.status, kExitOutage);
    QCOMPARE(adapter.count(QStringLiteral("open")), 30);
    const QStringList out = lines(watched.out);
    QCOMPARE(out.size(), 2);
    QVERIFY2(out[1].contains(QLatin1String("  adapter lost: adapter instance 0 went away during "
                                           "the read: plug it back in")) &&
                 !out[1].contains(QLatin1String("run lnc-reg again")),
             qPrintable(out[1]));
    QString summary = watched.err;
    QVERIFY2(summary.endsWith(QLatin1String(" s in all, still going at the end\n")),
             qPrintable(summary));
    QVERIFY2(outageSeconds(summary.remove(QLatin1String(", still going at the end")), 1) >= 0,
             qPrintable(watched.err));

    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList rows = lines(QString::fromUtf8(file.readAll()));
    QCOMPARE(events(rows.join(QLatin1Char('\n'))), (QStringList{"start", "lost", "stop"}));
    // No values while the adapter is away, to the end.
    const int columns = static_cast<int>(rows[0].count(QLatin1Char(',')));
    for (const QString &row : {rows[2], rows[3]}) {
        QCOMPARE(row.count(QLatin1Char(',')), columns);
        QVERIFY2(row.section(QLatin1Char(','), 2).remove(QLatin1Char(',')).isEmpty(),
                 qPrintable(row));
    }
}

// The board falls silent, then the adapter goes, then the adapter opens
// but the board is still silent: two lines (the second for the adapter),
// no third; one outage.
void tst_Commands::changeOfKindIsOneLineMore() {
    FakeAdapterLibrary adapter;
    adapter.readData = kRegisters;
    int step = 0;
    adapter.onCall = [&] {
        const QString function = adapter.calls.back().function;
        const int reads = adapter.count(QStringLiteral("read"));
        if (step == 0 && function == QLatin1String("read") && reads == 1) {
            adapter.readResult = -1; // board silent from read 2
            step = 1;
        } else if (step == 1 && function == QLatin1String("read") && reads == 3) {
            adapter.detectValue = 0; // read 4: the adapter has gone
            adapter.answering.clear();
            step = 2;
        } else if (step == 2 && function == QLatin1String("open") &&
                   adapter.count(QStringLiteral("open")) == 4) {
            adapter.detectValue = 1; // open 5 works, the board still silent
            adapter.answering = {0};
            step = 3;
        } else if (step == 3 && function == QLatin1String("read") && reads == 7) {
            adapter.readResult.reset(); // read 8 answers
            step = 4;
        }
    };
    const Watched watched = watch(adapter, {"--count", "3"});
    QCOMPARE(watched.status, 0);
    QCOMPARE(step, 4);
    const QStringList out = lines(watched.out);
    QCOMPARE(out.size(), 5);
    QVERIFY2(out[1].contains(QLatin1String("  board not answering: ")), qPrintable(out[1]));
    QVERIFY2(out[2].contains(QLatin1String("  adapter lost: ")), qPrintable(out[2]));
    QVERIFY2(out[3].endsWith(QLatin1String("  board back")), qPrintable(out[3]));
    QVERIFY2(outageSeconds(watched.err, 1) >= 0, qPrintable(watched.err));
}

// Two outages: counted apart, their times added; never more than the
// watch lasted.
void tst_Commands::outageTimeIsSummed() {
    FakeAdapterLibrary adapter;
    adapter.readData = kRegisters;
    adapter.onCall = [&adapter] {
        if (adapter.calls.back().function != QLatin1String("read")) {
            return;
        }
        // Reads 3-4 and 7-9 fail.
        const int next = adapter.count(QStringLiteral("read")) + 1;
        const bool silent = (next >= 3 && next <= 4) || (next >= 7 && next <= 9);
        adapter.readResult = silent ? std::optional<int32_t>(-1) : std::nullopt;
    };
    QElapsedTimer timer;
    timer.start();
    const Watched watched = watch(adapter, {"--count", "6", "--interval", "5ms"});
    const double elapsed = static_cast<double>(timer.elapsed()) / 1000.0;
    QCOMPARE(watched.status, 0);
    QCOMPARE(adapter.count(QStringLiteral("read")), 11);
    const double seconds = outageSeconds(watched.err, 2);
    // Each outage spans at least the wait to the read that came back.
    QVERIFY2(seconds > 0.0 && seconds <= elapsed + 0.001, qPrintable(watched.err));
    QCOMPARE(watched.out.count(QLatin1String("  board back")), 2);
}

// An event's object says which; ordinary objects are as before.
void tst_Commands::jsonMarksTheEvents() {
    FakeAdapterLibrary adapter;
    silenceBoard(adapter, 2, 4);
    const Watched watched = watch(adapter, {"--count", "3", "--json"});
    QCOMPARE(watched.status, 0);
    const QStringList out = lines(watched.out);
    QCOMPARE(out.size(), 4);
    std::vector<QJsonObject> objects;
    for (const QString &line : out) {
        objects.push_back(QJsonDocument::fromJson(line.toUtf8()).object());
    }
    QVERIFY(!objects[0].contains(QStringLiteral("event")));
    QVERIFY(objects[0].contains(QStringLiteral("fields")));
    QCOMPARE(objects[1].value(QStringLiteral("event")).toString(), QStringLiteral("lost"));
    QVERIFY(objects[1]
                .value(QStringLiteral("reason"))
                .toString()
                .startsWith(QLatin1String("board not answering: the read of the lnc310")));
    QVERIFY(!objects[1].contains(QStringLiteral("fields")));
    QCOMPARE(objects[2].value(QStringLiteral("event")).toString(), QStringLiteral("back"));
    QCOMPARE(objects[3].value(QStringLiteral("event")).toString(), QStringLiteral("stop"));
    for (QJsonObject object : {objects[2], objects[3]}) {
        object.remove(QStringLiteral("event"));
        object.remove(QStringLiteral("time"));
        QJsonObject first = objects[0];
        first.remove(QStringLiteral("time"));
        QCOMPARE(object, first);
    }
}

void tst_Commands::stopOnErrorEndsAtTheFirstFailure_data() {
    QTest::addColumn<int>("detect");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("board silent") << 1 << 4
                                  << "lnc-reg: the read of the lnc310 registers at I2C address "
                                     "0x10 on adapter instance 0 was not answered: check that "
                                     "the board is connected and powered\n";
    QTest::newRow("adapter gone") << 0 << 3
                                  << "lnc-reg: adapter instance 0 went away during the read: plug "
                                     "it back in and run lnc-reg again\n";
}

void tst_Commands::stopOnErrorEndsAtTheFirstFailure() {
    QFETCH(int, detect);
    QFETCH(int, status);
    QFETCH(QString, error);
    FakeAdapterLibrary adapter;
    silenceBoard(adapter, 3, 100);
    adapter.detectValue = detect;
    const Watched watched = watch(adapter, {"--count", "10", "--stop-on-error", "--csv", "-"});
    QCOMPARE(watched.status, status);
    QCOMPARE(watched.err, error);
    QCOMPARE(adapter.count(QStringLiteral("read")), 3);
    QCOMPARE(events(watched.out), QStringList{"start"});
}

// A file of rows is appended to only under this chip's header of this
// format; anything else is refused before the adapter is touched.
void tst_Commands::appendsOnlyUnderItsOwnHeader() {
    const QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    FakeAdapterLibrary adapter;
    adapter.readData = kRegisters;
    QCOMPARE(watch(adapter, {"--count", "1", "--csv", csv}).status, 0);
    QCOMPARE(watch(adapter, {"--count", "1", "--csv", csv}).status, 0);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(events(QString::fromUtf8(file.readAll())),
             (QStringList{"start", "stop", "start", "stop"}));
    file.close();

    for (const QByteArray &header : {QByteArray("time,SR1,SR2,SR3,SR4,changed\n"),
                                     csvHeader(findChip(u"lnc820")->tool).toUtf8() + '\n'}) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(header + "2026-12-14T08:00:00.000Z,0x1A\n");
        file.close();
        FakeAdapterLibrary untouched;
        const Watched watched = watch(untouched, {"--count", "1", "--csv", csv});
        QCOMPARE(watched.status, 2);
        QCOMPARE(watched.err, QStringLiteral("lnc-reg: %1 has another header (another chip, or an "
                                             "older lnc-reg): give a new file\n")
                                  .arg(csv));
        QVERIFY(untouched.calls.empty());
    }
}

void tst_Commands::endStatusTellsWhetherTheWatchEndedReading_data() {
    QTest::addColumn<QList<int>>("failing"); // the reads that fail, of eight
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("summary"); // standard error, as a pattern

    QTest::newRow("reading to the end") << QList<int>{} << 0 << "^$";
    QTest::newRow("back before the end")
        << QList<int>{2, 3} << 0 << "^lnc-reg: 1 outage, \\d+\\.\\d+ s in all\n$";
    QTest::newRow("board silent at the end")
        << QList<int>{3, 4, 5, 6, 7, 8} << int{kExitOutage}
        << "^lnc-reg: 1 outage, \\d+\\.\\d+ s in all, still going at the end\n$";
    QTest::newRow("two outages, the last still going")
        << QList<int>{2, 5, 6, 7, 8} << int{kExitOutage}
        << "^lnc-reg: 2 outages, \\d+\\.\\d+ s in all, the last still going at the end\n$";
}

// A watch ended by a signal during its eighth read: 0 when that read
// answered, the status of its own when the watch ended inside an outage,
// whatever came before.
void tst_Commands::endStatusTellsWhetherTheWatchEndedReading() {
    QFETCH(QList<int>, failing);
    QFETCH(int, status);
    QFETCH(QString, summary);
    FakeAdapterLibrary adapter;
    adapter.readData = kRegisters;
    adapter.onCall = [&adapter, &failing] {
        if (adapter.calls.back().function != QLatin1String("read")) {
            return;
        }
        const int reads = adapter.count(QStringLiteral("read"));
        if (reads == 8) {
            std::raise(SIGINT);
        }
        adapter.readResult =
            failing.contains(reads + 1) ? std::optional<int32_t>(-1) : std::nullopt;
    };
    const Watched watched = watch(adapter, {});
    QCOMPARE(adapter.count(QStringLiteral("read")), 8);
    QCOMPARE(watched.status, status);
    QVERIFY2(QRegularExpression(summary).match(watched.err).hasMatch(), qPrintable(watched.err));
}

// A board that answers with other index bits than the chip's is another
// chip, or no chip at all: a watch takes it as the board not answering and
// rides through it; at the start, or with --stop-on-error, it ends with the
// status of its own.
void tst_Commands::wrongChipIsTheBoardNotAnswering() {
    // A two-register chip answers the four-byte read from its SR1 again.
    const std::vector<uint8_t> twoRegisters{0x00, 0x80, 0x00, 0x80};
    const QString told =
        QStringLiteral("the board at I2C address 0x10 on adapter instance 0 does not answer as "
                       "lnc310: SR2 reads 0x80, with index bits that name no register of lnc310; "
                       "the index bits fit lnc510 or lnc710: if that is the board's chip, name it "
                       "instead of lnc310");
    FakeAdapterLibrary adapter;
    adapter.readData = kRegisters;
    adapter.onCall = [&adapter, &twoRegisters] {
        if (adapter.calls.back().function != QLatin1String("read")) {
            return;
        }
        const int next = adapter.count(QStringLiteral("read")) + 1;
        adapter.readData = next == 2 || next == 3 ? twoRegisters : kRegisters;
    };
    const Watched watched = watch(adapter, {"--count", "3"});
    QCOMPARE(watched.status, 0);
    const QStringList out = lines(watched.out);
    QCOMPARE(out.size(), 4);
    QVERIFY2(out[1].endsWith(QStringLiteral("  board not answering: ") + told), qPrintable(out[1]));
    QVERIFY2(out[2].endsWith(QLatin1String("  board back")), qPrintable(out[2]));
    QCOMPARE(out[3].mid(24), out[0].mid(24));
    // The handle is kept, as for a silent board.
    QCOMPARE(adapter.count(QStringLiteral("open")), 1);

    for (const QStringList &options :
         {QStringList{"--count", "3"}, QStringList{"--count", "3", "--stop-on-error"}}) {
        FakeAdapterLibrary other;
        other.readData = twoRegisters;
        const bool fromTheStart = !options.contains(QStringLiteral("--stop-on-error"));
        if (!fromTheStart) {
            other.readData = kRegisters;
            other.onCall = [&other, &twoRegisters] {
                if (other.count(QStringLiteral("read")) == 1) {
                    other.readData = twoRegisters;
                }
            };
        }
        const Watched ended = watch(other, options);
        QCOMPARE(ended.status, kExitWrongChip);
        QCOMPARE(ended.err, QStringLiteral("lnc-reg: ") + told + QLatin1Char('\n'));
        QCOMPARE(other.count(QStringLiteral("close")), 1);
    }
}

// set and load compare what they wrote with what reads back: a chip that did
// not keep a field ends with status 1, saying which.
void tst_Commands::loadReportsAFieldTheChipDidNotKeep() {
    const QTemporaryDir dir;
    const QString preset = dir.filePath(QStringLiteral("p.json"));
    QFile file(preset);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"format": 1, "chip": "lnc310", "fields": {"DCL": 1, "EN": 1}})");
    file.close();
    FakeAdapterLibrary adapter;
    adapter.readData = kRegisters; // a board that keeps nothing written
    const ParsedArguments parsed = parseArguments({"lnc310", "load", preset});
    QCOMPARE(parsed.error, QString());
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    QCOMPARE(runCommand(parsed.request, adapter, outStream, errStream), int{kExitMismatch});
    errStream.flush();
    QCOMPARE(adapter.count(QStringLiteral("write")), 1);
    QVERIFY2(err.startsWith(QLatin1String("lnc-reg: read back not as written: DCL=0 (wrote 1), "
                                          "EN=0 (wrote 1);")),
             qPrintable(err));
    QCOMPARE(err.count(QLatin1Char('\n')), 1);
}

QTEST_GUILESS_MAIN(tst_Commands)
#include "tst_commands.moc"
