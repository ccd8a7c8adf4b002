// What the library tells the user, and how often
// (quillon/linux/diagnostics.cpp): a note about a bus once, a failure the
// programs' polling repeats at most once a minute but again at a person's next
// Open, and the last failure kept for QUIL_ReadDebugBuffer: each handle's own,
// and why the last Open failed for handle -1.
#include "fixtures.h"
#include "library.h"

#include <QTest>

#include <cerrno>
#include <sys/stat.h>

using namespace quillon_linux;

class tst_Diagnostics : public QObject {
    Q_OBJECT

private slots:
    void excludedBusesAreExplainedOnce();
    void repeatedFailuresAreRateLimited();
    void eachOpenRoundReportsAgain();
    void debugBufferExplainsTheLastFailure();
    void eachHandleReadsItsOwnMessage();
    void handleMinusOneSaysWhyTheLastOpenFailed_data();
    void handleMinusOneSaysWhyTheLastOpenFailed();
    void handleMinusOneSaysWhyDetectFoundNothing();
};

void tst_Diagnostics::excludedBusesAreExplainedOnce() {
    FakeMachine m;
    addSmbus(m, 0);
    addGraphicsBus(m, 1);
    addCameraBridge(m, 2);
    Library library(m);
    for (int poll = 0; poll < 50; ++poll) {
        library.openDeviceInstance("Quillon", 0);
        m.advance(std::chrono::milliseconds(100));
    }
    QCOMPARE(m.countMessages("i2c-0 (\"SMBus I801 adapter at efa0\") is not a bench bridge"), 1);
    QCOMPARE(m.countMessages("i2c-1 (\"i915 gmbus dpb\") is not a bench bridge"), 1);
    QCOMPARE(m.countMessages("i2c-2 (\"usb_ljca.ljca-i2c.0-1-6:1.0-0\") is not a bench bridge"), 1);
    QCOMPARE(m.countMessages("no USB I2C bridge found"), 1);
}

void tst_Diagnostics::repeatedFailuresAreRateLimited() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    m.openErrors["/dev/i2c-5"] = EACCES;
    Library library(m);
    // A program polls every 100 ms for a minute and a half.
    for (int poll = 0; poll < 900; ++poll) {
        QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
        m.advance(std::chrono::milliseconds(100));
    }
    QCOMPARE(m.countMessages("cannot open /dev/i2c-5: Permission denied"), 2);
    QCOMPARE(m.countMessages("(599 more like this in the last 60 s)"), 1);
    char text[256] = {};
    QCOMPARE(library.readDebugBuffer(12345, text, sizeof text), -1); // no such handle
}

// A person's Open tries instances 0 to 127: that is one reason on stderr, and
// the next Open says it again, however soon. The 100 ms poll that re-opens
// one instance stays at once a minute.
void tst_Diagnostics::eachOpenRoundReportsAgain() {
    FakeMachine m;
    addSmbus(m, 0);
    const Bridge bridge = addHidBridge(m, 5, "1-2", "A1");
    m.openErrors["/dev/i2c-5"] = EACCES;
    Library library(m);
    const auto openClick = [&] {
        for (uint32_t instance = 0; instance <= 127; ++instance) {
            QCOMPARE(library.openDeviceInstance("Quillon", instance), -1);
        }
        m.advance(std::chrono::seconds(2));
    };
    openClick();
    QCOMPARE(m.countMessages("cannot open /dev/i2c-5: Permission denied"), 1);
    QCOMPARE(m.messages.size(), std::size_t(2)); // and the note about the SMBus
    openClick();
    openClick();
    QCOMPARE(m.countMessages("cannot open /dev/i2c-5: Permission denied"), 3);
    // The poll of instance 0 for half a minute: its first failure, then nothing.
    for (int poll = 0; poll < 300; ++poll) {
        QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
        m.advance(std::chrono::milliseconds(100));
    }
    QCOMPARE(m.countMessages("cannot open /dev/i2c-5: Permission denied"), 4);
    // Without any bridge, an Open says so once, and the next Open again.
    unplug(m, bridge, 5);
    openClick();
    openClick();
    QCOMPARE(m.countMessages("no USB I2C bridge found"), 2);
}

