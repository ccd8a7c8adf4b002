// The real lnc820_i2c window against a scripted adapter: its layout, the
// bytes the clicks make it write, its enabled states across Open and Close,
// the colour marks and the logo that covers the port I/O buttons.
#include "layout.h"
#include "lnc820.h"
#include "lnc820_oracle.h"
#include "message_box.h"
#include "twips.h"
#include "window_rig.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <optional>

#include <memory>

using namespace lnc820;

namespace {

// Matches, by value, the colour the decoding sets on txtSP21 and txtSP61; the spare-bit tests
// compare each box's palette Base colour against it.
const QColor kMarked(0xFF, 0x80, 0x80); // the light red of a set spare bit

// The window on the bench, on screen.
struct Bench : WindowRig {
    // Shown at once, so that the checks on visibility and on what lies at a point (childAt) see
    // real on-screen geometry rather than a hidden widget.
    Bench() : WindowRig(kLnc820Tool) { show(); }
};

// Copies exactly kRegisters bytes, so the result compares byte for byte with bench.shadows() and
// with the window's written data.
QByteArray toBytes(const std::array<uint8_t, kRegisters> &bytes) {
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), kRegisters);
}

// Turns a QByteArray back into the vector the scripted adapter reads from; each char converts to
// uint8_t, so a byte such as 0xE0 comes back as 224, not negative.
std::vector<uint8_t> toVector(const QByteArray &bytes) {
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

} // namespace

class tst_Lnc820Window : public QObject {
    Q_OBJECT

private slots:
    void windowAtLoad();
    void everyControlInItsContainer();
    void layoutSpotChecks_data();
    void layoutSpotChecks();
    void bitRowsFollowRegisterMap();
    void headingLabels_data();
    void headingLabels();
    void portIoButtonsUnderLogo();

    void writtenBytes_data();
    void writtenBytes();
    void olfCaptionShowsItsBit();
    void handlerlessButtonsChangeNothing_data();
    void handlerlessButtonsChangeNothing();
    void enabledStatesAcrossOpenCloseOpen();
    void presenceLostByTick();
    void spareBitColourStays_data();
    void spareBitColourStays();
    void unshownBoxesKeepTheirText();

private:
};

// The window before any Open: the design size 11265 x 9900 twips at 15 twips a pixel gives 751 x
// 660, and the 100 ms detect timer exists but has not started.
void tst_Lnc820Window::windowAtLoad() {
    Bench bench;
    QWidget &w = bench.window;
    QCOMPARE(w.objectName(), QStringLiteral("frmMain"));
    QCOMPARE(w.windowTitle(), QStringLiteral("LNC820 Dual LNB Controller Properties  - no device"));
    QCOMPARE(w.size(), QSize(751, 660)); // 11265 x 9900 twips
    QVERIFY(!w.windowIcon().isNull());
    QVERIFY(!bench.window.detectTimer().isActive());
    QCOMPARE(bench.window.detectTimer().interval(), 100);

    auto *title = qobject_cast<QLabel *>(bench.widget(QStringLiteral("Label1")));
    QVERIFY(title != nullptr);
    QCOMPARE(title->text(), QStringLiteral("LNC820 Dual LNB Controller S/W Rev A"));
    QCOMPARE(title->font().family(), QStringLiteral("Times New Roman"));
    QCOMPARE(title->font().pointSizeF(), 14.25);
    QVERIFY(title->font().bold());
    for (const char *logo : {"Img_Brenvik", "Img_Orwenna"}) {
        auto *picture = qobject_cast<QLabel *>(bench.widget(QString::fromLatin1(logo)));
        QVERIFY2(picture != nullptr && !picture->pixmap().isNull(), logo);
    }

    QCOMPARE(bench.button(QStringLiteral("cmdOpen"))->text(), QStringLiteral("Open  Device"));
    QCOMPARE(bench.button(QStringLiteral("cmdClose"))->text(), QStringLiteral("Close  Device"));
    QVERIFY(bench.button(QStringLiteral("cmdOpen"))->isEnabled());
    QVERIFY(!bench.button(QStringLiteral("cmdClose"))->isEnabled());
    QVERIFY(!bench.button(QStringLiteral("cmdWriteI2C"))->isEnabled());
    QVERIFY(!bench.button(QStringLiteral("cmdReadI2C"))->isEnabled());
    // Read I2C is both disabled and hidden at load; the Open/Close test later expects it enabled
    // with an adapter, though it stays hidden.
    QVERIFY(bench.button(QStringLiteral("cmdReadI2C"))->isHidden());
    const QStringList portIo{"cmdConfigIo", "cmdWriteIo", "cmdReadIo"};
    const QStringList portIoCaptions{"Command Config I/O", "Command Write I/O", "Command Read I/O"};
    for (qsizetype i = 0; i < portIo.size(); ++i) {
        QVERIFY(bench.button(portIo[i])->isEnabled());
        QCOMPARE(bench.button(portIo[i])->text(), portIoCaptions[i]);
    }
    // Every bit button but the index bits can be clicked before Open.
    for (const QString &name : allBitButtons()) {
        // The two sides differ only when exactly one holds, so this demands that the 24 index-bit
        // buttons be disabled and the other 40 enabled.
        QVERIFY2(bench.button(name)->isEnabled() != indexBitButtons().contains(name),
                 qPrintable(name));
    }
    for (int reg = 0; reg < kRegisters; ++reg) {
        QCOMPARE(bench.box(byteBoxName(reg))->text(), QString());
    }
    QVERIFY(bench.messages.boxes.isEmpty());
}

