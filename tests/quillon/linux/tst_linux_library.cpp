// Tests of the adapter library for real USB-to-I2C bridges (quillon/linux),
// run against a fake sysfs tree and fake device nodes (fake_machine.h).
#include "bus_list.h"
#include "buses.h"
#include "fake_machine.h"
#include "gpio.h"
#include "library.h"

#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <future>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

using namespace quillon_linux;

namespace {

constexpr uint8_t kChip = 0x10;

// --- building machines ----------------------------------------------------

struct Bridge {
    // Empty for a bridge made through uhid; unplug() tests this to decide whether to remove the
    // USB device tree or only the HID device directory.
    std::string usbDevice; // empty for a bridge over uhid
    // Sysfs directory of the bridge's adapter as returned by addAdapter; its parent is the device
    // the bus hangs off, which unplug() and the gpiochip tests recover by cutting at the last '/'.
    std::string adapter;
};

// A CP2112-style bridge: a USB device whose HID interface carries the bus
// (and, with chip >= 0, a gpiochip).
Bridge addHidBridge(FakeMachine &m, int bus, const std::string &port, const std::string &serial,
                    int chip = -1, int sequence = 1) {
    // The sequence number becomes the HID name's suffix, so sequence 2 gives
    // "0003:10C4:EA90.0002"; passing a new sequence on re-plug makes the HID directory a new one,
    // the way a new HID number would be handed out.
    const std::string usb = m.addUsbDevice(port, "10c4", "ea90", serial, "CP2112 Bridge");
    const std::string interface = m.addUsbInterface(usb, 0, "usbhid");
    char hidName[32];
    // The 32-byte buffer holds the 19-character name and its terminator; %04X pads small sequences
    // to four hex digits.
    std::snprintf(hidName, sizeof hidName, "0003:10C4:EA90.%04X", sequence);
    // The HID device sits under interface 0 of the USB device, and the string after the product
    // name embeds the port, such as "usb-0000:00:14.0-1-2/input0" for port "1-2".
    const std::string hid = m.addHidDevice(interface, hidName, "CP2112 Bridge", serial,
                                           "usb-0000:00:14.0-" + port + "/input0", "cp2112");
    // The gpiochip is placed under the HID device, the same device that carries the adapter, which
    // is how gpioChipOfTheSameBridge expects a chip to be tied to its bridge.
    if (chip >= 0) {
        m.addGpioChip(chip, hid, 8);
    }
    // The USB device path is returned so that unplug() can remove the whole USB subtree,
    // interface, HID device and adapter together.
    return {usb, m.addAdapter(bus, hid, "CP2112 SMBus Bridge on hidraw0")};
}

// An i2c-tiny-usb-style bridge: the bus hangs off the USB interface.
Bridge addPlainUsbBridge(FakeMachine &m, int bus, const std::string &port,
                         const std::string &serial = {}) {
    // The serial defaults to empty, which the bus list reports as "no serial number" (see
    // busList_data, bus 6).
    const std::string usb = m.addUsbDevice(port, "0403", "c631", serial);
    const std::string interface = m.addUsbInterface(usb, 0, "i2c-tiny-usb");
    // Here the adapter hangs directly off the USB interface, with no HID device between.
    return {usb, m.addAdapter(bus, interface, "i2c-tiny-usb at bus 001 device 007")};
}

// A bridge a program made through uhid: a HID device on the USB bus type with
// no USB device above it.
Bridge addUhidBridge(FakeMachine &m, int bus, int sequence, const std::string &uniq, int chip = -1,
                     const std::string &busType = "0003") {
    // busType is the leading field of the HID name; busSelection expects "0003" to count as a
    // bridge and "0005" to be left out with the reason "on Bluetooth".
    char hidName[32];
    std::snprintf(hidName, sizeof hidName, "%s:10C4:EA90.%04X", busType.c_str(), sequence);
    // The parent is the virtual uhid directory, so no USB device is found above the HID device and
    // the bridge can only be identified as a HID device.
    const std::string hid = m.addHidDevice("/sys/devices/virtual/misc/uhid", hidName, "uhid CP2112",
                                           uniq, "uhid-test", "cp2112");
    if (chip >= 0) {
        m.addGpioChip(chip, hid, 8);
    }
    // The USB device path is left empty, so unplug() removes the HID device directory (the
    // adapter's parent) instead of a USB tree.
    return {{}, m.addAdapter(bus, hid, "CP2112 SMBus Bridge on hidraw3")};
}

// A PCI device bound to i801_smbus with the adapter directly below it; busSelection expects it to
// be left out as "motherboard SMBus".
void addSmbus(FakeMachine &m, int bus) {
    const std::string pci = "/sys/devices/pci0000:00/0000:00:1f.4";
    m.writeFile(pci + "/vendor", "0x8086\n");
    m.setDriver(pci, "pci", "i801_smbus");
    m.addAdapter(bus, pci, "SMBus I801 adapter at efa0");
}

// The adapter sits under a DRM connector of a PCI device; the expected reason quotes the connector
// path "card0/card0-HDMI-A-1". Calling this twice puts two adapters under the same connector, as
// addBusyMachine does.
void addGraphicsBus(FakeMachine &m, int bus) {
    const std::string pci = "/sys/devices/pci0000:00/0000:00:02.0";
    m.writeFile(pci + "/vendor", "0x8086\n");
    m.setDriver(pci, "pci", "i915");
    m.addAdapter(bus, pci + "/drm/card0/card0-HDMI-A-1", "i915 gmbus dpb");
}

// The adapter is on a USB device, but below an auxiliary child bound to the ljca driver;
// busSelection expects this internal camera bridge to be excluded although it is on USB.
void addCameraBridge(FakeMachine &m, int bus) {
    const std::string usb = m.addUsbDevice("1-6", "8086", "0b63");
    const std::string interface = m.addUsbInterface(usb, 0, "ljca");
    const std::string aux = interface + "/usb_ljca.ljca-i2c.0";
    m.makeDirectory(aux);
    m.setDriver(aux, "auxiliary", "i2c_ljca.ljca-i2c");
    m.addAdapter(bus, aux, "usb_ljca.ljca-i2c.0-1-6:1.0-0");
}

// A USB device with a bus of its own that is not a bench bridge: a TV stick
// whose tuner and demodulator sit on it.
void addTvStick(FakeMachine &m, int bus, const std::string &port) {
    // The interface is bound to em28xx, which is not in the bridge driver table, so the bus is on
    // USB yet is expected to be reported as not an I2C bridge.
    const std::string usb = m.addUsbDevice(port, "eb1a", "2861", {}, "USB 2861 Device");
    m.addAdapter(bus, m.addUsbInterface(usb, 0, "em28xx"), "em28xx #0");
}

// An I2C multiplexer at 0x70 on bus `parent` with one channel per entry of `channels`.
void addMux(FakeMachine &m, int parent, const std::vector<int> &channels) {
    // The mux is a client at 0x70 on the parent bus, so its directory is "<parent>-0070" under the
    // parent adapter; for parent 5 that is ".../i2c-5/5-0070".
    m.addClient(parent, 0x70, "pca954x");
    // Resolves the /sys/bus/i2c/devices link to the real adapter directory, so channel adapters
    // are created beside the mux under the parent bus.
    const std::string parentPath =
        *m.realPath("/sys/bus/i2c/devices/i2c-" + std::to_string(parent));
    const std::string mux = parentPath + "/" + std::to_string(parent) + "-0070";
    // Channel index i follows the order of `channels`, not the bus numbers; {12, 11} makes i2c-12
    // channel 0 and i2c-11 channel 1, which muxChannelKeepsItsInstance relies on.
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const std::string adapter = m.addAdapter(channels[i], parentPath,
                                                 "i2c-" + std::to_string(parent) +
                                                     "-mux (chan_id " + std::to_string(i) + ")");
        // Links go both ways, adapter to mux through mux_device and mux to adapter through
        // channel-i, so each channel can be tied to its mux and index.
        m.makeLink(adapter + "/mux_device", mux);
        m.makeLink(mux + "/channel-" + std::to_string(i), adapter);
    }
}

// The adapter is removed first, then the device it hung off; a mux below the bridge and a gpiochip
// are not removed here and must be removed by the caller.
void unplug(FakeMachine &m, const Bridge &bridge, int bus) {
    m.removeAdapter(bus);
    if (!bridge.usbDevice.empty()) {
        m.removeTree(bridge.usbDevice);
    } else {
        // For an adapter ".../uhid/0003:10C4:EA90.0001/i2c-4" this removes
        // ".../uhid/0003:10C4:EA90.0001", the HID device itself.
        m.removeTree(bridge.adapter.substr(0, bridge.adapter.rfind('/')));
    }
}

// --- using the library ----------------------------------------------------

I2cTransfer record(uint8_t address, int count, uint8_t first = 0) {
    // Builds a transfer record for `address` with a little-endian byte count and a data pattern
    // starting at `first`; for count 300, byteCount is {0x2C, 0x01}. Data is filled only up to
    // QUIL_I2C_MAX_DATA, so a count of 0xFFFF still fits the record.
    I2cTransfer transfer;
    // Zeroing every byte makes the header and unused data known, so tests can memcmp a whole
    // record before and after a failed call.
    std::memset(&transfer, 0, sizeof transfer);
    transfer.slaveAddress = address;
    transfer.byteCount[0] = static_cast<uint8_t>(count & 0xFF);
    transfer.byteCount[1] = static_cast<uint8_t>(count >> 8);
    for (int i = 0; i < count && i < QUIL_I2C_MAX_DATA; ++i) {
        // The cast wraps, so first 0xF0 with count 20 runs 0xF0..0xFF and then 0x00..0x03.
        transfer.data[i] = static_cast<uint8_t>(first + i);
    }
    return transfer;
}

// Path of the most recent open on the machine, or empty when nothing has been opened yet.
std::string lastOpened(const FakeMachine &m) {
    return m.opened.empty() ? std::string() : m.opened.back().first;
}

// Keeps the recorded I2C ioctl calls of one request type in the order they were made, so tests can
// count claims and transfers separately.
std::vector<FakeMachine::I2cCall> callsOf(const FakeMachine &m, unsigned long request) {
    std::vector<FakeMachine::I2cCall> calls;
    for (const auto &call : m.i2cCalls) {
        if (call.request == request) {
            calls.push_back(call);
        }
    }
    return calls;
}

// Wrapping data in QByteArray lets QCOMPARE print both sides on a mismatch.
QByteArray bytes(const std::vector<uint8_t> &data) {
    return QByteArray(reinterpret_cast<const char *>(data.data()),
                      static_cast<qsizetype>(data.size()));
}

QByteArray bytes(const uint8_t *data, int count) {
    return QByteArray(reinterpret_cast<const char *>(data), count);
}

// The block of the bus list that describes one bus.
QString busBlock(const QString &report, int bus) {
    const QString start = QStringLiteral("\ni2c-%1  ").arg(bus);
    const auto from = report.indexOf(start);
    if (from < 0) {
        return {};
    }
    // The block ends at the first blank line or at the next bus header, whichever comes first;
    // with neither, mid() takes the rest of the report.
    auto to = report.indexOf(QStringLiteral("\n\n"), from + 1);
    const auto next = report.indexOf(QStringLiteral("\ni2c-"), from + 1);
    if (next >= 0 && (to < 0 || next < to)) {
        to = next;
    }
    return report.mid(from, to < 0 ? -1 : to - from);
}

} // namespace

// QTest runs each private slot as a test function; a slot named X_data supplies rows to X, which
// reads them with QFETCH.
class tst_LinuxLibrary : public QObject {
    Q_OBJECT

private slots:
    // Which buses are bench bridges
    void busSelection_data();
    void busSelection();
    void onlyBridgesAreOpened();
    void excludedBusesAreExplainedOnce();
    void everyBridgeDriverMakesABridge();
    void udevRuleMatchesTheDriverTable();

    // Instance numbers and identity
    void instanceOrder();
    void reopenFindsTheSameBridge_data();
    void reopenFindsTheSameBridge();
    void numbersStayWhenOtherBridgesComeAndGo();
    void muxChannelKeepsItsInstance();

