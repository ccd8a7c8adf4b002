// The four windows as a screen reader meets them: the accessibility tree
// walked from the window as assistive technology walks it.
#include "all_tools.h"
#include "window_rig.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Controls the design keeps out of sight: hidden, or under a logo.
const char *const kConcealed[] = {"cmdReadI2C", "cmdConfigIo", "cmdWriteIo", "cmdReadIo",
                                  "fraPortIo"};

// One entry of the flattened tree: the interface a screen reader would query and how far below the
// window it sits, with the window's own children at depth 1, their children at 2, and so on.
struct Node {
    QAccessibleInterface *iface;
    int depth;
};

// Every node under `root`, depth first, in the order a screen reader reads.
QList<Node> walk(QAccessibleInterface *root, int depth = 0) {
    QList<Node> nodes;
    // Each child is listed before its own subtree. A window holding A (which holds A1) and then B
    // gives A at depth 1, A1 at 2, then B at 1; the root itself is never in the list.
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface *child = root->child(i);
        // A null child is reported and skipped together with everything below it, so the walk
        // still returns the rest of the tree.
        if (child == nullptr) {
            qWarning("a null child %d of %s", i, qPrintable(root->text(QAccessible::Name)));
            continue;
        }
        nodes << Node{child, depth + 1};
        nodes << walk(child, depth + 1);
    }
    return nodes;
}

// Turns Qt accessibility on before asking for the window's interface. Tests that only query single
// controls still call this first for that side effect.
QAccessibleInterface *treeOf(QWidget &window) {
    QAccessible::setActive(true);
    return QAccessible::queryAccessibleInterface(&window);
}

// qobject_cast yields null when the node's object is not a QWidget.
QWidget *widgetOf(const Node &node) {
    return qobject_cast<QWidget *>(node.iface->object());
}

// Only these five flags are spelled out, joined by commas with no spaces. A disabled, focusable
// control gives "disabled,focusable"; a state with none of them gives an empty string.
QString stateText(QAccessible::State state) {
    QStringList words;
    if (state.disabled) {
        words << "disabled";
    }
    if (state.readOnly) {
        words << "read-only";
    }
    if (state.invisible) {
        words << "invisible";
    }
    if (state.focusable) {
        words << "focusable";
    }
    if (state.focused) {
        words << "focused";
    }
    return words.join(QLatin1Char(','));
}

// With LNC_DUMP_ACCESSIBILITY set, the tree as a screen reader gets it.
void dump(const QString &tool, QAccessibleInterface *root) {
    // Without the variable this prints nothing, so ordinary runs stay quiet.
    if (!qEnvironmentVariableIsSet("LNC_DUMP_ACCESSIBILITY")) {
        return;
    }
    qDebug().noquote() << tool << "window:" << root->text(QAccessible::Name);
    for (const Node &node : walk(root)) {
        // Indented two spaces per level of depth; the role is printed in hexadecimal.
        qDebug().noquote() << QString(node.depth * 2, QLatin1Char(' ')) + "role" +
                                  QString::number(node.iface->role(), 16)
                           << widgetOf(node)->objectName()
                           << "name:" << node.iface->text(QAccessible::Name)
                           << "value:" << node.iface->text(QAccessible::Value)
                           << "state:" << stateText(node.iface->state());
    }
}

} // namespace

class tst_Accessibility : public QObject {
    Q_OBJECT
private slots:
    // One data row per tool, in a "tool" column that each test fetches; the other _data slots
    // reuse it.
    void everyTool_data() { addRowPerTool(); }

