// The user-space bridge protocols (quillon/linux/hid_bridge.cpp), each family
// against a fake bridge that answers its reports: the bytes of a write and a
// read as the bridge takes them, status polling while the bridge is busy, a
// missing acknowledge, a bus error, a bridge that stops answering in the
// middle of a transfer and one that has gone, the reports a register read
// costs, and the GPIO lines.
#include "fake_hid_bridges.h"

#include <QTest>

#include <cerrno>

using namespace quillon_linux;
using Way = FakeHidBridge::Way;

Q_DECLARE_METATYPE(quillon_linux::HidFamily)

class tst_HidBridge : public QObject {
    Q_OBJECT

private slots:
    void families_data();
    void registersRoundTrip();
    void registersRoundTrip_data() { families_data(); }
    void framingOfWriteAndRead_data();
    void framingOfWriteAndRead();
    void longTransfersInPieces_data() { families_data(); }
    void longTransfersInPieces();
    void busyBridgeIsPolledUntilDone_data() { families_data(); }
    void busyBridgeIsPolledUntilDone();
    void failures_data();
    void failures();
    void reportsPerRegisterRead_data();
    void reportsPerRegisterRead();
    void staleInputIsNotTakenForTheAnswer_data() { families_data(); }
    void staleInputIsNotTakenForTheAnswer();
    void gpio_data();
    void gpio();
    void familiesByUsbId();
};

void tst_HidBridge::families_data() {
    QTest::addColumn<HidFamily>("family");
    QTest::newRow("CP2112") << HidFamily::Cp2112;
    QTest::newRow("MCP2221") << HidFamily::Mcp2221;
    QTest::newRow("FT260") << HidFamily::Ft260;
}

namespace {

struct Rig {
    std::unique_ptr<FakeHidBridge> device;
    std::unique_ptr<HidBridge> bridge;
    explicit Rig(HidFamily family)
        : device(makeFakeHidBridge(family)), bridge(makeHidBridge(family, *device)) {}
};

const Bytes kRegisters{0x12, 0x20, 0x48, 0x70, 0x82, 0xA0, 0xC0, 0xE0};

} // namespace

// What the programs do: an 8-byte write at 0x10, then an 8-byte read that
// returns it, each register byte in its own register.
void tst_HidBridge::registersRoundTrip() {
    QFETCH(HidFamily, family);
    Rig rig(family);
    QVERIFY(rig.bridge->start());
    QVERIFY(rig.bridge->write(0x10, kRegisters));
    QCOMPARE(Bytes(rig.device->registers.begin(), rig.device->registers.end()), kRegisters);
    Bytes back(8);
    const HidResult read = rig.bridge->read(0x10, back);
    QVERIFY2(read, read.detail.c_str());
    QCOMPARE(back, kRegisters);
}

// The first report of a write and of a read, as each family's documents lay
// them out: the address shifted left by one on the CP2112 and the MCP2221,
// as it is on the FT260; lengths big-endian on the CP2112, little-endian on
// the others; the MCP2221's report without an id goes out after hidraw's 0.
void tst_HidBridge::framingOfWriteAndRead_data() {
    QTest::addColumn<HidFamily>("family");
    QTest::addColumn<Bytes>("writeHead");
    QTest::addColumn<Bytes>("readHead");
    QTest::newRow("CP2112") << HidFamily::Cp2112 << Bytes{0x14, 0x20, 0x03, 0xA1, 0xB2, 0xC3}
                            << Bytes{0x10, 0x20, 0x00, 0x03};
    QTest::newRow("MCP2221") << HidFamily::Mcp2221
                             << Bytes{0x00, 0x90, 0x03, 0x00, 0x20, 0xA1, 0xB2, 0xC3}
                             << Bytes{0x00, 0x91, 0x03, 0x00, 0x20};
    QTest::newRow("FT260") << HidFamily::Ft260 << Bytes{0xD0, 0x10, 0x06, 0x03, 0xA1, 0xB2, 0xC3}
                           << Bytes{0xC2, 0x10, 0x06, 0x03, 0x00};
}

void tst_HidBridge::framingOfWriteAndRead() {
    QFETCH(HidFamily, family);
    QFETCH(Bytes, writeHead);
    QFETCH(Bytes, readHead);
    Rig rig(family);
    QVERIFY(rig.bridge->write(0x10, Bytes{0xA1, 0xB2, 0xC3}));
    const Bytes written = rig.device->sent(Way::Out).front();
    QCOMPARE(Bytes(written.begin(), written.begin() + static_cast<long>(writeHead.size())),
             writeHead);
    rig.device->reports.clear();
    Bytes back(3);
    QVERIFY(rig.bridge->read(0x10, back));
    const Bytes request = rig.device->sent(Way::Out).front();
    QCOMPARE(Bytes(request.begin(), request.begin() + static_cast<long>(readHead.size())),
             readHead);
}

