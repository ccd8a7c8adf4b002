// lnc-reg's argument checks and output formats, without an adapter: what is
// refused before the bus is touched, what a good line turns into, and the
// lines watch prints.
#include "arguments.h"
#include "commands.h"

#include <QtTest>

#include <array>

using Bytes = std::vector<uint8_t>;

class tst_LncRegArguments : public QObject {
    Q_OBJECT
private slots:
    void badArgumentsAreRefused_data();
    void badArgumentsAreRefused();
    void changesComeFromTheToolTables_data();
    void changesComeFromTheToolTables();
    void watchOptions();
    void plotOptions();
    void changedBits_data();
    void changedBits();
    void watchAndCsvLines();
    void watchKeepsAFixedPeriod_data();
    void watchKeepsAFixedPeriod();
};

void tst_LncRegArguments::badArgumentsAreRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // a part of the one-line message

    const auto row = [](const char *name, const QString &line, const char *error) {
        QTest::newRow(name) << line.split(QLatin1Char(' '), Qt::SkipEmptyParts)
                            << QString::fromLatin1(error);
    };
    row("nothing", "", "no chip given");
    row("unknown chip", "lnc999 show",
        "unknown chip lnc999: give lnc820, lnc310, lnc510 or lnc710");
    row("no command", "lnc820", "no command given");
    row("unknown command", "lnc820 dump", "unknown command dump");
    row("unknown option", "lnc820 show --verbose", "unknown option --verbose");
    row("unknown short option", "lnc820 show -v", "unknown option -v");
    row("show with extra words", "lnc820 show DCL", "show takes no DCL");
    row("set without fields", "lnc820 set", "set needs at least one FIELD=0 or FIELD=1");
    row("unknown field", "lnc820 set FOO=1", "lnc820 has no field FOO");
    row("field of another chip", "lnc310 set DCL2=1", "lnc310 has no field DCL2");
    row("index bit", "lnc820 set SR3H=1", "SR3H cannot be set on lnc820");
    row("status flag", "lnc310 set OLF=0",
        "OLF is a status flag the chip sets; it cannot be written");
    // The same on every chip, whether its window's button toggles the flag or not.
    row("status flag the window toggles", "lnc820 set OTF=1",
        "OTF is a status flag the chip sets; it cannot be written");
    row("channel-2 status flag", "lnc820 set cabf2=0", "CABF2 is a status flag the chip sets");
    row("lnc710 status flag", "lnc710 set OLF2=1", "OLF2 is a status flag the chip sets");
    row("lnc510 status flag", "lnc510 set OTF=1", "OTF is a status flag the chip sets");
    row("SR2 of the Rev.A board", "lnc510 set ISEL2=1", "ISEL2 cannot be set on lnc510");
    row("two-bit value", "lnc820 set DCL=2", "DCL is one bit: give DCL=0 or DCL=1, not 2");
    row("word value", "lnc820 set DCL=on", "DCL is one bit");
    row("no value", "lnc820 set DCL", "'DCL' is not an assignment");
    row("empty value", "lnc820 set DCL=", "DCL is one bit");
    row("field twice", "lnc820 set DCL=1 dcl=0", "DCL is given twice");
    row("write without registers", "lnc310 write", "write needs at least one SRn=VALUE");
    row("register the chip lacks", "lnc310 write SR5=1",
        "lnc310 has registers SR1 to SR4, not SR5");
    row("register zero", "lnc710 write SR0=1", "lnc710 has registers SR1 to SR2, not SR0");
    row("field given to write", "lnc820 write DCL=1", "not DCL");
    row("value too big", "lnc820 write SR3=0x14C", "0x14C does not fit in SR3");
    row("decimal too big", "lnc820 write SR3=256", "256 does not fit in SR3");
    row("negative value", "lnc820 write SR3=-1", "'-1' is not a number");
    row("hex digits without 0x", "lnc820 write SR3=4C", "'4C' is not a number");
    row("register twice", "lnc820 write SR3=1 sr3=2", "SR3 is given twice");
    row("json for watch", "lnc820 watch --json", "--json is for show, set and write");
    row("interval for show", "lnc820 show --interval 1s", "--interval is for watch");
    row("count for set", "lnc820 set DCL=1 --count 2", "--count is for watch");
    row("csv for show", "lnc820 show --csv log.csv", "--csv is for watch");
    row("interval zero", "lnc820 watch --interval 0ms", "--interval 0ms: give a time");
    row("interval unit", "lnc820 watch --interval 5h", "--interval 5h: give a time");
    row("interval over a day", "lnc820 watch --interval 1441min", "--interval 1441min");
    row("interval seconds over a day", "lnc820 watch --interval 86401s", "--interval 86401s");
    row("interval ms over a day", "lnc820 watch --interval 86400001ms", "--interval 86400001");
    // Numbers whose product with the unit would not fit in 64 bits.
    row("interval overflowing minutes", "lnc820 watch --interval 9000000000000000000min",
        "--interval 9000000000000000000min: give a time");
    row("interval overflowing seconds", "lnc820 watch --interval 9223372036854775807s",
        "--interval 9223372036854775807s: give a time");
    row("interval past 64 bits", "lnc820 watch --interval 99999999999999999999ms",
        "--interval 99999999999999999999ms: give a time");
    row("count zero", "lnc820 watch --count 0", "--count 0: give the number of reads, 1 or more");
    row("count word", "lnc820 watch --count many", "--count many");
    row("csv empty", "lnc820 watch --csv=", "--csv needs a file name");
    row("instance too big", "--instance 256 lnc820 show",
        "--instance 256: give an adapter instance");
    row("instance word", "--instance first lnc820 show", "--instance first");
    row("instance without value", "lnc820 show --instance", "--instance needs a value");
    row("value for a flag", "lnc820 show --json=yes", "--json takes no value");
    row("list with a chip", "--list lnc820", "--list stands alone");
    row("list with instance", "--list --instance 1", "--list stands alone");
    row("plot without a log", "plot -o p.svg", "plot needs a log");
    row("plot of two logs", "plot a.csv b.csv -o p.svg", "plot takes one log, not b.csv");
    row("plot without -o", "lnc820 plot a.csv", "plot needs -o FILE.svg or -o FILE.png");
    row("plot -o without a value", "plot a.csv -o", "-o needs a value");
    row("plot to jpeg", "plot a.csv -o p.jpg", "-o p.jpg: the picture's name ends in .svg or .png");
    row("plot to no extension", "plot a.csv --output=p", "-o p: the picture's name ends in");
    row("plot an empty field", "plot a.csv -o p.svg --fields OLF,,OTF", "--fields OLF,,OTF");
    row("plot with json", "plot a.csv -o p.svg --json", "--json is for show, set and write");
    row("plot with csv", "lnc310 plot a.csv -o p.svg --csv b.csv", "--csv is for watch");
    row("plot with an instance", "--instance 1 plot a.csv -o p.svg", "--instance is not for plot");
    row("-o for show", "lnc820 show -o p.svg", "-o is for plot");
    row("fields for watch", "lnc820 watch --fields OLF", "--fields is for plot");
}

