// Both windows on a scripted adapter: where the controls sit, what the write
// panel sends, the read-back colours and the enabled states over a session.
#include "colours.h"
#include "fake_adapter_library.h"
#include "lnc510_lnc710_oracle.h"
#include "message_box.h"
#include "message_recorder.h"
#include "tool_window.h"
#include "twips.h"

#include "window_rig.h"
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <QtTest>
#include <optional>

namespace {

// The background of a line edit as the colour checks read it: the Base role of the active palette.
QColor baseOf(QWidget *w) {
    return w->palette().color(QPalette::Active, QPalette::Base);
}
// The Text role of the active palette, where the greyed text colour is checked.
QColor textColourOf(QWidget *w) {
    return w->palette().color(QPalette::Active, QPalette::Text);
}
// Converts a twips pair to pixels so that design positions can be compared with Qt geometry.
QPoint pixels(int left, int top) {
    return {twipsToPixels(left), twipsToPixels(top)};
}

// Left edges of the read-back columns, bit 7 first, in window twips.
constexpr std::array<int, 8> kBoxColumns{840, 1440, 2040, 2640, 3360, 3960, 4560, 5160};

// One data row per program name, shared by every test that varies only the program.
void addToolRows() {
    QTest::addColumn<QString>("tool");
    for (const QString &name : kToolNames) {
        QTest::newRow(qPrintable(name)) << name;
    }
}

} // namespace

class tst_Lnc510Lnc710Window : public QObject {
    Q_OBJECT
private slots:
    void rowsLineUpInWindowCoordinates_data() { addToolRows(); }
    void rowsLineUpInWindowCoordinates();
    void splitRowContainers_data();
    void splitRowContainers();
    void bitControlsAreOnTop_data() { addToolRows(); }
    void bitControlsAreOnTop();
    void designStates_data();
    void designStates();
    void greyedBoxes_data() { addToolRows(); }
    void greyedBoxes();

    void openWritesDefaults_data();
    void openWritesDefaults();
    void bitClicks_data();
    void bitClicks();

    void olf2ColourHistory();
    void endOfOpenColourReset_data();
    void endOfOpenColourReset();

    void enableLists_data() { addToolRows(); }
    void enableLists();

private:
};

// Every bit button and bit box stands in its bit's column, whether it sits on
// the window or inside a frame.
void tst_Lnc510Lnc710Window::rowsLineUpInWindowCoordinates() {
    QFETCH(QString, tool);
    WindowRig rig(toolWindowNamed(tool));
    ToolWindow &window = rig.window;
    for (int reg = 0; reg < 2; ++reg) {
        for (int bit = 7; bit >= 0; --bit) {
            QWidget *button = rig.button(bitButtonOf(reg, bit));
            QVERIFY2(button != nullptr, qPrintable(bitButtonOf(reg, bit)));
            // Buttons are compared in window coordinates, so nesting in frames does not matter.
            // The column's left edge is 960 + 720 × (7 − bit), so bit 7 is at 960 and bit 0 at
            // 6000; the top is 3720 for SR1 and 5160 for SR2.
            QCOMPARE(button->mapTo(&window, QPoint(0, 0)),
                     pixels(960 + 720 * (7 - bit), reg == 0 ? 3720 : 5160));
            QCOMPARE(button->size(), QSize(twipsToPixels(375), twipsToPixels(375)));

            QWidget *box = rig.box(bitBoxOf(reg, bit));
            QVERIFY2(box != nullptr, qPrintable(bitBoxOf(reg, bit)));
            // Box columns are not evenly spaced: they are 600 twips apart, with a 720 step between
            // bit 4 and bit 3, so they come from kBoxColumns. SR1's boxes sit at top 7200 and
            // SR2's at 7920.
            QCOMPARE(box->mapTo(&window, QPoint(0, 0)),
                     pixels(kBoxColumns[static_cast<size_t>(7 - bit)], reg == 0 ? 7200 : 7920));
            QCOMPARE(box->size(), QSize(twipsToPixels(255), twipsToPixels(285)));
        }
    }
}

