// The built lnc-reg against the simulated adapter and evaluation board. Each
// run is a process of its own, so each gets its own simulator settings; the
// library is found as in use, beside bin/ in the build tree, with nothing in
// LD_LIBRARY_PATH. The simulator's trace shows what reached the bus.
#include "fifo_writer.h"
#include "program_run.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>
#include <array>
#include <csignal>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Run = ProgramRun;

// One byte more than a preset file may hold.
constexpr qsizetype kOverAMebibyte = 1024 * 1024 + 1;

QProcessEnvironment environment(const QStringList &settings) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    for (const QString &key : env.keys()) {
        if (key.startsWith(QLatin1String("QUILLON_SIM_"))) {
            env.remove(key);
        }
    }
    for (const QString &setting : settings) {
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    }
    return env;
}

Run run(const QStringList &arguments, const QStringList &settings = {},
        const QString &program = QStringLiteral(LNC_REG_PATH)) {
    return runProgram(program, arguments, environment(settings));
}

QString readFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// The data bytes of every I2C write in a trace, one string per write.
QStringList tracedWrites(const QString &trace) {
    QStringList writes;
    static const QRegularExpression write(QStringLiteral("QUIL_WriteI2c\\(.*\\| ([0-9A-F ]+)\\)"));
    for (const QString &line : trace.split(QLatin1Char('\n'))) {
        if (const auto match = write.match(line); match.hasMatch()) {
            writes << match.captured(1).trimmed();
        }
    }
    return writes;
}

// The rows of the CSV file at `path` as Python's csv module reads them, the
// reader a script or a notebook would use; empty when python3 is missing.
QList<QStringList> pythonCsvRows(const QString &path) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        return {};
    }
    QProcess process;
    process.start(python,
                  {QStringLiteral("-c"),
                   QStringLiteral("import csv, json, sys\n"
                                  "with open(sys.argv[1], newline='') as f:\n"
                                  "    print(json.dumps(list(csv.reader(f, strict=True))))\n"),
                   path});
    if (!process.waitForFinished(20'000) || process.exitCode() != 0) {
        return {};
    }
    QList<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(process.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray()) {
            cells << cell.toString();
        }
        rows << cells;
    }
    return rows;
}

// The rows whose event column holds `event`.
int rowsOfEvent(const QList<QStringList> &rows, const QString &event) {
    return static_cast<int>(
        std::count_if(rows.begin() + 1, rows.end(),
                      [&event](const QStringList &row) { return row.value(1) == event; }));
}

// "lnc-reg: 1 outage, 0.004 s in all" and the like.
const QRegularExpression kOneOutage(QStringLiteral("^lnc-reg: 1 outage, \\d+\\.\\d+ s in all\\n$"));

} // namespace

class tst_LncRegProgram : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QVERIFY(dir_.isValid());
        QFile::remove(trace());
    }

    void showPrintsRegistersAndFields_data();
    void showPrintsRegistersAndFields();
    void showJson();
    void showBySerialShowsTheSerial();
    void watchJsonPrintsOneObjectALine();
    void setWritesAllRegistersAndReadsBack();
    void simulatedBoardKeepsItsRegistersBetweenRuns();
    void concurrentSetsKeepEveryBit();
    void boardStateThatIsNotAFileIsLeftAsItIs_data();
    void boardStateThatIsNotAFileIsLeftAsItIs();
    void statusFlagsAreLeftToTheChip();
    void writeSendsTheByteAsGiven_data();
    void writeSendsTheByteAsGiven();
    void verboseTellsEveryTransfer();
    void dryRunSendsNothing_data();
    void dryRunSendsNothing();
    void savedPresetLoadsBack();
    void presetSavedIntoANamedPipe();
    void presetFromStandardInput();
    void wrongChipIsRecognised_data();
    void wrongChipIsRecognised();
    void watchCountAndCsv();
    void csvToStandardOutput();
    void secondWatchOnANewCsvWritesNoHeader();
    void watchRidesThroughAnUnplug();
    void watchRidesThroughManyOutages();
    void watchBySerialOpensTheSerialAgain();
    void stopOnErrorEndsAtAnUnplug();
    void adapterThatStaysAwayEndsAtASignal();
    void plotDrawsAWatchLog();
    void plotRefusesBadLogs_data();
    void plotRefusesBadLogs();
    void plotDrawsALogCutShortWithAWarning();
    void plotLanesByDefaultAndAll();
    void exportReadsBackInSigrok();
    void summaryOfAWatchLog();
    void inputsThatAreNoFilesAreRefused();
    void everyEndingSignalClosesTheAdapter_data();
    void everyEndingSignalClosesTheAdapter();
    void outputThatCannotBeWrittenIsAnError_data();
    void outputThatCannotBeWrittenIsAnError();
    void watchEndsQuietlyWhenItsReaderGoes();
    void listsTheInstancesThatAnswer();
    void errorExits_data();
    void errorExits();
    void failureLineCarriesTheLibrarysReason_data();
    void failureLineCarriesTheLibrarysReason();
    void bridgeLibraryFailureIsOneLine();
    void namedBusThatIsNotThereIsNamed_data();
    void namedBusThatIsNotThereIsNamed();
    void badArgumentsNeverReachTheBus_data();
    void badArgumentsNeverReachTheBus();
    void badPresetsNeverReachTheBus_data();
    void badPresetsNeverReachTheBus();
    void libraryOrFunctionMissing();
    void brokenLibrariesInTheSearchPath_data();
    void brokenLibrariesInTheSearchPath();
    void libraryPassedOverIsSaid();
    void helpAndVersion_data();
    void helpAndVersion();
    void completionScript_data();
    void completionScript();
    void completionInAnInteractiveBash_data();
    void completionInAnInteractiveBash();

private:
    QString trace() const { return dir_.filePath(QStringLiteral("trace.log")); }
    QString traceSetting() const { return QStringLiteral("QUILLON_SIM_TRACE=") + trace(); }

    QTemporaryDir dir_;
};

void tst_LncRegProgram::showPrintsRegistersAndFields_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("status"); // QUILLON_SIM_STATUS
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("lnc820 with an over-temperature flag")
        << "lnc820"
        << "SR1=0x12"
        << QStringList{
               "lnc820 on adapter instance 0",
               "SR1  0x12  18  SR1H=0 SR1M=0 SR1L=0 OTF=1 CABF=0 OUVF=0 OLF=1 BCF=0",
               "SR2  0x20  32  SR2H=0 SR2M=0 SR2L=1 ENT=0 MSEL=0 TTH=0 SP22=0 SP21=0",
               "SR3  0x40  64  SR3H=0 SR3M=1 SR3L=0 DCL=0 VSPEN=0 ISELR=0 ISELH=0 ISELL=0",
               "SR4  0x60  96  SR4H=0 SR4M=1 SR4L=1 EN=0 SP44=0 SP43=0 VTOP=0 VBOT=0",
               "SR5  0x82 130  SR5H=1 SR5M=0 SR5L=0 OTF2=0 CABF2=0 OUVF2=0 OLF2=1 BCF2=0",
               "SR6  0xA0 160  SR6H=1 SR6M=0 SR6L=1 ENT2=0 MSEL2=0 TTH2=0 SP62=0 SP61=0",
               "SR7  0xC0 192  SR7H=1 SR7M=1 SR7L=0 DCL2=0 VSPEN2=0 ISELR2=0 ISELH2=0 ISELL2=0",
               "SR8  0xE0 224  SR8H=1 SR8M=1 SR8L=1 EN2=0 SP84=0 SP83=0 VTOP2=0 VBOT2=0",
           };
    // SR3 bit 2 and SR4 bits 3 and 2 have no field name on this chip.
    QTest::newRow("lnc310 cable fault")
        << "lnc310"
        << "SR1=0x0A"
        << QStringList{
               "lnc310 on adapter instance 0",
               "SR1  0x0A  10  SR1H=0 SR1M=0 SR1L=0 OTF=0 CABF=1 OUVF=0 OLF=1 BCF=0",
               "SR2  0x20  32  SR2H=0 SR2M=0 SR2L=1 ENT=0 MSEL=0 TTH=0 SP22=0 SP21=0",
               "SR3  0x40  64  SR3H=0 SR3M=1 SR3L=0 DCL=0 VSPEN=0 ISELH=0 ISELL=0",
               "SR4  0x60  96  SR4H=0 SR4M=1 SR4L=1 EN=0 VTOP=0 VBOT=0",
           };
    QTest::newRow("lnc710 overload on SR2")
        << "lnc710"
        << "SR2=0x01"
        << QStringList{
               "lnc710 on adapter instance 0",
               "SR1  0x00   0  SR1=0 DCL=0 ISEL1=0 ENT1=0 LLC1=0 VSEL1=0 EN1=0 OLF1=0",
               "SR2  0x81 129  SR2=1 ISEL2=0 ENT2=0 LLC2=0 VSEL2=0 EN2=0 OTF=0 OLF2=1",
           };
}

void tst_LncRegProgram::showPrintsRegistersAndFields() {
    QFETCH(QString, chip);
    QFETCH(QString, status);
    QFETCH(QStringList, lines);
    const Run result =
        run({chip, QStringLiteral("show")}, {QStringLiteral("QUILLON_SIM_STATUS=") + status});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void tst_LncRegProgram::showJson() {
    const Run result =
        run({QStringLiteral("--instance"), QStringLiteral("5"), QStringLiteral("lnc820"),
             QStringLiteral("show"), QStringLiteral("--json")},
            {QStringLiteral("QUILLON_SIM_INSTANCES=2,5"),
             QStringLiteral("QUILLON_SIM_STATUS=SR5=0x06")});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out.count(QLatin1Char('\n')), 1);
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(result.out.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(object.value(QStringLiteral("chip")).toString(), QStringLiteral("lnc820"));
    QCOMPARE(object.value(QStringLiteral("instance")).toInt(), 5);
    const QJsonObject registers = object.value(QStringLiteral("registers")).toObject();
    QCOMPARE(registers.size(), 8);
    QCOMPARE(registers.value(QStringLiteral("SR5")).toInt(), 0x86);
    QCOMPARE(registers.value(QStringLiteral("SR8")).toInt(), 0xE0);
    const QJsonObject fields = object.value(QStringLiteral("fields")).toObject();
    QCOMPARE(fields.size(), 64); // every bit of this chip has a name
    QCOMPARE(fields.value(QStringLiteral("OUVF2")).toInt(), 1);
    QCOMPARE(fields.value(QStringLiteral("OLF2")).toInt(), 1);
    QCOMPARE(fields.value(QStringLiteral("OTF2")).toInt(), 0);
    QCOMPARE(fields.value(QStringLiteral("SR5H")).toInt(), 1);
}

// Opened by its serial, the adapter is told by its serial: its instance is
// not known to lnc-reg, so neither the text nor the JSON shows one.
void tst_LncRegProgram::showBySerialShowsTheSerial() {
    const QStringList settings{QStringLiteral("QUILLON_SIM_INSTANCES=0,3"), traceSetting()};
    const Run shown = run({"--serial", "SIM-0003", "lnc820", "show"}, settings);
    QCOMPARE(shown.err, QString());
    QCOMPARE(shown.status, 0);
    QVERIFY2(
        shown.out.startsWith(QLatin1String("lnc820 on the adapter with serial SIM-0003\nSR1 ")),
        qPrintable(shown.out));
    QVERIFY(!shown.out.contains(QLatin1String("instance")));
    const QString trace = readFile(this->trace());
    QVERIFY2(trace.contains(QLatin1String(
                 "QUIL_OpenDeviceBySerialId(name=\"Quillon\", serial=\"SIM-0003\") -> 0x5103")),
             qPrintable(trace));
    QVERIFY(!trace.contains(QLatin1String("QUIL_OpenDeviceInstance(")));

    const Run json = run({"lnc820", "show", "--json", "--serial=SIM-0003"}, settings);
    QCOMPARE(json.err, QString());
    QCOMPARE(json.status, 0);
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(object.value(QStringLiteral("serial")).toString(), QStringLiteral("SIM-0003"));
    QVERIFY(!object.contains(QStringLiteral("instance")));
    QCOMPARE(object.value(QStringLiteral("registers")).toObject().size(), 8);
}

void tst_LncRegProgram::watchJsonPrintsOneObjectALine() {
    const QStringList settings{QStringLiteral("QUILLON_SIM_STATUS=SR1=0x1A")};
    const Run shown =
        run({QStringLiteral("lnc310"), QStringLiteral("show"), QStringLiteral("--json")}, settings);
    QCOMPARE(shown.status, 0);
    const QJsonObject show = QJsonDocument::fromJson(shown.out.toUtf8()).object();
    QCOMPARE(show.value(QStringLiteral("format")).toInt(), 1);

    const Run watched =
        run({QStringLiteral("lnc310"), QStringLiteral("watch"), QStringLiteral("--json"),
             QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--interval"),
             QStringLiteral("1ms")},
            settings);
    QCOMPARE(watched.err, QString());
    QCOMPARE(watched.status, 0);
    // A steady board: the starting state, then the stop with the same
    // values, each one object on one line.
    const QStringList lines = watched.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(watched.out.endsWith(QLatin1Char('\n')));
    for (const QString &line : lines) {
        QJsonParseError error;
        QJsonObject object = QJsonDocument::fromJson(line.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        static const QRegularExpression utc(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));
        const QString time = object.take(QStringLiteral("time")).toString();
        QVERIFY2(utc.match(time).hasMatch(), qPrintable(time));
        const QString event = object.take(QStringLiteral("event")).toString();
        QCOMPARE(event, line == lines.last() ? QStringLiteral("stop") : QString());
        QCOMPARE(object, show);
    }
}

void tst_LncRegProgram::setWritesAllRegistersAndReadsBack() {
    const Run result =
        run({QStringLiteral("lnc820"), QStringLiteral("set"), QStringLiteral("DCL=1"),
             QStringLiteral("en2=1"), QStringLiteral("VSPEN2=1")},
            {traceSetting()});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.status, 0);
    QVERIFY(result.out.contains(
        QLatin1String("\nSR3  0x50  80  SR3H=0 SR3M=1 SR3L=0 DCL=1 VSPEN=0 ISELR=0")));
    QVERIFY(result.out.contains(QLatin1String("\nSR7  0xC8 200 ")));
    QVERIFY(result.out.contains(QLatin1String("\nSR8  0xF0 240  SR8H=1 SR8M=1 SR8L=1 EN2=1 ")));
    // One write of all eight registers, each under its own index bits, the
    // rest as they were read; then a read that found them there.
    const QString log = readFile(trace());
    QCOMPARE(tracedWrites(log), QStringList{QStringLiteral("02 20 50 60 82 A0 C8 F0")});
    QCOMPARE(log.count(QLatin1String("QUIL_ReadI2c(")), 2);
    QVERIFY(log.contains(QLatin1String("QUIL_CloseDeviceInstance(")));
}

