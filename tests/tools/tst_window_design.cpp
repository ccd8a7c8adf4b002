// The four windows as a user meets them: design colours in every state, whole
// captions, the keyboard, read-only read-back boxes and the bits described.
#include "accessibility.h"
#include "all_tools.h"
#include "colours.h"
#include "twips.h"
#include "window_rig.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QtTest>

#include <array>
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

// A caption's text, replaced by blanks of the same count or put back.
void setCaption(QWidget *widget, const QString &text) {
    if (auto *frame = qobject_cast<QGroupBox *>(widget)) {
        frame->setTitle(text);
    } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
        button->setText(text);
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        label->setText(text);
    }
}

QString captionOf(QWidget *widget) {
    if (auto *frame = qobject_cast<QGroupBox *>(widget)) {
        return frame->title();
    }
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        return button->text();
    }
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        return label->text();
    }
    return {};
}

// The pixels of a control's caption letters: those that change when the
// caption turns to blanks, counted as the control draws itself (whole, even
// where the window's edge or a control above cuts it off) and as the window
// shows it.
struct Letters {
    int drawn = 0;
    int shown = 0;
};

int differing(const QImage &a, const QImage &b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

Letters lettersOf(QWidget *widget) {
    QWidget *window = widget->window();
    const QString caption = captionOf(widget);
    const QImage drawn = widget->grab().toImage();
    const QImage shown = window->grab().toImage();
    setCaption(widget, QString(caption.size(), QLatin1Char(' ')));
    const QImage drawnBlank = widget->grab().toImage();
    const QImage shownBlank = window->grab().toImage();
    setCaption(widget, caption);
    return {differing(drawn, drawnBlank), differing(shown, shownBlank)};
}

// A control a visible sibling stacked above it covers from edge to edge.
bool whollyCovered(const QWidget *widget) {
    const QObjectList &siblings = widget->parentWidget()->children();
    for (qsizetype i = siblings.indexOf(widget) + 1; i < siblings.size(); ++i) {
        auto *above = qobject_cast<const QWidget *>(siblings[i]);
        if (above != nullptr && above->isVisibleTo(widget->window()) &&
            above->geometry().contains(widget->geometry())) {
            return true;
        }
    }
    return false;
}

// A dark desktop palette, its disabled texts dim as such palettes have them.
QPalette darkPalette() {
    QPalette palette(QColor(0x3C, 0x3C, 0x3C), QColor(0x2D, 0x2D, 0x2D));
    const QColor light(0xE6, 0xE6, 0xE6);
    const QColor dim(0x6E, 0x6E, 0x6E);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        palette.setColor(group, QPalette::WindowText, disabled ? dim : light);
        palette.setColor(group, QPalette::Text, disabled ? dim : light);
        palette.setColor(group, QPalette::ButtonText, disabled ? dim : light);
        palette.setColor(group, QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    }
    return palette;
}

// The dark colour scheme "darker" of the qt6ct settings tool, as it sets
// the application palette: every role of each group in Qt's order.
QPalette darkerPalette() {
    // WindowText, Button, Light, Midlight, Dark, Mid, Text, BrightText,
    // ButtonText, Base, Window, Shadow, Highlight, HighlightedText, Link,
    // LinkVisited, AlternateBase, NoRole, ToolTipBase, ToolTipText,
    // PlaceholderText.
    // clang-format off
    constexpr std::array<QRgb, 21> kActive{
        0xffffffff, 0xff424245, 0xff979797, 0xff5e5c5b, 0xff302f2e, 0xff4a4947, 0xffffffff,
        0xffffffff, 0xffffffff, 0xff3d3d3d, 0xff222020, 0xffe7e4e0, 0xff12608a, 0xfff9f9f9,
        0xff0986d3, 0xffa70b06, 0xff5c5b5a, 0xffffffff, 0xff3f3f36, 0xffffffff, 0x80ffffff};
    constexpr std::array<QRgb, 21> kDisabled{
        0xff808080, 0xff424245, 0xff979797, 0xff5e5c5b, 0xff302f2e, 0xff4a4947, 0xff808080,
        0xffffffff, 0xff808080, 0xff3d3d3d, 0xff222020, 0xffe7e4e0, 0xff12608a, 0xff808080,
        0xff0986d3, 0xffa70b06, 0xff5c5b5a, 0xffffffff, 0xff3f3f36, 0xffffffff, 0x80ffffff};
    // clang-format on
    QPalette palette;
    for (size_t role = 0; role < kActive.size(); ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        if (r == QPalette::NoRole) {
            continue;
        }
        palette.setColor(QPalette::Active, r, QColor::fromRgba(kActive[role]));
        palette.setColor(QPalette::Inactive, r, QColor::fromRgba(kActive[role]));
        palette.setColor(QPalette::Disabled, r, QColor::fromRgba(kDisabled[role]));
    }
    return palette;
}

// A bit button's caption as the screen shows it: the colour the button is
// filled with (the commonest inside its edge) and the pixel of the caption
// that stands out most from it, with their contrast.
struct DrawnCaption {
    QColor face;
    QColor text;
    double contrast = 1.0;
};

DrawnCaption drawnCaption(QWidget *button) {
    const QImage image = button->grab().toImage();
    QHash<QRgb, int> count;
    for (int y = 3; y < image.height() - 3; ++y) {
        for (int x = 3; x < image.width() - 3; ++x) {
            ++count[image.pixel(x, y)];
        }
    }
    QRgb face = 0;
    for (auto it = count.cbegin(); it != count.cend(); ++it) {
        if (it.value() > count.value(face)) {
            face = it.key();
        }
    }
    DrawnCaption caption{QColor(face), QColor(face), 1.0};
    for (int y = 3; y < image.height() - 3; ++y) {
        for (int x = 3; x < image.width() - 3; ++x) {
            const double contrast = contrastRatio(image.pixelColor(x, y), caption.face);
            if (contrast > caption.contrast) {
                caption.text = image.pixelColor(x, y);
                caption.contrast = contrast;
            }
        }
    }
    return caption;
}

// Text against what it is drawn on, in the colours a control paints with in
// its present state; empty when readable.
QString unreadable(const QWidget *widget, QPalette::ColorRole text,
                   QPalette::ColorRole background) {
    const QPalette::ColorGroup group = widget->isEnabled() ? QPalette::Active : QPalette::Disabled;
    const double ratio = contrastRatio(widget->palette().color(group, text),
                                       widget->palette().color(group, background));
    if (ratio >= kReadableContrast) {
        return {};
    }
    return QStringLiteral("%1 %2:1").arg(widget->objectName()).arg(ratio, 0, 'f', 2);
}

// Every read-back value and caption of the window that is seen, in colours
// that are not readable.
QStringList unreadableTexts(const QWidget &window) {
    QStringList found;
    for (const QWidget *widget : window.findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(&window)) {
            continue;
        }
        QString fault;
        if (qobject_cast<const QLineEdit *>(widget) != nullptr) {
            fault = unreadable(widget, QPalette::Text, QPalette::Base);
        } else if (qobject_cast<const QPushButton *>(widget) != nullptr) {
            fault = whollyCovered(widget)
                        ? QString()
                        : unreadable(widget, QPalette::ButtonText, QPalette::Button);
        } else if (qobject_cast<const QLabel *>(widget) != nullptr ||
                   qobject_cast<const QGroupBox *>(widget) != nullptr) {
            fault = unreadable(widget, QPalette::WindowText, QPalette::Window);
        }
        if (!fault.isEmpty()) {
            found << fault;
        }
    }
    return found;
}

