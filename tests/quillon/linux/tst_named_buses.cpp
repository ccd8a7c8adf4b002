// The buses the engineer names (quillon/linux/named_buses.cpp): reading
// /etc/quillon/buses and QUILLON_BUSES, which buses each of the three forms
// names, and what is said of a name that names none.
#include "buses.h"
#include "fixtures.h"
#include "named_buses.h"

#include <QStringList>
#include <QTest>

#include <cerrno>

using namespace quillon_linux;

// Registers std::vector<int> with Qt's meta-type system so QTest::addColumn and QFETCH can carry
// lists of bus numbers in the data rows below; without it those columns would not compile.
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// "text @ where" for each name, to compare with a table row.
QStringList entries(const BusNames &found) {
    QStringList list;
    for (const BusName &name : found.names) {
        list << QString::fromStdString(name.text + " @ " + name.where());
    }
    return list;
}

// A machine with a Raspberry Pi's bus 1, the motherboard's SMBus 0, two
// controllers of one name (2 and 3), a multiplexer's channel 9 below bus 1
// and a USB bridge at 5.
void addNamingMachine(FakeMachine &m) {
    // The returned path is the Pi controller's sysfs directory; the multiplexer client and its
    // channel below hang under it.
    const std::string pi = addRaspberryPiBus(m, 1);
    addSmbus(m, 0);
    // Two controllers, under ...:15.2 and ...:15.3, whose adapters (buses 2 and 3) share one
    // adapter name, so that name matches two buses at once.
    const std::string lpss = "/sys/devices/pci0000:00/0000:00:15.";
    for (const int bus : {2, 3}) {
        const std::string controller =
            lpss + std::to_string(bus) + "/i2c_designware." + std::to_string(bus);
        m.makeDirectory(controller);
        m.setDriver(controller, "platform", "i2c_designware");
        m.addAdapter(bus, controller, "Synopsys DesignWare I2C adapter");
    }
    // A pca954x client at address 0x70 on bus 1, with bus 9 as its channel 0; the mux_device and
    // channel-0 links tie them both ways, so bus 9 sits below bus 1 in sysfs and the "not the
    // channels below it" row can check it stays out.
    m.addClient(1, 0x70, "pca954x");
    const std::string channel = m.addAdapter(9, pi, "i2c-1-mux (chan_id 0)");
    m.makeLink(channel + "/mux_device", pi + "/1-0070");
    m.makeLink(pi + "/1-0070/channel-0", channel);
    addPlainUsbBridge(m, 5, "1-2", "T1");
    // Used by the "link to a node" row: a symlink that resolves to /dev/i2c-1 names bus 1.
    m.makeLink("/dev/bench-i2c", "/dev/i2c-1"); // a link a udev rule of the bench made
}

} // namespace

class tst_NamedBuses : public QObject {
    Q_OBJECT

private slots:
    void readBusNames_data();
    void readBusNames();
    void unreadableFileIsSaid();
    void namesBus_data();
    void namesBus();
    void unusedNameText_data();
    void unusedNameText();
};

