// Bridges the library drives itself through their /dev/hidrawN nodes
// (quillon/linux: buses.cpp finds them, library.cpp opens and uses them), on
// a fake machine whose hidraw nodes are served by fake bridges of each
// family: which way a bridge is driven under each setting and never both,
// the instance and serial it keeps either way, the proof that the node
// opened is the bridge's, transfers and their failures, the port commands,
// a bridge unplugged with and without a call in flight, the permission
// advice, and what quillon-list says.
#include "bus_list.h"
#include "buses.h"
#include "fixtures.h"
#include "library.h"

#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace quillon_linux;

Q_DECLARE_METATYPE(quillon_linux::HidFamily)

namespace {

QString debugText(Library &library, int32_t handle) {
    char text[2048] = {};
    library.readDebugBuffer(handle, text, sizeof text);
    return QString::fromUtf8(text);
}

std::string serialOf(Library &library, int32_t handle) {
    char text[256] = {};
    library.getSerialId(handle, text, sizeof text);
    return text;
}

} // namespace

class tst_Hidraw : public QObject {
    Q_OBJECT

private slots:
    void families_data();
    void transfersThroughTheNode_data() { families_data(); }
    void transfersThroughTheNode();
    void whichWay_data();
    void whichWay();
    void driverStillMakingItsBus();
    void settingFromFileAndVariable_data();
    void settingFromFileAndVariable();
    void sameInstanceEitherWay();
    void nodeThatIsNotTheBridgesIsClosedUnused_data();
    void nodeThatIsNotTheBridgesIsClosedUnused();
    void bridgeThatDoesNotAnswerDoesNotOpen();
    void portCommands_data();
    void portCommands();
    void unpluggedBridgeIsLetGoOf();
    void unpluggedDuringATransfer();
    void permissionAdviceNamesTheNode();
    void onlyTheFt260sI2cInterface();
    void quillonListSaysWhichWayAndWhy();
};

void tst_Hidraw::families_data() {
    QTest::addColumn<HidFamily>("family");
    QTest::newRow("CP2112") << HidFamily::Cp2112;
    QTest::newRow("MCP2221") << HidFamily::Mcp2221;
    QTest::newRow("FT260") << HidFamily::Ft260;
}

// A bridge without a kernel driver: instance 0 on its hidraw node, its USB
// serial, the programs' 8-byte write and read at 0x10, no acknowledge at 0x11.
void tst_Hidraw::transfersThroughTheNode() {
    QFETCH(HidFamily, family);
    FakeMachine m;
    const HidrawBridge bridge = addHidrawBridge(m, family, 3, "1-2", "SN42");
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QVERIFY2(handle != -1, qPrintable(debugText(library, -1)));
    QCOMPARE(lastOpened(m), std::string("/dev/hidraw3"));
    QCOMPARE(serialOf(library, handle), std::string("SN42"));
    QCOMPARE(library.detectDevice(handle), 1);

    I2cTransfer out = record(kChip, 8);
    for (int i = 0; i < 8; ++i) {
        out.data[i] = static_cast<uint8_t>(i << 5 | 0x05);
    }
    QCOMPARE(library.writeI2c(handle, &out), 8);
    I2cTransfer in = record(kChip, 8, 0xEE);
    QCOMPARE(library.readI2c(handle, &in), 8);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(in.data), 8),
             QByteArray(reinterpret_cast<char *>(out.data), 8));

    I2cTransfer nobody = record(0x11, 8, 0x33);
    QCOMPARE(library.readI2c(handle, &nobody), -1);
    QCOMPARE(nobody.data[0], 0x33); // a failed read leaves the record as it was
    QVERIFY2(debugText(library, handle)
                 .contains("read of 8 bytes at address 0x11 failed: no "
                           "acknowledge"),
             qPrintable(debugText(library, handle)));
    QCOMPARE(library.writeI2c(handle, &nobody), -1);
    QCOMPARE(library.detectDevice(handle), 1); // a NAK is the board's, not the bridge's
    QCOMPARE(library.closeDeviceInstance(handle), 0);
    QVERIFY(m.openFds().empty());
}