// QUIL_ReadDebugBuffer explains the last failed call; the notes about buses
// left out and bridges opened, which every scan raises again, do not push it
// out.
void tst_Diagnostics::debugBufferExplainsTheLastFailure() {
    FakeMachine m;
    addSmbus(m, 0);
    addHidBridge(m, 5, "1-2", "A1");
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    I2cTransfer transfer = record(0x11, 8); // nothing answers there
    QCOMPARE(library.writeI2c(handle, &transfer), -1);
    QVERIFY(library.openDeviceInstance("Quillon", 0) != -1);
    QCOMPARE(library.getDeviceCount("Quillon"), 1);
    char text[512] = {};
    QCOMPARE(library.readDebugBuffer(handle, text, sizeof text), 0);
    QVERIFY2(QByteArray(text).contains("write of 8 bytes at address 0x11 failed: no acknowledge"),
             text);
}

// Each handle reads the message of its own last failed call, also once its
// bridge has gone; another handle's failures and the Opens' never show there.
void tst_Diagnostics::eachHandleReadsItsOwnMessage() {
    FakeMachine m;
    const Bridge first = addHidBridge(m, 5, "1-2", "A1");
    addHidBridge(m, 6, "1-3", "B2");
    Library library(m);
    const int32_t a = library.openDeviceInstance("Quillon", 0);
    const int32_t b = library.openDeviceInstance("Quillon", 1);
    QVERIFY(a != -1 && b != -1);
    const auto textOf = [&](int32_t handle) {
        char text[512] = "untouched";
        return library.readDebugBuffer(handle, text, sizeof text) == 0 ? QByteArray(text)
                                                                       : QByteArray("(failed)");
    };
    QCOMPARE(textOf(a), QByteArray());
    I2cTransfer nobody = record(0x11, 8);
    QCOMPARE(library.writeI2c(a, &nobody), -1);
    I2cTransfer empty = record(kChip, 0);
    QCOMPARE(library.readI2c(b, &empty), -1);
    QCOMPARE(library.openDeviceInstance("Quillon", 7), -1);
    QVERIFY2(textOf(a).contains("i2c-5") && textOf(a).contains("at address 0x11 failed"),
             textOf(a));
    QVERIFY2(textOf(b).contains("i2c-6") && textOf(b).contains("byte count 0"), textOf(b));

    unplug(m, first, 5);
    QCOMPARE(library.writeI2c(a, &nobody), -1);
    QVERIFY2(textOf(a).contains("has gone"), textOf(a));
    QVERIFY2(textOf(b).contains("byte count 0"), textOf(b));
    QVERIFY2(textOf(-1).contains("no bench bridge at instance 7"), textOf(-1));
    QCOMPARE(library.closeDeviceInstance(a), 0);
    QCOMPARE(textOf(a), QByteArray("(failed)")); // closed: no handle any more
}

void tst_Diagnostics::handleMinusOneSaysWhyTheLastOpenFailed_data() {
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("open"); // "scan", "instance N" or "serial S"
    QTest::addColumn<QString>("says");

    QTest::newRow("no bridge at all")
        << "smbus"
        << "scan"
        << "no USB I2C bridge found: 1 I2C bus(es), none on a USB-to-I2C bridge";
    QTest::newRow("permission denied")
        << "eacces"
        << "instance 0"
        << "cannot open /dev/i2c-5: Permission denied (the node is 0:0, mode 0600";
    QTest::newRow("a scan past a bridge that did not open")
        << "eacces"
        << "scan"
        << "instance 0 did not open: i2c-5 (\"CP2112 SMBus Bridge on hidraw0\"): cannot open "
           "/dev/i2c-5: Permission denied";
    QTest::newRow("an instance without a bridge")
        << "bridge"
        << "instance 3"
        << "no bench bridge at instance 3; the bench bridges are instance 0 (i2c-5";
    QTest::newRow("SMBus commands only")
        << "smbus-only"
        << "instance 0"
        << "the bridge does not do plain I2C transfers, only SMBus commands";
    QTest::newRow("unknown serial")
        << "bridge"
        << "serial nope"
        << "no bench bridge has serial \"nope\"; the bench bridges have A1 (instance 0)";
    QTest::newRow("serial of a bridge that does not open")
        << "eacces"
        << "serial A1"
        << "cannot open /dev/i2c-5: Permission denied";
    QTest::newRow("wrong name") << "bridge"
                                << "name"
                                << "unknown adapter name \"quillon\"; the name is \"Quillon\"";
    QTest::newRow("the last Open succeeded") << "bridge"
                                             << "instance 0"
                                             << "";
}

