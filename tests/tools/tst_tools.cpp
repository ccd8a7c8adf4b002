// What holds for every tool: its tables name only controls its window has,
// and the controls every window shares are there, named and placed as the
// frame expects.
#include "all_tools.h"

#include <QtTest>

namespace {

// The first control in the window's table whose name matches exactly, or null when none does.
const ControlSpec *spec(const Tool &tool, const char *name) {
    for (const ControlSpec &control : tool.window.controls) {
        if (std::strcmp(control.name, name) == 0) {
            return &control;
        }
    }
    return nullptr;
}

} // namespace

class tst_Tools : public QObject {
    Q_OBJECT
private slots:
    void everyTool_data() { addRowPerTool(); }

    void tablesNameOnlyControlsOfTheWindow_data() { everyTool_data(); }
    void tablesNameOnlyControlsOfTheWindow() {
        QFETCH(QString, tool);
        // An empty list means every control the tool's tables name exists in its window.
        QCOMPARE(unknownControls(toolNamed(tool)), QStringList());
    }

    void sharedFrameIsThere_data() { everyTool_data(); }
    void sharedFrameIsThere() {
        QFETCH(QString, tool);
        const Tool &pair = toolNamed(tool);
        const ToolBehaviour &description = pair.behaviour;
        // True only when the control is present and of the given kind; the same name with another
        // kind fails.
        const auto has = [&](const char *name, ControlKind kind) {
            const ControlSpec *control = spec(pair, name);
            return control != nullptr && control->kind == kind;
        };
        QVERIFY(has("fraHandle", ControlKind::Frame));
        QVERIFY(has("cmdOpen", ControlKind::Button));
        QVERIFY(has("cmdClose", ControlKind::Button));
        QVERIFY(has("cmdWriteI2C", ControlKind::Button));
        QVERIFY(has("cmdReadI2C", ControlKind::Button));
        QVERIFY(has("Label1", ControlKind::Label));
        // "Open  Device" must sit inside the fraHandle frame; both device captions carry two
        // spaces.
        QCOMPARE(QString::fromLatin1(spec(pair, "cmdOpen")->container), "fraHandle");
        QCOMPARE(QString::fromLatin1(spec(pair, "cmdOpen")->text), "Open  Device");
        QCOMPARE(QString::fromLatin1(spec(pair, "cmdClose")->text), "Close  Device");
        QVERIFY((spec(pair, "cmdClose")->flags & Disabled) != 0);
        QVERIFY((spec(pair, "cmdWriteI2C")->flags & Disabled) != 0);
        // Masked with both flags and compared to both, so cmdReadI2C must be disabled and hidden
        // at once; either flag alone fails.
        QVERIFY((spec(pair, "cmdReadI2C")->flags & (Disabled | Hidden)) == (Disabled | Hidden));
        QVERIFY((spec(pair, "Label1")->flags & TitleFont) != 0);
        // The first setting of each enable list is "Open  Device", then "Close  Device".
        QCOMPARE(QString::fromLatin1(description.enabledWhenPresent[0].control), "cmdOpen");
        QVERIFY(!description.enabledWhenPresent[0].enabled);
        QCOMPARE(QString::fromLatin1(description.enabledWhenPresent[1].control), "cmdClose");
        QVERIFY(description.enabledWhenPresent[1].enabled);
        QCOMPARE(QString::fromLatin1(description.enabledWhenAbsent[0].control), "cmdOpen");
        QVERIFY(description.enabledWhenAbsent[0].enabled);
        QCOMPARE(QString::fromLatin1(description.enabledWhenAbsent[1].control), "cmdClose");
        QVERIFY(!description.enabledWhenAbsent[1].enabled);
        // One byte box and one Open default per register, the same count as indexBits.
        QCOMPARE(description.byteBoxes.size(), description.indexBits.size());
        QCOMPARE(description.openDefaults.size(), description.indexBits.size());
    }
};

// Only tables are read and no window is built, so no GUI application is needed.
QTEST_GUILESS_MAIN(tst_Tools)
#include "tst_tools.moc"