// Which node an Open takes: the kernel's adapter or the HID node, never
// both; the other is no bench bridge.
void tst_Hidraw::whichWay_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("kernelBus");
    QTest::addColumn<QString>("opened"); // empty: no instance at all
    QTest::newRow("fallback, no kernel driver") << "fallback" << false << "/dev/hidraw0";
    QTest::newRow("fallback, kernel driver") << "fallback" << true << "/dev/i2c-7";
    QTest::newRow("never, no kernel driver") << "never" << false << "";
    QTest::newRow("never, kernel driver") << "never" << true << "/dev/i2c-7";
    QTest::newRow("always, no kernel driver") << "always" << false << "/dev/hidraw0";
    QTest::newRow("always, kernel driver") << "always" << true << "/dev/hidraw0";
}

void tst_Hidraw::whichWay() {
    QFETCH(QString, setting);
    QFETCH(bool, kernelBus);
    QFETCH(QString, opened);
    FakeMachine m;
    addHidrawBridge(m, HidFamily::Cp2112, 0, "1-2", "A1", kernelBus ? 7 : -1);
    m.environmentVariables["QUILLON_HIDRAW"] = setting.toStdString();
    Library library(m);
    QCOMPARE(library.getDeviceCount("Quillon"), opened.isEmpty() ? 0 : 1);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QCOMPARE(handle != -1, !opened.isEmpty());
    QCOMPARE(QString::fromStdString(lastOpened(m)), opened);
    QCOMPARE(library.openDeviceInstance("Quillon", 1), -1);
    QCOMPARE(m.opened.size(), std::size_t(opened.isEmpty() ? 0 : 1));
    if (handle != -1) {
        I2cTransfer in = record(kChip, 8);
        QCOMPARE(library.readI2c(handle, &in), 8);
        // The transfer went one way only.
        QCOMPARE(m.i2cCalls.empty(), opened.startsWith("/dev/hidraw"));
        QCOMPARE(m.hidraw[0]->reports.empty(), opened.startsWith("/dev/i2c"));
    }
}

// The kernel driver has bound the bridge but not yet made its bus (it is
// probing): the bridge is the driver's, not the library's to take.
void tst_Hidraw::driverStillMakingItsBus() {
    FakeMachine m;
    const HidrawBridge bridge = addHidrawBridge(m, HidFamily::Cp2112, 0, "1-2", "A1");
    m.setDriver(bridge.hidDevice, "hid", "cp2112");
    QCOMPARE(scanBuses(m).bridges.size(), std::size_t(0));
    m.environmentVariables["QUILLON_HIDRAW"] = "always";
    QCOMPARE(scanBuses(m).bridges.size(), std::size_t(1));
}

void tst_Hidraw::settingFromFileAndVariable_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<int>("instances");
    QTest::addColumn<QString>("said");
    QTest::newRow("neither: fallback") << ""
                                       << "" << 1 << "";
    QTest::newRow("file never") << "# no user space\nnever\n"
                                << "" << 0 << "";
    QTest::newRow("variable over file") << "never\n"
                                        << "fallback" << 1 << "";
    QTest::newRow("unknown word")
        << ""
        << "sometimes" << 1
        << "\"sometimes\" in QUILLON_HIDRAW is not a hidraw setting (never, fallback or always)";
}

void tst_Hidraw::settingFromFileAndVariable() {
    QFETCH(QString, file);
    QFETCH(QString, variable);
    QFETCH(int, instances);
    QFETCH(QString, said);
    FakeMachine m;
    addHidrawBridge(m, HidFamily::Mcp2221, 0, "1-2", "A1");
    if (!file.isEmpty()) {
        m.writeFile(kHidrawFile, file.toStdString());
    }
    if (!variable.isEmpty()) {
        m.environmentVariables[kHidrawVariable] = variable.toStdString();
    }
    QCOMPARE(scanBuses(m).bridges.size(), std::size_t(instances));
    if (!said.isEmpty()) {
        QVERIFY2(QString::fromStdString(busListReport(m)).contains(said),
                 qPrintable(QString::fromStdString(busListReport(m))));
    }
}