// Every control of the design exists as a direct child of its container, in
// place, with its caption or text.
void tst_Lnc820Window::everyControlInItsContainer() {
    // Walks the whole control table, looking each name up only among the direct children of its
    // container, so a control parented one level too deep or too shallow fails here.
    Bench bench;
    const auto controls = kLnc820Window.controls;
    // Guards against an empty or cut-short table, which would let the loop below pass without
    // checking anything.
    QVERIFY(controls.size() > 150);
    for (const ControlSpec &spec : controls) {
        QWidget *container = bench.container(QString::fromLatin1(spec.container));
        QVERIFY2(container != nullptr, spec.name);
        auto *widget = container->findChild<QWidget *>(QString::fromLatin1(spec.name),
                                                       Qt::FindDirectChildrenOnly);
        QVERIFY2(widget != nullptr, spec.name);
        // twipsRect converts the design's twips to pixels, so every control must sit exactly at
        // its designed place.
        QCOMPARE(widget->geometry(), twipsRect(spec.left, spec.top, spec.width, spec.height));
        const QString text = QString::fromLatin1(spec.text);
        if (auto *b = qobject_cast<QPushButton *>(widget)) {
            QCOMPARE(b->text(), text);
        } else if (auto *e = qobject_cast<QLineEdit *>(widget)) {
            QCOMPARE(e->text(), text);
        } else if (auto *g = qobject_cast<QGroupBox *>(widget)) {
            QCOMPARE(g->title(), text);
        } else if (auto *l = qobject_cast<QLabel *>(widget); l && spec.picture == nullptr) {
            QCOMPARE(l->text(), text);
        }
    }
    // The heading labels repeat their names in the two channels: both exist.
    for (const char *frame : {"Frame1", "Frame11"}) {
        // A lookup by name from the window would find only one of the two Label2 controls, so each
        // frame is searched on its own.
        QVERIFY(bench.widget(QString::fromLatin1(frame))
                    ->findChild<QLabel *>(QStringLiteral("Label2"), Qt::FindDirectChildrenOnly));
    }
}