void tst_LncRegArguments::badArgumentsAreRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const ParsedArguments parsed = parseArguments(arguments);
    QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
    QVERIFY(!parsed.error.contains(QLatin1Char('\n')));
}

void tst_LncRegArguments::changesComeFromTheToolTables_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("changes"); // reg:mask:bits per change

    QTest::newRow("lnc820 fields of both channels")
        << QStringList{"lnc820", "set", "dcl=1", "EN2=0", "VBOT=0x1"} << "2:10:10 7:10:00 3:01:01";
    QTest::newRow("lnc820 write leaves both channels' fault flags to the chip")
        << QStringList{"lnc820", "write", "SR1=0x10", "SR5=0xFF"} << "0:e0:10 4:e0:ff";
    QTest::newRow("lnc710 edits SR2") << QStringList{"lnc710", "set", "ISEL2=1"} << "1:40:40";
    QTest::newRow("lnc510 edits SR1") << QStringList{"lnc510", "set", "EN1=0b1"} << "0:02:02";
    QTest::newRow("write keeps the value as given")
        << QStringList{"lnc820", "write", "SR3=0xEC", "sr8=76", "SR1=0b101"}
        << "2:ff:ec 7:ff:4c 0:e0:05";
    QTest::newRow("options anywhere")
        << QStringList{"lnc310", "--json", "write", "--instance=7", "SR4=0x61"} << "3:ff:61";
    QTest::newRow("lnc710 write leaves OTF and OLF2 to the chip")
        << QStringList{"lnc710", "write", "SR2=0x7F", "SR1=0xFF"} << "1:fc:7f 0:fe:ff";
}

