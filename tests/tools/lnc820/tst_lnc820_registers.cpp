// The LNC820's registers (tools/lnc820/registers.cpp) driven through the
// shared session, without widgets: bit toggles, the bytes written, the
// read-back decoding over every byte value, and what Open does to the button
// captions.
#include "fake_adapter_library.h"
#include "fake_panel.h"
#include "lnc820.h"
#include "lnc820_oracle.h"
#include "session.h"

#include <QtTest>

using namespace lnc820;

namespace {

const QString kBoardAbsent =
    QStringLiteral("No LNC820EVAL present.  Click on 'Close Device' and connect board");
const QString kWriteTitle = QStringLiteral(" Error calling QUIL_WriteI2C() function");

QByteArray bytesOf(std::span<const uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

QByteArray bytesOf(const std::vector<uint8_t> &bytes) {
    return bytesOf(std::span<const uint8_t>(bytes.data(), bytes.size()));
}

// The controls whose text a setText entry of the panel log names, in order.
QStringList textsSet(const QStringList &log, const QString &prefix) {
    QStringList list;
    for (const QString &entry : log) {
        const QStringList parts = entry.split(QLatin1Char(' '));
        if (parts.size() >= 2 && parts[0] == QLatin1String("text") && parts[1].startsWith(prefix)) {
            list << parts[1] + QLatin1Char('=') + entry.section(QLatin1Char(' '), 2);
        }
    }
    return list;
}

} // namespace

class tst_Lnc820Registers : public QObject {
    Q_OBJECT

private slots:
    void loadCaptionAndShadows();
    void writeAddsIndexBits();
    void bitButtonsFollowRegisterMap_data();
    void bitButtonsFollowRegisterMap();
    void decodeFollowsRegisterMap_data();
    void decodeFollowsRegisterMap();
    void openResetsCaptionsInOrder();
    void boardAbsentStillResetsCaptions();
};

void tst_Lnc820Registers::loadCaptionAndShadows() {
    FakeAdapterLibrary adapter;
    FakePanel panel;
    Session session(kLnc820Behaviour, adapter, panel);
    session.load();
    QCOMPARE(panel.caption, QStringLiteral("LNC820 Dual LNB Controller Properties  - no device"));
    QCOMPARE(session.registerCount(), kRegisters);
    QCOMPARE(bytesOf(session.writeShadows()), bytesOf(kLoadShadows));

    session.openClicked();
    QCOMPARE(panel.caption, QStringLiteral("LNC820 Dual LNB Controller Properties  - Quillon0"));
    QCOMPARE(bytesOf(session.writeShadows()), bytesOf(kOpenShadows));
    QCOMPARE(bytesOf(adapter.lastWritten), bytesOf(kOpenBytes));
    QVERIFY(panel.messages.isEmpty());
}

// With every shadow 0 the eight bytes carry nothing but their index bits.
void tst_Lnc820Registers::writeAddsIndexBits() {
    FakeAdapterLibrary adapter;
    FakePanel panel;
    Session session(kLnc820Behaviour, adapter, panel);
    session.load();
    for (int reg = 0; reg < kRegisters; ++reg) {
        session.setWriteShadow(reg, 0);
    }
    session.writeClicked();
    const AdapterCall &write = adapter.last(QStringLiteral("write"));
    QCOMPARE(write.record[1], uint8_t{0x10}); // slave address
    QCOMPARE(write.record[4], uint8_t{8});    // byte count
    for (int reg = 0; reg < kRegisters; ++reg) {
        QCOMPARE(write.record[6 + static_cast<size_t>(reg)], indexBits(reg));
    }
    QCOMPARE(session.writeResult(), 8);
}

// Every one of the 64 buttons of the write panel, by its place in the
// register map: a button with a click action flips exactly its own bit, the
// others change nothing.
void tst_Lnc820Registers::bitButtonsFollowRegisterMap_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("bit");
    QTest::addColumn<bool>("toggles");
    for (int reg = 0; reg < kRegisters; ++reg) {
        for (int bit = 7; bit >= 0; --bit) {
            const QString button = buttonName(field(reg, bit));
            QTest::newRow(qPrintable(button))
                << button << reg << bit << !kHandlerlessButtons.contains(button);
        }
    }
}

