// The LNC310's registers: what the write panel sends, how every byte read
// back is shown, the SP21 colour mark, and what a missing board leaves alone.
#include "fake_panel.h"
#include "lnc310_oracle.h"
#include "session.h"

#include <QLineEdit>
#include <QPalette>
#include <QtTest>

using namespace lnc310_test;

namespace {

const QString kWriteTitle = QStringLiteral(" Error calling QUIL_WriteI2C() function");
const QString kReadTitle = QStringLiteral(" Error calling QUIL_ReadI2C() function");
const QString kBoardAbsent =
    QStringLiteral("No LNC310EVAL present.  Click on 'Close Device' and connect board");

const QColor kLightRedColour(255, 128, 128);

bool isLightRed(const QWidget *box) {
    return box->palette().color(QPalette::Active, QPalette::Base) == kLightRedColour &&
           box->palette().color(QPalette::Disabled, QPalette::Base) == kLightRedColour;
}

QStringList buttonCaptions(const WindowRig &rig) {
    QStringList captions;
    forEachBit([&](int, int, const MapBit &m) { captions << rig.text(m.button); });
    return captions;
}

} // namespace

class tst_Lnc310Registers : public QObject {
    Q_OBJECT
private slots:
    // Write panel.
    void writesShadowsWithIndexBits_data();
    void writesShadowsWithIndexBits();
    void openResetsTheFourteenCaptionsOnly();
    void indexButtonsShowTheirRegister();

    // Read-back decoding.
    void decodesEveryByteOfEveryRegister_data();
    void decodesEveryByteOfEveryRegister();
    void allOnesAndFailedReadInTheWindow();
    void sp21StaysLightRed();

    // Board absent at Open.
    void boardAbsentBoxesAndCaptions_data();
    void boardAbsentBoxesAndCaptions();
};

// Clicks through the real window after an Open, then "Write I2C": the four
// data bytes of the last write.
void tst_Lnc310Registers::writesShadowsWithIndexBits_data() {
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("open values, no click") << QStringList{} << QByteArray("\x02\x20\x48\x60", 4);
    QTest::newRow("every live bit set")
        << QStringList{"cmdENT",   "cmdMSEL", "cmdTTH",  "cmdDCL", "cmdISELH",
                       "cmdISELL", "cmdEN",   "cmdVTOP", "cmdVBOT"}
        << QByteArray("\x02\x3C\x5B\x73", 4);
    QTest::newRow("ISELL ISELH DCL once")
        << QStringList{"cmdISELL", "cmdISELH", "cmdDCL"} << QByteArray("\x02\x20\x5B\x60", 4);
    QTest::newRow("ENT twice") << QStringList{"cmdENT", "cmdENT"}
                               << QByteArray("\x02\x20\x48\x60", 4);
    QTest::newRow("VSPEN cleared") << QStringList{"cmdVSPEN"} << QByteArray("\x02\x20\x40\x60", 4);
    QTest::newRow("one bit per register")
        << QStringList{"cmdTTH", "cmdISELH", "cmdVBOT"} << QByteArray("\x02\x24\x4A\x61", 4);
    // These buttons are never enabled: their clicks reach nothing.
    QTest::newRow("dead buttons") << QStringList{"cmdOLF",    "cmdOTF",    "cmdBCF",  "cmdSP21",
                                                 "cmdSP22",   "cmdSR1H",   "cmdSR2L", "Command6",
                                                 "Command13", "Command14", "cmdSR4H"}
                                  << QByteArray("\x02\x20\x48\x60", 4);
}

void tst_Lnc310Registers::writesShadowsWithIndexBits() {
    QFETCH(QStringList, clicks);
    QFETCH(QByteArray, written);

    Lnc310Rig rig;
    rig.click("cmdOpen");
    QCOMPARE(bytes(rig.adapter.lastWritten), QByteArray("\x02\x20\x48\x60", 4));
    const int writesAtOpen = rig.adapter.count(QStringLiteral("write"));

    for (const QString &name : clicks) {
        rig.click(name.toLatin1().constData());
    }
    // A click sends nothing by itself.
    QCOMPARE(rig.adapter.count(QStringLiteral("write")), writesAtOpen);

    rig.click("cmdWriteI2C");
    QCOMPARE(rig.adapter.count(QStringLiteral("write")), writesAtOpen + 1);
    QCOMPARE(bytes(rig.adapter.lastWritten), written);
    QCOMPARE(rig.messages.boxes, QStringList{});
}

