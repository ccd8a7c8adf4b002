// The list of the machine's I2C buses that quillon-list prints
// (quillon/linux/bus_list.cpp): each bus and why it is or is not a bench
// bridge, what to do when there are none, and bridges that have no bus.
#include "bus_list.h"
#include "fixtures.h"

#include <QStringList>
#include <QTest>

#include <cerrno>

using namespace quillon_linux;

// Runs busListReport on FakeMachines and checks its text, mostly by searching for fragments in the
// whole report or in one bus's block cut out with busBlock.
class tst_BusList : public QObject {
    Q_OBJECT

private slots:
    void busListScansEveryTime();
    void busList_data();
    void busList();
    void busListNamedBuses();
    void busListWithoutBridges_data();
    void busListWithoutBridges();
    void busListBridgesWithoutBus();
};

// quillon-list shows the machine as it is now: it scans every time.
void tst_BusList::busListScansEveryTime() {
    // The counts are reset after building so they hold only what the two reports read: reading bus
    // 5's name file twice shows that each call scans again rather than reusing a result.
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    m.resetCounts();
    busListReport(m);
    busListReport(m);
    QCOMPARE(m.countFilesRead(
                 "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:10C4:EA90.0001/"
                 "i2c-5/name"),
             2);
}

// Each row names a bus of the one machine busList builds, plus the fragments its block must
// contain; busList also checks the closing summary for every row.
void tst_BusList::busList_data() {
    QTest::addColumn<int>("bus");
    QTest::addColumn<QStringList>("fragments");

    // Bus 5 is the CP2112 bridge on port 1-2 with gpiochip 2; the GPIO label in the fragment is
    // the one busList sets on the fake chip.
    QTest::newRow("HID bridge with GPIO")
        << 5
        << QStringList{"i2c-5  \"CP2112 SMBus Bridge on hidraw0\"",
                       "bench bridge, instance 0: USB 10c4:ea90, serial \"A1\", port 1-2, "
                       "if1.0/0003:10c4:ea90, \"CP2112 Bridge\"",
                       "driver cp2112: up to 61-byte writes, 65-byte reads",
                       "GPIO: gpiochip2 \"cp2112_gpio\", 8 lines (port bits 0-7); you may open "
                       "/dev/gpiochip2",
                       "/dev/i2c-5: you may open it"};
    // Bus 6 is the i2c-tiny-usb bridge, added with no serial; busList makes its node fail with
    // EACCES, so the report gives the error and points to the udev rule.
    QTest::newRow("bridge this user may not open")
        << 6
        << QStringList{"bench bridge, instance 1: USB 0403:c631, no serial number, port 1-3",
                       "driver i2c-tiny-usb: up to 65-byte writes",
                       "GPIO: none (the port commands do nothing on this bridge)",
                       "/dev/i2c-6: you may not open it (Permission denied) (the node is",
                       "The udev rule 70-quillon-usb-i2c.rules is not installed"};
    // Buses that are not bridges still get a block giving the reason they are excluded; the SMBus
    // node opens, and the report says the library never uses it.
    QTest::newRow("motherboard SMBus")
        << 0
        << QStringList{"not a bench bridge: motherboard SMBus on PCI device 0000:00:1f.4 (driver "
                       "i801_smbus), not on USB",
                       "/dev/i2c-0: you may open it (the library never does)"};
    QTest::newRow("graphics")
        << 1
        << QStringList{"not a bench bridge: graphics display bus (DDC/AUX of "
                       "card0/card0-HDMI-A-1) on PCI device 0000:00:02.0 (driver i915)"};
    QTest::newRow("camera bridge")
        << 2
        << QStringList{"not a bench bridge: internal camera bridge on USB (device "
                       "usb_ljca.ljca-i2c.0), not a bench adapter"};
}