void tst_Lnc820Registers::bitButtonsFollowRegisterMap() {
    QFETCH(QString, button);
    QFETCH(int, reg);
    QFETCH(int, bit);
    QFETCH(bool, toggles);
    FakeAdapterLibrary adapter;
    FakePanel panel;
    Session session(kLnc820Behaviour, adapter, panel);
    session.load();
    // A pattern in every shadow, so a stray bit in any register shows.
    std::array<uint8_t, kRegisters> shadows{};
    for (int r = 0; r < kRegisters; ++r) {
        shadows[static_cast<size_t>(r)] = static_cast<uint8_t>(0x5A ^ (r * 0x11));
        session.setWriteShadow(r, shadows[static_cast<size_t>(r)]);
    }
    const uint8_t mask = static_cast<uint8_t>(1u << bit);
    const QByteArray name = button.toLatin1();

    // "0" -> "1" sets the bit, "1" -> "0" clears it.
    panel.texts[button] = QStringLiteral("0");
    for (const QString &caption : {QStringLiteral("1"), QStringLiteral("0")}) {
        session.bitClicked(name.constData());
        if (toggles) {
            QCOMPARE(panel.texts[button], caption);
            auto &byte = shadows[static_cast<size_t>(reg)];
            byte = caption == QLatin1String("1") ? static_cast<uint8_t>(byte | mask)
                                                 : static_cast<uint8_t>(byte & ~mask);
        } else {
            QCOMPARE(panel.texts[button], QStringLiteral("0"));
        }
        QCOMPARE(bytesOf(session.writeShadows()), bytesOf(shadows));
    }
    // Nothing goes to the chip until Write I2C.
    QCOMPARE(adapter.count(QStringLiteral("write")), 0);
}

// Every byte value of every register through the decoding, checked bit by bit
// against the register map: bit b of SRn shows in "txt" + its field name,
// except the four boxes that are never written; the byte boxes show the byte
// in decimal after one blank; only the two spare bit-0 boxes are coloured.
void tst_Lnc820Registers::decodeFollowsRegisterMap_data() {
    QTest::addColumn<int>("reg");
    for (int reg = 0; reg < kRegisters; ++reg) {
        QTest::newRow(qPrintable(QStringLiteral("SR%1").arg(reg + 1))) << reg;
    }
}

void tst_Lnc820Registers::decodeFollowsRegisterMap() {
    QFETCH(int, reg);
    for (int value = 0; value < 256; ++value) {
        // The register under test holds the value; the others hold other
        // values, so a box reading the wrong register shows.
        std::vector<uint8_t> bytes(kRegisters);
        for (int r = 0; r < kRegisters; ++r) {
            bytes[static_cast<size_t>(r)] =
                static_cast<uint8_t>(r == reg ? value : (value * 7 + 61 * r + 13) & 0xFF);
        }

        FakeAdapterLibrary adapter;
        adapter.readData = bytes;
        FakePanel panel;
        Session session(kLnc820Behaviour, adapter, panel);
        session.load();
        panel.log.clear();
        session.readClicked();
        QVERIFY(panel.messages.isEmpty());
        QCOMPARE(bytesOf(session.readBack()), bytesOf(bytes));

        QStringList expectedOrder;
        QHash<QString, DesignColour> expectedColours;
        for (int r = 0; r < kRegisters; ++r) {
            const uint8_t byte = bytes[static_cast<size_t>(r)];
            for (int bit = 0; bit < 8; ++bit) {
                const QString box = boxName(field(r, bit));
                const bool set = (byte >> bit & 1) != 0;
                if (kUnshownBoxes.contains(box)) {
                    QVERIFY2(!panel.texts.contains(box), qPrintable(box));
                    continue;
                }
                const QString text = set ? QStringLiteral("1") : QStringLiteral("0");
                QVERIFY2(panel.texts.value(box) == text,
                         qPrintable(QStringLiteral("%1 for SR%2 = %3: %4")
                                        .arg(box)
                                        .arg(r + 1)
                                        .arg(byte)
                                        .arg(panel.texts.value(box))));
                expectedOrder << box + QLatin1Char('=') + text;
                if (set && kMarkedBoxes.contains(box)) {
                    expectedColours.insert(box, kLightRed);
                }
            }
        }
        for (int r = 0; r < kRegisters; ++r) {
            const QString text = QStringLiteral(" %1").arg(bytes[static_cast<size_t>(r)]);
            QCOMPARE(panel.texts.value(byteBoxName(r)), text);
            expectedOrder << byteBoxName(r) + QLatin1Char('=') + text;
        }
        // 60 bit boxes, SR1 to SR8 and bit 0 to bit 7 within, then the 8
        // byte boxes; nothing else.
        QCOMPARE(textsSet(panel.log, QString()), expectedOrder);
        QCOMPARE(panel.backgrounds, expectedColours);
    }
}

