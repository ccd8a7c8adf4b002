// Where a tool window opens and how big, against the room a screen leaves:
// the whole design centred where it fits, else what fits plus the scroll
// bars, and never a title bar outside the screen's room for windows.
#include "window_placement.h"

#include <QtTest>

namespace {

constexpr int kBar = 16; // scroll bar thickness in these rows
const QMargins kNoFrame;
const QMargins kTitleBar(4, 30, 4, 4);
const QSize kLnc820(751, 660); // the largest design, in logical pixels

} // namespace

class tst_WindowPlacement : public QObject {
    Q_OBJECT
private slots:
    void clientArea_data() {
        QTest::addColumn<QSize>("design");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("client");
        // Scale 1 on 1920x1080: the whole design, centred.
        QTest::newRow("fits, no frame")
            << kLnc820 << kNoFrame << QRect(0, 0, 1920, 1080) << QRect(584, 210, 751, 660);
        QTest::newRow("fits, title bar")
            << kLnc820 << kTitleBar << QRect(0, 0, 1920, 1080) << QRect(584, 223, 751, 660);
        // Scale 1.5 on 1920x1080 (1280x720 logical) still fits, with a panel
        // above the room for windows.
        QTest::newRow("scale 1.5, panel")
            << kLnc820 << kNoFrame << QRect(0, 27, 1280, 693) << QRect(264, 44, 751, 660);
        QTest::newRow("exactly the room")
            << kLnc820 << kNoFrame << QRect(0, 0, 751, 660) << QRect(0, 0, 751, 660);
        // Scale 2 on 1920x1080 (960x540 logical): too tall. The window takes
        // the room's height from its top and scrolls; the vertical scroll bar
        // widens it.
        QTest::newRow("scale 2, too tall")
            << kLnc820 << kNoFrame << QRect(0, 0, 960, 540) << QRect(96, 0, 751 + kBar, 540);
        QTest::newRow("scale 2, too tall, title bar")
            << kLnc820 << kTitleBar << QRect(0, 0, 960, 540) << QRect(96, 30, 751 + kBar, 506);
        QTest::newRow("too tall, panel above")
            << kLnc820 << kTitleBar << QRect(0, 32, 960, 508) << QRect(96, 62, 751 + kBar, 474);
        // Scale 2 on 1280x1024 (640x512 logical): too wide and too tall.
        QTest::newRow("scale 2 on 1280x1024")
            << kLnc820 << kNoFrame << QRect(0, 0, 640, 512) << QRect(0, 0, 640, 512);
        QTest::newRow("scale 2 on 1280x1024, title bar")
            << kLnc820 << kTitleBar << QRect(0, 0, 640, 512) << QRect(4, 30, 632, 478);
        // Too tall, and as wide as the room: the vertical bar makes it too
        // wide, so it scrolls both ways.
        QTest::newRow("a bar takes the other way's room")
            << QSize(600, 900) << kNoFrame << QRect(0, 0, 600, 500) << QRect(0, 0, 600, 500);
        QTest::newRow("too wide, the bar makes it too tall")
            << QSize(900, 490) << kNoFrame << QRect(0, 0, 600, 500) << QRect(0, 0, 600, 500);
        QTest::newRow("too wide, room for the bar")
            << QSize(900, 300) << kNoFrame << QRect(0, 0, 600, 500)
            << QRect(0, 92, 600, 300 + kBar);
        // The second screen of two, to the right of the first.
        QTest::newRow("second screen")
            << kLnc820 << kNoFrame << QRect(1920, 0, 960, 540) << QRect(2016, 0, 751 + kBar, 540);
    }
    void clientArea() {
        QFETCH(QSize, design);
        QFETCH(QMargins, frame);
        QFETCH(QRect, available);
        QFETCH(QRect, client);
        const QRect placed = placedClientArea(design, frame, available, kBar);
        QCOMPARE(placed, client);
        // The window with its frame lies in the room, title bar and all.
        QVERIFY(available.contains(placed.marginsAdded(frame)));
    }
};

QTEST_APPLESS_MAIN(tst_WindowPlacement)
#include "tst_window_placement.moc"
