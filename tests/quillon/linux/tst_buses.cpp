// Which buses of the machine are bench bridges, the instance numbers the scan
// gives them and keeps for them, and the gpiochip found under each bridge
// (quillon/linux/buses.cpp), on a fake sysfs tree.
#include "buses.h"
#include "fixtures.h"
#include "library.h"

#include <QFile>
#include <QSet>
#include <QTest>

#include <cstdio>

using namespace quillon_linux;

namespace {

// A bridge a program made through uhid: a HID device on the USB bus type with
// no USB device above it.
Bridge addUhidBridge(FakeMachine &m, int bus, int sequence, const std::string &uniq, int chip = -1,
                     const std::string &busType = "0003") {
    char hidName[32];
    std::snprintf(hidName, sizeof hidName, "%s:10C4:EA90.%04X", busType.c_str(), sequence);
    const std::string hid = m.addHidDevice("/sys/devices/virtual/misc/uhid", hidName, "uhid CP2112",
                                           uniq, "uhid-test", "cp2112");
    if (chip >= 0) {
        m.addGpioChip(chip, hid, 8);
    }
    return {{}, m.addAdapter(bus, hid, "CP2112 SMBus Bridge on hidraw3")};
}

// An I2C multiplexer at 0x70 on bus `parent` with one channel per entry of `channels`.
void addMux(FakeMachine &m, int parent, const std::vector<int> &channels) {
    m.addClient(parent, 0x70, "pca954x");
    const std::string parentPath =
        *m.realPath("/sys/bus/i2c/devices/i2c-" + std::to_string(parent));
    const std::string mux = parentPath + "/" + std::to_string(parent) + "-0070";
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const std::string adapter = m.addAdapter(channels[i], parentPath,
                                                 "i2c-" + std::to_string(parent) +
                                                     "-mux (chan_id " + std::to_string(i) + ")");
        m.makeLink(adapter + "/mux_device", mux);
        m.makeLink(mux + "/channel-" + std::to_string(i), adapter);
    }
}

} // namespace

class tst_Buses : public QObject {
    Q_OBJECT

private slots:
    // Which buses are bench bridges
    void busSelection_data();
    void busSelection();
    void onlyBridgesAreOpened();
    void everyBridgeDriverMakesABridge();
    void udevRuleMatchesTheDriverTable();
    void hostileSysfsNames();

    // Instance numbers and identity
    void instanceOrder();
    void reopenFindsTheSameBridge_data();
    void reopenFindsTheSameBridge();
    void numbersStayWhenOtherBridgesComeAndGo();
    void muxChannelKeepsItsInstance();
    void namedBusesComeAfterTheBridges();
    void namedBusKeepsItsInstance();
    void nameOfSeveralBusesNamesNone();

    // The bridge's gpiochip
    void gpioChipOfTheSameBridge();
    void namedBusGpioChipOnlyOnUsb();
};

// --- which buses are bench bridges -------------------------------------------