// With QUILLON_SIM_STATE the simulated board keeps what one run set for the
// next, as a powered board on the bench does; without it, each run starts
// from the power-on state.
void tst_LncRegProgram::simulatedBoardKeepsItsRegistersBetweenRuns() {
    const QString state =
        QStringLiteral("QUILLON_SIM_STATE=") + dir_.filePath(QStringLiteral("board"));
    const Run set =
        run({QStringLiteral("lnc820"), QStringLiteral("set"), QStringLiteral("EN=1")}, {state});
    QCOMPARE(set.err, QString());
    QCOMPARE(set.status, 0);

    const QString enabled = QStringLiteral("\nSR4  0x70 112  SR4H=0 SR4M=1 SR4L=1 EN=1 ");
    const Run shown = run({QStringLiteral("lnc820"), QStringLiteral("show")}, {state});
    QCOMPARE(shown.err, QString());
    QCOMPARE(shown.status, 0);
    QVERIFY2(shown.out.contains(enabled), qPrintable(shown.out));

    const Run fresh = run({QStringLiteral("lnc820"), QStringLiteral("show")});
    QCOMPARE(fresh.status, 0);
    QVERIFY2(fresh.out.contains(QLatin1String("\nSR4  0x60  96  SR4H=0 SR4M=1 SR4L=1 EN=0 ")),
             qPrintable(fresh.out));
}

// Two set runs at once on one board state file, pair after pair: the one
// that comes second waits for the first to have saved its write, and writes
// on top of its bit, never over it.
void tst_LncRegProgram::concurrentSetsKeepEveryBit() {
    const QString state = dir_.filePath(QStringLiteral("pairs.state"));
    const QProcessEnvironment env = environment({QStringLiteral("QUILLON_SIM_STATE=") + state});
    const std::array<QString, 2> fields{QStringLiteral("EN=1"), QStringLiteral("DCL=1")};
    for (int pair = 0; pair < 50; ++pair) {
        QFile::remove(state);
        std::array<QProcess, 2> sets;
        for (size_t k = 0; k < sets.size(); ++k) {
            sets[k].setProcessEnvironment(env);
            sets[k].start(QStringLiteral(LNC_REG_PATH),
                          {QStringLiteral("lnc820"), QStringLiteral("set"), fields[k]});
        }
        for (QProcess &set : sets) {
            QVERIFY(set.waitForFinished(20'000));
            QCOMPARE(set.readAllStandardError(), QByteArray());
            QCOMPARE(set.exitCode(), 0);
        }
        // SR3 with DCL (bit 4), SR4 with EN (bit 4).
        QVERIFY2(
            readFile(state).endsWith(QLatin1String("\ninstance0.chip8=00 20 50 70 80 A0 C0 E0\n")),
            qPrintable(QStringLiteral("pair %1:\n").arg(pair) + readFile(state)));
    }
}

void tst_LncRegProgram::boardStateThatIsNotAFileIsLeftAsItIs_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a device") << "device";
    QTest::newRow("a symbolic link") << "symbolic link";
}

// QUILLON_SIM_STATE naming a node of /dev/zero's device, or a link to a
// file: the set is made, one warning says why the state is not kept, and
// the node stays a node, the link a link to a file that keeps its text.
void tst_LncRegProgram::boardStateThatIsNotAFileIsLeftAsItIs() {
    QFETCH(QString, kind);
    const QString path = dir_.filePath(QStringLiteral("state-") + kind.section(' ', -1));
    const QString target = dir_.filePath(QStringLiteral("target.txt"));
    QFile::remove(path);
    if (kind == QLatin1String("device")) {
        if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 5)) != 0) {
            QSKIP("this machine does not let the test make a device node");
        }
    } else {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a board state\n") == 18);
        file.close();
        QVERIFY(QFile::link(target, path));
    }
    const Run set = run({QStringLiteral("lnc820"), QStringLiteral("set"), QStringLiteral("EN=1")},
                        {QStringLiteral("QUILLON_SIM_STATE=") + path});
    QCOMPARE(set.status, 0);
    QCOMPARE(set.err, QStringLiteral("quillon-sim: warning: board state QUILLON_SIM_STATE=\"%1\": "
                                     "it is a %2, not a regular file; it is left as it is and "
                                     "nothing is saved to it; the boards start in their power-on "
                                     "state\n")
                          .arg(path, kind));
    struct stat info {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
    if (kind == QLatin1String("device")) {
        QVERIFY(S_ISCHR(info.st_mode));
        QCOMPARE(info.st_rdev, makedev(1, 5));
    } else {
        QVERIFY(S_ISLNK(info.st_mode));
        QCOMPARE(readFile(target), QStringLiteral("not a board state\n"));
    }
}

void tst_LncRegProgram::statusFlagsAreLeftToTheChip() {
    // The lnc820 window edits OTF, but the chip reports over-temperature
    // itself: set refuses it before anything is sent, and write keeps the
    // flags as the chip reads them, so neither reports a mismatch.
    const Run refused = run({QStringLiteral("lnc820"), QStringLiteral("set"),
                             QStringLiteral("OTF=1"), QStringLiteral("DCL=1")},
                            {traceSetting()});
    QCOMPARE(refused.status, 2);
    QCOMPARE(refused.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(refused.err.contains(
                 QLatin1String("OTF is a status flag the chip sets; it cannot be written")),
             qPrintable(refused.err));
    QVERIFY(!readFile(trace()).contains(QLatin1String("QUIL_WriteI2c(")));

    // write refuses a byte that sets a flag, as set refuses the flag.
    const Run flagWritten =
        run({QStringLiteral("lnc820"), QStringLiteral("write"), QStringLiteral("SR1=0x1A")},
            {traceSetting()});
    QCOMPARE(flagWritten.status, 2);
    QVERIFY2(flagWritten.err.contains(QLatin1String("OTF is a status flag the chip sets; it cannot "
                                                    "be written (SR1=0x1A sets it)")),
             qPrintable(flagWritten.err));
    QVERIFY(!QFile::exists(trace()));

    // With its flags clear the byte goes out as given; the chip keeps the
    // flags it reports (SR1 0x1A, SR5's OLF2), and they are no mismatch.
    const Run written = run({QStringLiteral("lnc820"), QStringLiteral("write"),
                             QStringLiteral("SR1=0x00"), QStringLiteral("SR5=0x80")},
                            {QStringLiteral("QUILLON_SIM_STATUS=SR1=0x1A"), traceSetting()});
    QCOMPARE(written.status, 0);
    QVERIFY2(written.err.isEmpty(), qPrintable(written.err));
    QCOMPARE(tracedWrites(readFile(trace())),
             QStringList{QStringLiteral("00 20 40 60 80 A0 C0 E0")});
    QVERIFY2(written.out.contains(QLatin1String("\nSR1  0x1A  26 ")), qPrintable(written.out));
    QVERIFY2(written.out.contains(QLatin1String("\nSR5  0x82 130 ")), qPrintable(written.out));
}

void tst_LncRegProgram::writeSendsTheByteAsGiven_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("written"); // empty: refused, nothing sent
    QTest::addColumn<QString>("shown");   // a line printed, or a part of the error

    QTest::newRow("lnc820 SR3 and SR8 under their index bits")
        << QStringList{"lnc820", "write", "SR3=0x4C", "SR8=0xE1"} << "02 20 4C 60 82 A0 C0 E1"
        << "SR3  0x4C  76 ";
    QTest::newRow("lnc310 SR4 as binary")
        << QStringList{"lnc310", "write", "sr4=0b01110011"} << "02 20 40 73"
        << "SR4  0x73 115 ";
    QTest::newRow("lnc510 SR1") << QStringList{"lnc510", "write", "SR1=0x7E"} << "7E 80"
                                << "SR1  0x7E 126 ";
    QTest::newRow("lnc710 SR2") << QStringList{"lnc710", "write", "SR2=0xFC"} << "00 FC"
                                << "SR2  0xFC 252 ";
    // Sent as it was, SR8's bits would change SR8: refused instead.
    QTest::newRow("lnc820 SR3 under SR8's index bits")
        << QStringList{"lnc820", "write", "SR3=0xE8"} << ""
        << "SR3=0xE8: bits 7-5 of the byte (111) are SR8's index bits, not SR3's";
    QTest::newRow("lnc820 SR1 with every bit set")
        << QStringList{"lnc820", "write", "SR1=0xFF"} << ""
        << "are SR8's index bits, not SR1's: the chip would store the byte in SR8";
    QTest::newRow("lnc310 SR4 without its index bits")
        << QStringList{"lnc310", "write", "SR4=0x13"} << ""
        << "are SR1's index bits, not SR4's";
    QTest::newRow("lnc510 SR1 with bit 7 set") << QStringList{"lnc510", "write", "SR1=255"} << ""
                                               << "bit 7 of the byte (1) is SR2's index bit";
    QTest::newRow("lnc820 SR1 with a fault flag")
        << QStringList{"lnc820", "write", "SR1=0x12"} << ""
        << "OTF is a status flag the chip sets; it cannot be written";
    QTest::newRow("--dry-run refuses the same")
        << QStringList{"lnc820", "write", "SR3=0xE8", "--dry-run"} << ""
        << "are SR8's index bits, not SR3's";
}

// What write is told is what goes on the bus: a byte under its own
// register's index bits and without a status flag goes out as it is, and
// any other byte is refused, with status 2, before the adapter is opened.
void tst_LncRegProgram::writeSendsTheByteAsGiven() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, written);
    QFETCH(QString, shown);
    const Run result = run(arguments, {traceSetting()});
    if (written.isEmpty()) {
        QCOMPARE(result.status, 2);
        QCOMPARE(result.out, QString());
        QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
        QVERIFY2(result.err.startsWith(QLatin1String("lnc-reg: ")) && result.err.contains(shown),
                 qPrintable(result.err));
        QVERIFY2(!QFile::exists(trace()), qPrintable(readFile(trace())));
        return;
    }
    QCOMPARE(result.err, QString());
    QCOMPARE(result.status, 0);
    QCOMPARE(tracedWrites(readFile(trace())), QStringList{written});
    QVERIFY2(result.out.contains(QLatin1Char('\n') + shown), qPrintable(result.out));
}

// -v tells each transfer on standard error, in order, and leaves standard
// output as it is without it.
void tst_LncRegProgram::verboseTellsEveryTransfer() {
    const QStringList arguments{QStringLiteral("lnc820"), QStringLiteral("set"),
                                QStringLiteral("DCL=1")};
    const Run quiet = run(arguments);
    const Run verbose = run(QStringList{QStringLiteral("-v")} + arguments);
    QCOMPARE(verbose.status, 0);
    QCOMPARE(verbose.out, quiet.out);
    QCOMPARE(verbose.err,
             QStringLiteral("read  addr 0x10, 8 bytes: 02 20 40 60 82 A0 C0 E0 -> 8\n"
                            "write addr 0x10, 8 bytes: 02 20 50 60 82 A0 C0 E0 -> 8\n"
                            "read  addr 0x10, 8 bytes: 02 20 50 60 82 A0 C0 E0 -> 8\n"));

    // A short read shows the bytes that came, then the error says what failed.
    const Run shortRead =
        run({QStringLiteral("lnc310"), QStringLiteral("show"), QStringLiteral("--verbose")},
            {QStringLiteral("QUILLON_SIM_SHORT_READ=2")});
    QCOMPARE(shortRead.status, 4);
    const QStringList lines = shortRead.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("read  addr 0x10, 4 bytes: 02 20 -> 2"));
    QVERIFY2(lines[1].contains(QLatin1String("moved only 2 of 4 registers")), qPrintable(lines[1]));

    // Every read of a watch, whether it printed a line or not.
    const Run watched =
        run({QStringLiteral("-v"), QStringLiteral("lnc710"), QStringLiteral("watch"),
             QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--interval"),
             QStringLiteral("1ms")});
    QCOMPARE(watched.status, 0);
    QCOMPARE(watched.err, QStringLiteral("read  addr 0x10, 2 bytes: 00 80 -> 2\n").repeated(3));
    QCOMPARE(watched.out.count(QLatin1Char('\n')), 1);
}

void tst_LncRegProgram::dryRunSendsNothing_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("preset"); // for load, written to p.json
    QTest::addColumn<QString>("unsent");    // the write that would have gone out
    QTest::addColumn<QString>("shown");     // a line of what is printed

    QTest::newRow("set") << QStringList{"lnc820", "set", "DCL=1", "EN2=1", "--dry-run"}
                         << QByteArray() << "02 20 50 60 82 A0 C0 F0"
                         << "SR8  0xF0 240  SR8H=1 SR8M=1 SR8L=1 EN2=1 ";
    QTest::newRow("write") << QStringList{"--dry-run", "lnc310", "write", "SR4=0x73"}
                           << QByteArray() << "02 20 40 73"
                           << "SR4  0x73 115 ";
    QTest::newRow("load") << QStringList{"lnc710", "load", "p.json", "--dry-run"}
                          << QByteArray(R"({"format": 1, "chip": "lnc710", "fields": {"EN2": 1}})")
                          << "00 84"
                          << "SR2  0x84 132 ";
    // lnc510 and lnc710 share one register map, and so their presets.
    QTest::newRow("load an lnc510 preset with a comment on lnc710")
        << QStringList{"lnc710", "load", "p.json", "--dry-run"}
        << QByteArray(
               "{\"comment\": \"Rev.A board, bench 3\",\n"
               " \"format\": 1, \"chip\": \"lnc510\", \"fields\": {\"DCL\": 1, \"EN1\": 1}}\n")
        << "42 80"
        << "SR1  0x42  66 ";
    QTest::newRow("load --json") << QStringList{"lnc710", "load", "p.json", "--dry-run", "--json"}
                                 << QByteArray(
                                        R"({"format": 1, "chip": "lnc710", "fields": {"EN1": 1}})")
                                 << "02 80"
                                 << R"("registers":{"SR1":2,"SR2":128})";
}