void tst_NamedBuses::readBusNames_data() {
    // An empty variable leaves QUILLON_BUSES unset, as "-" leaves the file absent.
    QTest::addColumn<QString>("file"); // "-" for no file
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("nothing named") << "-"
                                   << "" << QStringList{};
    // Line numbers count every line, skipped ones included: 1 is a comment, 2 blank, 3 the node, 4
    // an indented comment, 5 a name trimmed of its leading and trailing spaces and "\r", 6 a path
    // led by a tab.
    QTest::newRow("file: one bus a line, comments and blank lines skipped")
        << "# the bench's buses\n\n/dev/i2c-1\n   # indented comment\n  bcm2835 (i2c@7e804000) "
           " \r\n\t/sys/devices/platform/soc/fe804000.i2c\n"
        << ""
        << QStringList{"/dev/i2c-1 @ /etc/quillon/buses line 3",
                       "bcm2835 (i2c@7e804000) @ /etc/quillon/buses line 5",
                       "/sys/devices/platform/soc/fe804000.i2c @ /etc/quillon/buses line 6"};
    // A '#' starts a comment only as a line's first non-blank character; elsewhere it stays in the
    // name.
    QTest::newRow("file: a # inside a name is part of it")
        << "em28xx #0"
        << "" << QStringList{"em28xx #0 @ /etc/quillon/buses line 1"};
    // Entries are split on ';' only and trimmed; the empty entry between ";;" is dropped, so three
    // names come out of four pieces.
    QTest::newRow("variable: entries separated by ';', names with commas and colons whole")
        << "-"
        << " /dev/i2c-1 ;OSIF at bus 001, device 004;;/sys/bus/usb/devices/1-2:1.0 "
        << QStringList{"/dev/i2c-1 @ QUILLON_BUSES", "OSIF at bus 001, device 004 @ QUILLON_BUSES",
                       "/sys/bus/usb/devices/1-2:1.0 @ QUILLON_BUSES"};
    // File entries come first, then the variable's; a name given in both is kept twice, each with
    // its own origin.
    QTest::newRow("both: the variable adds to the file")
        << "/dev/i2c-1\n"
        << "/dev/i2c-3;/dev/i2c-1"
        << QStringList{"/dev/i2c-1 @ /etc/quillon/buses line 1", "/dev/i2c-3 @ QUILLON_BUSES",
                       "/dev/i2c-1 @ QUILLON_BUSES"};
}

void tst_NamedBuses::readBusNames() {
    QFETCH(QString, file);
    QFETCH(QString, variable);
    QFETCH(QStringList, expected);

    FakeMachine m;
    if (file != "-") {
        nameInFile(m, file.toStdString());
    }
    if (!variable.isEmpty()) {
        m.environmentVariables[kBusesVariable] = variable.toStdString();
    }
    const BusNames found = quillon_linux::readBusNames(m);
    QCOMPARE(entries(found), expected);
    // None of these rows, an absent file included, may report a problem.
    QVERIFY(found.problem.empty());
}

// A file that is there but cannot be read is said, not taken for no file;
// the variable still counts.
void tst_NamedBuses::unreadableFileIsSaid() {
    FakeMachine m;
    nameInFile(m, "/dev/i2c-1\n");
    // The file exists but reading it fails with EACCES; its line is then lost, yet the variable's
    // entry is still read, and the problem text carries the strerror wording of EACCES.
    m.readErrors[kBusesFile] = EACCES;
    m.environmentVariables[kBusesVariable] = "/dev/i2c-3";
    const BusNames found = quillon_linux::readBusNames(m);
    QCOMPARE(entries(found), QStringList{"/dev/i2c-3 @ QUILLON_BUSES"});
    // Only the start is fixed, so the message may go on after it.
    QVERIFY2(QString::fromStdString(found.problem)
                 .startsWith("/etc/quillon/buses cannot be read (Permission denied)"),
             found.problem.c_str());
}

void tst_NamedBuses::namesBus_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::vector<int>>("buses");

    using Buses = std::vector<int>;
    QTest::newRow("node") << "/dev/i2c-1" << Buses{1};
    QTest::newRow("node of a USB bridge") << "/dev/i2c-5" << Buses{5};
    QTest::newRow("link to a node") << "/dev/bench-i2c" << Buses{1};
    // A node names only the bus with exactly its number: there is no bus 10, and bus 1 must not
    // match a prefix.
    QTest::newRow("node, another number") << "/dev/i2c-10" << Buses{};
    QTest::newRow("node, no number") << "/dev/i2c-" << Buses{};
    QTest::newRow("sysfs: the adapter")
        << QString::fromStdString(kPiController + "/i2c-1") << Buses{1};
    QTest::newRow("sysfs: the controller") << QString::fromStdString(kPiController) << Buses{1};
    // Bus 9 lies below bus 1 in sysfs, yet naming bus 1's entry must not reach it.
    QTest::newRow("sysfs: the bus entry, not the channels below it")
        << "/sys/bus/i2c/devices/i2c-1" << Buses{1};
    QTest::newRow("sysfs: the i2c-dev entry") << "/sys/class/i2c-dev/i2c-1" << Buses{1};
    QTest::newRow("sysfs: a path that leads nowhere") << "/sys/devices/platform/nothing" << Buses{};
    QTest::newRow("adapter name") << "bcm2835 (i2c@7e804000)" << Buses{1};
    // Adapter names match whole; a name that is only the start of "bcm2835 (i2c@7e804000)" names
    // no bus.
    QTest::newRow("adapter name, whole names only") << "bcm2835" << Buses{};
    // namesBus reports each match; refusing a name that matches two buses is left to
    // unusedNameText.
    QTest::newRow("adapter name of two controllers")
        << "Synopsys DesignWare I2C adapter" << Buses{2, 3};
    QTest::newRow("adapter name of a multiplexer's channel") << "i2c-1-mux (chan_id 0)" << Buses{9};
}

