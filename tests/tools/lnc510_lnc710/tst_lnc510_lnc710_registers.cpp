// The registers of both programs (tools/lnc510_lnc710/registers.cpp): the
// read-back decoding, over every value of both registers, held against the
// register map.
#include "fake_adapter_library.h"
#include "fake_panel.h"
#include "lnc510_lnc710_oracle.h"
#include "session.h"

#include <QtTest>

class tst_Lnc510Lnc710Registers : public QObject {
    Q_OBJECT
private slots:
    void everyByteValue_data();
    void everyByteValue();
    void failedReadShowsNothing_data();
    void failedReadShowsNothing();
};

void tst_Lnc510Lnc710Registers::everyByteValue_data() {
    QTest::addColumn<QString>("tool");
    for (const QString &name : kToolNames) {
        QTest::newRow(qPrintable(name)) << name;
    }
}

// Each read puts v into SR1 and a different permutation of 0..255 into SR2,
// so both registers take every value and their bits vary independently.
void tst_Lnc510Lnc710Registers::everyByteValue() {
    QFETCH(QString, tool);
    const bool revA = isRevA(tool);
    FakeAdapterLibrary adapter;
    FakePanel panel;
    Session session(toolNamed(tool), adapter, panel);
    session.load();

    for (int v = 0; v < 256; ++v) {
        const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(v),
                                           static_cast<uint8_t>((v * 7 + 0x35) & 0xFF)};
        adapter.readData = std::vector<uint8_t>(bytes.begin(), bytes.end());
        panel.log.clear();
        panel.texts.clear();
        panel.backgrounds.clear();
        session.readClicked();
        const QString where = QStringLiteral("SR1=0x%1 SR2=0x%2")
                                  .arg(bytes[0], 2, 16, QLatin1Char('0'))
                                  .arg(bytes[1], 2, 16, QLatin1Char('0'));

        QCOMPARE(panel.messages.size(), 0);
        int textsWritten = 0;
        int recolouredBoxes = 0;
        for (const QString &entry : std::as_const(panel.log)) {
            textsWritten += entry.startsWith(QStringLiteral("text ")) ? 1 : 0;
        }
        // Sixteen bit boxes and two byte boxes, each written once.
        QVERIFY2(textsWritten == 18, qPrintable(where));

        for (int reg = 0; reg < 2; ++reg) {
            for (int bit = 7; bit >= 0; --bit) {
                const QString box = bitBoxOf(reg, bit);
                const bool set = ((bytes[static_cast<size_t>(reg)] >> bit) & 1) != 0;
                const bool shown = !(revA && isSr2ControlField(reg, bit));
                const QString expected = set && shown ? QStringLiteral("1") : QStringLiteral("0");
                QVERIFY2(panel.texts.value(box) == expected,
                         qPrintable(where + QLatin1Char(' ') + box + QStringLiteral(" shows ") +
                                    panel.texts.value(box)));
                // Rev.A gives a flag's box the window background whenever the
                // flag reads 1; no other colour changes in a decode.
                const bool recoloured = revA && isFlag(reg, bit) && set;
                QVERIFY2(panel.backgrounds.contains(box) == recoloured,
                         qPrintable(where + QLatin1Char(' ') + box));
                recolouredBoxes += recoloured ? 1 : 0;
                if (recoloured) {
                    QCOMPARE(panel.backgrounds.value(box), kSystemWindowBackground);
                }
            }
        }
        QCOMPARE(panel.backgrounds.size(), recolouredBoxes);
        QCOMPARE(panel.texts.value(QStringLiteral("DataSet1_Show")),
                 QLatin1Char(' ') + QString::number(bytes[0]));
        QCOMPARE(panel.texts.value(QStringLiteral("DataSet2_Show")),
                 QLatin1Char(' ') + QString::number(bytes[1]));
    }
}

void tst_Lnc510Lnc710Registers::failedReadShowsNothing_data() {
    everyByteValue_data();
}

// A read the library answered with nothing: every box empty, the index
// boxes included, already while its message waits for OK: nothing was read,
// so nothing shows.
void tst_Lnc510Lnc710Registers::failedReadShowsNothing() {
    QFETCH(QString, tool);
    FakeAdapterLibrary adapter;
    FakePanel panel;
    Session session(toolNamed(tool), adapter, panel);
    session.load();
    QStringList boxes{QStringLiteral("DataSet1_Show"), QStringLiteral("DataSet2_Show")};
    for (int reg = 0; reg < 2; ++reg) {
        for (int bit = 7; bit >= 0; --bit) {
            boxes << bitBoxOf(reg, bit);
        }
    }
    for (const QString &box : boxes) {
        panel.texts[box] = QStringLiteral("0"); // as the design shows them
    }
    adapter.readData = std::vector<uint8_t>{};
    adapter.readResult = 0;
    QStringList shownWhileWaiting;
    panel.onMessage = [&] {
        for (const QString &box : boxes) {
            if (!panel.texts.value(box).isEmpty()) {
                shownWhileWaiting << box;
            }
        }
    };
    session.readClicked();

    QCOMPARE(panel.messageTexts(),
             QStringList{
                 QStringLiteral("Incorrect Return value| Error calling QUIL_ReadI2C() function")});
    QCOMPARE(shownWhileWaiting, QStringList());
    for (const QString &box : boxes) {
        QCOMPARE(panel.texts.value(box), QString());
    }
    QVERIFY(panel.backgrounds.isEmpty());
}

QTEST_GUILESS_MAIN(tst_Lnc510Lnc710Registers)
#include "tst_lnc510_lnc710_registers.moc"