// Handle -1, what a failed Open returns, reads why the last Open failed,
// written for a person: also when the repeat limit kept it off the log, and
// after a scan of every instance, the bridge's reason rather than "nothing at
// instance 127". A successful Open leaves nothing to explain.
void tst_Diagnostics::handleMinusOneSaysWhyTheLastOpenFailed() {
    QFETCH(QString, machine);
    QFETCH(QString, open);
    QFETCH(QString, says);

    FakeMachine m;
    addSmbus(m, 0);
    if (machine != "smbus") {
        addHidBridge(m, 5, "1-2", "A1");
    }
    if (machine == "eacces") {
        m.openErrors["/dev/i2c-5"] = EACCES;
        m.statusOverrides["/dev/i2c-5"] = FileStatus{S_IFCHR | 0600, 0, 0};
    } else if (machine == "smbus-only") {
        m.i2c[5].functions = 0x000E0000;
    }
    Library library(m);
    char text[1024] = "untouched";
    QCOMPARE(library.readDebugBuffer(-1, text, sizeof text), 0);
    QCOMPARE(QByteArray(text), QByteArray()); // no Open yet
    // Twice, so that the second is held back from the log.
    for (int round = 0; round < 2; ++round) {
        const QStringList words = open.split(' ');
        int32_t handle = -1;
        if (words[0] == "scan") {
            for (uint32_t instance = 0; instance <= 127 && handle == -1; ++instance) {
                handle = library.openDeviceInstance("Quillon", instance);
            }
        } else if (words[0] == "instance") {
            handle = library.openDeviceInstance("Quillon", words[1].toUInt());
        } else if (words[0] == "serial") {
            handle = library.openDeviceBySerialId("Quillon", qPrintable(words[1]));
        } else {
            handle = library.openDeviceInstance("quillon", 0);
        }
        QCOMPARE(handle == -1, !says.isEmpty());
        QCOMPARE(library.readDebugBuffer(-1, text, sizeof text), 0);
        if (says.isEmpty()) {
            QCOMPARE(QByteArray(text), QByteArray());
        } else {
            QVERIFY2(QString::fromUtf8(text).contains(says), text);
        }
    }
    QCOMPARE(library.readDebugBuffer(-1, nullptr, 16), -1);
}

// The programs close a handle whose adapter Detect finds gone, and then ask
// why with -1.
void tst_Diagnostics::handleMinusOneSaysWhyDetectFoundNothing() {
    FakeMachine m;
    const Bridge bridge = addHidBridge(m, 5, "1-2", "A1");
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QCOMPARE(library.detectDevice(handle), 1);
    unplug(m, bridge, 5);
    QCOMPARE(library.detectDevice(handle), 0);
    QCOMPARE(library.closeDeviceInstance(handle), 0);
    char text[512] = {};
    QCOMPARE(library.readDebugBuffer(-1, text, sizeof text), 0);
    QVERIFY2(QByteArray(text).contains("instance 0, i2c-5") &&
                 QByteArray(text).contains("has gone"),
             text);
    // The poll's Open then says what it finds.
    QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
    QCOMPARE(library.readDebugBuffer(-1, text, sizeof text), 0);
    QVERIFY2(QByteArray(text).contains("no USB I2C bridge found"), text);
}

QTEST_GUILESS_MAIN(tst_Diagnostics)
#include "tst_diagnostics.moc"