    // Scans
    void oneScanServesAnOpen();
    void unpluggedTickIsCheap();
    void scanIsNotTrustedPastAChange_data();
    void scanIsNotTrustedPastAChange();
    void busListScansEveryTime();
    void detectClosesTheNodeAtOnce();
    void failedTransferLetsGoOfAGoneBridge_data();
    void failedTransferLetsGoOfAGoneBridge();
    void slowTransferHoldsUpOnlyItsHandle();

    // Opening
    void openFailures_data();
    void openFailures();
    void openedNodeIsTheChosenBus_data();
    void openedNodeIsTheChosenBus();
    void permissionAdvice_data();
    void permissionAdvice();
    void repeatedFailuresAreRateLimited();
    void debugBufferExplainsTheLastFailure();
    void hostileSysfsNames();

    // Transfers
    void transferMessage_data();
    void transferMessage();
    void claimsEachAddressOnce();
    void transferErrors_data();
    void transferErrors();
    void refusedRecords_data();
    void refusedRecords();
    void addressOwnedByDriver_data();
    void addressOwnedByDriver();

    // Port I/O
    void portWordMapping_data();
    void portWordMapping();
    void portCommandsOfThePrograms_data();
    void portCommandsOfThePrograms();
    void portInputsAndOutputs();
    void portReadBeforeConfig();
    void portWithoutGpioChip();
    void portFailures();
    void portReconfigurationFailsWhole_data();
    void portReconfigurationFailsWhole();
    void gpioChipOfTheSameBridge();
    void gpioChipIdentity_data();
    void gpioChipIdentity();

    // quillon-list
    void busList_data();
    void busList();
    void busListWithoutBridges_data();
    void busListWithoutBridges();
    void busListBridgesWithoutBus();
    void quillonListProgram();
    void quillonListExitStatus();

    // The exported interface
    void badCalls();
    void sharedLibraryExports();
};

// --- which buses are bench bridges -----------------------------------------

void tst_LinuxLibrary::busSelection_data() {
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

// Builds a machine with one bus of the given kind at bus 4, then checks the scan's bridge decision
// and, for left-out buses, that the reason contains the row's text.
void tst_LinuxLibrary::busSelection() {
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
        // The bus is on a platform child bound to dln2-i2c under an interface bound to dln2, the
        // case where the bridge driver is the child's and the interface driver is the table's
        // deviceDriver.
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
        // An ELAN touchpad's HID device under an internal I2C controller; its HID name starts
        // "0018", which the row expects to be reported as "on I2C".
        const std::string controller =
            "/sys/devices/pci0000:00/0000:00:15.0/i2c_designware.0/i2c-1/i2c-ELAN0001:00";
        m.makeDirectory(controller);
        const std::string hid = m.addHidDevice(controller, "0018:04F3:3140.0002", "ELAN touchpad",
                                               {}, {}, "hid-multitouch");
        m.addAdapter(bus, hid, "hid-i2c side bus");
    } else if (kind == "smbus") {
        addSmbus(m, bus);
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
        // The interface driver is empty and the child has no driver, so only the adapter name
        // "usbio-i2c.2" can mark it as a camera bridge.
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

    // scanBuses lists every adapter in scan.buses; scan.bridges holds indexes into it of the buses
    // chosen as bridges, in instance order.
    const BusScan scan = scanBuses(m);
    QCOMPARE(scan.buses.size(), std::size_t(1));
    const Bus &found = scan.buses.front();
    QCOMPARE(found.number, bus);
    QCOMPARE(found.bridge, bridge);
    QCOMPARE(scan.bridges.size(), std::size_t(bridge ? 1 : 0));
    if (bridge) {
        // With a single bridge on the machine, it must take instance 0.
        QCOMPARE(found.instance, 0);
        QVERIFY(found.excludedBecause.empty());
        // Only the uhid bridge lacks a USB device above it, so only it is identified as a HID
        // device; every other bridge row expects a USB identity.
        QCOMPARE(found.identity.kind,
                 kind == "uhid-usb" ? BridgeIdentity::Kind::Hid : BridgeIdentity::Kind::Usb);
    } else {
        // The reason is matched as a substring, so rows may quote only the distinctive part of a
        // longer explanation.
        QVERIFY2(QString::fromStdString(found.excludedBecause).contains(reason),
                 found.excludedBecause.c_str());
    }
}

// Scanning every instance the way the programs do opens nothing but the
// bridges' nodes, whatever other buses the machine has.
void tst_LinuxLibrary::onlyBridgesAreOpened() {
    FakeMachine m;
    addSmbus(m, 0);
    addGraphicsBus(m, 1);
    addCameraBridge(m, 2);
    addUhidBridge(m, 3, 1, "x", -1, "0005");
    addTvStick(m, 4, "1-1"); // a port before the bridge's
    addHidBridge(m, 7, "1-2", "0001");
    Library library(m);

    std::vector<int32_t> handles;
    // Opens every instance from 0 to 127 as the programs do; on this machine only instance 0, the
    // bridge on i2c-7, is expected to succeed.
    for (uint32_t instance = 0; instance <= 127; ++instance) {
        const int32_t handle = library.openDeviceInstance("Quillon", instance);
        if (handle != -1) {
            handles.push_back(handle);
        }
    }
    QCOMPARE(handles.size(), std::size_t(1));
    QVERIFY(!m.opened.empty());
    // Every open on the machine, including those made while scanning, must be of the bridge's
    // node; opening a SMBus or graphics node would count as a failure.
    for (const auto &[path, flags] : m.opened) {
        QCOMPARE(path, std::string("/dev/i2c-7"));
    }
    // No ioctl may reach any bus but 7, so merely checking the other buses costs them nothing.
    for (const auto &call : m.i2cCalls) {
        QCOMPARE(call.bus, 7);
    }
}

void tst_LinuxLibrary::excludedBusesAreExplainedOnce() {
    FakeMachine m;
    addSmbus(m, 0);
    addGraphicsBus(m, 1);
    addCameraBridge(m, 2);
    Library library(m);
    // Fifty polls 100 ms apart cover five seconds; each left-out bus and the missing bridge must
    // be logged exactly once over all of them, not once per poll.
    for (int poll = 0; poll < 50; ++poll) {
        library.openDeviceInstance("Quillon", 0);
        m.advance(std::chrono::milliseconds(100));
    }
    QCOMPARE(m.countMessages("i2c-0 (\"SMBus I801 adapter at efa0\") is not a bench bridge"), 1);
    QCOMPARE(m.countMessages("i2c-1 (\"i915 gmbus dpb\") is not a bench bridge"), 1);
    QCOMPARE(m.countMessages("i2c-2 (\"usb_ljca.ljca-i2c.0-1-6:1.0-0\") is not a bench bridge"), 1);
    QCOMPARE(m.countMessages("no USB I2C bridge found"), 1);
}

// One table of bridge drivers: a bus below a device bound to any of them is a
// bench bridge with the table's transfer limits, whether the driver is the
// bus's own or the USB interface's above a child device.
void tst_LinuxLibrary::everyBridgeDriverMakesABridge() {
    // Each table entry gets a fresh machine: with a deviceDriver, the interface is bound to it and
    // a platform child named "<driver>.0.auto" to the entry's driver; without one, the interface
    // itself is bound to the driver.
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
        // at(0) fails the test with an exception rather than reading out of range if the scan
        // found no bus.
        QVERIFY2(scan.buses.at(0).bridge, driver.c_str());
        QCOMPARE(scan.buses[0].driver, driver);
        QCOMPARE(scan.buses[0].limits.write, entry.limits.write);
        QCOMPARE(scan.buses[0].limits.read, entry.limits.read);
        // The table's limits must lie between 1 and the record's capacity, so a transfer the table
        // allows always fits in one record.
        QVERIFY(entry.limits.write > 0 && entry.limits.write <= QUIL_I2C_MAX_DATA);
        QVERIFY(entry.limits.read > 0 && entry.limits.read <= QUIL_I2C_MAX_DATA);
        // The lookup by name must return the very entry, not a copy, so addresses compare equal.
        QCOMPARE(bridgeDriverNamed(driver), &entry);
    }
}

// The udev rule grants access by exactly the drivers of the table, to I2C
// nodes and gpiochips alike, so that the rule and the library cannot disagree
// about which devices are bench bridges.
void tst_LinuxLibrary::udevRuleMatchesTheDriverTable() {
    // The rule file's path comes from the build, so the test reads the rule that is installed
    // alongside the library.
    QFile file(QStringLiteral(QUILLON_UDEV_RULE));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList granting;
    QSet<QString> matched;
    bool i2cNodes = false;
    bool gpioChips = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n')) {
        // Comment lines are skipped so that driver names mentioned in comments do not count as
        // matched.
        if (line.startsWith('#')) {
            continue;
        }
        // The rule must route both I2C nodes and gpiochips to the same quillon_check label; each
        // flag is set once a matching line is seen.
        i2cNodes = i2cNodes || line.startsWith("SUBSYSTEM==\"i2c-dev\", KERNEL==\"i2c-[0-9]*\", "
                                               "GOTO=\"quillon_check\"");
        gpioChips = gpioChips || line.startsWith("SUBSYSTEM==\"gpio\", KERNEL==\"gpiochip[0-9]*\", "
                                                 "GOTO=\"quillon_check\"");
        // Any line that sets a mode or grants uaccess is collected; the test then demands exactly
        // one such line.
        if (line.contains("MODE=") || line.contains("uaccess")) {
            granting << line;
        }
        // The ten characters of `DRIVERS=="` are skipped, and the quoted value is split on '|', so
        // `DRIVERS=="a|b"` adds "a" and "b".
        const auto at = line.indexOf("DRIVERS==\"");
        if (at >= 0) {
            const auto from = at + 10;
            const auto to = line.indexOf('"', from);
            for (const QString &name : line.mid(from, to - from).split('|')) {
                matched.insert(name);
            }
        }
    }
    QVERIFY(i2cNodes && gpioChips);
    // A single granting line that starts with DRIVERS== means access is given only through a
    // driver match, never by subsystem alone.
    QCOMPARE(granting.size(), 1); // one line grants, and only by driver
    QVERIFY2(granting[0].startsWith("DRIVERS==\""), qPrintable(granting[0]));

    // The table side holds both the bus drivers and the interface drivers, since the rule must
    // match either kind.
    QSet<QString> table;
    for (const BridgeDriver &entry : bridgeDrivers()) {
        table.insert(QString::fromUtf8(entry.driver.data(), qsizetype(entry.driver.size())));
        if (!entry.deviceDriver.empty()) {
            table.insert(
                QString::fromUtf8(entry.deviceDriver.data(), qsizetype(entry.deviceDriver.size())));
        }
    }
    // Set equality fails both for a driver the rule grants but the table lacks and for a table
    // driver the rule misses.
    QCOMPARE(matched, table);
}

// --- instance numbers and identity ------------------------------------------

void tst_LinuxLibrary::instanceOrder() {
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

    // USB bridges come first in port order compared by number, "1-2.4" before "1-9" before "1-10"
    // (a plain string order would put "1-10" first), then "2-1", then device "3-1" by interface
    // number, so i2c-12 on interface 0 precedes i2c-11. The two uhid bridges follow, and the SMBus
    // on bus 4 is absent.
    const std::vector<int> expected{5, 8, 3, 2, 12, 11, 1, 0};
    const BusScan scan = scanBuses(m);
    std::vector<int> order;
    for (const std::size_t index : scan.bridges) {
        order.push_back(scan.buses[index].number);
        // An instance must equal the bridge's position in scan.bridges.
        QCOMPARE(scan.buses[index].instance, static_cast<int>(order.size() - 1));
    }
    QCOMPARE(order, expected);

    // The library gives out the same numbers, and so does a second scan.
    Library library(m);
    // The library must hand out the same instance numbers as scanBuses, opening /dev/i2c-N for the
    // expected bus of each.
    for (std::size_t instance = 0; instance < expected.size(); ++instance) {
        QVERIFY(library.openDeviceInstance("Quillon", static_cast<uint32_t>(instance)) != -1);
        QCOMPARE(lastOpened(m), "/dev/i2c-" + std::to_string(expected[instance]));
    }
    // One past the last bridge (instance 8 here) has nothing to open.
    QCOMPARE(library.openDeviceInstance("Quillon", static_cast<uint32_t>(expected.size())), -1);
}