// After an Open: 30 captions, every channel-1 field button first, then
// channel 2 in the same order. Each shows its bit of the Open shadow.
void tst_Lnc820Registers::openResetsCaptionsInOrder() {
    const QStringList channel1{"OTF",   "CABF",  "OUVF",  "OLF",   "ENT", "MSEL", "TTH", "DCL",
                               "VSPEN", "ISELL", "ISELH", "ISELR", "EN",  "VBOT", "VTOP"};
    QStringList expected;
    for (const QString &suffix : {QString(), QStringLiteral("2")}) {
        for (const QString &name : channel1) {
            const QString f = name + suffix;
            int reg = -1, bit = -1;
            for (int r = 0; r < kRegisters; ++r) {
                for (int b = 0; b < 8; ++b) {
                    if (field(r, b) == f) {
                        reg = r;
                        bit = b;
                    }
                }
            }
            QVERIFY2(reg >= 0, qPrintable(f));
            const bool set = (kOpenShadows[static_cast<size_t>(reg)] >> bit & 1) != 0;
            expected << buttonName(f) + QLatin1Char('=') + (set ? "1" : "0");
        }
    }

    FakeAdapterLibrary adapter;
    FakePanel panel;
    Session session(kLnc820Behaviour, adapter, panel);
    session.load();
    session.openClicked();
    QCOMPARE(textsSet(panel.log, QStringLiteral("cmd")), expected);
    QCOMPARE(textsSet(panel.log, QStringLiteral("Command")), QStringList());

    // A second Open resets them again, the same way.
    panel.log.clear();
    session.closeClicked();
    session.openClicked();
    QCOMPARE(textsSet(panel.log, QStringLiteral("cmd")), expected);

    // The same when the board does not answer: the shadows hold the Open
    // values all the same.
    FakeAdapterLibrary absent;
    absent.writeResult = -1;
    FakePanel absentPanel;
    Session absentSession(kLnc820Behaviour, absent, absentPanel);
    absentSession.load();
    absentSession.openClicked();
    QCOMPARE(textsSet(absentPanel.log, QStringLiteral("cmd")), expected);
}

// The chip does not answer the first write: the shadows hold the Open values,
// the captions show them before the board-absent message names the LNC820
// board, and the index-bit buttons are not touched.
void tst_Lnc820Registers::boardAbsentStillResetsCaptions() {
    FakeAdapterLibrary adapter;
    adapter.writeResult = -1;
    FakePanel panel;
    Session session(kLnc820Behaviour, adapter, panel);
    session.load();
    session.openClicked();
    QCOMPARE(textsSet(panel.log, QStringLiteral("Command")), QStringList());
    for (const QString &button : indexBitButtons()) {
        QVERIFY2(!panel.texts.contains(button), qPrintable(button));
    }
    const qsizetype lastCaption = panel.log.lastIndexOf(QRegularExpression("text cmd.*"));
    const qsizetype box = panel.log.indexOf(QStringLiteral("message ") + kBoardAbsent);
    QVERIFY(lastCaption >= 0 && lastCaption < box);
    QCOMPARE(bytesOf(session.writeShadows()), bytesOf(kOpenShadows));
    QCOMPARE(panel.messageTexts(), QStringList{kBoardAbsent + QLatin1Char('|') + kWriteTitle});
    QCOMPARE(panel.caption, QStringLiteral("LNC820 Dual LNB Controller Properties  - Quillon0"));
}

QTEST_GUILESS_MAIN(tst_Lnc820Registers)
#include "tst_lnc820_registers.moc"