// A few controls at their designed place, in pixels (15 twips each); the
// row's name is the control's.
void tst_Lnc820Window::layoutSpotChecks_data() {
    // The data tag doubles as the control's object name, read back through currentDataTag() in the
    // test.
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    // clang-format off
    QTest::newRow("cmdClose")        << "fraHandle"      << QRect(104, 16, 97, 25);
    QTest::newRow("cmdOpen")         << "fraHandle"      << QRect(8, 16, 89, 25);
    QTest::newRow("fraHandle")       << "frmMain"        << QRect(464, 608, 217, 49);
    QTest::newRow("cmdWriteI2C")     << "frmMain"        << QRect(240, 624, 89, 25);
    QTest::newRow("cmdSR8H")         << "Frame14"        << QRect(8, 32, 25, 17);
    QTest::newRow("cmdVBOT2")        << "Frame14"        << QRect(288, 32, 25, 17);
    QTest::newRow("txtSP84")         << "Frame18"        << QRect(168, 32, 17, 19);
    QTest::newRow("DataSet8_frm")    << "Frame18"        << QRect(328, 16, 57, 41);
    QTest::newRow("Dataset8_Show")   << "DataSet8_frm"   << QRect(16, 16, 33, 19);
    QTest::newRow("Frame11")         << "frmMain"        << QRect(8, 376, 329, 57);
    QTest::newRow("Frame17")         << "frmMain"        << QRect(352, 488, 393, 57);
    QTest::newRow("Frame4")          << "frmMain"        << QRect(344, 128, 401, 481);
    // A negative left (-120 twips) is part of the design: the logo starts partly outside the
    // window's left edge.
    QTest::newRow("Img_Brenvik")     << "frmMain"        << QRect(-8, 0, 325, 87);
    QTest::newRow("Img_Orwenna")     << "frmMain"        << QRect(424, 0, 325, 121);
    QTest::newRow("Label1")          << "frmMain"        << QRect(0, 96, 377, 25);
    QTest::newRow("cmdConfigIo")     << "frmMain"        << QRect(592, 56, 81, 33);
    // clang-format on
}

void tst_Lnc820Window::layoutSpotChecks() {
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    Bench bench;
    QWidget *widget = bench.widget(name);
    QVERIFY(widget != nullptr);
    // Comparing parentWidget() with the named container requires the control to be a direct child,
    // not merely somewhere below it.
    QCOMPARE(widget->parentWidget(), bench.container(parent));
    QCOMPARE(widget->geometry(), geometry);
}

// The 64 buttons and 64 boxes, placed by their bit in the register map:
// bit 7 on the left, 600 twips apart, in their register's frames, showing the
// register's index bits, "1" for VSPEN and VSPEN2, "0" elsewhere.
void tst_Lnc820Window::bitRowsFollowRegisterMap() {
    Bench bench;
    for (int reg = 0; reg < kRegisters; ++reg) {
        const Frames &frames = kFrames[reg];
        const QString caption = QStringLiteral("System Register %1").arg(reg + 1);
        // Frame tops are kept in twips; SR1's 2160 twips give row 144 in pixels.
        const int top = frames.top / 15;
        auto *write = qobject_cast<QGroupBox *>(bench.widget(QString::fromLatin1(frames.write)));
        auto *read = qobject_cast<QGroupBox *>(bench.widget(QString::fromLatin1(frames.read)));
        QVERIFY(write != nullptr && read != nullptr);
        QCOMPARE(write->title(), caption);
        QCOMPARE(read->title(), caption);
        QCOMPARE(write->geometry(), QRect(8, top, 329, 57));
        // Only SR7's read frame (Frame17) is 393 pixels wide; every other read frame is 385.
        QCOMPARE(read->geometry(), QRect(352, top, reg == 6 ? 393 : 385, 57));
        auto *byteFrame =
            qobject_cast<QGroupBox *>(bench.widget(QString::fromLatin1(frames.byteBox)));
        QVERIFY(byteFrame != nullptr);
        QCOMPARE(byteFrame->parentWidget(), read);
        QCOMPARE(byteFrame->title(), QStringLiteral("DataSet%1").arg(reg + 1));
        QCOMPARE(bench.box(byteBoxName(reg))->parentWidget(), byteFrame);

        for (int bit = 0; bit < 8; ++bit) {
            const QString f = field(reg, bit);
            QString initial = QStringLiteral("0");
            // Only bits 7 to 5 carry the index; for SR6 (reg 5) indexBits is 0xA0, so its three
            // index buttons start as "1", "0", "1".
            if (bit >= 5) {
                initial = (indexBits(reg) >> bit & 1) != 0 ? QStringLiteral("1") : initial;
            }
            // Matches only VSPEN and VSPEN2, the two bits the load shadows set (0x08 in SR3 and
            // SR7).
            if (f.startsWith(QLatin1String("VSPEN"))) {
                initial = QStringLiteral("1");
            }
            // Bit 7 is leftmost: bit 7 gives 120 / 15 = 8 and bit 0 gives (120 + 4200) / 15 = 288,
            // the same places the spot checks give cmdSR8H and cmdVBOT2.
            const int left = (120 + 600 * (7 - bit)) / 15;

            QPushButton *button = bench.button(buttonName(f));
            QCOMPARE(button->parentWidget(), write);
            QCOMPARE(button->geometry(), QRect(left, 32, 25, 17));
            QVERIFY2(button->text() == initial, qPrintable(button->objectName()));

            QLineEdit *box = bench.box(boxName(f));
            QCOMPARE(box->parentWidget(), read);
            QCOMPARE(box->geometry(), QRect(left, 32, 17, 19));
            QVERIFY2(box->text().isEmpty(), qPrintable(box->objectName())); // nothing read yet
            QVERIFY(box->isEnabled() && box->isReadOnly()); // enabled look, no typing
        }
    }
}

