// In every tool the write panel shows what "Write I2C" sends: each enabled bit
// button's caption is its bit in the next written byte, through load, Open
// with the board present and absent, clicks, Close and a second Open.
#include "all_tools.h"
#include "window_rig.h"

#include <QPushButton>
#include <QtTest>

namespace {

struct Bench : WindowRig {
    const ToolBehaviour &tool;

    explicit Bench(const Tool &t) : WindowRig(t), tool(t.behaviour) {}

    // The enabled bit buttons whose caption is not their bit in the bytes a
    // write sends now, as "button shows X, sends Y".
    QStringList disagreements() {
        window.session().writeClicked();
        const std::vector<uint8_t> sent = adapter.lastWritten;
        QStringList wrong;
        for (size_t reg = 0; reg < tool.registerMap.size(); ++reg) {
            for (int column = 0; column < 8; ++column) {
                const char *name = tool.registerMap[reg][size_t(column)].button;
                QPushButton *b = name != nullptr ? button(QLatin1String(name)) : nullptr;
                if (b == nullptr || !b->isEnabled()) {
                    continue;
                }
                const QString bit = QString::number((sent.at(reg) >> (7 - column)) & 1);
                if (b->text() != bit) {
                    wrong << QStringLiteral("%1 shows %2, sends %3")
                                 .arg(QLatin1String(name), b->text(), bit);
                }
            }
        }
        return wrong;
    }
    // Clicks every enabled bit button once, checking the panel after each.
    QStringList clickEveryBitButton() {
        QStringList wrong;
        for (const RegisterRow &row : tool.registerMap) {
            for (const RegisterBit &bit : row) {
                if (bit.button != nullptr && button(QLatin1String(bit.button))->isEnabled()) {
                    click(QLatin1String(bit.button));
                    wrong << disagreements();
                }
            }
        }
        return wrong;
    }
};

} // namespace

class tst_PanelShowsWrite : public QObject {
    Q_OBJECT
private slots:
    void everyStage_data() { addRowPerTool(); }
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
        bench.click(QStringLiteral("cmdClose"));
        stage("Close", bench.disagreements());
        stage("clicks after Close", bench.clickEveryBitButton());

        // The board does not answer: the shadows take the Open values all
        // the same, and so do the captions.
        bench.adapter.writeResult = -1;
        bench.open();
        stage("Open, board absent", bench.disagreements());
        stage("clicks, board absent", bench.clickEveryBitButton());
        bench.click(QStringLiteral("cmdClose"));
        bench.adapter.writeResult.reset();
        bench.open();
        stage("Open again", bench.disagreements());
    }

    // Every bit button of the window is in the register map, so the check
    // above sees them all.
    void everyBitButtonIsMapped_data() { everyStage_data(); }
    void everyBitButtonIsMapped() {
        QFETCH(QString, tool);
        const ToolBehaviour &description = toolNamed(tool).behaviour;
        QSet<QString> mapped;
        for (const RegisterRow &row : description.registerMap) {
            for (const RegisterBit &bit : row) {
                if (bit.button != nullptr) {
                    mapped.insert(QString::fromLatin1(bit.button));
                }
            }
        }
        QCOMPARE(description.registerMap.size(), description.indexBits.size());
        for (const BitToggle &toggle : description.toggles) {
            QVERIFY2(mapped.contains(QString::fromLatin1(toggle.button)), toggle.button);
        }
        for (const CaptionReset &reset : description.captionResets) {
            QVERIFY2(mapped.contains(QString::fromLatin1(reset.button)), reset.button);
        }
        QCOMPARE(mapped.size(), qsizetype(8 * description.indexBits.size()));
    }
};

QTEST_MAIN(tst_PanelShowsWrite)
#include "tst_panel_shows_write.moc"