// A bridge keeps its instance and serial when its kernel driver comes or
// goes (unbound, or loaded later): the two ways are one bridge.
void tst_Hidraw::sameInstanceEitherWay() {
    FakeMachine m;
    addHidrawBridge(m, HidFamily::Cp2112, 0, "1-3", "FIRST");
    const HidrawBridge second = addHidrawBridge(m, HidFamily::Ft260, 1, "1-4", "SECOND", 6);
    Library library(m);
    int32_t handle = library.openDeviceInstance("Quillon", 1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-6"));
    QCOMPARE(serialOf(library, handle), std::string("SECOND"));
    library.closeDeviceInstance(handle);

    m.removeAdapter(6); // hid-ft260 unbound: hid-generic takes it
    m.setDriver(second.hidDevice, "hid", "hid-generic");
    handle = library.openDeviceInstance("Quillon", 1);
    QVERIFY2(handle != -1, qPrintable(debugText(library, -1)));
    QCOMPARE(lastOpened(m), std::string("/dev/hidraw1"));
    QCOMPARE(serialOf(library, handle), std::string("SECOND"));
    library.closeDeviceInstance(handle);
    QCOMPARE(library.openDeviceBySerialId("Quillon", "FIRST") != -1, true);
    QCOMPARE(lastOpened(m), std::string("/dev/hidraw0"));
}

// Between the scan and the open another device can take the node's number:
// the node is closed again unused, and the Open fails saying why.
void tst_Hidraw::nodeThatIsNotTheBridgesIsClosedUnused_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("said");
    QTest::newRow("another character device") << "rdev"
                                              << "not the character device of hidraw0";
    QTest::newRow("another vendor and product") << "ids"
                                                << "the device behind it is USB 046d:c52b";
    QTest::newRow("another unit on the port") << "serial"
                                              << "is another unit now";
}

void tst_Hidraw::nodeThatIsNotTheBridgesIsClosedUnused() {
    QFETCH(QString, change);
    QFETCH(QString, said);
    FakeMachine m;
    const HidrawBridge bridge = addHidrawBridge(m, HidFamily::Cp2112, 0, "1-2", "A1");
    if (change == "rdev") {
        m.fstatOverrides["/dev/hidraw0"] = {S_IFCHR | 0660, 0, 0, makedev(kHidrawMajor, 9), 0};
    } else if (change == "ids") {
        bridge.device->vendor = 0x046d;
        bridge.device->product = 0xc52b;
    } else {
        m.duringOpen = [&](const std::string &) {
            m.writeFile(bridge.usbDevice + "/serial", "OTHER\n");
        };
    }
    Library library(m);
    QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
    QVERIFY(m.openFds().empty());
    QVERIFY2(debugText(library, -1).contains(said), qPrintable(debugText(library, -1)));
    QVERIFY(bridge.device->reports.empty()); // nothing went to a device not proven the bridge
}

void tst_Hidraw::bridgeThatDoesNotAnswerDoesNotOpen() {
    FakeMachine m;
    const HidrawBridge bridge = addHidrawBridge(m, HidFamily::Mcp2221, 0, "1-2", "A1");
    bridge.device->answersLeft = 0;
    Library library(m);
    QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
    QVERIFY(m.openFds().empty());
    QVERIFY2(debugText(library, -1).contains("the MCP2221 does not answer on /dev/hidraw0"),
             qPrintable(debugText(library, -1)));
}