void tst_Lnc510Lnc710Window::splitRowContainers_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QPoint>("twips");
    // Each row names a control, its direct parent and its position inside that parent in twips.
    // Set against the window positions above, ENT1 (bit 4, window 3120, 3720) at 2520, 600 in
    // Frame1 puts Frame1's origin at window twips 600, 3120. Likewise txtEN1 (window 4560, 7200)
    // at 4320, 600 puts Frame4's origin at 240, 6600.
    const struct {
        const char *control, *container;
        int left, top;
    } rows[] = {
        {"cmdDCL", "frmMain", 1680, 3720},       {"cmdENT1", "Frame1", 2520, 600},
        {"cmdOLF1", "Frame1", 5400, 600},        {"cmdSR2", "frmMain", 960, 5160},
        {"txtSR1", "Frame4", 600, 600},          {"txtDCL", "frmMain", 1440, 7200},
        {"txtEN1", "Frame4", 4320, 600},         {"txtSR2", "Frame4", 600, 1320},
        {"DataSet2_Show", "Frame4", 6000, 1440}, {"cmdClose", "fraHandle", 360, 960},
        {"cmdReadIo", "fraPortIo", 480, 1560},
    };
    for (const QString &name : kToolNames) {
        for (const auto &row : rows) {
            // Rows are named like "lnc510 cmdDCL".
            QTest::addRow("%s %s", qPrintable(name), row.control)
                << name << latin1(row.control) << latin1(row.container)
                << QPoint(row.left, row.top);
        }
    }
}

void tst_Lnc510Lnc710Window::splitRowContainers() {
    QFETCH(QString, tool);
    QFETCH(QString, control);
    QFETCH(QString, container);
    QFETCH(QPoint, twips);
    WindowRig rig(toolWindowNamed(tool));
    QWidget *w = rig.widget(control);
    QVERIFY(w != nullptr);
    // The direct parent must match, not just some ancestor, so a control moved into another frame
    // fails even if it lands on the same spot.
    QCOMPARE(w->parentWidget(), rig.container(container));
    // pos() is relative to the parent, hence the twips given per container.
    QCOMPARE(w->pos(), pixels(twips.x(), twips.y()));
}

// Nothing covers a bit control, the write button or a byte box: the frames
// they lie on are drawn behind them.
void tst_Lnc510Lnc710Window::bitControlsAreOnTop() {
    QFETCH(QString, tool);
    WindowRig rig(toolWindowNamed(tool));
    ToolWindow &window = rig.window;
    QStringList names{QStringLiteral("cmdWriteI2C"), QStringLiteral("DataSet1_Show"),
                      QStringLiteral("DataSet2_Show"), QStringLiteral("cmdOpen")};
    for (int reg = 0; reg < 2; ++reg) {
        for (int bit = 7; bit >= 0; --bit) {
            names << bitButtonOf(reg, bit) << bitBoxOf(reg, bit);
        }
    }
    for (const QString &name : names) {
        QWidget *w = rig.widget(name);
        // childAt takes window coordinates and returns the topmost visible child there, so a frame
        // or sibling drawn above the control would be returned instead.
        const QPoint centre = w->mapTo(&window, w->rect().center());
        QWidget *top = window.childAt(centre);
        // On failure, the message names whatever widget covers the control.
        QVERIFY2(top == w, qPrintable(name + QStringLiteral(" is covered by ") +
                                      (top ? top->objectName() : QStringLiteral("nothing"))));
    }
}

// Per program: the heading text and the SR2 frame caption, which on Rev.A says the register is
// disabled.
void tst_Lnc510Lnc710Window::designStates_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("sr2Frame");
    QTest::newRow("lnc510") << QStringLiteral("lnc510")
                            << QStringLiteral(
                                   "PC to I2C  Interface Software for the LNC510/LNC530 Rev.A")
                            << QStringLiteral("System Register 2  is Disabled");
    QTest::newRow("lnc710") << QStringLiteral("lnc710")
                            << QStringLiteral(
                                   "PC to I2C  Interface Software for the LNC710/LNC730 Rev.C")
                            << QStringLiteral("System Register 2");
}

