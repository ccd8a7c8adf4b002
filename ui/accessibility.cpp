#include "accessibility.h"

#include "tool_window.h"

#include <QAccessibleWidget>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

bool coveredBySibling(const QWidget *control) {
    const QWidget *parent = control->parentWidget();
    if (parent == nullptr || control->isWindow()) {
        return false;
    }
    // Children come bottom first: every later sibling lies above.
    const QObjectList &siblings = parent->children();
    for (qsizetype i = siblings.indexOf(control) + 1; i < siblings.size(); ++i) {
        auto *above = qobject_cast<QWidget *>(siblings[i]);
        if (above != nullptr && !above->isHidden() &&
            above->geometry().contains(control->geometry())) {
            return true;
        }
    }
    return false;
}

bool concealedByDesign(const QWidget *control) {
    for (const QWidget *widget = control; widget != nullptr && !widget->isWindow();
         widget = widget->parentWidget()) {
        if (widget->isHidden() || coveredBySibling(widget)) {
            return true;
        }
    }
    return false;
}

namespace {

ToolWindow *toolWindowOf(QObject *object) {
    auto *widget = qobject_cast<QWidget *>(object);
    return widget != nullptr ? qobject_cast<ToolWindow *>(widget->window()) : nullptr;
}

// The container a control lies in as the design has it: the controls of the
// client area lie in the window (the scroll area around that area is not the
// design's).
QWidget *designParent(const QWidget *control) {
    QWidget *parent = control->parentWidget();
    ToolWindow *window = toolWindowOf(parent);
    return window != nullptr && parent == window->clientArea() ? window : parent;
}

// The container a control lies in as the eye sees it: the smallest frame
// among its siblings that wholly holds it (the designs place some controls on
// the window over a frame), else its parent.
QWidget *visualParent(const QWidget *control) {
    QWidget *parent = control->parentWidget();
    if (parent == nullptr || control->isWindow()) {
        return parent;
    }
    const auto area = [](const QWidget *w) { return qint64(w->width()) * w->height(); };
    QWidget *const container = designParent(control);
    QWidget *best = container;
    for (QObject *object : parent->children()) {
        auto *frame = qobject_cast<QGroupBox *>(object);
        if (frame != nullptr && area(frame) > area(control) &&
            frame->geometry().contains(control->geometry()) && !concealedByDesign(frame) &&
            (best == container || area(frame) < area(best))) {
            best = frame;
        }
    }
    return best;
}

// The window and its frames: the controls that lie in them and can be seen,
// row by row, each row left to right. A frame takes the row where its
// contents start (a byte box's small frame reads at the end of its row).
class ControlsInOrder : public QAccessibleWidget {
public:
    ControlsInOrder(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (auto *frame = qobject_cast<QGroupBox *>(widget())) {
                return frame->title().simplified();
            }
        }
        return QAccessibleWidget::text(t);
    }
    QAccessibleInterface *parent() const override {
        if (widget()->isWindow()) {
            return QAccessibleWidget::parent();
        }
        return QAccessible::queryAccessibleInterface(visualParent(widget()));
    }
    int childCount() const override { return static_cast<int>(shown().size()); }
    QAccessibleInterface *child(int index) const override {
        const QList<QWidget *> children = shown();
        if (index < 0 || index >= children.size()) {
            return nullptr;
        }
        return QAccessible::queryAccessibleInterface(children[index]);
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        if (child == nullptr) {
            return -1;
        }
        return static_cast<int>(shown().indexOf(qobject_cast<QWidget *>(child->object())));
    }

private:
    // Where a control's row is, in `widget()`'s parent's or its own
    // coordinates as the control lies.
    int rowTop(const QWidget *control) const {
        const int offset = designParent(control) == widget() ? 0 : -widget()->y();
        int top = control->y();
        if (qobject_cast<const QGroupBox *>(control) != nullptr) {
            const QList<QWidget *> inside = in(control);
            for (qsizetype i = 0; i < inside.size(); ++i) {
                const int y = inside[i]->parentWidget() == control ? control->y() + inside[i]->y()
                                                                   : inside[i]->y();
                top = i == 0 ? y : std::min(top, y);
            }
        }
        return top + offset;
    }
    static QList<QWidget *> in(const QWidget *container) {
        const auto *window = qobject_cast<const ToolWindow *>(container);
        QList<QObject *> candidates =
            (window != nullptr ? window->clientArea() : container)->children();
        if (!container->isWindow() && container->parentWidget() != nullptr) {
            candidates += container->parentWidget()->children();
        }
        QList<QWidget *> children;
        for (QObject *object : candidates) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child != nullptr && !child->isWindow() && child != container &&
                !concealedByDesign(child) && visualParent(child) == container) {
                children << child;
            }
        }
        return children;
    }
    QList<QWidget *> shown() const {
        // A row holds the controls whose tops lie within half a text line.
        constexpr int kRowSlack = 8;
        QList<QPair<int, QWidget *>> keyed;
        for (QWidget *child : in(widget())) {
            keyed.append({rowTop(child), child});
        }
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (qsizetype start = 0; start < keyed.size();) {
            qsizetype end = start + 1;
            while (end < keyed.size() && keyed[end].first < keyed[start].first + kRowSlack) {
                ++end;
            }
            std::stable_sort(
                keyed.begin() + start, keyed.begin() + end,
                [](const auto &a, const auto &b) { return a.second->x() < b.second->x(); });
            start = end;
        }
        QList<QWidget *> children;
        for (const auto &[top, child] : keyed) {
            children << child;
        }
        return children;
    }
};