void tst_Lnc820Window::headingLabels_data() {
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("caption");
    // Captions are compared character for character, blanks and trailing spaces included, so a
    // change in spacing shows here.
    QTest::newRow("write SR1") << "Frame1"
                               << "Label2" << QSize(313, 25)
                               << "SR1H   SR1M   SR1L      OTF      CABF    OUVF     OLF       BCF";
    QTest::newRow("write SR5") << "Frame11"
                               << "Label2" << QSize(313, 17)
                               << "SR5H   SR5M   SR5L      OTF     CABF2   OUVF2  OLF2     BCF2";
    QTest::newRow("write SR2") << "Frame2"
                               << "Label3" << QSize(313, 17)
                               << "SR2H    SR2M   SR2L     ENT      MSEL    TTH   ";
    QTest::newRow("write SR7") << "Frame13"
                               << "Label6" << QSize(321, 17)
                               << "SR7H   SR7M    SR7L    DCL2  VSPEN2  ISELR2 ISELH2 ISELL2";
    QTest::newRow("read SR2") << "Frame8"
                              << "Label5" << QSize(305, 17)
                              << "SR2H    SR2M   SR2L     ENT     MSEL    TTH";
    QTest::newRow("read SR4")
        << "Frame10"
        << "Label9" << QSize(313, 17)
        << "SR4H   SR4M    SR4L      EN                                 VTOP    VBOT";
    QTest::newRow("read SR8")
        << "Frame18"
        << "Label9" << QSize(321, 17)
        << "SR8H   SR8M    SR8L      EN2                              VTOP2   VBOT2";
}

// Label names repeat across frames (Label2 in Frame1 and Frame11, Label9 in Frame10 and Frame18),
// so each heading is looked up among its own frame's direct children.
void tst_Lnc820Window::headingLabels() {
    QFETCH(QString, frame);
    QFETCH(QString, label);
    QFETCH(QSize, size);
    QFETCH(QString, caption);
    Bench bench;
    QWidget *container = bench.widget(frame);
    QVERIFY(container != nullptr);
    auto *heading = container->findChild<QLabel *>(label, Qt::FindDirectChildrenOnly);
    QVERIFY(heading != nullptr);
    QCOMPARE(heading->text(), caption);
    // Every heading starts at (8, 16) in its frame; only its size differs.
    QCOMPARE(heading->geometry(), QRect(QPoint(8, 16), size));
}

