#include "tool_window.h"

#include "artwork.h"
#include "colours.h"
#include "message_box.h"
#include "twips.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>

#include <cstring>

ToolWindow::ToolWindow(const ToolDescription &tool, Adapter &adapter, QWidget *parent)
    : QWidget(parent), session_(tool, adapter, *this),
      endProgram_([] { QCoreApplication::exit(0); }) {
    setObjectName(QStringLiteral("frmMain"));
    // The windows were designed around the classic 8-point sans-serif dialog
    // font: the column labels place their field names over the bit columns
    // with blanks, which only line up in a font of that width.
    QFont dialogFont;
    dialogFont.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                            QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    dialogFont.setPointSizeF(8.0);
    setFont(dialogFont);
    tmrDetect_.setParent(this); // a member: it leaves the window before the window goes
    tmrDetect_.setObjectName(QStringLiteral("tmrDetect"));
    tmrDetect_.setInterval(100);
    Q_ASSERT(tool.layout != nullptr);
    build(*tool.layout);
    for (const QString &name : unknownControls(tool))
        qWarning("frmMain: the tool's tables name %s, which its layout lacks", qPrintable(name));
    connectHandlers();
    session_.load();
}

ToolWindow::~ToolWindow() {
    // Whatever ends the window, the adapter handle is not left open.
    tmrDetect_.stop();
    session_.closeDevice();
}

QWidget *ToolWindow::control(const char *name) const {
    return controls_.value(QString::fromLatin1(name), nullptr);
}

QStringList unknownControls(const ToolDescription &tool) {
    QSet<QString> known;
    for (const ControlSpec &spec : tool.layout->controls)
        known.insert(QString::fromLatin1(spec.name));
    QStringList named;
    for (const BitToggle &toggle : tool.toggles)
        named << QString::fromLatin1(toggle.button);
    for (const CaptionReset &reset : tool.captionResets)
        named << QString::fromLatin1(reset.button);
    for (const BitBox &box : tool.bitBoxes)
        named << QString::fromLatin1(box.box);
    for (const char *box : tool.byteBoxes)
        named << QString::fromLatin1(box);
    for (const auto *list : {&tool.enabledWhenPresent, &tool.enabledWhenAbsent})
        for (const EnableSetting &setting : *list)
            named << QString::fromLatin1(setting.control);
    for (const char *box : tool.endOfOpenBackgroundReset)
        named << QString::fromLatin1(box);
    for (const char *name : tool.layout->stackingTopFirst)
        named << QString::fromLatin1(name);
    QStringList unknown;
    for (const QString &name : named)
        if (!known.contains(name) && !unknown.contains(name))
            unknown << name;
    return unknown;
}

void ToolWindow::build(const WindowLayout &layout) {
    setWindowTitle(QString::fromLatin1(layout.designCaption));
    if (layout.icon != nullptr)
        setWindowIcon(artworkIcon(QString::fromLatin1(layout.icon)));
    resize(twipsToPixels(layout.clientWidth), twipsToPixels(layout.clientHeight));

    for (const ControlSpec &spec : layout.controls) {
        QWidget *container = this;
        if (spec.container != nullptr) {
            container = control(spec.container);
            Q_ASSERT_X(container != nullptr, spec.name, "container must come first");
        }
        QWidget *widget = createControl(spec, container);
        const QString name = QString::fromLatin1(spec.name);
        if (!controls_.contains(name))
            controls_.insert(name, widget);
    }
    // Raise the listed siblings from the bottom up, so the first is topmost.
    for (auto it = layout.stackingTopFirst.rbegin(); it != layout.stackingTopFirst.rend(); ++it) {
        if (QWidget *widget = control(*it))
            widget->raise();
    }
}

QWidget *ToolWindow::createControl(const ControlSpec &spec, QWidget *container) {
    const QString text = QString::fromLatin1(spec.text);
    QWidget *widget = nullptr;
    switch (spec.kind) {
    case ControlKind::Frame:
        widget = new QGroupBox(text, container);
        break;
    case ControlKind::Button:
        widget = new QPushButton(text, container);
        widget->setFocusPolicy(Qt::TabFocus);
        break;
    case ControlKind::TextBox: {
        auto *edit = new QLineEdit(text, container);
        if ((spec.flags & Centred) != 0)
            edit->setAlignment(Qt::AlignCenter);
        widget = edit;
        break;
    }
    case ControlKind::Label: {
        auto *label = new QLabel(text, container);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap((spec.flags & WordWrap) != 0);
        widget = label;
        break;
    }
    case ControlKind::Picture: {
        auto *picture = new QLabel(container);
        picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        const QRect r = twipsRect(spec.left, spec.top, spec.width, spec.height);
        const QSize size =
            spec.pictureWidth > 0 ? QSize(spec.pictureWidth, spec.pictureHeight) : r.size();
        if (spec.picture != nullptr)
            picture->setPixmap(drawArtwork(QString::fromLatin1(spec.picture), size));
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
    if (spec.background != 0 || spec.foreground != 0) {
        QPalette palette = widget->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            if (spec.background != 0) {
                palette.setColor(group, QPalette::Base, designColour(spec.background));
                palette.setColor(group, QPalette::Window, designColour(spec.background));
            }
            if (spec.foreground != 0) {
                palette.setColor(group, QPalette::Text, designColour(spec.foreground));
                palette.setColor(group, QPalette::WindowText, designColour(spec.foreground));
            }
        }
        widget->setPalette(palette);
    }
    widget->setEnabled((spec.flags & Disabled) == 0);
    widget->setVisible((spec.flags & Hidden) == 0);
    return widget;
}

void ToolWindow::connectHandlers() {
    const auto onClick = [this](const char *name, auto handler) {
        if (auto *button = qobject_cast<QPushButton *>(control(name)))
            connect(button, &QPushButton::clicked, this, handler);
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
    connect(&tmrDetect_, &QTimer::timeout, this, [this] { session_.tick(); });
}

void ToolWindow::setWindowCaption(const QString &caption) {
    setWindowTitle(caption);
}

QString ToolWindow::text(const char *name) const {
    QWidget *widget = control(name);
    if (auto *button = qobject_cast<QPushButton *>(widget))
        return button->text();
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit->text();
    return {};
}

void ToolWindow::setText(const char *name, const QString &value) {
    QWidget *widget = control(name);
    if (auto *button = qobject_cast<QPushButton *>(widget))
        button->setText(value);
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
        edit->setText(value);
}

void ToolWindow::setEnabled(const char *name, bool enabled) {
    if (QWidget *widget = control(name))
        widget->setEnabled(enabled);
}

void ToolWindow::setBackground(const char *name, DesignColour colour) {
    QWidget *widget = control(name);
    if (widget == nullptr)
        return;
    QPalette palette = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, designColour(colour));
    widget->setPalette(palette);
}

void ToolWindow::setTimerRunning(bool running) {
    if (running && !tmrDetect_.isActive())
        tmrDetect_.start();
    else if (!running)
        tmrDetect_.stop();
}

void ToolWindow::showMessage(const QString &text, const QString &title) {
    messagePresenter()(this, text, title);
}

void ToolWindow::endProgram() {
    exiting_ = true;
    tmrDetect_.stop();
    endProgram_();
}

void ToolWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (centred_)
        return;
    centred_ = true;
    if (QScreen *screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void ToolWindow::closeEvent(QCloseEvent *event) {
    event->accept();
    if (!exiting_)
        session_.appExit();
}
