// The LNC310 window: which buttons can ever be used, whatever the adapter
// does, and the parts of the layout that are easy to get wrong.
#include "lnc310_oracle.h"
#include "twips.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace lnc310_test;

namespace {

bool isInside(const QWidget *widget, const QWidget *ancestor) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (widget == ancestor) {
            return true;
        }
    }
    return false;
}

} // namespace

class tst_Lnc310Window : public QObject {
    Q_OBJECT
private slots:
    void onlyTheLiveButtonsEverEnable_data();
    void onlyTheLiveButtonsEverEnable();

    void placement_data();
    void placement();
    void bitButtonsAndBoxesAtLoad();
    void hiddenControlsStayHidden();
    void stacking();
    void windowAndTitleBand();
};

// Scenarios of steps "action:state", where state is + when the live buttons,
// "Close  Device" and "Write I2C" are usable after the step and - when only
// "Open  Device" is. Actions: open, close (user clicks, ignored on disabled
// buttons), tick (one poll), unplug / replug (the adapter goes away or comes
// back), noboard (the chip stops answering).
void tst_Lnc310Window::onlyTheLiveButtonsEverEnable_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("unplugged and replugged")
        << QStringList{"open:+",   "tick:+", "unplug:+", "tick:-", "tick:-",
                       "replug:-", "tick:+", "tick:+",   "close:-"};
    QTest::newRow("gone before the first tick")
        << QStringList{"open:+", "unplug:+", "tick:+", "tick:+",  "replug:+",
                       "tick:+", "unplug:+", "tick:-", "close:-", "open:-"};
    QTest::newRow("board absent") << QStringList{"noboard:-", "open:+", "tick:+",
                                                 "close:-",   "open:+", "close:-"};
    QTest::newRow("no adapter, then one")
        << QStringList{"unplug:-", "open:-", "close:-", "tick:-", "replug:-", "open:+"};
    QTest::newRow("reopen after close finds it gone")
        << QStringList{"open:+", "tick:+", "close:-", "open:+", "unplug:+", "tick:-", "open:-"};
}

void tst_Lnc310Window::onlyTheLiveButtonsEverEnable() {
    QFETCH(QStringList, steps);

    Lnc310Rig rig;
    const auto check = [&](const QString &step, bool present) {
        forEachBit([&](int, int, const MapBit &m) {
            QVERIFY2(rig.button(m.button)->isEnabled() == (m.live && present),
                     qPrintable(step + QLatin1Char(' ') + QLatin1String(m.button)));
        });
        QVERIFY2(rig.button("cmdOpen")->isEnabled() == !present, qPrintable(step));
        QVERIFY2(rig.button("cmdClose")->isEnabled() == present, qPrintable(step));
        QVERIFY2(rig.button("cmdWriteI2C")->isEnabled() == present, qPrintable(step));
    };
    check(QStringLiteral("load"), false);

    for (const QString &step : steps) {
        const QString action = step.section(QLatin1Char(':'), 0, 0);
        if (action == QLatin1String("open")) {
            rig.click("cmdOpen");
        } else if (action == QLatin1String("close")) {
            rig.click("cmdClose");
        } else if (action == QLatin1String("tick")) {
            rig.tick();
        } else if (action == QLatin1String("unplug")) {
            rig.adapter.answering.clear();
            rig.adapter.detectValue = 0;
        } else if (action == QLatin1String("replug")) {
            rig.adapter.answering = {0};
            rig.adapter.detectValue = 1;
        } else if (action == QLatin1String("noboard")) {
            rig.adapter.writeResult = -1;
            rig.adapter.readResult = -1;
        } else {
            QFAIL(qPrintable(step));
        }
        check(step, step.endsWith(QLatin1Char('+')));
        if (QTest::currentTestFailed()) {
            return;
        }
    }
}

// Containers and places (twips) that differ from what the frames suggest.
void tst_Lnc310Window::placement_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("container"); // empty: the window
    QTest::addColumn<QRect>("twips");

    const auto row = [](const char *name, const char *container, int l, int t, int w, int h) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(container)
                            << QRect(l, t, w, h);
    };
    row("cmdSR1H", "", 120, 3840, 375, 375);
    row("cmdSR1L", "", 1320, 3840, 375, 375);
    row("cmdOTF", "Frame1", 1920, 480, 375, 375);
    row("cmdBCF", "Frame1", 4320, 480, 375, 375);
    row("cmdSR2H", "", 120, 4920, 375, 375);
    row("cmdENT", "", 1920, 4920, 375, 375);
    row("cmdSP21", "", 4320, 4920, 375, 375);
    row("cmdSR3H", "Frame5", 120, 480, 375, 375);
    row("cmdVBOT", "Frame6", 4320, 480, 375, 375);
    row("txtSR4H", "Frame10", 120, 480, 255, 285);
    row("txtSR4M", "Frame10", 720, 510, 255, 285);
    row("txtSR4L", "Frame10", 1320, 510, 255, 285);
    row("Text5", "Frame10", 2520, 480, 255, 285);
    row("Text7", "Frame10", 3120, 480, 255, 285);
    row("txtVTOP", "Frame10", 3720, 480, 255, 285);
    row("txtVBOT", "Frame10", 4350, 480, 255, 285);
    row("DataSet3_Show", "DataSet3_frm", 240, 270, 495, 285);
    row("Frame3", "", -240, 3120, 5295, 5415);
    row("cmdOpen", "fraHandle", 480, 270, 1215, 495);
    row("cmdClose", "fraHandle", 1920, 240, 1215, 495);
    row("fraPortIo", "", 7320, 8880, 3615, 735);
}