// 65 bytes, what a record holds, cross the bridges' 60- and 61-byte reports.
void tst_HidBridge::longTransfersInPieces() {
    QFETCH(HidFamily, family);
    Rig rig(family);
    const int longest = rig.bridge->info().maxRead;
    QCOMPARE(longest, 65);
    Bytes back(static_cast<std::size_t>(longest));
    QVERIFY(rig.bridge->read(0x10, back));
    for (std::size_t i = 0; i < back.size(); ++i) {
        QCOMPARE(back[i], rig.device->registers[i % 8]);
    }
    if (family == HidFamily::Cp2112) {
        QCOMPARE(rig.bridge->info().maxWrite, 61); // one write report
        return;
    }
    rig.device->reports.clear();
    Bytes data(65, 0xE5); // every byte for register 8
    QVERIFY(rig.bridge->write(0x10, data));
    QCOMPARE(rig.device->registers[7], 0xE5);
    const auto out = rig.device->sent(Way::Out);
    if (family == HidFamily::Ft260) {
        // START with the first 60 bytes, STOP with the last 5.
        QCOMPARE(out.size(), std::size_t(2));
        QCOMPARE(out[0][0], 0xDE);
        QCOMPARE(out[0][2], 0x02);
        QCOMPARE(out[1][0], 0xD1);
        QCOMPARE(out[1][2], 0x04);
        QCOMPARE(out[1][3], 5);
    } else {
        QCOMPARE(out[0][1], 0x90);
        QCOMPARE(out[1][1], 0x90);
        QCOMPARE(out[1][2], 65); // the whole length in every piece
    }
}

void tst_HidBridge::busyBridgeIsPolledUntilDone() {
    QFETCH(HidFamily, family);
    Rig rig(family);
    rig.device->busyPolls = 3;
    QVERIFY(rig.bridge->write(0x10, kRegisters));
    Bytes back(8);
    const HidResult read = rig.bridge->read(0x10, back);
    QVERIFY2(read, read.detail.c_str());
    QCOMPARE(back, kRegisters);
}

// Each failure as the errno i2c-dev would give, and the transfer given up
// with the bridge left ready: a read that follows at 0x10 works.
void tst_HidBridge::failures_data() {
    QTest::addColumn<HidFamily>("family");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("error");
    const struct {
        HidFamily family;
        const char *name;
    } families[] = {{HidFamily::Cp2112, "CP2112"},
                    {HidFamily::Mcp2221, "MCP2221"},
                    {HidFamily::Ft260, "FT260"}};
    for (const auto &f : families) {
        const auto row = [&](const char *fault, int error) {
            QTest::addRow("%s, %s", f.name, fault) << f.family << QString(fault) << error;
        };
        row("no acknowledge", ENXIO);
        row("bus error", f.family == HidFamily::Mcp2221 ? EIO : EAGAIN);
        row("silent after the request", ETIMEDOUT);
        row("busy for ever", ETIMEDOUT);
        row("gone", ENODEV);
    }
}

void tst_HidBridge::failures() {
    QFETCH(HidFamily, family);
    QFETCH(QString, fault);
    QFETCH(int, error);
    for (const bool isRead : {false, true}) {
        Rig rig(family);
        FakeHidBridge &device = *rig.device;
        uint8_t address = 0x10;
        if (fault == "bus error" && family == HidFamily::Mcp2221 && !isRead) {
            continue; // its status tells a write's NAK, not a bus error
        }
        if (fault == "no acknowledge") {
            address = 0x11;
        } else if (fault == "bus error") {
            device.busError = true;
        } else if (fault == "silent after the request") {
            device.answersLeft = 1; // the request is taken, nothing more is answered
        } else if (fault == "busy for ever") {
            device.busyPolls = 1000000;
        } else if (fault == "gone") {
            device.deviceError = ENODEV;
        }
        const auto started = device.now();
        Bytes data(8, 0x12);
        const HidResult result =
            isRead ? rig.bridge->read(address, data) : rig.bridge->write(address, data);
        QCOMPARE(result.error, error);
        if (isRead) {
            QCOMPARE(data, Bytes(8, 0x12)); // nothing that was not read
        }
        // A bridge that does not answer costs a bounded time.
        QVERIFY(device.now() - started <= HidBridge::kTransferTimeout + HidBridge::kAnswerTimeout);
        if (fault == "gone") {
            continue;
        }
        device.busError = false;
        device.answersLeft = -1;
        device.busyPolls = 0;
        Bytes back(8);
        const HidResult next = rig.bridge->read(0x10, back);
        QVERIFY2(next, (fault + ": " + QString::fromStdString(next.detail)).toUtf8());
        QCOMPARE(back[1], 0x20);
    }
}