void tst_Buses::busSelection_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("bridge");
    QTest::addColumn<QString>("reason");

    QTest::newRow("USB device, bus on the interface") << "usb" << true << "";
    QTest::newRow("USB HID device (CP2112 over USB)") << "usb-hid" << true << "";
    QTest::newRow("USB device, bus on a platform child") << "usb-platform" << true << "";
    QTest::newRow("HID over uhid, bus type 0003") << "uhid-usb" << true << "";
    QTest::newRow("HID over uhid, bus type 0005")
        << "uhid-bluetooth" << false << "HID device 0005:10C4:EA90.0001 on Bluetooth";
    QTest::newRow("HID on I2C, bus type 0018") << "hid-i2c" << false << "on I2C (bus type 0018)";
    QTest::newRow("motherboard SMBus") << "smbus" << false << "motherboard SMBus";
    QTest::newRow("PIIX4 SMBus")
        << "piix4" << false
        << "motherboard SMBus on PCI device 0000:00:01.3 (driver piix4_smbus), not on USB "
           "(memory-module EEPROMs and sensors live";
    // Named "SMBus" but no SMBus host controller: the name never decides.
    QTest::newRow("i2c-stub") << "stub" << false << "the kernel's test bus i2c-stub";
    QTest::newRow("SMBus by name only, inside the computer")
        << "smbus-name" << false << "a bus inside this computer on PCI device 0000:00:15.0";
    QTest::newRow("graphics connector")
        << "graphics" << false << "graphics display bus (DDC/AUX of card0/card0-HDMI-A-1)";
    QTest::newRow("graphics bus by name, under PCI")
        << "graphics-name" << false << "graphics display bus on PCI device 0000:03:00.0";
    QTest::newRow("I2C controller inside the computer")
        << "designware" << false << "a bus inside this computer on PCI device 0000:00:15.0";
    QTest::newRow("camera bridge on USB (ljca driver)")
        << "ljca" << false << "internal camera bridge on USB (device usb_ljca.ljca-i2c.0)";
    QTest::newRow("camera bridge on USB (usbio by name)")
        << "usbio" << false << "internal camera bridge on USB (name \"usbio-i2c.2\")";
    QTest::newRow("display connector of a USB graphics adapter")
        << "usb-display" << false << "display connector bus of a USB graphics adapter";
    QTest::newRow("TV stick on USB (em28xx)")
        << "tv-stick" << false
        << "a bus inside a USB device that is not an I2C bridge (driver em28xx, not a "
           "USB-to-I2C bridge driver)";
    QTest::newRow("SDR dongle on USB, bus on the device itself")
        << "sdr" << false << "(driver dvb_usb_rtl28xxu, not a USB-to-I2C bridge driver)";
    QTest::newRow("USB HID device with another driver")
        << "hid-other" << false << "(driver hid-generic, not a USB-to-I2C bridge driver)";
}