// --dry-run reads, tells the write it would send, and sends nothing.
void tst_LncRegProgram::dryRunSendsNothing() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, preset);
    QFETCH(QString, unsent);
    QFETCH(QString, shown);
    const QString presetFile = dir_.filePath(QStringLiteral("p.json"));
    if (!preset.isEmpty()) {
        QFile file(presetFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(preset);
        arguments.replaceInStrings(QStringLiteral("p.json"), presetFile);
    }
    const Run result = run(arguments, {traceSetting()});
    QCOMPARE(result.status, 0);
    const int count = static_cast<int>(unsent.split(QLatin1Char(' ')).size());
    QCOMPARE(result.err, QStringLiteral("write addr 0x10, %1 bytes: %2 -> not sent (dry run)\n")
                             .arg(count)
                             .arg(unsent));
    QVERIFY2(result.out.contains(shown), qPrintable(result.out));
    const QString log = readFile(trace());
    QVERIFY2(!log.contains(QLatin1String("QUIL_WriteI2c(")), qPrintable(log));
    QCOMPARE(log.count(QLatin1String("QUIL_ReadI2c(")), 1);
    QVERIFY(log.contains(QLatin1String("QUIL_CloseDeviceInstance(")));
}

// save, edit the file, load: the fields reach the chip as set would write
// them, and read back.
void tst_LncRegProgram::savedPresetLoadsBack() {
    const QString presetFile = dir_.filePath(QStringLiteral("bench.json"));
    const QStringList status{QStringLiteral("QUILLON_SIM_STATUS=SR1=0x12")};
    const Run saved = run({QStringLiteral("lnc820"), QStringLiteral("save"), presetFile}, status);
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.status, 0);
    QCOMPARE(saved.out, QString());
    const QByteArray text = readFile(presetFile).toUtf8();
    QJsonObject preset = QJsonDocument::fromJson(text).object();
    QCOMPARE(preset.value(QStringLiteral("format")).toInt(), 1);
    QCOMPARE(preset.value(QStringLiteral("chip")).toString(), QStringLiteral("lnc820"));
    QJsonObject fields = preset.value(QStringLiteral("fields")).toObject();
    // What the lnc820 window edits, eleven fields a channel; no flags, no
    // index bits, no spare bits.
    QCOMPARE(fields.size(), 22);
    for (const char *absent : {"OTF", "OLF", "OUVF2", "SR1H", "SR8L", "BCF", "SP22", "SP84"}) {
        QVERIFY2(!fields.contains(QLatin1String(absent)), absent);
    }
    QCOMPARE(fields.value(QStringLiteral("DCL")), QJsonValue(0));

    // The same preset on standard output.
    const Run toOut =
        run({QStringLiteral("lnc820"), QStringLiteral("save"), QStringLiteral("-")}, status);
    QCOMPARE(toOut.status, 0);
    QCOMPARE(toOut.out.toUtf8(), text);

    fields.insert(QStringLiteral("DCL"), 1);
    fields.insert(QStringLiteral("EN2"), 1);
    preset.insert(QStringLiteral("fields"), fields);
    QFile file(presetFile);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(preset).toJson());
    file.close();
    const Run loaded = run({QStringLiteral("lnc820"), QStringLiteral("load"), presetFile},
                           {traceSetting(), status.first()});
    QCOMPARE(loaded.err, QString());
    QCOMPARE(loaded.status, 0);
    QVERIFY2(loaded.out.contains(QLatin1String("\nSR3  0x50  80 ")), qPrintable(loaded.out));
    const QString log = readFile(trace());
    QCOMPARE(tracedWrites(log), QStringList{QStringLiteral("12 20 50 60 82 A0 C0 F0")});
    QCOMPARE(log.count(QLatin1String("QUIL_ReadI2c(")), 2);
}

// A preset saved onto something that is not a regular file goes into it:
// a named pipe stays a pipe, and its reader gets the preset.
void tst_LncRegProgram::presetSavedIntoANamedPipe() {
    const QString pipe = dir_.filePath(QStringLiteral("preset.fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QProcess reader;
    reader.start(QStringLiteral("cat"), {pipe});
    const Run saved = run({QStringLiteral("lnc710"), QStringLiteral("save"), pipe});
    QVERIFY(reader.waitForFinished(20'000));
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.status, 0);
    QVERIFY(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile());
    const Run toOut = run({QStringLiteral("lnc710"), QStringLiteral("save"), QStringLiteral("-")});
    QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()), toOut.out);
}

void tst_LncRegProgram::presetFromStandardInput() {
    QProcess process;
    process.setProcessEnvironment(environment({traceSetting()}));
    process.start(QStringLiteral(LNC_REG_PATH), {QStringLiteral("lnc310"), QStringLiteral("load"),
                                                 QStringLiteral("-"), QStringLiteral("--json")});
    process.write(R"({"format": 1, "chip": "LNC310", "fields": {"vtop": 1, "ENT": 1}})");
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(20'000));
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.exitCode(), 0);
    const QJsonObject object = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    QCOMPARE(object.value(QStringLiteral("format")).toInt(), 1);
    const QJsonObject fields = object.value(QStringLiteral("fields")).toObject();
    QCOMPARE(fields.value(QStringLiteral("VTOP")).toInt(), 1);
    QCOMPARE(fields.value(QStringLiteral("ENT")).toInt(), 1);
    QCOMPARE(tracedWrites(readFile(trace())), QStringList{QStringLiteral("02 30 40 62")});
}

void tst_LncRegProgram::wrongChipIsRecognised_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("chip"); // QUILLON_SIM_CHIP: the board's chip
    QTest::addColumn<QString>("error");

    // A smaller chip answers a longer read from its SR1 again.
    const QString asLnc310 = QStringLiteral(
        "lnc-reg: the board at I2C address 0x10 on adapter instance 0 does not answer as lnc820: "
        "SR5 reads 0x02, with SR1's index bits; the index bits fit lnc310: if that is the board's "
        "chip, name it instead of lnc820\n");
    QTest::newRow("lnc820 on a four-register board")
        << QStringList{"lnc820", "show"} << "4" << asLnc310;
    QTest::newRow("set writes nothing") << QStringList{"lnc820", "set", "EN=1"} << "4" << asLnc310;
    QTest::newRow("load writes nothing")
        << QStringList{"lnc820", "load", "p.json"} << "4" << asLnc310;
    QTest::newRow("write writes nothing")
        << QStringList{"lnc820", "write", "SR4=0x70"} << "4" << asLnc310;
    QTest::newRow("dry run") << QStringList{"lnc820", "set", "EN=1", "--dry-run"} << "4"
                             << asLnc310;
    QTest::newRow("save writes no preset")
        << QStringList{"lnc820", "save", "p.json"} << "4" << asLnc310;
    QTest::newRow("a watch that never read")
        << QStringList{"lnc820", "watch", "--count", "2", "--interval", "1ms"} << "4" << asLnc310;
    QTest::newRow("lnc310 on a two-register board")
        << QStringList{"lnc310", "show"} << "2"
        << "lnc-reg: the board at I2C address 0x10 on adapter instance 0 does not answer as "
           "lnc310: SR2 reads 0x80, with index bits that name no register of lnc310; the index "
           "bits fit lnc510 or lnc710: if that is the board's chip, name it instead of lnc310\n";
    QTest::newRow("lnc710 on an eight-register board")
        << QStringList{"lnc710", "show"} << "8"
        << "lnc-reg: the board at I2C address 0x10 on adapter instance 0 does not answer as "
           "lnc710: SR2 reads 0x20, with SR1's index bits; the index bits fit lnc820 or lnc310: "
           "if that is the board's chip, name it instead of lnc710\n";
}

// Every byte the chip sends carries its register's index bits: a read whose
// bits are not the chip's named is another chip, said with its own status
// (7) before anything is written, and named when its bits fit one.
void tst_LncRegProgram::wrongChipIsRecognised() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, chip);
    QFETCH(QString, error);
    const QString presetFile = dir_.filePath(QStringLiteral("p.json"));
    QFile::remove(presetFile);
    if (arguments.contains(QStringLiteral("load"))) {
        QFile file(presetFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"format": 1, "chip": "lnc820", "fields": {"DCL": 1, "EN2": 1}})");
    }
    arguments.replaceInStrings(QStringLiteral("p.json"), presetFile);
    const bool saves = arguments.contains(QStringLiteral("save"));
    const Run result = run(arguments, {QStringLiteral("QUILLON_SIM_CHIP=") + chip, traceSetting()});
    QCOMPARE(result.err, error);
    QCOMPARE(result.status, 7);
    QCOMPARE(result.out, QString());
    const QString log = readFile(trace());
    QCOMPARE(log.count(QLatin1String("QUIL_ReadI2c(")), 1);
    QVERIFY2(!log.contains(QLatin1String("QUIL_WriteI2c(")), qPrintable(log));
    QVERIFY(log.contains(QLatin1String("QUIL_CloseDeviceInstance(")));
    if (saves) {
        QVERIFY(!QFile::exists(presetFile));
    }
}

void tst_LncRegProgram::watchCountAndCsv() {
    const QString csv = dir_.filePath(QStringLiteral("log.csv"));
    const QStringList arguments{QStringLiteral("lnc310"),     QStringLiteral("watch"),
                                QStringLiteral("--interval"), QStringLiteral("1ms"),
                                QStringLiteral("--count"),    QStringLiteral("3"),
                                QStringLiteral("--csv"),      csv};
    const QStringList settings{QStringLiteral("QUILLON_SIM_STATUS=SR1=0x1A"), traceSetting()};
    Run result = run(arguments, settings);
    QCOMPARE(result.err, QString());
    QCOMPARE(result.status, 0);
    // Three reads of a board that does not change: the starting line only.
    QCOMPARE(readFile(trace()).count(QLatin1String("QUIL_ReadI2c(")), 3);
    QCOMPARE(result.out.count(QLatin1Char('\n')), 1);
    static const QRegularExpression line(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z  1A 20 40 60  SR1H=0 .* OTF=1 CABF=1 "
        "OUVF=0 OLF=1 BCF=0 .* VBOT=0\n$"));
    QVERIFY2(line.match(result.out).hasMatch(), qPrintable(result.out));

    // A second run appends its row under the one header.
    result = run(arguments, settings);
    QCOMPARE(result.status, 0);
    const QStringList rows = readFile(csv).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows[0],
             QStringLiteral("time,event,SR1,SR2,SR3,SR4,SR1H,SR1M,SR1L,OTF,CABF,OUVF,OLF,BCF,SR2H,"
                            "SR2M,SR2L,ENT,MSEL,TTH,SP22,SP21,SR3H,SR3M,SR3L,DCL,VSPEN,ISELH,ISELL,"
                            "SR4H,SR4M,SR4L,EN,VTOP,VBOT"));
    // Each run: its start, and its stop with the last values.
    for (int k : {1, 3}) {
        QVERIFY2(rows[k].contains(QLatin1String("Z,start,0x1A,0x20,0x40,0x60,0,0,0,1,1,0,1,0,")),
                 qPrintable(rows[k]));
        QCOMPARE(rows[k + 1].section(QLatin1Char(','), 1),
                 rows[k]
                     .section(QLatin1Char(','), 1)
                     .replace(QLatin1String("start"), QLatin1String("stop")));
    }
}

// "--csv -": the CSV, header and rows, on standard output in place of the
// watch lines; no file named "-".
void tst_LncRegProgram::csvToStandardOutput() {
    QProcess process;
    process.setProcessEnvironment(
        environment({QStringLiteral("QUILLON_SIM_STATUS=SR2=0x01"), traceSetting()}));
    process.setWorkingDirectory(dir_.path());
    process.start(QStringLiteral(LNC_REG_PATH),
                  {"lnc710", "watch", "--interval", "1ms", "--count", "2", "--csv", "-"});
    QVERIFY(process.waitForFinished(20'000));
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QString());
    QCOMPARE(process.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4); // header, start, stop, and the end of the last line
    QCOMPARE(lines[0], QStringLiteral("time,event,SR1,SR2,DCL,ISEL1,ENT1,LLC1,VSEL1,EN1,OLF1,"
                                      "ISEL2,ENT2,LLC2,VSEL2,EN2,OTF,OLF2"));
    static const QRegularExpression row(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z,(start|stop),0x00,0x81,"
        "0,0,0,0,0,0,0,0,0,0,0,0,0,1$"));
    QVERIFY2(row.match(lines[1]).hasMatch(), qPrintable(lines[1]));
    QVERIFY2(row.match(lines[2]).hasMatch(), qPrintable(lines[2]));
    QCOMPARE(lines[3], QString());
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("-"))));
    QCOMPARE(readFile(trace()).count(QLatin1String("QUIL_ReadI2c(")), 2);
}

