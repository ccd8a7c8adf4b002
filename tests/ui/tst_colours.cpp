// The colours a disabled button's caption takes: readable on its face and
// apart from an enabled caption, whatever palette it comes from.
#include "colours.h"

#include <QtTest>

class tst_Colours : public QObject {
    Q_OBJECT
private slots:
    void disabledCaption_data() {
        QTest::addColumn<QColor>("text");     // the palette's disabled caption
        QTest::addColumn<QColor>("enabled");  // the palette's enabled caption
        QTest::addColumn<QColor>("face");     // what the disabled caption is drawn on
        QTest::addColumn<double>("readable"); // the contrast it reaches on the face
        QTest::addColumn<bool>("kept");       // the palette's own colour is kept

        // clang-format off
        QTest::newRow("light, already fine") << QColor(0x4A, 0x4A, 0x4A) << QColor(Qt::black) << QColor(0xEF, 0xEF, 0xEF) << kAimedContrast << true;
        QTest::newRow("light, too pale") << QColor(0xBE, 0xBE, 0xBE) << QColor(Qt::black) << QColor(0xEF, 0xEF, 0xEF) << kAimedContrast << false;
        QTest::newRow("dark, too dim") << QColor(0x80, 0x80, 0x80) << QColor(Qt::white) << QColor(0x22, 0x20, 0x20) << kAimedContrast << false;
        QTest::newRow("dark, as bright as enabled") << QColor(Qt::white) << QColor(Qt::white) << QColor(0x22, 0x20, 0x20) << kAimedContrast << false;
        QTest::newRow("dark, enabled not bright: readable first") << QColor(0x6E, 0x6E, 0x6E) << QColor(0xE6, 0xE6, 0xE6) << QColor(0x2D, 0x2D, 0x2D) << kReadableContrast << false;
        // clang-format on
    }
    void disabledCaption() {
        QFETCH(QColor, text);
        QFETCH(QColor, enabled);
        QFETCH(QColor, face);
        QFETCH(double, readable);
        QFETCH(bool, kept);
        const QColor caption = ::disabledCaption(text, enabled, face);
        QVERIFY2(contrastRatio(caption, face) >= readable, qPrintable(caption.name()));
        QVERIFY2(contrastRatio(caption, enabled) >= kDisabledApart, qPrintable(caption.name()));
        QCOMPARE(caption == text, kept);
    }

    // An enabled caption that hardly stands out from the face leaves no
    // colour both readable and apart: the caption stays readable, as far
    // from the enabled one as readable allows.
    void readableComesFirst() {
        const QColor face(0x60, 0x60, 0x60);
        const QColor enabled(0xF0, 0xF0, 0xF0);
        const QColor caption = ::disabledCaption(QColor(0x70, 0x70, 0x70), enabled, face);
        QVERIFY2(contrastRatio(caption, face) >= kReadableContrast, qPrintable(caption.name()));
        QVERIFY2(contrastRatio(caption, enabled) < kDisabledApart, qPrintable(caption.name()));
    }

    // Only the disabled look changes: every colour of the enabled groups
    // stays the palette's, and a disabled button is flat on the window's
    // colour.
    void enabledColoursStay() {
        QPalette palette(QColor(0x42, 0x42, 0x45), QColor(0x22, 0x20, 0x20));
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
        QPalette changed = palette;
        setDisabledColours(changed);
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                const auto r = QPalette::ColorRole(role);
                QCOMPARE(changed.color(group, r), palette.color(group, r));
            }
        }
        QCOMPARE(changed.color(QPalette::Disabled, QPalette::Button),
                 palette.color(QPalette::Disabled, QPalette::Window));
        QVERIFY(contrastRatio(changed.color(QPalette::Disabled, QPalette::ButtonText),
                              changed.color(QPalette::Disabled, QPalette::Button)) >=
                kAimedContrast);
    }
};

QTEST_MAIN(tst_Colours)
#include "tst_colours.moc"