void tst_Lnc510Lnc710Window::designStates() {
    QFETCH(QString, tool);
    QFETCH(QString, title);
    QFETCH(QString, sr2Frame);
    WindowRig rig(toolWindowNamed(tool));
    ToolWindow &window = rig.window;

    // The design size of 7755 by 8760 twips, converted like every other measure.
    QCOMPARE(window.size(), QSize(twipsToPixels(7755), twipsToPixels(8760)));
    // Before Open, the title carries no device name.
    QCOMPARE(window.windowTitle(), QStringLiteral("Merrowby  - no device"));
    QVERIFY(!window.windowIcon().isNull());

    auto *label1 = qobject_cast<QLabel *>(rig.widget(QStringLiteral("Label1")));
    QCOMPARE(label1->text(), title);
    QVERIFY(label1->wordWrap());
    QCOMPARE(label1->font().family(), QStringLiteral("Times New Roman"));
    // 14.25 is compared exactly, so a font rounded to a whole point size fails.
    QCOMPARE(label1->font().pointSizeF(), 14.25);
    QVERIFY(label1->font().bold());
    QCOMPARE(qobject_cast<QGroupBox *>(rig.widget(QStringLiteral("Frame2")))->title(), sr2Frame);

    auto *board = qobject_cast<QLabel *>(rig.widget(QStringLiteral("Picture2")));
    // The board picture's pixmap size is compared in pixels directly, with no twips conversion.
    QCOMPARE(board->pixmap().size(), QSize(310, 118));
    QVERIFY(qobject_cast<QLabel *>(rig.widget(QStringLiteral("Picture1")))->pixmap().isNull());
    QVERIFY(!qobject_cast<QLabel *>(rig.widget(QStringLiteral("imgBrenvik")))->pixmap().isNull());

    // The port I/O frame and "Read I2C" are never shown.
    QVERIFY(rig.widget(QStringLiteral("fraPortIo"))->isHidden());
    QVERIFY(rig.widget(QStringLiteral("cmdReadI2C"))->isHidden());
    // cmdReadI2C is disabled as well as hidden before Open.
    for (const char *name :
         {"cmdReadI2C", "cmdConfigIo", "cmdWriteIo", "cmdReadIo", "cmdWriteI2C", "cmdClose"}) {
        QVERIFY2(!rig.widget(latin1(name))->isEnabled(), name);
    }
    QVERIFY(rig.widget(QStringLiteral("cmdOpen"))->isEnabled());

    // Bit buttons: SR1's fields show the Open value 0x02 and SR2's 0x5C in
    // both programs; the index buttons their index, the flags "0".
    // Bit boxes: what 0x02 and 0xDC read as, SR2's fields "0" on Rev.A.
    for (int reg = 0; reg < 2; ++reg) {
        for (int bit = 7; bit >= 0; --bit) {
            // 0xDC is 1101 1100: SR2's index bit is 1, ISEL2 1, ENT2 0, LLC2 1, VSEL2 1, EN2 1 and
            // both flags 0. 0x02 sets only EN1 in SR1.
            const int designed = reg == 0 ? 0x02 : 0xDC;
            const QString bitText = QString::number((designed >> bit) & 1);
            QPushButton *button = rig.button(bitButtonOf(reg, bit));
            QVERIFY(!button->isEnabled());
            QCOMPARE(button->text(), isFlag(reg, bit) ? QStringLiteral("0") : bitText);

            QLineEdit *box = rig.box(bitBoxOf(reg, bit));
            QVERIFY(!box->isEnabled());
            // Only the horizontal part of the alignment is compared, which leaves the vertical
            // flags free.
            QCOMPARE(box->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
            QCOMPARE(box->text(), QString()); // nothing read yet
        }
    }
    // The byte boxes are enabled, unlike the disabled bit boxes.
    for (const char *name : {"DataSet1_Show", "DataSet2_Show"}) {
        QLineEdit *box = rig.box(latin1(name));
        QVERIFY(box->isEnabled());
        QVERIFY(box->text().isEmpty());
        QCOMPARE(box->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
}

// Rev.A greys the boxes of the fields it does not show, and OLF2's.
void tst_Lnc510Lnc710Window::greyedBoxes() {
    QFETCH(QString, tool);
    const bool revA = isRevA(tool);
    const QColor grey = designColour(kSystemInactiveCaptionText);
    const QColor greyText = designColour(kSystemGrayText);
    const QColor windowBackground = designColour(kSystemWindowBackground);
    // If the two colours were equal, the base check below could not tell a greyed box from a plain
    // one.
    QVERIFY(grey != windowBackground);
    WindowRig rig(toolWindowNamed(tool));
    for (int reg = 0; reg < 2; ++reg) {
        for (int bit = 7; bit >= 0; --bit) {
            const QString name = bitBoxOf(reg, bit);
            // Rev.A greys SR2 bits 6–2 and OLF2 (bit 0). txtSR2 and txtOTF keep the window
            // background, as does every box on Rev.C.
            const bool greyed = revA && reg == 1 && (isSr2ControlField(reg, bit) || bit == 0);
            QLineEdit *box = rig.box(name);
            QVERIFY2(baseOf(box) == (greyed ? grey : windowBackground), qPrintable(name));
            if (greyed) {
                QVERIFY2(textColourOf(box) == greyText, qPrintable(name));
            } else {
                // A box that is not greyed only needs text that is not grey; its exact text colour
                // is not pinned.
                QVERIFY2(textColourOf(box) != greyText, qPrintable(name));
            }
        }
    }
}

void tst_Lnc510Lnc710Window::openWritesDefaults_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<bool>("boardAnswers");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("sr2Captions"); // cmdISEL2 .. cmdEN2 after Open
    QTest::addColumn<QStringList>("messages");
    const QStringList absent510{
        QStringLiteral("No LNC510/530 EVAL present.  Click on 'Close Device' and connect "
                       "board| Error calling QUIL_WriteI2C() function")};
    const QStringList absent710{
        QStringLiteral("No LNC710EVAL present.  Click on 'Close Device' and connect board| "
                       "Error calling QUIL_WriteI2C() function")};
    // Rev.A writes SR2 as 0x80, its index bit alone, and its SR2 buttons read 00000. Rev.C writes
    // 0xDC, whose bits 6–2 give 10111.
    QTest::newRow("lnc510") << QStringLiteral("lnc510") << true << QByteArray("\x02\x80", 2)
                            << QStringLiteral("00000") << QStringList();
    // With the write failing, each program shows its own board-absent message followed by the
    // failing library call.
    QTest::newRow("lnc510 board absent")
        << QStringLiteral("lnc510") << false << QByteArray("\x02\x80", 2) << QStringLiteral("00000")
        << absent510;
    QTest::newRow("lnc710") << QStringLiteral("lnc710") << true << QByteArray("\x02\xDC", 2)
                            << QStringLiteral("10111") << QStringList();
    QTest::newRow("lnc710 board absent")
        << QStringLiteral("lnc710") << false << QByteArray("\x02\xDC", 2) << QStringLiteral("10111")
        << absent710;
}

// Open writes the defaults, SR1 first, then "Write I2C" sends them again.
// Whether the board answered or not, the captions show the Open values.
void tst_Lnc510Lnc710Window::openWritesDefaults() {
    QFETCH(QString, tool);
    QFETCH(bool, boardAnswers);
    QFETCH(QByteArray, written);
    QFETCH(QString, sr2Captions);
    QFETCH(QStringList, messages);
    WindowRig rig(toolWindowNamed(tool));
    FakeAdapterLibrary &adapter = rig.adapter;
    if (!boardAnswers) {
        // A write result of -1 makes Open's write fail, and the tool reports that as no board.
        adapter.writeResult = -1;
    }
    rig.click("cmdOpen");

    QCOMPARE(rig.messages.boxes, messages);
    // Open makes exactly one write, carrying both registers, SR1 first.
    QCOMPARE(adapter.count(QStringLiteral("write")), 1);
    const AdapterCall &write = adapter.last(QStringLiteral("write"));
    QCOMPARE(write.record[1], uint8_t{0x10}); // slave address
    QCOMPARE(write.record[4], uint8_t{2});    // byte count
    QCOMPARE(write.record[5], uint8_t{0});
    const std::vector<uint8_t> expected(written.begin(), written.end());
    // The two bytes are the same whether the board answered or not.
    QCOMPARE(adapter.lastWritten, expected);
    // The chip echoes the write: the byte boxes show it.
    QCOMPARE(rig.box(QStringLiteral("DataSet1_Show"))->text(),
             QLatin1Char(' ') + QString::number(expected[0]));
    QCOMPARE(rig.box(QStringLiteral("DataSet2_Show"))->text(),
             QLatin1Char(' ') + QString::number(expected[1]));

    QString captions;
    // SR2's field captions, from ISEL2 (bit 6) down to EN2 (bit 2), joined into one string.
    for (int bit = 6; bit >= 2; --bit) {
        captions += rig.button(bitButtonOf(1, bit))->text();
    }
    QCOMPARE(captions, sr2Captions);
    // SR1's fields show 0x02's bits, so only EN1 (bit 1) reads "1".
    for (int bit = 6; bit >= 1; --bit) {
        QCOMPARE(rig.button(bitButtonOf(0, bit))->text(),
                 bit == 1 ? QStringLiteral("1") : QStringLiteral("0"));
    }

    // Clearing the forced result lets the next write succeed. Write I2C then sends the same two
    // bytes again, making two writes in all.
    adapter.writeResult.reset();
    rig.click("cmdWriteI2C");
    QCOMPARE(adapter.count(QStringLiteral("write")), 2);
    QCOMPARE(adapter.lastWritten, expected);
}

void tst_Lnc510Lnc710Window::bitClicks_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption"); // after one click
    QTest::addColumn<int>("sr1");         // write shadows after one click
    QTest::addColumn<int>("sr2");
    // sr1 and sr2 are the write shadows after one click: the Open value with the clicked bit
    // flipped. For example, DCL gives 0x02 ^ 0x40 = 0x42, EN1 gives 0x02 ^ 0x02 = 0x00, and
    // Rev.C's ISEL2 gives 0xDC ^ 0x40 = 0x9C. Rev.A's SR2 shadow stays 0x00.
    const struct {
        const char *tool, *button, *caption;
        int sr1, sr2;
    } rows[] = {
        // Rev.A: SR1's fields toggle; SR2's and the fixed buttons do nothing.
        {"lnc510", "cmdDCL", "1", 0x42, 0x00},
        {"lnc510", "cmdISEL1", "1", 0x22, 0x00},
        {"lnc510", "cmdENT1", "1", 0x12, 0x00},
        {"lnc510", "cmdLLC1", "1", 0x0A, 0x00},
        {"lnc510", "cmdVSEL1", "1", 0x06, 0x00},
        {"lnc510", "cmdEN1", "0", 0x00, 0x00},
        {"lnc510", "cmdISEL2", "0", 0x02, 0x00},
        {"lnc510", "cmdENT2", "0", 0x02, 0x00},
        {"lnc510", "cmdLLC2", "0", 0x02, 0x00},
        {"lnc510", "cmdVSEL2", "0", 0x02, 0x00},
        {"lnc510", "cmdEN2", "0", 0x02, 0x00},
        {"lnc510", "cmdSR1", "0", 0x02, 0x00},
        {"lnc510", "cmdOLF1", "0", 0x02, 0x00},
        {"lnc510", "cmdSR2", "1", 0x02, 0x00},
        {"lnc510", "cmdOTF", "0", 0x02, 0x00},
        {"lnc510", "cmdOLF2", "0", 0x02, 0x00},
        // Rev.C: every field of both registers toggles.
        {"lnc710", "cmdDCL", "1", 0x42, 0xDC},
        {"lnc710", "cmdEN1", "0", 0x00, 0xDC},
        {"lnc710", "cmdISEL2", "0", 0x02, 0x9C},
        {"lnc710", "cmdENT2", "1", 0x02, 0xFC},
        {"lnc710", "cmdLLC2", "0", 0x02, 0xCC},
        {"lnc710", "cmdVSEL2", "0", 0x02, 0xD4},
        {"lnc710", "cmdEN2", "0", 0x02, 0xD8},
        {"lnc710", "cmdSR1", "0", 0x02, 0xDC},
        {"lnc710", "cmdOLF1", "0", 0x02, 0xDC},
        {"lnc710", "cmdSR2", "1", 0x02, 0xDC},
        {"lnc710", "cmdOTF", "0", 0x02, 0xDC},
        {"lnc710", "cmdOLF2", "0", 0x02, 0xDC},
    };
    for (const auto &row : rows) {
        QTest::addRow("%s %s", row.tool, row.button)
            << latin1(row.tool) << latin1(row.button) << latin1(row.caption) << row.sr1 << row.sr2;
    }
}

// One click on a bit button after Open, then "Write I2C"; a second click
// puts caption and shadow back. Before Open no button reacts.
void tst_Lnc510Lnc710Window::bitClicks() {
    QFETCH(QString, tool);
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(int, sr1);
    QFETCH(int, sr2);
    WindowRig rig(toolWindowNamed(tool));
    FakeAdapterLibrary &adapter = rig.adapter;
    ToolWindow &window = rig.window;
    QPushButton *b = rig.button(button);
    // The session's two write shadows as a pair, so each comparison fits on one line.
    const auto shadows = [&window] {
        const auto s = window.session().writeShadows();
        return QPair<int, int>(s[0], s[1]);
    };

    // Before Open, a click changes neither the caption nor the shadows, which start at 0, 0.
    const QString designed = b->text();
    b->click();
    QCOMPARE(b->text(), designed);
    QCOMPARE(shadows(), (QPair<int, int>(0, 0)));

    rig.click("cmdOpen");
    // The caption and shadows after Open are kept, so the second click can be checked to restore
    // them.
    const QString afterOpen = b->text();
    const QPair<int, int> openValues = shadows();
    b->click();
    QCOMPARE(b->text(), caption);
    QCOMPARE(shadows(), (QPair<int, int>(sr1, sr2)));
    // The write count stays at 1, the write that Open made.
    QCOMPARE(adapter.count(QStringLiteral("write")), 1); // a click sends nothing
    rig.click("cmdWriteI2C");
    // SR2 goes out with bit 7 set: Rev.A's 0x00 shadow is sent as 0x80, and Rev.C's 0xDC is sent
    // unchanged.
    const std::vector<uint8_t> expected{static_cast<uint8_t>(sr1),
                                        static_cast<uint8_t>(sr2 | 0x80)};
    QCOMPARE(adapter.lastWritten, expected);

    // A second click flips the bit back.
    b->click();
    QCOMPARE(b->text(), afterOpen);
    QCOMPARE(shadows(), openValues);
    QVERIFY(rig.messages.boxes.isEmpty());
}

// Rev.A's OLF2 box: greyed at load, window background once OLF2 has read 1,
// and so for the rest of the run; its grey text stays.
void tst_Lnc510Lnc710Window::olf2ColourHistory() {
    const QColor grey = designColour(kSystemInactiveCaptionText);
    const QColor greyText = designColour(kSystemGrayText);
    const QColor windowBackground = designColour(kSystemWindowBackground);
    WindowRig rig(kLnc510Tool);
    FakeAdapterLibrary &adapter = rig.adapter;
    ToolWindow &window = rig.window;
    QLineEdit *olf2 = rig.box(QStringLiteral("txtOLF2"));
    // OLF2 is greyed at load, like Rev.A's SR2 field boxes.
    QCOMPARE(baseOf(olf2), grey);

    rig.click("cmdOpen"); // reads back 0x02 0x80: OLF2 clear
    QCOMPARE(olf2->text(), QStringLiteral("0"));
    QCOMPARE(baseOf(olf2), grey);

    // 0xFF sets OTF and OLF2, as well as every SR2 field, which Rev.A still shows as 0.
    adapter.readData = std::vector<uint8_t>{0x02, 0xFF};
    window.session().tick();
    QCOMPARE(olf2->text(), QStringLiteral("1"));
    // The flag read 1, so the box's base turns to the window background while its grey text is
    // left as it was.
    QCOMPARE(baseOf(olf2), windowBackground);
    QCOMPARE(textColourOf(olf2), greyText);
    QCOMPARE(rig.box(QStringLiteral("txtOTF"))->text(), QStringLiteral("1"));
    QCOMPARE(rig.box(QStringLiteral("txtEN2"))->text(), QStringLiteral("0"));
    // The SR2 field boxes keep their grey: only the flags' boxes change.
    QCOMPARE(baseOf(rig.box(QStringLiteral("txtEN2"))), grey);

    adapter.readData = std::vector<uint8_t>{0x02, 0x80};
    window.session().tick();
    QCOMPARE(olf2->text(), QStringLiteral("0"));
    // OLF2 going back to 0 does not bring the grey back.
    QCOMPARE(baseOf(olf2), windowBackground);

    // Neither does Close followed by a fresh Open.
    rig.click("cmdClose");
    rig.click("cmdOpen");
    QCOMPARE(olf2->text(), QStringLiteral("0"));
    QCOMPARE(baseOf(olf2), windowBackground);
    QVERIFY(rig.messages.boxes.isEmpty());
}

void tst_Lnc510Lnc710Window::endOfOpenColourReset_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("messages");
    const QString noDevices = QStringLiteral("No Quillon Devices were detected|Device Open Error");
    for (const QString &name : kToolNames) {
        // The board-absent text is the program's own message followed by the failing library call.
        const QString absent = QLatin1String(toolNamed(name).boardAbsentMessage) +
                               QStringLiteral("| Error calling QUIL_WriteI2C() function");
        QTest::addRow("%s no adapter", qPrintable(name))
            << name << QStringLiteral("no adapter") << QStringList{noDevices};
        QTest::addRow("%s board absent", qPrintable(name))
            << name << QStringLiteral("board absent") << QStringList{absent};
        QTest::addRow("%s board present", qPrintable(name))
            << name << QStringLiteral("board present") << QStringList();
    }
}

