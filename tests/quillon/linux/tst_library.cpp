// The library's calls on a fake machine (quillon/linux/library.cpp): the scan
// that serves an Open and the polls after it, opening the chosen bus, a bridge
// that goes or stalls while it is open, transfers, and calls with bad
// arguments.
#include "buses.h"
#include "fixtures.h"
#include "library.h"

#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace quillon_linux;

namespace {

std::vector<FakeMachine::I2cCall> callsOf(const FakeMachine &m, unsigned long request) {
    std::vector<FakeMachine::I2cCall> calls;
    for (const auto &call : m.i2cCalls) {
        if (call.request == request) {
            calls.push_back(call);
        }
    }
    return calls;
}

QByteArray bytes(const std::vector<uint8_t> &data) {
    return QByteArray(reinterpret_cast<const char *>(data.data()),
                      static_cast<qsizetype>(data.size()));
}

QByteArray bytes(const uint8_t *data, int count) {
    return QByteArray(reinterpret_cast<const char *>(data), count);
}

// What the library reads to notice a change of the machine: three directory
// listings (buses, their nodes, gpiochips) and where each node's and chip's
// entry leads, a few system calls each.
int stateCheck(FakeMachine &m) {
    // Four listings (I2C devices, i2c-dev nodes, gpiochips, hidraw nodes) and
    // a readlink per node and chip.
    return 4 + static_cast<int>(m.listDirectory("/sys/class/i2c-dev").size() +
                                m.listDirectory("/sys/bus/gpio/devices").size() +
                                m.listDirectory("/sys/class/hidraw").size());
}

void addBusyMachine(FakeMachine &m) {
    addSmbus(m, 0);
    addGraphicsBus(m, 1);
    addGraphicsBus(m, 2);
}

// A call of the library held inside the fake bus, as a bridge that times out
// holds it: the call runs on a thread of its own and stops in `hook` (the
// bus's duringTransfer or duringFuncs) until release(), while the test calls
// the library from its own thread meanwhile. The first call to reach the hook
// is held there; once released, the hook lets every call through. The hook
// must outlive this (the FakeMachine is made first), and so must what the call
// uses.
class HeldCall {
public:
    HeldCall(std::function<void()> &hook, std::function<int32_t()> call) : hook_(hook) {
        hook_ = [this] {
            if (!arrived_.exchange(true)) {
                entered_.set_value();
            }
            opened_.wait();
        };
        result_ = std::async(std::launch::async, std::move(call));
        inside_ =
            entered_.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }

    HeldCall(const HeldCall &) = delete;
    HeldCall &operator=(const HeldCall &) = delete;

    // A failed check leaves the test early: the call is let go all the same
    // and waited for, so that no thread outlives the library it calls.
    ~HeldCall() {
        if (!released_) {
            gate_.set_value();
            result_.wait();
        }
        hook_ = nullptr;
    }

    // Whether the call reached the hook (within ten seconds).
    bool inside() const { return inside_; }

    // Lets the call go on and waits for its result.
    int32_t release() {
        released_ = true;
        gate_.set_value();
        return result_.get();
    }

private:
    std::function<void()> &hook_;
    std::promise<void> entered_;
    std::promise<void> gate_;
    std::shared_future<void> opened_ = gate_.get_future().share();
    std::atomic<bool> arrived_ = false;
    std::future<int32_t> result_;
    bool inside_ = false;
    bool released_ = false;
};

} // namespace

class tst_Library : public QObject {
    Q_OBJECT

private slots:
    // Scans
    void oneScanServesAnOpen();
    void unpluggedTickIsCheap();
    void scanIsNotTrustedPastAChange_data();
    void scanIsNotTrustedPastAChange();

    // Opening
    void openFailures_data();
    void openFailures();
    void openedNodeIsTheChosenBus_data();
    void openedNodeIsTheChosenBus();
    void replacedUnitIsNeverTheOld();
    void unitReplacedUnderAnOpenHandle();

    // Buses the engineer names
    void namedPlatformBusIsUsed();
    void namedBusGetsEveryCheck_data();
    void namedBusGetsEveryCheck();
    void unusedNameIsSaid();
    void namedBusOpensByItsName();
    void namedBusNotThereIsNamedInTheReason_data();
    void namedBusNotThereIsNamedInTheReason();

    // A bridge that goes or stalls
    void detectClosesTheNodeAtOnce();
    void failedTransferLetsGoOfAGoneBridge_data();
    void failedTransferLetsGoOfAGoneBridge();
    void goneErrorLetsGoAtOnce_data();
    void goneErrorLetsGoAtOnce();
    void watcherLetsGoOfARemovedBridge_data();
    void watcherLetsGoOfARemovedBridge();
    void watcherLetsGoDuringABlockedTransfer();
    void watcherLetsGoWhileOpening();
    void watcherStopsWithTheLibrary();
    void slowTransferHoldsUpOnlyItsHandle();
    void slowFunctionsQueryHoldsUpNoOtherCall();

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

    // Bad calls
    void badCalls();
};

// --- scans -------------------------------------------------------------------

// "Open  Device" tries instances 0 to 127: on a machine without a bridge that
// costs one scan and a constant check per instance, not 128 scans.
void tst_Library::oneScanServesAnOpen() {
    FakeMachine m;
    addBusyMachine(m);
    m.resetCounts();
    scanBuses(m);
    const int oneScan = m.seamCalls;
    const std::string smbusName = "/sys/devices/pci0000:00/0000:00:1f.4/i2c-0/name";
    QCOMPARE(m.countFilesRead(smbusName), 1);

    Library library(m);
    const int check = stateCheck(m);
    QCOMPARE(check, 7);
    m.resetCounts();
    for (uint32_t instance = 0; instance <= 127; ++instance) {
        QCOMPARE(library.openDeviceInstance("Quillon", instance), -1);
    }
    QCOMPARE(m.countFilesRead(smbusName), 1); // one scan
    QCOMPARE(m.seamCalls.load(), oneScan + 128 * check);
    QVERIFY(m.opened.empty());

    // With a bridge, the Open that finds it at instance 0 costs the same scan.
    addHidBridge(m, 5, "1-2", "A1", 3);
    m.resetCounts();
    QVERIFY(library.openDeviceInstance("Quillon", 0) != -1);
    QCOMPARE(m.countFilesRead(smbusName), 1);
    QCOMPARE(library.openDeviceInstance("Quillon", 1), -1);
    QCOMPARE(library.getDeviceCount("Quillon"), 1);
    QCOMPARE(m.countFilesRead(smbusName), 1);
}

