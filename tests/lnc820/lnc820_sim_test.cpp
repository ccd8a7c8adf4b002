// The real lnc820_i2c window against the simulated adapter library, bound at
// run time the way the program binds it: Open, a bit flipped and written,
// and the next poll showing the chip's registers.
#include "lnc820.h"
#include "lnc820_chip.h"
#include "message_box.h"
#include "message_recorder.h"
#include "quillon_library.h"
#include "tool_window.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace lnc820;

class Lnc820SimTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void openToggleWriteAndReadBack();
};

void Lnc820SimTest::initTestCase() {
    // The simulated board with its default settings: one adapter at
    // instance 0, the chip answering.
    for (const char *name :
         {"QUILLON_SIM_CONFIG", "QUILLON_SIM_INSTANCES", "QUILLON_SIM_BOARD",
          "QUILLON_SIM_UNPLUG_AFTER", "QUILLON_SIM_REPLUG_AFTER", "QUILLON_SIM_SHORT_READ",
          "QUILLON_SIM_STATUS", "QUILLON_SIM_CHIP", "QUILLON_SIM_TRACE"})
        qunsetenv(name);
}

void Lnc820SimTest::openToggleWriteAndReadBack() {
    MessageRecorder recorder;
    const QStringList &messages = recorder.boxes;
    QStringList fatal;
    QuillonLibrary library(
        [&](const QString &title, const QString &text) { fatal << title + text; },
        {QStringLiteral(QUILLON_SIM_PATH)});
    {
        ToolWindow window(kLnc820, library);
        window.setEndProgram([] {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto button = [&](const char *name) {
            return window.findChild<QPushButton *>(QString::fromLatin1(name));
        };
        const auto text = [&](const QString &name) {
            auto *box = window.findChild<QLineEdit *>(name);
            return box != nullptr ? box->text() : QStringLiteral("<missing>");
        };
        // Every bit box and byte box against the register bytes.
        const auto showsRegisters = [&](const std::array<uint8_t, kRegisters> &bytes) {
            for (int reg = 0; reg < kRegisters; ++reg) {
                const uint8_t byte = bytes[static_cast<size_t>(reg)];
                QCOMPARE(text(byteBoxName(reg)), QStringLiteral(" %1").arg(byte));
                for (int bit = 0; bit < 8; ++bit) {
                    const QString box = boxName(field(reg, bit));
                    if (kUnshownBoxes.contains(box))
                        continue;
                    QVERIFY2(text(box) == QString::number(byte >> bit & 1), qPrintable(box));
                }
            }
        };

        QTest::mouseClick(button("cmdOpen"), Qt::LeftButton);
        window.detectTimer().stop(); // the test ticks by hand
        QVERIFY2(fatal.isEmpty(), qPrintable(fatal.join(QLatin1Char('\n'))));
        QCOMPARE(messages, QStringList());
        QCOMPARE(window.windowTitle(),
                 QStringLiteral("LNC820 Dual LNB Controller Properties  - Quillon0"));
        QVERIFY(!library.loadedFrom().isEmpty());
        // The board reads the Open defaults back unchanged.
        showsRegisters(kOpenBytes);

        // DCL (SR3 bit 4) and EN2 (SR8 bit 4) set, then written.
        QTest::mouseClick(button("cmdDCL"), Qt::LeftButton);
        QTest::mouseClick(button("cmdEN2"), Qt::LeftButton);
        QCOMPARE(button("cmdDCL")->text(), QStringLiteral("1"));
        QCOMPARE(button("cmdEN2")->text(), QStringLiteral("1"));
        QCOMPARE(text(QStringLiteral("txtDCL")), QStringLiteral("0")); // not written yet
        QTest::mouseClick(button("cmdWriteI2C"), Qt::LeftButton);
        QCOMPARE(window.session().writeResult(), 8);

        window.session().tick();
        std::array<uint8_t, kRegisters> expected = kOpenBytes;
        expected[2] |= 0x10;
        expected[7] |= 0x10;
        showsRegisters(expected);
        QCOMPARE(text(QStringLiteral("txtDCL")), QStringLiteral("1"));
        QCOMPARE(text(QStringLiteral("Dataset3_Show")), QStringLiteral(" 92"));
        QCOMPARE(text(QStringLiteral("Dataset8_Show")), QStringLiteral(" 240"));
        QCOMPARE(messages, QStringList());

        QTest::mouseClick(button("cmdClose"), Qt::LeftButton);
        QCOMPARE(window.session().handle(), -1);
    }
}

QTEST_MAIN(Lnc820SimTest)
#include "lnc820_sim_test.moc"
