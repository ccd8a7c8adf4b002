// In every tool the write panel shows what "Write I2C" sends: each enabled bit
// button's caption is its bit in the next written byte, through load, Open
// with the board present and absent, clicks, Close and a second Open.
#include "fake_adapter.h"
#include "lnc310.h"
#include "lnc510_lnc710.h"
#include "lnc820.h"
#include "message_recorder.h"
#include "tool_window.h"

#include <QPushButton>
#include <QtTest>

namespace {

const ToolDescription &toolNamed(const QString &name) {
    if (name == QLatin1String("lnc820_i2c"))
        return kLnc820;
    if (name == QLatin1String("lnc310_i2c"))
        return kLnc310;
    if (name == QLatin1String("lnc510_i2c"))
        return kLnc510;
    return kLnc710;
}

struct Bench {
    const ToolDescription &tool;
    MessageRecorder messages;
    FakeAdapter adapter;
    ToolWindow window{tool, adapter};

    explicit Bench(const ToolDescription &t) : tool(t) {
        window.setEndProgram([] {});
    }

    QPushButton *button(const char *name) const {
        return qobject_cast<QPushButton *>(window.control(name));
    }
    void click(const char *name) const { button(name)->click(); } // nothing when disabled
    void open() {
        click("cmdOpen");
        window.detectTimer().stop();
    }

    // The enabled bit buttons whose caption is not their bit in the bytes a
    // write sends now, as "button shows X, sends Y".
    QStringList disagreements() {
        window.session().writeClicked();
        const std::vector<uint8_t> sent = adapter.lastWritten;
        QStringList wrong;
        for (size_t reg = 0; reg < tool.registerMap.size(); ++reg) {
            for (int column = 0; column < 8; ++column) {
                const char *name = tool.registerMap[reg][size_t(column)].button;
                QPushButton *b = name != nullptr ? button(name) : nullptr;
                if (b == nullptr || !b->isEnabled())
                    continue;
                const QString bit = QString::number((sent.at(reg) >> (7 - column)) & 1);
                if (b->text() != bit)
                    wrong << QStringLiteral("%1 shows %2, sends %3")
                                 .arg(QLatin1String(name), b->text(), bit);
            }
        }
        return wrong;
    }
    // Clicks every enabled bit button once, checking the panel after each.
    QStringList clickEveryBitButton() {
        QStringList wrong;
        for (const RegisterRow &row : tool.registerMap)
            for (const RegisterBit &bit : row)
                if (bit.button != nullptr && button(bit.button)->isEnabled()) {
                    click(bit.button);
                    wrong << disagreements();
                }
        return wrong;
    }
};

} // namespace

class TestPanelShowsWrite : public QObject {
    Q_OBJECT
private slots:
    void everyStage_data() {
        QTest::addColumn<QString>("tool");
        for (const char *tool : {"lnc820_i2c", "lnc310_i2c", "lnc510_i2c", "lnc710_i2c"})
            QTest::newRow(tool) << tool;
    }
    void everyStage() {
        QFETCH(QString, tool);
        Bench bench(toolNamed(tool));
        const auto stage = [&](const char *name, const QStringList &wrong) {
            QVERIFY2(
                wrong.isEmpty(),
                qPrintable(
                    QStringLiteral("after %1: %2").arg(QLatin1String(name), wrong.join("; "))));
        };
        stage("load", bench.disagreements());
        stage("clicks before Open", bench.clickEveryBitButton());
        bench.open();
        stage("Open", bench.disagreements());
        stage("clicks", bench.clickEveryBitButton());
        bench.click("cmdClose");
        stage("Close", bench.disagreements());
        stage("clicks after Close", bench.clickEveryBitButton());

        // The board does not answer: the shadows take the Open values all
        // the same, and so do the captions.
        bench.adapter.writeResult = -1;
        bench.open();
        stage("Open, board absent", bench.disagreements());
        stage("clicks, board absent", bench.clickEveryBitButton());
        bench.click("cmdClose");
        bench.adapter.writeResult.reset();
        bench.open();
        stage("Open again", bench.disagreements());
    }

    // Every bit button of the window is in the register map, so the check
    // above sees them all.
    void everyBitButtonIsMapped_data() { everyStage_data(); }
    void everyBitButtonIsMapped() {
        QFETCH(QString, tool);
        const ToolDescription &description = toolNamed(tool);
        QSet<QString> mapped;
        for (const RegisterRow &row : description.registerMap)
            for (const RegisterBit &bit : row)
                if (bit.button != nullptr)
                    mapped.insert(QString::fromLatin1(bit.button));
        QCOMPARE(description.registerMap.size(), description.indexBits.size());
        for (const BitToggle &toggle : description.toggles)
            QVERIFY2(mapped.contains(QString::fromLatin1(toggle.button)), toggle.button);
        for (const CaptionReset &reset : description.captionResets)
            QVERIFY2(mapped.contains(QString::fromLatin1(reset.button)), reset.button);
        QCOMPARE(mapped.size(), qsizetype(8 * description.indexBits.size()));
    }
};

QTEST_MAIN(TestPanelShowsWrite)
#include "test_panel_shows_write.moc"