void tst_LinuxLibrary::reopenFindsTheSameBridge_data() {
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
void tst_LinuxLibrary::reopenFindsTheSameBridge() {
    QFETCH(bool, hid);
    QFETCH(bool, serials);
    QFETCH(QString, replugPort);

    FakeMachine m;
    // For HID rows the bridge is made through uhid with `serial` as its unique id; for USB rows it
    // is a USB HID bridge whose serial is dropped when `serials` is false, so identity must then
    // rest on other properties such as the port.
    const auto plug = [&](int bus, const std::string &port, const std::string &serial,
                          int sequence) {
        return hid ? addUhidBridge(m, bus, sequence, serial)
                   : addHidBridge(m, bus, port, serials ? serial : "", -1, sequence);
    };
    plug(5, "1-2", "A1", 1);
    Bridge b = plug(6, "1-3", "B1", 2);
    Library library(m);

    // Instance 1 is bridge B on i2c-6, since port "1-3" sorts after "1-2".
    const int32_t handle = library.openDeviceInstance("Quillon", 1);
    QVERIFY(handle != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-6"));
    QCOMPARE(library.detectDevice(handle), 1);

    unplug(m, b, 6);
    QCOMPARE(library.detectDevice(handle), 0);
    // Closing a handle whose bridge has gone still succeeds.
    QCOMPARE(library.closeDeviceInstance(handle), 0);
    const std::size_t opensBefore = m.opened.size();
    // While B is away, instance 1 stays reserved for it: five opens fail and, checked below, none
    // of them opens anything, not even bridge A's node.
    for (int poll = 0; poll < 5; ++poll) {
        QCOMPARE(library.openDeviceInstance("Quillon", 1), -1);
    }
    QCOMPARE(m.opened.size(), opensBefore); // bridge A was left alone

    // B returns on bus 9 with HID sequence 3; in one row its port "1-1" sorts before A's, yet
    // instance 1 must still find B.
    plug(9, replugPort.toStdString(), "B1", 3);
    const int32_t again = library.openDeviceInstance("Quillon", 1);
    QVERIFY(again != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-9"));
    QCOMPARE(library.detectDevice(again), 1);
    // A two-byte write must return 2, proving the re-opened handle reaches the bridge.
    I2cTransfer transfer = record(kChip, 2);
    QCOMPARE(library.writeI2c(again, &transfer), 2);
    // And instance 0 is still bridge A.
    QVERIFY(library.openDeviceInstance("Quillon", 0) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-5"));
}

void tst_LinuxLibrary::numbersStayWhenOtherBridgesComeAndGo() {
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
    // The count is the number of bridges present (B and C), not the highest instance plus one.
    QCOMPARE(library.getDeviceCount("Quillon"), 2);
}

// Each channel of a multiplexer below a bridge is an instance of its own; the
// program's channel comes back under its instance when the bridge is plugged
// in again, whatever the numbers of the buses.
void tst_LinuxLibrary::muxChannelKeepsItsInstance() {
    FakeMachine m;
    Bridge bridge = addHidBridge(m, 5, "1-2", "A1");
    // The bridge is instance 0, and its mux channels i2c-9 and i2c-10 become instances 1 and 2 by
    // channel index.
    addMux(m, 5, {9, 10});
    Library library(m);
    QVERIFY(library.openDeviceInstance("Quillon", 2) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-10"));
    QVERIFY(library.openDeviceInstance("Quillon", 1) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-9"));

    // Everything is taken away: the bridge, both channel adapters and the mux client directory.
    unplug(m, bridge, 5);
    m.removeAdapter(9);
    m.removeAdapter(10);
    m.removeTree("/sys/bus/i2c/devices/5-0070");
    bridge = addHidBridge(m, 6, "1-2", "A1", -1, 2);
    // After re-plugging, channel 0 is i2c-12 and channel 1 is i2c-11, so instance 1 must follow
    // channel 0 to i2c-12 and instance 2 channel 1 to i2c-11.
    addMux(m, 6, {12, 11}); // channel 0 is now i2c-12
    QVERIFY(library.openDeviceInstance("Quillon", 2) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-11"));
    QVERIFY(library.openDeviceInstance("Quillon", 1) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-12"));
    QVERIFY(library.openDeviceInstance("Quillon", 0) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-6"));
    // The count covers the bridge and both channels.
    QCOMPARE(library.getDeviceCount("Quillon"), 3);
}

void tst_LinuxLibrary::detectClosesTheNodeAtOnce() {
    FakeMachine m;
    // The bridge carries gpiochip 2, so a port configuration will open a second node.
    const Bridge bridge = addHidBridge(m, 5, "1-2", "A1", 2);
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QVERIFY(handle != -1);
    // configIoPorts opens the gpiochip and requests lines; the test then expects two descriptors:
    // the bus node and the line request.
    QVERIFY(library.configIoPorts(handle, 0xFF) == 0); // holds a line request too
    QCOMPARE(m.openFds().size(), std::size_t(2));

    unplug(m, bridge, 5);
    m.removeGpioChip(2);
    // Detect must notice the bridge has gone and close both descriptors itself, without waiting
    // for closeDeviceInstance.
    QCOMPARE(library.detectDevice(handle), 0);
    QVERIFY2(m.openFds().empty(), "the node must be closed when the bridge has gone");
    // Asking again still reports 0; the closed handle is not reopened.
    QCOMPARE(library.detectDevice(handle), 0);
    // The handle is dead but can still be closed.
    I2cTransfer transfer = record(kChip, 8);
    // On a handle whose bridge has gone, every I2C and port call returns -1.
    QCOMPARE(library.writeI2c(handle, &transfer), -1);
    QCOMPARE(library.readI2c(handle, &transfer), -1);
    uint32_t word = 0;
    QCOMPARE(library.readIoPorts(handle, &word), -1);
    QCOMPARE(library.writeIoPorts(handle, 1, 1), -1);
    QCOMPARE(library.configIoPorts(handle, 1), -1);
    // The first close succeeds and frees the handle, so a second close of the same value fails.
    QCOMPARE(library.closeDeviceInstance(handle), 0);
    QCOMPARE(library.closeDeviceInstance(handle), -1);
    // The bridge's going is logged once, however many calls saw it.
    QCOMPARE(m.countMessages("has gone; waiting for it to come back"), 1);
}

void tst_LinuxLibrary::failedTransferLetsGoOfAGoneBridge_data() {
    // The errors some bridges return from a transfer while they are being unplugged.
    QTest::addColumn<int>("error");
    QTest::newRow("ETIMEDOUT (MCP2221)") << ETIMEDOUT;
    QTest::newRow("ESHUTDOWN (FT260 over USB)") << ESHUTDOWN;
    QTest::newRow("EIO") << EIO;
}

// The bridge goes while the program writes: the first failed transfer finds
// the adapter gone, closes the node and the line request at once (the kernel
// waits for that to finish removing the bus) and says so once; no further
// call reaches the node, and Detect reports it.
void tst_LinuxLibrary::failedTransferLetsGoOfAGoneBridge() {
    QFETCH(int, error);

    FakeMachine m;
    const Bridge bridge = addHidBridge(m, 5, "1-2", "A1", 2);
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QCOMPARE(library.configIoPorts(handle, 0xFF), 0);
    QCOMPARE(m.openFds().size(), std::size_t(2));

    unplug(m, bridge, 5);
    m.removeGpioChip(2);
    // The machine's transfer on bus 5 fails with this row's error; the adapter is already gone,
    // which is what the library is expected to find out.
    m.i2c[5].transferError = error;
    I2cTransfer transfer = record(kChip, 8);
    // The first failed write must close both nodes at once, without waiting for Detect or Close.
    QCOMPARE(library.writeI2c(handle, &transfer), -1);
    QVERIFY2(m.openFds().empty(), "the nodes must be closed at the first failed transfer");
    // Three hundred more I2C and port writes all fail without reaching the node: the test expects
    // exactly one I2C_RDWR in total.
    for (int poll = 0; poll < 300; ++poll) {
        QCOMPARE(library.writeI2c(handle, &transfer), -1);
        QCOMPARE(library.writeIoPorts(handle, 1, 1), -1);
    }
    QCOMPARE(callsOf(m, I2C_RDWR).size(), std::size_t(1));
    QCOMPARE(library.detectDevice(handle), 0);
    QCOMPARE(m.countMessages("has gone; waiting for it to come back"), 1);
    // The log must name the bridge's going as the cause, not report a failed transfer.
    QCOMPARE(m.countMessages("failed:"), 0); // the cause, not a transfer error
    char text[256] = {};
    // readDebugBuffer returns 0 and its text must carry the "has gone" explanation for this
    // handle.
    QCOMPARE(library.readDebugBuffer(handle, text, sizeof text), 0);
    QVERIFY2(QByteArray(text).contains("has gone"), text);
    QCOMPARE(library.closeDeviceInstance(handle), 0);
}

// A transfer that takes seconds (a bridge timing out) holds up its own handle
// only: Detect and the other handles answer meanwhile.
void tst_LinuxLibrary::slowTransferHoldsUpOnlyItsHandle() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    addHidBridge(m, 6, "1-3", "B1", -1, 2);
    Library library(m);
    const int32_t slow = library.openDeviceInstance("Quillon", 0);
    const int32_t other = library.openDeviceInstance("Quillon", 1);
    I2cTransfer first = record(kChip, 8);
    // This first write claims the address, so the slow write in the worker thread goes straight to
    // its transfer.
    QCOMPARE(library.writeI2c(slow, &first), 8); // claims the address beforehand

    // `entered` is set by the transfer hook once the worker is inside the transfer; `gate` holds
    // it there until the test lets it go.
    std::promise<void> entered;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // The hook is installed only on bus 5, so only the slow handle's transfers block.
    m.i2c[5].duringTransfer = [&entered, opened] {
        entered.set_value();
        opened.wait();
    };
    int32_t slowResult = 0;
    std::thread worker([&] {
        I2cTransfer transfer = record(kChip, 8);
        slowResult = library.writeI2c(slow, &transfer);
    });
    // Waits up to 10 s for the worker to be inside the slow transfer; a timeout is recorded in
    // `inside` instead of failing at once.
    const bool inside =
        entered.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // While the worker is stuck, another thread must get answers for Detect on both handles, a
    // two-byte write on the other handle and a port read.
    auto meanwhile = std::async(std::launch::async, [&] {
        I2cTransfer transfer = record(kChip, 2);
        uint32_t word = 0;
        return library.detectDevice(slow) == 1 && library.detectDevice(other) == 1 &&
               library.writeI2c(other, &transfer) == 2 && library.readIoPorts(other, &word) == 0;
    });
    // A bounded wait turns a held-up call into a failed check instead of a hung test.
    const bool answered = meanwhile.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The gate is opened and the worker joined before any check, so that a failing QVERIFY, which
    // returns early, never leaves a running thread behind.
    gate.set_value();
    worker.join();
    QVERIFY(inside);
    QVERIFY2(answered, "Detect and the other handle waited for the slow transfer");
    QVERIFY(meanwhile.get());
    // Once let go, the slow write still completes with its full count of 8.
    QCOMPARE(slowResult, 8);
}

// --- scans -------------------------------------------------------------------

// What the library reads to notice a change of the machine: three directory
// listings (buses, their nodes, gpiochips) and where each node's and chip's
// entry leads, a few system calls each.
int stateCheck(FakeMachine &m) {
    // Three listings plus one per entry under /sys/class/i2c-dev and /sys/bus/gpio/devices;
    // addBusyMachine's three buses and no gpiochip give 3 + 3 = 6.
    return 3 + static_cast<int>(m.listDirectory("/sys/class/i2c-dev").size() +
                                m.listDirectory("/sys/bus/gpio/devices").size());
}

// Three buses, none a bridge: a SMBus and two graphics buses under the same connector.
void addBusyMachine(FakeMachine &m) {
    addSmbus(m, 0);
    addGraphicsBus(m, 1);
    addGraphicsBus(m, 2);
}

// "Open  Device" tries instances 0 to 127: on a machine without a bridge that
// costs one scan and a constant check per instance, not 128 scans.
void tst_LinuxLibrary::oneScanServesAnOpen() {
    FakeMachine m;
    addBusyMachine(m);
    // The calls of a single scan are counted here, to be compared against what 128 opens cost
    // later.
    m.resetCounts();
    scanBuses(m);
    const int oneScan = m.seamCalls;
    const std::string smbusName = "/sys/devices/pci0000:00/0000:00:1f.4/i2c-0/name";
    // The SMBus name file is read once per scan, so its read count serves as the number of scans
    // done.
    QCOMPARE(m.countFilesRead(smbusName), 1);

    Library library(m);
    const int check = stateCheck(m);
    QCOMPARE(check, 6);
    m.resetCounts();
    for (uint32_t instance = 0; instance <= 127; ++instance) {
        QCOMPARE(library.openDeviceInstance("Quillon", instance), -1);
    }
    QCOMPARE(m.countFilesRead(smbusName), 1); // one scan
    // 128 opens must cost one scan plus one state check each: oneScan + 128 × 6 calls.
    QCOMPARE(m.seamCalls, oneScan + 128 * check);
    QVERIFY(m.opened.empty());

    // With a bridge, the Open that finds it at instance 0 costs the same scan.
    addHidBridge(m, 5, "1-2", "A1", 3);
    m.resetCounts();
    QVERIFY(library.openDeviceInstance("Quillon", 0) != -1);
    QCOMPARE(m.countFilesRead(smbusName), 1);
    // The open of instance 1 and the count after it reuse that scan; the name file stays at one
    // read.
    QCOMPARE(library.openDeviceInstance("Quillon", 1), -1);
    QCOMPARE(library.getDeviceCount("Quillon"), 1);
    QCOMPARE(m.countFilesRead(smbusName), 1);
}

// While the program's bridge is unplugged, its poll re-opens the instance
// every 100 ms: each tick costs the state check, not a scan; the first tick
// after the bridge is back opens it.
void tst_LinuxLibrary::unpluggedTickIsCheap() {
    FakeMachine m;
    addBusyMachine(m);
    Bridge bridge = addHidBridge(m, 5, "1-2", "A1", 3);
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QVERIFY(handle != -1);

    unplug(m, bridge, 5);
    m.removeGpioChip(3);
    QCOMPARE(library.detectDevice(handle), 0);
    QCOMPARE(library.closeDeviceInstance(handle), 0);
    // This first open after the unplug scans again and finds nothing.
    QCOMPARE(library.openDeviceInstance("Quillon", 0), -1); // the first tick sees the change
    // The state check is measured on the machine as it is now, after the bridge and its gpiochip
    // have gone.
    const int check = stateCheck(m);
    for (int tick = 0; tick < 20; ++tick) {
        m.resetCounts();
        QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
        // Each tick must cost exactly the state check, with no scan while nothing changes.
        QCOMPARE(m.seamCalls, check);
        m.advance(std::chrono::milliseconds(100));
    }

    // The bridge returns on bus 6 with gpiochip 4 and a new HID sequence; the first tick must open
    // it.
    bridge = addHidBridge(m, 6, "1-2", "A1", 4, 2);
    m.resetCounts();
    const int32_t again = library.openDeviceInstance("Quillon", 0);
    QVERIFY(again != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-6"));
    // configIoPorts must open the gpiochip now under the bridge, gpiochip4, not the one it had
    // before.
    QCOMPARE(library.configIoPorts(again, 1), 0);
    QCOMPARE(lastOpened(m), std::string("/dev/gpiochip4"));
}

void tst_LinuxLibrary::scanIsNotTrustedPastAChange_data() {
    QTest::addColumn<QString>("change");

    QTest::newRow("a bridge is plugged in") << "plug";
    QTest::newRow("the bridge's gpiochip appears after its bus") << "gpio";
    QTest::newRow("i2c-dev is loaded") << "i2c-dev";
    QTest::newRow("another bridge under the same bus and chip numbers") << "same-number";
}

// Any change of the machine makes the next call scan again, also another
// bridge under the freed bus and chip numbers between two calls: the names
// in the listings stay, but not where they lead.
void tst_LinuxLibrary::scanIsNotTrustedPastAChange() {
    QFETCH(QString, change);

    FakeMachine m;
    addSmbus(m, 0);
    // In the "gpio" row the bridge starts without a gpiochip, which is added after its bus has
    // been found.
    Bridge bridge = addHidBridge(m, 5, "1-2", "A1", change == "gpio" ? -1 : 3);
    // Removing /sys/class/i2c-dev makes the module look unloaded; the row expects the first open
    // to fail.
    if (change == "i2c-dev") {
        m.removeTree("/sys/class/i2c-dev");
    }
    Library library(m);
    const int32_t first = library.openDeviceInstance("Quillon", 0);
    // Only the i2c-dev row fails its first open; for the others the handle is closed so only the
    // change is tested.
    QCOMPARE(first != -1, change != "i2c-dev");
    if (first != -1) {
        QCOMPARE(library.closeDeviceInstance(first), 0);
    }

    if (change == "plug") {
        addHidBridge(m, 6, "1-3", "B1", -1, 2);
        QVERIFY(library.openDeviceInstance("Quillon", 1) != -1);
        QCOMPARE(lastOpened(m), std::string("/dev/i2c-6"));
    } else if (change == "gpio") {
        // The gpiochip is added under the bridge's HID device, the adapter's parent.
        const std::string hid = bridge.adapter.substr(0, bridge.adapter.rfind('/'));
        m.addGpioChip(3, hid, 8);
        const int32_t handle = library.openDeviceInstance("Quillon", 0);
        QCOMPARE(library.configIoPorts(handle, 1), 0);
        QCOMPARE(lastOpened(m), std::string("/dev/gpiochip3"));
    } else if (change == "i2c-dev") {
        m.removeAdapter(5);
        // The adapter is put back under the same HID device with the same name; the row expects
        // the next open to succeed on i2c-5.
        m.addAdapter(5, bridge.adapter.substr(0, bridge.adapter.rfind('/')),
                     "CP2112 SMBus Bridge on hidraw0");
        QVERIFY(library.openDeviceInstance("Quillon", 0) != -1);
        QCOMPARE(lastOpened(m), std::string("/dev/i2c-5"));
    } else {
        unplug(m, bridge, 5);
        m.removeGpioChip(3);
        // Bridge B takes bus 5 and gpiochip 3, so every listing holds the same names as before and
        // only the link targets differ; B must be seen as a new bridge with instance 1, and A as
        // gone.
        addHidBridge(m, 5, "1-3", "B1", 3, 2); // the same names in every listing
        QVERIFY(library.openDeviceInstance("Quillon", 1) != -1);
        QCOMPARE(lastOpened(m), std::string("/dev/i2c-5"));
        QCOMPARE(library.openDeviceInstance("Quillon", 0), -1); // bridge A has gone
        QCOMPARE(library.getDeviceCount("Quillon"), 1);
    }
}

// quillon-list shows the machine as it is now: it scans every time.
void tst_LinuxLibrary::busListScansEveryTime() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    m.resetCounts();
    // Two reports on an unchanged machine must read the bus's name file twice: the report keeps
    // nothing between calls.
    busListReport(m);
    busListReport(m);
    QCOMPARE(m.countFilesRead(
                 "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:10C4:EA90.0001/"
                 "i2c-5/name"),
             2);
}

// --- opening ----------------------------------------------------------------

void tst_LinuxLibrary::openFailures_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");

    // Group 998 is "i2c" in the /etc/group the test writes, so the message can name the group the
    // user is not in.
    QTest::newRow("permission denied")
        << "eacces"
        << "cannot open /dev/i2c-5: Permission denied (the node is root:i2c, mode 0600; you are "
           "not in group i2c). The udev rule 70-quillon-usb-i2c.rules is not installed; install "
           "it";
    QTest::newRow("i2c-dev not loaded") << "no-i2c-dev"
                                        << "but has no /dev/i2c-5: the i2c-dev "
                                           "module is not loaded";
    QTest::newRow("node missing in /dev") << "no-node"
                                          << "/dev has no node for it";
    QTest::newRow("no plain I2C (SMBus only)")
        << "smbus-only"
        << "the bridge does not do plain I2C transfers, only SMBus commands "
           "(functionality 0x000E0000)";
    QTest::newRow("I2C_FUNCS fails") << "funcs-error"
                                     << "cannot ask the bridge what it can do";
}

void tst_LinuxLibrary::openFailures() {
    QFETCH(QString, failure);
    QFETCH(QString, message);

    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    // The user is in no group that owns the node; these files let the message say so by name.
    m.writeFile("/etc/group", "root:x:0:\nplugdev:x:46:user\ni2c:x:998:\n");
    m.writeFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    if (failure == "eacces") {
        m.openErrors["/dev/i2c-5"] = EACCES;
        // Mode 0600, owner 0, group 998: a character device only root can open, which the message
        // must render as "root:i2c, mode 0600".
        m.statusOverrides["/dev/i2c-5"] = FileStatus{S_IFCHR | 0600, 0, 998};
    } else if (failure == "no-i2c-dev") {
        // Both the class directory and the node are removed, so the message must blame the
        // unloaded module.
        m.removeTree("/sys/class/i2c-dev");
        m.removeTree("/dev/i2c-5");
    } else if (failure == "no-node") {
        m.removeTree("/dev/i2c-5");
    } else if (failure == "smbus-only") {
        // The reported functionality lacks plain I2C transfers, and the row expects exactly this
        // value to be quoted in the message.
        m.i2c[5].functions = 0x000E0000;
    } else if (failure == "funcs-error") {
        // The I2C_FUNCS query itself fails, so the bridge's abilities cannot be known.
        m.i2c[5].funcsError = EIO;
    }
    Library library(m);
    QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
    QVERIFY2(QString::fromStdString(m.log()).contains(message), m.log().c_str());
    // Whatever step fails, any node opened along the way must be closed again.
    QVERIFY2(m.openFds().empty(), "a failed open leaves nothing open");
    for (const auto &[path, flags] : m.opened) {
        // Every open, failed or not, must use read-write with close-on-exec.
        QCOMPARE(flags, O_RDWR | O_CLOEXEC);
    }
    // A failed open must not claim an address or transfer anything.
    QVERIFY(callsOf(m, I2C_SLAVE).empty());
    QVERIFY(callsOf(m, I2C_RDWR).empty());
}

void tst_LinuxLibrary::openedNodeIsTheChosenBus_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");

    QTest::newRow("bus number taken by a display's DP-MST AUX channel")
        << "swap"
        << "bus 5 is now /sys/devices/pci0000:00/0000:00:02.0/drm/card0/card0-DP-1/i2c-5, not "
           "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:10C4:EA90.0001/i2c-5";
    QTest::newRow("bridge gone, number free") << "gone"
                                              << "bus 5 is now gone";
    QTest::newRow("node is another i2c-dev device")
        << "minor"
        << "it is not the i2c-dev character device 89:5";
    QTest::newRow("node is not a character device")
        << "regular"
        << "it is not the i2c-dev character device 89:5";
}

// Between the scan and the open the bridge can go and another bus take its
// number: the node is checked after open and closed again, unused, when it is
// not the chosen bus.
void tst_LinuxLibrary::openedNodeIsTheChosenBus() {
    QFETCH(QString, change);
    QFETCH(QString, message);

    FakeMachine m;
    const Bridge bridge = addHidBridge(m, 5, "1-2", "A1");
    bool changed = false;
    // The hook runs while /dev/i2c-5 is being opened, after the scan chose it; `changed` keeps the
    // change to a single time.
    m.duringOpen = [&](const std::string &path) {
        if (path != "/dev/i2c-5" || changed) {
            return;
        }
        changed = true;
        if (change == "swap" || change == "gone") {
            unplug(m, bridge, 5);
            // The node file is written back after the unplug, so the open itself succeeds and only
            // the check after it can catch the change.
            m.writeFile("/dev/i2c-5", ""); // the node lives on while it is being opened
        }
        if (change == "swap") {
            const std::string gpu = "/sys/devices/pci0000:00/0000:00:02.0";
            m.setDriver(gpu, "pci", "i915");
            // A display's DP-MST adapter takes bus number 5, under the graphics device; the
            // message must contrast its sysfs path with the bridge's.
            m.addAdapter(5, gpu + "/drm/card0/card0-DP-1", "DPMST");
        }
    };
    if (change == "minor") {
        // fstat reports a character device 89:6 while the message expects the i2c-dev device 89:5,
        // so the node must be rejected as another i2c-dev device.
        m.fstatOverrides["/dev/i2c-5"] = FileStatus{S_IFCHR | 0660, 0, 0, makedev(89, 6)};
    } else if (change == "regular") {
        // A regular file instead of a character device must be rejected with the same message.
        m.fstatOverrides["/dev/i2c-5"] = FileStatus{S_IFREG | 0660, 0, 0, 0};
    }
    Library library(m);
    QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
    QVERIFY(changed);
    QVERIFY2(QString::fromStdString(m.log()).contains(message), m.log().c_str());
    QVERIFY2(m.openFds().empty(), "the node must be closed again");
    // After a rejected node nothing, not even I2C_FUNCS, may have been sent to it.
    QVERIFY2(m.i2cCalls.empty(), "nothing may reach a bus that was not chosen");
}

void tst_LinuxLibrary::permissionAdvice_data() {
    QTest::addColumn<QString>("rule"); // where the rule file is, or empty
    QTest::addColumn<int>("group");    // the node's group
    QTest::addColumn<int>("mode");     // the node's mode
    QTest::addColumn<QStringList>("says");

    // Without a rule and with the node root's, the advice must say the rule is not installed and
    // give the full install command.
    QTest::newRow("no rule, node root's")
        << "" << 0 << 0600
        << QStringList{"(the node is root:root, mode 0600; you are not in group root). The udev "
                       "rule 70-quillon-usb-i2c.rules is not installed; install it",
                       "`sudo cp 70-quillon-usb-i2c.rules /etc/udev/rules.d/ && sudo udevadm "
                       "control --reload && sudo udevadm trigger --action=change "
                       "--subsystem-match=i2c-dev --subsystem-match=gpio`"};
    // A rule in a directory udev does not read must be reported as such, with its path.
    QTest::newRow("rule only where udev does not read it")
        << "/usr/local/lib/udev/rules.d" << 0 << 0600
        << QStringList{"is not installed where udev reads it "
                       "(/usr/local/lib/udev/rules.d/70-quillon-usb-i2c.rules is not read by "
                       "udev)"};
    // With the rule applied, the node belongs to plugdev (gid 46) with mode 0660, so the advice is
    // to join the group.
    QTest::newRow("rule applied, user not in plugdev")
        << "/usr/lib/udev/rules.d" << 46 << 0660
        << QStringList{"(the node is root:plugdev, mode 0660; you are not in group plugdev). The "
                       "udev rule is installed (/usr/lib/udev/rules.d/70-quillon-usb-i2c.rules) "
                       "and gives the node to group plugdev",
                       "`sudo usermod -aG plugdev $USER`, then log out and in again"};
    // The rule is installed but the node still has root's mode 0600, so the advice is to trigger
    // udev.
    QTest::newRow("rule installed, not applied to the node yet")
        << "/etc/udev/rules.d" << 0 << 0600
        << QStringList{"The udev rule is installed (/etc/udev/rules.d/70-quillon-usb-i2c.rules) "
                       "but this node has not been through it yet; apply it with `sudo udevadm "
                       "trigger --action=change --subsystem-match=i2c-dev "
                       "--subsystem-match=gpio`"};
}

// What the library and quillon-list say about a node the user may not open
// fits the state of the machine, and names the one command that fixes it.
void tst_LinuxLibrary::permissionAdvice() {
    QFETCH(QString, rule);
    QFETCH(int, group);
    QFETCH(int, mode);
    QFETCH(QStringList, says);

    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1", 3);
    // plugdev has no members, so the user is never in the node's group.
    m.writeFile("/etc/group", "root:x:0:\nplugdev:x:46:\n");
    m.writeFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    if (!rule.isEmpty()) {
        // The rule file is placed in the row's directory, if any; its content does not matter.
        m.writeFile(rule.toStdString() + "/70-quillon-usb-i2c.rules", "# rule\n");
    }
    // Both the bus node and the gpiochip refuse open and access with EACCES and report the row's
    // mode and group.
    for (const std::string node : {"/dev/i2c-5", "/dev/gpiochip3"}) {
        m.openErrors[node] = EACCES;
        m.accessErrors[node] = EACCES;
        m.statusOverrides[node] =
            FileStatus{static_cast<mode_t>(S_IFCHR | mode), 0, static_cast<gid_t>(group), 0};
    }
    Library library(m);
    QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
    // The same advice must appear in the bus list's block for i2c-5 as in the library's log.
    const QString block = busBlock(QString::fromStdString(busListReport(m)), 5);
    for (const QString &part : says) {
        QVERIFY2(QString::fromStdString(m.log()).contains(part), m.log().c_str());
        QVERIFY2(block.contains(part), qPrintable(block));
    }
    // The advice must not contain "GROUP".
    QVERIFY2(!QString::fromStdString(m.log()).contains("GROUP"), m.log().c_str());
    // says[0] must appear twice in the block, once for the bus node and once for the gpiochip
    // line.
    QVERIFY2(block.contains("GPIO: gpiochip3") && block.count(says[0]) == 2, qPrintable(block));
}

void tst_LinuxLibrary::repeatedFailuresAreRateLimited() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    m.openErrors["/dev/i2c-5"] = EACCES;
    Library library(m);
    // A program polls every 100 ms for a minute and a half.
    for (int poll = 0; poll < 900; ++poll) {
        QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
        m.advance(std::chrono::milliseconds(100));
    }
    // Polls at 0 s through 59.9 s yield one message and 599 that are held back; the poll at 60 s
    // logs again with that summary, and the last 30 s fall inside the next window, so two messages
    // in all.
    QCOMPARE(m.countMessages("cannot open /dev/i2c-5: Permission denied"), 2);
    QCOMPARE(m.countMessages("(599 more like this in the last 60 s)"), 1);
    char text[256] = {};
    // An unknown handle gets -1 from readDebugBuffer.
    QCOMPARE(library.readDebugBuffer(12345, text, sizeof text), -1); // no such handle
}

// QUIL_ReadDebugBuffer explains the last failed call; the notes about buses
// left out and bridges opened, which every scan raises again, do not push it
// out.
void tst_LinuxLibrary::debugBufferExplainsTheLastFailure() {
    FakeMachine m;
    addSmbus(m, 0);
    addHidBridge(m, 5, "1-2", "A1");
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    // 0x11 is not where the machine's chip answers, so this write fails with no acknowledge.
    I2cTransfer transfer = record(0x11, 8); // nothing answers there
    QCOMPARE(library.writeI2c(handle, &transfer), -1);
    // The open scans again, which raises notes about the SMBus left out and the bridge opened.
    QVERIFY(library.openDeviceInstance("Quillon", 0) != -1);
    QCOMPARE(library.getDeviceCount("Quillon"), 1);
    char text[512] = {};
    // Those notes must not replace the write failure in the handle's debug text.
    QCOMPARE(library.readDebugBuffer(handle, text, sizeof text), 0);
    QVERIFY2(QByteArray(text).contains("write of 8 bytes at address 0x11 failed: no acknowledge"),
             text);
}

// Sysfs is read, not trusted: names with digit strings too long for a number
// are passed over, never thrown out of the library.
void tst_LinuxLibrary::hostileSysfsNames() {
    FakeMachine m;
    const Bridge bridge = addHidBridge(m, 5, "1-2", "A1", 3);
    const std::string hid = bridge.adapter.substr(0, bridge.adapter.rfind('/'));
    // A 20-digit gpiochip number overflows any 64-bit integer, and it is placed under the bridge's
    // own HID device.
    m.makeDirectory(hid + "/gpiochip99999999999999999999");
    m.makeLink("/sys/bus/gpio/devices/gpiochip99999999999999999999",
               hid + "/gpiochip99999999999999999999");
    // A 20-digit i2c-dev entry and one numbered 2147483648, one past the largest 32-bit signed
    // value, must both be skipped.
    m.makeDirectory("/sys/class/i2c-dev/i2c-99999999999999999999");
    m.makeDirectory("/sys/bus/i2c/devices/i2c-2147483648");
    Library library(m);
    int32_t handle = -1;
    // Any exception leaving the library fails the test by name instead of aborting the run.
    try {
        handle = library.openDeviceInstance("Quillon", 0);
    } catch (...) {
        QFAIL("an exception left the library");
    }
    QVERIFY(handle != -1);
    QCOMPARE(library.getDeviceCount("Quillon"), 1);
    // The real chip 3 must still be found beside the unparseable one.
    QCOMPARE(library.configIoPorts(handle, 1), 0);
    QCOMPARE(lastOpened(m), std::string("/dev/gpiochip3"));
}

// --- transfers --------------------------------------------------------------

void tst_LinuxLibrary::transferMessage_data() {
    QTest::addColumn<bool>("isRead");
    QTest::addColumn<int>("count");

    // Both directions for each count; 61 and 65 match the limits some drivers have, and 65 is what
    // a record carries.
    for (const int count : {2, 4, 8, 61, 65}) {
        QTest::addRow("write %d", count) << false << count;
        QTest::addRow("read %d", count) << true << count;
    }
}

// One I2C_RDWR with one message, the record's address and byte count, the
// data as given; the result is the byte count.
void tst_LinuxLibrary::transferMessage() {
    QFETCH(bool, isRead);
    QFETCH(int, count);

    FakeMachine m;
    // The plain bridge's driver allows 65-byte writes, so every row can pass the limit checks.
    addPlainUsbBridge(m, 5, "1-2");
    // The 0xC0 ^ i pattern makes each memory byte differ from the record's 0x20-based data, so a
    // read that copied nothing would be caught.
    for (int i = 0; i < 65; ++i) {
        m.i2c[5].memory[static_cast<std::size_t>(i)] = static_cast<uint8_t>(0xC0 ^ i);
    }
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QVERIFY(handle != -1);

    I2cTransfer transfer = record(kChip, count, 0x20);
    const I2cTransfer before = transfer;
    const int32_t result =
        isRead ? library.readI2c(handle, &transfer) : library.writeI2c(handle, &transfer);
    QCOMPARE(result, count);

    const auto transfers = callsOf(m, I2C_RDWR);
    QCOMPARE(transfers.size(), std::size_t(1));
    QCOMPARE(transfers[0].nmsgs, 1);
    const FakeMachine::Message &message = transfers[0].messages.at(0);
    QCOMPARE(message.addr, uint16_t(kChip));
    QCOMPARE(message.flags, uint16_t(isRead ? I2C_M_RD : 0));
    QCOMPARE(message.len, uint16_t(count));
    if (isRead) {
        // A read fills exactly `count` bytes from the chip's memory.
        QCOMPARE(bytes(transfer.data, count), bytes(m.i2c[5].memory.data(), count));
        // Nothing beyond the byte count, nor the header, is touched.
        QCOMPARE(bytes(transfer.data + count, QUIL_I2C_MAX_DATA - count),
                 bytes(before.data + count, QUIL_I2C_MAX_DATA - count));
    } else {
        QCOMPARE(bytes(message.bytes), bytes(before.data, count));
    }
    // The first six bytes of the record must come back unchanged for reads and writes alike.
    QCOMPARE(bytes(reinterpret_cast<const uint8_t *>(&transfer), 6),
             bytes(reinterpret_cast<const uint8_t *>(&before), 6));
    // The address is never forced away from a kernel driver.
    QVERIFY(callsOf(m, I2C_SLAVE_FORCE).empty());
}

// The address is claimed with I2C_SLAVE before the first transfer to it, and
// again only when it changes.
void tst_LinuxLibrary::claimsEachAddressOnce() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    // Both 0x10 and 0x20 answer on this bus.
    m.i2c[5].present = {0x10, 0x20};
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    // Opening alone claims no address.
    QVERIFY(callsOf(m, I2C_SLAVE).empty());

    // Addresses 0x10, 0x10, 0x10, 0x20, 0x20, 0x10 need claims only at each change: 0x10, 0x20,
    // 0x10.
    for (const uint8_t address :
         std::initializer_list<uint8_t>{0x10, 0x10, 0x10, 0x20, 0x20, 0x10}) {
        I2cTransfer transfer = record(address, 2);
        QCOMPARE(library.writeI2c(handle, &transfer), 2);
        QCOMPARE(library.readI2c(handle, &transfer), 2);
    }
    std::vector<unsigned long> claimed;
    for (const auto &call : callsOf(m, I2C_SLAVE)) {
        claimed.push_back(call.argument);
    }
    QCOMPARE(claimed, (std::vector<unsigned long>{0x10, 0x20, 0x10}));
    QVERIFY(callsOf(m, I2C_SLAVE_FORCE).empty());
    // Six addresses, each with a write and a read, make 12 transfers.
    QCOMPARE(callsOf(m, I2C_RDWR).size(), std::size_t(12));
}

void tst_LinuxLibrary::transferErrors_data() {
    QTest::addColumn<int>("error");
    // With error 0 and result 0 the ioctl succeeds but reports no message done, which must still
    // count as a failure.
    QTest::addColumn<int>("result"); // what I2C_RDWR returns when it does not fail
    QTest::addColumn<QString>("message");

    QTest::newRow("ENXIO") << ENXIO << 1 << "no acknowledge: nothing answers at that address";
    QTest::newRow("EREMOTEIO") << EREMOTEIO << 1 << "no acknowledge";
    QTest::newRow("EIO") << EIO << 1 << "I/O error (some bridges report a missing acknowledge";
    QTest::newRow("ETIMEDOUT") << ETIMEDOUT << 1 << "timed out";
    QTest::newRow("EAGAIN") << EAGAIN << 1 << "bus busy or arbitration lost";
    QTest::newRow("EOPNOTSUPP") << EOPNOTSUPP << 1 << "the bridge's driver refused the transfer";
    QTest::newRow("ENODEV") << ENODEV << 1 << "the bridge has gone";
    // An error with no message of its own must fall back to the system's error text.
    QTest::newRow("EPROTO") << EPROTO << 1 << "Protocol error";
    QTest::newRow("no message done") << 0 << 0 << "I/O error";
}

// Every failure is -1: never a partial count, and a read leaves the data alone.
void tst_LinuxLibrary::transferErrors() {
    QFETCH(int, error);
    QFETCH(int, result);
    QFETCH(QString, message);

    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    m.i2c[5].transferError = error;
    m.i2c[5].transferResult = result;
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);

    for (const bool isRead : {false, true}) {
        I2cTransfer transfer = record(kChip, 8, 0x55);
        const I2cTransfer before = transfer;
        QCOMPARE(isRead ? library.readI2c(handle, &transfer) : library.writeI2c(handle, &transfer),
                 -1);
        // The whole record, header and data, must be unchanged after a failed read or write.
        QCOMPARE(std::memcmp(&transfer, &before, sizeof transfer), 0);
    }
    QVERIFY2(QString::fromStdString(m.log()).contains(message), m.log().c_str());
    // Both failures reached the bus: one I2C_RDWR each, with no retry.
    QCOMPARE(callsOf(m, I2C_RDWR).size(), std::size_t(2));
    QCOMPARE(library.detectDevice(handle),
             1); // a failed transfer does not mean the bridge has gone
}

void tst_LinuxLibrary::refusedRecords_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<bool>("isRead");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");

    QTest::newRow("count 0") << "cp2112" << false << 0 << 0x10 << 0 << -1
                             << "byte count 0: nothing to transfer";
    QTest::newRow("count 66") << "cp2112" << true << 0 << 0x10 << 66 << -1
                              << "byte count 66 is more than a record carries (65)";
    QTest::newRow("count 0xFFFF") << "cp2112" << false << 0 << 0x10 << 0xFFFF << -1
                                  << "byte count 65535 is more than a record carries";
    QTest::newRow("transfer type 1")
        << "cp2112" << false << 1 << 0x10 << 8 << -1 << "transfer type 1 is not supported";
    QTest::newRow("10-bit address")
        << "cp2112" << false << 0 << 0x80 << 8 << -1 << "slave address 0x80 is not a 7-bit address";
    QTest::newRow("cp2112 write 62") << "cp2112" << false << 0 << 0x10 << 62 << -1
                                     << "a 62-byte write is more than this bridge carries in one "
                                        "transfer (61 bytes with driver cp2112)";
    QTest::newRow("cp2112 write 61") << "cp2112" << false << 0 << 0x10 << 61 << 61 << "";
    QTest::newRow("cp2112 read 65") << "cp2112" << true << 0 << 0x10 << 65 << 65 << "";
    QTest::newRow("cp2615 write 55") << "i2c-cp2615" << false << 0 << 0x10 << 55 << -1
                                     << "a 55-byte write is more than this bridge carries in one "
                                        "transfer (54 bytes with driver i2c-cp2615)";
    QTest::newRow("cp2615 read 54") << "i2c-cp2615" << true << 0 << 0x10 << 54 << 54 << "";
    QTest::newRow("mcp2221 write 65") << "mcp2221" << false << 0 << 0x10 << 65 << 65 << "";
}

void tst_LinuxLibrary::refusedRecords() {
    QFETCH(QString, driver);
    QFETCH(bool, isRead);
    QFETCH(int, type);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(int, result);
    QFETCH(QString, message);

    FakeMachine m;
    // A USB HID bridge bound to the row's driver, so each driver's own write and read limits
    // apply.
    const std::string usb = m.addUsbDevice("1-2", "1234", "5678");
    const std::string hid =
        m.addHidDevice(m.addUsbInterface(usb, 0, "usbhid"), "0003:1234:5678.0001", "bridge", {}, {},
                       driver.toStdString());
    m.addAdapter(5, hid, "bridge");
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QVERIFY(handle != -1);

    // The address is cast to a byte; 0x80 survives the cast and must be refused as not 7-bit. A
    // count of 0xFFFF is stored as {0xFF, 0xFF}, though record() fills only QUIL_I2C_MAX_DATA
    // bytes.
    I2cTransfer transfer = record(static_cast<uint8_t>(address), count);
    transfer.transferType = static_cast<uint8_t>(type);
    QCOMPARE(isRead ? library.readI2c(handle, &transfer) : library.writeI2c(handle, &transfer),
             result);
    // A refused record never reaches the bus; an accepted one makes exactly one transfer.
    QCOMPARE(callsOf(m, I2C_RDWR).size(), std::size_t(result == -1 ? 0 : 1));
    if (!message.isEmpty()) {
        QVERIFY2(QString::fromStdString(m.log()).contains(message), m.log().c_str());
    }
}

void tst_LinuxLibrary::addressOwnedByDriver_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("message");

    QTest::newRow("bound to at24")
        << "at24"
        << "i2c-5 (\"CP2112 SMBus Bridge on hidraw0\"), address 0x10: a kernel driver owns this "
           "address (device 5-0010, driver \"at24\"), so the library leaves it alone. Free it "
           "with `echo 5-0010 | sudo tee /sys/bus/i2c/drivers/at24/unbind`";
    QTest::newRow("driver unknown") << ""
                                    << "a kernel driver owns this address (device 5-0010), so";
}

void tst_LinuxLibrary::addressOwnedByDriver() {
    QFETCH(QString, driver);
    QFETCH(QString, message);

    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    // Client 5-0010 bound to the row's driver; with an empty driver, the message must leave the
    // driver's name out.
    m.addClient(5, 0x10, driver.toStdString());
    // Marks 0x10 as busy on the bus, held by the client above.
    m.i2c[5].busy = {0x10};
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    I2cTransfer transfer = record(kChip, 8);
    QCOMPARE(library.writeI2c(handle, &transfer), -1);
    QCOMPARE(library.readI2c(handle, &transfer), -1);
    QVERIFY2(QString::fromStdString(m.log()).contains(message), m.log().c_str());
    // Neither a transfer nor a forced claim may be tried on an owned address.
    QVERIFY(callsOf(m, I2C_RDWR).empty());
    QVERIFY(callsOf(m, I2C_SLAVE_FORCE).empty());

    // Once the driver lets go, the same handle works.
    m.i2c[5].busy.clear();
    // The handle keeps working once the address is no longer busy: the same record now writes its
    // 8 bytes.
    QCOMPARE(library.writeI2c(handle, &transfer), 8);
}

// --- port I/O ----------------------------------------------------------------

void tst_LinuxLibrary::portWordMapping_data() {
    QTest::addColumn<unsigned>("lines");
    QTest::addColumn<quint32>("config");
    QTest::addColumn<quint32>("latch");
    QTest::addColumn<unsigned>("requested");
    QTest::addColumn<quint32>("outputs");

    // With 8 lines, the 0xF00FF configuration keeps only the lines that exist: 0xF00FF & 0xFF =
    // 0xFF.
    QTest::newRow("8 lines, 0xF00FF") << 8u << 0xF00FFu << 0u << 8u << 0xFFu;
    QTest::newRow("4 lines, 0xF00FF") << 4u << 0xF00FFu << 0u << 4u << 0x0Fu;
    // With 32 lines the outputs are 0xF00FF, and the output values are latch & outputs: 0x12345 &
    // 0xF00FF = 0x10045.
    QTest::newRow("32 lines, 0xF00FF") << 32u << 0xF00FFu << 0x12345u << 32u << 0xF00FFu;
    // A chip of 40 lines is asked for only 32, the width of the port word.
    QTest::newRow("40 lines: the first 32") << 40u << 0xFFFFFFFFu << 0u << 32u << 0xFFFFFFFFu;
    QTest::newRow("8 lines, all inputs") << 8u << 0u << 0xFFu << 8u << 0u;
    QTest::newRow("8 lines, lines 0-3 out") << 8u << 0x0Fu << 0x0Au << 8u << 0x0Fu;
}

void tst_LinuxLibrary::portWordMapping() {
    QFETCH(unsigned, lines);
    QFETCH(quint32, config);
    QFETCH(quint32, latch);
    QFETCH(unsigned, requested);
    QFETCH(quint32, outputs);

    // Builds the line request for a chip of `lines` lines from the configuration word and the
    // latched values.
    const gpio_v2_line_request request = portLineRequest(lines, config, latch);
    QCOMPARE(request.num_lines, requested);
    // Offsets are 0 to num_lines - 1, so port bit i is line i.
    for (unsigned i = 0; i < requested; ++i) {
        QCOMPARE(request.offsets[i], i);
    }
    QCOMPARE(QByteArray(request.consumer), QByteArray("quillon"));
    // Every line is an input by default; outputs are set through attributes.
    QCOMPARE(request.config.flags, uint64_t(GPIO_V2_LINE_FLAG_INPUT));
    if (outputs == 0) {
        // With no outputs, no attribute is added.
        QCOMPARE(request.config.num_attrs, 0u);
    } else {
        QCOMPARE(request.config.num_attrs, 2u);
        QCOMPARE(request.config.attrs[0].attr.id, quint32(GPIO_V2_LINE_ATTR_ID_FLAGS));
        QCOMPARE(request.config.attrs[0].attr.flags, uint64_t(GPIO_V2_LINE_FLAG_OUTPUT));
        QCOMPARE(request.config.attrs[0].mask, uint64_t(outputs));
        QCOMPARE(request.config.attrs[1].attr.id, quint32(GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES));
        QCOMPARE(request.config.attrs[1].attr.values, uint64_t(latch & outputs));
        QCOMPARE(request.config.attrs[1].mask, uint64_t(outputs));
    }
    // The >= 32 branch avoids shifting a 32-bit 1 by 32; for 4 lines the mask is (1 << 4) - 1 =
    // 0x0F.
    QCOMPARE(portLineMask(lines), lines >= 32 ? 0xFFFFFFFFu : (1u << lines) - 1u);

    // Without a configuration word, no direction is set.
    const gpio_v2_line_request asIs = portLineRequest(lines, std::nullopt, latch);
    QCOMPARE(asIs.num_lines, requested);
    QCOMPARE(asIs.config.flags, uint64_t(0));
    QCOMPARE(asIs.config.num_attrs, 0u);
}

void tst_LinuxLibrary::portCommandsOfThePrograms_data() {
    QTest::addColumn<unsigned>("lines");
    // The values set by each of the three writes (bits, mask), and the word read.
    QTest::addColumn<QList<quint64>>("sets");
    QTest::addColumn<quint32>("read");

    // (-1,-1): all outputs high; (0,-1): all low; (0xFFFF8000, 0xFFFF8100):
    // bit 8 low and bits 15-31 high, which an 8-line chip does not have.
    QTest::newRow("8 lines") << 8u << QList<quint64>{0xFF, 0xFF, 0, 0xFF} << 0u;
    QTest::newRow("32 lines") << 32u
                              << QList<quint64>{0xF00FF, 0xF00FF, 0, 0xF00FF, 0xF0000, 0xF0000}
                              << 0xF0000u;
}

// What the programs send: ConfigIoPorts(0xF00FF), then the three writes, then a read.
void tst_LinuxLibrary::portCommandsOfThePrograms() {
    QFETCH(unsigned, lines);
    QFETCH(QList<quint64>, sets);
    QFETCH(quint32, read);

    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1", 3);
    // The chip's line count for this row.
    m.gpio[3].lines = lines;
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QCOMPARE(library.configIoPorts(handle, 0xF00FF), 0);
    QCOMPARE(m.lineRequests.size(), std::size_t(1));
    QCOMPARE(m.lineRequests[0].num_lines, lines);
    // The output mask is the configuration word limited to the lines the chip has.
    QCOMPARE(m.lineRequests[0].config.attrs[0].mask, uint64_t(0xF00FFu & portLineMask(lines)));

    QCOMPARE(library.writeIoPorts(handle, 0xFFFFFFFF, 0xFFFFFFFF), 0);
    QCOMPARE(library.writeIoPorts(handle, 0, 0xFFFFFFFF), 0);
    QCOMPARE(library.writeIoPorts(handle, 0xFFFF8000, 0xFFFF8100), 0);
    QList<quint64> seen;
    for (const auto &values : m.setValues) {
        seen << values.bits << values.mask;
    }
    QCOMPARE(seen, sets);

    // A sentinel that a successful read must overwrite.
    uint32_t word = 0xDEADBEEF;
    QCOMPARE(library.readIoPorts(handle, &word), 0);
    QCOMPARE(word, read);
    uint32_t config = 0;
    // getIoConfig returns the word as configured, 0xF00FF, even on an 8-line chip.
    QCOMPARE(library.getIoConfig(handle, &config), 0);
    QCOMPARE(config, 0xF00FFu);
}

// Inputs read the pins, outputs what they drive; writes to input lines wait
// in the latch until the line becomes an output.
void tst_LinuxLibrary::portInputsAndOutputs() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1", 3);
    // Pins 5 and 7 read high as inputs.
    m.gpio[3].levels = 0xA0; // pins 5 and 7 pulled high outside
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);

    QCOMPARE(library.configIoPorts(handle, 0x0F), 0); // lines 0-3 out, 4-7 in
    QCOMPARE(library.writeIoPorts(handle, 0x35, 0xFF), 0);
    QCOMPARE(m.setValues.back().bits, uint64_t(0x05));
    QCOMPARE(m.setValues.back().mask, uint64_t(0x0F));
    uint32_t word = 0;
    // The read combines driven outputs 0x05 with input levels 0xA0 & 0xF0 = 0xA0, giving 0xA5.
    QCOMPARE(library.readIoPorts(handle, &word), 0);
    QCOMPARE(word, 0xA5u);

    // Line 4 becomes an output and drives its latch bit (1) at once.
    QCOMPARE(library.configIoPorts(handle, 0x1F), 0);
    QCOMPARE(m.lineRequests.size(), std::size_t(1)); // the same lines, configured anew
    QCOMPARE(m.lineConfigs.back().attrs[1].attr.values, uint64_t(0x15));
    // The read is now 0x15 | (0xA0 & 0xE0) = 0xB5.
    QCOMPARE(library.readIoPorts(handle, &word), 0);
    QCOMPARE(word, 0xB5u);
    QCOMPARE(m.openFds().size(), std::size_t(2)); // the bus and one line request
}

