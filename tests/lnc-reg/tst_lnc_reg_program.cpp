// The built lnc-reg against the simulated adapter and evaluation board. Each
// run is a process of its own, so each gets its own simulator settings; the
// library is found as in use, beside bin/ in the build tree, with nothing in
// LD_LIBRARY_PATH. The simulator's trace shows what reached the bus.
#include "program_run.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <csignal>

namespace {

using Run = ProgramRun;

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
    void setWritesAllRegistersAndReadsBack();
    void statusFlagsAreLeftToTheChip();
    void writeReplacesTheIndexBits_data();
    void writeReplacesTheIndexBits();
    void watchCountAndCsv();
    void plotDrawsAWatchLog();
    void plotRefusesBadLogs_data();
    void plotRefusesBadLogs();
    void plotDrawsALogCutShortWithAWarning();
    void watchEndsCleanlyAtCtrlC();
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
    void badArgumentsNeverReachTheBus_data();
    void badArgumentsNeverReachTheBus();
    void libraryOrFunctionMissing();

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

    // SR1's flags as the chip reports them (0x1A), SR5's as it reads (OLF2):
    // the value given for their bits does not reach the bus.
    const Run written = run({QStringLiteral("lnc820"), QStringLiteral("write"),
                             QStringLiteral("SR1=0x00"), QStringLiteral("SR5=0xFF")},
                            {QStringLiteral("QUILLON_SIM_STATUS=SR1=0x1A"), traceSetting()});
    QCOMPARE(written.status, 0);
    QVERIFY2(written.err.isEmpty(), qPrintable(written.err));
    QCOMPARE(tracedWrites(readFile(trace())),
             QStringList{QStringLiteral("1A 20 40 60 82 A0 C0 E0")});
}

void tst_LncRegProgram::writeReplacesTheIndexBits_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("shown");

    QTest::newRow("lnc820 SR3 with SR8's index")
        << QStringList{"lnc820", "write", "SR3=0xEC", "SR8=0x01"} << "02 20 4C 60 82 A0 C0 E1"
        << "SR3  0x4C  76 ";
    QTest::newRow("lnc310 SR4 as binary")
        << QStringList{"lnc310", "write", "sr4=0b00010011"} << "02 20 40 73"
        << "SR4  0x73 115 ";
    QTest::newRow("lnc510 SR1 with bit 7 set")
        << QStringList{"lnc510", "write", "SR1=255"} << "7E 80"
        << "SR1  0x7E 126 ";
    QTest::newRow("lnc710 SR2 with bit 7 clear")
        << QStringList{"lnc710", "write", "SR2=0x7C"} << "00 FC"
        << "SR2  0xFC 252 ";
}

void tst_LncRegProgram::writeReplacesTheIndexBits() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, written);
    QFETCH(QString, shown);
    const Run result = run(arguments, {traceSetting()});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.status, 0);
    QCOMPARE(tracedWrites(readFile(trace())), QStringList{written});
    QVERIFY2(result.out.contains(QLatin1Char('\n') + shown), qPrintable(result.out));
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
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0], QStringLiteral("time,SR1,SR2,SR3,SR4,changed"));
    QVERIFY2(rows[1].contains(QLatin1String("Z,1A,20,40,60,SR1H=0 ")), qPrintable(rows[1]));
    QVERIFY(rows[2].contains(QLatin1String(",1A,20,40,60,")));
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
    QCOMPARE(result.err, QStringLiteral("lnc-reg: warning: %1 line 3 is cut short, as a run ended "
                                        "in the middle of a write leaves it; it is left out\n")
                             .arg(csv));
    QVERIFY(readFile(svg).contains(QLatin1String("lnc510/lnc710")));
}

void tst_LncRegProgram::watchEndsCleanlyAtCtrlC() {
    QProcess process;
    process.setProcessEnvironment(environment({traceSetting()}));
    process.start(QStringLiteral(LNC_REG_PATH),
                  {QStringLiteral("lnc820"), QStringLiteral("watch"), QStringLiteral("--interval"),
                   QStringLiteral("1min")});
    // The starting line says the adapter is open and polled; the next poll
    // would be a minute away, so only the signal can end it.
    QVERIFY(process.waitForReadyRead(20'000));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(20'000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardError(), QByteArray());
    const QString log = readFile(trace());
    QCOMPARE(log.count(QLatin1String("QUIL_ReadI2c(")), 1);
    QVERIFY2(log.contains(QLatin1String("QUIL_CloseDeviceInstance(handle=0x5100) -> 0")),
             qPrintable(log));
}

void tst_LncRegProgram::everyEndingSignalClosesTheAdapter_data() {
    QTest::addColumn<int>("signal");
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
    QTest::newRow("watch --csv") << QStringList{"lnc820",     "watch", "--count", "3",
                                                "--interval", "1ms",   "--csv",   "/dev/full"}
                                 << false << QStringLiteral("lnc-reg: cannot write to /dev/full: ");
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
    QTest::newRow("board absent at show") << show << QStringList{"QUILLON_SIM_BOARD=absent"} << 4
                                          << "the read of the lnc820 registers at I2C address "
                                             "0x10 on adapter instance 0 was not answered";
    QTest::newRow("board absent at set")
        << QStringList{"lnc710", "set", "EN2=1"} << QStringList{"QUILLON_SIM_BOARD=absent"} << 4
        << "check that the board is connected and powered";
    QTest::newRow("short read") << QStringList{"lnc310", "show"}
                                << QStringList{"QUILLON_SIM_SHORT_READ=2"} << 4
                                << "moved only 2 of 4 registers";
    // Open, then the first read; the adapter is gone at the second.
    QTest::newRow("unplugged while watching")
        << QStringList{"lnc510", "watch", "--interval", "1ms"}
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
        << QStringList{"lnc510", "watch", "--interval", "1ms"} << "QUILLON_SIM_UNPLUG_AFTER=2" << 3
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

void tst_LncRegProgram::badArgumentsNeverReachTheBus_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown field") << QStringList{"lnc820", "set", "DCL=1", "FOO=1"};
    QTest::newRow("index bit") << QStringList{"lnc310", "set", "ENT=1", "SR2L=0"};
    QTest::newRow("value too big") << QStringList{"lnc710", "write", "SR1=0x100"};
    QTest::newRow("unknown chip") << QStringList{"lnc999", "show"};
    QTest::newRow("bad interval") << QStringList{"lnc510", "watch", "--interval", "soon"};
    QTest::newRow("unwritable csv")
        << QStringList{"lnc510", "watch", "--csv", "/nonexistent/dir/log.csv"};
    QTest::newRow("plot of a missing file")
        << QStringList{"plot", "/nonexistent/log.csv", "-o", "/nonexistent/p.svg"};
    QTest::newRow("plot without -o") << QStringList{"lnc820", "plot", "log.csv"};
    QTest::newRow("plot to an unknown format") << QStringList{"plot", "log.csv", "-o", "p.jpg"};
}

void tst_LncRegProgram::badArgumentsNeverReachTheBus() {
    QFETCH(QStringList, arguments);
    const Run result = run(arguments, {traceSetting()});
    QCOMPARE(result.status, 2);
    QCOMPARE(result.out, QString());
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    // The simulated library starts its trace at its first call.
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

QTEST_GUILESS_MAIN(tst_LncRegProgram)
#include "tst_lnc_reg_program.moc"
