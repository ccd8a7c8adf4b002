// What holds for every tool: its tables name only controls its window has,
// and the controls every window shares are there, named and placed as the
// frame expects.
#include "layout.h"
#include "lnc310.h"
#include "lnc510_lnc710.h"
#include "lnc820.h"

#include <QtTest>

namespace {

// Maps a data-row name to its tool description; any name not matched by the first three tests,
// "lnc710_i2c" included, falls through to kLnc710.
const ToolDescription *toolNamed(const QString &name) {
    if (name == QLatin1String("lnc820_i2c"))
        return &kLnc820;
    if (name == QLatin1String("lnc310_i2c"))
        return &kLnc310;
    if (name == QLatin1String("lnc510_i2c"))
        return &kLnc510;
    return &kLnc710;
}

// Linear search of the tool's layout by exact name with strcmp; returns nullptr when no control
// has that name, so callers that dereference the result must already know it exists.
const ControlSpec *spec(const ToolDescription &tool, const char *name) {
    for (const ControlSpec &control : tool.layout->controls)
        if (std::strcmp(control.name, name) == 0)
            return &control;
    return nullptr;
}

} // namespace

class TestTools : public QObject {
    Q_OBJECT
private slots:
    // One row per tool, named by and carrying the tool's name; the other data slots delegate here
    // so every test runs over the same four tools.
    void everyTool_data() {
        QTest::addColumn<QString>("tool");
        for (const char *tool : {"lnc820_i2c", "lnc310_i2c", "lnc510_i2c", "lnc710_i2c"})
            QTest::newRow(tool) << tool;
    }

    void tablesNameOnlyControlsOfTheWindow_data() { everyTool_data(); }
    void tablesNameOnlyControlsOfTheWindow() {
        QFETCH(QString, tool);
        // Passes only when unknownControls returns no names for this tool.
        QCOMPARE(unknownControls(*toolNamed(tool)), QStringList());
    }

    void sharedFrameIsThere_data() { everyTool_data(); }
    void sharedFrameIsThere() {
        QFETCH(QString, tool);
        const ToolDescription &description = *toolNamed(tool);
        // True only when the control exists and has the expected kind.
        const auto has = [&](const char *name, ControlKind kind) {
            const ControlSpec *control = spec(description, name);
            return control != nullptr && control->kind == kind;
        };
        QVERIFY(has("fraHandle", ControlKind::Frame));
        QVERIFY(has("cmdOpen", ControlKind::Button));
        QVERIFY(has("cmdClose", ControlKind::Button));
        QVERIFY(has("cmdWriteI2C", ControlKind::Button));
        QVERIFY(has("cmdReadI2C", ControlKind::Button));
        QVERIFY(has("Label1", ControlKind::Label));
        // These lookups are not null-checked: a failed QVERIFY above returns from the slot, so
        // they run only after has() found each control.
        QCOMPARE(QString::fromLatin1(spec(description, "cmdOpen")->container), "fraHandle");
        QCOMPARE(QString::fromLatin1(spec(description, "cmdOpen")->text), "Open  Device");
        QCOMPARE(QString::fromLatin1(spec(description, "cmdClose")->text), "Close  Device");
        QVERIFY((spec(description, "cmdClose")->flags & Disabled) != 0);
        QVERIFY((spec(description, "cmdWriteI2C")->flags & Disabled) != 0);
        // Masking with both flags and comparing to both requires Read I2C to be disabled and
        // hidden at once, not just one of them.
        QVERIFY((spec(description, "cmdReadI2C")->flags & (Disabled | Hidden)) ==
                (Disabled | Hidden));
        QVERIFY((spec(description, "Label1")->flags & TitleFont) != 0);
        // The first setting of each enable list is "Open  Device", then "Close  Device".
        QCOMPARE(QString::fromLatin1(description.enabledWhenPresent[0].control), "cmdOpen");
        QVERIFY(!description.enabledWhenPresent[0].enabled);
        QCOMPARE(QString::fromLatin1(description.enabledWhenPresent[1].control), "cmdClose");
        QVERIFY(description.enabledWhenPresent[1].enabled);
        QCOMPARE(QString::fromLatin1(description.enabledWhenAbsent[0].control), "cmdOpen");
        QVERIFY(description.enabledWhenAbsent[0].enabled);
        QCOMPARE(QString::fromLatin1(description.enabledWhenAbsent[1].control), "cmdClose");
        QVERIFY(!description.enabledWhenAbsent[1].enabled);
        // Each register in indexBits needs exactly one byte box and one Open default.
        QCOMPARE(description.byteBoxes.size(), description.indexBits.size());
        QCOMPARE(description.openDefaults.size(), description.indexBits.size());
    }
};

// No window is built here; only the tool tables are inspected, so a GUI-less application is
// enough.
QTEST_GUILESS_MAIN(TestTools)
#include "test_tools.moc"