void tst_Lnc310Window::placement() {
    QFETCH(QString, name);
    QFETCH(QString, container);
    QFETCH(QRect, twips);

    Lnc310Rig rig;
    QWidget *widget = rig.window.control(name.toLatin1().constData());
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->parentWidget(), rig.container(container));
    QCOMPARE(widget->geometry(),
             twipsRect(twips.left(), twips.top(), twips.width(), twips.height()));
}

// Every bit button and box of the map exists as the right kind of control and
// is display-only at load; the load captions and texts show the Open values.
void tst_Lnc310Window::bitButtonsAndBoxesAtLoad() {
    Lnc310Rig rig;
    forEachBit([&](int reg, int bit, const MapBit &m) {
        const QString want = digit(bitOf(kOpenValues[static_cast<size_t>(reg)], bit));
        QPushButton *b = rig.button(m.button);
        QVERIFY2(b != nullptr, m.button);
        QCOMPARE(b->size(), QSize(twipsToPixels(375), twipsToPixels(375)));
        QVERIFY2(!b->isEnabled(), m.button);
        QCOMPARE(b->text(), want);

        auto *box = qobject_cast<QLineEdit *>(rig.window.control(m.box));
        QVERIFY2(box != nullptr, m.box);
        QVERIFY2(!box->isEnabled(), m.box);
        QCOMPARE(box->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        QCOMPARE(box->text(), QString()); // nothing read yet
        QCOMPARE(box->size(), QSize(twipsToPixels(255), twipsToPixels(285)));
    });
    for (const char *name : kByteBoxes) {
        auto *box = qobject_cast<QLineEdit *>(rig.window.control(name));
        QVERIFY2(box != nullptr, name);
        QVERIFY(!box->isEnabled());
        QCOMPARE(box->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        QCOMPARE(box->text(), QString());
    }
}

// "Read I2C" and the port I/O frame are never seen, not even while the
// adapter is present and their buttons are enabled.
void tst_Lnc310Window::hiddenControlsStayHidden() {
    Lnc310Rig rig;
    rig.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
    QVERIFY(rig.window.control("fraPortIo")->isHidden());
    const char *const buttons[] = {"cmdReadI2C", "cmdConfigIo", "cmdWriteIo", "cmdReadIo"};
    for (const char *name : buttons) {
        QVERIFY2(!rig.window.control(name)->isVisible(), name);
        QVERIFY2(!rig.window.control(name)->isEnabled(), name);
    }
    rig.window.session().setControlsEnabled(true);
    QVERIFY(rig.window.control("fraPortIo")->isHidden());
    for (const char *name : buttons) {
        QVERIFY2(!rig.window.control(name)->isVisible(), name);
        QVERIFY2(rig.window.control(name)->isEnabled(), name);
    }
    QVERIFY(rig.window.control("cmdWriteI2C")->isVisible());
}

// What is drawn at a point: the SR1 and SR2 buttons standing on the window
// over Frame1 and Frame2, and the register frames and "Write I2C" over the
// two backdrops.
void tst_Lnc310Window::stacking() {
    Lnc310Rig rig;
    rig.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
    const auto topAt = [&](const char *name, QPoint offset = {}) {
        QWidget *w = rig.window.control(name);
        const QPoint p = w->mapTo(&rig.window, w->rect().center() + offset);
        return rig.window.childAt(p);
    };
    for (const char *name : {"cmdSR1H", "cmdSR1L", "cmdSR2H", "cmdENT", "cmdSP21", "cmdWriteI2C"}) {
        QVERIFY2(isInside(topAt(name), rig.window.control(name)), name);
    }
    for (const char *name : {"Frame1", "Frame2", "Frame5", "Frame6", "Frame7", "Frame10"}) {
        // A point on the frame's lower border, clear of its children.
        QWidget *frame = rig.window.control(name);
        const QPoint offset(0, frame->height() / 2 - 2);
        QVERIFY2(isInside(topAt(name, offset), frame), name);
    }
}

void tst_Lnc310Window::windowAndTitleBand() {
    Lnc310Rig rig;
    QCOMPARE(rig.window.size(), QSize(twipsToPixels(10950), twipsToPixels(8640)));
    QCOMPARE(rig.window.windowTitle(),
             QStringLiteral("LNC310 Single LNB Controller Properties  - no device"));
    QVERIFY(!rig.window.windowIcon().isNull());

    auto *title = qobject_cast<QLabel *>(rig.window.control("Label1"));
    QVERIFY(title != nullptr);
    QCOMPARE(title->text(), QStringLiteral("LNC310 Single LNB Controller S/W Rev A"));
    QCOMPARE(title->font().family(), QStringLiteral("Times New Roman"));
    QCOMPARE(title->font().pointSizeF(), 14.25);
    QVERIFY(title->font().bold());

    const auto pictureSize = [&](const char *name) {
        auto *picture = qobject_cast<QLabel *>(rig.window.control(name));
        return picture != nullptr ? picture->pixmap().size() : QSize();
    };
    QCOMPARE(pictureSize("Img_Brenvik"), QSize(320, 83));
    QCOMPARE(pictureSize("Img_Orwenna"), QSize(320, 121));
    QCOMPARE(rig.window.control("Img_Orwenna")->geometry(), twipsRect(6060, 0, 4875, 1815));

    auto *frame3 = qobject_cast<QGroupBox *>(rig.window.control("Frame3"));
    QVERIFY(frame3 != nullptr);
    QCOMPARE(
        frame3->title(),
        QStringLiteral("   Write I2C -- Set the reg 1 to 4 bits below and then click Write I2C"));
}

QTEST_MAIN(tst_Lnc310Window)
#include "tst_lnc310_window.moc"