// After an Open, exactly the buttons the map resets get new captions, each
// showing its bit as it goes out: OLF's button shows "1".
void tst_Lnc310Registers::openResetsTheFourteenCaptionsOnly() {
    FakeAdapterLibrary adapter;
    FakePanel panel;
    Session session(kLnc310Behaviour, adapter, panel);
    session.load();
    panel.log.clear();
    session.openClicked();

    QMap<QString, QString> set;
    for (const QString &entry : panel.log) {
        const QStringList parts = entry.split(QLatin1Char(' '));
        if (parts.size() == 3 && parts[0] == QLatin1String("text") &&
            parts[1].startsWith(QLatin1String("cmd"))) {
            set.insert(parts[1], parts[2]);
        }
    }
    QMap<QString, QString> expected;
    forEachBit([&](int, int, const MapBit &m) {
        if (m.openCaption != nullptr) {
            expected.insert(QString::fromLatin1(m.button), QString::fromLatin1(m.openCaption));
        }
    });
    QCOMPARE(expected.size(), 14);
    QCOMPARE(set, expected);
    QCOMPARE(bytes(adapter.lastWritten).at(0), '\x02');
}

// The index buttons show their register's index at load and after any Open.
void tst_Lnc310Registers::indexButtonsShowTheirRegister() {
    Lnc310Rig rig;
    const auto check = [&] {
        for (int reg = 0; reg < 4; ++reg) {
            for (int bit = 7; bit >= 5; --bit) {
                QCOMPARE(rig.text(mapBit(reg, bit).button), digit(bitOf(uint8_t(reg << 5), bit)));
            }
        }
    };
    check();
    rig.click("cmdOpen");
    check();
}

// Every value 0..255 of each register, with the other three registers holding
// the complement, so a box reading the wrong register or bit shows it.
void tst_Lnc310Registers::decodesEveryByteOfEveryRegister_data() {
    QTest::addColumn<int>("reg");
    for (int reg = 0; reg < 4; ++reg) {
        QTest::addRow("SR%d", reg + 1) << reg;
    }
}

void tst_Lnc310Registers::decodesEveryByteOfEveryRegister() {
    QFETCH(int, reg);

    FakeAdapterLibrary adapter;
    FakePanel panel;
    Session session(kLnc310Behaviour, adapter, panel);
    session.load();

    int boxesPerRead = 4;
    forEachBit([&](int, int, const MapBit &m) { boxesPerRead += m.field != nullptr ? 1 : 0; });
    QCOMPARE(boxesPerRead, 29 + 4);

    QStringList wrong;
    for (int value = 0; value <= 255; ++value) {
        std::vector<uint8_t> read(4, static_cast<uint8_t>(~value));
        read[static_cast<size_t>(reg)] = static_cast<uint8_t>(value);
        adapter.readData = read;
        panel.texts.clear();
        panel.log.clear();
        session.readClicked();

        const QString at = QStringLiteral("SR%1=%2: ").arg(reg + 1).arg(value);
        forEachBit([&](int r, int bit, const MapBit &m) {
            const QString box = QString::fromLatin1(m.box);
            if (m.field == nullptr) {
                if (panel.texts.contains(box)) {
                    wrong << at + box + QStringLiteral(" written");
                }
                return;
            }
            const QString want = digit(bitOf(read[static_cast<size_t>(r)], bit));
            if (panel.texts.value(box) != want) {
                wrong << at + box + QStringLiteral(" shows '%1'").arg(panel.texts.value(box));
            }
        });
        for (int r = 0; r < 4; ++r) {
            const QString want = QLatin1Char(' ') + QString::number(read[static_cast<size_t>(r)]);
            if (panel.texts.value(QString::fromLatin1(kByteBoxes[r])) != want) {
                wrong << at + QString::fromLatin1(kByteBoxes[r]);
            }
        }
        if (panel.texts.size() != boxesPerRead) {
            wrong << at + QStringLiteral("%1 boxes written").arg(panel.texts.size());
        }

        // Only SP21 ever colours its box, and only while it reads 1.
        const QStringList colours = panel.log.filter(QStringLiteral("background"));
        const QStringList wanted = bitOf(read[1], 0)
                                       ? QStringList{QStringLiteral("background txtSP21 8080ff")}
                                       : QStringList{};
        if (colours != wanted) {
            wrong << at + colours.join(QLatin1Char(','));
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 10).join(QLatin1Char('\n'))));
    QCOMPARE(panel.messages.size(), 0);
}

