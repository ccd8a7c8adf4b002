// The window frame: built from a layout table, wired to the connection
// logic, message boxes through one seam, centred, closing ends the program.
#include "colours.h"
#include "fake_adapter_library.h"
#include "message_box.h"
#include "message_recorder.h"
#include "test_tool.h"
#include "tool_window.h"
#include "twips.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

namespace {

// findChild returns null both when the name is missing and when the widget has another type. The
// warning names the control, and the caller's QVERIFY then fails.
template <typename T = QWidget> T *find(ToolWindow &window, const char *name) {
    auto *widget = window.findChild<T *>(QString::fromLatin1(name));
    if (widget == nullptr) {
        qWarning("no control %s", name);
    }
    return widget;
}

} // namespace

class tst_ToolWindow : public QObject {
    Q_OBJECT
private slots:
    void twipsConvertAtFifteenPerPixel_data() {
        QTest::addColumn<int>("twips");
        QTest::addColumn<int>("pixels");
        // Each value is an exact multiple of 15: 255/15 = 17, 4875/15 = 325, 11265/15 = 751, and
        // -120/15 = -8. The rounding of other values is not exercised.
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("255") << 255 << 17;
        QTest::newRow("4875") << 4875 << 325;
        QTest::newRow("-120") << -120 << -8;
        QTest::newRow("-240") << -240 << -16;
        QTest::newRow("11265") << 11265 << 751;
    }
    void twipsConvertAtFifteenPerPixel() {
        QFETCH(int, twips);
        QFETCH(int, pixels);
        QCOMPARE(twipsToPixels(twips), pixels);
    }

    void messageBoxIsModalOkOnlyWithoutIcon() {
        const QString text = QStringLiteral("No Quillon Devices were detected");
        const QString title = QStringLiteral("Device Open Error");
        auto box = makeMessageBox(nullptr, text, title);
        QCOMPARE(box->text(), text);
        QCOMPARE(box->windowTitle(), title);
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        // Shown for real it waits for OK and returns.
        QTimer::singleShot(50, box.get(), [&] {
            QVERIFY(box->isVisible());
            QCOMPARE(QApplication::activeModalWidget(), box.get());
            box->button(QMessageBox::Ok)->click();
        });
        box->exec();
        QVERIFY(!box->isVisible());
    }