// The three port I/O buttons lie under the right-hand logo: enabled and not
// hidden, yet what is at their centre is the logo, before and after Open.
void tst_Lnc820Window::portIoButtonsUnderLogo() {
    Bench bench;
    QWidget *logo = bench.widget(QStringLiteral("Img_Orwenna"));
    QVERIFY(logo != nullptr);
    const auto check = [&] {
        for (const char *name : {"cmdConfigIo", "cmdWriteIo", "cmdReadIo"}) {
            QPushButton *button = bench.button(QString::fromLatin1(name));
            QVERIFY2(button->isEnabled() && button->isVisible(), name);
            // Maps the button's centre into window coordinates; for cmdConfigIo at (592, 56, 81,
            // 33) that is (632, 72), inside Img_Orwenna's (424, 0, 325, 121).
            const QPoint centre = button->mapTo(&bench.window, button->rect().center());
            // childAt() returns the topmost widget at the point, so finding the logo or one of its
            // children proves the logo covers the button.
            QWidget *top = bench.window.childAt(centre);
            QVERIFY2(top == logo || logo->isAncestorOf(top), name);
        }
    };
    // Checked again after Open, since Open changes which buttons are enabled and must not raise
    // these buttons above the logo.
    check();
    bench.open();
    check();
}

// The bytes "Write I2C" sends after Open and a few clicks. Every byte carries
// its own register's index, whatever is clicked.
void tst_Lnc820Window::writtenBytes_data() {
    // Each row's bytes are the eight written bytes in hex. The Open defaults 02 20 4C 60 82 A0 CC
    // E0 are the Open shadows with each register's index ORed in, e.g. SR5 0x02 | 0x80 = 0x82.
    QTest::addColumn<QStringList>("beforeOpen");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QByteArray>("bytes");
    const auto hex = [](const char *text) { return QByteArray::fromHex(text); };
    // clang-format off
    QTest::newRow("Open defaults")      << QStringList{} << QStringList{}                         << hex("02204C6082A0CCE0");
    // Open sets every shadow, so clicks made before it leave no trace in the bytes.
    QTest::newRow("clicks before Open") << QStringList{"cmdDCL", "cmdOTF", "cmdISELR2", "cmdSR1L"} << QStringList{} << hex("02204C6082A0CCE0");
    QTest::newRow("SR1 index bits")     << QStringList{} << QStringList{"cmdSR1L", "cmdSR1M"}     << hex("02204C6082A0CCE0");
    QTest::newRow("SR2 index bits")     << QStringList{} << QStringList{"cmdSR2L", "cmdSR2M"}     << hex("02204C6082A0CCE0");
    QTest::newRow("SR5 index bits")     << QStringList{} << QStringList{"cmdSR5L", "cmdSR5M"}     << hex("02204C6082A0CCE0");
    QTest::newRow("SR6 index bits")     << QStringList{} << QStringList{"cmdSR6L", "cmdSR6M"}     << hex("02204C6082A0CCE0");
    // SR2M is an index button and does nothing; ENT (bit 4) and TTH (bit 2) add 0x14, so SR2 goes
    // from 0x20 to 0x34.
    QTest::newRow("SR2M ENT TTH")       << QStringList{} << QStringList{"cmdSR2M", "cmdENT", "cmdTTH"} << hex("02344C6082A0CCE0");
    // OLF is SR1 bit 1, which Open set: one click clears it (0x02 to 0x00), and a second sets it
    // again.
    QTest::newRow("OLF once")           << QStringList{} << QStringList{"cmdOLF"}                 << hex("00204C6082A0CCE0");
    QTest::newRow("OLF twice")          << QStringList{} << QStringList{"cmdOLF", "cmdOLF"}       << hex("02204C6082A0CCE0");
    // ISELR is SR3 bit 2: 0x4C with 0x04 cleared is 0x48.
    QTest::newRow("ISELR clears")       << QStringList{} << QStringList{"cmdISELR"}               << hex("0220486082A0CCE0");
    QTest::newRow("DCL")                << QStringList{} << QStringList{"cmdDCL"}                 << hex("02205C6082A0CCE0");
    QTest::newRow("VSPEN2 clears")      << QStringList{} << QStringList{"cmdVSPEN2"}              << hex("02204C6082A0C4E0");
    // TTH2, MSEL2 and ENT2 are SR6 bits 2, 3 and 4: 0xA0 | 0x1C = 0xBC.
    QTest::newRow("channel 2 SR6")      << QStringList{} << QStringList{"cmdTTH2", "cmdMSEL2", "cmdENT2"} << hex("02204C6082BCCCE0");
    // EN, VTOP and VBOT are SR4 bits 4, 1 and 0: 0x60 | 0x13 = 0x73.
    QTest::newRow("SR4 fields")         << QStringList{} << QStringList{"cmdEN", "cmdVTOP", "cmdVBOT"}   << hex("02204C7382A0CCE0");
    QTest::newRow("EN2")                << QStringList{} << QStringList{"cmdEN2"}                 << hex("02204C6082A0CCF0");
    QTest::newRow("no click action")    << QStringList{} << QStringList{"cmdSR1H", "cmdBCF1", "cmdSP21", "Command5", "cmdSR3M", "Command84"} << hex("02204C6082A0CCE0");
    // clang-format on
}