void tst_LinuxLibrary::portReadBeforeConfig() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1", 3);
    m.gpio[3].levels = 0x3C;
    m.gpio[3].outputs = 0x01; // left an output by someone before
    m.gpio[3].driven = 0x01;
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);

    // Without a configuration, a write only stores the latch and sends no values.
    QCOMPARE(library.writeIoPorts(handle, 0xFF, 0xFF), 0); // only the latch
    QVERIFY(m.setValues.empty());
    uint32_t word = 0;
    QCOMPARE(library.readIoPorts(handle, &word), 0);
    QCOMPARE(word, 0x3Du);
    QCOMPARE(m.lineRequests.size(), std::size_t(1));
    QCOMPARE(m.lineRequests[0].config.flags, uint64_t(0));
    QCOMPARE(m.gpio[3].outputs, uint64_t(0x01)); // directions untouched
}

void tst_LinuxLibrary::portWithoutGpioChip() {
    FakeMachine m;
    addPlainUsbBridge(m, 5, "1-2");
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    // With no gpiochip, the port commands succeed and change nothing.
    QCOMPARE(library.configIoPorts(handle, 0xF00FF), 0);
    QCOMPARE(library.writeIoPorts(handle, 0xFFFFFFFF, 0xFFFFFFFF), 0);
    uint32_t word = 0xDEADBEEF;
    QCOMPARE(library.readIoPorts(handle, &word), 0);
    // The read gives 0, overwriting the sentinel.
    QCOMPARE(word, 0u);
    // A null word is still refused.
    QCOMPARE(library.readIoPorts(handle, nullptr), -1);
    QCOMPARE(m.opened.size(), std::size_t(1)); // only /dev/i2c-5
    QVERIFY(m.lineRequests.empty());
}

