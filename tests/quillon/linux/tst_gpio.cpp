// The port commands on the bridge's GPIO lines (quillon/linux/gpio.cpp): the
// port word as line requests, what the programs send, directions and the
// latch, failures, and the check that the chip opened is the bridge's.
#include "fixtures.h"
#include "gpio.h"
#include "library.h"

#include <QList>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace quillon_linux;

class tst_Gpio : public QObject {
    Q_OBJECT

private slots:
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
    void gpioChipIdentity_data();
    void gpioChipIdentity();
};

void tst_Gpio::portWordMapping_data() {
    QTest::addColumn<unsigned>("lines");
    QTest::addColumn<quint32>("config");
    QTest::addColumn<quint32>("latch");
    QTest::addColumn<unsigned>("requested");
    QTest::addColumn<quint32>("outputs");

    QTest::newRow("8 lines, 0xF00FF") << 8u << 0xF00FFu << 0u << 8u << 0xFFu;
    QTest::newRow("4 lines, 0xF00FF") << 4u << 0xF00FFu << 0u << 4u << 0x0Fu;
    QTest::newRow("32 lines, 0xF00FF") << 32u << 0xF00FFu << 0x12345u << 32u << 0xF00FFu;
    QTest::newRow("40 lines: the first 32") << 40u << 0xFFFFFFFFu << 0u << 32u << 0xFFFFFFFFu;
    QTest::newRow("8 lines, all inputs") << 8u << 0u << 0xFFu << 8u << 0u;
    QTest::newRow("8 lines, lines 0-3 out") << 8u << 0x0Fu << 0x0Au << 8u << 0x0Fu;
}

void tst_Gpio::portWordMapping() {
    QFETCH(unsigned, lines);
    QFETCH(quint32, config);
    QFETCH(quint32, latch);
    QFETCH(unsigned, requested);
    QFETCH(quint32, outputs);

    const gpio_v2_line_request request = portLineRequest(lines, config, latch);
    QCOMPARE(request.num_lines, requested);
    for (unsigned i = 0; i < requested; ++i) {
        QCOMPARE(request.offsets[i], i);
    }
    QCOMPARE(QByteArray(request.consumer), QByteArray("quillon"));
    QCOMPARE(request.config.flags, uint64_t(GPIO_V2_LINE_FLAG_INPUT));
    if (outputs == 0) {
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
    QCOMPARE(portLineMask(lines), lines >= 32 ? 0xFFFFFFFFu : (1u << lines) - 1u);

    // Without a configuration word, no direction is set.
    const gpio_v2_line_request asIs = portLineRequest(lines, std::nullopt, latch);
    QCOMPARE(asIs.num_lines, requested);
    QCOMPARE(asIs.config.flags, uint64_t(0));
    QCOMPARE(asIs.config.num_attrs, 0u);
}

void tst_Gpio::portCommandsOfThePrograms_data() {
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
void tst_Gpio::portCommandsOfThePrograms() {
    QFETCH(unsigned, lines);
    QFETCH(QList<quint64>, sets);
    QFETCH(quint32, read);

    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1", 3);
    m.gpio[3].lines = lines;
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QCOMPARE(library.configIoPorts(handle, 0xF00FF), 0);
    QCOMPARE(m.lineRequests.size(), std::size_t(1));
    QCOMPARE(m.lineRequests[0].num_lines, lines);
    QCOMPARE(m.lineRequests[0].config.attrs[0].mask, uint64_t(0xF00FFu & portLineMask(lines)));

    QCOMPARE(library.writeIoPorts(handle, 0xFFFFFFFF, 0xFFFFFFFF), 0);
    QCOMPARE(library.writeIoPorts(handle, 0, 0xFFFFFFFF), 0);
    QCOMPARE(library.writeIoPorts(handle, 0xFFFF8000, 0xFFFF8100), 0);
    QList<quint64> seen;
    for (const auto &values : m.setValues) {
        seen << values.bits << values.mask;
    }
    QCOMPARE(seen, sets);

    uint32_t word = 0xDEADBEEF;
    QCOMPARE(library.readIoPorts(handle, &word), 0);
    QCOMPARE(word, read);
    uint32_t config = 0;
    QCOMPARE(library.getIoConfig(handle, &config), 0);
    QCOMPARE(config, 0xF00FFu);
}

// Inputs read the pins, outputs what they drive; writes to input lines wait
// in the latch until the line becomes an output.
void tst_Gpio::portInputsAndOutputs() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1", 3);
    m.gpio[3].levels = 0xA0; // pins 5 and 7 pulled high outside
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);

    QCOMPARE(library.configIoPorts(handle, 0x0F), 0); // lines 0-3 out, 4-7 in
    QCOMPARE(library.writeIoPorts(handle, 0x35, 0xFF), 0);
    QCOMPARE(m.setValues.back().bits, uint64_t(0x05));
    QCOMPARE(m.setValues.back().mask, uint64_t(0x0F));
    uint32_t word = 0;
    QCOMPARE(library.readIoPorts(handle, &word), 0);
    QCOMPARE(word, 0xA5u);

    // Line 4 becomes an output and drives its latch bit (1) at once.
    QCOMPARE(library.configIoPorts(handle, 0x1F), 0);
    QCOMPARE(m.lineRequests.size(), std::size_t(1)); // the same lines, configured anew
    QCOMPARE(m.lineConfigs.back().attrs[1].attr.values, uint64_t(0x15));
    QCOMPARE(library.readIoPorts(handle, &word), 0);
    QCOMPARE(word, 0xB5u);
    QCOMPARE(m.openFds().size(), std::size_t(2)); // the bus and one line request
}