// Two watches started on one new CSV file: the one that comes second finds
// the header the first wrote, looking under the file's lock, and writes
// none of its own. The test holds the lock, as the first watch does while
// it writes the header: meanwhile the second neither writes nor opens the
// adapter.
void tst_LncRegProgram::secondWatchOnANewCsvWritesNoHeader() {
    const QStringList watchOnce{QStringLiteral("lnc310"), QStringLiteral("watch"),
                                QStringLiteral("--count"), QStringLiteral("1"),
                                QStringLiteral("--csv")};
    const QString header =
        run(watchOnce + QStringList{QStringLiteral("-")}).out.section(QLatin1Char('\n'), 0, 0);
    QVERIFY(header.startsWith(QLatin1String("time,event,SR1,")));
    const QString csv = dir_.filePath(QStringLiteral("shared.csv"));
    QFile::remove(csv);
    QFile first(csv);
    QVERIFY(first.open(QIODevice::WriteOnly));
    QCOMPARE(::flock(first.handle(), LOCK_EX), 0);

    QProcess second;
    second.setProcessEnvironment(environment({traceSetting()}));
    second.start(QStringLiteral(LNC_REG_PATH), watchOnce + QStringList{csv});
    QVERIFY(!second.waitForFinished(1000));
    QCOMPARE(QFileInfo(csv).size(), 0);
    QVERIFY(!QFile::exists(trace()));

    first.write(header.toUtf8() + '\n');
    first.close(); // and with it the lock
    QVERIFY(second.waitForFinished(20'000));
    QCOMPARE(second.readAllStandardError(), QByteArray());
    QCOMPARE(second.exitCode(), 0);
    const QStringList lines = readFile(csv).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.count(header), 1);
    QCOMPARE(lines.size(), 3); // the header, the start row, the stop row
}

// The adapter goes after its tenth call and is back five calls later: the
// watch says so once each way, makes its forty reads and ends with 0. Its
// log is plain CSV, a column per field of the chip.
void tst_LncRegProgram::watchRidesThroughAnUnplug() {
    const QString csv = dir_.filePath(QStringLiteral("unplug.csv"));
    QFile::remove(csv);
    const Run result = run({"lnc820", "watch", "--count", "40", "--interval", "1ms", "--csv", csv},
                           {QStringLiteral("QUILLON_SIM_UNPLUG_AFTER=10"),
                            QStringLiteral("QUILLON_SIM_REPLUG_AFTER=5"), traceSetting()});
    QCOMPARE(result.status, 0);
    QVERIFY2(kOneOutage.match(result.err).hasMatch(), qPrintable(result.err));
    QCOMPARE(result.out.count(QLatin1String("  adapter lost: adapter instance 0 went away")), 1);
    QCOMPARE(result.out.count(QLatin1String("  adapter back\n")), 1);
    static const QRegularExpression goodRead(QStringLiteral("QUIL_ReadI2c\\(.*\\) -> 8,"));
    QCOMPARE(readFile(trace()).count(goodRead), 40);
    // The handle from before the unplug was closed, the instance opened again.
    QVERIFY(
        readFile(trace()).contains(QLatin1String("QUIL_CloseDeviceInstance(handle=0x5100) -> 0")));

    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()) {
        QSKIP("python3 is not installed");
    }
    const QList<QStringList> rows = pythonCsvRows(csv);
    QVERIFY(rows.size() >= 4);
    for (const QStringList &row : rows) {
        QCOMPARE(row.size(), rows[0].size());
    }
    QCOMPARE(rows[1].value(1), QStringLiteral("start"));
    QCOMPARE(rowsOfEvent(rows, QStringLiteral("lost")), 1);
    QCOMPARE(rowsOfEvent(rows, QStringLiteral("back")), 1);
    QCOMPARE(rows.last().value(1), QStringLiteral("stop"));
    // The header: time, event, the bytes, then every field show names, the
    // index bits (SR1H, SR1M, SR1L ...) too.
    QCOMPARE(rows[0].mid(0, 10), (QStringList{"time", "event", "SR1", "SR2", "SR3", "SR4", "SR5",
                                              "SR6", "SR7", "SR8"}));
    QCOMPARE(rows[0].mid(10, 3), (QStringList{"SR1H", "SR1M", "SR1L"}));
    QCOMPARE(rows[0].last(), QStringLiteral("VBOT2"));
    const Run shown =
        run({QStringLiteral("lnc820"), QStringLiteral("show"), QStringLiteral("--json")});
    QStringList fields = QJsonDocument::fromJson(shown.out.toUtf8())
                             .object()
                             .value(QStringLiteral("fields"))
                             .toObject()
                             .keys();
    QStringList header = rows[0].mid(10);
    header.sort();
    fields.sort();
    QCOMPARE(header, fields);
}

// A loose cable all night, in half a second: the simulated adapter goes
// for 40 ms every 100 ms. Reads 10 ms apart fit at most 11 in the first
// 100 ms and 7 in each 60 ms after, so 30 reads span three outages at
// least. Each is one lost line and one back line, and one lost row and one
// back row in the log, and the count at the end says how many.
void tst_LncRegProgram::watchRidesThroughManyOutages() {
    const QString csv = dir_.filePath(QStringLiteral("night.csv"));
    QFile::remove(csv);
    const Run result = run({"lnc310", "watch", "--count", "30", "--interval", "10ms", "--csv", csv},
                           {QStringLiteral("QUILLON_SIM_UNPLUG_EVERY=100ms"),
                            QStringLiteral("QUILLON_SIM_REPLUG_AFTER=40ms"), traceSetting()});
    QCOMPARE(result.status, 0);
    static const QRegularExpression summary(
        QStringLiteral("^lnc-reg: (\\d+) outages, \\d+\\.\\d+ s in all\\n$"));
    const QRegularExpressionMatch match = summary.match(result.err);
    QVERIFY2(match.hasMatch(), qPrintable(result.err));
    const int outages = match.captured(1).toInt();
    QVERIFY2(outages >= 3, qPrintable(result.err));
    QCOMPARE(result.out.count(QLatin1String("  adapter lost: adapter instance 0 went away")),
             outages);
    QCOMPARE(result.out.count(QLatin1String("  adapter back\n")), outages);
    static const QRegularExpression goodRead(QStringLiteral("QUIL_ReadI2c\\(.*\\) -> 4,"));
    QCOMPARE(readFile(trace()).count(goodRead), 30);
    QVERIFY(readFile(trace()).count(QLatin1String("-- adapter unplugged")) >= outages);

    const QStringList rows = readFile(csv).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const auto eventRows = [&rows](const QString &event) {
        return std::count_if(rows.begin(), rows.end(), [&event](const QString &row) {
            return row.section(QLatin1Char(','), 1, 1) == event;
        });
    };
    QCOMPARE(eventRows(QStringLiteral("lost")), outages);
    QCOMPARE(eventRows(QStringLiteral("back")), outages);
    QCOMPARE(eventRows(QStringLiteral("stop")), 1);
}

// A watch by serial rides through an unplug as one by instance does, but
// opens the adapter by its serial again: on a bench with two bridges the
// other one may hold the instance by then.
void tst_LncRegProgram::watchBySerialOpensTheSerialAgain() {
    const Run result =
        run({"--serial", "SIM-0000", "lnc820", "watch", "--count", "20", "--interval", "1ms"},
            {QStringLiteral("QUILLON_SIM_UNPLUG_AFTER=10"),
             QStringLiteral("QUILLON_SIM_REPLUG_AFTER=5"), traceSetting()});
    QCOMPARE(result.status, 0);
    QVERIFY2(kOneOutage.match(result.err).hasMatch(), qPrintable(result.err));
    QCOMPARE(result.out.count(QLatin1String(
                 "  adapter lost: the adapter with serial SIM-0000 went away during the read")),
             1);
    QCOMPARE(result.out.count(QLatin1String("  adapter back\n")), 1);
    QVERIFY(!result.out.contains(QLatin1String("adapter instance")));

    const QString trace = readFile(this->trace());
    QVERIFY(!trace.contains(QLatin1String("QUIL_OpenDeviceInstance(")));
    static const QRegularExpression opened(QStringLiteral(
        "QUIL_OpenDeviceBySerialId\\(name=\"Quillon\", serial=\"SIM-0000\"\\) -> 0x[0-9a-f]+\n"));
    // At the start, and again once the adapter is back.
    QCOMPARE(trace.count(opened), 2);
    // The opens in between, while it was away, failed.
    static const QRegularExpression failed(QStringLiteral(
        "QUIL_OpenDeviceBySerialId\\(name=\"Quillon\", serial=\"SIM-0000\"\\) -> -1\n"));
    QVERIFY(trace.count(failed) >= 1);
    static const QRegularExpression goodRead(QStringLiteral("QUIL_ReadI2c\\(.*\\) -> 8,"));
    QCOMPARE(trace.count(goodRead), 20);
}

// --stop-on-error: the first failed read ends the watch as before.
void tst_LncRegProgram::stopOnErrorEndsAtAnUnplug() {
    const QString csv = dir_.filePath(QStringLiteral("stop.csv"));
    QFile::remove(csv);
    const Run result = run(
        {"lnc820", "watch", "--count", "40", "--interval", "1ms", "--csv", csv, "--stop-on-error"},
        {QStringLiteral("QUILLON_SIM_UNPLUG_AFTER=10"),
         QStringLiteral("QUILLON_SIM_REPLUG_AFTER=5")});
    QCOMPARE(result.status, 3);
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(result.err.startsWith(QLatin1String("lnc-reg: adapter instance 0 went away during the "
                                                 "read: plug it back in and run lnc-reg again")),
             qPrintable(result.err));
    const QStringList rows = readFile(csv).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1].section(QLatin1Char(','), 1, 1), QStringLiteral("start"));
}

// Unplugged for good: one lost row however long it lasts; Ctrl-C ends the
// watch with a stop row without values, the outage on stderr, and the status
// of a watch that ended in an outage (8), so that a script can tell a night
// with no data from one that read to its end.
void tst_LncRegProgram::adapterThatStaysAwayEndsAtASignal() {
    QProcess process;
    process.setProcessEnvironment(environment({QStringLiteral("QUILLON_SIM_UNPLUG_AFTER=5")}));
    process.start(QStringLiteral(LNC_REG_PATH),
                  {"lnc310", "watch", "--interval", "1ms", "--csv", "-"});
    QByteArray out;
    while (!out.contains(",lost,") && process.waitForReadyRead(20'000)) {
        out += process.readAllStandardOutput();
    }
    QVERIFY2(out.contains(",lost,"), out.constData());
    // Many intervals more, each an open that fails.
    QTest::qWait(50);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(20'000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 8);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    static const QRegularExpression endedInIt(
        QStringLiteral("^lnc-reg: 1 outage, \\d+\\.\\d+ s in all, still going at the end\\n$"));
    QVERIFY2(endedInIt.match(err).hasMatch(), qPrintable(err));
    out += process.readAllStandardOutput();
    const QStringList rows = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[1].section(QLatin1Char(','), 1, 1), QStringLiteral("start"));
    QCOMPARE(rows[2].section(QLatin1Char(','), 1, 1), QStringLiteral("lost"));
    QCOMPARE(rows[3].section(QLatin1Char(','), 1, 1), QStringLiteral("stop"));
    // 4 bytes and 29 fields, all empty.
    QCOMPARE(rows[3].section(QLatin1Char(','), 2), QString(32, QLatin1Char(',')));
}

// Three runs of watch against a board whose fault flags differ, appended
// to one log, drawn: each change of the log is one mark in its lane.
void tst_LncRegProgram::plotDrawsAWatchLog() {
    const QString csv = dir_.filePath(QStringLiteral("night.csv"));
    QFile::remove(csv);
    // lnc310's SR1: OTF, CABF and OLF set; CABF clears; CABF is back.
    for (const char *status : {"SR1=0x1A", "SR1=0x12", "SR1=0x1A"}) {
        const Run watched =
            run({QStringLiteral("lnc310"), QStringLiteral("watch"), QStringLiteral("--count"),
                 QStringLiteral("1"), QStringLiteral("--csv"), csv},
                {QStringLiteral("QUILLON_SIM_STATUS=") + QLatin1String(status)});
        QCOMPARE(watched.status, 0);
    }
    const QString svg = dir_.filePath(QStringLiteral("night.svg"));
    Run result = run({QStringLiteral("plot"), csv, QStringLiteral("-o"), svg,
                      QStringLiteral("--fields"), QStringLiteral("otf,CABF,OLF")},
                     {traceSetting()});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, QString());
    // A log is drawn without the adapter library.
    QVERIFY(!QFile::exists(trace()));
    // The marks are the picture's only circles; the lanes lie top to bottom
    // in the order given, so a mark's height tells its lane.
    std::vector<double> marks;
    QFile file(svg);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            (xml.name() == QLatin1String("circle") || xml.name() == QLatin1String("ellipse"))) {
            marks.push_back(xml.attributes().value(QLatin1String("cy")).toDouble());
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(marks.size(), size_t{2}); // CABF off, CABF on
    // Off at the 0 level, then on at the 1 level, within one 24-pixel lane.
    QVERIFY(marks[0] > marks[1] && marks[0] - marks[1] < 24);
    file.close();
    QVERIFY(readFile(svg).contains(QLatin1String(">CABF<")));

    // As PNG, for the chip given, which the log must be of.
    const QString png = dir_.filePath(QStringLiteral("night.PNG"));
    result =
        run({QStringLiteral("lnc310"), QStringLiteral("plot"), csv, QStringLiteral("-o"), png});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.status, 0);
    const QImage image(png, "PNG");
    QVERIFY(!image.isNull());
    QCOMPARE(image.width(), 1600);
    result = run({QStringLiteral("lnc820"), QStringLiteral("plot"), csv, QStringLiteral("-o"),
                  dir_.filePath(QStringLiteral("other.svg"))});
    QCOMPARE(result.status, 2);
    QCOMPARE(result.err, QStringLiteral("lnc-reg: %1 is a log of lnc310, not lnc820\n").arg(csv));
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("other.svg"))));

    // A picture that cannot be written.
    result = run({QStringLiteral("plot"), csv, QStringLiteral("-o"),
                  QStringLiteral("/nonexistent/dir/night.svg")});
    QCOMPARE(result.status, 6);
    QVERIFY2(
        result.err.startsWith(QLatin1String("lnc-reg: cannot write /nonexistent/dir/night.svg")),
        qPrintable(result.err));
}