void tst_LinuxLibrary::portFailures() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1", 3);
    // Opening the gpiochip is refused with EACCES.
    m.openErrors["/dev/gpiochip3"] = EACCES;
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    // Both the configuration and the read fail, and the message explains the node's permissions.
    QCOMPARE(library.configIoPorts(handle, 0xFF), -1);
    uint32_t word = 0;
    QCOMPARE(library.readIoPorts(handle, &word), -1);
    QVERIFY2(QString::fromStdString(m.log()).contains(
                 "cannot open /dev/gpiochip3: Permission denied (the node is"),
             m.log().c_str());
    // I2C still works.
    I2cTransfer transfer = record(kChip, 2);
    // The bus handle is unaffected by the gpiochip's failure.
    QCOMPARE(library.writeI2c(handle, &transfer), 2);
}

void tst_LinuxLibrary::portReconfigurationFailsWhole_data() {
    QTest::addColumn<bool>("first"); // the first configuration fails, not a later one

    QTest::newRow("first configuration refused") << true;
    QTest::newRow("new configuration refused") << false;
}

// A configuration the chip refuses changes nothing: the lines held stay held
// with their directions, the word stays the old one; with no lines held, a
// write fails instead of doing nothing.
void tst_LinuxLibrary::portReconfigurationFailsWhole() {
    QFETCH(bool, first);

    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1", 3);
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    uint32_t config = 0xDEAD;
    if (first) {
        // The first line request is refused with EBUSY, so no lines are held.
        m.gpio[3].requestError = EBUSY;
        QCOMPARE(library.configIoPorts(handle, 0x0F), -1);
        QCOMPARE(library.getIoConfig(handle, &config), 0);
        // A refused first configuration leaves the word at 0.
        QCOMPARE(config, 0u);
        // With no lines held, a write fails and says it was not done, rather than only storing the
        // latch.
        QCOMPARE(library.writeIoPorts(handle, 0xFF, 0xFF), -1);
        QVERIFY2(QString::fromStdString(m.log()).contains("the port write was not done"),
                 m.log().c_str());
        QVERIFY(m.setValues.empty());
        QCOMPARE(m.openFds().size(), std::size_t(1)); // the bus only
        return;
    }
    QCOMPARE(library.configIoPorts(handle, 0x0F), 0);
    // The lines are held with 0x0F; changing their configuration now fails with EBUSY.
    m.gpio[3].setConfigError = EBUSY;
    QCOMPARE(library.configIoPorts(handle, 0xF0), -1);
    QVERIFY2(QString::fromStdString(m.log()).contains("Another program or a kernel driver holds"),
             m.log().c_str());
    QCOMPARE(library.getIoConfig(handle, &config), 0);
    // The held lines keep 0x0F, and the request is never released and asked for again.
    QCOMPARE(config, 0x0Fu);
    QCOMPARE(m.lineRequests.size(), std::size_t(1)); // never given back and asked for again
    QCOMPARE(m.openFds().size(), std::size_t(2));
    QCOMPARE(m.gpio[3].outputs, uint64_t(0x0F));
    // Writes still work on the old outputs: 0xFF is masked to 0x0F.
    QCOMPARE(library.writeIoPorts(handle, 0xFF, 0xFF), 0);
    QCOMPARE(m.setValues.back().mask, uint64_t(0x0F));
    QCOMPARE(m.gpio[3].driven, uint64_t(0x0F));
}