// While the program's bridge is unplugged, its poll re-opens the instance
// every 100 ms: each tick costs the state check, not a scan; the first tick
// after the bridge is back opens it.
void tst_Library::unpluggedTickIsCheap() {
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
    QCOMPARE(library.openDeviceInstance("Quillon", 0), -1); // the first tick sees the change
    const int check = stateCheck(m);
    for (int tick = 0; tick < 20; ++tick) {
        m.resetCounts();
        QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
        QCOMPARE(m.seamCalls.load(), check);
        m.advance(std::chrono::milliseconds(100));
    }

    bridge = addHidBridge(m, 6, "1-2", "A1", 4, 2);
    m.resetCounts();
    const int32_t again = library.openDeviceInstance("Quillon", 0);
    QVERIFY(again != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-6"));
    QCOMPARE(library.configIoPorts(again, 1), 0);
    QCOMPARE(lastOpened(m), std::string("/dev/gpiochip4"));
}

void tst_Library::scanIsNotTrustedPastAChange_data() {
    QTest::addColumn<QString>("change");

    QTest::newRow("a bridge is plugged in") << "plug";
    QTest::newRow("the bridge's gpiochip appears after its bus") << "gpio";
    QTest::newRow("i2c-dev is loaded") << "i2c-dev";
    QTest::newRow("another bridge under the same bus and chip numbers") << "same-number";
}

// Any change of the machine makes the next call scan again, also another
// bridge under the freed bus and chip numbers between two calls: the names
// in the listings stay, but not where they lead.
void tst_Library::scanIsNotTrustedPastAChange() {
    QFETCH(QString, change);

    FakeMachine m;
    addSmbus(m, 0);
    Bridge bridge = addHidBridge(m, 5, "1-2", "A1", change == "gpio" ? -1 : 3);
    if (change == "i2c-dev") {
        m.removeTree("/sys/class/i2c-dev");
    }
    Library library(m);
    const int32_t first = library.openDeviceInstance("Quillon", 0);
    QCOMPARE(first != -1, change != "i2c-dev");
    if (first != -1) {
        QCOMPARE(library.closeDeviceInstance(first), 0);
    }

    if (change == "plug") {
        addHidBridge(m, 6, "1-3", "B1", -1, 2);
        QVERIFY(library.openDeviceInstance("Quillon", 1) != -1);
        QCOMPARE(lastOpened(m), std::string("/dev/i2c-6"));
    } else if (change == "gpio") {
        const std::string hid = bridge.adapter.substr(0, bridge.adapter.rfind('/'));
        m.addGpioChip(3, hid, 8);
        const int32_t handle = library.openDeviceInstance("Quillon", 0);
        QCOMPARE(library.configIoPorts(handle, 1), 0);
        QCOMPARE(lastOpened(m), std::string("/dev/gpiochip3"));
    } else if (change == "i2c-dev") {
        m.removeAdapter(5);
        m.addAdapter(5, bridge.adapter.substr(0, bridge.adapter.rfind('/')),
                     "CP2112 SMBus Bridge on hidraw0");
        QVERIFY(library.openDeviceInstance("Quillon", 0) != -1);
        QCOMPARE(lastOpened(m), std::string("/dev/i2c-5"));
    } else {
        unplug(m, bridge, 5);
        m.removeGpioChip(3);
        addHidBridge(m, 5, "1-3", "B1", 3, 2); // the same names in every listing
        QVERIFY(library.openDeviceInstance("Quillon", 1) != -1);
        QCOMPARE(lastOpened(m), std::string("/dev/i2c-5"));
        QCOMPARE(library.openDeviceInstance("Quillon", 0), -1); // bridge A has gone
        QCOMPARE(library.getDeviceCount("Quillon"), 1);
    }
}

// --- opening -----------------------------------------------------------------

void tst_Library::openFailures_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");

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

void tst_Library::openFailures() {
    QFETCH(QString, failure);
    QFETCH(QString, message);

    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    m.writeFile("/etc/group", "root:x:0:\nplugdev:x:46:user\ni2c:x:998:\n");
    m.writeFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    if (failure == "eacces") {
        m.openErrors["/dev/i2c-5"] = EACCES;
        m.statusOverrides["/dev/i2c-5"] = FileStatus{S_IFCHR | 0600, 0, 998};
    } else if (failure == "no-i2c-dev") {
        m.removeTree("/sys/class/i2c-dev");
        m.removeTree("/dev/i2c-5");
    } else if (failure == "no-node") {
        m.removeTree("/dev/i2c-5");
    } else if (failure == "smbus-only") {
        m.i2c[5].functions = 0x000E0000;
    } else if (failure == "funcs-error") {
        m.i2c[5].funcsError = EIO;
    }
    Library library(m);
    QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
    QVERIFY2(QString::fromStdString(m.log()).contains(message), m.log().c_str());
    QVERIFY2(m.openFds().empty(), "a failed open leaves nothing open");
    for (const auto &[path, flags] : m.opened) {
        QCOMPARE(flags, O_RDWR | O_CLOEXEC);
    }
    QVERIFY(callsOf(m, I2C_SLAVE).empty());
    QVERIFY(callsOf(m, I2C_RDWR).empty());
}

void tst_Library::openedNodeIsTheChosenBus_data() {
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
    QTest::newRow("another unit on the same port, same bus number")
        << "unit"
        << "the USB device on port 1-2 is another unit now (serial \"B1\", device 8), not the one "
           "chosen (serial \"A1\", device 7)";
    QTest::newRow("driver bound again: a new adapter at the same place")
        << "rebound"
        << "bus 5 is a new adapter at "
           "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:10C4:EA90.0001/i2c-5";
}

// Between the scan and the open the bridge can go and another bus take its
// number: the node is checked after open and closed again, unused, when it is
// not the chosen bus.
void tst_Library::openedNodeIsTheChosenBus() {
    QFETCH(QString, change);
    QFETCH(QString, message);

    FakeMachine m;
    const Bridge bridge = addHidBridge(m, 5, "1-2", "A1");
    bool changed = false;
    m.duringOpen = [&](const std::string &path) {
        if (path != "/dev/i2c-5" || changed) {
            return;
        }
        changed = true;
        if (change == "swap" || change == "gone") {
            unplug(m, bridge, 5);
            m.writeFile("/dev/i2c-5", ""); // the node lives on while it is being opened
        }
        if (change == "swap") {
            const std::string gpu = "/sys/devices/pci0000:00/0000:00:02.0";
            m.setDriver(gpu, "pci", "i915");
            m.addAdapter(5, gpu + "/drm/card0/card0-DP-1", "DPMST");
        }
        if (change == "unit") {
            unplug(m, bridge, 5);
            addHidBridge(m, 5, "1-2", "B1"); // the same paths and names throughout
        }
        if (change == "rebound") {
            const std::string hid = bridge.adapter.substr(0, bridge.adapter.rfind('/'));
            m.removeAdapter(5);
            m.addAdapter(5, hid, "CP2112 SMBus Bridge on hidraw0");
        }
    };
    if (change == "minor") {
        m.fstatOverrides["/dev/i2c-5"] = FileStatus{S_IFCHR | 0660, 0, 0, makedev(89, 6)};
    } else if (change == "regular") {
        m.fstatOverrides["/dev/i2c-5"] = FileStatus{S_IFREG | 0660, 0, 0, 0};
    }
    Library library(m);
    QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
    QVERIFY(changed);
    QVERIFY2(QString::fromStdString(m.log()).contains(message), m.log().c_str());
    QVERIFY2(m.openFds().empty(), "the node must be closed again");
    QVERIFY2(m.i2cCalls.empty(), "nothing may reach a bus that was not chosen");
}

// An i2c-tiny-usb (its bus right under the USB interface) is swapped for
// another unit on the same port: the new one gets the freed bus number and
// the very same sysfs path. The instance table keeps an instance for the
// unit it was given to: "T2" is not "T1" (another serial), so T2 takes the
// next free instance, and instance 0 stays empty until T1 comes back.
void tst_Library::replacedUnitIsNeverTheOld() {
    FakeMachine m;
    addSmbus(m, 0);
    Bridge t1 = addPlainUsbBridge(m, 2, "1-2", "T1");
    Library library(m);
    const int32_t first = library.openDeviceBySerialId("Quillon", "T1");
    QVERIFY(first != -1);
    QCOMPARE(library.closeDeviceInstance(first), 0);

    unplug(m, t1, 2);
    const Bridge t2 = addPlainUsbBridge(m, 2, "1-2", "T2");
    QCOMPARE(t2.adapter, t1.adapter);
    const std::size_t opens = m.opened.size();
    QCOMPARE(library.openDeviceBySerialId("Quillon", "T1"), -1);
    QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
    QCOMPARE(m.opened.size(), opens); // not even looked at
    char text[256] = {};
    QCOMPARE(library.getDeviceInfo("Quillon", 0, text, sizeof text), -1);
    QCOMPARE(library.getDeviceCount("Quillon"), 1);

    QCOMPARE(library.getDeviceInfo("Quillon", 1, text, sizeof text), 0);
    QVERIFY2(QByteArray(text).contains("serial \"T2\""), text);
    const int32_t handle = library.openDeviceInstance("Quillon", 1);
    QVERIFY(handle != -1);
    QCOMPARE(library.getSerialId(handle, text, sizeof text), 0);
    QCOMPARE(QByteArray(text), QByteArray("T2"));
    QCOMPARE(library.closeDeviceInstance(handle), 0);
    const int32_t bySerial = library.openDeviceBySerialId("Quillon", "T2");
    QVERIFY(bySerial != -1);
    QCOMPARE(library.closeDeviceInstance(bySerial), 0);

    // T1 comes back in T2's place: instance 0 is T1 again.
    unplug(m, t2, 2);
    t1 = addPlainUsbBridge(m, 2, "1-2", "T1");
    const int32_t again = library.openDeviceInstance("Quillon", 0);
    QVERIFY(again != -1);
    QCOMPARE(library.getSerialId(again, text, sizeof text), 0);
    QCOMPARE(QByteArray(text), QByteArray("T1"));
    QCOMPARE(library.openDeviceInstance("Quillon", 1), -1);
}

// A handle open across the swap (the watcher saw nothing) belongs to the old
// unit: it is dead, and nothing reaches the new one through it.
void tst_Library::unitReplacedUnderAnOpenHandle() {
    FakeMachine m;
    const Bridge t1 = addPlainUsbBridge(m, 2, "1-2", "T1");
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    I2cTransfer transfer = record(kChip, 8);
    QCOMPARE(library.writeI2c(handle, &transfer), 8);

    unplug(m, t1, 2);
    addPlainUsbBridge(m, 2, "1-2", "T2");
    const std::size_t calls = m.i2cCalls.size();
    QCOMPARE(library.detectDevice(handle), 0);
    QVERIFY2(m.openFds().empty(), "the old unit's node must be let go of");
    QCOMPARE(library.writeI2c(handle, &transfer), -1);
    QCOMPARE(library.readI2c(handle, &transfer), -1);
    char text[64] = {};
    QCOMPARE(library.getSerialId(handle, text, sizeof text), -1);
    QCOMPARE(m.i2cCalls.size(), calls);
    QCOMPARE(library.closeDeviceInstance(handle), 0);
}

// --- buses the engineer names -----------------------------------------------

// A bench wired to a Raspberry Pi's header: /dev/i2c-1 of the i2c-bcm2835
// controller, no USB anywhere, named in /etc/quillon/buses. It is opened,
// written and read like a bridge; the motherboard-style bus beside it, not
// named, is never touched.
void tst_Library::namedPlatformBusIsUsed() {
    FakeMachine m;
    addSmbus(m, 0);
    addRaspberryPiBus(m, 1);
    nameInFile(m, "# the LNC board on the header\n/dev/i2c-1\n");
    Library library(m);
    QCOMPARE(library.getDeviceCount("Quillon"), 1);
    char info[512] = {};
    QCOMPARE(library.getDeviceInfo("Quillon", 0, info, sizeof info), 0);
    QVERIFY2(QByteArray(info).contains("i2c-1 (\"bcm2835 (i2c@7e804000)\"), named \"/dev/i2c-1\", "
                                       "bus of /sys/devices/platform/soc/fe804000.i2c, no GPIO"),
             info);

    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QVERIFY(handle != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-1"));
    QCOMPARE(library.detectDevice(handle), 1);
    I2cTransfer written = record(kChip, 8, 0xA0);
    QCOMPARE(library.writeI2c(handle, &written), 8);
    I2cTransfer read = record(kChip, 8);
    std::memset(read.data, 0, sizeof read.data);
    QCOMPARE(library.readI2c(handle, &read), 8);
    QCOMPARE(bytes(read.data, 8), bytes(written.data, 8));
    const auto transfers = callsOf(m, I2C_RDWR);
    QCOMPARE(transfers.size(), std::size_t(2));
    QCOMPARE(transfers[0].messages.at(0).flags, uint16_t(0));
    QCOMPARE(transfers[1].messages.at(0).flags, uint16_t(I2C_M_RD));
    // The longest transfer a record holds goes in one message.
    I2cTransfer longest = record(kChip, QUIL_I2C_MAX_DATA);
    QCOMPARE(library.writeI2c(handle, &longest), QUIL_I2C_MAX_DATA);

    QCOMPARE(library.openDeviceInstance("Quillon", 1), -1);
    for (const auto &[path, flags] : m.opened) {
        QCOMPARE(path, std::string("/dev/i2c-1"));
    }
    QVERIFY(m.log().find("instance 0 is i2c-1") != std::string::npos);
    QCOMPARE(library.closeDeviceInstance(handle), 0);
    QVERIFY(m.openFds().empty());
}

void tst_Library::namedBusGetsEveryCheck_data() {
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("message");

    QTest::newRow("SMBus only: refused at Open with the reason")
        << "smbus-only"
        << "i2c-0 (\"SMBus I801 adapter at efa0\"): the bus does not do plain I2C transfers, "
           "only SMBus commands (functionality 0x0F7F0008)";
    QTest::newRow("permission: the node's own group, not the bridges' rule")
        << "eacces"
        << "cannot open /dev/i2c-0: Permission denied (the node is root:i2c, mode 0660; you are "
           "not in group i2c). The udev rule 70-quillon-usb-i2c.rules covers bench bridges only, "
           "not a bus you name; join the node's group: `sudo usermod -aG i2c $USER`";
    QTest::newRow("identity: another bus took the number while it was opened")
        << "swap"
        << "bus 0 is now /sys/devices/pci0000:00/0000:00:02.0/drm/card0/card0-DP-1/i2c-0";
    QTest::newRow("removal: the node is let go at once") << "gone"
                                                         << "has gone; waiting for it to come back";
}

// A named bus takes the same paths as a bridge: what it can do is asked after
// open, the node is proved to be the bus named, permissions are explained,
// and the node is closed as soon as the bus has gone.
void tst_Library::namedBusGetsEveryCheck() {
    QFETCH(QString, check);
    QFETCH(QString, message);

    FakeMachine m;
    addSmbus(m, 0);
    m.environmentVariables["QUILLON_BUSES"] = "/dev/i2c-0";
    m.writeFile("/etc/group", "root:x:0:\ni2c:x:998:\n");
    m.writeFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    if (check == "smbus-only") {
        m.i2c[0].functions = 0x0F7F0008; // what an i801 or PIIX4 answers: no I2C_FUNC_I2C
    } else if (check == "eacces") {
        m.openErrors["/dev/i2c-0"] = EACCES;
        m.statusOverrides["/dev/i2c-0"] = FileStatus{S_IFCHR | 0660, 0, 998};
    } else if (check == "swap") {
        m.duringOpen = [&m](const std::string &) {
            m.removeAdapter(0);
            m.writeFile("/dev/i2c-0", "");
            const std::string gpu = "/sys/devices/pci0000:00/0000:00:02.0";
            m.setDriver(gpu, "pci", "i915");
            m.addAdapter(0, gpu + "/drm/card0/card0-DP-1", "DPMST");
            m.duringOpen = nullptr;
        };
    }
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    if (check == "gone") {
        QVERIFY(handle != -1);
        m.removeAdapter(0);
        QCOMPARE(library.detectDevice(handle), 0);
        I2cTransfer transfer = record(kChip, 2);
        QCOMPARE(library.writeI2c(handle, &transfer), -1);
        QVERIFY(callsOf(m, I2C_RDWR).empty());
    } else {
        QCOMPARE(handle, -1);
        QVERIFY(callsOf(m, I2C_SLAVE).empty());
    }
    QVERIFY2(QString::fromStdString(m.log()).contains(message), m.log().c_str());
    QVERIFY2(m.openFds().empty(), "the node must be closed");
}

// A name that matches no bus is said on standard error (and in the system
// log), at most once a minute however often the program polls.
void tst_Library::unusedNameIsSaid() {
    FakeMachine m;
    addSmbus(m, 0);
    nameInFile(m, "/dev/i2c-1\n");
    m.environmentVariables["QUILLON_BUSES"] = "bcm2835 (i2c@7e804000)";
    Library library(m);
    for (uint32_t instance = 0; instance <= 127; ++instance) {
        QCOMPARE(library.openDeviceInstance("Quillon", instance), -1);
    }
    QVERIFY(m.opened.empty());
    QCOMPARE(m.countMessages("\"/dev/i2c-1\" (/etc/quillon/buses line 1) matches no I2C bus on "
                             "this machine"),
             1);
    QCOMPARE(m.countMessages("\"bcm2835 (i2c@7e804000)\" (QUILLON_BUSES) matches no I2C bus"), 1);

    // Once the bus is there, the name takes it, and the Open finds it.
    addRaspberryPiBus(m, 1);
    QVERIFY(library.openDeviceInstance("Quillon", 0) != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-1"));
}

// A Raspberry Pi bench whose header bus is named, and a USB bridge plugged
// in beside it: the bridge takes instance 0 and moves the named bus to 1. A
// script that opens the bus by its name, as its serial, gets that bus
// whatever else is plugged in.
void tst_Library::namedBusOpensByItsName() {
    FakeMachine m;
    addRaspberryPiBus(m, 1);
    m.environmentVariables["QUILLON_BUSES"] = "/dev/i2c-1";
    addHidBridge(m, 5, "1-2", "A1");
    Library library(m);
    char text[256] = {};
    QCOMPARE(library.getDeviceInfo("Quillon", 1, text, sizeof text), 0);
    QVERIFY2(QByteArray(text).contains("named \"/dev/i2c-1\""), text);

    const int32_t handle = library.openDeviceBySerialId("Quillon", "/dev/i2c-1");
    QVERIFY(handle != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-1"));
    QCOMPARE(library.getSerialId(handle, text, sizeof text), 0);
    QCOMPARE(QByteArray(text), QByteArray("/dev/i2c-1"));
    QCOMPARE(library.closeDeviceInstance(handle), 0);
    // The bridge's serial still opens the bridge.
    const int32_t bridge = library.openDeviceBySerialId("Quillon", "A1");
    QVERIFY(bridge != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-5"));
    QCOMPARE(library.closeDeviceInstance(bridge), 0);
    // What QUIL_GetSerialId answered for a named bus before, "port:" and the
    // controller's directory, opens it too.
    const int32_t byPort =
        library.openDeviceBySerialId("Quillon", ("port:" + kPiController).c_str());
    QVERIFY(byPort != -1);
    QCOMPARE(lastOpened(m), std::string("/dev/i2c-1"));
    QCOMPARE(library.closeDeviceInstance(byPort), 0);
}

void tst_Library::namedBusNotThereIsNamedInTheReason_data() {
    QTest::addColumn<QString>("open"); // "scan": instances 0-127; else the serial
    QTest::addColumn<QString>("reason");

    const char *notThere = "\"/dev/i2c-1\" (QUILLON_BUSES) matches no I2C bus on this machine, so "
                           "it names none; is the bus's controller enabled";
    QTest::newRow("instances 0-127") << "scan" << notThere;
    QTest::newRow("by its name") << "/dev/i2c-1" << notThere;
    QTest::newRow("a serial nothing has")
        << "B7"
        << "no bench bridge has serial \"B7\"; there is no bench bridge";
}

// QUILLON_BUSES=/dev/i2c-1 on a machine where that bus is not there (I2C not
// enabled on the Pi): why nothing opened names the bus asked for, also after
// the programs' scan of every instance, whose last reason would otherwise be
// that there is no USB bridge.
void tst_Library::namedBusNotThereIsNamedInTheReason() {
    QFETCH(QString, open);
    QFETCH(QString, reason);
    FakeMachine m;
    addSmbus(m, 0);
    m.environmentVariables["QUILLON_BUSES"] = "/dev/i2c-1";
    Library library(m);
    if (open == QLatin1String("scan")) {
        for (uint32_t instance = 0; instance <= 127; ++instance) {
            QCOMPARE(library.openDeviceInstance("Quillon", instance), -1);
        }
    } else {
        QCOMPARE(library.openDeviceBySerialId("Quillon", qPrintable(open)), -1);
    }
    char text[1024] = {};
    QCOMPARE(library.readDebugBuffer(-1, text, sizeof text), 0);
    QVERIFY2(QString::fromUtf8(text).contains(reason), text);
    QVERIFY(m.opened.empty());
}

// --- a bridge that goes or stalls --------------------------------------------

void tst_Library::detectClosesTheNodeAtOnce() {
    FakeMachine m;
    const Bridge bridge = addHidBridge(m, 5, "1-2", "A1", 2);
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QVERIFY(handle != -1);
    QVERIFY(library.configIoPorts(handle, 0xFF) == 0); // holds a line request too
    QCOMPARE(m.openFds().size(), std::size_t(2));

    unplug(m, bridge, 5);
    m.removeGpioChip(2);
    QCOMPARE(library.detectDevice(handle), 0);
    QVERIFY2(m.openFds().empty(), "the node must be closed when the bridge has gone");
    QCOMPARE(library.detectDevice(handle), 0);
    // The handle is dead but can still be closed.
    I2cTransfer transfer = record(kChip, 8);
    QCOMPARE(library.writeI2c(handle, &transfer), -1);
    QCOMPARE(library.readI2c(handle, &transfer), -1);
    uint32_t word = 0;
    QCOMPARE(library.readIoPorts(handle, &word), -1);
    QCOMPARE(library.writeIoPorts(handle, 1, 1), -1);
    QCOMPARE(library.configIoPorts(handle, 1), -1);
    QCOMPARE(library.closeDeviceInstance(handle), 0);
    QCOMPARE(library.closeDeviceInstance(handle), -1);
    QCOMPARE(m.countMessages("has gone; waiting for it to come back"), 1);
}

void tst_Library::failedTransferLetsGoOfAGoneBridge_data() {
    QTest::addColumn<int>("error");
    QTest::newRow("ETIMEDOUT (MCP2221)") << ETIMEDOUT;
    QTest::newRow("ESHUTDOWN (FT260 over USB)") << ESHUTDOWN;
    QTest::newRow("EIO") << EIO;
}

// The bridge goes while the program writes: the first failed transfer finds
// the adapter gone, closes the node and the line request at once (the kernel
// waits for that to finish removing the bus) and says so once; no further
// call reaches the node, and Detect reports it.
void tst_Library::failedTransferLetsGoOfAGoneBridge() {
    QFETCH(int, error);

    FakeMachine m;
    const Bridge bridge = addHidBridge(m, 5, "1-2", "A1", 2);
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QCOMPARE(library.configIoPorts(handle, 0xFF), 0);
    QCOMPARE(m.openFds().size(), std::size_t(2));

    unplug(m, bridge, 5);
    m.removeGpioChip(2);
    m.i2c[5].transferError = error;
    I2cTransfer transfer = record(kChip, 8);
    QCOMPARE(library.writeI2c(handle, &transfer), -1);
    QVERIFY2(m.openFds().empty(), "the nodes must be closed at the first failed transfer");
    for (int poll = 0; poll < 300; ++poll) {
        QCOMPARE(library.writeI2c(handle, &transfer), -1);
        QCOMPARE(library.writeIoPorts(handle, 1, 1), -1);
    }
    QCOMPARE(callsOf(m, I2C_RDWR).size(), std::size_t(1));
    QCOMPARE(library.detectDevice(handle), 0);
    QCOMPARE(m.countMessages("has gone; waiting for it to come back"), 1);
    QCOMPARE(m.countMessages("failed:"), 0); // the cause, not a transfer error
    char text[256] = {};
    QCOMPARE(library.readDebugBuffer(handle, text, sizeof text), 0);
    QVERIFY2(QByteArray(text).contains("has gone"), text);
    QCOMPARE(library.closeDeviceInstance(handle), 0);
}

void tst_Library::goneErrorLetsGoAtOnce_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("isRead");
    QTest::newRow("ESHUTDOWN on a write (FT260 unplugged)") << ESHUTDOWN << false;
    QTest::newRow("ESHUTDOWN on a read") << ESHUTDOWN << true;
    QTest::newRow("ENODEV on a write") << ENODEV << false;
    QTest::newRow("ENODEV on a read") << ENODEV << true;
}

// ENODEV and ESHUTDOWN from a transfer prove the bridge has gone, while sysfs
// still shows the adapter (the kernel waits for the node to be closed before
// it removes it): the node and the line request are let go of at that
// failure, and no later call reaches them.
void tst_Library::goneErrorLetsGoAtOnce() {
    QFETCH(int, error);
    QFETCH(bool, isRead);

    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1", 2);
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QCOMPARE(library.configIoPorts(handle, 0xFF), 0);
    QCOMPARE(m.openFds().size(), std::size_t(2));

    m.i2c[5].transferError = error;
    I2cTransfer transfer = record(kChip, 8);
    const I2cTransfer before = transfer;
    QCOMPARE(isRead ? library.readI2c(handle, &transfer) : library.writeI2c(handle, &transfer), -1);
    QCOMPARE(std::memcmp(&transfer, &before, sizeof transfer), 0);
    QVERIFY2(m.openFds().empty(), "the nodes must be closed at the failure");
    QVERIFY(m.placeholderFds().empty());

    const std::size_t calls = m.i2cCalls.size();
    const std::size_t lineCalls = m.setValues.size() + m.lineRequests.size();
    uint32_t word = 0;
    QCOMPARE(library.writeI2c(handle, &transfer), -1);
    QCOMPARE(library.readI2c(handle, &transfer), -1);
    QCOMPARE(library.writeIoPorts(handle, 1, 1), -1);
    QCOMPARE(library.readIoPorts(handle, &word), -1);
    QCOMPARE(m.i2cCalls.size(), calls);
    QCOMPARE(m.setValues.size() + m.lineRequests.size(), lineCalls);
    QCOMPARE(library.detectDevice(handle), 0);
    const std::string cause = std::string("has gone; waiting for it to come back (the ") +
                              (isRead ? "read" : "write") + " failed with " +
                              (error == ENODEV ? "ENODEV" : "ESHUTDOWN") + ")";
    QCOMPARE(m.countMessages(cause), 1);
    QCOMPARE(m.countMessages("failed:"), 0);
    QCOMPARE(library.closeDeviceInstance(handle), 0);
}

void tst_Library::watcherLetsGoOfARemovedBridge_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("gone");

    QTest::newRow("the adapter removed") << "adapter" << true;
    QTest::newRow("its i2c-dev node removed") << "i2c-dev" << true;
    QTest::newRow("the USB device removed") << "usb" << true;
    QTest::newRow("/dev/i2c-5 deleted") << "/dev/i2c-5" << true;
    QTest::newRow("reports lost, adapter gone from sysfs") << "lost-gone" << true;
    QTest::newRow("a client device on the bus removed") << "client" << false;
    QTest::newRow("another bridge (not open) removed") << "other" << false;
    QTest::newRow("i2c-50 removed (a name that begins alike)") << "i2c-50" << false;
    QTest::newRow("/dev/i2c-50 deleted") << "/dev/i2c-50" << false;
    QTest::newRow("reports lost, adapter still there") << "lost" << false;
}

// The program makes no call (a message box is open): the watcher alone lets
// go of the node and the line request when the kernel reports the bridge
// removed, within the cycle that takes the report; the test's thread waits
// in deliver() meanwhile, so nothing of the program runs. The handle stays
// and fails cleanly.
void tst_Library::watcherLetsGoOfARemovedBridge() {
    QFETCH(QString, event);
    QFETCH(bool, gone);

    FakeMachine m;
    const Bridge bridge = addHidBridge(m, 5, "1-2", "A1", 2);
    const Bridge other = addHidBridge(m, 50, "1-3", "B1", -1, 2);
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QCOMPARE(library.configIoPorts(handle, 0xFF), 0);
    QCOMPARE(m.openFds().size(), std::size_t(2));
    QVERIFY(m.watching());

    const std::string adapter = bridge.adapter;
    DeviceEvent report{DeviceEvent::Kind::Removed, {}};
    if (event == "adapter") {
        report.path = adapter;
    } else if (event == "i2c-dev") {
        report.path = adapter + "/i2c-dev/i2c-5";
    } else if (event == "usb") {
        report.path = bridge.usbDevice;
    } else if (event == "client") {
        report.path = adapter + "/5-0050";
    } else if (event == "other") {
        report.path = other.adapter;
    } else if (event == "i2c-50") {
        report.path = adapter + "0";
    } else if (event.startsWith("lost")) {
        report.kind = DeviceEvent::Kind::Lost;
        if (event == "lost-gone") {
            unplug(m, bridge, 5);
        }
    } else {
        report.path = event.toStdString();
    }
    QVERIFY2(m.deliver(report), "the watcher did not take the report");

    const std::size_t calls = m.i2cCalls.size();
    I2cTransfer transfer = record(kChip, 8);
    if (gone) {
        QVERIFY(m.openFds().empty());
        QVERIFY(m.placeholderFds().empty());
        QCOMPARE(m.countMessages("has gone; waiting for it to come back"), 1);
        QCOMPARE(library.detectDevice(handle), 0);
        QCOMPARE(library.writeI2c(handle, &transfer), -1);
        QCOMPARE(m.i2cCalls.size(), calls);
    } else {
        QCOMPARE(m.openFds().size(), std::size_t(2));
        QCOMPARE(library.detectDevice(handle), 1);
        QCOMPARE(library.writeI2c(handle, &transfer), 8);
    }
    QCOMPARE(library.closeDeviceInstance(handle), 0);
    QVERIFY(m.openFds().empty() && m.placeholderFds().empty());
}

// A transfer is stuck inside I2C_RDWR (the bridge times out) holding the
// handle's lock when the bridge is removed: the watcher still lets go of the
// node and the line request within its cycle, without that lock, keeping
// their numbers taken (/dev/null) until the transfer comes back and closes
// them; nothing more reaches the node.
void tst_Library::watcherLetsGoDuringABlockedTransfer() {
    FakeMachine m;
    const Bridge bridge = addHidBridge(m, 5, "1-2", "A1", 2);
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QCOMPARE(library.configIoPorts(handle, 0xFF), 0);
    I2cTransfer first = record(kChip, 8);
    QCOMPARE(library.writeI2c(handle, &first), 8);
    const std::set<int> held = m.openFds();
    QCOMPARE(held.size(), std::size_t(2));

    HeldCall stuck(m.i2c[5].duringTransfer, [&] {
        I2cTransfer transfer = record(kChip, 8);
        return library.writeI2c(handle, &transfer);
    });
    const bool taken = m.removed(bridge.adapter);
    const bool nodesLetGo = m.openFds().empty();
    const std::set<int> placeholders = m.placeholderFds();
    const int detected = library.detectDevice(handle);
    m.i2c[5].transferError = ESHUTDOWN; // what the stuck transfer comes back with
    const int32_t result = stuck.release();

    QVERIFY(stuck.inside());
    QVERIFY(taken);
    QVERIFY2(nodesLetGo, "the watcher must let go of the nodes while the transfer is stuck");
    QCOMPARE(placeholders, held); // the numbers stay taken: no open can be given them
    QCOMPARE(detected, 0);
    QCOMPARE(result, -1);
    QVERIFY(m.placeholderFds().empty());
    QVERIFY(m.openFds().empty());
    const std::size_t calls = m.i2cCalls.size();
    QCOMPARE(library.writeI2c(handle, &first), -1);
    QCOMPARE(m.i2cCalls.size(), calls);
    QCOMPARE(m.countMessages("has gone; waiting for it to come back"), 1);
    QCOMPARE(library.closeDeviceInstance(handle), 0);
}

// The bridge is removed while an Open waits for I2C_FUNCS: the Open fails and
// leaves nothing open.
void tst_Library::watcherLetsGoWhileOpening() {
    FakeMachine m;
    const Bridge bridge = addHidBridge(m, 5, "1-2", "A1");
    addHidBridge(m, 6, "1-3", "B1", -1, 2);
    Library library(m);
    const int32_t other = library.openDeviceInstance("Quillon", 1); // starts the watcher

    HeldCall opening(m.i2c[5].duringFuncs,
                     [&] { return library.openDeviceInstance("Quillon", 0); });
    const bool taken = m.removed(bridge.adapter);
    const std::size_t nodesDuring = m.openFds().size();
    const int32_t handle = opening.release();
    QVERIFY(opening.inside());
    QVERIFY(taken);
    QCOMPARE(nodesDuring, std::size_t(1)); // the other handle's node
    QCOMPARE(handle, -1);
    QCOMPARE(m.openFds().size(), std::size_t(1));
    QVERIFY(m.placeholderFds().empty());
    QCOMPARE(library.closeDeviceInstance(other), 0);
}

// The watcher starts with the first open handle and stops with the library:
// the destructor wakes it and joins it (a thread left running would end the
// test program), and it gives its event source back.
void tst_Library::watcherStopsWithTheLibrary() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    {
        Library library(m);
        QCOMPARE(library.getDeviceCount("Quillon"), 1);
        QCOMPARE(library.openDeviceInstance("Quillon", 1), -1);
        QVERIFY2(!m.watching(), "no thread before a bridge is opened");
        const int32_t handle = library.openDeviceInstance("Quillon", 0);
        QVERIFY(handle != -1);
        QVERIFY(m.watching());
        QCOMPARE(library.closeDeviceInstance(handle), 0);
        QVERIFY(m.watching());
    }
    QVERIFY(!m.watching());

    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QVERIFY(m.watching());
    library.stopWatching();
    QVERIFY(!m.watching());
    QVERIFY(library.openDeviceInstance("Quillon", 0) != -1);
    QVERIFY2(!m.watching(), "a stopped watcher does not start again");
    QCOMPARE(library.detectDevice(handle), 1);
}

// A transfer that takes seconds (a bridge timing out) holds up its own handle
// only: Detect and the other handles answer meanwhile.
void tst_Library::slowTransferHoldsUpOnlyItsHandle() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    addHidBridge(m, 6, "1-3", "B1", -1, 2);
    Library library(m);
    const int32_t slow = library.openDeviceInstance("Quillon", 0);
    const int32_t other = library.openDeviceInstance("Quillon", 1);
    I2cTransfer first = record(kChip, 8);
    QCOMPARE(library.writeI2c(slow, &first), 8); // claims the address beforehand

    HeldCall stuck(m.i2c[5].duringTransfer, [&] {
        I2cTransfer transfer = record(kChip, 8);
        return library.writeI2c(slow, &transfer);
    });
    auto meanwhile = std::async(std::launch::async, [&] {
        I2cTransfer transfer = record(kChip, 2);
        uint32_t word = 0;
        return library.detectDevice(slow) == 1 && library.detectDevice(other) == 1 &&
               library.writeI2c(other, &transfer) == 2 && library.readIoPorts(other, &word) == 0;
    });
    const bool answered = meanwhile.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const int32_t slowResult = stuck.release();
    QVERIFY(stuck.inside());
    QVERIFY2(answered, "Detect and the other handle waited for the slow transfer");
    QVERIFY(meanwhile.get());
    QCOMPARE(slowResult, 8);
}

// I2C_FUNCS can be a USB control transfer with a timeout of seconds
// (i2c-tiny-usb): while an Open waits for it, Detect, transfers, the scan and
// other Opens go on.
void tst_Library::slowFunctionsQueryHoldsUpNoOtherCall() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    addHidBridge(m, 6, "1-3", "B1", -1, 2);
    Library library(m);
    const int32_t other = library.openDeviceInstance("Quillon", 1);
    QVERIFY(other != -1);

    HeldCall slow(m.i2c[5].duringFuncs, [&] { return library.openDeviceInstance("Quillon", 0); });
    auto meanwhile = std::async(std::launch::async, [&] {
        I2cTransfer transfer = record(kChip, 2);
        uint32_t word = 0;
        const int32_t second = library.openDeviceInstance("Quillon", 1);
        return library.detectDevice(other) == 1 && library.writeI2c(other, &transfer) == 2 &&
               library.readIoPorts(other, &word) == 0 && library.getDeviceCount("Quillon") == 2 &&
               second != -1 && library.closeDeviceInstance(second) == 0;
    });
    const bool answered = meanwhile.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const int32_t handle = slow.release();
    QVERIFY(slow.inside());
    QVERIFY2(answered, "calls on another handle waited for I2C_FUNCS");
    QVERIFY(meanwhile.get());
    QVERIFY(handle != -1);
    QCOMPARE(library.detectDevice(handle), 1);
}

