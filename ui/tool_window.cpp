#include "tool_window.h"

#include "accessibility.h"
#include "artwork.h"
#include "colours.h"
#include "message_box.h"
#include "twips.h"
#include "window_placement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

#include <cstring>

namespace {

// A frame as the window shows it. A frame may start left of the window (the
// design lets the write panel's backdrop stick out by a few pixels, with
// blanks before its caption to bring the text back in); where the blanks of
// this font do not make up for the part cut off, the caption moves right by
// the difference, so that its text starts a blank inside the window. The
// frame itself stays where the design puts it.
class Frame : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent *) override {
        QStylePainter painter(this);
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        const int shift = captionShift();
        if (shift <= 0) {
            painter.drawComplexControl(QStyle::CC_GroupBox, option);
            return;
        }
        QStyleOptionGroupBox frameOnly = option;
        frameOnly.subControls &= ~QStyle::SC_GroupBoxLabel;
        painter.drawComplexControl(QStyle::CC_GroupBox, frameOnly);
        const QRect caption =
            style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
        style()->drawItemText(&painter, caption.translated(shift, 0),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextHideMnemonic,
                              option.palette, isEnabled(), title(), QPalette::WindowText);
    }

private:
    int captionShift() const {
        const auto *tool = qobject_cast<const ToolWindow *>(window());
        const int cutOff =
            -mapTo(tool != nullptr ? tool->clientArea() : window(), QPoint(0, 0)).x();
        if (cutOff <= 0) {
            return 0;
        }
        const QString caption = title();
        qsizetype blanks = 0;
        while (blanks < caption.size() && caption[blanks] == QLatin1Char(' ')) {
            ++blanks;
        }
        // The text starts one blank inside the window.
        const QFontMetrics metrics = fontMetrics();
        return cutOff - metrics.horizontalAdvance(caption.left(blanks)) +
               metrics.horizontalAdvance(QLatin1Char(' '));
    }
};

// The scroll area the design's client area lies in, filling the window: no
// frame of its own, and laid out as soon as it is given its place, before
// the window is first shown too, so that every control is at its designed
// place in the window from the start.
class ClientScrollArea : public QScrollArea {
public:
    explicit ClientScrollArea(QWidget *window) : QScrollArea(window) {
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
    }
    void fill(QSize window) {
        setGeometry(QRect(QPoint(0, 0), window));
        setViewportMargins(0, 0, 0, 0); // lays the viewport out now
    }
};

} // namespace

ToolWindow::ToolWindow(const Tool &tool, AdapterLibrary &adapter, QWidget *parent)
    : QWidget(parent), session_(tool.behaviour, adapter, *this),
      endProgram_([] { QCoreApplication::exit(0); }) {
    setObjectName(QStringLiteral("frmMain"));
    installToolWindowAccessibility();
    setFont(dialogFont());
    tmrDetect_.setParent(this); // a member: it leaves the window before the window goes
    tmrDetect_.setObjectName(QStringLiteral("tmrDetect"));
    tmrDetect_.setInterval(100);
    // The controls lie in a client area of the design's size, which scrolls
    // when the window is smaller than the design (a small screen, a large
    // scale); where the window is as large, nothing of the scroll area shows.
    scrollArea_ = new ClientScrollArea(this);
    clientArea_ = new QWidget;
    scrollArea_->setWidget(clientArea_);
    build(tool.window);
    for (const QString &name : unknownControls(tool)) {
        qWarning("frmMain: the tool's tables name %s, which its layout lacks", qPrintable(name));
    }
    describeBits(tool.behaviour);
    setKeyboardOrder(tool.behaviour);
    connectHandlers();
    session_.load();
}

QFont ToolWindow::dialogFont() {
    // The windows were designed around a narrow 8-point sans-serif dialog
    // font: the column headings place their field names over the bit columns
    // with blanks. Liberation Sans at 96 % of its width puts them over their
    // columns (within about 2 pixels) and lets every caption fit its box.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(8.0);
    font.setStretch(96);
    return font;
}