void tst_Buses::busSelection() {
    QFETCH(QString, kind);
    QFETCH(bool, bridge);
    QFETCH(QString, reason);

    FakeMachine m;
    const int bus = 4;
    if (kind == "usb") {
        addPlainUsbBridge(m, bus, "1-2");
    } else if (kind == "usb-hid") {
        addHidBridge(m, bus, "1-2", "0001");
    } else if (kind == "usb-platform") {
        const std::string usb = m.addUsbDevice("1-2", "a257", "2013");
        const std::string child = m.addUsbInterface(usb, 0, "dln2") + "/dln2-i2c.0.auto";
        m.makeDirectory(child);
        m.setDriver(child, "platform", "dln2-i2c");
        m.addAdapter(bus, child, "dln2-i2c-1-2:1.0");
    } else if (kind == "uhid-usb") {
        addUhidBridge(m, bus, 1, "serial");
    } else if (kind == "uhid-bluetooth") {
        addUhidBridge(m, bus, 1, "serial", -1, "0005");
    } else if (kind == "hid-i2c") {
        const std::string controller =
            "/sys/devices/pci0000:00/0000:00:15.0/i2c_designware.0/i2c-1/i2c-ELAN0001:00";
        m.makeDirectory(controller);
        const std::string hid = m.addHidDevice(controller, "0018:04F3:3140.0002", "ELAN touchpad",
                                               {}, {}, "hid-multitouch");
        m.addAdapter(bus, hid, "hid-i2c side bus");
    } else if (kind == "smbus") {
        addSmbus(m, bus);
    } else if (kind == "piix4") {
        const std::string pci = "/sys/devices/pci0000:00/0000:00:01.3";
        m.setDriver(pci, "pci", "piix4_smbus");
        m.addAdapter(bus, pci, "SMBus PIIX4 adapter port 0 at 0700");
    } else if (kind == "stub") {
        m.addAdapter(bus, "/sys/devices", "SMBus stub driver");
    } else if (kind == "smbus-name") {
        const std::string lpss = "/sys/devices/pci0000:00/0000:00:15.0";
        m.setDriver(lpss, "pci", "intel-lpss");
        m.addAdapter(bus, lpss, "SMBus-like sensor hub bus");
    } else if (kind == "graphics") {
        addGraphicsBus(m, bus);
    } else if (kind == "graphics-name") {
        const std::string gpu = "/sys/devices/pci0000:00/0000:00:01.1/0000:03:00.0";
        m.setDriver(gpu, "pci", "amdgpu");
        m.addAdapter(bus, gpu, "AMDGPU DM i2c hw bus 0");
    } else if (kind == "designware") {
        const std::string lpss = "/sys/devices/pci0000:00/0000:00:15.0";
        m.setDriver(lpss, "pci", "intel-lpss");
        m.makeDirectory(lpss + "/i2c_designware.0");
        m.setDriver(lpss + "/i2c_designware.0", "platform", "i2c_designware");
        m.addAdapter(bus, lpss + "/i2c_designware.0", "Synopsys DesignWare I2C adapter");
    } else if (kind == "ljca") {
        addCameraBridge(m, bus);
    } else if (kind == "usbio") {
        const std::string usb = m.addUsbDevice("1-7", "2ac1", "20c9");
        const std::string child = m.addUsbInterface(usb, 0, "") + "/aux.i2c.2";
        m.makeDirectory(child);
        m.addAdapter(bus, child, "usbio-i2c.2");
    } else if (kind == "usb-display") {
        const std::string usb = m.addUsbDevice("1-8", "17e9", "ff10");
        const std::string interface = m.addUsbInterface(usb, 0, "gud");
        m.addAdapter(bus, interface + "/drm/card1/card1-DVI-I-1", "DPDDC-A");
    } else if (kind == "tv-stick") {
        addTvStick(m, bus, "1-1");
    } else if (kind == "sdr") {
        const std::string usb = m.addUsbDevice("1-3", "0bda", "2838");
        const std::string interface = m.addUsbInterface(usb, 0, "dvb_usb_rtl28xxu");
        m.addAdapter(bus, interface, "Realtek RTL2832U reference design");
    } else if (kind == "hid-other") {
        const std::string usb = m.addUsbDevice("1-4", "046d", "c52b");
        const std::string hid =
            m.addHidDevice(m.addUsbInterface(usb, 0, "usbhid"), "0003:046D:C52B.0004", "receiver",
                           {}, {}, "hid-generic");
        m.addAdapter(bus, hid, "some side bus");
    } else {
        QFAIL("unknown kind");
    }

    const BusScan scan = scanBuses(m);
    QCOMPARE(scan.buses.size(), std::size_t(1));
    const Bus &found = scan.buses.front();
    QCOMPARE(found.number, bus);
    QCOMPARE(found.bridge, bridge);
    QCOMPARE(scan.bridges.size(), std::size_t(bridge ? 1 : 0));
    if (bridge) {
        QCOMPARE(found.instance, 0);
        QVERIFY(found.excludedBecause.empty());
        QCOMPARE(found.identity.kind,
                 kind == "uhid-usb" ? BridgeIdentity::Kind::Hid : BridgeIdentity::Kind::Usb);
    } else {
        QVERIFY2(QString::fromStdString(found.excludedBecause).contains(reason),
                 found.excludedBecause.c_str());
    }
}

// Scanning every instance the way the programs do opens nothing but the
// bridges' nodes, whatever other buses the machine has.
void tst_Buses::onlyBridgesAreOpened() {
    FakeMachine m;
    addSmbus(m, 0);
    addGraphicsBus(m, 1);
    addCameraBridge(m, 2);
    addUhidBridge(m, 3, 1, "x", -1, "0005");
    addTvStick(m, 4, "1-1"); // a port before the bridge's
    addHidBridge(m, 7, "1-2", "0001");
    Library library(m);

    std::vector<int32_t> handles;
    for (uint32_t instance = 0; instance <= 127; ++instance) {
        const int32_t handle = library.openDeviceInstance("Quillon", instance);
        if (handle != -1) {
            handles.push_back(handle);
        }
    }
    QCOMPARE(handles.size(), std::size_t(1));
    QVERIFY(!m.opened.empty());
    for (const auto &[path, flags] : m.opened) {
        QCOMPARE(path, std::string("/dev/i2c-7"));
    }
    for (const auto &call : m.i2cCalls) {
        QCOMPARE(call.bus, 7);
    }
}