// --- transfers ---------------------------------------------------------------

void tst_Library::transferMessage_data() {
    QTest::addColumn<bool>("isRead");
    QTest::addColumn<int>("count");

    for (const int count : {2, 4, 8, 61, 65}) {
        QTest::addRow("write %d", count) << false << count;
        QTest::addRow("read %d", count) << true << count;
    }
}

// One I2C_RDWR with one message, the record's address and byte count, the
// data as given; the result is the byte count.
void tst_Library::transferMessage() {
    QFETCH(bool, isRead);
    QFETCH(int, count);

    FakeMachine m;
    addPlainUsbBridge(m, 5, "1-2");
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
        QCOMPARE(bytes(transfer.data, count), bytes(m.i2c[5].memory.data(), count));
        // Nothing beyond the byte count, nor the header, is touched.
        QCOMPARE(bytes(transfer.data + count, QUIL_I2C_MAX_DATA - count),
                 bytes(before.data + count, QUIL_I2C_MAX_DATA - count));
    } else {
        QCOMPARE(bytes(message.bytes), bytes(before.data, count));
    }
    QCOMPARE(bytes(reinterpret_cast<const uint8_t *>(&transfer), 6),
             bytes(reinterpret_cast<const uint8_t *>(&before), 6));
    QVERIFY(callsOf(m, I2C_SLAVE_FORCE).empty());
}