void ToolWindow::describeBits(const ToolBehaviour &tool) {
    for (size_t reg = 0; reg < tool.registerMap.size(); ++reg) {
        const QString name = QStringLiteral("SR%1").arg(reg + 1);
        for (int column = 0; column < 8; ++column) {
            const RegisterBit &bit = tool.registerMap[reg][static_cast<size_t>(column)];
            const int number = 7 - column;
            QString field = QStringLiteral("spare bit");
            if ((tool.indexMask >> number & 1) != 0) {
                field = QStringLiteral("index bit");
            } else if (bit.field != nullptr) {
                field = QString::fromLatin1(bit.field);
            }
            const QString text = QStringLiteral("%1: %2 bit %3").arg(field, name).arg(number);
            // A screen reader names a bit by its field, or by where it lies.
            const QString spoken = field == QLatin1String(bit.field) && !bit.spare
                                       ? field
                                       : QStringLiteral("%1 bit %2").arg(name).arg(number);
            for (const char *control : {bit.button, bit.box}) {
                if (QWidget *widget = control != nullptr ? this->control(control) : nullptr) {
                    widget->setToolTip(text);
                    widget->setAccessibleDescription(text);
                }
            }
            // The button's caption stays what it says ("0" or "1"), its value.
            if (QWidget *button = bit.button != nullptr ? control(bit.button) : nullptr) {
                bitNames_.insert(button, spoken);
            }
            if (QWidget *box = bit.box != nullptr ? control(bit.box) : nullptr) {
                box->setAccessibleName(spoken);
            }
        }
        if (reg < tool.byteBoxes.size()) {
            if (QWidget *box = control(tool.byteBoxes[reg])) {
                const QString text = name + QStringLiteral(" as read, in decimal");
                box->setToolTip(text);
                box->setAccessibleDescription(text);
                box->setAccessibleName(name + QStringLiteral(", decimal"));
            }
        }
    }
}