void tst_LncRegArguments::changesComeFromTheToolTables() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, changes);
    const ParsedArguments parsed = parseArguments(arguments);
    QCOMPARE(parsed.error, QString());
    QStringList got;
    for (const RegisterChange &c : parsed.request.changes) {
        got << QStringLiteral("%1:%2:%3")
                   .arg(c.reg)
                   .arg(c.mask, 2, 16, QLatin1Char('0'))
                   .arg(c.bits, 2, 16, QLatin1Char('0'));
    }
    QCOMPARE(got.join(QLatin1Char(' ')), changes);
}

void tst_LncRegArguments::watchOptions() {
    using namespace std::chrono_literals;
    ParsedArguments parsed = parseArguments(
        {"--instance", "3", "lnc820", "watch", "--interval", "2s", "--count=5", "--csv", "a.csv"});
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.request.command, Command::Watch);
    QCOMPARE(parsed.request.instance, std::optional<uint8_t>(3));
    QCOMPARE(parsed.request.interval, 2000ms);
    QCOMPARE(parsed.request.count, std::optional<long>(5));
    QCOMPARE(parsed.request.csvFile, QStringLiteral("a.csv"));

    parsed = parseArguments({"lnc310", "watch"});
    QCOMPARE(parsed.request.interval, 100ms);
    QVERIFY(!parsed.request.count);
    QVERIFY(!parsed.request.instance);

    QCOMPARE(parseInterval(QStringLiteral("1ms")), std::optional(1ms));
    QCOMPARE(parseInterval(QStringLiteral("250")), std::optional(250ms));
    QCOMPARE(parseInterval(QStringLiteral("2min")), std::optional(120'000ms));
    QCOMPARE(parseInterval(QStringLiteral("24h")), std::nullopt);
    QCOMPARE(parseInterval(QStringLiteral("1440min")),
             std::optional<std::chrono::milliseconds>(24h));
    QCOMPARE(parseInterval(QStringLiteral("86400s")),
             std::optional<std::chrono::milliseconds>(24h));
    QCOMPARE(parseInterval(QStringLiteral("86400000")),
             std::optional<std::chrono::milliseconds>(24h));
}

void tst_LncRegArguments::plotOptions() {
    ParsedArguments parsed =
        parseArguments({"plot", "night.csv", "-o", "night.SVG", "--fields", "olf,OTF"});
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.request.command, Command::Plot);
    QVERIFY(parsed.request.chip == nullptr);
    QCOMPARE(parsed.request.logFile, QStringLiteral("night.csv"));
    QCOMPARE(parsed.request.outputFile, QStringLiteral("night.SVG"));
    QCOMPARE(parsed.request.fields, (QStringList{"olf", "OTF"}));

    parsed = parseArguments({"LNC510", "plot", "--output=p.png", "night.csv"});
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.request.command, Command::Plot);
    QCOMPARE(QLatin1String(parsed.request.chip->name), QLatin1String("lnc510"));
    QCOMPARE(parsed.request.outputFile, QStringLiteral("p.png"));
    QVERIFY(parsed.request.fields.isEmpty());
}