// The two extremes in the real window: all ones, then a failed read that
// delivered nothing.
void tst_Lnc310Registers::allOnesAndFailedReadInTheWindow() {
    Lnc310Rig rig;
    rig.click("cmdOpen");
    rig.adapter.readData = std::vector<uint8_t>(4, 0xFF);
    rig.tick();
    forEachBit([&](int, int, const MapBit &m) {
        QCOMPARE(rig.text(m.box), m.field != nullptr ? QStringLiteral("1") : QString());
    });
    for (const char *box : kByteBoxes) {
        QCOMPARE(rig.text(box), QStringLiteral(" 255"));
    }
    QVERIFY(isLightRed(rig.window.control("txtSP21")));

    // A read that delivered nothing shows nothing: no "0" that reads as
    // "no fault". The boxes without a field stay empty throughout.
    rig.adapter.readData = std::vector<uint8_t>{};
    rig.adapter.readResult = 0;
    rig.tick();
    QCOMPARE(rig.messages.boxes,
             QStringList{QStringLiteral("Incorrect Return value|") + kReadTitle});
    forEachBit([&](int, int, const MapBit &m) { QCOMPARE(rig.text(m.box), QString()); });
    for (const char *box : kByteBoxes) {
        QCOMPARE(rig.text(box), QString());
    }
    QVERIFY(isLightRed(rig.window.control("txtSP21")));
}

// Once SP21 has read 1 its box stays light red for good: through reads with
// the bit clear, Close and a new Open.
void tst_Lnc310Registers::sp21StaysLightRed() {
    Lnc310Rig rig;
    QWidget *sp21 = rig.window.control("txtSP21");
    const auto readSr2 = [&](uint8_t sr2) {
        rig.adapter.readData = std::vector<uint8_t>{0x02, sr2, 0x48, 0x60};
        rig.tick();
    };

    rig.click("cmdOpen");
    QVERIFY(!isLightRed(sp21));
    readSr2(0x22); // SP22 is not marked
    QCOMPARE(rig.text("txtSP22"), QStringLiteral("1"));
    QCOMPARE(rig.text("txtSP21"), QStringLiteral("0"));
    QVERIFY(!isLightRed(sp21));
    QVERIFY(!isLightRed(rig.window.control("txtSP22")));

    readSr2(0x21);
    QCOMPARE(rig.text("txtSP21"), QStringLiteral("1"));
    QVERIFY(isLightRed(sp21));
    readSr2(0x20);
    QCOMPARE(rig.text("txtSP21"), QStringLiteral("0"));
    QVERIFY(isLightRed(sp21));

    rig.click("cmdClose");
    QVERIFY(isLightRed(sp21));
    rig.adapter.readData.reset(); // the chip echoes the Open write again
    rig.click("cmdOpen");
    QCOMPARE(rig.text("DataSet2_Show"), QStringLiteral(" 32"));
    QCOMPARE(rig.text("txtSP21"), QStringLiteral("0"));
    QVERIFY(isLightRed(sp21));
    QCOMPARE(rig.messages.boxes, QStringList{});
}

// The board does not answer at Open and the read fails too: the board-absent
// box is the only one. The shadows hold the Open values
// and the captions show them, so the panel shows what the next write sends.
void tst_Lnc310Registers::boardAbsentBoxesAndCaptions_data() {
    QTest::addColumn<bool>("earlierOpen");
    QTest::newRow("first Open") << false;
    QTest::newRow("after an Open and clicks") << true;
}

void tst_Lnc310Registers::boardAbsentBoxesAndCaptions() {
    QFETCH(bool, earlierOpen);

    Lnc310Rig rig;
    if (earlierOpen) {
        rig.click("cmdOpen");
        rig.click("cmdENT");
        rig.click("cmdVSPEN");
        rig.click("cmdClose");
        QCOMPARE(rig.text("cmdENT"), QStringLiteral("1"));
    }
    rig.adapter.writeResult = -1;
    rig.adapter.readResult = -1;
    QStringList captions = buttonCaptions(rig);

    rig.click("cmdOpen");
    QCOMPARE(rig.messages.boxes, QStringList{kBoardAbsent + QLatin1Char('|') + kWriteTitle});
    forEachBit([&](int reg, int bit, const MapBit &m) {
        if (m.openCaption != nullptr) {
            QCOMPARE(rig.text(m.button), digit(bitOf(kOpenValues[size_t(reg)], bit)));
        }
    });
    int i = 0;
    forEachBit([&](int, int, const MapBit &m) {
        if (m.openCaption != nullptr) {
            captions[i] = QString::fromLatin1(m.openCaption);
        }
        ++i;
    });
    QCOMPARE(buttonCaptions(rig), captions);
    QCOMPARE(bytes(rig.adapter.lastWritten), QByteArray("\x02\x20\x48\x60", 4));
    QCOMPARE(rig.window.windowTitle(),
             QStringLiteral("LNC310 Single LNB Controller Properties  - Quillon0"));
}

QTEST_MAIN(tst_Lnc310Registers)
#include "tst_lnc310_registers.moc"