void tst_LinuxLibrary::gpioChipOfTheSameBridge() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1", 7);
    addHidBridge(m, 6, "1-3", "B1", 2, 2);
    addSmbus(m, 0);
    // A 32-line chip under the SMBus's PCI device, tied to no bridge.
    m.addGpioChip(0, "/sys/devices/pci0000:00/0000:00:1f.4", 32); // the chipset's own
    const BusScan scan = scanBuses(m);
    // Each bridge gets the chip under its own device, gpiochip7 and gpiochip2, whatever the
    // numbers.
    QCOMPARE(scan.instance(0)->gpioChip, std::string("gpiochip7"));
    QCOMPARE(scan.instance(1)->gpioChip, std::string("gpiochip2"));

    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 1);
    QCOMPARE(library.configIoPorts(handle, 1), 0);
    QCOMPARE(lastOpened(m), std::string("/dev/gpiochip2"));
}

void tst_LinuxLibrary::gpioChipIdentity_data() {
    QTest::addColumn<QString>("change");

    QTest::newRow("chip number taken by the chipset's chip") << "swap";
    QTest::newRow("node is another gpiochip") << "minor";
}

// The gpiochip opened is the one found under the bridge: the node is the
// chip's character device and the chip is still under the bridge, not just a
// chip of the same name.
void tst_LinuxLibrary::gpioChipIdentity() {
    QFETCH(QString, change);

    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1", 3);
    if (change == "swap") {
        // While /dev/gpiochip3 is being opened, chip number 3 is handed to the chipset's chip, so
        // the node no longer belongs to the bridge.
        m.duringOpen = [&m](const std::string &path) {
            if (path == "/dev/gpiochip3" && m.exists("/sys/bus/gpio/devices/gpiochip3/dev")) {
                m.removeGpioChip(3);
                m.addGpioChip(3, "/sys/devices/pci0000:00/0000:00:1f.4", 32);
            }
        };
    } else {
        // fstat reports a character device number that is not the chip's.
        m.fstatOverrides["/dev/gpiochip3"] = FileStatus{S_IFCHR | 0660, 0, 0, makedev(254, 9)};
    }
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    // Either way the configuration fails before any line request, and the node is closed again.
    QCOMPARE(library.configIoPorts(handle, 0xFF), -1);
    QVERIFY(m.lineRequests.empty());
    QVERIFY2(QString::fromStdString(m.log()).contains(
                 "/dev/gpiochip3 is no longer the bridge's GPIO chip"),
             m.log().c_str());
    QCOMPARE(m.openFds().size(), std::size_t(1)); // the bus only
}