// The programs' port commands: configure lines 0-7 as outputs, all high,
// all low, a write that selects no line, and reads; on the family's lines.
void tst_Hidraw::portCommands_data() {
    QTest::addColumn<HidFamily>("family");
    QTest::addColumn<quint32>("lines");
    QTest::newRow("CP2112: 8 lines") << HidFamily::Cp2112 << 0xFFu;
    QTest::newRow("MCP2221: 4 lines") << HidFamily::Mcp2221 << 0x0Fu;
    QTest::newRow("FT260: none") << HidFamily::Ft260 << 0u;
}

void tst_Hidraw::portCommands() {
    QFETCH(HidFamily, family);
    QFETCH(quint32, lines);
    FakeMachine m;
    const HidrawBridge bridge = addHidrawBridge(m, family, 0, "1-2", "A1");
    FakeHidBridge &device = *bridge.device;
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QVERIFY(handle != -1);
    device.gpioInputs = 0x05;
    uint32_t word = 0xDEAD;
    // Before any configuration: the pins as they are, no direction changed.
    QCOMPARE(library.readIoPorts(handle, &word), 0);
    QCOMPARE(word, 0x05u & lines);
    QCOMPARE(uint32_t(device.outputs()), 0u);
    QCOMPARE(library.configIoPorts(handle, 0xF00FF), 0);
    QCOMPARE(uint32_t(device.outputs()), lines);
    QCOMPARE(library.writeIoPorts(handle, 0xFFFFFFFF, 0xFFFFFFFF), 0);
    QCOMPARE(library.readIoPorts(handle, &word), 0);
    QCOMPARE(word, lines);
    QCOMPARE(library.writeIoPorts(handle, 0, 0xFFFFFFFF), 0);
    QCOMPARE(library.readIoPorts(handle, &word), 0);
    QCOMPARE(word, 0u);
    const auto before = device.reports.size();
    QCOMPARE(library.writeIoPorts(handle, 0xFFFF8000, 0xFFFF8100), 0);
    QCOMPARE(device.reports.size(), before); // no line selected: nothing sent
    QCOMPARE(uint32_t(device.latch()) & lines, 0u);
    uint32_t config = 0;
    QCOMPARE(library.getIoConfig(handle, &config), 0);
    QCOMPARE(config, 0xF00FFu);
}

// The kernel reports the bridge removed: the watcher lets go of the node at
// once, the next call finds it gone and says so; QUIL_ReadDebugBuffer(-1)
// after Detect says which bridge went.
void tst_Hidraw::unpluggedBridgeIsLetGoOf() {
    FakeMachine m;
    const HidrawBridge bridge = addHidrawBridge(m, HidFamily::Cp2112, 0, "1-2", "A1");
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QVERIFY(handle != -1);
    m.removeHidraw(0);
    m.removeTree(bridge.usbDevice);
    QVERIFY(m.removed(bridge.usbDevice));
    QVERIFY2(m.openFds().empty(), "the node must be let go of when the bridge goes");
    QCOMPARE(library.detectDevice(handle), 0);
    QVERIFY2(debugText(library, -1).contains("has gone"), qPrintable(debugText(library, -1)));
    I2cTransfer in = record(kChip, 8);
    QCOMPARE(library.readI2c(handle, &in), -1);
    QCOMPARE(library.closeDeviceInstance(handle), 0);
    QVERIFY(m.placeholderFds().empty());
    QCOMPARE(m.countMessages("has gone; waiting for it to come back"), 1);
}

// The bridge goes while a read waits for its answer: the watcher lets go of
// the node in place, the read comes back failed at once, not after the
// protocol's timeout, and nothing is left open.
void tst_Hidraw::unpluggedDuringATransfer() {
    FakeMachine m;
    const HidrawBridge bridge = addHidrawBridge(m, HidFamily::Mcp2221, 0, "1-2", "A1");
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QVERIFY(handle != -1);
    bool unplugged = false;
    bridge.device->duringOutput = [&] {
        if (!unplugged) {
            unplugged = true;
            m.removeHidraw(0);
            m.removeTree(bridge.usbDevice);
            QVERIFY(m.removed(bridge.usbDevice));
        }
    };
    const auto started = m.now();
    I2cTransfer in = record(kChip, 8, 0x77);
    QCOMPARE(library.readI2c(handle, &in), -1);
    QVERIFY(unplugged);
    QCOMPARE(in.data[0], 0x77);
    QVERIFY(m.now() - started < HidBridge::kAnswerTimeout);
    QVERIFY(m.openFds().empty());
    QCOMPARE(library.detectDevice(handle), 0);
    QCOMPARE(library.closeDeviceInstance(handle), 0);
    QVERIFY(m.placeholderFds().empty());
}