void tst_LncRegProgram::plotRefusesBadLogs_data() {
    QTest::addColumn<QByteArray>("log"); // null: no file
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("error");
    const QByteArray header = "time,SR1,SR2,SR3,SR4,changed\n";
    const QByteArray first = "2026-12-14T08:00:00.000Z,1A,20,40,60,SR1H=0 SR1M=0 SR1L=0 OTF=1 "
                             "CABF=1 OUVF=0 OLF=1 BCF=0 SR2H=0 SR2M=0 SR2L=1 ENT=0 MSEL=0 TTH=0 "
                             "SP22=0 SP21=0 SR3H=0 SR3M=1 SR3L=0 DCL=0 VSPEN=0 ISELH=0 ISELL=0 "
                             "SR4H=0 SR4M=1 SR4L=1 EN=0 VTOP=0 VBOT=0\n";
    QTest::newRow("missing file") << QByteArray() << QStringList{}
                                  << "lnc-reg: cannot read %1: No such file or directory";
    QTest::newRow("empty file") << QByteArray("") << QStringList{} << "lnc-reg: %1 is empty";
    QTest::newRow("not a log") << QByteArray("a,b\n1,2\n") << QStringList{}
                               << "lnc-reg: %1 is not a watch log";
    QTest::newRow("another chip's log")
        << header + first << QStringList{"lnc820"} << "lnc-reg: %1 is a log of lnc310, not lnc820";
    QTest::newRow("bad line in the middle")
        << header + first + "2026-12-14T08:00:01.000Z,1A,2\n" + first << QStringList{}
        << "lnc-reg: %1 line 3 is not a watch row";
    QTest::newRow("unknown field") << header + first << QStringList{"--fields", "OLF,OLF2"}
                                   << "lnc-reg: --fields: OLF2 is no field of lnc310";
}

// Nothing is drawn from a log that is not one, with a status of 2 and one line.
void tst_LncRegProgram::plotRefusesBadLogs() {
    QFETCH(QByteArray, log);
    QFETCH(QStringList, options);
    QFETCH(QString, error);
    const QString csv = dir_.filePath(QStringLiteral("log.csv"));
    QFile::remove(csv);
    if (!log.isNull()) {
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(log);
    }
    QStringList arguments{QStringLiteral("plot"), csv, QStringLiteral("-o"),
                          dir_.filePath(QStringLiteral("p.svg"))};
    if (options.value(0) == QLatin1String("lnc820")) {
        arguments.prepend(options.takeFirst());
    }
    const Run result = run(arguments + options);
    QCOMPARE(result.status, 2);
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(result.err.startsWith(error.arg(csv)), qPrintable(result.err));
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("p.svg"))));
}

// An overnight run killed in the middle of a row: the rest is drawn, and
// the cut row named.
void tst_LncRegProgram::plotDrawsALogCutShortWithAWarning() {
    const QString csv = dir_.filePath(QStringLiteral("cut.csv"));
    QFile::remove(csv);
    for (int k = 0; k < 2; ++k) {
        QCOMPARE(run({QStringLiteral("lnc510"), QStringLiteral("watch"), QStringLiteral("--count"),
                      QStringLiteral("1"), QStringLiteral("--csv"), csv})
                     .status,
                 0);
    }
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(file.size() - 20));
    file.close();
    const QString svg = dir_.filePath(QStringLiteral("p.svg"));
    const Run result = run({QStringLiteral("plot"), csv, QStringLiteral("-o"), svg});
    QCOMPARE(result.status, 0);
    // Two runs of a start and a stop each: the last stop is cut.
    QCOMPARE(result.err, QStringLiteral("lnc-reg: warning: %1 line 5 is cut short, as a run ended "
                                        "in the middle of a write leaves it; it is left out\n")
                             .arg(csv));
    QVERIFY(readFile(svg).contains(QLatin1String("lnc510/lnc710")));
}

// The default picture has a lane for each field that changes and each fault
// flag; --all has one for every field. The lanes show in the PNG's height.
void tst_LncRegProgram::plotLanesByDefaultAndAll() {
    const QString csv = dir_.filePath(QStringLiteral("lanes.csv"));
    QFile::remove(csv);
    // lnc820: DCL set between two runs; the ten status flags.
    QCOMPARE(run({QStringLiteral("lnc820"), QStringLiteral("watch"), QStringLiteral("--count"),
                  QStringLiteral("1"), QStringLiteral("--csv"), csv})
                 .status,
             0);
    const QString state = QStringLiteral("QUILLON_SIM_STATE=") + dir_.filePath("lanes.state");
    QCOMPARE(
        run({QStringLiteral("lnc820"), QStringLiteral("set"), QStringLiteral("DCL=1")}, {state})
            .status,
        0);
    QCOMPARE(run({QStringLiteral("lnc820"), QStringLiteral("watch"), QStringLiteral("--count"),
                  QStringLiteral("1"), QStringLiteral("--csv"), csv},
                 {state})
                 .status,
             0);
    const auto lanes = [&](const QStringList &options) {
        const QString png = dir_.filePath(QStringLiteral("lanes.png"));
        QFile::remove(png);
        const Run result =
            run(QStringList{QStringLiteral("plot"), csv, QStringLiteral("-o"), png} + options);
        const QImage image(png, "PNG");
        return result.status == 0 && !image.isNull() ? image.height() : -1;
    };
    const int glance = lanes({});
    const int all = lanes({QStringLiteral("--all")});
    const int one = lanes({QStringLiteral("--fields"), QStringLiteral("DCL")});
    QVERIFY(glance > 0 && all > 0 && one > 0);
    // 24 pixels a lane: DCL and ten flags, 64 fields, one.
    QCOMPARE(all - glance, (64 - 11) * 24);
    QCOMPARE(glance - one, 10 * 24);
    QCOMPARE(run({QStringLiteral("plot"), csv, QStringLiteral("-o"), dir_.filePath("x.png"),
                  QStringLiteral("--all"), QStringLiteral("--fields"), QStringLiteral("OLF")})
                 .status,
             2);
}

// A night's log as a waveform, read back by an independent reader, Debian's
// sigrok-cli: a watch on the simulated board with an unplug in it, then a
// second run with other flags, exported, and each wire's samples checked at
// known times. sigrok's logic samples have no x: inside the outage it reads
// 0, where the flags read 1 on either side.
void tst_LncRegProgram::exportReadsBackInSigrok() {
    const QString sigrok = QStandardPaths::findExecutable(QStringLiteral("sigrok-cli"));
    if (sigrok.isEmpty()) {
        QFAIL("sigrok-cli is missing: scripts/setup test installs it");
    }
    const QString csv = dir_.filePath(QStringLiteral("wave.csv"));
    QFile::remove(csv);
    // lnc310, OTF and OLF set (SR1=0x12): unplugged after 150 ms for 100 ms.
    Run watched =
        run({QStringLiteral("lnc310"), QStringLiteral("watch"), QStringLiteral("--interval"),
             QStringLiteral("20ms"), QStringLiteral("--count"), QStringLiteral("15"),
             QStringLiteral("--csv"), csv},
            {QStringLiteral("QUILLON_SIM_STATUS=SR1=0x12"),
             QStringLiteral("QUILLON_SIM_UNPLUG_AFTER=150ms"),
             QStringLiteral("QUILLON_SIM_REPLUG_AFTER=100ms")});
    QCOMPARE(watched.status, 0);
    // Then OTF clear, OLF still set.
    watched = run({QStringLiteral("lnc310"), QStringLiteral("watch"), QStringLiteral("--interval"),
                   QStringLiteral("20ms"), QStringLiteral("--count"), QStringLiteral("5"),
                   QStringLiteral("--csv"), csv},
                  {QStringLiteral("QUILLON_SIM_STATUS=SR1=0x02")});
    QCOMPARE(watched.status, 0);

    // The times of the log's rows by their events, in ms from its first.
    std::map<QString, std::vector<int64_t>> events;
    int64_t first = -1;
    for (const QString &line : readFile(csv).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1)) {
        const int64_t time =
            QDateTime::fromString(line.section(QLatin1Char(','), 0, 0), Qt::ISODateWithMs)
                .toMSecsSinceEpoch();
        first = first < 0 ? time : first;
        events[line.section(QLatin1Char(','), 1, 1)].push_back(time - first);
    }
    QCOMPARE(events["start"].size(), size_t{2});
    QCOMPARE(events["lost"].size(), size_t{1});
    QCOMPARE(events["back"].size(), size_t{1});
    QCOMPARE(events["stop"].size(), size_t{2});
    const int64_t lost = events["lost"][0];
    const int64_t back = events["back"][0];
    const int64_t stop = events["stop"][0];
    const int64_t restart = events["start"][1];
    const int64_t end = events["stop"][1];
    QVERIFY(back - lost >= 50);

    const QString vcd = dir_.filePath(QStringLiteral("wave.vcd"));
    Run result = run({QStringLiteral("export"), csv, QStringLiteral("-o"), vcd});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.status, 0);
    QProcess sigrokRun;
    sigrokRun.start(sigrok, {QStringLiteral("-I"), QStringLiteral("vcd"), QStringLiteral("-i"), vcd,
                             QStringLiteral("-O"), QStringLiteral("csv")});
    QVERIFY(sigrokRun.waitForFinished(60'000));
    QCOMPARE(sigrokRun.exitCode(), 0);
    // "; Channels (17/17): OTF, CABF, ...", "META samplerate: 1000", then a
    // row of 0s and 1s per millisecond.
    QStringList channels;
    std::vector<QString> samples;
    for (const QString &line : QString::fromUtf8(sigrokRun.readAllStandardOutput())
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("; Channels"))) {
            channels = line.section(QStringLiteral(": "), 1).split(QStringLiteral(", "));
        } else if (line.startsWith(QLatin1String("META samplerate:"))) {
            QCOMPARE(line, QStringLiteral("META samplerate: 1000"));
        } else if (!line.startsWith(QLatin1Char(';')) && line[0].isDigit()) {
            samples.push_back(QString(line).remove(QLatin1Char(',')));
        }
    }
    QCOMPARE(channels.size(), qsizetype{17});
    QCOMPARE(static_cast<int64_t>(samples.size()), end);
    const auto sample = [&](const char *channel, int64_t ms) {
        const qsizetype column = channels.indexOf(QLatin1String(channel));
        return column < 0 ? QChar('?') : samples.at(static_cast<size_t>(ms)).at(column);
    };
    // name, time, value
    const std::vector<std::tuple<const char *, int64_t, char>> expected{
        {"OTF", 0, '1'},
        {"OTF", lost - 1, '1'},
        {"OTF", (lost + back) / 2, '0'},
        {"OTF", back, '1'},
        {"OTF", stop - 1, '1'},
        {"OTF", restart, '0'},
        {"OTF", end - 1, '0'},
        {"OLF", lost - 1, '1'},
        {"OLF", (lost + back) / 2, '0'},
        {"OLF", back + 1, '1'},
        {"OLF", (stop + restart) / 2, restart - stop > 2 ? '0' : '1'},
        {"OLF", end - 1, '1'},
        {"CABF", lost - 1, '0'},
        {"CABF", back, '0'},
        {"ENT", (lost + back) / 2, '0'},
    };
    for (const auto &[channel, time, value] : expected) {
        QVERIFY2(sample(channel, time) == QLatin1Char(value),
                 qPrintable(QStringLiteral("%1 at %2 ms").arg(QLatin1String(channel)).arg(time)));
    }

    // plot writes the same to a .vcd; a picture's option or name is refused.
    const QString same = dir_.filePath(QStringLiteral("same.VCD"));
    QCOMPARE(
        run({QStringLiteral("lnc310"), QStringLiteral("plot"), csv, QStringLiteral("-o"), same})
            .status,
        0);
    QCOMPARE(readFile(same), readFile(vcd));
    result = run({QStringLiteral("export"), csv, QStringLiteral("-o"), dir_.filePath("w.svg")});
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.contains(QLatin1String("export writes a Value Change Dump, FILE.vcd")),
             qPrintable(result.err));
    result = run({QStringLiteral("export"), csv, QStringLiteral("-o"),
                  QStringLiteral("/nonexistent/dir/w.vcd")});
    QCOMPARE(result.status, 6);
    QVERIFY(result.err.startsWith(QLatin1String("lnc-reg: cannot write /nonexistent/dir/w.vcd")));
}

// The summary of a watch with an unplug, for people and for scripts.
void tst_LncRegProgram::summaryOfAWatchLog() {
    const QString csv = dir_.filePath(QStringLiteral("summary.csv"));
    QFile::remove(csv);
    const Run watched =
        run({QStringLiteral("lnc310"), QStringLiteral("watch"), QStringLiteral("--interval"),
             QStringLiteral("20ms"), QStringLiteral("--count"), QStringLiteral("10"),
             QStringLiteral("--csv"), csv},
            {QStringLiteral("QUILLON_SIM_STATUS=SR1=0x12"),
             QStringLiteral("QUILLON_SIM_UNPLUG_AFTER=100ms"),
             QStringLiteral("QUILLON_SIM_REPLUG_AFTER=100ms")});
    QCOMPARE(watched.status, 0);
    Run result = run({QStringLiteral("summary"), csv}, {traceSetting()});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.status, 0);
    QVERIFY(!QFile::exists(trace())); // no adapter library
    const QStringList lines = result.out.split(QLatin1Char('\n'));
    QVERIFY2(lines[0].startsWith(QStringLiteral("lnc310 log %1: ").arg(csv)), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(QLatin1String("Outages: 1, the longest ")), qPrintable(lines[1]));
    QVERIFY2(lines[4].startsWith(QLatin1String("OTF !")) && lines[4].endsWith("(still 1)"),
             qPrintable(lines[4]));

    result =
        run({QStringLiteral("lnc310"), QStringLiteral("summary"), csv, QStringLiteral("--json")});
    QCOMPARE(result.status, 0);
    const QJsonObject object = QJsonDocument::fromJson(result.out.toUtf8()).object();
    QCOMPARE(object.value("format").toInt(), 1);
    QCOMPARE(object.value("outages").toObject().value("count").toInt(), 1);
    const QJsonObject otf = object.value("fields").toArray().at(0).toObject();
    QCOMPARE(otf.value("field").toString(), QStringLiteral("OTF"));
    QCOMPARE(otf.value("rises").toInt(), 1);
    // Read at 1 all the time but the outage.
    QCOMPARE(otf.value("total_ms").toInteger() +
                 object.value("outages").toObject().value("total_ms").toInteger(),
             object.value("span_ms").toInteger());
    QCOMPARE(run({QStringLiteral("lnc820"), QStringLiteral("summary"), csv}).status, 2);
}

