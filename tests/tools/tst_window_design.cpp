// The four windows as a user meets them: design colours in every state, whole
// captions, the keyboard, read-only read-back boxes and the bits described.
#include "all_tools.h"
#include "twips.h"
#include "window_rig.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QtTest>

#include <cmath>

namespace {

struct Bench : WindowRig {
    explicit Bench(const QString &tool) : WindowRig(toolNamed(tool)) {
        show();
        QApplication::setActiveWindow(&window);
    }

    // The colour a box paints around its text, as the screen shows it: the
    // commonest colour inside its frame.
    QRgb paintedBackground(const char *box) {
        QWidget *widget = get(QLatin1String(box));
        const QImage image = window.grab().toImage();
        QHash<QRgb, int> count;
        for (int y = 3; y < widget->height() - 3; ++y) {
            for (int x = 3; x < widget->width() - 3; ++x) {
                ++count[image.pixel(widget->mapTo(&window, QPoint(x, y)))];
            }
        }
        QRgb commonest = 0;
        for (auto it = count.cbegin(); it != count.cend(); ++it) {
            if (it.value() > count.value(commonest)) {
                commonest = it.key();
            }
        }
        return commonest;
    }
    // The colour of the box's text: the darkest pixel of its middle row.
    QColor paintedText(const char *box) {
        QWidget *widget = get(QLatin1String(box));
        const QImage image = window.grab().toImage();
        QColor darkest = Qt::white;
        for (int y = widget->height() / 3; y < widget->height() * 2 / 3; ++y) {
            for (int x = 3; x < widget->width() - 3; ++x) {
                const QColor c = image.pixelColor(widget->mapTo(&window, QPoint(x, y)));
                if (c.lightness() < darkest.lightness()) {
                    darkest = c;
                }
            }
        }
        return darkest;
    }
};

QRgb base() {
    return QApplication::palette().color(QPalette::Active, QPalette::Base).rgb();
}

} // namespace

class tst_WindowDesign : public QObject {
    Q_OBJECT
private slots:
    void everyTool_data() { addRowPerTool(); }