// --- quillon-list -------------------------------------------------------------

void tst_LinuxLibrary::busList_data() {
    QTest::addColumn<int>("bus");
    QTest::addColumn<QStringList>("fragments");

    QTest::newRow("HID bridge with GPIO")
        << 5
        << QStringList{"i2c-5  \"CP2112 SMBus Bridge on hidraw0\"",
                       "bench bridge, instance 0: USB 10c4:ea90, serial \"A1\", port 1-2, "
                       "if1.0/0003:10c4:ea90, \"CP2112 Bridge\"",
                       "driver cp2112: up to 61-byte writes, 65-byte reads",
                       "GPIO: gpiochip2 \"cp2112_gpio\", 8 lines (port bits 0-7); you may open "
                       "/dev/gpiochip2",
                       "/dev/i2c-5: you may open it"};
    QTest::newRow("bridge this user may not open")
        << 6
        << QStringList{"bench bridge, instance 1: USB 0403:c631, no serial number, port 1-3",
                       "driver i2c-tiny-usb: up to 65-byte writes",
                       "GPIO: none (the port commands do nothing on this bridge)",
                       "/dev/i2c-6: you may not open it (Permission denied) (the node is",
                       "The udev rule 70-quillon-usb-i2c.rules is not installed"};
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

void tst_LinuxLibrary::busList() {
    QFETCH(int, bus);
    QFETCH(QStringList, fragments);

    FakeMachine m;
    addSmbus(m, 0);
    addGraphicsBus(m, 1);
    addCameraBridge(m, 2);
    addHidBridge(m, 5, "1-2", "A1", 2);
    // The chip's label must appear quoted in the GPIO line of bus 5's block.
    m.gpio[2].label = "cp2112_gpio";
    addPlainUsbBridge(m, 6, "1-3");
    // Access to bus 6's node is refused, so its block must say it may not be opened and why.
    m.accessErrors["/dev/i2c-6"] = EACCES;

    const QString report = QString::fromStdString(busListReport(m));
    const QString block = busBlock(report, bus);
    QVERIFY2(!block.isEmpty(), qPrintable(report));
    for (const QString &fragment : fragments) {
        QVERIFY2(block.contains(fragment), qPrintable(block));
    }
    // The report ends with the bridges and their instances, in instance order.
    QVERIFY2(report.endsWith("2 bench bridges: instance 0 = i2c-5, instance 1 = i2c-6\n"),
             qPrintable(report));
    // Building the report logs nothing.
    QVERIFY(m.messages.empty()); // the list goes to its reader, not to the log
}

void tst_LinuxLibrary::busListWithoutBridges_data() {
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QStringList>("fragments");

    // An empty machine has no /sys/bus/i2c, and the report must say so and tell how to load
    // i2c-dev.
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
}

void tst_LinuxLibrary::busListWithoutBridges() {
    QFETCH(QString, machine);
    QFETCH(QStringList, fragments);

    FakeMachine m;
    if (machine == "no-i2c-dev") {
        addSmbus(m, 0);
        // Both the class directory and the node are removed, as when i2c-dev is not loaded.
        m.removeTree("/sys/class/i2c-dev");
        m.removeTree("/dev/i2c-0");
    }
    const QString report = QString::fromStdString(busListReport(m));
    for (const QString &fragment : fragments) {
        QVERIFY2(report.contains(fragment), qPrintable(report));
    }
}

// Known bridges that are plugged in but have no bus are named with their USB
// identity and the driver that would give them one.
void tst_LinuxLibrary::busListBridgesWithoutBus() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    // A USB device whose HID interface is bound only to hid-generic, so no adapter exists for it.
    const std::string mcp = m.addUsbDevice("1-4", "04d8", "00dd", "M1");
    const std::string interface = m.addUsbInterface(mcp, 2, "usbhid");
    m.addHidDevice(interface, "0003:04D8:00DD.0007", "MCP2221", "M1", {}, "hid-generic");
    // The /sys/bus/usb/devices links are what the report walks to find USB devices without a bus;
    // kUsbRoot is the USB root of the machine's tree.
    m.makeLink("/sys/bus/usb/devices/1-4", mcp);
    m.makeLink("/sys/bus/usb/devices/1-2", *m.realPath(kUsbRoot + "/usb1/1-2"));
    m.makeLink("/sys/bus/usb/devices/1-4:1.2", interface);
    const QString report = QString::fromStdString(busListReport(m));
    QVERIFY2(report.contains("Bridges without an I2C bus:\n    USB 04d8:00dd (MCP2221) on port "
                             "1-4, serial \"M1\", has no I2C bus: it is bound only to usbhid, "
                             "hid-generic, not to mcp2221. Load the bridge's driver with `sudo "
                             "modprobe hid-mcp2221`"),
             qPrintable(report));
    // Only the device without a bus is named; the other bridge has its bus.
    QCOMPARE(report.count("has no I2C bus"), 1); // the CP2112 has its bus
}