void ToolWindow::setKeyboardOrder(const ToolBehaviour &tool) {
    // A control wholly under a sibling stacked above it cannot be seen, so it
    // never takes the focus (the port I/O buttons under a logo).
    for (auto *button : findChildren<QPushButton *>()) {
        if (coveredBySibling(button)) {
            button->setFocusPolicy(Qt::NoFocus);
        }
    }
    // Reading order: the write panel's rows top to bottom, each bit 7 first,
    // then "Write I2C", then the device buttons.
    for (const RegisterRow &row : tool.registerMap) {
        for (const RegisterBit &bit : row) {
            if (QWidget *button = bit.button != nullptr ? control(bit.button) : nullptr) {
                bitButtons_ << button;
            }
        }
    }
    QList<QWidget *> order = bitButtons_;
    for (const char *name : {"cmdWriteI2C", "cmdOpen", "cmdClose"}) {
        if (QWidget *widget = control(name)) {
            order << widget;
        }
    }
    for (qsizetype i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    if (QWidget *open = control("cmdOpen")) {
        open->setFocus();
    }
}

QWidget *ToolWindow::bitButtonInColumn(const QWidget *from, bool downwards) const {
    // Rows and columns are where the layout puts the buttons, in the
    // window's coordinates (a row may lie partly in a register frame and
    // partly on the window): a button is in the column of `from` when its
    // centre lies within the width of `from`.
    const QRect here(from->mapTo(this, QPoint(0, 0)), from->size());
    QWidget *nearest = nullptr;
    int nearestDistance = 0;
    for (QWidget *button : bitButtons_) {
        const QRect there(button->mapTo(this, QPoint(0, 0)), button->size());
        const int distance = downwards ? there.top() - here.bottom() : here.top() - there.bottom();
        const bool takesFocus = button->isEnabled() && button->isVisibleTo(this) &&
                                (button->focusPolicy() & Qt::TabFocus) != 0;
        if (button == from || !takesFocus || distance <= 0 || there.center().x() < here.left() ||
            there.center().x() > here.right()) {
            continue;
        }
        if (nearest == nullptr || distance < nearestDistance) {
            nearest = button;
            nearestDistance = distance;
        }
    }
    return nearest;
}

void ToolWindow::halt() {
    halted_ = true;
    tmrDetect_.stop();
}

ToolWindow::~ToolWindow() {
    // Whatever ends the window, the adapter handle is not left open.
    tmrDetect_.stop();
    session_.closeDevice();
}

QWidget *ToolWindow::control(const char *name) const {
    // The names mostly come from the tools' constant tables, where the same
    // pointer always names the same control: after its first use such a name
    // costs a pointer lookup and a compare, not a string conversion and hash.
    // The compare keeps a name built on the fly (whose buffer a later name
    // may reuse) from finding another control.
    QWidget *known = byPointer_.value(name, nullptr);
    if (known != nullptr && known->objectName() == QLatin1String(name)) {
        return known;
    }
    QWidget *widget = controls_.value(QString::fromLatin1(name), nullptr);
    if (widget != nullptr) {
        byPointer_.insert(name, widget);
    }
    return widget;
}

void ToolWindow::build(const WindowLayout &layout) {
    setWindowTitle(QString::fromLatin1(layout.designCaption));
    if (layout.icon != nullptr) {
        setWindowIcon(artworkIcon(QString::fromLatin1(layout.icon)));
    }
    const QSize design(twipsToPixels(layout.clientWidth), twipsToPixels(layout.clientHeight));
    clientArea_->setFixedSize(design);
    resize(design);
    static_cast<ClientScrollArea *>(scrollArea_)->fill(design);

    for (const ControlSpec &spec : layout.controls) {
        QWidget *container = clientArea_;
        if (spec.container != nullptr) {
            container = control(spec.container);
            Q_ASSERT_X(container != nullptr, spec.name, "container must come first");
        }
        QWidget *widget = createControl(spec, container);
        const QString name = QString::fromLatin1(spec.name);
        if (!controls_.contains(name)) {
            controls_.insert(name, widget);
        }
    }
    // Raise the listed siblings from the bottom up, so the first is topmost.
    for (auto it = layout.stackingTopFirst.rbegin(); it != layout.stackingTopFirst.rend(); ++it) {
        if (QWidget *widget = control(*it)) {
            widget->raise();
        }
    }
}

QWidget *ToolWindow::createControl(const ControlSpec &spec, QWidget *container) {
    const QString text = QString::fromLatin1(spec.text);
    QWidget *widget = nullptr;
    switch (spec.kind) {
    case ControlKind::Frame:
        widget = new Frame(text, container);
        break;
    case ControlKind::Button:
        widget = new QPushButton(text, container);
        widget->setFocusPolicy(Qt::TabFocus);
        widget->installEventFilter(this); // Return and Enter, the focus ring
        break;
    case ControlKind::TextBox: {
        // Every text box of the windows shows what was read: nobody types
        // into it, and it never takes the focus (nor blinks a caret).
        auto *edit = new QLineEdit(text, container);
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
        if ((spec.flags & Centred) != 0) {
            edit->setAlignment(Qt::AlignCenter);
        }
        widget = edit;
        break;
    }
    case ControlKind::Label: {
        auto *label = new QLabel(container);
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap((spec.flags & WordWrap) != 0);
        widget = label;
        break;
    }
    case ControlKind::Picture: {
        auto *picture = new QLabel(container);
        picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (spec.picture != nullptr) {
            picture->setPixmap(artworkPixmap(QString::fromLatin1(spec.picture), pictureSize(spec)));
        }
        picture->setAutoFillBackground(true);
        widget = picture;
        break;
    }
    }
    widget->setObjectName(QString::fromLatin1(spec.name));
    widget->setGeometry(twipsRect(spec.left, spec.top, spec.width, spec.height));
    if ((spec.flags & TitleFont) != 0) {
        QFont font(QStringLiteral("Times New Roman"));
        font.setPointSizeF(14.25);
        font.setBold(true);
        widget->setFont(font);
    }
    // A text box paints its design background whether enabled or not: the
    // window background unless the design gives another. Disabled text keeps
    // a grey that is still readable on its background: the read-back boxes
    // are disabled so that nobody can touch them, and their values are what
    // the user watches. A disabled button is drawn flat, its caption dimmer,
    // so that it looks disabled in a dark palette as in a light one.
    const DesignColour background = spec.kind == ControlKind::TextBox && spec.background == 0
                                        ? kSystemWindowBackground
                                        : spec.background;
    {
        QPalette palette = widget->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            if (background != 0) {
                palette.setColor(group, QPalette::Base, designColour(background));
                palette.setColor(group, QPalette::Window, designColour(background));
            }
            if (spec.foreground != 0) {
                palette.setColor(group, QPalette::Text, designColour(spec.foreground));
                palette.setColor(group, QPalette::WindowText, designColour(spec.foreground));
            }
        }
        setDisabledColours(palette);
        if (palette != widget->palette()) {
            widget->setPalette(palette);
        }
    }
    // A child shows with the window unless hidden; only the exceptions are set.
    if ((spec.flags & Disabled) != 0) {
        widget->setEnabled(false);
    }
    if ((spec.flags & Hidden) != 0) {
        widget->setVisible(false);
    }
    return widget;
}

void ToolWindow::connectHandlers() {
    // Once halted (the adapter library cannot be bound), no handler runs.
    const auto onClick = [this](const char *name, auto handler) {
        if (auto *button = qobject_cast<QPushButton *>(control(name))) {
            connect(button, &QPushButton::clicked, this, [this, handler] {
                if (!halted_) {
                    handler();
                }
            });
        }
    };
    onClick("cmdOpen", [this] { session_.openClicked(); });
    onClick("cmdClose", [this] { session_.closeClicked(); });
    onClick("cmdWriteI2C", [this] { session_.writeClicked(); });
    onClick("cmdReadI2C", [this] { session_.readClicked(); });
    onClick("cmdConfigIo", [this] { session_.configIoClicked(); });
    onClick("cmdWriteIo", [this] { session_.writeIoClicked(); });
    onClick("cmdReadIo", [this] { session_.readIoClicked(); });
    for (const BitToggle &toggle : session_.tool().toggles) {
        const char *name = toggle.button;
        Q_ASSERT_X(control(name) != nullptr, name, "bit button missing from the layout");
        onClick(name, [this, name] { session_.bitClicked(name); });
    }
    connect(&tmrDetect_, &QTimer::timeout, this, [this] {
        if (!halted_) {
            session_.tick();
        }
    });
}