// One table of bridge drivers: a bus below a device bound to any of them is a
// bench bridge with the table's transfer limits, whether the driver is the
// bus's own or the USB interface's above a child device.
void tst_Buses::everyBridgeDriverMakesABridge() {
    for (const BridgeDriver &entry : bridgeDrivers()) {
        const std::string driver(entry.driver);
        FakeMachine m;
        const std::string usb = m.addUsbDevice("1-2", "1234", "5678");
        std::string parent = m.addUsbInterface(
            usb, 0, entry.deviceDriver.empty() ? driver : std::string(entry.deviceDriver));
        if (!entry.deviceDriver.empty()) {
            parent += "/" + driver + ".0.auto";
            m.makeDirectory(parent);
            m.setDriver(parent, "platform", driver);
        }
        m.addAdapter(4, parent, "bridge");
        const BusScan scan = scanBuses(m);
        QVERIFY2(scan.buses.at(0).bridge, driver.c_str());
        QCOMPARE(scan.buses[0].driver, driver);
        QCOMPARE(scan.buses[0].limits.write, entry.limits.write);
        QCOMPARE(scan.buses[0].limits.read, entry.limits.read);
        QVERIFY(entry.limits.write > 0 && entry.limits.write <= QUIL_I2C_MAX_DATA);
        QVERIFY(entry.limits.read > 0 && entry.limits.read <= QUIL_I2C_MAX_DATA);
        QCOMPARE(bridgeDriverNamed(driver), &entry);
    }
}

// The udev rule grants access by exactly the drivers of the table, to I2C
// nodes and gpiochips alike, so that the rule and the library cannot disagree
// about which devices are bench bridges.
void tst_Buses::udevRuleMatchesTheDriverTable() {
    QFile file(QStringLiteral(QUILLON_UDEV_RULE));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList granting;
    QSet<QString> matched;
    bool i2cNodes = false;
    bool gpioChips = false;
    bool hidrawNodes = false;
    QSet<QString> hidIds;
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.startsWith('#')) {
            continue;
        }
        i2cNodes = i2cNodes || line.startsWith("SUBSYSTEM==\"i2c-dev\", KERNEL==\"i2c-[0-9]*\", "
                                               "GOTO=\"quillon_check\"");
        gpioChips = gpioChips || line.startsWith("SUBSYSTEM==\"gpio\", KERNEL==\"gpiochip[0-9]*\", "
                                                 "GOTO=\"quillon_check\"");
        hidrawNodes = hidrawNodes || line.startsWith("SUBSYSTEM==\"hidraw\", "
                                                     "KERNEL==\"hidraw[0-9]*\", "
                                                     "GOTO=\"quillon_hidraw\"");
        if (line.startsWith("ATTRS{idVendor}==\"")) {
            // The HID bridges' nodes, by USB id: exactly the families the
            // library drives through hidraw.
            QVERIFY2(line.endsWith(", GROUP=\"plugdev\", MODE=\"0660\", TAG+=\"uaccess\""),
                     qPrintable(line));
            hidIds.insert(line.mid(18, 4) + ":" + line.mid(44, 4));
        } else if (line.contains("MODE=") || line.contains("uaccess")) {
            granting << line;
        }
        const auto at = line.indexOf("DRIVERS==\"");
        if (at >= 0) {
            const auto from = at + 10;
            const auto to = line.indexOf('"', from);
            for (const QString &name : line.mid(from, to - from).split('|')) {
                matched.insert(name);
            }
        }
    }
    QVERIFY(i2cNodes && gpioChips && hidrawNodes);
    QCOMPARE(hidIds, (QSet<QString>{"10c4:ea90", "04d8:00dd", "0403:6030"}));
    for (const QString &id : hidIds) {
        QVERIFY(hidFamilyOf(id.left(4).toStdString(), id.mid(5).toStdString()));
    }
    QCOMPARE(granting.size(), 1); // one line grants the I2C nodes, and only by driver
    QVERIFY2(granting[0].startsWith("DRIVERS==\""), qPrintable(granting[0]));

    QSet<QString> table;
    for (const BridgeDriver &entry : bridgeDrivers()) {
        table.insert(QString::fromUtf8(entry.driver.data(), qsizetype(entry.driver.size())));
        if (!entry.deviceDriver.empty()) {
            table.insert(
                QString::fromUtf8(entry.deviceDriver.data(), qsizetype(entry.deviceDriver.size())));
        }
    }
    QCOMPARE(matched, table);
}