void tst_LinuxLibrary::quillonListProgram() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    QProcess list;
    // The program's path comes from the build; --root points it at this machine's tree.
    list.start(QStringLiteral(QUILLON_LIST_PROGRAM),
               {QStringLiteral("--root"), QString::fromStdString(m.root())});
    QVERIFY(list.waitForFinished(10000));
    QCOMPARE(list.exitStatus(), QProcess::NormalExit);
    // With a bridge it may open, the program exits 0.
    QCOMPARE(list.exitCode(), 0);
    const QString out = QString::fromUtf8(list.readAllStandardOutput());
    QVERIFY2(out.contains("bench bridge, instance 0") && out.endsWith("instance 0 = i2c-5\n"),
             qPrintable(out));

    // An unknown option ends with exit code 2; the QProcess object is reused for the second run.
    list.start(QStringLiteral(QUILLON_LIST_PROGRAM), {QStringLiteral("--bogus")});
    QVERIFY(list.waitForFinished(10000));
    QCOMPARE(list.exitCode(), 2);
}

// quillon-list fails when no bench bridge can be opened, so that scripts can
// rely on it.
void tst_LinuxLibrary::quillonListExitStatus() {
    FakeMachine m;
    addSmbus(m, 0);
    addTvStick(m, 4, "1-1");
    QProcess list;
    list.start(QStringLiteral(QUILLON_LIST_PROGRAM),
               {QStringLiteral("--root"), QString::fromStdString(m.root())});
    QVERIFY(list.waitForFinished(10000));
    // With no bench bridge, the program exits 1.
    QCOMPARE(list.exitCode(), 1);
    const QString out = QString::fromUtf8(list.readAllStandardOutput());
    QVERIFY2(out.contains("not a bench bridge: a bus inside a USB device that is not an I2C "
                          "bridge (driver em28xx"),
             qPrintable(out));

    // A bridge that is there but may not be opened counts as none.
    addHidBridge(m, 5, "1-2", "A1");
    m.accessErrors["/dev/i2c-5"] = EACCES;
    // busList is called in-process here so that access errors can be set directly on the machine.
    const BusList listed = quillon_linux::busList(m);
    QCOMPARE(listed.usableBridges, 0);
    QVERIFY2(
        QString::fromStdString(listed.text).endsWith("You may open none of them (see above).\n"),
        listed.text.c_str());
    m.accessErrors.clear();
    // With access allowed again, the same bridge counts as usable.
    QCOMPARE(quillon_linux::busList(m).usableBridges, 1);
}

// --- the exported interface -------------------------------------------------

void tst_LinuxLibrary::badCalls() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    Library library(m);
    // A null name is refused, and the name match is case-sensitive: "quillon" is not "Quillon".
    QCOMPARE(library.openDeviceInstance(nullptr, 0), -1);
    QCOMPARE(library.openDeviceInstance("quillon", 0), -1);
    // A null name gives -1, while an unknown name gives a count of 0.
    QCOMPARE(library.getDeviceCount(nullptr), -1);
    QCOMPARE(library.getDeviceCount("Other"), 0);
    QCOMPARE(library.getDeviceCount("Quillon"), 1);

    // Only the low 8 bits of an instance number count.
    const int32_t handle = library.openDeviceInstance("Quillon", 0x300);
    QVERIFY(handle != -1);
    // The first handle's low 16 bits are expected to be 0x5100; 0x5100 + 1 is then used below as a
    // handle never given out.
    QCOMPARE(handle & 0xFFFF, 0x5100);
    const int32_t second = library.openDeviceInstance("Quillon", 0);
    QVERIFY(second != -1 && second != handle);

    I2cTransfer transfer = record(kChip, 8);
    uint32_t word = 0;
    // Each of these values, and every call on it, is expected to fail; detectDevice reports 0
    // instead of -1.
    for (const int32_t bad : {-1, 0, 0x5100 + 1, 0x7FFFFFFF}) {
        QCOMPARE(library.writeI2c(bad, &transfer), -1);
        QCOMPARE(library.readI2c(bad, &transfer), -1);
        QCOMPARE(library.detectDevice(bad), 0);
        QCOMPARE(library.closeDeviceInstance(bad), -1);
        QCOMPARE(library.configIoPorts(bad, 1), -1);
        QCOMPARE(library.writeIoPorts(bad, 1, 1), -1);
        QCOMPARE(library.readIoPorts(bad, &word), -1);
        QCOMPARE(library.getIoConfig(bad, &word), -1);
    }
    QCOMPARE(library.writeI2c(handle, nullptr), -1);
    QCOMPARE(library.readI2c(handle, nullptr), -1);
    QCOMPARE(library.getIoConfig(handle, nullptr), -1);

    // Eight bytes hold the serial "A1" and its terminator.
    char text[8];
    QCOMPARE(library.getSerialId(handle, nullptr, 8), -1);
    QCOMPARE(library.getSerialId(handle, text, 0), -1);
    QCOMPARE(library.getSerialId(handle, text, sizeof text), 0);
    QCOMPARE(QByteArray(text), QByteArray("A1"));
    // A size of 4 fits "i2c" and its terminator exactly.
    QCOMPARE(library.getDeviceInfo("Quillon", 0, text, 4), 0);
    QCOMPARE(QByteArray(text), QByteArray("i2c"));
    // There is no instance 1 to describe.
    QCOMPARE(library.getDeviceInfo("Quillon", 1, text, sizeof text), -1);
    QVERIFY(library.openDeviceBySerialId("Quillon", "A1") != -1);
    QCOMPARE(library.openDeviceBySerialId("Quillon", "nope"), -1);
    QCOMPARE(library.openDeviceBySerialId("Quillon", nullptr), -1);
    QCOMPARE(library.readDebugBuffer(handle, text, sizeof text), 0);

    QCOMPARE(library.closeDeviceInstance(handle), 0);
    QCOMPARE(library.closeDeviceInstance(second), 0);
}

void tst_LinuxLibrary::sharedLibraryExports() {
    QLibrary library(QStringLiteral(QUILLON_LINUX_LIBRARY));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
// QUILLON_FUNCTIONS calls QUILLON_NAME once per exported function, so the braces expand to a list
// of the names as strings.
#define QUILLON_NAME(name, method, parameters, arguments) #name,
    for (const char *name : {QUILLON_FUNCTIONS(QUILLON_NAME)}) {
        QVERIFY2(library.resolve(name), name);
    }
#undef QUILLON_NAME
    // The internal scanBuses symbol must not be exported from the library.
    QVERIFY(!library.resolve("_ZN13quillon_linux9scanBusesERNS_6SystemE"));
    const auto version = reinterpret_cast<int32_t (*)()>(library.resolve("QUIL_GetDllVersion"));
    // The library reports version 0x0100.
    QCOMPARE(version(), 0x0100);
    const auto detect =
        reinterpret_cast<int32_t (*)(int32_t)>(library.resolve("QUIL_DetectDevice"));
    // In the freshly loaded library no handle has been opened, so Detect on 0x5100 reports 0.
    QCOMPARE(detect(0x5100), 0);
    const auto readPorts =
        reinterpret_cast<int32_t (*)(int32_t, uint32_t *)>(library.resolve("QUIL_ReadIoPorts"));
    // An invalid handle with a null pointer must return -1 without touching the pointer.
    QCOMPARE(readPorts(-1, nullptr), -1);
}

// QTEST_GUILESS_MAIN runs the tests without a GUI application; the .moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(tst_LinuxLibrary)
#include "tst_linux_library.moc"