void tst_BusList::busList() {
    QFETCH(int, bus);
    QFETCH(QStringList, fragments);

    FakeMachine m;
    addSmbus(m, 0);
    addGraphicsBus(m, 1);
    addCameraBridge(m, 2);
    addHidBridge(m, 5, "1-2", "A1", 2);
    // addHidBridge made gpiochip 2 under bus 5's HID device; its label is set here, before the
    // report reads it.
    m.gpio[2].label = "cp2112_gpio";
    addPlainUsbBridge(m, 6, "1-3");
    // Opening /dev/i2c-6 fails with this errno, which the second row expects to see as Permission
    // denied.
    m.accessErrors["/dev/i2c-6"] = EACCES;

    const QString report = QString::fromStdString(busListReport(m));
    const QString block = busBlock(report, bus);
    // An empty block means the heading was not found; in that case the whole report is printed.
    QVERIFY2(!block.isEmpty(), qPrintable(report));
    for (const QString &fragment : fragments) {
        QVERIFY2(block.contains(fragment), qPrintable(block));
    }
    // Only the two USB bridges are counted, in instance order; the SMBus, graphics and camera
    // buses are not.
    QVERIFY2(report.endsWith("2 bench bridges: instance 0 = i2c-5, instance 1 = i2c-6\n"),
             qPrintable(report));
    QVERIFY(m.messages.empty()); // the list goes to its reader, not to the log
}

// Buses the engineer named are listed as named, where, with their instance
// after the bridges'; every name is listed with what it names, a name that
// names nothing too.
void tst_BusList::busListNamedBuses() {
    // Four buses: SMBus 0, the Pi controller 1, graphics 3 and a plain bridge 5. The file names
    // bus 1. The variable, split at ';', names the SMBus by its adapter name, a bus the machine
    // lacks, and bus 5, already a bridge. So bridge 5 is instance 0, the file's bus 1 is instance
    // 1 and the SMBus is instance 2; /dev/i2c-4 and /dev/i2c-5 add none, and the unnamed graphics
    // bus stays excluded.
    FakeMachine m;
    addSmbus(m, 0);
    addRaspberryPiBus(m, 1);
    addGraphicsBus(m, 3);
    addPlainUsbBridge(m, 5, "1-2");
    nameInFile(m, "/dev/i2c-1\n");
    m.environmentVariables["QUILLON_BUSES"] = "SMBus I801 adapter at efa0;/dev/i2c-4;/dev/i2c-5";

    const QString report = QString::fromStdString(busListReport(m));
    const QStringList pi{
        "i2c-1  \"bcm2835 (i2c@7e804000)\"",
        "named in /etc/quillon/buses line 1, instance 1: named \"/dev/i2c-1\", bus of "
        "/sys/devices/platform/soc/fe804000.i2c",
        "serial \"/dev/i2c-1\": --serial opens this bus by its name, whatever instance the "
        "bridges plugged in leave it",
        "driver i2c-bcm2835: up to 65-byte writes, 65-byte reads",
        "GPIO: none (the port commands do nothing on this bridge)",
        "/dev/i2c-1: you may open it"};
    for (const QString &fragment : pi) {
        QVERIFY2(busBlock(report, 1).contains(fragment), qPrintable(report));
    }
    QVERIFY2(busBlock(report, 0).contains("named in QUILLON_BUSES, instance 2: named \"SMBus I801 "
                                          "adapter at efa0\", bus of "
                                          "/sys/devices/pci0000:00/0000:00:1f.4"),
             qPrintable(report));
    QVERIFY2(busBlock(report, 3).contains("not a bench bridge: graphics display bus"),
             qPrintable(report));
    // The named-buses section lists each name in order, the file's line before the variable's
    // entries, with the bus it matched or the reason it matched none.
    QVERIFY2(report.contains("\nBuses named in /etc/quillon/buses and QUILLON_BUSES:\n"
                             "    \"/dev/i2c-1\" (/etc/quillon/buses line 1): i2c-1, instance 1\n"
                             "    \"SMBus I801 adapter at efa0\" (QUILLON_BUSES): i2c-0, instance "
                             "2\n"
                             "    \"/dev/i2c-4\" (QUILLON_BUSES) matches no I2C bus on this "
                             "machine, so it names none; "),
             qPrintable(report));
    QVERIFY2(report.contains("    \"/dev/i2c-5\" (QUILLON_BUSES): i2c-5, instance 0 (a bench "
                             "bridge anyway)\n"),
             qPrintable(report));
    // The summary counts the named buses after the bridge and marks them as named.
    QVERIFY2(report.endsWith("3 bench bridges: instance 0 = i2c-5, instance 1 = i2c-1 (named), "
                             "instance 2 = i2c-0 (named)\n"),
             qPrintable(report));
    QVERIFY(m.messages.empty());
}