    // Boxes paint their design background enabled or disabled: the window
    // background, or lnc510_i2c's grey until the decode takes it away.
    void boxesPaintTheirDesignColours_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("greyUntilSet");
        QTest::newRow("lnc820 OLF") << "lnc820_i2c"
                                    << "txtOLF" << 0 << 0x02 << false;
        QTest::newRow("lnc310 OTF") << "lnc310_i2c"
                                    << "txtOTF" << 0 << 0x10 << false;
        QTest::newRow("lnc510 OLF1") << "lnc510_i2c"
                                     << "txtOLF1" << 0 << 0x01 << false;
        QTest::newRow("lnc510 OTF") << "lnc510_i2c"
                                    << "txtOTF" << 1 << 0x02 << false;
        QTest::newRow("lnc510 OLF2") << "lnc510_i2c"
                                     << "txtOLF2" << 1 << 0x01 << true;
        QTest::newRow("lnc710 OLF2") << "lnc710_i2c"
                                     << "txtOLF2" << 1 << 0x01 << false;
    }
    void boxesPaintTheirDesignColours() {
        QFETCH(QString, tool);
        QFETCH(QString, box);
        QFETCH(int, reg);
        QFETCH(int, mask);
        QFETCH(bool, greyUntilSet);
        const QByteArray name = box.toLatin1();
        Bench bench(tool);
        const QRgb grey = QApplication::palette().color(QPalette::Active, QPalette::Midlight).rgb();
        const QRgb designed = greyUntilSet ? grey : base();
        QCOMPARE(bench.paintedBackground(name), designed);
        bench.open();
        QCOMPARE(bench.paintedBackground(name), designed);
        // The read-back value stands out from its box (lnc510_i2c's greyed
        // boxes are grey on grey by design).
        if (!greyUntilSet) {
            QVERIFY(bench.paintedText(name).lightness() < QColor(designed).lightness() - 40);
        }

        std::vector<uint8_t> bytes = bench.adapter.lastWritten;
        bytes[size_t(reg)] = uint8_t(bytes[size_t(reg)] | mask);
        bench.adapter.readData = bytes;
        bench.window.session().tick();
        QCOMPARE(bench.get<QLineEdit>(QLatin1String(name))->text(), QStringLiteral("1"));
        QCOMPARE(bench.paintedBackground(name), base());
    }

    // Every label, button and frame caption a user can see fits its designed
    // box. (The port I/O buttons of lnc820_i2c lie under its logo: their
    // two-line captions are never seen.)
    void everyCaptionShowsWhole_data() { everyTool_data(); }
    void everyCaptionShowsWhole() {
        QFETCH(QString, tool);
        Bench bench(tool);
        QStringList clipped;
        for (const ControlSpec &spec : toolNamed(tool).window.controls) {
            QWidget *widget =
                bench.get(QLatin1String(spec.name)); // the first of a repeated name: same font
            const QString text = QString::fromLatin1(spec.text);
            if (text.isEmpty() || spec.kind == ControlKind::TextBox ||
                spec.kind == ControlKind::Picture) {
                continue;
            }
            if (tool == QLatin1String("lnc820_i2c") && QByteArray(spec.name).endsWith("Io")) {
                continue;
            }
            const QFontMetrics fm(widget->font());
            int room = twipsToPixels(spec.width);
            if (spec.kind == ControlKind::Frame) {
                QStyleOptionGroupBox option;
                option.initFrom(widget);
                option.text = text;
                option.subControls = QStyle::SC_GroupBoxLabel;
                room = widget->style()
                           ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame,
                                            widget)
                           .width() -
                       2 * fm.averageCharWidth();
            } else if (spec.kind == ControlKind::Button) {
                room -= 2 * widget->style()->pixelMetric(QStyle::PM_ButtonMargin) / 2 + 4;
            }
            if ((spec.flags & WordWrap) != 0) {
                const QRect need =
                    fm.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, text);
                if (need.height() > twipsToPixels(spec.height)) {
                    clipped << QStringLiteral("%1 (%2 high, has %3)")
                                   .arg(QLatin1String(spec.name))
                                   .arg(need.height())
                                   .arg(twipsToPixels(spec.height));
                }
                continue;
            }
            const int need = fm.horizontalAdvance(text);
            if (need > room) {
                clipped << QStringLiteral("%1 \"%2\" (%3 wide, has %4)")
                               .arg(QLatin1String(spec.name), text)
                               .arg(need)
                               .arg(room);
            }
        }
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1String("; "))));
    }

    // Focus starts on Open; Tab walks the enabled bit buttons row by row, bit 7
    // first, then Write I2C and the device buttons; a hidden or covered
    // control never takes the focus; Space toggles a bit as a click does.
    void keyboard_data() { everyTool_data(); }
    void keyboard() {
        QFETCH(QString, tool);
        const ToolBehaviour &description = toolNamed(tool).behaviour;
        Bench bench(tool);
        QCOMPARE(QApplication::focusWidget(), bench.get(QLatin1String("cmdOpen")));

        bench.open();
        QStringList expected;
        for (const RegisterRow &row : description.registerMap) {
            for (const RegisterBit &bit : row) {
                if (bit.button != nullptr && bench.get(QLatin1String(bit.button))->isEnabled()) {
                    expected << QString::fromLatin1(bit.button);
                }
            }
        }
        expected << "cmdWriteI2C"
                 << "cmdClose";
        bench.get(QLatin1String("cmdClose"))->setFocus();
        QStringList walked;
        for (int i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(walked, expected);
        for (const char *never : {"cmdReadI2C", "cmdConfigIo", "cmdWriteIo", "cmdReadIo"}) {
            QVERIFY2(!walked.contains(QLatin1String(never)), never);
        }

        // Space on the first bit button flips caption and bit, like a click.
        const BitToggle &toggle = description.toggles.front();
        auto *button = bench.get<QPushButton>(QLatin1String(toggle.button));
        if (button->isEnabled()) {
            button->setFocus();
            const QString before = button->text();
            const uint8_t shadow = bench.window.session().writeShadows()[size_t(toggle.shadow)];
            QTest::keyClick(button, Qt::Key_Space);
            QVERIFY(button->text() != before);
            QCOMPARE(uint8_t(bench.window.session().writeShadows()[size_t(toggle.shadow)] ^ shadow),
                     toggle.mask);
        }
        // Before Open too, the covered port I/O buttons of lnc820_i2c stay out of reach.
        Bench fresh(tool);
        for (int i = 0; i < 200; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            const QString name = QApplication::focusWidget()->objectName();
            QVERIFY2(!name.contains(QLatin1String("Io")), qPrintable(name));
        }
        QCOMPARE(fresh.adapter.calls.size(), size_t(0));
    }

    // Return and Enter press the focused button as Space does: "Open  Device"
    // opens, a bit button flips its caption and bit; a key held down
    // presses once.
    void returnAndEnterPress_data() { everyTool_data(); }
    void returnAndEnterPress() {
        QFETCH(QString, tool);
        Bench bench(tool);
        auto *open = bench.get<QPushButton>(QLatin1String("cmdOpen"));
        QCOMPARE(QApplication::focusWidget(), open);
        QTest::keyClick(open, Qt::Key_Return);
        bench.window.detectTimer().stop();
        QCOMPARE(bench.adapter.count(QStringLiteral("open")), 1);

        QPushButton *button = nullptr;
        for (const BitToggle &toggle : toolNamed(tool).behaviour.toggles) {
            button = bench.get<QPushButton>(QLatin1String(toggle.button));
            if (!button->isEnabled()) {
                continue;
            }
            button->setFocus();
            const QString before = button->text();
            const QByteArray shadows = bench.shadows();
            QTest::keyClick(button, Qt::Key_Return);
            QVERIFY(button->text() != before);
            QCOMPARE(uint8_t(bench.shadows()[toggle.shadow] ^ shadows[toggle.shadow]), toggle.mask);
            QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
            QCOMPARE(button->text(), before);
            QCOMPARE(bench.shadows(), shadows);
            QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(button, &held);
            QCOMPARE(button->text(), before);
            break;
        }
        QVERIFY(button != nullptr && button->isEnabled());
    }

    // The focus shows from the first key press, on the small bit buttons too,
    // in a light and in a dark palette: the pixels that mark it differ from
    // what they cover by 3:1 or more, all round the button.
    void focusIsVisible_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("dark");
        for (const Program &program : kPrograms) {
            for (const bool dark : {false, true}) {
                QTest::newRow(
                    qPrintable(QString::fromLatin1(program.name) + (dark ? " dark" : " light")))
                    << QString::fromLatin1(program.name) << dark;
            }
        }
    }
    void focusIsVisible() {
        QFETCH(QString, tool);
        QFETCH(bool, dark);
        const QPalette light = QApplication::palette();
        if (dark) {
            QPalette palette;
            palette.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
            palette.setColor(QPalette::WindowText, Qt::white);
            palette.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
            palette.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
            palette.setColor(QPalette::ButtonText, Qt::white);
            palette.setColor(QPalette::Text, Qt::white);
            palette.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
            palette.setColor(QPalette::HighlightedText, Qt::white);
            QApplication::setPalette(palette);
        }
        const auto restore = qScopeGuard([&light] { QApplication::setPalette(light); });
        Bench bench(tool);
        bench.open();
        QPushButton *button = nullptr;
        for (const RegisterRow &row : toolNamed(tool).behaviour.registerMap) {
            for (const RegisterBit &bit : row) {
                auto *candidate = bit.button != nullptr
                                      ? bench.get<QPushButton>(QLatin1String(bit.button))
                                      : nullptr;
                if (button == nullptr && candidate != nullptr && candidate->isEnabled()) {
                    button = candidate;
                }
            }
        }
        QVERIFY(button != nullptr);
        bench.get(QLatin1String("cmdClose"))->setFocus();
        const QImage quiet = button->grab().toImage();
        button->setFocus(); // as a click leaves it: no key pressed yet
        QTest::keyClick(button, Qt::Key_Shift);
        const QImage marked = button->grab().toImage();
        const auto luminance = [](QColor c) {
            const auto channel = [](double v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
                   0.0722 * channel(c.blueF());
        };
        int strong = 0;
        QSet<int> rows, columns;
        for (int y = 0; y < quiet.height(); ++y) {
            for (int x = 0; x < quiet.width(); ++x) {
                const double a = luminance(quiet.pixelColor(x, y));
                const double b = luminance(marked.pixelColor(x, y));
                if ((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05) >= 3.0) {
                    ++strong;
                    rows << y;
                    columns << x;
                }
            }
        }
        // A ring: marked pixels on most rows and columns of the button.
        QVERIFY2(strong >= quiet.width() + quiet.height(), qPrintable(QString::number(strong)));
        QVERIFY(rows.size() >= quiet.height() * 3 / 4);
        QVERIFY(columns.size() >= quiet.width() * 3 / 4);
    }

    // Text typed into a read-back box goes nowhere.
    void readBackBoxesTakeNoTyping_data() { everyTool_data(); }
    void readBackBoxesTakeNoTyping() {
        QFETCH(QString, tool);
        Bench bench(tool);
        for (auto *box : bench.window.findChildren<QLineEdit *>()) {
            const QString before = box->text();
            QTest::keyClicks(box, QStringLiteral("x1"));
            QCOMPARE(box->text(), before);
            QVERIFY(box->isReadOnly());
            QCOMPARE(box->focusPolicy(), Qt::NoFocus);
        }
    }

    // Each bit says what it is, in a tooltip and to assistive technology.
    void bitsAreDescribed_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("description");
        QTest::newRow("820 OLF button") << "lnc820_i2c"
                                        << "cmdOLF"
                                        << "OLF: SR1 bit 1";
        QTest::newRow("820 OLF2 box") << "lnc820_i2c"
                                      << "txtOLF2"
                                      << "OLF2: SR5 bit 1";
        QTest::newRow("820 index") << "lnc820_i2c"
                                   << "cmdSR6M"
                                   << "index bit: SR6 bit 6";
        QTest::newRow("820 byte") << "lnc820_i2c"
                                  << "Dataset1_Show"
                                  << "SR1 as read, in decimal";
        QTest::newRow("310 spare") << "lnc310_i2c"
                                   << "Command13"
                                   << "spare bit: SR4 bit 3";
        QTest::newRow("310 VBOT box") << "lnc310_i2c"
                                      << "txtVBOT"
                                      << "VBOT: SR4 bit 0";
        QTest::newRow("510 index box") << "lnc510_i2c"
                                       << "txtSR2"
                                       << "index bit: SR2 bit 7";
        QTest::newRow("710 EN2") << "lnc710_i2c"
                                 << "cmdEN2"
                                 << "EN2: SR2 bit 2";
        QTest::newRow("710 byte") << "lnc710_i2c"
                                  << "DataSet2_Show"
                                  << "SR2 as read, in decimal";
    }
    void bitsAreDescribed() {
        QFETCH(QString, tool);
        QFETCH(QString, control);
        QFETCH(QString, description);
        Bench bench(tool);
        QWidget *widget = bench.get(control);
        QCOMPARE(widget->toolTip(), description);
        QCOMPARE(widget->accessibleDescription(), description);
        if (auto *button = qobject_cast<QPushButton *>(widget)) {
            QVERIFY(button->accessibleName().isEmpty()); // announced by its caption
        }
    }
};

QTEST_MAIN(tst_WindowDesign)
#include "tst_window_design.moc"
