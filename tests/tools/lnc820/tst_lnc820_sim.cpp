// The real lnc820_i2c window against the simulated adapter library, bound at
// run time the way the program binds it: Open, a bit flipped and written,
// and the next poll showing the chip's registers.
#include "lnc820.h"
#include "lnc820_oracle.h"
#include "message_box.h"
#include "message_recorder.h"
#include "sim_library.h"
#include "sim_settings.h"
#include "tool_window.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace lnc820;

class tst_Lnc820Sim : public QObject {
    Q_OBJECT

private slots:
    void openToggleWriteAndReadBack();
    void statusFlagsShowInTheReadBack();
    void anUnplugIsToldWithItsReasonOverEmptyBoxes();
};

void tst_Lnc820Sim::openToggleWriteAndReadBack() {
    // The simulated board with its default settings: one adapter at
    // instance 0, the chip answering.
    USE_SIM_SETTINGS();
    MessageRecorder recorder;
    const QStringList &messages = recorder.boxes;
    SimLibrary sim;
    {
        ToolWindow window(kLnc820Tool, sim.library);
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
                    if (kUnshownBoxes.contains(box)) {
                        continue;
                    }
                    QVERIFY2(text(box) == QString::number(byte >> bit & 1), qPrintable(box));
                }
            }
        };

        QTest::mouseClick(button("cmdOpen"), Qt::LeftButton);
        window.detectTimer().stop(); // the test ticks by hand
        QVERIFY2(sim.fatal.isEmpty(), qPrintable(sim.fatal.join(QLatin1Char('\n'))));
        QCOMPARE(messages, QStringList());
        QCOMPARE(window.windowTitle(),
                 QStringLiteral("LNC820 Dual LNB Controller Properties  - Quillon0"));
        QVERIFY(!sim.library.loadedFrom().isEmpty());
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

void tst_Lnc820Sim::statusFlagsShowInTheReadBack() {
    // The board reports every SR1 flag, and the spare bits of both channels.
    USE_SIM_SETTINGS({"QUILLON_SIM_STATUS", "SR1=0x1F,SR2=0x01,SR6=0x03"});
    MessageRecorder recorder;
    SimLibrary sim;
    ToolWindow window(kLnc820Tool, sim.library);
    window.setEndProgram([] {});
    const auto box = [&](const char *name) {
        return window.findChild<QLineEdit *>(QString::fromLatin1(name));
    };
    const QColor lightRed(0xFF, 0x80, 0x80);
    QVERIFY(box("txtSP21")->palette().color(QPalette::Base) != lightRed);

    window.session().openClicked();
    window.detectTimer().stop(); // the test ticks by hand
    QVERIFY2(sim.fatal.isEmpty(), qPrintable(sim.fatal.join(QLatin1Char('\n'))));
    QCOMPARE(recorder.boxes, QStringList());
    for (const char *flag : {"txtBCF", "txtOLF", "txtOUVF", "txtCABF", "txtOTF"}) {
        QVERIFY2(box(flag)->text() == QLatin1String("1"), flag);
    }
    QCOMPARE(box("Dataset1_Show")->text(), QStringLiteral(" 31"));
    QCOMPARE(box("txtSP21")->text(), QStringLiteral("1"));
    QCOMPARE(box("txtSP22")->text(), QStringLiteral("0"));
    QCOMPARE(box("txtSP61")->text(), QStringLiteral("1"));
    QCOMPARE(box("txtSP62")->text(), QStringLiteral("1"));
    QCOMPARE(box("txtSP21")->palette().color(QPalette::Base), lightRed);
    QCOMPARE(box("txtSP61")->palette().color(QPalette::Base), lightRed);
    // Channel 2's flags are its own: SR5 reports only the default OLF2.
    QCOMPARE(box("txtOTF2")->text(), QStringLiteral("0"));
    QCOMPARE(box("txtOLF2")->text(), QStringLiteral("1"));
    // A write cannot clear a flag the board raises.
    window.session().writeClicked();
    window.session().tick();
    QCOMPARE(box("txtOTF")->text(), QStringLiteral("1"));
}

void tst_Lnc820Sim::anUnplugIsToldWithItsReasonOverEmptyBoxes() {
    // The adapter goes after Open's three calls: the next tick's Detect
    // finds it gone and its read fails. The box says why, as the library
    // tells it, and while it waits no box shows a value from before.
    USE_SIM_SETTINGS({"QUILLON_SIM_UNPLUG_AFTER", "3"});
    MessageRecorder recorder;
    SimLibrary sim;
    ToolWindow window(kLnc820Tool, sim.library);
    window.setEndProgram([] {});
    window.session().openClicked();
    window.detectTimer().stop(); // the test ticks by hand
    QVERIFY2(sim.fatal.isEmpty(), qPrintable(sim.fatal.join(QLatin1Char('\n'))));
    QCOMPARE(recorder.boxes, QStringList());
    QVERIFY(!window.text("Dataset1_Show").isEmpty()); // read at Open

    QStringList shownWhileWaiting;
    recorder.onMessage = [&] {
        for (const BitBox &bit : kLnc820Behaviour.bitBoxes) {
            if (!window.text(bit.box).isEmpty()) {
                shownWhileWaiting << QLatin1String(bit.box);
            }
        }
        for (const char *box : kLnc820Behaviour.byteBoxes) {
            if (!window.text(box).isEmpty()) {
                shownWhileWaiting << QLatin1String(box);
            }
        }
    };
    window.session().tick();
    QCOMPARE(window.session().handle(), -1);
    QCOMPARE(recorder.boxes,
             QStringList{QStringLiteral(
                 "Incorrect Return value\n\nthe simulated adapter was unplugged after this handle "
                 "was opened (QUILLON_SIM_UNPLUG_AFTER=3): close the handle and open the instance "
                 "again| Error calling QUIL_ReadI2C() function")});
    QCOMPARE(shownWhileWaiting, QStringList());
    // The caption still names the adapter the poll is re-opening.
    QCOMPARE(window.windowTitle(),
             QStringLiteral("LNC820 Dual LNB Controller Properties  - Quillon0"));
}

QTEST_MAIN(tst_Lnc820Sim)
#include "tst_lnc820_sim.moc"