// Each row gives a key for the machine busListWithoutBridges builds, plus fragments the whole
// report must contain.
void tst_BusList::busListWithoutBridges_data() {
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QStringList>("fragments");

    // An empty FakeMachine: the report must explain both the missing I2C support and the missing
    // i2c-dev module.
    QTest::newRow("no I2C at all")
        << "empty"
        << QStringList{"No I2C buses on this machine.",
                       "The kernel has no I2C support loaded (/sys/bus/i2c does not exist)",
                       "Programs reach the bus through the i2c-dev module, which gives every bus "
                       "a node /dev/i2c-N; it is not loaded now: `sudo modprobe i2c-dev`"};
    QTest::newRow("buses, i2c-dev not loaded")
        << "no-i2c-dev"
        << QStringList{"(the i2c-dev module is not loaded, so no bus has a /dev/i2c-N node",
                       "/dev/i2c-0: you may not open it (No such file or directory): the i2c-dev "
                       "module makes these nodes",
                       "No bench bridge: none of these buses is on a USB-to-I2C bridge."};
    QTest::newRow("no I2C at all, a bus named")
        << "empty-named"
        << QStringList{"No I2C buses on this machine.",
                       "Buses named in /etc/quillon/buses and QUILLON_BUSES:\n    \"/dev/i2c-1\" "
                       "(/etc/quillon/buses line 1) matches no I2C bus on this machine"};
    QTest::newRow("buses, the bus named is not there")
        << "smbus-named"
        << QStringList{"\"/dev/i2c-1\" (/etc/quillon/buses line 1) matches no I2C bus",
                       "No bench bridge: none of these buses is on a USB-to-I2C bridge.",
                       "The buses named name none of them (see above).\n"};
}

void tst_BusList::busListWithoutBridges() {
    QFETCH(QString, machine);
    QFETCH(QStringList, fragments);

    FakeMachine m;
    // Removing the i2c-dev class directory and the node leaves the SMBus adapter in sysfs with no
    // /dev node.
    if (machine == "no-i2c-dev") {
        addSmbus(m, 0);
        m.removeTree("/sys/class/i2c-dev");
        m.removeTree("/dev/i2c-0");
    }
    if (machine == "smbus-named") {
        addSmbus(m, 0);
    }
    // Both rows ending in -named get a file naming /dev/i2c-1, a bus neither machine has.
    if (machine.endsWith("-named")) {
        nameInFile(m, "/dev/i2c-1\n");
    }
    const QString report = QString::fromStdString(busListReport(m));
    for (const QString &fragment : fragments) {
        QVERIFY2(report.contains(fragment), qPrintable(report));
    }
}

// Known bridges that are plugged in but have no bus are named with their USB
// identity and the driver that would give them one.
void tst_BusList::busListBridgesWithoutBus() {
    // Bus 5's CP2112 has its bus. The MCP2221 on port 1-4 is built by hand: its HID interface is
    // number 2, it is bound to hid-generic, and it has no adapter.
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    const std::string mcp = m.addUsbDevice("1-4", "04d8", "00dd", "M1");
    const std::string interface = m.addUsbInterface(mcp, 2, "usbhid");
    m.addHidDevice(interface, "0003:04D8:00DD.0007", "MCP2221", "M1", {}, "hid-generic");
    // Links under /sys/bus/usb/devices for both devices and the MCP2221's interface; the CP2112's
    // link points at its resolved device directory.
    m.makeLink("/sys/bus/usb/devices/1-4", mcp);
    m.makeLink("/sys/bus/usb/devices/1-2", *m.realPath(kUsbRoot + "/usb1/1-2"));
    m.makeLink("/sys/bus/usb/devices/1-4:1.2", interface);
    const QString report = QString::fromStdString(busListReport(m));
    QVERIFY2(report.contains("Bridges without an I2C bus:\n    USB 04d8:00dd (MCP2221) on port "
                             "1-4, serial \"M1\", has no I2C bus: it is bound only to usbhid, "
                             "hid-generic, not to mcp2221. Load the bridge's driver with `sudo "
                             "modprobe hid-mcp2221`"),
             qPrintable(report));
    QCOMPARE(report.count("has no I2C bus"), 1); // the CP2112 has its bus
}

QTEST_GUILESS_MAIN(tst_BusList)
#include "tst_bus_list.moc"