void ToolWindow::setWindowCaption(const QString &caption) {
    setWindowTitle(caption);
}

QString ToolWindow::text(const char *name) const {
    QWidget *widget = control(name);
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        return button->text();
    }
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        return edit->text();
    }
    return {};
}

void ToolWindow::setText(const char *name, const QString &value) {
    QWidget *widget = control(name);
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        if (button->text() != value) {
            button->setText(value);
            if (!bitName(button).isEmpty()) {
                announceBitChange(button);
            }
        }
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        if (edit->text() != value) {
            edit->setText(value);
        }
    }
}

void ToolWindow::setEnabled(const char *name, bool enabled) {
    if (QWidget *widget = control(name)) {
        widget->setEnabled(enabled);
    }
}

void ToolWindow::setBackground(const char *name, DesignColour colour) {
    QWidget *widget = control(name);
    if (widget == nullptr) {
        return;
    }
    QPalette palette = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, designColour(colour));
    }
    // The text a box is drawn with stays readable on its new background
    // (light red under a dark palette's light text).
    setDisabledColours(palette);
    if (widget->isEnabled()) {
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(
                group, QPalette::Text,
                readableOn(palette.color(group, QPalette::Text), designColour(colour)));
        }
    }
    widget->setPalette(palette);
}

void ToolWindow::setTimerRunning(bool running) {
    if (running && !tmrDetect_.isActive()) {
        tmrDetect_.start();
    } else if (!running) {
        tmrDetect_.stop();
    }
}

void ToolWindow::showMessage(const QString &text, const QString &title) {
    messagePresenter()(this, text, title);
}

void ToolWindow::endProgram() {
    exiting_ = true;
    tmrDetect_.stop();
    endProgram_();
}

bool ToolWindow::eventFilter(QObject *watched, QEvent *event) {
    auto *button = qobject_cast<QPushButton *>(watched);
    if (button != nullptr && event->type() == QEvent::Paint && button->hasFocus() &&
        testAttribute(Qt::WA_KeyboardFocusChange)) {
        // The style's focus mark is a pale outline, faint on a small bit
        // button in a light palette: a ring in the caption's colour goes
        // round it, inside the button's edge.
        static_cast<QObject *>(button)->event(event);
        QPainter painter(button);
        painter.setPen(button->palette().color(QPalette::ButtonText));
        painter.drawRect(button->rect().adjusted(1, 1, -2, -2));
        return true;
    }
    if (button == nullptr || event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    // The focus shows from the first key pressed on a button, whichever key.
    if (!testAttribute(Qt::WA_KeyboardFocusChange)) {
        setAttribute(Qt::WA_KeyboardFocusChange);
        button->update();
    }
    // Return and Enter press the focused button as Space does; held down,
    // they press it once.
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        if (!key->isAutoRepeat()) {
            button->click();
        }
        return true;
    }
    // Down and Up on a bit button go to the same bit of the next or the
    // previous register, so that a column of the write panel is a few
    // presses apart instead of a row's width of Tabs; Left and Right walk
    // the row as Tab does. Past the last row that has a button to take the
    // focus there, the focus stays.
    if (plain && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) &&
        bitButtons_.contains(button)) {
        if (QWidget *next = bitButtonInColumn(button, key->key() == Qt::Key_Down)) {
            next->setFocus(Qt::TabFocusReason);
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ToolWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (placed_) {
        return;
    }
    placed_ = true;
    QScreen *screen = this->screen();
    if (screen == nullptr) {
        return;
    }
    // Centred on the screen, the whole design where it fits; else as much as
    // fits, with the title bar in reach.
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const QRect client =
        placedClientArea(clientArea_->size(), frame, screen->availableGeometry(),
                         style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollArea_));
    resize(client.size());
    move(client.topLeft() - QPoint(frame.left(), frame.top()));
}

void ToolWindow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    static_cast<ClientScrollArea *>(scrollArea_)->fill(size());
}

void ToolWindow::closeEvent(QCloseEvent *event) {
    event->accept();
    if (!exiting_ && !halted_) {
        session_.appExit();
    }
}
