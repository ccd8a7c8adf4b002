// What the library tells the user, and how often
// (quillon/linux/diagnostics.cpp): a note about a bus once, a failure the
// programs' polling repeats at most once a minute, and the last failure kept
// for QUIL_ReadDebugBuffer.
#include "fixtures.h"
#include "library.h"

#include <QTest>

#include <cerrno>

using namespace quillon_linux;

class tst_Diagnostics : public QObject {
    Q_OBJECT

private slots:
    void excludedBusesAreExplainedOnce();
    void repeatedFailuresAreRateLimited();
    void debugBufferExplainsTheLastFailure();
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

QTEST_GUILESS_MAIN(tst_Diagnostics)
#include "tst_diagnostics.moc"