void tst_Lnc820Window::writtenBytes() {
    QFETCH(QStringList, beforeOpen);
    QFETCH(QStringList, clicks);
    QFETCH(QByteArray, bytes);
    Bench bench;
    for (const QString &name : beforeOpen) {
        bench.click(name);
    }
    bench.open();
    // Before any click, the window's shadows are the Open shadows and the single write Open made
    // carried the Open bytes.
    QCOMPARE(toBytes(kOpenShadows), bench.shadows());
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(bench.adapter.lastWritten.data()), 8),
             toBytes(kOpenBytes));
    for (const QString &name : clicks) {
        bench.click(name);
    }
    // Open's own write is the one already counted; a bit click only changes a shadow, so the count
    // is still 1 until Write I2C.
    QCOMPARE(bench.adapter.count(QStringLiteral("write")), 1); // clicks send nothing
    bench.click(QStringLiteral("cmdWriteI2C"));
    QCOMPARE(bench.adapter.count(QStringLiteral("write")), 2);
    const auto &written = bench.adapter.lastWritten;
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(written.data()),
                        static_cast<qsizetype>(written.size())),
             bytes);
    QVERIFY(bench.messages.boxes.isEmpty());
}

// After Open OLF shows "1", as its bit is: a click shows "0" and clears it.
void tst_Lnc820Window::olfCaptionShowsItsBit() {
    // After Open the caption of cmdOLF and SR1 bit 1 track each other across repeated clicks.
    Bench bench;
    bench.open();
    QPushButton *olf = bench.button(QStringLiteral("cmdOLF"));
    QCOMPARE(olf->text(), QStringLiteral("1"));
    QCOMPARE(bench.shadows().at(0), char(0x02));
    bench.click(QStringLiteral("cmdOLF"));
    QCOMPARE(olf->text(), QStringLiteral("0"));
    QCOMPARE(bench.shadows().at(0), char(0x00));
    bench.click(QStringLiteral("cmdOLF"));
    QCOMPARE(olf->text(), QStringLiteral("1"));
    QCOMPARE(bench.shadows().at(0), char(0x02));
}

void tst_Lnc820Window::handlerlessButtonsChangeNothing_data() {
    QTest::addColumn<QString>("name");
    for (const QString &name : kHandlerlessButtons) {
        QTest::newRow(qPrintable(name)) << name;
    }
}

// Each button without a click action is clicked with no adapter, with one, and after Close; its
// caption and the shadows must not move.
void tst_Lnc820Window::handlerlessButtonsChangeNothing() {
    QFETCH(QString, name);
    Bench bench;
    QPushButton *button = bench.button(name);
    const QString caption = button->text();
    bench.click(name);
    QCOMPARE(button->text(), caption);
    // Before Open the shadows are still the load values, so a stray bit from the click would show
    // against them.
    QCOMPARE(bench.shadows(), toBytes(kLoadShadows));
    bench.open();
    bench.click(name);
    bench.click(QStringLiteral("cmdClose"));
    bench.click(name);
    QCOMPARE(button->text(), caption);
    // Open rewrites the shadows, so after the clicks they must equal the Open shadows exactly;
    // Open's caption reset does not reach these buttons, so their load caption still holds.
    QCOMPARE(bench.shadows(), toBytes(kOpenShadows));
}