// What load and plot are given that is no file of theirs: a device, a
// directory, a FIFO nothing writes into, a FIFO fed without end. Each is
// refused with one line and status 2 and nothing sent; none is read without
// end, none waited on for ever. A FIFO a preset is written into loads. All
// run at once, so that the FIFOs' wait is waited once.
void tst_LncRegProgram::inputsThatAreNoFilesAreRefused() {
    const auto fifo = [this](const QString &name) {
        const QString path = dir_.filePath(name);
        QFile::remove(path);
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
    };
    const QString zero = dir_.filePath(QStringLiteral("zero"));
    QFile::remove(zero);
    const bool device =
        ::mknod(QFile::encodeName(zero).constData(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    const QString picture = dir_.filePath(QStringLiteral("refused.svg"));
    QFile::remove(picture);
    QFile::remove(trace());
    const QStringList plot{QStringLiteral("plot"), QString(), QStringLiteral("-o"), picture};
    const QStringList load{QStringLiteral("lnc820"), QStringLiteral("load"), QString()};
    const QByteArray preset = R"({"format": 1, "chip": "lnc820", "fields": {"EN": 1}})";

    struct Case {
        QStringList arguments;
        QString input;
        int status;
        QString error; // a part of the one line; empty: none
    };
    std::vector<Case> cases{
        {plot, fifo(QStringLiteral("plot-lone")), 2,
         QStringLiteral("it is a FIFO that no program opened for writing within 5 s")},
        {load, fifo(QStringLiteral("load-lone")), 2,
         QStringLiteral("it is a FIFO that no program opened for writing within 5 s")},
        {plot, fifo(QStringLiteral("plot-zeros")), 2,
         QStringLiteral("line 1 is longer than 65536 bytes: it is not a watch log")},
        {load, fifo(QStringLiteral("load-zeros")), 2, QStringLiteral("is larger than 1 MiB")},
        {plot, dir_.path(), 2, QStringLiteral("it is a directory, not a regular file or a pipe")},
        {load, fifo(QStringLiteral("load-preset")), 0, QString()},
    };
    if (device) {
        cases.push_back(
            {plot, zero, 2, QStringLiteral("it is a device, not a regular file or a pipe")});
        cases.push_back(
            {load, zero, 2, QStringLiteral("it is a device, not a regular file or a pipe")});
    }
    FifoWriter plotZeros(cases[2].input, QByteArray(64 * 1024, '\0'), FifoWriter::Mode::Endless);
    FifoWriter loadZeros(cases[3].input, QByteArray(64 * 1024, '\0'), FifoWriter::Mode::Endless);
    FifoWriter presetWriter(cases[5].input, preset);
    std::vector<std::unique_ptr<QProcess>> processes;
    for (Case &c : cases) {
        QVERIFY(!c.input.isEmpty());
        c.arguments.replace(c.arguments.indexOf(QString()), c.input);
        auto &process = processes.emplace_back(std::make_unique<QProcess>());
        process->setProcessEnvironment(environment({traceSetting()}));
        process->start(QStringLiteral(LNC_REG_PATH), c.arguments);
    }
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case &c = cases[k];
        QProcess &process = *processes[k];
        QVERIFY2(process.waitForFinished(20'000), qPrintable(c.arguments.join(' ')));
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        QVERIFY2(process.exitCode() == c.status, qPrintable(c.arguments.join(' ') + ": " + err));
        if (c.error.isEmpty()) {
            QCOMPARE(err, QString());
            continue;
        }
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
        QVERIFY2(err.startsWith(QLatin1String("lnc-reg: ")) && err.contains(c.error),
                 qPrintable(err));
    }
    QVERIFY(!QFile::exists(picture));
    // Only the preset that was written into its FIFO reached the bus.
    QCOMPARE(tracedWrites(readFile(trace())),
             QStringList{QStringLiteral("02 20 40 70 82 A0 C0 E0")});
}

void tst_LncRegProgram::everyEndingSignalClosesTheAdapter_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT (Ctrl-C)") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP (the ssh session dropped)") << SIGHUP;
    QTest::newRow("SIGQUIT") << SIGQUIT;
    QTest::newRow("SIGPIPE") << SIGPIPE;
}

void tst_LncRegProgram::everyEndingSignalClosesTheAdapter() {
    QFETCH(int, signal);
    QProcess process;
    process.setProcessEnvironment(environment({traceSetting()}));
    process.start(QStringLiteral(LNC_REG_PATH),
                  {QStringLiteral("lnc820"), QStringLiteral("watch"), QStringLiteral("--interval"),
                   QStringLiteral("1min")});
    // The starting line says the adapter is open and polled; the next poll
    // would be a minute away, so only the signal can end it.
    QVERIFY(process.waitForReadyRead(20'000));
    ::kill(static_cast<pid_t>(process.processId()), signal);
    QVERIFY(process.waitForFinished(20'000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardError(), QByteArray());
    const QString log = readFile(trace());
    QCOMPARE(log.count(QLatin1String("QUIL_ReadI2c(")), 1);
    QVERIFY2(log.contains(QLatin1String("QUIL_CloseDeviceInstance(handle=0x5100) -> 0")),
             qPrintable(log));
}

void tst_LncRegProgram::outputThatCannotBeWrittenIsAnError_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("toStandardOutput"); // else only the CSV goes to /dev/full
    QTest::addColumn<QString>("error");
    const QString toOut = QStringLiteral("lnc-reg: cannot write to standard output: ");
    QTest::newRow("show") << QStringList{"lnc820", "show"} << true << toOut;
    QTest::newRow("show --json") << QStringList{"lnc310", "show", "--json"} << true << toOut;
    QTest::newRow("set") << QStringList{"lnc820", "set", "EN=1"} << true << toOut;
    QTest::newRow("watch") << QStringList{"lnc510", "watch", "--count", "3", "--interval", "1ms"}
                           << true << toOut;
    QTest::newRow("help") << QStringList{"--help"} << true << toOut;
    QTest::newRow("save -") << QStringList{"lnc710", "save", "-"} << true << toOut;
    QTest::newRow("watch --csv") << QStringList{"lnc820",     "watch", "--count", "3",
                                                "--interval", "1ms",   "--csv",   "/dev/full"}
                                 << false << QStringLiteral("lnc-reg: cannot write to /dev/full: ");
    QTest::newRow("watch --csv -")
        << QStringList{"lnc820", "watch", "--count", "3", "--interval", "1ms", "--csv", "-"} << true
        << toOut;
}

// A full disk loses what was printed or logged: the run must not say 0.
void tst_LncRegProgram::outputThatCannotBeWrittenIsAnError() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, toStandardOutput);
    QFETCH(QString, error);
    QProcess process;
    process.setProcessEnvironment(environment({traceSetting()}));
    if (toStandardOutput) {
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    }
    process.start(QStringLiteral(LNC_REG_PATH), arguments);
    QVERIFY(process.waitForFinished(20'000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 6);
    QCOMPARE(err.count(QLatin1Char('\n')), 1);
    QVERIFY2(err.startsWith(error) && err.contains(QLatin1String("No space left on device")),
             qPrintable(err));
    QVERIFY2(!err.contains(QLatin1String("seek")), qPrintable(err));
    // An adapter that was opened was closed again.
    const QString log = readFile(trace());
    QCOMPARE(log.count(QLatin1String("QUIL_OpenDeviceInstance(")) > 0,
             log.contains(QLatin1String("QUIL_CloseDeviceInstance(")));
}

// `lnc-reg ... watch | head -1` on a steady board: nothing more is written
// after the first line, so the watch must notice by itself that its reader
// has gone, then close the adapter and end with 0.
void tst_LncRegProgram::watchEndsQuietlyWhenItsReaderGoes() {
    QProcess watch;
    QProcess head;
    watch.setProcessEnvironment(environment({traceSetting()}));
    watch.setStandardOutputProcess(&head);
    head.start(QStringLiteral("head"), {QStringLiteral("-n"), QStringLiteral("1")});
    watch.start(QStringLiteral(LNC_REG_PATH),
                {QStringLiteral("lnc820"), QStringLiteral("watch"), QStringLiteral("--interval"),
                 QStringLiteral("1min")});
    QVERIFY(head.waitForFinished(20'000));
    QCOMPARE(QString::fromUtf8(head.readAllStandardOutput()).count(QLatin1Char('\n')), 1);
    // Well within the minute to the next read.
    QVERIFY(watch.waitForFinished(20'000));
    QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(watch.exitCode(), 0);
    QCOMPARE(watch.readAllStandardError(), QByteArray());
    const QString log = readFile(trace());
    QCOMPARE(log.count(QLatin1String("QUIL_ReadI2c(")), 1);
    QVERIFY2(log.contains(QLatin1String("QUIL_CloseDeviceInstance(handle=0x5100) -> 0")),
             qPrintable(log));
}

void tst_LncRegProgram::listsTheInstancesThatAnswer() {
    // 200 lies beyond the 0-127 the windows and lnc-reg scan.
    const Run result =
        run({QStringLiteral("--list")}, {QStringLiteral("QUILLON_SIM_INSTANCES=9,0,127,200")});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, QStringLiteral("0\n9\n127\n"));
}

void tst_LncRegProgram::errorExits_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    const QStringList show{"lnc820", "show"};
    QTest::newRow("no adapter") << show << QStringList{"QUILLON_SIM_INSTANCES=none"} << 3
                                << "no adapter answered on instances 0-127: plug the";
    QTest::newRow("--list without adapters")
        << QStringList{"--list"} << QStringList{"QUILLON_SIM_INSTANCES=none"} << 3
        << "no adapter answered";
    QTest::newRow("instance not there") << QStringList{"--instance", "4", "lnc310", "show"}
                                        << QStringList{"QUILLON_SIM_INSTANCES=5"} << 3
                                        << "adapter instance 4 did not open: lnc-reg --list shows";
    QTest::newRow("serial not there")
        << QStringList{"--serial", "SIM-0009", "lnc310", "show"}
        << QStringList{"QUILLON_SIM_INSTANCES=5"} << 3
        << "lnc-reg: no adapter with serial SIM-0009 opened: quillon-list shows the bridges and "
           "their serials; the adapter library says: ";
    QTest::newRow("unknown serial")
        << QStringList{"lnc820", "watch", "--serial=BRIDGE-7"} << QStringList{} << 3
        << "no adapter with serial BRIDGE-7 opened: quillon-list shows the bridges and their "
           "serials; the adapter library says: no simulated adapter has serial \"BRIDGE-7\"";
    QTest::newRow("board absent at show") << show << QStringList{"QUILLON_SIM_BOARD=absent"} << 4
                                          << "the read of the lnc820 registers at I2C address "
                                             "0x10 on adapter instance 0 was not answered";
    QTest::newRow("board absent at set")
        << QStringList{"lnc710", "set", "EN2=1"} << QStringList{"QUILLON_SIM_BOARD=absent"} << 4
        << "check that the board is connected and powered";
    QTest::newRow("short read") << QStringList{"lnc310", "show"}
                                << QStringList{"QUILLON_SIM_SHORT_READ=2"} << 4
                                << "moved only 2 of 4 registers";
    // Open, then the first read; the adapter is gone at the second, which
    // ends a watch told to stop on an error.
    QTest::newRow("unplugged while watching")
        << QStringList{"lnc510", "watch", "--interval", "1ms", "--stop-on-error"}
        << QStringList{"QUILLON_SIM_UNPLUG_AFTER=2"} << 3
        << "adapter instance 0 went away during the read: plug it back in";
    QTest::newRow("status flag on set")
        << QStringList{"lnc820", "set", "OTF=1"} << QStringList{} << 2
        << "OTF is a status flag the chip sets; it cannot be written";
    QTest::newRow("csv file that cannot be written")
        << QStringList{"lnc820", "watch", "--count", "1", "--csv", "/nonexistent/dir/log.csv"}
        << QStringList{} << 2 << "cannot append to /nonexistent/dir/log.csv";
    QTest::newRow("bad argument") << QStringList{"lnc820", "set", "DCL=2"} << QStringList{} << 2
                                  << "DCL is one bit";
}

void tst_LncRegProgram::errorExits() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, settings);
    QFETCH(int, status);
    QFETCH(QString, error);
    const Run result = run(arguments, settings);
    QCOMPARE(result.status, status);
    QVERIFY2(result.err.startsWith(QLatin1String("lnc-reg: ")), qPrintable(result.err));
    QVERIFY2(result.err.contains(error), qPrintable(result.err));
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
}

void tst_LncRegProgram::failureLineCarriesTheLibrarysReason_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    const QStringList show{"lnc820", "show"};
    QTest::newRow("no adapter")
        << show << "QUILLON_SIM_INSTANCES=none" << 3
        << "lnc-reg: no adapter answered on instances 0-127: plug the USB-to-I2C adapter in "
           "(quillon-list tells what it sees); the adapter library says: no simulated adapter: "
           "QUILLON_SIM_INSTANCES is none\n";
    QTest::newRow("--list without adapters")
        << QStringList{"--list"} << "QUILLON_SIM_INSTANCES=none" << 3
        << "; the adapter library says: no simulated adapter: QUILLON_SIM_INSTANCES is none\n";
    QTest::newRow("instance not there")
        << QStringList{"--instance", "4", "lnc310", "show"} << "QUILLON_SIM_INSTANCES=5" << 3
        << "lnc-reg: adapter instance 4 did not open: lnc-reg --list shows the instances that "
           "answer; the adapter library says: no simulated adapter at instance 4: "
           "QUILLON_SIM_INSTANCES is 5\n";
    QTest::newRow("board absent")
        << show << "QUILLON_SIM_BOARD=absent" << 4
        << "check that the board is connected and powered; the adapter library says: nothing "
           "acknowledges: no board on the simulated adapter (QUILLON_SIM_BOARD is absent)\n";
    QTest::newRow("unplugged while watching")
        << QStringList{"lnc510", "watch", "--interval", "1ms", "--stop-on-error"}
        << "QUILLON_SIM_UNPLUG_AFTER=2" << 3
        << "went away during the read: plug it back in and run lnc-reg again; the adapter "
           "library says: the simulated adapter was unplugged after this handle was opened";
}

// When the adapter does not open, or the board does not answer, lnc-reg says
// so on one line of its own that carries the adapter library's reason.
void tst_LncRegProgram::failureLineCarriesTheLibrarysReason() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, setting);
    QFETCH(int, status);
    QFETCH(QString, error);
    const Run result = run(arguments, {setting});
    QCOMPARE(result.status, status);
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(result.err.startsWith(QLatin1String("lnc-reg: ")) && result.err.contains(error),
             qPrintable(result.err));
}

// The library for real bridges explains on standard error too; lnc-reg asks
// it not to, so that the reason is said once, in lnc-reg's line. On a machine
// without a bench bridge (any test machine) nothing opens.
void tst_LncRegProgram::bridgeLibraryFailureIsOneLine() {
    const Run result = run({QStringLiteral("lnc820"), QStringLiteral("show")},
                           {QStringLiteral("LD_LIBRARY_PATH=" BRIDGE_LIBRARY_DIR)});
    if (result.status == 0) {
        QSKIP("a bench bridge answers on this machine");
    }
    QCOMPARE(result.status, 3);
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(result.err.startsWith(QLatin1String("lnc-reg: no adapter answered on instances "
                                                 "0-127: ")) &&
                 result.err.contains(QLatin1String("; the adapter library says: ")),
             qPrintable(result.err));
    QVERIFY2(!result.err.contains(QLatin1String("quillon: ")), qPrintable(result.err));
}

void tst_LncRegProgram::namedBusThatIsNotThereIsNamed_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // how the one line begins

    const QString notThere = QStringLiteral("; the adapter library says: \"/dev/i2c-1\" "
                                            "(QUILLON_BUSES) matches no I2C bus on this machine");
    const QString scanned = QStringLiteral("lnc-reg: no adapter answered on instances 0-127, nor "
                                           "the bus QUILLON_BUSES names (/dev/i2c-1): "
                                           "quillon-list tells what it sees and why") +
                            notThere;
    QTest::newRow("instances 0-127") << QStringList{"lnc820", "show"} << scanned;
    QTest::newRow("--list") << QStringList{"--list"} << scanned;
    QTest::newRow("the bus by its name")
        << QStringList{"--serial", "/dev/i2c-1", "lnc820", "show"}
        << QStringLiteral("lnc-reg: no adapter with serial /dev/i2c-1 opened: quillon-list shows "
                          "the bridges and their serials") +
               notThere;
}