void tst_Gpio::portReadBeforeConfig() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1", 3);
    m.gpio[3].levels = 0x3C;
    m.gpio[3].outputs = 0x01; // left an output by someone before
    m.gpio[3].driven = 0x01;
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);

    QCOMPARE(library.writeIoPorts(handle, 0xFF, 0xFF), 0); // only the latch
    QVERIFY(m.setValues.empty());
    uint32_t word = 0;
    QCOMPARE(library.readIoPorts(handle, &word), 0);
    QCOMPARE(word, 0x3Du);
    QCOMPARE(m.lineRequests.size(), std::size_t(1));
    QCOMPARE(m.lineRequests[0].config.flags, uint64_t(0));
    QCOMPARE(m.gpio[3].outputs, uint64_t(0x01)); // directions untouched
}

void tst_Gpio::portWithoutGpioChip() {
    FakeMachine m;
    addPlainUsbBridge(m, 5, "1-2");
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QCOMPARE(library.configIoPorts(handle, 0xF00FF), 0);
    QCOMPARE(library.writeIoPorts(handle, 0xFFFFFFFF, 0xFFFFFFFF), 0);
    uint32_t word = 0xDEADBEEF;
    QCOMPARE(library.readIoPorts(handle, &word), 0);
    QCOMPARE(word, 0u);
    QCOMPARE(library.readIoPorts(handle, nullptr), -1);
    QCOMPARE(m.opened.size(), std::size_t(1)); // only /dev/i2c-5
    QVERIFY(m.lineRequests.empty());
}

void tst_Gpio::portFailures() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1", 3);
    m.openErrors["/dev/gpiochip3"] = EACCES;
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QCOMPARE(library.configIoPorts(handle, 0xFF), -1);
    uint32_t word = 0;
    QCOMPARE(library.readIoPorts(handle, &word), -1);
    QVERIFY2(QString::fromStdString(m.log()).contains(
                 "cannot open /dev/gpiochip3: Permission denied (the node is"),
             m.log().c_str());
    // I2C still works.
    I2cTransfer transfer = record(kChip, 2);
    QCOMPARE(library.writeI2c(handle, &transfer), 2);
}

void tst_Gpio::portReconfigurationFailsWhole_data() {
    QTest::addColumn<bool>("first"); // the first configuration fails, not a later one

    QTest::newRow("first configuration refused") << true;
    QTest::newRow("new configuration refused") << false;
}

// A configuration the chip refuses changes nothing: the lines held stay held
// with their directions, the word stays the old one; with no lines held, a
// write fails instead of doing nothing.
void tst_Gpio::portReconfigurationFailsWhole() {
    QFETCH(bool, first);

    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1", 3);
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    uint32_t config = 0xDEAD;
    if (first) {
        m.gpio[3].requestError = EBUSY;
        QCOMPARE(library.configIoPorts(handle, 0x0F), -1);
        QCOMPARE(library.getIoConfig(handle, &config), 0);
        QCOMPARE(config, 0u);
        QCOMPARE(library.writeIoPorts(handle, 0xFF, 0xFF), -1);
        QVERIFY2(QString::fromStdString(m.log()).contains("the port write was not done"),
                 m.log().c_str());
        QVERIFY(m.setValues.empty());
        QCOMPARE(m.openFds().size(), std::size_t(1)); // the bus only
        return;
    }
    QCOMPARE(library.configIoPorts(handle, 0x0F), 0);
    m.gpio[3].setConfigError = EBUSY;
    QCOMPARE(library.configIoPorts(handle, 0xF0), -1);
    QVERIFY2(QString::fromStdString(m.log()).contains("Another program or a kernel driver holds"),
             m.log().c_str());
    QCOMPARE(library.getIoConfig(handle, &config), 0);
    QCOMPARE(config, 0x0Fu);
    QCOMPARE(m.lineRequests.size(), std::size_t(1)); // never given back and asked for again
    QCOMPARE(m.openFds().size(), std::size_t(2));
    QCOMPARE(m.gpio[3].outputs, uint64_t(0x0F));
    QCOMPARE(library.writeIoPorts(handle, 0xFF, 0xFF), 0);
    QCOMPARE(m.setValues.back().mask, uint64_t(0x0F));
    QCOMPARE(m.gpio[3].driven, uint64_t(0x0F));
}

void tst_Gpio::gpioChipIdentity_data() {
    QTest::addColumn<QString>("change");

    QTest::newRow("chip number taken by the chipset's chip") << "swap";
    QTest::newRow("node is another gpiochip") << "minor";
}

// The gpiochip opened is the one found under the bridge: the node is the
// chip's character device and the chip is still under the bridge, not just a
// chip of the same name.
void tst_Gpio::gpioChipIdentity() {
    QFETCH(QString, change);

    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1", 3);
    if (change == "swap") {
        m.duringOpen = [&m](const std::string &path) {
            if (path == "/dev/gpiochip3" && m.exists("/sys/bus/gpio/devices/gpiochip3/dev")) {
                m.removeGpioChip(3);
                m.addGpioChip(3, "/sys/devices/pci0000:00/0000:00:1f.4", 32);
            }
        };
    } else {
        m.fstatOverrides["/dev/gpiochip3"] = FileStatus{S_IFCHR | 0660, 0, 0, makedev(254, 9)};
    }
    Library library(m);
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    QCOMPARE(library.configIoPorts(handle, 0xFF), -1);
    QVERIFY(m.lineRequests.empty());
    QVERIFY2(QString::fromStdString(m.log()).contains(
                 "/dev/gpiochip3 is no longer the bridge's GPIO chip"),
             m.log().c_str());
    QCOMPARE(m.openFds().size(), std::size_t(1)); // the bus only
}

QTEST_GUILESS_MAIN(tst_Gpio)
#include "tst_gpio.moc"