void tst_Hidraw::permissionAdviceNamesTheNode() {
    FakeMachine m;
    addHidrawBridge(m, HidFamily::Cp2112, 4, "1-2", "A1");
    m.openErrors["/dev/hidraw4"] = EACCES;
    m.accessErrors["/dev/hidraw4"] = EACCES;
    Library library(m);
    for (uint32_t instance = 0; instance <= 127; ++instance) {
        QCOMPARE(library.openDeviceInstance("Quillon", instance), -1);
    }
    const QString why = debugText(library, -1);
    QVERIFY2(why.contains("instance 0 did not open") &&
                 why.contains("cannot open /dev/hidraw4: Permission denied") &&
                 why.contains("--subsystem-match=hidraw"),
             qPrintable(why));
    const QString list = QString::fromStdString(busListReport(m));
    QVERIFY2(list.contains("/dev/hidraw4: you may not open it (Permission denied)"),
             qPrintable(list));
}

// The FT260's UART is a HID interface of its own: only its first
// interface, the I2C one, is a bridge.
void tst_Hidraw::onlyTheFt260sI2cInterface() {
    FakeMachine m;
    const HidrawBridge bridge = addHidrawBridge(m, HidFamily::Ft260, 0, "1-2", "A1");
    const std::string uart = m.addUsbInterface(bridge.usbDevice, 1, "usbhid");
    m.addHidraw(1,
                m.addHidDevice(uart, "0003:0403:6030.0009", "FT260 UART", "A1", "", "hid-generic"),
                makeFakeHidBridge(HidFamily::Ft260));
    const BusScan scan = scanBuses(m);
    QCOMPARE(scan.bridges.size(), std::size_t(1));
    QCOMPARE(scan.buses[scan.bridges[0]].hidraw, std::string("hidraw0"));
}

void tst_Hidraw::quillonListSaysWhichWayAndWhy() {
    FakeMachine m;
    addHidrawBridge(m, HidFamily::Cp2112, 0, "1-2", "A1", 5);
    addHidrawBridge(m, HidFamily::Mcp2221, 1, "1-3", "B2");
    QString list = QString::fromStdString(busListReport(m));
    QVERIFY2(list.contains("driven through i2c-dev: its kernel driver made the bus, so "
                           "/dev/hidraw0 is not used (hidraw setting fallback, the default)"),
             qPrintable(list));
    QVERIFY2(list.contains("hidraw1  \"MCP2221 bridge\"") &&
                 list.contains("bench bridge, instance 1: USB 04d8:00dd, serial \"B2\"") &&
                 list.contains("driven through /dev/hidraw1 by this library: no I2C adapter of "
                               "hid-mcp2221 (bound to hid-generic; hidraw setting fallback, "
                               "the default)"),
             qPrintable(list));
    QVERIFY2(list.contains("instance 0 = i2c-5, instance 1 = hidraw1"), qPrintable(list));

    m.environmentVariables["QUILLON_HIDRAW"] = "always";
    list = QString::fromStdString(busListReport(m));
    QVERIFY2(list.contains("not a bench bridge: driven through /dev/hidraw0 by this library "
                           "instead (hidraw setting always, from QUILLON_HIDRAW), never both ways"),
             qPrintable(list));
}

QTEST_GUILESS_MAIN(tst_Hidraw)
#include "tst_hidraw.moc"