// The address is claimed with I2C_SLAVE before the first transfer to it, and
// again only when it changes.
void tst_Library::claimsEachAddressOnce() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    m.i2c[5].present = {0x10, 0x20};
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QVERIFY(callsOf(m, I2C_SLAVE).empty());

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
    QCOMPARE(callsOf(m, I2C_RDWR).size(), std::size_t(12));
}

void tst_Library::transferErrors_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("result"); // what I2C_RDWR returns when it does not fail
    QTest::addColumn<QString>("message");

    QTest::newRow("ENXIO") << ENXIO << 1 << "no acknowledge: nothing answers at that address";
    QTest::newRow("EREMOTEIO") << EREMOTEIO << 1 << "no acknowledge";
    QTest::newRow("EIO") << EIO << 1 << "I/O error (some bridges report a missing acknowledge";
    QTest::newRow("ETIMEDOUT") << ETIMEDOUT << 1 << "timed out";
    QTest::newRow("EAGAIN") << EAGAIN << 1 << "bus busy or arbitration lost";
    QTest::newRow("EOPNOTSUPP") << EOPNOTSUPP << 1 << "the bridge's driver refused the transfer";
    QTest::newRow("EPROTO") << EPROTO << 1 << "Protocol error";
    QTest::newRow("no message done") << 0 << 0 << "I/O error";
}

