// Each window against the simulated adapter library: Open, one edit,
// "Write I2C", a poll, and the chip's answer on screen.
#include "lnc510_lnc710_oracle.h"
#include "message_box.h"
#include "message_recorder.h"
#include "sim_library.h"
#include "sim_settings.h"
#include "tool_window.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <optional>

class tst_Lnc510Lnc710Sim : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void editWriteAndReadBack_data();
    void editWriteAndReadBack();

private:
    // Held in an optional so init can build a fresh recorder before each row and cleanup can drop
    // it after, keeping one row's message boxes out of the next row's checks.
    std::optional<MessageRecorder> recorder_;
};

void tst_Lnc510Lnc710Sim::init() {
    recorder_.emplace();
}

void tst_Lnc510Lnc710Sim::cleanup() {
    recorder_.reset();
}

void tst_Lnc510Lnc710Sim::editWriteAndReadBack_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("sr2AfterOpen");
    QTest::addColumn<QString>("sr1AfterWrite");
    QTest::addColumn<QString>("sr2AfterWrite");
    // lnc510 clicks only DCL, since Rev.A's SR2 buttons do nothing: SR1 goes from 0x02 to 0x42
    // (66), and SR2 stays 0x80 (128), its index bit alone.
    QTest::newRow("lnc510") << QStringLiteral("lnc510") << QStringList{QStringLiteral("cmdDCL")}
                            << QStringLiteral(" 128") << QStringLiteral(" 66")
                            << QStringLiteral(" 128");
    // lnc710 opens with SR2 at 0xDC (220); clicking EN2 clears bit 2 (0x04), so SR2 reads back as
    // 0xD8 (216), while DCL again makes SR1 66.
    QTest::newRow("lnc710") << QStringLiteral("lnc710")
                            << QStringList{QStringLiteral("cmdDCL"), QStringLiteral("cmdEN2")}
                            << QStringLiteral(" 220") << QStringLiteral(" 66")
                            << QStringLiteral(" 216");
}

void tst_Lnc510Lnc710Sim::editWriteAndReadBack() {
    QFETCH(QString, tool);
    QFETCH(QStringList, clicks);
    QFETCH(QString, sr2AfterOpen);
    QFETCH(QString, sr1AfterWrite);
    QFETCH(QString, sr2AfterWrite);
    USE_SIM_SETTINGS(); // the simulated board as it comes: instance 0, board present
    SimLibrary sim;
    ToolWindow window(toolWindowNamed(tool), sim.library);
    const auto text = [&window](const char *name) {
        return qobject_cast<QLineEdit *>(window.control(name))->text();
    };
    const auto click = [&window](const QString &name) {
        qobject_cast<QPushButton *>(window.control(name.toLatin1().constData()))->click();
    };

    click(QStringLiteral("cmdOpen"));
    // Any fatal reports from the simulated library are joined into the failure text.
    QVERIFY2(sim.fatal.isEmpty(), qPrintable(sim.fatal.join(QLatin1Char('\n'))));
    QCOMPARE(recorder_->boxes, QStringList());
    QCOMPARE(window.windowTitle(), QStringLiteral("Merrowby  - Quillon0"));
    // An active detect timer means polling has started after Open.
    QVERIFY(window.detectTimer().isActive());
    // SR1 reads back as 0x02: EN1 (bit 1) is set and DCL (bit 6) is clear.
    QCOMPARE(text("DataSet1_Show"), QStringLiteral(" 2"));
    QCOMPARE(text("DataSet2_Show"), sr2AfterOpen);
    QCOMPARE(text("txtEN1"), QStringLiteral("1"));
    QCOMPARE(text("txtDCL"), QStringLiteral("0"));

    for (const QString &name : std::as_const(clicks)) {
        click(name);
    }
    click(QStringLiteral("cmdWriteI2C"));
    // One poll is run by hand instead of waiting for the timer, so the chip's answer to the write
    // is on screen for the checks below.
    window.session().tick();
    QCOMPARE(recorder_->boxes, QStringList());
    QCOMPARE(text("DataSet1_Show"), sr1AfterWrite);
    QCOMPARE(text("DataSet2_Show"), sr2AfterWrite);
    QCOMPARE(text("txtDCL"), QStringLiteral("1"));
    QCOMPARE(text("txtEN2"), QStringLiteral("0"));
    // Bit 7 of each register is its index, which is 1 for SR2.
    QCOMPARE(text("txtSR2"), QStringLiteral("1"));

    click(QStringLiteral("cmdClose"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Merrowby  - no device"));
    QCOMPARE(window.session().handle(), -1);
}

// QTEST_MAIN creates a full application object, which the real widgets built by ToolWindow need.
QTEST_MAIN(tst_Lnc510Lnc710Sim)
#include "tst_lnc510_lnc710_sim.moc"