// Open, Close, Open: the buttons of both lists follow the adapter; the ones
// only the no-adapter list names stay disabled once it has run; ISELR,
// ISELR2 and the buttons without a click action are never disabled.
void tst_Lnc820Window::enabledStatesAcrossOpenCloseOpen() {
    Bench bench;
    // present: whether an adapter is open; disabledForGood: whether the no-adapter list has run at
    // least once, after which its eight buttons stay off.
    const auto check = [&](const char *stage, bool present, bool disabledForGood) {
        const auto expect = [&](const QString &name, bool enabled) {
            QVERIFY2(bench.button(name)->isEnabled() == enabled,
                     qPrintable(QStringLiteral("%1 after %2").arg(name, stage)));
        };
        expect(QStringLiteral("cmdOpen"), !present);
        for (const char *name :
             {"cmdClose", "cmdConfigIo", "cmdWriteIo", "cmdReadIo", "cmdWriteI2C", "cmdReadI2C"}) {
            expect(QString::fromLatin1(name), present);
        }
        for (const QString &name : presenceButtons()) {
            expect(name, present);
        }
        for (const QString &name : kDisabledForGood) {
            expect(name, !disabledForGood);
        }
        for (const QString &name : alwaysEnabledButtons()) {
            expect(name, true);
        }
    };
    // Of 64 bit buttons, 24 are index bits, 8 are disabled for good and 12 are always enabled
    // (ISELR, ISELR2 and the 10 non-index buttons without a click action), leaving 20.
    QCOMPARE(presenceButtons().size(), 20);

    bench.open();
    check("first Open", true, false);
    bench.click(QStringLiteral("cmdClose"));
    // Close runs the no-adapter list, so from here the eight flag buttons are expected disabled,
    // even after the next Open.
    check("Close", false, true);
    QCOMPARE(bench.window.windowTitle(),
             QStringLiteral("LNC820 Dual LNB Controller Properties  - no device"));

    // With no adapter ISELR and ISELR2 still toggle their bits.
    bench.click(QStringLiteral("cmdISELR"));
    bench.click(QStringLiteral("cmdISELR2"));
    QCOMPARE(bench.button(QStringLiteral("cmdISELR"))->text(), QStringLiteral("0"));
    // With no adapter, ISELR and ISELR2 still clear bit 2 of SR3 and SR7: 0x4C becomes 0x48 in
    // both shadows.
    QCOMPARE(bench.shadows().at(2), char(0x48));
    QCOMPARE(bench.shadows().at(6), char(0x48));

    bench.open();
    check("second Open", true, true);
    QVERIFY(bench.messages.boxes.isEmpty());
}

// The poll sees the adapter come and go: the same two lists apply.
void tst_Lnc820Window::presenceLostByTick() {
    Bench bench;
    bench.open();
    bench.window.session().tick(); // first tick: present, lists run again
    // A zero detect result stands for an unplugged adapter; the next tick must run the same
    // no-adapter list Close runs.
    bench.adapter.detectValue = 0; // unplugged
    bench.window.session().tick();
    QVERIFY(bench.button(QStringLiteral("cmdOpen"))->isEnabled());
    // cmdDCL follows presence while cmdOLF is in the disabled-for-good list; both go off when the
    // adapter goes.
    QVERIFY(!bench.button(QStringLiteral("cmdDCL"))->isEnabled());
    QVERIFY(!bench.button(QStringLiteral("cmdOLF"))->isEnabled());
    // ISELR and a button without a click action are in the always-enabled class and stay on with
    // no adapter.
    QVERIFY(bench.button(QStringLiteral("cmdISELR"))->isEnabled());
    QVERIFY(bench.button(QStringLiteral("cmdSP21"))->isEnabled());

    bench.adapter.detectValue = 1; // instance 0 re-opens on the next tick
    bench.window.session().tick();
    QVERIFY(!bench.button(QStringLiteral("cmdOpen"))->isEnabled());
    QVERIFY(bench.button(QStringLiteral("cmdDCL"))->isEnabled());
    // The re-detected adapter brings the presence buttons back, but OLF stays disabled because the
    // no-adapter list has run.
    QVERIFY(!bench.button(QStringLiteral("cmdOLF"))->isEnabled());
}