void tst_LncRegArguments::changedBits_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<Bytes>("before");
    QTest::addColumn<Bytes>("after");
    QTest::addColumn<QString>("changes");

    QTest::newRow("nothing changed")
        << "lnc310" << Bytes{0x02, 0x20, 0x48, 0x60} << Bytes{0x02, 0x20, 0x48, 0x60} << "";
    QTest::newRow("fault flags rise, bit 7 of SR1 first")
        << "lnc310" << Bytes{0x02, 0x20, 0x48, 0x60} << Bytes{0x1A, 0x21, 0x48, 0x60}
        << "OTF=1 CABF=1 SP21=1";
    QTest::newRow("a bit without a field name")
        << "lnc310" << Bytes{0x02, 0x20, 0x48, 0x60} << Bytes{0x02, 0x20, 0x4C, 0x60} << "SR3.2=1";
    QTest::newRow("second channel falls")
        << "lnc820" << Bytes{0x02, 0x20, 0x4C, 0x60, 0x02, 0x20, 0x4C, 0x70}
        << Bytes{0x02, 0x20, 0x4C, 0x60, 0x00, 0x20, 0x4C, 0x60} << "OLF2=0 EN2=0";
    QTest::newRow("first read names every field")
        << "lnc710" << Bytes{} << Bytes{0x41, 0x80}
        << "SR1=0 DCL=1 ISEL1=0 ENT1=0 LLC1=0 VSEL1=0 EN1=0 OLF1=1 "
           "SR2=1 ISEL2=0 ENT2=0 LLC2=0 VSEL2=0 EN2=0 OTF=0 OLF2=0";
}

void tst_LncRegArguments::changedBits() {
    QFETCH(QString, chip);
    QFETCH(Bytes, before);
    QFETCH(Bytes, after);
    QFETCH(QString, changes);
    const NamedChip *found = findChip(chip);
    QVERIFY(found != nullptr);
    QCOMPARE(::changedBits(found->tool, before, after).join(QLatin1Char(' ')), changes);
}

void tst_LncRegArguments::watchAndCsvLines() {
    const QDateTime time(QDate(2026, 3, 1), QTime(22, 5, 7, 42), Qt::UTC);
    const std::array<uint8_t, 4> bytes{0x12, 0x20, 0x48, 0x6F};
    const QStringList changes{QStringLiteral("OTF=1"), QStringLiteral("SR4.3=1")};
    QCOMPARE(watchLine(time, bytes, changes),
             QStringLiteral("2026-03-01T22:05:07.042Z  12 20 48 6F  OTF=1 SR4.3=1"));
    QCOMPARE(csvHeader(findChip(u"lnc310")->tool), QStringLiteral("time,SR1,SR2,SR3,SR4,changed"));
    QCOMPARE(csvRow(time, bytes, changes),
             QStringLiteral("2026-03-01T22:05:07.042Z,12,20,48,6F,OTF=1 SR4.3=1"));
}

void tst_LncRegArguments::watchKeepsAFixedPeriod_data() {
    QTest::addColumn<int>("interval"); // ms
    QTest::addColumn<int>("now");      // ms after the previous deadline
    QTest::addColumn<int>("next");     // ms after the previous deadline

    QTest::newRow("read was quick") << 100 << 7 << 100;
    QTest::newRow("read took most of the period") << 100 << 99 << 100;
    QTest::newRow("due exactly now") << 100 << 100 << 100;
    QTest::newRow("one slot missed") << 100 << 101 << 200;
    QTest::newRow("several slots missed") << 100 << 750 << 800;
    QTest::newRow("behind onto a slot") << 100 << 300 << 300;
    QTest::newRow("a day's period, an hour late") << 86'400'000 << 90'000'000 << 172'800'000;
}

void tst_LncRegArguments::watchKeepsAFixedPeriod() {
    QFETCH(int, interval);
    QFETCH(int, now);
    QFETCH(int, next);
    // An arbitrary point of the monotonic clock, not the clock itself.
    const std::chrono::steady_clock::time_point previous{std::chrono::hours(1000)};
    QCOMPARE(nextDeadline(previous, std::chrono::milliseconds(interval),
                          previous + std::chrono::milliseconds(now)),
             previous + std::chrono::milliseconds(next));
}

QTEST_GUILESS_MAIN(tst_LncRegArguments)
#include "tst_lnc_reg_arguments.moc"