// Sysfs is read, not trusted: names with digit strings too long for a number
// are passed over, never thrown out of the library.
void tst_Buses::hostileSysfsNames() {
    FakeMachine m;
    const Bridge bridge = addHidBridge(m, 5, "1-2", "A1", 3);
    const std::string hid = bridge.adapter.substr(0, bridge.adapter.rfind('/'));
    m.makeDirectory(hid + "/gpiochip99999999999999999999");
    m.makeLink("/sys/bus/gpio/devices/gpiochip99999999999999999999",
               hid + "/gpiochip99999999999999999999");
    m.makeDirectory("/sys/class/i2c-dev/i2c-99999999999999999999");
    m.makeDirectory("/sys/bus/i2c/devices/i2c-2147483648");
    Library library(m);
    int32_t handle = -1;
    try {
        handle = library.openDeviceInstance("Quillon", 0);
    } catch (...) {
        QFAIL("an exception left the library");
    }
    QVERIFY(handle != -1);
    QCOMPARE(library.getDeviceCount("Quillon"), 1);
    QCOMPARE(library.configIoPorts(handle, 1), 0);
    QCOMPARE(lastOpened(m), std::string("/dev/gpiochip3"));
}

// --- instance numbers and identity -------------------------------------------

void tst_Buses::instanceOrder() {
    FakeMachine m;
    // Bus numbers in the order the kernel happened to hand them out.
    addPlainUsbBridge(m, 3, "1-10", "c");
    addPlainUsbBridge(m, 8, "1-9", "b");
    addPlainUsbBridge(m, 2, "2-1", "d");
    addHidBridge(m, 5, "1-2.4", "a");
    // One USB device with a bus on each of two interfaces.
    const std::string dual = m.addUsbDevice("3-1", "1234", "5678", "e");
    m.addAdapter(12, m.addUsbInterface(dual, 0, "i2c-tiny-usb"), "dual i2c 0");
    m.addAdapter(11, m.addUsbInterface(dual, 1, "i2c-tiny-usb"), "dual i2c 1");
    // Bridges known only as HID devices come after the USB ones.
    m.addAdapter(0,
                 m.addHidDevice("/sys/devices/virtual/misc/uhid", "0003:10C4:EA90.0003", "B bridge",
                                "", "", "cp2112"),
                 "uhid B");
    m.addAdapter(1,
                 m.addHidDevice("/sys/devices/virtual/misc/uhid", "0003:04D8:00DD.0002", "A bridge",
                                "", "", "mcp2221"),
                 "uhid A");
    addSmbus(m, 4);

    const std::vector<int> expected{5, 8, 3, 2, 12, 11, 1, 0};
    const BusScan scan = scanBuses(m);
    std::vector<int> order;
    for (const std::size_t index : scan.bridges) {
        order.push_back(scan.buses[index].number);
        QCOMPARE(scan.buses[index].instance, static_cast<int>(order.size() - 1));
    }
    QCOMPARE(order, expected);

    // The library gives out the same numbers, and so does a second scan.
    Library library(m);
    for (std::size_t instance = 0; instance < expected.size(); ++instance) {
        QVERIFY(library.openDeviceInstance("Quillon", static_cast<uint32_t>(instance)) != -1);
        QCOMPARE(lastOpened(m), "/dev/i2c-" + std::to_string(expected[instance]));
    }
    QCOMPARE(library.openDeviceInstance("Quillon", static_cast<uint32_t>(expected.size())), -1);
}