// Bit 0 of SR2 (txtSP21) and of SR6 (txtSP61): light red once read as 1,
// and it stays so after the bit reads 0 again, across Close and Open.
void tst_Lnc820Window::spareBitColourStays_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("other");
    QTest::addColumn<int>("reg");
    // reg is the register whose bit 0 the row's box shows: SR2 for txtSP21, SR6 for txtSP61.
    QTest::newRow("txtSP21") << "txtSP21"
                             << "txtSP61" << 1;
    QTest::newRow("txtSP61") << "txtSP61"
                             << "txtSP21" << 5;
}

void tst_Lnc820Window::spareBitColourStays() {
    QFETCH(QString, box);
    QFETCH(QString, other);
    QFETCH(int, reg);
    Bench bench;
    QLineEdit *marked = bench.box(box);
    const QColor plain = marked->palette().color(QPalette::Base);
    QVERIFY(plain != kMarked);

    QByteArray bytes = toBytes(kOpenBytes);
    // Setting bits 0 and 1 makes SR2 0x23 (or SR6 0xA3): bit 0 should colour the box, while bit 1
    // reads 1 too and must leave its own box plain.
    bytes[reg] = static_cast<char>(bytes[reg] | 0x03);
    bench.adapter.readData = toVector(bytes);
    bench.open();
    QCOMPARE(marked->text(), QStringLiteral("1"));
    QCOMPARE(marked->palette().color(QPalette::Base), kMarked);
    QCOMPARE(bench.box(other)->palette().color(QPalette::Base), plain);
    QCOMPARE(bench.box(boxName(field(reg, 1)))->palette().color(QPalette::Base), plain);

    // Back to the Open bytes, in which bit 0 is 0: the box then shows "0" but keeps its colour,
    // and Close then Open do not clear it.
    bench.adapter.readData = toVector(toBytes(kOpenBytes));
    bench.window.session().tick();
    QCOMPARE(marked->text(), QStringLiteral("0"));
    QCOMPARE(marked->palette().color(QPalette::Base), kMarked);

    bench.click(QStringLiteral("cmdClose"));
    bench.open();
    QCOMPARE(marked->text(), QStringLiteral("0"));
    QCOMPARE(marked->palette().color(QPalette::Base), kMarked);
    QCOMPARE(bench.box(other)->palette().color(QPalette::Base), plain);
}

// Bits 2 and 3 of SR4 and SR8 have boxes that no read-back writes: they stay
// empty, as they start; typing into them changes nothing.
void tst_Lnc820Window::unshownBoxesKeepTheirText() {
    Bench bench;
    // The keystrokes go to a read-only box and must leave it empty.
    QTest::keyClicks(bench.box(QStringLiteral("txtSP44")), QStringLiteral("x"));
    QByteArray bytes = toBytes(kOpenBytes);
    // 0x6C and 0xEC set bits 3 and 2 of SR4 and SR8, the bits behind the four unshown boxes, so
    // any write to them would show.
    bytes[3] = char(0x6C);
    bytes[7] = char(0xEC);
    bench.adapter.readData = toVector(bytes);
    bench.open();
    bench.window.session().tick();
    for (const char *name : {"txtSP44", "txtSP43", "txtSP83", "txtSP84"}) {
        QCOMPARE(bench.box(QString::fromLatin1(name))->text(), QString());
    }
    // 0x6C is 0110 1100: EN (bit 4) is 0 while SR4M and SR4L (bits 6 and 5) are 1, and the byte
    // box shows 108 after one blank.
    QCOMPARE(bench.box(QStringLiteral("txtEN"))->text(), QStringLiteral("0"));
    QCOMPARE(bench.box(QStringLiteral("txtSR4M"))->text(), QStringLiteral("1"));
    QCOMPARE(bench.box(QStringLiteral("txtSR4L"))->text(), QStringLiteral("1"));
    QCOMPARE(bench.box(QStringLiteral("Dataset4_Show"))->text(), QStringLiteral(" 108"));
    QCOMPARE(bench.box(QStringLiteral("Dataset8_Show"))->text(), QStringLiteral(" 236"));
}

QTEST_MAIN(tst_Lnc820Window)
#include "tst_lnc820_window.moc"