QRgb base() {
    return QApplication::palette().color(QPalette::Active, QPalette::Base).rgb();
}

} // namespace

class tst_WindowDesign : public QObject {
    Q_OBJECT
private slots:
    void everyTool_data() { addRowPerTool(); }

    // However small the screen's room for windows, the window lies in it,
    // title bar and all, and every control a user can see is reached by
    // scrolling to it, where its middle shows it; where the whole design fits,
    // the window is the design and nothing scrolls. (Every design fits the
    // default offscreen screen, 800x800; ctest also runs this on a screen of
    // 480x360, where every window scrolls both ways.)
    void everyControlCanBeReached_data() { everyTool_data(); }
    void everyControlCanBeReached() {
        QFETCH(QString, tool);
        Bench bench(tool);
        ToolWindow &window = bench.window;
        const QRect room = window.screen()->availableGeometry();
        const QRect frame = window.frameGeometry();
        QVERIFY2(room.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                      .arg(frame.x())
                                                      .arg(frame.y())
                                                      .arg(frame.width())
                                                      .arg(frame.height())
                                                      .arg(room.width())
                                                      .arg(room.height())));
        const QSize design(twipsToPixels(toolNamed(tool).window.clientWidth),
                           twipsToPixels(toolNamed(tool).window.clientHeight));
        QCOMPARE(window.clientArea()->size(), design);
        const QSize margins = frame.size() - window.size();
        if (room.width() >= design.width() + margins.width() &&
            room.height() >= design.height() + margins.height()) {
            QCOMPARE(window.size(), design);
        } else {
            QVERIFY(window.size().width() < design.width() ||
                    window.size().height() < design.height());
        }
        int reached = 0;
        for (QWidget *widget : window.clientArea()->findChildren<QWidget *>()) {
            if ((qobject_cast<QPushButton *>(widget) == nullptr &&
                 qobject_cast<QLineEdit *>(widget) == nullptr) ||
                concealedByDesign(widget)) {
                continue;
            }
            window.scrollArea()->ensureWidgetVisible(widget);
            const QPoint middle = widget->mapTo(&window, widget->rect().center());
            QWidget *seen = window.childAt(middle);
            QVERIFY2(seen == widget || widget->isAncestorOf(seen),
                     qPrintable(widget->objectName()));
            ++reached;
        }
        QVERIFY(reached > 20);
    }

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

    // Where a caption's text is drawn, it is drawn whole: no letter lies left
    // or right of the window, and no control stacked above covers one.
    // (Controls the design hides, or covers wholly, are never seen.)
    void noCaptionIsCutOff_data() { everyTool_data(); }
    void noCaptionIsCutOff() {
        QFETCH(QString, tool);
        Bench bench(tool);
        QStringList cut;
        for (const ControlSpec &spec : toolNamed(tool).window.controls) {
            QWidget *widget = bench.get(QLatin1String(spec.name));
            if (QString::fromLatin1(spec.text).trimmed().isEmpty() ||
                spec.kind == ControlKind::TextBox || spec.kind == ControlKind::Picture ||
                !widget->isVisibleTo(&bench.window) || whollyCovered(widget)) {
                continue;
            }
            const Letters letters = lettersOf(widget);
            if (letters.shown != letters.drawn) {
                cut << QStringLiteral("%1 (%2 of %3 letter pixels show)")
                           .arg(QLatin1String(spec.name))
                           .arg(letters.shown)
                           .arg(letters.drawn);
            }
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("; "))));
    }

    // Read-back values and captions stand out from their boxes at 4.5:1 or
    // more, enabled or disabled, light red or not, in a light and a dark
    // desktop palette: after load, after Open, and after a read of all ones.
    void textIsReadable_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("dark");
        for (const Program &program : kPrograms) {
            QTest::addRow("%s light", program.name) << QString::fromLatin1(program.name) << false;
            QTest::addRow("%s dark", program.name) << QString::fromLatin1(program.name) << true;
        }
    }
    void textIsReadable() {
        QFETCH(QString, tool);
        QFETCH(bool, dark);
        const QPalette desktop = QApplication::palette();
        if (dark) {
            QApplication::setPalette(darkPalette());
        }
        {
            Bench bench(tool);
            const QStringList atLoad = unreadableTexts(bench.window);
            bench.open();
            const QStringList afterOpen = unreadableTexts(bench.window);
            bench.adapter.readData = std::vector<uint8_t>(bench.adapter.lastWritten.size(), 0xFF);
            bench.tick();
            const QStringList afterRead = unreadableTexts(bench.window);
            QApplication::setPalette(desktop);
            QVERIFY2(atLoad.isEmpty(), qPrintable(atLoad.join(QLatin1String(", "))));
            QVERIFY2(afterOpen.isEmpty(), qPrintable(afterOpen.join(QLatin1String(", "))));
            QVERIFY2(afterRead.isEmpty(), qPrintable(afterRead.join(QLatin1String(", "))));
        }
    }

    // A disabled bit button is told apart from an enabled one on the screen,
    // in a light palette and in a dark one (the qt6ct "darker" scheme): its
    // caption, drawn, stands out from its face clearly less than an enabled
    // caption does, and yet stays readable. Measured on the pixels of two
    // buttons of one window showing the same caption after Open.
    void disabledBitsLookDisabled_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("dark");
        for (const Program &program : kPrograms) {
            QTest::addRow("%s light", program.name) << QString::fromLatin1(program.name) << false;
            QTest::addRow("%s dark", program.name) << QString::fromLatin1(program.name) << true;
        }
    }
    void disabledBitsLookDisabled() {
        QFETCH(QString, tool);
        QFETCH(bool, dark);
        const QPalette desktop = QApplication::palette();
        if (dark) {
            QApplication::setPalette(darkerPalette());
        }
        const auto restore = qScopeGuard([&desktop] { QApplication::setPalette(desktop); });
        Bench bench(tool);
        bench.open();
        QPushButton *enabled = nullptr;
        QPushButton *disabled = nullptr;
        for (const RegisterRow &row : toolNamed(tool).behaviour.registerMap) {
            for (const RegisterBit &bit : row) {
                auto *button = bit.button != nullptr
                                   ? bench.get<QPushButton>(QLatin1String(bit.button))
                                   : nullptr;
                if (button == nullptr || button->text() != QLatin1String("0")) {
                    continue;
                }
                QPushButton *&pick = button->isEnabled() ? enabled : disabled;
                if (pick == nullptr) {
                    pick = button;
                }
            }
        }
        QVERIFY(enabled != nullptr && disabled != nullptr);
        const DrawnCaption on = drawnCaption(enabled);
        const DrawnCaption off = drawnCaption(disabled);
        const double apart = contrastRatio(on.text, off.text);
        const QByteArray measured =
            QStringLiteral("enabled %1 on %2 %3:1, disabled %4 on %5 %6:1, captions %7:1 apart")
                .arg(on.text.name(), on.face.name())
                .arg(on.contrast, 0, 'f', 2)
                .arg(off.text.name(), off.face.name())
                .arg(off.contrast, 0, 'f', 2)
                .arg(apart, 0, 'f', 2)
                .toLatin1();
        QVERIFY2(off.contrast >= kReadableContrast, measured.constData());
        QVERIFY2(apart >= kDisabledApart, measured.constData());
        // An enabled bit keeps the look of any button of the palette.
        QPushButton plain(enabled->text());
        plain.setFont(enabled->font());
        plain.resize(enabled->size());
        plain.setAttribute(Qt::WA_DontShowOnScreen);
        plain.show();
        QCOMPARE(enabled->grab().toImage().convertToFormat(QImage::Format_RGB32),
                 plain.grab().toImage().convertToFormat(QImage::Format_RGB32));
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

    // Down and Up on a bit button go to the same bit of the next or previous
    // register that has a button there to take the focus, skipping the rows
    // whose button in that column is disabled; with none, the focus stays.
    // Checked on every focusable bit button at load, after Open, and after
    // Close and Open again (when some buttons stay disabled for good).
    void upAndDownKeepTheColumn_data() { everyTool_data(); }
    void upAndDownKeepTheColumn() {
        QFETCH(QString, tool);
        const ToolBehaviour &description = toolNamed(tool).behaviour;
        Bench bench(tool);
        const auto buttonAt = [&](size_t reg, size_t column) -> QWidget * {
            const char *name = description.registerMap[reg][column].button;
            return name != nullptr ? bench.get(QLatin1String(name)) : nullptr;
        };
        const auto takesFocus = [](const QWidget *button) {
            return button != nullptr && button->isEnabled() && button->isVisible() &&
                   (button->focusPolicy() & Qt::TabFocus) != 0;
        };
        // Where the key should take the focus: the register map's rows and
        // columns, not the window's geometry the window goes by.
        const auto expected = [&](size_t reg, size_t column, bool down) -> QWidget * {
            const size_t rows = description.registerMap.size();
            for (size_t step = 1; step < rows; ++step) {
                if (!down && step > reg) {
                    break;
                }
                const size_t other = down ? reg + step : reg - step;
                if (other >= rows) {
                    break;
                }
                if (takesFocus(buttonAt(other, column))) {
                    return buttonAt(other, column);
                }
            }
            return buttonAt(reg, column);
        };
        const auto checkEveryButton = [&](const char *state) {
            for (size_t reg = 0; reg < description.registerMap.size(); ++reg) {
                for (size_t column = 0; column < 8; ++column) {
                    QWidget *from = buttonAt(reg, column);
                    if (!takesFocus(from)) {
                        continue;
                    }
                    for (const bool down : {true, false}) {
                        from->setFocus();
                        QTest::keyClick(from, down ? Qt::Key_Down : Qt::Key_Up);
                        QWidget *to = QApplication::focusWidget();
                        QVERIFY2(
                            to == expected(reg, column, down),
                            qPrintable(
                                QStringLiteral("%1: %2 on %3 went to %4")
                                    .arg(QLatin1String(state),
                                         down ? QStringLiteral("Down") : QStringLiteral("Up"),
                                         from->objectName(), to ? to->objectName() : QString())));
                        if (to != from) {
                            // The same column on the screen, below or above.
                            const QPoint a = from->mapTo(&bench.window, from->rect().center());
                            const QPoint b = to->mapTo(&bench.window, to->rect().center());
                            QVERIFY(std::abs(a.x() - b.x()) <= 2);
                            QVERIFY(down ? b.y() > a.y() : b.y() < a.y());
                        }
                    }
                }
            }
        };
        checkEveryButton("at load");
        bench.open();
        checkEveryButton("after Open");
        bench.click(QStringLiteral("cmdClose"));
        bench.open();
        checkEveryButton("after Close and Open");
    }

    // A few moves as a user makes them, through rows whose button in the
    // column is disabled, and Left and Right still walking the row.
    void upAndDownCases_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("reopened"); // Open, Close and Open again: some bits stay disabled
        // clang-format off
        QTest::newRow("820 OTF down to ENT") << "lnc820_i2c" << "cmdOTF" << int(Qt::Key_Down) << "cmdENT" << false;
        QTest::newRow("820 ENT up to OTF") << "lnc820_i2c" << "cmdENT" << int(Qt::Key_Up) << "cmdOTF" << false;
        QTest::newRow("820 EN down over the channel gap") << "lnc820_i2c" << "cmdEN" << int(Qt::Key_Down) << "cmdOTF2" << false;
        QTest::newRow("820 last row stays") << "lnc820_i2c" << "cmdVBOT2" << int(Qt::Key_Down) << "cmdVBOT2" << false;
        QTest::newRow("820 right walks the row") << "lnc820_i2c" << "cmdOTF" << int(Qt::Key_Right) << "cmdCABF" << false;
        QTest::newRow("820 left walks the row") << "lnc820_i2c" << "cmdCABF" << int(Qt::Key_Left) << "cmdOTF" << false;
        QTest::newRow("710 DCL down to ISEL2") << "lnc710_i2c" << "cmdDCL" << int(Qt::Key_Down) << "cmdISEL2" << false;
        QTest::newRow("510 SR2 disabled: stays") << "lnc510_i2c" << "cmdDCL" << int(Qt::Key_Down) << "cmdDCL" << false;
        QTest::newRow("820 reopened: EN down skips OTF2") << "lnc820_i2c" << "cmdEN" << int(Qt::Key_Down) << "cmdENT2" << true;
        QTest::newRow("820 reopened: ENT2 up skips OTF2") << "lnc820_i2c" << "cmdENT2" << int(Qt::Key_Up) << "cmdEN" << true;
        // clang-format on
    }
    void upAndDownCases() {
        QFETCH(QString, tool);
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, to);
        QFETCH(bool, reopened);
        Bench bench(tool);
        bench.open();
        if (reopened) {
            bench.click(QStringLiteral("cmdClose"));
            bench.open();
        }
        bench.get(from)->setFocus();
        QTest::keyClick(bench.get(from), Qt::Key(key));
        QCOMPARE(QApplication::focusWidget()->objectName(), to);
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