// Whatever Open finds, it ends by giving the flags' boxes the window
// background (all three on Rev.C, OLF1's and OTF's on Rev.A), after any box
// it showed.
void tst_Lnc510Lnc710Window::endOfOpenColourReset() {
    QFETCH(QString, tool);
    QFETCH(QString, outcome);
    QFETCH(QStringList, messages);
    const QColor red = designColour(kLightRed);
    const QColor windowBackground = designColour(kSystemWindowBackground);
    WindowRig rig(toolWindowNamed(tool));
    FakeAdapterLibrary &adapter = rig.adapter;
    ToolWindow &window = rig.window;
    if (outcome == QLatin1String("no adapter")) {
        // With nothing answering, Open finds no adapter and shows the no-devices message.
        adapter.answering.clear();
    }
    if (outcome == QLatin1String("board absent")) {
        adapter.writeResult = -1;
    }
    // With no flag set, the read-back itself recolours nothing, so any change below comes from
    // Open's reset.
    adapter.readData = std::vector<uint8_t>{0x00, 0x80}; // no flag set
    const QStringList flagBoxes{QStringLiteral("txtOLF1"), QStringLiteral("txtOTF"),
                                QStringLiteral("txtOLF2")};
    // Paints the flag boxes red first, so that a reset to the window background can be seen.
    for (const QString &name : flagBoxes) {
        window.setBackground(name.toLatin1().constData(), kLightRed);
    }
    QList<QColor> seenDuringBoxes;
    // Records the flag boxes' colours each time a message box shows. All of them must still be
    // red, which means the reset comes after the messages.
    rig.messages.onMessage = [&] {
        for (const QString &name : flagBoxes) {
            seenDuringBoxes << baseOf(rig.box(name));
        }
    };

    rig.click("cmdOpen");
    // Each failing outcome shows exactly its own message, and a present board shows none.
    QCOMPARE(rig.messages.boxes, messages);
    for (const QColor &colour : std::as_const(seenDuringBoxes)) {
        QCOMPARE(colour, red);
    }
    const bool revA = isRevA(tool);
    QCOMPARE(baseOf(rig.box(QStringLiteral("txtOLF1"))), windowBackground);
    QCOMPARE(baseOf(rig.box(QStringLiteral("txtOTF"))), windowBackground);
    // Rev.A resets only OLF1 and OTF, so OLF2 keeps the red.
    QCOMPARE(baseOf(rig.box(QStringLiteral("txtOLF2"))), revA ? red : windowBackground);
}