// Which buses a name names, among every bus of the machine.
void tst_NamedBuses::namesBus() {
    QFETCH(QString, name);
    QFETCH(std::vector<int>, buses);

    FakeMachine m;
    addNamingMachine(m);
    const BusName entry{name.toStdString(), kBusesFile, 1, {}};
    std::vector<int> named;
    // Every bus scanBuses finds is tried, and named keeps scanBuses' order, which the {2, 3} row
    // relies on.
    for (const Bus &bus : scanBuses(m).buses) {
        if (quillon_linux::namesBus(m, entry, bus.number, bus.adapterPath, bus.name)) {
            named.push_back(bus.number);
        }
    }
    QCOMPARE(named, buses);
}

void tst_NamedBuses::unusedNameText_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::vector<int>>("matches");
    QTest::addColumn<QString>("text");

    using Buses = std::vector<int>;
    // A name with exactly one match gives no text at all.
    QTest::newRow("names one bus") << "/dev/i2c-1" << Buses{1} << "";
    QTest::newRow("a node of no bus")
        << "/dev/i2c-1" << Buses{}
        << "\"/dev/i2c-1\" (/etc/quillon/buses line 2) matches no I2C bus on this machine, so it "
           "names none; is the bus's controller enabled and its driver loaded (on a Raspberry "
           "Pi: `dtparam=i2c_arm=on` in config.txt)?";
    // "/dev/i2c1" lacks the dash, so the hint spells out the node form.
    QTest::newRow("a node that is no bus node")
        << "/dev/i2c1" << Buses{} << "; a bus is named by its node, /dev/i2c-N";
    // The "i2c-N" form without /dev/ gets a hint that rewrites it with this very number.
    QTest::newRow("a bus number without /dev/")
        << "i2c-1" << Buses{} << "names none; to name a bus by its number, write /dev/i2c-1";
    QTest::newRow("an adapter name of no bus") << "my board" << Buses{} << "names none";
    // With two matches the text gives the count and both bus names, and names neither.
    QTest::newRow("several buses")
        << "Synopsys DesignWare I2C adapter" << Buses{2, 3}
        << "\"Synopsys DesignWare I2C adapter\" (/etc/quillon/buses line 2) matches 2 buses "
           "(i2c-2, i2c-3), so it names none of them: name the one you mean by its /dev/i2c-N or "
           "its sysfs path";
}

void tst_NamedBuses::unusedNameText() {
    QFETCH(QString, name);
    QFETCH(std::vector<int>, matches);
    QFETCH(QString, text);

    const BusName entry{name.toStdString(), kBusesFile, 2, matches};
    const QString said = QString::fromStdString(quillon_linux::unusedNameText(entry));
    // An empty expected text requires silence; otherwise only the row's telling part has to appear
    // somewhere in the text.
    if (text.isEmpty()) {
        QVERIFY2(said.isEmpty(), qPrintable(said));
    } else {
        QVERIFY2(said.contains(text), qPrintable(said));
    }
}

QTEST_GUILESS_MAIN(tst_NamedBuses)
#include "tst_named_buses.moc"
