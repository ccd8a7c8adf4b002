// The real LNC310 window against the simulated adapter and evaluation board
// (libquillon.so.1 from the build tree), with its default bench settings.
#include "lnc310_oracle.h"
#include "quillon_library.h"
#include "sim_library.h"
#include "sim_settings.h"

#include <QtTest>

using namespace lnc310_test;

class tst_Lnc310Sim : public QObject {
    Q_OBJECT
private slots:
    void openWriteAndReadBack();
    void boardAbsentAtOpen();
    void noAdapterAtOpen();
};

void tst_Lnc310Sim::openWriteAndReadBack() {
    // The defaults: one adapter at instance 0, board present.
    USE_SIM_SETTINGS();
    MessageRecorder messages;
    SimLibrary sim;
    ToolWindow window(kLnc310Tool, sim.library);
    window.setEndProgram([] {});
    const auto text = [&](const char *name) { return window.text(name); };
    const auto click = [&](const char *name) {
        auto *button = qobject_cast<QPushButton *>(window.control(name));
        QVERIFY2(button != nullptr && button->isEnabled(), name);
        button->click();
    };

    click("cmdOpen");
    QCOMPARE(sim.fatal, QStringList{});
    QCOMPARE(messages.boxes, QStringList{});
    QCOMPARE(window.windowTitle(),
             QStringLiteral("LNC310 Single LNB Controller Properties  - Quillon0"));
    QCOMPARE(text("DataSet1_Show"), QStringLiteral(" 2"));
    QCOMPARE(text("DataSet2_Show"), QStringLiteral(" 32"));
    QCOMPARE(text("DataSet3_Show"), QStringLiteral(" 72"));
    QCOMPARE(text("DataSet4_Show"), QStringLiteral(" 96"));
    QCOMPARE(text("txtOLF"), QStringLiteral("1"));
    QCOMPARE(text("txtVSPEN"), QStringLiteral("1"));

    click("cmdENT");
    click("cmdVBOT");
    window.session().tick(); // nothing written yet: the chip still holds the Open values
    QCOMPARE(text("DataSet2_Show"), QStringLiteral(" 32"));
    QCOMPARE(text("txtENT"), QStringLiteral("0"));

    click("cmdWriteI2C");
    window.session().tick();
    QCOMPARE(text("txtENT"), QStringLiteral("1"));
    QCOMPARE(text("DataSet2_Show"), QStringLiteral(" 48"));
    QCOMPARE(text("txtVBOT"), QStringLiteral("1"));
    QCOMPARE(text("DataSet4_Show"), QStringLiteral(" 97"));
    QCOMPARE(messages.boxes, QStringList{});
    QCOMPARE(sim.library.loadedFrom(), QStringLiteral(QUILLON_SIM_PATH));

    click("cmdClose");
    QCOMPARE(window.session().handle(), -1);
}

void tst_Lnc310Sim::boardAbsentAtOpen() {
    // The adapter answers, but no evaluation board hangs on it.
    USE_SIM_SETTINGS({"QUILLON_SIM_BOARD", "absent"});
    MessageRecorder messages;
    QuillonLibrary library([](const QString &, const QString &) { QFAIL("library not bound"); },
                           {QStringLiteral(QUILLON_SIM_PATH)});
    ToolWindow window(kLnc310Tool, library);
    window.setEndProgram([] {});

    window.session().openClicked();
    window.detectTimer().stop();
    const QString write = QStringLiteral(" Error calling QUIL_WriteI2C() function");
    // Under the box's text, why the library says the write failed.
    QCOMPARE(messages.boxes,
             QStringList{QStringLiteral("No LNC310EVAL present.  Click on 'Close Device' and "
                                        "connect board\n\nnothing acknowledges: no board on the "
                                        "simulated adapter (QUILLON_SIM_BOARD is absent)|") +
                         write});
    QCOMPARE(window.windowTitle(),
             QStringLiteral("LNC310 Single LNB Controller Properties  - Quillon0"));
    // The captions show the Open values, which is what the next write sends;
    // the read-back shows nothing, as nothing was read.
    QCOMPARE(window.text("cmdOLF") + window.text("cmdVSPEN") + window.text("cmdDCL"),
             QStringLiteral("110"));
    QCOMPARE(window.text("DataSet1_Show"), QString());
    QCOMPARE(window.text("txtOLF"), QString());
    // No reads while the write result is -1.
    messages.boxes.clear();
    window.session().tick();
    QCOMPARE(messages.boxes, QStringList());
}

void tst_Lnc310Sim::noAdapterAtOpen() {
    // No simulated adapter at all: the box says so and, under it, the
    // setting that caused it, as the library tells it.
    USE_SIM_SETTINGS({"QUILLON_SIM_INSTANCES", "none"});
    MessageRecorder messages;
    SimLibrary sim;
    ToolWindow window(kLnc310Tool, sim.library);
    window.setEndProgram([] {});

    window.session().openClicked();
    QCOMPARE(sim.fatal, QStringList{});
    QCOMPARE(messages.boxes,
             QStringList{QStringLiteral("No Quillon Devices were detected\n\nno simulated "
                                        "adapter: QUILLON_SIM_INSTANCES is none|Device Open "
                                        "Error")});
    QCOMPARE(window.windowTitle(),
             QStringLiteral("LNC310 Single LNB Controller Properties  - no device"));
}

QTEST_MAIN(tst_Lnc310Sim)
#include "tst_lnc310_sim.moc"