    void windowIsBuiltFromTheLayout() {
        FakeAdapterLibrary adapter;
        ToolWindow window(kTestTool, adapter);
        QCOMPARE(window.objectName(), QStringLiteral("frmMain"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Test Chip Properties  - no device"));
        QCOMPARE(window.size(), QSize(400, 267));
        QVERIFY(!window.windowIcon().isNull());
        // Building the window calls nothing on the adapter; the adapter is first used when Open is
        // clicked.
        QVERIFY(adapter.calls.empty());

        // Every control of the table, by name, in its container, in place.
        for (const ControlSpec &spec : kTestWindow.controls) {
            QWidget *widget = find(window, spec.name);
            QVERIFY2(widget != nullptr, spec.name);
            // In its frame, or in the window's client area.
            QWidget *container =
                spec.container != nullptr ? find(window, spec.container) : window.clientArea();
            QCOMPARE(widget->parentWidget(), container);
            // twipsRect turns the table's twip values into the pixel geometry the widget must
            // have.
            QCOMPARE(widget->geometry(), twipsRect(spec.left, spec.top, spec.width, spec.height));
            QCOMPARE(widget->isEnabled(), (spec.flags & Disabled) == 0);
            // isHidden is used rather than isVisible, since the window is never shown and every
            // control would read as not visible.
            QCOMPARE(widget->isHidden(), (spec.flags & Hidden) != 0);
        }
        QCOMPARE(find<QGroupBox>(window, "fraHandle")->title(), QStringLiteral("Device Handle"));
        QCOMPARE(find<QPushButton>(window, "cmdOpen")->text(), QStringLiteral("Open  Device"));
        QCOMPARE(find<QLineEdit>(window, "txtA")->alignment(), Qt::AlignCenter);

        QTimer *timer = window.findChild<QTimer *>(QStringLiteral("tmrDetect"));
        QVERIFY(timer != nullptr);
        QCOMPARE(timer->interval(), 100);
        // The detect timer is created stopped; opening a device starts it.
        QVERIFY(!timer->isActive());
    }

    void titleLabelUsesTimesNewRomanOrItsStandIn() {
        FakeAdapterLibrary adapter;
        ToolWindow window(kTestTool, adapter);
        const QFont font = find(window, "Label1")->font();
        QCOMPARE(font.family(), QStringLiteral("Times New Roman"));
        QCOMPARE(font.pointSizeF(), 14.25);
        QVERIFY(font.bold());
        const QString family = QFontInfo(font).family();
        // QFontInfo reports the family actually matched, which may be Liberation Serif where Times
        // New Roman is not installed.
        QVERIFY2(family == QLatin1String("Times New Roman") ||
                     family == QLatin1String("Liberation Serif"),
                 qPrintable(family));
    }

    void stackingFollowsTheDesign() {
        FakeAdapterLibrary adapter;
        ToolWindow window(kTestTool, adapter);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The logo lies over cmdWriteI2C's neighbour area; cmdWriteI2C is
        // raised above everything not in the list.
        const QList<QObject *> children = window.clientArea()->children();
        const auto index = [&](const char *name) { return children.indexOf(find(window, name)); };
        QVERIFY(index("imgLogo") > index("cmdWriteI2C"));
        QVERIFY(index("cmdWriteI2C") > index("fraHandle"));
    }

    void windowOpensCentredOnTheScreen() {
        FakeAdapterLibrary adapter;
        ToolWindow window(kTestTool, adapter);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The available geometry leaves out panels. A tolerance of 2 pixels allows for rounding
        // when the window is centred.
        const QPoint screenCentre = window.screen()->availableGeometry().center();
        QVERIFY((window.frameGeometry().center() - screenCentre).manhattanLength() <= 2);
    }

    void clicksReachTheSessionAndTheTimerPolls() {
        // MessageRecorder stands in for the message boxes and keeps each one as "text|title".
        MessageRecorder boxes;
        FakeAdapterLibrary adapter;
        ToolWindow window(kTestTool, adapter);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTest::mouseClick(find(window, "cmdOpen"), Qt::LeftButton);
        // A successful Open shows no message box.
        QVERIFY(boxes.boxes.isEmpty());
        QCOMPARE(window.windowTitle(), QStringLiteral("Test Chip Properties  - Quillon0"));
        QVERIFY(window.detectTimer().isActive());
        QVERIFY(!find(window, "cmdOpen")->isEnabled());
        QVERIFY(find(window, "cmdClose")->isEnabled());
        QCOMPARE(find<QLineEdit>(window, "DataSet3_Show")->text(), QStringLiteral(" 72"));
        QCOMPARE(find<QPushButton>(window, "cmdB")->text(), QStringLiteral("1")); // reset

        QTest::mouseClick(find(window, "cmdA"), Qt::LeftButton);
        QCOMPARE(find<QPushButton>(window, "cmdA")->text(), QStringLiteral("1"));
        QTest::mouseClick(find(window, "cmdWriteI2C"), Qt::LeftButton);
        // The fake adapter keeps the last buffer written in lastWritten.
        QCOMPARE(adapter.lastWritten, (std::vector<uint8_t>{0x02, 0x30, 0x48, 0x60}));
        // One tick of the timer, without waiting for it.
        QVERIFY(QMetaObject::invokeMethod(&window.detectTimer(), "timeout"));
        // The poll went to the handle of adapter 0, the one just opened.
        QCOMPARE(adapter.last(QStringLiteral("detect")).handle, FakeAdapterLibrary::handleOf(0));
        QCOMPARE(find<QLineEdit>(window, "txtA")->text(), QStringLiteral("1"));
        QCOMPARE(find<QLineEdit>(window, "DataSet2_Show")->text(), QStringLiteral(" 48"));

        QTest::mouseClick(find(window, "cmdClose"), Qt::LeftButton);
        QVERIFY(!window.detectTimer().isActive());
        QCOMPARE(window.windowTitle(), QStringLiteral("Test Chip Properties  - no device"));
        QCOMPARE(adapter.count(QStringLiteral("close")), 1);
    }

    void colourChangesReachTheTextBoxes() {
        FakeAdapterLibrary adapter;
        // With readData set, a read from the fake returns these bytes.
        adapter.readData = std::vector<uint8_t>{0, 0x01, 0, 0};
        ToolWindow window(kTestTool, adapter);
        auto *mark = find<QLineEdit>(window, "txtMark");
        auto *zero = find<QLineEdit>(window, "txtZero");
        // Designed colours: a greyed box.
        QCOMPARE(zero->palette().color(QPalette::Base), designColour(kSystemInactiveCaptionText));
        QCOMPARE(zero->palette().color(QPalette::Text), designColour(kSystemGrayText));
        QVERIFY(mark->palette().color(QPalette::Base) != QColor(0xFF, 0x80, 0x80));
        // The read is triggered on the session directly, without a click.
        window.session().readClicked();
        // The box is disabled, so its disabled colour group counts too.
        for (auto group : {QPalette::Active, QPalette::Disabled}) {
            QCOMPARE(mark->palette().color(group, QPalette::Base), QColor(0xFF, 0x80, 0x80));
        }
    }

    void designColours_data() {
        QTest::addColumn<uint>("colour");
        QTest::addColumn<QColor>("expected");
        // The expected system colours come from the application palette as it is when the rows are
        // built.
        const QPalette palette = QApplication::palette();
        QTest::newRow("light red") << 0x8080FFu << QColor(0xFF, 0x80, 0x80);
        QTest::newRow("blue") << 0xFF0000u << QColor(0, 0, 0xFF);
        QTest::newRow("window background")
            << 0x80000005u << palette.color(QPalette::Active, QPalette::Base);
        QTest::newRow("window text")
            << 0x80000008u << palette.color(QPalette::Active, QPalette::Text);
        QTest::newRow("grey text")
            << 0x80000011u << palette.color(QPalette::Disabled, QPalette::Text);
    }
    void designColours() {
        QFETCH(uint, colour);
        QFETCH(QColor, expected);
        QCOMPARE(designColour(colour), expected);
    }

    void closingTheWindowClosesTheAdapterAndEnds() {
        MessageRecorder boxes;
        FakeAdapterLibrary adapter;
        int ended = 0;
        {
            ToolWindow window(kTestTool, adapter);
            // The program-ending action is replaced with a counter, so the test process keeps
            // running.
            window.setEndProgram([&] { ++ended; });
            window.show();
            window.session().openClicked();
            window.close();
            // Closing the window makes the adapter's close the last call made to it.
            QCOMPARE(adapter.functions().last(), QStringLiteral("close"));
            QCOMPARE(ended, 1);
            QVERIFY(!window.detectTimer().isActive());
        }
        QCOMPARE(adapter.count(QStringLiteral("close")), 1); // not closed twice
    }

    void messageBoxesGoThroughThePresenter() {
        MessageRecorder boxes;
        FakeAdapterLibrary adapter;
        // With answering cleared, the fake adapter reports no devices, so Open fails and shows its
        // message box.
        adapter.answering.clear();
        ToolWindow window(kTestTool, adapter);
        QTest::mouseClick(find(window, "cmdOpen"), Qt::LeftButton);
        QCOMPARE(boxes.boxes,
                 QStringList{QStringLiteral("No Quillon Devices were detected|Device Open Error")});
    }
};

// The window tests show real windows, so a full QApplication is created.
QTEST_MAIN(tst_ToolWindow)
#include "tst_tool_window.moc"