    // Every control a screen reader reaches has a name, and no two bit
    // buttons, nor two boxes, of one register share one.
    void everyControlIsNamed_data() { everyTool_data(); }
    void everyControlIsNamed() {
        QFETCH(QString, tool);
        WindowRig rig(toolNamed(tool));
        rig.show();
        QAccessibleInterface *root = treeOf(rig.window);
        // Dumped before any check, so a failing run can be rerun with the variable set to see the
        // whole tree.
        dump(tool, root);
        // Objects met on the walk, used below to prove that each register control is in the tree
        // at all.
        QSet<QObject *> reached;
        for (const Node &node : walk(root)) {
            reached << node.iface->object();
            // Static text and pictures may stay unnamed. Every other role needs a name that is not
            // blank, and trimmed() makes a name of spaces only fail too.
            if (node.iface->role() != QAccessible::StaticText &&
                node.iface->role() != QAccessible::Graphic) {
                QVERIFY2(!node.iface->text(QAccessible::Name).trimmed().isEmpty(),
                         qPrintable(widgetOf(node)->objectName()));
            }
        }
        const ToolBehaviour &behaviour = toolNamed(tool).behaviour;
        // Names are compared within one register row only, buttons against buttons and boxes
        // against boxes. Two rows may reuse a name.
        for (const RegisterRow &row : behaviour.registerMap) {
            QStringList buttons, boxes;
            for (const RegisterBit &bit : row) {
                for (const char *name : {bit.button, bit.box}) {
                    // A null name, or a name the window has no control for, is skipped rather than
                    // failed.
                    QWidget *control = name != nullptr ? rig.window.control(name) : nullptr;
                    if (control == nullptr) {
                        continue;
                    }
                    QVERIFY2(reached.contains(control), name); // in the tree
                    // The name asked of the control's own interface, the one a screen reader would
                    // announce.
                    const QString spoken =
                        QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
                    (name == bit.button ? buttons : boxes) << spoken;
                }
            }
            // A set drops duplicates, so its size matches the list's only when all names differ.
            // {"OLF", "OLF", "EN"} gives 2 against 3 and fails.
            for (const QStringList &names : {buttons, boxes}) {
                QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
            }
        }
    }

    // The tree holds together: every node names as its parent the node that
    // lists it, so a screen reader moving up comes back where it went down.
    void everyNodeKnowsItsParent_data() { everyTool_data(); }
    void everyNodeKnowsItsParent() {
        QFETCH(QString, tool);
        WindowRig rig(toolNamed(tool));
        rig.show();
        // A queue that starts at the window; takeFirst makes the check go breadth first, level by
        // level.
        QList<QAccessibleInterface *> parents{treeOf(rig.window)};
        while (!parents.isEmpty()) {
            QAccessibleInterface *parent = parents.takeFirst();
            for (int i = 0; i < parent->childCount(); ++i) {
                QAccessibleInterface *child = parent->child(i);
                // Unlike walk(), which skips a null child, this check fails on one.
                QVERIFY(child != nullptr);
                // Parents are matched by the object they wrap, not by interface pointer.
                QVERIFY2(child->parent() != nullptr &&
                             child->parent()->object() == parent->object(),
                         qPrintable(child->object()->objectName()));
                // The index the parent gives for the child must lead back to the same position, i.
                QCOMPARE(parent->indexOfChild(child), i);
                // Queued so that its own children are checked in turn, until the whole tree has
                // been visited.
                parents << child;
            }
        }
    }