// What one register read costs when all goes well, every report both ways
// (feature reports one each); the kernel drivers send as many for the same
// transfer.
void tst_HidBridge::reportsPerRegisterRead_data() {
    QTest::addColumn<HidFamily>("family");
    QTest::addColumn<int>("reads");
    QTest::addColumn<int>("writes");
    // Request, status request and response, force send and data.
    QTest::newRow("CP2112") << HidFamily::Cp2112 << 5 << 3;
    // Read command and answer, get data and answer; write: command and
    // answer, status and answer.
    QTest::newRow("MCP2221") << HidFamily::Mcp2221 << 4 << 4;
    // Request, status, data; write: data report, status.
    QTest::newRow("FT260") << HidFamily::Ft260 << 3 << 2;
}

void tst_HidBridge::reportsPerRegisterRead() {
    QFETCH(HidFamily, family);
    QFETCH(int, reads);
    QFETCH(int, writes);
    Rig rig(family);
    Bytes back(8);
    QVERIFY(rig.bridge->read(0x10, back));
    QCOMPARE(rig.device->total(), reads);
    rig.device->reports.clear();
    QVERIFY(rig.bridge->write(0x10, kRegisters));
    QCOMPARE(rig.device->total(), writes);
}

// An answer that came too late for a transfer that was given up waits in
// the node's queue: the next transfer must not take it for its own.
void tst_HidBridge::staleInputIsNotTakenForTheAnswer() {
    QFETCH(HidFamily, family);
    Rig rig(family);
    Bytes back(8);
    QVERIFY(rig.bridge->read(0x10, back));
    QVERIFY(rig.bridge->write(0x10, Bytes{0x5E}));
    rig.device->inputs.push_back(rig.device->sent(Way::In).empty()
                                     ? Bytes(64, 0)
                                     : rig.device->sent(Way::In).back()); // stale
    Bytes again(8);
    QVERIFY(rig.bridge->read(0x10, again));
    QCOMPARE(again[2], 0x5E);
}

void tst_HidBridge::gpio_data() {
    QTest::addColumn<HidFamily>("family");
    QTest::addColumn<unsigned>("lines");
    QTest::newRow("CP2112") << HidFamily::Cp2112 << 8u;
    QTest::newRow("MCP2221") << HidFamily::Mcp2221 << 4u;
    QTest::newRow("FT260: none") << HidFamily::Ft260 << 0u;
}

void tst_HidBridge::gpio() {
    QFETCH(HidFamily, family);
    QFETCH(unsigned, lines);
    Rig rig(family);
    QCOMPARE(rig.bridge->info().gpioLines, lines);
    const uint32_t all = (1u << lines) - 1;
    rig.device->gpioInputs = 0x0A;
    // Lines 0 and 1 outputs, 0 high; the rest inputs.
    QVERIFY(rig.bridge->setDirections(0x03, 0x01));
    QCOMPARE(uint32_t(rig.device->outputs()), 0x03u & all);
    uint32_t levels = 0xFFFF;
    QVERIFY(rig.bridge->readLevels(levels));
    QCOMPARE(levels, 0x09u & all); // out 1, out 0, input 0, input 1
    QVERIFY(rig.bridge->setLevels(0x02, 0x03));
    QVERIFY(rig.bridge->readLevels(levels));
    QCOMPARE(levels, 0x0Au & all);
    if (lines == 0) {
        QCOMPARE(rig.device->total(), 0); // nothing goes to a bridge without lines
    }
}

void tst_HidBridge::familiesByUsbId() {
    QCOMPARE(hidFamilyOf("10C4", "EA90")->family, HidFamily::Cp2112);
    QCOMPARE(hidFamilyOf("04d8", "00dd")->family, HidFamily::Mcp2221);
    QCOMPARE(hidFamilyOf("0403", "6030")->family, HidFamily::Ft260);
    QVERIFY(!hidFamilyOf("0403", "6001"));
}

QTEST_GUILESS_MAIN(tst_HidBridge)
#include "tst_hid_bridge.moc"