namespace {

// Mismatches between the window's enabled states and what they should be
// with the adapter present or not; empty when none.
QString enabledMismatches(const WindowRig &rig, bool present, bool revA) {
    QStringList wrong;
    const auto expect = [&](const QString &name, bool enabled) {
        if (rig.widget(name)->isEnabled() != enabled) {
            wrong << name + (enabled ? QStringLiteral(" disabled") : QStringLiteral(" enabled"));
        }
    };
    // Open is enabled exactly when no adapter is present; Close and the I/O and I2C buttons are
    // the opposite.
    expect(QStringLiteral("cmdOpen"), !present);
    for (const char *name :
         {"cmdClose", "cmdConfigIo", "cmdWriteIo", "cmdReadIo", "cmdWriteI2C", "cmdReadI2C"}) {
        expect(latin1(name), present);
    }
    for (int reg = 0; reg < 2; ++reg) {
        for (int bit = 7; bit >= 0; --bit) {
            // Bit buttons are enabled only for control fields (SR1 bits 6–1, SR2 bits 6–2) while
            // an adapter is present, and SR2's never on Rev.A. Bit boxes are never enabled.
            const bool editable = isControlField(reg, bit) && !(revA && reg == 1);
            expect(bitButtonOf(reg, bit), present && editable);
            expect(bitBoxOf(reg, bit), false);
        }
    }
    // The byte boxes are enabled in every state.
    expect(QStringLiteral("DataSet1_Show"), true);
    expect(QStringLiteral("DataSet2_Show"), true);
    // The port I/O frame and Read I2C stay hidden whatever the state.
    if (!rig.widget(QStringLiteral("fraPortIo"))->isHidden()) {
        wrong << QStringLiteral("fraPortIo shown");
    }
    if (!rig.widget(QStringLiteral("cmdReadI2C"))->isHidden()) {
        wrong << QStringLiteral("cmdReadI2C shown");
    }
    return wrong.join(QStringLiteral(", "));
}

} // namespace