// A Raspberry Pi bench whose bus is named but not there (I2C not enabled):
// the line names the bus asked for, never only the advice to plug a USB
// adapter in, whether the instances were tried or the bus by its name.
void tst_LncRegProgram::namedBusThatIsNotThereIsNamed() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    if (QFileInfo::exists(QStringLiteral("/sys/bus/i2c/devices/i2c-1")) ||
        QFileInfo::exists(QStringLiteral("/etc/quillon/buses"))) {
        QSKIP("this machine has an I2C bus 1, or names buses of its own");
    }
    const Run result = run(arguments, {QStringLiteral("LD_LIBRARY_PATH=" BRIDGE_LIBRARY_DIR),
                                       QStringLiteral("QUILLON_BUSES=/dev/i2c-1")});
    QCOMPARE(result.status, 3);
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(result.err.startsWith(error), qPrintable(result.err));
}

void tst_LncRegProgram::badArgumentsNeverReachTheBus_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown field") << QStringList{"lnc820", "set", "DCL=1", "FOO=1"};
    QTest::newRow("index bit") << QStringList{"lnc310", "set", "ENT=1", "SR2L=0"};
    QTest::newRow("value too big") << QStringList{"lnc710", "write", "SR1=0x100"};
    QTest::newRow("unknown chip") << QStringList{"lnc999", "show"};
    QTest::newRow("bad interval") << QStringList{"lnc510", "watch", "--interval", "soon"};
    QTest::newRow("unwritable csv")
        << QStringList{"lnc510", "watch", "--csv", "/nonexistent/dir/log.csv"};
    QTest::newRow("field after --") << QStringList{"lnc820", "set", "--", "--json"};
    QTest::newRow("repeated option")
        << QStringList{"lnc820", "watch", "--count", "1", "--count", "2"};
    QTest::newRow("signed count") << QStringList{"lnc820", "watch", "--count", "+1"};
    QTest::newRow("register value with a blank") << QStringList{"lnc820", "write", "SR1= 5"};
    QTest::newRow("version with junk") << QStringList{"--version", "junk"};
    QTest::newRow("-V with a command") << QStringList{"-V", "lnc820", "show"};
    QTest::newRow("help with an unknown field") << QStringList{"lnc820", "set", "FOO=1", "-h"};
    QTest::newRow("escape sequence in a chip") << QStringList{"\x1b[2J\x1b[H", "show"};
    QTest::newRow("newline in a field") << QStringList{"lnc820", "set", "DCL\n=1"};
    QTest::newRow("dry run with watch") << QStringList{"lnc820", "watch", "--dry-run"};
    QTest::newRow("preset that cannot be created")
        << QStringList{"lnc820", "save", "/nonexistent/dir/p.json"};
    QTest::newRow("plot of a missing file")
        << QStringList{"plot", "/nonexistent/log.csv", "-o", "/nonexistent/p.svg"};
    QTest::newRow("plot without -o") << QStringList{"lnc820", "plot", "log.csv"};
    QTest::newRow("plot to an unknown format") << QStringList{"plot", "log.csv", "-o", "p.jpg"};
    QTest::newRow("write under another register's index bits")
        << QStringList{"lnc820", "write", "SR3=0xE8"};
    QTest::newRow("write of a status flag") << QStringList{"lnc310", "write", "SR1=0x04"};
    QTest::newRow("dry run of a write under another register's index bits")
        << QStringList{"lnc710", "write", "--dry-run", "SR2=0x04"};
}

void tst_LncRegProgram::badArgumentsNeverReachTheBus() {
    QFETCH(QStringList, arguments);
    const Run result = run(arguments, {traceSetting()});
    QCOMPARE(result.status, 2);
    QCOMPARE(result.out, QString());
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(!result.err.contains(QLatin1Char('\x1b')) && !result.err.contains(QLatin1Char('\r')),
             qPrintable(result.err));
    // The simulated library starts its trace at its first call.
    QVERIFY2(!QFile::exists(trace()), qPrintable(readFile(trace())));
}

void tst_LncRegProgram::badPresetsNeverReachTheBus_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QByteArray>("preset"); // empty: no file at all
    QTest::addColumn<QString>("error");

    QTest::newRow("preset of another chip")
        << "lnc820" << QByteArray(R"({"format": 1, "chip": "lnc510", "fields": {"EN1": 1}})")
        << "is a preset for lnc510, not lnc820";
    QTest::newRow("read-only field")
        << "lnc310"
        << QByteArray(R"({"format": 1, "chip": "lnc310", "fields": {"EN": 1, "SR4H": 0}})")
        << "SR4H cannot be set on lnc310";
    QTest::newRow("status flag") << "lnc820"
                                 << QByteArray(R"({"format": 1, "chip": "lnc820", "fields": )"
                                               R"({"DCL": 1, "CABF2": 0}})")
                                 << "CABF2 is a status flag the chip sets";
    QTest::newRow("bad value") << "lnc710"
                               << QByteArray(R"({"format": 1, "chip": "lnc710", "fields": )"
                                             R"({"EN1": 1, "EN2": 3}})")
                               << "EN2 is one bit: give 0 or 1, not 3";
    QTest::newRow("bad JSON") << "lnc710" << QByteArray("{\"format\": 1,\n") << "bad JSON";
    QTest::newRow("too large") << "lnc820" << QByteArray(kOverAMebibyte, '\n')
                               << "is larger than 1 MiB";
    QTest::newRow("missing file") << "lnc820" << QByteArray() << "cannot read the preset ";
    QTest::newRow("field twice, once with escapes")
        << "lnc820"
        << QByteArray(R"({"format": 1, "chip": "lnc820", "fields": {"EN": 1, )"
                      R"("E\u004E": 0}})")
        << "p.json: EN is given twice: give each field once";
    QTest::newRow("two fields objects")
        << "lnc820"
        << QByteArray(R"({"format": 1, "chip": "lnc820", "fields": {"EN": 1}, )"
                      R"("fields": {"DCL": 1}})")
        << "p.json: \"fields\" is given twice";
    QTest::newRow("two chip keys")
        << "lnc820"
        << QByteArray(R"({"format": 1, "chip": "lnc310", "chip": "lnc820", )"
                      R"("fields": {"EN": 1}})")
        << "p.json: \"chip\" is given twice";
}

void tst_LncRegProgram::badPresetsNeverReachTheBus() {
    QFETCH(QString, chip);
    QFETCH(QByteArray, preset);
    QFETCH(QString, error);
    const QString presetFile = dir_.filePath(QStringLiteral("p.json"));
    QFile::remove(presetFile);
    if (!preset.isEmpty()) {
        QFile file(presetFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(preset);
    }
    const Run result = run({chip, QStringLiteral("load"), presetFile}, {traceSetting()});
    QCOMPARE(result.status, 2);
    QCOMPARE(result.out, QString());
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(result.err.startsWith(QLatin1String("lnc-reg: ")) && result.err.contains(error),
             qPrintable(result.err));
    QVERIFY2(!QFile::exists(trace()), qPrintable(readFile(trace())));
}

void tst_LncRegProgram::libraryOrFunctionMissing() {
    // An installation of lnc-reg alone: bin/ with lib/lnc-tools/ beside it.
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("lib/lnc-tools")));
    const QString program = dir_.filePath(QStringLiteral("bin/lnc-reg"));
    QVERIFY(QFile::copy(QStringLiteral(LNC_REG_PATH), program));

    Run result = run({QStringLiteral("lnc820"), QStringLiteral("show")}, {}, program);
    QCOMPARE(result.status, 5);
    QCOMPARE(result.out, QString());
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(result.err.startsWith(QLatin1String(
                 "lnc-reg: The Quillon adapter library libquillon.so.1 could not be loaded.")),
             qPrintable(result.err));
    // The places searched, as directories.
    QVERIFY(result.err.contains(QDir::cleanPath(dir_.filePath(QStringLiteral("lib/lnc-tools")))));
    QVERIFY(result.err.contains(QLatin1String("the system library directories")));

    // A library that only opens and closes: the read finds no function.
    const QString library = dir_.filePath(QStringLiteral("lib/lnc-tools/libquillon.so.1"));
    QVERIFY(QFile::copy(QStringLiteral(INCOMPLETE_LIBRARY), library));
    result = run({QStringLiteral("lnc820"), QStringLiteral("show")}, {}, program);
    QCOMPARE(result.status, 5);
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(result.err.contains(QLatin1String("has no function QUIL_ReadI2c.")),
             qPrintable(result.err));
}

// A libquillon.so.1 in LD_LIBRARY_PATH that will not do is passed over for
// the next; when none loads, the one line names each file and why.
void tst_LncRegProgram::brokenLibrariesInTheSearchPath_data() {
    QTest::addColumn<QStringList>("directories"); // under the test's directory, in order
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("said"); // in the one line on standard error
    // In the line that names the files passed over and the one used, before
    // any other; empty: no such line.
    QTest::addColumn<QStringList>("passedOver");

    QTest::newRow("nothing loads")
        << QStringList{"text", "arch"} << 5
        << QStringList{"could not be loaded.",
                       "Files refused: ", "text/libquillon.so.1: not a shared library; ",
                       "arch/libquillon.so.1: built for another processor (ELF machine b700"}
        << QStringList{};
    QTest::newRow("a 32-bit library")
        << QStringList{"class"} << 5 << QStringList{"class/libquillon.so.1: built for 32-bit"}
        << QStringList{};
    QTest::newRow("broken ones, then a complete one")
        << QStringList{"text", "arch", "class", "incomplete", "sim"} << 0 << QStringList{}
        << QStringList{"lnc-reg: passed over the adapter library ",
                       "text/libquillon.so.1 (not a shared library), ",
                       "arch/libquillon.so.1 (built for another processor (ELF machine b700",
                       "class/libquillon.so.1 (built for 32-bit processors",
                       "incomplete/libquillon.so.1 (it has no function QUIL_",
                       "; using "};
    QTest::newRow("an incomplete one, then a complete one")
        << QStringList{"incomplete", "sim"} << 0 << QStringList{}
        << QStringList{"lnc-reg: passed over the adapter library ",
                       "incomplete/libquillon.so.1 (it has no function QUIL_",
                       "sim/libquillon.so.1\n"};
    // A library that lacks a function is used only when nothing better loads.
    QTest::newRow("only an incomplete one")
        << QStringList{"text", "incomplete"} << 5 << QStringList{"has no function QUIL_ReadI2c."}
        << QStringList{"text/libquillon.so.1 (not a shared library); using ",
                       "incomplete/libquillon.so.1\n"};
}