    // What a bit button and a box say: name, value, role and state.
    void controlsSayWhatTheyAre_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::newRow("820 OLF button") << "lnc820_i2c"
                                        << "cmdOLF"
                                        << "OLF" << int(QAccessible::CheckBox);
        QTest::newRow("820 index button") << "lnc820_i2c"
                                          << "cmdSR1M"
                                          << "SR1 bit 6" << int(QAccessible::CheckBox);
        QTest::newRow("820 OLF2 box") << "lnc820_i2c"
                                      << "txtOLF2"
                                      << "OLF2" << int(QAccessible::EditableText);
        QTest::newRow("820 index box") << "lnc820_i2c"
                                       << "txtSR6L"
                                       << "SR6 bit 5" << int(QAccessible::EditableText);
        // Byte boxes are named after the register plus ", decimal", not after a caption.
        QTest::newRow("820 byte") << "lnc820_i2c"
                                  << "Dataset3_Show"
                                  << "SR3, decimal" << int(QAccessible::EditableText);
        // Boxes of blank or spare columns are named by register and bit, as index bits are.
        QTest::newRow("820 blank-column box") << "lnc820_i2c"
                                              << "txtSP43"
                                              << "SR4 bit 2" << int(QAccessible::EditableText);
        QTest::newRow("820 spare box") << "lnc820_i2c"
                                       << "txtSP21"
                                       << "SR2 bit 0" << int(QAccessible::EditableText);
        QTest::newRow("310 spare button") << "lnc310_i2c"
                                          << "Command13"
                                          << "SR4 bit 3" << int(QAccessible::CheckBox);
        QTest::newRow("310 VBOT box") << "lnc310_i2c"
                                      << "txtVBOT"
                                      << "VBOT" << int(QAccessible::EditableText);
        QTest::newRow("510 index box") << "lnc510_i2c"
                                       << "txtSR2"
                                       << "SR2 bit 7" << int(QAccessible::EditableText);
        QTest::newRow("710 EN2 button") << "lnc710_i2c"
                                        << "cmdEN2"
                                        << "EN2" << int(QAccessible::CheckBox);
        QTest::newRow("710 OTF box") << "lnc710_i2c"
                                     << "txtOTF"
                                     << "OTF" << int(QAccessible::EditableText);
        QTest::newRow("710 byte") << "lnc710_i2c"
                                  << "DataSet2_Show"
                                  << "SR2, decimal" << int(QAccessible::EditableText);
    }
    void controlsSayWhatTheyAre() {
        QFETCH(QString, tool);
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(int, role);
        WindowRig rig(toolNamed(tool));
        rig.show();
        // The returned root is not needed; the call matters only for turning accessibility on
        // before the query below.
        treeOf(rig.window);
        QWidget *widget = rig.widget(control);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QCOMPARE(int(iface->role()), role);
        // The description reported is exactly the widget's own accessibleDescription, whatever it
        // holds.
        QCOMPARE(iface->text(QAccessible::Description), widget->accessibleDescription());
        // A read-back box is a value on display: read-only, never
        // unavailable, whether or not the design keeps the widget disabled.
        // Its text is read through the text interface, empty until a read,
        // and "read current line" gives the whole of it.
        if (auto *box = qobject_cast<QLineEdit *>(widget)) {
            // Must be read-only and must not be reported as disabled, even where the widget itself
            // is disabled.
            QVERIFY(iface->state().readOnly);
            QVERIFY(!iface->state().disabled);
            QCOMPARE(iface->text(QAccessible::Value), box->text());
            QAccessibleTextInterface *text = iface->textInterface();
            QVERIFY(text != nullptr);
            // Before Open the box holds no characters.
            QCOMPARE(text->characterCount(), 0);
            // Opening fills the boxes, so the text checks below run on real content.
            rig.open();
            QCOMPARE(text->text(0, text->characterCount()), box->text());
            // Each character lies inside the box, where a magnifier finds it.
            const QRect onScreen(box->mapToGlobal(QPoint(0, 0)), box->size());
            // For each character: its rectangle lies inside the box on screen, and the point at
            // its centre leads back to the same offset.
            for (int i = 0; i < text->characterCount(); ++i) {
                const QRect character = text->characterRect(i);
                QVERIFY(onScreen.contains(character));
                QCOMPARE(text->offsetAtPoint(character.center()), i);
            }
            // Filled in by textAtOffset; only the returned line is compared.
            int start = -1, end = -1;
            QCOMPARE(
                text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end),
                box->text());
            QCOMPARE(iface->text(QAccessible::Value), box->text());
            // A box needs none of the button checks that follow.
            return;
        }
        // For a button, the reported disabled flag mirrors the widget's enabled state.
        QCOMPARE(bool(iface->state().disabled), !widget->isEnabled());
        // A bit button is checked while its caption is "1", and follows a
        // press.
        auto *button = qobject_cast<QPushButton *>(widget);
        // QVERIFY and QCOMPARE inside a lambda return only from the lambda. A failure is still
        // recorded, but the test goes on.
        const auto checkedIsCaption = [&] {
            QVERIFY(iface->state().checkable);
            QCOMPARE(bool(iface->state().checked), button->text() == QLatin1String("1"));
            QCOMPARE(iface->text(QAccessible::Value), button->text());
        };
        // Checked once at load and again after a press.
        checkedIsCaption();
        rig.open();
        // Open may enable or disable the button, so its state is compared again afterwards.
        QCOMPARE(bool(iface->state().disabled), !button->isEnabled());
        const QString before = button->text();
        // The press action is offered exactly when the button is enabled.
        const bool pressable = iface->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction());
        QCOMPARE(pressable, button->isEnabled());
        // Pressed even when no press is offered. The next line then expects the caption to change
        // only for an enabled button.
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(button->text() != before, button->isEnabled());
        checkedIsCaption();
    }

    // What a screen reader reads of every bit button and box is what the
    // window shows, before Open, after it, after a press of every bit button
    // that can be pressed, and after "Write I2C" and a poll: a bit button is
    // a check box, checked while its caption is "1"; a box's text is its
    // text. The other buttons stay buttons. (The events that tell a client
    // of a change reach only a platform bridge: the AT-SPI test hears them.)
    void everyValueIsReadable_data() { everyTool_data(); }
    void everyValueIsReadable() {
        QFETCH(QString, tool);
        WindowRig rig(toolNamed(tool));
        rig.show();
        treeOf(rig.window);
        const ToolBehaviour &behaviour = toolNamed(tool).behaviour;
        // Every bit button and every box the tool's tables name, byte boxes included, gathered
        // once and checked after each step.
        QList<QPushButton *> bits;
        QList<QLineEdit *> boxes;
        for (const RegisterRow &row : behaviour.registerMap) {
            for (const RegisterBit &bit : row) {
                if (bit.button != nullptr) {
                    bits << rig.button(QString::fromLatin1(bit.button));
                }
                if (bit.box != nullptr) {
                    boxes << rig.box(QString::fromLatin1(bit.box));
                }
            }
        }
        for (const char *name : behaviour.byteBoxes) {
            boxes << rig.box(QString::fromLatin1(name));
        }
        // Both lists must be non-empty, so the checks below cannot pass on nothing.
        QVERIFY(!bits.isEmpty() && !boxes.isEmpty());
        // These three are plain push buttons: role Button and not checkable, unlike the bit
        // buttons.
        for (const char *name : {"cmdOpen", "cmdClose", "cmdWriteI2C"}) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(rig.widget(name));
            QCOMPARE(int(iface->role()), int(QAccessible::Button));
            QVERIFY(!iface->state().checkable);
        }
        // The step name goes into each failure message, as in "cmdOLF after Open".
        const auto readable = [&](const char *step) {
            for (QPushButton *bit : bits) {
                QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(bit);
                const QString what = bit->objectName() + QLatin1String(" after ") + step;
                QVERIFY2(iface->role() == QAccessible::CheckBox, qPrintable(what));
                QVERIFY2(iface->state().checkable, qPrintable(what));
                QVERIFY2(iface->state().checked == (bit->text() == QLatin1String("1")),
                         qPrintable(what + QLatin1String(": ") + bit->text()));
            }
            for (QLineEdit *box : boxes) {
                QAccessibleTextInterface *text =
                    QAccessible::queryAccessibleInterface(box)->textInterface();
                const QString what = box->objectName() + QLatin1String(" after ") + step;
                QVERIFY2(text != nullptr, qPrintable(what));
                QVERIFY2(text->text(0, text->characterCount()) == box->text(),
                         qPrintable(what + QLatin1String(": ") + box->text()));
            }
        };
        readable("nothing");
        // The lambda's checks do not stop the test, so a failed step is caught here before later
        // steps add more failures.
        QVERIFY(!QTest::currentTestFailed());
        rig.open();
        readable("Open");
        QVERIFY(!QTest::currentTestFailed());
        // Only buttons that offer a press are pressed, and at least one must be, so this step
        // cannot pass without a press.
        int pressed = 0;
        for (QPushButton *bit : bits) {
            QAccessibleActionInterface *action =
                QAccessible::queryAccessibleInterface(bit)->actionInterface();
            if (action->actionNames().contains(QAccessibleActionInterface::pressAction())) {
                action->doAction(QAccessibleActionInterface::pressAction());
                ++pressed;
            }
        }
        QVERIFY(pressed > 0);
        readable("the presses");
        QVERIFY(!QTest::currentTestFailed());
        // Box texts before the write and poll. They must differ afterwards, so the final check
        // runs on values the poll changed.
        QStringList before;
        for (QLineEdit *box : boxes) {
            before << box->text();
        }
        rig.click(QStringLiteral("cmdWriteI2C"));
        rig.tick();
        QStringList after;
        for (QLineEdit *box : boxes) {
            after << box->text();
        }
        QVERIFY(after != before);
        readable("Write I2C and a poll");
    }

    // What the design hides or covers is not in the tree and cannot be
    // pressed through assistive technology; it stays enabled and in place.
    void concealedControlsAreNotExposed_data() { everyTool_data(); }
    void concealedControlsAreNotExposed() {
        QFETCH(QString, tool);
        WindowRig rig(toolNamed(tool));
        rig.show();
        // Opened first, so the walk sees the window in the state it has once a device is open.
        rig.open();
        QAccessibleInterface *root = treeOf(rig.window);
        QSet<QObject *> reached;
        for (const Node &node : walk(root)) {
            reached << node.iface->object();
            // Whatever is reached is what the eye sees at its middle.
            QWidget *widget = widgetOf(node);
            // Only buttons and boxes are checked: each must be visible, and the widget found at
            // its centre must be itself or one of its children.
            if (qobject_cast<QPushButton *>(widget) || qobject_cast<QLineEdit *>(widget)) {
                QVERIFY2(widget->isVisible(), qPrintable(widget->objectName()));
                QWidget *seen =
                    rig.window.childAt(widget->mapTo(&rig.window, widget->rect().center()));
                QVERIFY2(seen == widget || widget->isAncestorOf(seen),
                         qPrintable(widget->objectName()));
            }
        }
        int concealed = 0;
        // Names a window does not have are skipped, but at least one concealed control must exist,
        // as checked after the loop.
        for (const char *name : kConcealed) {
            QWidget *widget = rig.window.control(name);
            if (widget == nullptr) {
                continue;
            }
            ++concealed;
            QVERIFY2(!reached.contains(widget), name);
            // Children of a concealed control, such as the buttons inside a frame, must be absent
            // from the tree too.
            const QList<QWidget *> inside = widget->findChildren<QWidget *>();
            for (QWidget *child : inside) {
                QVERIFY2(!reached.contains(child), qPrintable(child->objectName()));
            }
            // The control itself and all its descendants. Only push buttons are probed for state
            // and actions.
            for (QWidget *control : QList<QWidget *>{widget} + inside) {
                auto *button = qobject_cast<QPushButton *>(control);
                if (button == nullptr) {
                    continue;
                }
                QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
                QVERIFY(iface->state().invisible);
                QVERIFY(iface->actionInterface()->actionNames().isEmpty());
                // A press forced through the interface must neither reach the adapter nor change
                // the caption.
                const size_t calls = rig.adapter.calls.size();
                const QString caption = button->text();
                iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                QCOMPARE(rig.adapter.calls.size(), calls);
                QCOMPARE(button->text(), caption);
            }
        }
        QVERIFY(concealed > 0);
        // lnc820_i2c's port I/O buttons stay enabled under the logo.
        if (tool == QLatin1String("lnc820_i2c")) {
            // Kept out of the tree, yet still enabled and visible under the logo.
            for (const char *name : {"cmdConfigIo", "cmdWriteIo", "cmdReadIo"}) {
                QVERIFY2(rig.widget(name)->isEnabled(), name);
                QVERIFY2(rig.widget(name)->isVisible(), name);
            }
        }
    }

    // The read-back boxes come in the order the eye reads them: row by row,
    // each row left to right; every box that can be seen comes once.
    void readBackBoxesInVisualOrder_data() { everyTool_data(); }
    void readBackBoxesInVisualOrder() {
        QFETCH(QString, tool);
        WindowRig rig(toolNamed(tool));
        rig.show();
        QList<QRect> boxes;
        QStringList names;
        // Boxes are gathered in walk order, which is the order a screen reader reads them, with
        // positions in window coordinates.
        for (const Node &node : walk(treeOf(rig.window))) {
            if (auto *box = qobject_cast<QLineEdit *>(widgetOf(node))) {
                boxes << QRect(box->mapTo(&rig.window, QPoint(0, 0)), box->size());
                names << box->objectName();
            }
        }
        // Every visible box must be in the tree exactly once, and no hidden box may be in it.
        int shown = 0;
        for (auto *box : rig.window.findChildren<QLineEdit *>()) {
            shown += box->isVisible() ? 1 : 0;
        }
        QCOMPARE(boxes.size(), shown);
        for (qsizetype i = 1; i < boxes.size(); ++i) {
            const QRect &before = boxes[i - 1];
            const QRect &after = boxes[i];
            // Two boxes share a row when their tops differ by less than half the earlier box's
            // height. With a box of height 20 at top 100, a next top of 109 is the same row and
            // must lie further right; 111 starts the next row; 80 fails both tests.
            const bool sameRow = qAbs(after.top() - before.top()) < before.height() / 2;
            const bool nextRow = after.top() >= before.top() + before.height() / 2;
            QVERIFY2((sameRow && after.left() > before.left()) || (!sameRow && nextRow),
                     qPrintable(names[i - 1] + " then " + names[i]));
        }
    }
};

// QTEST_MAIN builds a full QApplication, which the shown windows need.
QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