// A button: a bit button goes by its field, any other by its caption.
//
// A bit button is a check box to a screen reader, checked while its caption
// is "1". That is how its value reaches a listener through the toolkit's
// AT-SPI bridge: in its state set, and as a "checked" state-changed event on
// a change, on which Orca says the new state of the focused bit ("OLF check
// box checked"; Space: "not checked"). The caption itself reaches no client:
// the bridge carries no value text for a button, and no role of the toolkit
// becomes AT-SPI's toggle button. A value in the name would be spoken when
// the bit is reached but not when it changes: the bridge sends a name change
// with the object instead of the new name, and Orca 43 drops such an event.
//
// A button the design keeps out of sight cannot be pressed through assistive
// technology, though it stays enabled.
class Button : public QAccessibleWidget {
public:
    Button(QPushButton *button, const ToolWindow &window)
        : QAccessibleWidget(button, QAccessible::Button), window_(window) {}

    QAccessible::Role role() const override {
        return isBit() ? QAccessible::CheckBox : QAccessible::Button;
    }
    QString text(QAccessible::Text t) const override {
        const QString field = window_.bitName(widget());
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return field.isEmpty() ? button()->text().remove(QLatin1Char('&')).simplified() : field;
        }
        if (t == QAccessible::Value && !field.isEmpty()) {
            return button()->text();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessibleInterface *parent() const override {
        return QAccessible::queryAccessibleInterface(visualParent(widget()));
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        if (isBit()) {
            state.checkable = true;
            state.checked = button()->text() == QLatin1String("1");
        }
        if (concealedByDesign(widget())) {
            state.invisible = true;
            state.focusable = false;
        }
        return state;
    }
    QStringList actionNames() const override {
        if (concealedByDesign(widget()) || !widget()->isEnabled()) {
            return {};
        }
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override {
        if (concealedByDesign(widget()) || !widget()->isEnabled()) {
            return;
        }
        if (action == pressAction()) {
            button()->click();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

private:
    QPushButton *button() const { return static_cast<QPushButton *>(widget()); }
    bool isBit() const { return !window_.bitName(widget()).isEmpty(); }
    const ToolWindow &window_;
};

// A read-back box: its field as its name, what it shows as its text and its
// value, and read-only. The design keeps the boxes of some windows disabled
// so that they never take the focus; to a listener they are values on
// display, not controls that are unavailable.
//
// The AT-SPI bridge gives a client an object's text only through the Text
// interface, and forwards a change of it only for an object that has one:
// the box offers it here, read-only. The line edit itself reports every new
// text (an insert, a removal, or both), which the bridge then passes on, so
// that a screen reader's "read current line" gives the value of now.
class ReadBackBox : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ReadBackBox(QLineEdit *box) : QAccessibleWidget(box, QAccessible::EditableText) {}

    void *interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface *>(this);
        }
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return box()->text();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessibleInterface *parent() const override {
        return QAccessible::queryAccessibleInterface(visualParent(widget()));
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.disabled = false;
        state.focusable = false;
        state.editable = false;
        if (concealedByDesign(widget())) {
            state.invisible = true;
        }
        return state;
    }

    // QAccessibleTextInterface: the box's text, read-only. Nothing is
    // selected, and a selection cannot be made.
    void selection(int, int *startOffset, int *endOffset) const override {
        *startOffset = 0;
        *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return box()->cursorPosition(); }
    void setCursorPosition(int position) override { box()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override {
        return box()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(box()->text().size()); }
    // Where a character is drawn, on the screen: measured from the cursor,
    // which lies in the middle of the rectangle the box gives for it.
    QRect characterRect(int offset) const override {
        const QString shown = box()->text();
        if (offset < 0 || offset >= shown.size()) {
            return {};
        }
        const QFontMetrics metrics = box()->fontMetrics();
        const QRect cursor = box()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int x = cursor.x() + cursor.width() / 2 +
                      metrics.horizontalAdvance(shown.left(offset)) -
                      metrics.horizontalAdvance(shown.left(box()->cursorPosition()));
        const QRect character(x, cursor.y(), metrics.horizontalAdvance(shown.at(offset)),
                              cursor.height());
        return character.translated(box()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint &point) const override {
        for (int offset = 0; offset < characterCount(); ++offset) {
            if (characterRect(offset).contains(point)) {
                return offset;
            }
        }
        return -1;
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    QLineEdit *box() const { return static_cast<QLineEdit *>(widget()); }
};

// A caption or a picture, in the frame the eye sees it in.
class Caption : public QAccessibleWidget {
public:
    explicit Caption(QLabel *label)
        : QAccessibleWidget(label, label->pixmap().isNull() ? QAccessible::StaticText
                                                            : QAccessible::Graphic) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return static_cast<QLabel *>(widget())->text().simplified();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessibleInterface *parent() const override {
        return QAccessible::queryAccessibleInterface(visualParent(widget()));
    }
};

QAccessibleInterface *toolWindowInterface(const QString &key, QObject *object) {
    ToolWindow *window = toolWindowOf(object);
    if (window == nullptr) {
        return nullptr;
    }
    if (key == QLatin1String("ToolWindow") && object == window) {
        return new ControlsInOrder(window, QAccessible::Window);
    }
    if (key == QLatin1String("QGroupBox")) {
        return new ControlsInOrder(static_cast<QWidget *>(object), QAccessible::Grouping);
    }
    if (key == QLatin1String("QPushButton")) {
        return new Button(static_cast<QPushButton *>(object), *window);
    }
    if (key == QLatin1String("QLabel")) {
        return new Caption(static_cast<QLabel *>(object));
    }
    if (key == QLatin1String("QLineEdit")) {
        auto *box = static_cast<QLineEdit *>(object);
        if (box->isReadOnly()) {
            return new ReadBackBox(box);
        }
    }
    return nullptr;
}

} // namespace

void announceBitChange(QPushButton *button) {
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

void installToolWindowAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(toolWindowInterface);
        return true;
    }();
    Q_UNUSED(installed);
}