// Every failure is -1: never a partial count, and a read leaves the data alone.
void tst_Library::transferErrors() {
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
        QCOMPARE(std::memcmp(&transfer, &before, sizeof transfer), 0);
    }
    QVERIFY2(QString::fromStdString(m.log()).contains(message), m.log().c_str());
    QCOMPARE(callsOf(m, I2C_RDWR).size(), std::size_t(2));
    QCOMPARE(library.detectDevice(handle),
             1); // a failed transfer does not mean the bridge has gone
}

void tst_Library::refusedRecords_data() {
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

void tst_Library::refusedRecords() {
    QFETCH(QString, driver);
    QFETCH(bool, isRead);
    QFETCH(int, type);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(int, result);
    QFETCH(QString, message);

    FakeMachine m;
    const std::string usb = m.addUsbDevice("1-2", "1234", "5678");
    const std::string hid =
        m.addHidDevice(m.addUsbInterface(usb, 0, "usbhid"), "0003:1234:5678.0001", "bridge", {}, {},
                       driver.toStdString());
    m.addAdapter(5, hid, "bridge");
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QVERIFY(handle != -1);

    I2cTransfer transfer = record(static_cast<uint8_t>(address), count);
    transfer.transferType = static_cast<uint8_t>(type);
    QCOMPARE(isRead ? library.readI2c(handle, &transfer) : library.writeI2c(handle, &transfer),
             result);
    QCOMPARE(callsOf(m, I2C_RDWR).size(), std::size_t(result == -1 ? 0 : 1));
    if (!message.isEmpty()) {
        QVERIFY2(QString::fromStdString(m.log()).contains(message), m.log().c_str());
    }
}

void tst_Library::addressOwnedByDriver_data() {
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

void tst_Library::addressOwnedByDriver() {
    QFETCH(QString, driver);
    QFETCH(QString, message);

    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    m.addClient(5, 0x10, driver.toStdString());
    m.i2c[5].busy = {0x10};
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    I2cTransfer transfer = record(kChip, 8);
    QCOMPARE(library.writeI2c(handle, &transfer), -1);
    QCOMPARE(library.readI2c(handle, &transfer), -1);
    QVERIFY2(QString::fromStdString(m.log()).contains(message), m.log().c_str());
    QVERIFY(callsOf(m, I2C_RDWR).empty());
    QVERIFY(callsOf(m, I2C_SLAVE_FORCE).empty());

    // Once the driver lets go, the same handle works.
    m.i2c[5].busy.clear();
    QCOMPARE(library.writeI2c(handle, &transfer), 8);
}

// --- bad calls ---------------------------------------------------------------

void tst_Library::badCalls() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    Library library(m);
    QCOMPARE(library.openDeviceInstance(nullptr, 0), -1);
    QCOMPARE(library.openDeviceInstance("quillon", 0), -1);
    QCOMPARE(library.getDeviceCount(nullptr), -1);
    QCOMPARE(library.getDeviceCount("Other"), 0);
    QCOMPARE(library.getDeviceCount("Quillon"), 1);

    // Only the low 8 bits of an instance number count.
    const int32_t handle = library.openDeviceInstance("Quillon", 0x300);
    QVERIFY(handle != -1);
    QCOMPARE(handle & 0xFFFF, 0x5100);
    const int32_t second = library.openDeviceInstance("Quillon", 0);
    QVERIFY(second != -1 && second != handle);

    I2cTransfer transfer = record(kChip, 8);
    uint32_t word = 0;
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

    char text[8];
    QCOMPARE(library.getSerialId(handle, nullptr, 8), -1);
    QCOMPARE(library.getSerialId(handle, text, 0), -1);
    QCOMPARE(library.getSerialId(handle, text, sizeof text), 0);
    QCOMPARE(QByteArray(text), QByteArray("A1"));
    QCOMPARE(library.getDeviceInfo("Quillon", 0, text, 4), 0);
    QCOMPARE(QByteArray(text), QByteArray("i2c"));
    QCOMPARE(library.getDeviceInfo("Quillon", 1, text, sizeof text), -1);
    QVERIFY(library.openDeviceBySerialId("Quillon", "A1") != -1);
    QCOMPARE(library.openDeviceBySerialId("Quillon", "nope"), -1);
    QCOMPARE(library.openDeviceBySerialId("Quillon", nullptr), -1);
    QCOMPARE(library.readDebugBuffer(handle, text, sizeof text), 0);

    QCOMPARE(library.closeDeviceInstance(handle), 0);
    QCOMPARE(library.closeDeviceInstance(second), 0);
}

QTEST_GUILESS_MAIN(tst_Library)
#include "tst_library.moc"