void tst_Buses::reopenFindsTheSameBridge_data() {
    QTest::addColumn<bool>("hid");
    QTest::addColumn<bool>("serials");
    QTest::addColumn<QString>("replugPort");

    QTest::newRow("USB, serial, same port") << false << true << "1-3";
    QTest::newRow("USB, no serial, same port") << false << false << "1-3";
    QTest::newRow("USB, serial, moved to a port that sorts first") << false << true << "1-1";
    QTest::newRow("HID over uhid, new HID sequence number") << true << true << "";
}

// The program holds instance 1; its bridge goes and comes back with another
// bus number (and, for a HID bridge, another HID sequence number); re-opening
// instance 1 finds it, and nothing else is opened meanwhile.
void tst_Buses::reopenFindsTheSameBridge() {
    QFETCH(bool, hid);
    QFETCH(bool, serials);
    QFETCH(QString, replugPort);

    FakeMachine m;
    const auto plug = [&](int bus, const std::string &port, const std::string &serial,
                          int sequence) {
        return hid ? addUhidBridge(m, bus, sequence, serial)
                   : addHidBridge(m, bus, port, serials ? serial : "", -1, sequence);
    };
    plug(5, "1-2", "A1", 1);
    Bridge b = plug(6, "1-3", "B1", 2);
    Library library(m);

    const int32_t handle = library.openDeviceInstance("Quillon", 1);
    QVERIFY(handle != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-6"));
    QCOMPARE(library.detectDevice(handle), 1);

    unplug(m, b, 6);
    QCOMPARE(library.detectDevice(handle), 0);
    QCOMPARE(library.closeDeviceInstance(handle), 0);
    const std::size_t opensBefore = m.opened.size();
    for (int poll = 0; poll < 5; ++poll) {
        QCOMPARE(library.openDeviceInstance("Quillon", 1), -1);
    }
    QCOMPARE(m.opened.size(), opensBefore); // bridge A was left alone

    plug(9, replugPort.toStdString(), "B1", 3);
    const int32_t again = library.openDeviceInstance("Quillon", 1);
    QVERIFY(again != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-9"));
    QCOMPARE(library.detectDevice(again), 1);
    I2cTransfer transfer = record(kChip, 2);
    QCOMPARE(library.writeI2c(again, &transfer), 2);
    // And instance 0 is still bridge A.
    QVERIFY(library.openDeviceInstance("Quillon", 0) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-5"));
}

void tst_Buses::numbersStayWhenOtherBridgesComeAndGo() {
    FakeMachine m;
    const Bridge a = addHidBridge(m, 5, "1-2", "A1");
    addHidBridge(m, 6, "1-3", "B1", -1, 2);
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 1);
    QVERIFY(handle != -1);

    // Bridge A goes: B keeps instance 1, and instance 0 is gone.
    unplug(m, a, 5);
    QCOMPARE(library.detectDevice(handle), 1);
    QVERIFY(library.openDeviceInstance("Quillon", 1) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-6"));
    QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);

    // A new bridge in a port before both takes the next free number.
    addHidBridge(m, 7, "1-1", "C1", -1, 3);
    QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
    QVERIFY(library.openDeviceInstance("Quillon", 2) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-7"));
    QCOMPARE(library.getDeviceCount("Quillon"), 2);
}

// Each channel of a multiplexer below a bridge is an instance of its own; the
// program's channel comes back under its instance when the bridge is plugged
// in again, whatever the numbers of the buses.
void tst_Buses::muxChannelKeepsItsInstance() {
    FakeMachine m;
    Bridge bridge = addHidBridge(m, 5, "1-2", "A1");
    addMux(m, 5, {9, 10});
    Library library(m);
    QVERIFY(library.openDeviceInstance("Quillon", 2) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-10"));
    QVERIFY(library.openDeviceInstance("Quillon", 1) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-9"));

    unplug(m, bridge, 5);
    m.removeAdapter(9);
    m.removeAdapter(10);
    m.removeTree("/sys/bus/i2c/devices/5-0070");
    bridge = addHidBridge(m, 6, "1-2", "A1", -1, 2);
    addMux(m, 6, {12, 11}); // channel 0 is now i2c-12
    QVERIFY(library.openDeviceInstance("Quillon", 2) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-11"));
    QVERIFY(library.openDeviceInstance("Quillon", 1) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-12"));
    QVERIFY(library.openDeviceInstance("Quillon", 0) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-6"));
    QCOMPARE(library.getDeviceCount("Quillon"), 3);
}

// Buses the engineer names come after the USB bridges, in the order named:
// the file's lines, then the variable's entries; a bus named twice counts
// once, a bridge named keeps its place, and a bus not named stays out.
void tst_Buses::namedBusesComeAfterTheBridges() {
    FakeMachine m;
    addSmbus(m, 0);
    addRaspberryPiBus(m, 1);
    addGraphicsBus(m, 3);
    addPlainUsbBridge(m, 7, "1-3", "B1");
    addPlainUsbBridge(m, 8, "1-2", "A1");
    nameInFile(m, "# the bench\n" + kPiController + "\n/dev/i2c-7\n");
    m.environmentVariables["QUILLON_BUSES"] = "SMBus I801 adapter at efa0;/dev/i2c-1";

    const BusScan scan = scanBuses(m);
    std::vector<int> order;
    for (const std::size_t index : scan.bridges) {
        order.push_back(scan.buses[index].number);
        QCOMPARE(scan.buses[index].instance, static_cast<int>(order.size() - 1));
    }
    QCOMPARE(order, (std::vector<int>{8, 7, 1, 0}));
    const auto bus = [&scan](int number) {
        return *std::find_if(scan.buses.begin(), scan.buses.end(),
                             [number](const Bus &b) { return b.number == number; });
    };
    QCOMPARE(bus(1).namedIn, std::string("/etc/quillon/buses line 2"));
    QCOMPARE(bus(1).identity.kind, BridgeIdentity::Kind::Named);
    QCOMPARE(bus(1).driver, std::string("i2c-bcm2835"));
    QCOMPARE(bus(1).limits.write, 65);
    QCOMPARE(bus(1).limits.read, 65);
    QCOMPARE(bus(0).namedIn, std::string("QUILLON_BUSES"));
    QVERIFY(bus(7).namedIn.empty()); // a bridge anyway
    QCOMPARE(bus(7).identity.kind, BridgeIdentity::Kind::Usb);
    QVERIFY(!bus(3).bridge);
    QVERIFY(QString::fromStdString(bus(3).excludedBecause).contains("graphics display bus"));

    // The library numbers them the same way, and opens nothing else.
    Library library(m);
    for (const int instance : {0, 1, 2, 3}) {
        QVERIFY(library.openDeviceInstance("Quillon", static_cast<uint32_t>(instance)) != -1);
        QCOMPARE(lastOpened(m), "/dev/i2c-" + std::to_string(order[instance]));
    }
    QCOMPARE(library.openDeviceInstance("Quillon", 4), -1);
    QCOMPARE(library.getDeviceCount("Quillon"), 4);
    for (const auto &[path, flags] : m.opened) {
        QVERIFY(path != "/dev/i2c-3");
    }
}

// A named bus keeps its number for the life of the process, like a bridge: a
// bridge plugged in later takes the next free number, and the named bus that
// comes back after its controller went takes its own again.
void tst_Buses::namedBusKeepsItsInstance() {
    FakeMachine m;
    addPlainUsbBridge(m, 8, "1-2", "A1");
    addRaspberryPiBus(m, 1);
    nameInFile(m, "/dev/i2c-1\n");
    Library library(m);
    QVERIFY(library.openDeviceInstance("Quillon", 1) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-1"));

    addPlainUsbBridge(m, 9, "1-1", "C1"); // a port before A1's
    QVERIFY(library.openDeviceInstance("Quillon", 2) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-9"));

    m.removeAdapter(1);
    QCOMPARE(library.openDeviceInstance("Quillon", 1), -1);
    addRaspberryPiBus(m, 1);
    QVERIFY(library.openDeviceInstance("Quillon", 1) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-1"));
    QVERIFY(library.openDeviceInstance("Quillon", 0) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-8"));
}

// An adapter name that two controllers share could take the wrong one by
// accident: it names neither, and both stay out.
void tst_Buses::nameOfSeveralBusesNamesNone() {
    FakeMachine m;
    for (const int bus : {2, 3}) {
        const std::string controller =
            "/sys/devices/platform/i2c_designware." + std::to_string(bus);
        m.makeDirectory(controller);
        m.setDriver(controller, "platform", "i2c_designware");
        m.addAdapter(bus, controller, "Synopsys DesignWare I2C adapter");
    }
    m.environmentVariables["QUILLON_BUSES"] = "Synopsys DesignWare I2C adapter;/dev/i2c-3";
    const BusScan scan = scanBuses(m);
    QCOMPARE(scan.named.names.size(), std::size_t(2));
    QCOMPARE(scan.named.names[0].matches, (std::vector<int>{2, 3}));
    QCOMPARE(scan.bridges.size(), std::size_t(1)); // /dev/i2c-3 names one
    QCOMPARE(scan.buses[scan.bridges[0]].number, 3);
    QVERIFY(!scan.buses[0].bridge);
}

// --- the bridge's gpiochip ---------------------------------------------------

void tst_Buses::gpioChipOfTheSameBridge() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1", 7);
    addHidBridge(m, 6, "1-3", "B1", 2, 2);
    addSmbus(m, 0);
    m.addGpioChip(0, "/sys/devices/pci0000:00/0000:00:1f.4", 32); // the chipset's own
    const BusScan scan = scanBuses(m);
    QCOMPARE(scan.instance(0)->gpioChip, std::string("gpiochip7"));
    QCOMPARE(scan.instance(1)->gpioChip, std::string("gpiochip2"));

    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 1);
    QCOMPARE(library.configIoPorts(handle, 1), 0);
    QCOMPARE(lastOpened(m), std::string("/dev/gpiochip2"));
}

// A named bus on USB (a board with a driver of its own) has the gpiochip of
// its USB device, found as a bridge's; a named bus inside the computer has
// none, least of all the chipset's beside it.
void tst_Buses::namedBusGpioChipOnlyOnUsb() {
    FakeMachine m;
    addSmbus(m, 0);
    m.addGpioChip(0, "/sys/devices/pci0000:00/0000:00:1f.4", 32);
    const std::string usb = m.addUsbDevice("1-4", "0403", "601c", "F1");
    const std::string interface = m.addUsbInterface(usb, 0, "ftdi-i2c");
    m.addAdapter(6, interface, "FTDI I2C board");
    m.addGpioChip(4, interface, 4);
    m.environmentVariables["QUILLON_BUSES"] = "/dev/i2c-0;/dev/i2c-6";
    const BusScan scan = scanBuses(m);
    QCOMPARE(scan.instance(0)->number, 0);
    QCOMPARE(scan.instance(0)->gpioChip, std::string());
    QCOMPARE(scan.instance(1)->number, 6);
    QCOMPARE(scan.instance(1)->gpioChip, std::string("gpiochip4"));

    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QVERIFY(handle != -1);
    QCOMPARE(library.configIoPorts(handle, 0xF00FF), 0); // takes the word, drives nothing
    uint32_t word = 1;
    QCOMPARE(library.readIoPorts(handle, &word), 0);
    QCOMPARE(word, 0u);
    QVERIFY(m.lineRequests.empty());
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-0"));
}

QTEST_GUILESS_MAIN(tst_Buses)
#include "tst_buses.moc"