// Open, polls with the adapter lost and back, Close and a new Open: the
// controls follow presence; Rev.A never enables SR2's field buttons.
void tst_Lnc510Lnc710Window::enableLists() {
    QFETCH(QString, tool);
    const bool revA = isRevA(tool);
    WindowRig rig(toolWindowNamed(tool));
    FakeAdapterLibrary &adapter = rig.adapter;
    ToolWindow &window = rig.window;
    Session &session = window.session();
    // Returns the mismatches prefixed with the step name, or an empty string when there are none.
    const auto check = [&](bool present, const char *step) {
        const QString wrong = enabledMismatches(rig, present, revA);
        return wrong.isEmpty() ? QString() : QLatin1String(step) + QStringLiteral(": ") + wrong;
    };
// A macro is used because QVERIFY2 returns from the enclosing function, so it has to expand in the
// test body and not inside the lambda.
#define CHECK_STATE(present, step)                                                                 \
    do {                                                                                           \
        const QString wrong = check(present, step);                                                \
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));                                              \
    } while (false)

    CHECK_STATE(false, "load");
    rig.click("cmdOpen");
    CHECK_STATE(true, "open");
    session.tick();
    CHECK_STATE(true, "first tick, adapter there");
    // A detect value of 0 makes the next poll treat the adapter as gone, and the handle drops to
    // -1.
    adapter.detectValue = 0;
    session.tick();
    CHECK_STATE(false, "adapter lost");
    QCOMPARE(session.handle(), -1);
    // With nothing answering as well, a further poll keeps everything disabled.
    adapter.answering.clear();
    session.tick();
    CHECK_STATE(false, "still lost");
    // An answering adapter with detect value 1 lets the next poll enable the controls again
    // without a click.
    adapter.answering = {0};
    adapter.detectValue = 1;
    session.tick();
    CHECK_STATE(true, "adapter back");
    rig.click("cmdClose");
    CHECK_STATE(false, "close");
    rig.click("cmdOpen");
    CHECK_STATE(true, "open again");
    session.tick();
    CHECK_STATE(true, "tick after open again");
    // Losing the adapter after a second Open disables the controls in the same way.
    adapter.detectValue = 0;
    adapter.answering.clear();
    session.tick();
    CHECK_STATE(false, "lost again");
#undef CHECK_STATE
    // Losing and regaining the adapter raises no message box.
    QVERIFY(rig.messages.boxes.isEmpty());
}

QTEST_MAIN(tst_Lnc510Lnc710Window)
#include "tst_lnc510_lnc710_window.moc"