void tst_LncRegProgram::brokenLibrariesInTheSearchPath() {
    QFETCH(QStringList, directories);
    QFETCH(int, status);
    QFETCH(QStringList, said);
    QFETCH(QStringList, passedOver);
    // The program alone, without the library beside it.
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("alone/bin")));
    const QString program = dir_.filePath(QStringLiteral("alone/bin/lnc-reg"));
    QFile::remove(program);
    QVERIFY(QFile::copy(QStringLiteral(LNC_REG_PATH), program));

    QFile simulated(QStringLiteral(SIM_LIBRARY_DIR "/libquillon.so.1"));
    QVERIFY(simulated.open(QIODevice::ReadOnly));
    const QByteArray elf = simulated.readAll();
    QByteArray otherMachine = elf;
    otherMachine[18] = '\xB7'; // another processor's ELF machine number
    otherMachine[19] = '\x00';
    QByteArray otherClass = elf;
    otherClass[4] = 1; // 32-bit
    QFile incomplete(QStringLiteral(INCOMPLETE_LIBRARY));
    QVERIFY(incomplete.open(QIODevice::ReadOnly));
    const QMap<QString, QByteArray> contents{
        {"text", "not a library\n"},          {"arch", otherMachine}, {"class", otherClass},
        {"incomplete", incomplete.readAll()}, {"sim", elf},
    };
    QStringList path;
    for (const QString &name : directories) {
        QVERIFY(QDir(dir_.path()).mkpath(name));
        QFile file(dir_.filePath(name + QStringLiteral("/libquillon.so.1")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents.value(name));
        file.close();
        path << QFileInfo(file).absolutePath();
    }

    const Run result =
        run({QStringLiteral("lnc820"), QStringLiteral("show")},
            {QStringLiteral("LD_LIBRARY_PATH=") + path.join(QLatin1Char(':'))}, program);
    QCOMPARE(result.status, status);
    QStringList lines = result.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), (passedOver.isEmpty() ? 0 : 1) + (status == 0 ? 0 : 1));
    if (!passedOver.isEmpty()) {
        const QString line = lines.takeFirst() + QLatin1Char('\n');
        QVERIFY2(line.startsWith(QLatin1String("lnc-reg: passed over the adapter library ")),
                 qPrintable(line));
        for (const QString &part : passedOver) {
            QVERIFY2(line.contains(part), qPrintable(line));
        }
    }
    if (status == 0) {
        QVERIFY2(result.out.startsWith(QLatin1String("lnc820 on adapter instance 0\n")),
                 qPrintable(result.err));
        return;
    }
    for (const QString &part : said) {
        QVERIFY2(lines.value(0).contains(part), qPrintable(result.err));
    }
}

// The issue's bench: an incomplete libquillon.so.1 first in LD_LIBRARY_PATH,
// the program's own library beside its bin/. The own one is used, and one
// line says which file was passed over, why, and which is used.
void tst_LncRegProgram::libraryPassedOverIsSaid() {
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("early")));
    const QString early = dir_.filePath(QStringLiteral("early/libquillon.so.1"));
    QFile::remove(early);
    QVERIFY(QFile::copy(QStringLiteral(INCOMPLETE_LIBRARY), early));
    const Run result =
        run({QStringLiteral("lnc310"), QStringLiteral("show")},
            {QStringLiteral("LD_LIBRARY_PATH=") + dir_.filePath(QStringLiteral("early"))});
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.startsWith(QLatin1String("lnc310 on adapter instance 0\n")),
             qPrintable(result.out));
    const QString own = QDir::cleanPath(QFileInfo(QStringLiteral(LNC_REG_PATH)).absolutePath() +
                                        QStringLiteral("/../lib/lnc-tools/libquillon.so.1"));
    QCOMPARE(result.err,
             QStringLiteral("lnc-reg: passed over the adapter library %1 (it has no function "
                            "QUIL_OpenDeviceBySerialId); using %2\n")
                 .arg(early, own));
}

void tst_LncRegProgram::helpAndVersion_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out"); // how standard output begins

    QTest::newRow("-V") << QStringList{"-V"} << "lnc-reg " LNC_VERSION "\n";
    QTest::newRow("--version") << QStringList{"--version"} << "lnc-reg " LNC_VERSION "\n";
    QTest::newRow("help for a command") << QStringList{"lnc820", "show", "--help"} << "Usage: ";
    QTest::newRow("help for a chip") << QStringList{"LNC310", "-h"} << "Usage: ";
}

void tst_LncRegProgram::helpAndVersion() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    const Run result = run(arguments, {traceSetting()});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.startsWith(out), qPrintable(result.out));
    QVERIFY(!QFile::exists(trace()));
}

// The installed completion script, driven as bash drives it: the line typed
// and the cursor, bash's own words split at '=' as bash splits them.
void tst_LncRegProgram::completionScript_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("offered");

    QTest::newRow("chips") << "lnc-reg lnc"
                           << "lnc820 lnc310 lnc510 lnc710";
    QTest::newRow("commands") << "lnc-reg lnc710 "
                              << "export load plot save set show summary watch write";
    QTest::newRow("fields") << "lnc-reg lnc710 set llc"
                            << "LLC1= LLC2=";
    QTest::newRow("one field") << "lnc-reg lnc710 set VSEL2=1 VSEL"
                               << "VSEL1=";
    QTest::newRow("registers") << "lnc-reg lnc710 write SR1=0x4C "
                               << "SR2=";
    QTest::newRow("options") << "lnc-reg lnc820 watch --c"
                             << "--count --csv";
    QTest::newRow("csv file") << "lnc-reg lnc820 watch --csv lo"
                              << "log-a.csv log-b.csv";
    // bash replaces only its own current word, what follows the last '='.
    QTest::newRow("csv file in one word") << "lnc-reg lnc820 watch --csv=log-a"
                                          << "log-a.csv";
    QTest::newRow("directory") << "lnc-reg lnc820 watch --csv su"
                               << "sub/";
    // The line ends in '=': bash's current word is that '=', but readline
    // replaces the empty text after it, so the values come without it.
    QTest::newRow("a field's value") << "lnc-reg lnc710 set EN1="
                                     << "0 1";
    QTest::newRow("a field's value begun") << "lnc-reg lnc710 set EN1=1 ENT1=0"
                                           << "0";
}

void tst_LncRegProgram::completionScript() {
    QFETCH(QString, line);
    QFETCH(QString, offered);
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty()) {
        QSKIP("no bash here");
    }
    QDir work(dir_.filePath(QStringLiteral("completion")));
    QVERIFY(work.mkpath(QStringLiteral("sub")));
    for (const char *name : {"log-a.csv", "log-b.csv"}) {
        QFile file(work.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // lnc-reg is found on PATH, as an installed one is.
    QProcessEnvironment env = environment({});
    env.insert(QStringLiteral("PATH"), QFileInfo(QStringLiteral(LNC_REG_PATH)).absolutePath() +
                                           QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("LINE"), line);
    const QString script = QStringLiteral(R"(
        source "$1" || exit 3
        complete -p lnc-reg | grep -q -- '-F _lnc_reg' || exit 4
        COMP_LINE=$LINE
        COMP_POINT=${#LINE}
        # bash's own words: split at blanks, and '=' is a word of its own.
        read -r -a COMP_WORDS <<<"${LINE//=/ = }"
        [[ $LINE == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        compopt() { :; }
        _lnc_reg lnc-reg "${COMP_WORDS[COMP_CWORD]}" || exit 5
        printf '%s
' "${COMPREPLY[@]}" | sort | tr '
' ' '
    )");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(work.path());
    process.start(bash, {QStringLiteral("-c"), script, QStringLiteral("bash"),
                         QStringLiteral(COMPLETION_SCRIPT)});
    QVERIFY(process.waitForFinished(20'000));
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QString());
    QCOMPARE(process.exitCode(), 0);
    QStringList expected = offered.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    expected.sort();
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
             expected.join(QLatin1Char(' ')));
}

namespace {

// An interactive bash on a pseudo-terminal, as a user has it: `keys` are
// typed into it, and everything the terminal showed is returned once bash
// has ended (or after 20 s).
QByteArray typeIntoBash(const QString &bash, const QString &directory,
                        const QProcessEnvironment &environment, const QByteArray &keys) {
    std::vector<QByteArray> variables;
    for (const QString &key : environment.keys()) {
        variables.push_back((key + QLatin1Char('=') + environment.value(key)).toLocal8Bit());
    }
    std::vector<char *> envp;
    for (QByteArray &variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    QByteArray program = QFile::encodeName(bash);
    QByteArray dir = QFile::encodeName(directory);
    char name[] = "bash", noRc[] = "--norc", noProfile[] = "--noprofile", interactive[] = "-i";
    char *argv[] = {name, noRc, noProfile, interactive, nullptr};
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (chdir(dir.constData()) == 0) {
            execve(program.constData(), argv, envp.data());
        }
        _exit(127);
    }
    if (child < 0) {
        return {};
    }
    QByteArray shown;
    qsizetype typed = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20'000) {
        pollfd ready{terminal, static_cast<short>(POLLIN | (typed < keys.size() ? POLLOUT : 0)), 0};
        if (poll(&ready, 1, 100) < 0) {
            break;
        }
        if ((ready.revents & POLLOUT) != 0 && typed < keys.size()) {
            // A key at a time, as typed: readline reads what a completion
            // has left in the terminal only after it.
            if (write(terminal, keys.constData() + typed, 1) == 1) {
                ++typed;
            }
        }
        if ((ready.revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[4096];
            const ssize_t got = read(terminal, buffer, sizeof buffer);
            if (got <= 0) {
                break; // bash has ended and closed the terminal
            }
            shown.append(buffer, got);
        }
    }
    ::close(terminal);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return shown;
}

} // namespace

void tst_LncRegProgram::completionInAnInteractiveBash_data() {
    QTest::addColumn<QString>("setup"); // shell lines before the line typed
    QTest::addColumn<QString>("typed"); // then Tab
    QTest::addColumn<QString>("line");  // the line after the Tab

    const QString plain = QStringLiteral("source \"$COMPLETION_SCRIPT\"");
    // The bash-completion package loads the script when lnc-reg is first
    // completed, from the user's completion directory.
    const QString package =
        QStringLiteral("source /usr/share/bash-completion/bash_completion || exit 3");
    const QString noEquals = plain + QStringLiteral("; COMP_WORDBREAKS=${COMP_WORDBREAKS//=/}; ") +
                             QStringLiteral("COMP_WORDBREAKS=${COMP_WORDBREAKS//:/}");
    const struct {
        const char *name;
        QString setup;
    } setups[] = {{"script", plain}, {"bash-completion", package}, {"no '=' break", noEquals}};
    const struct {
        const char *name;
        const char *typed;
        const char *line;
    } lines[] = {
        // Two values: nothing to add, and never a second '='.
        {"after FIELD=", "lnc-reg lnc820 set VSPEN=", "lnc-reg lnc820 set VSPEN="},
        {"a value begun", "lnc-reg lnc820 set VSPEN=1", "lnc-reg lnc820 set VSPEN=1 "},
        {"a field begun", "lnc-reg lnc710 set VSEL2=1 VSEL", "lnc-reg lnc710 set VSEL2=1 VSEL1="},
        {"a file after --csv=", "lnc-reg lnc820 watch --csv=log-a",
         "lnc-reg lnc820 watch --csv=log-a.csv"},
    };
    for (const auto &setup : setups) {
        for (const auto &line : lines) {
            QTest::addRow("%s, %s", setup.name, line.name)
                << setup.setup << QString::fromLatin1(line.typed) << QString::fromLatin1(line.line);
        }
    }
}

// The completion in a real interactive bash on a terminal: the line typed,
// Tab, and the line readline leaves, shown by going to its start and making
// it an echo.
void tst_LncRegProgram::completionInAnInteractiveBash() {
    QFETCH(QString, setup);
    QFETCH(QString, typed);
    QFETCH(QString, line);
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty()) {
        QSKIP("no bash here");
    }
    if (setup.contains(QLatin1String("bash_completion")) &&
        !QFile::exists(QStringLiteral("/usr/share/bash-completion/bash_completion"))) {
        QSKIP("the bash-completion package is not installed");
    }
    QDir work(dir_.filePath(QStringLiteral("interactive")));
    QVERIFY(work.mkpath(QStringLiteral("completions/completions")));
    for (const char *name : {"log-a.csv", "log-b.csv"}) {
        QFile file(work.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString loaded = work.filePath(QStringLiteral("completions/completions/lnc-reg"));
    QFile::remove(loaded);
    QVERIFY(QFile::copy(QStringLiteral(COMPLETION_SCRIPT), loaded));

    QProcessEnvironment env = environment({});
    env.insert(QStringLiteral("PATH"), QFileInfo(QStringLiteral(LNC_REG_PATH)).absolutePath() +
                                           QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("HOME"), work.path());
    env.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    env.insert(QStringLiteral("PS1"), QStringLiteral("$ "));
    env.insert(QStringLiteral("INPUTRC"), QStringLiteral("/dev/null"));
    env.insert(QStringLiteral("HISTFILE"), QStringLiteral("/dev/null"));
    env.insert(QStringLiteral("BASH_COMPLETION_USER_DIR"),
               work.filePath(QStringLiteral("completions")));
    env.insert(QStringLiteral("COMPLETION_SCRIPT"), QStringLiteral(COMPLETION_SCRIPT));
    // Tab; then Ctrl-A, `echo "[[`, Ctrl-E, `]]"` and Return print the line.
    const QByteArray keys = setup.toUtf8() + '\r' + typed.toUtf8() +
                            "\t\x01"
                            "echo \"[[\x05"
                            "]]\"\r" +
                            "exit\r";
    const QByteArray shown = typeIntoBash(bash, work.path(), env, keys);
    static const QRegularExpression echoed(QStringLiteral("\n\\[\\[(.*)\\]\\]\r?\n"));
    const QRegularExpressionMatch match = echoed.match(QString::fromUtf8(shown));
    QVERIFY2(match.hasMatch(), shown.constData());
    QCOMPARE(match.captured(1), line);
}

QTEST_GUILESS_MAIN(tst_LncRegProgram)
#include "tst_lnc_reg_program.moc"
