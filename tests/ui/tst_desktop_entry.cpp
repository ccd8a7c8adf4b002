// Which menu entry a program's windows belong to: its own, or its
// "(simulated board)" entry when lnc-sim names it so.
#include "desktop_entry.h"

#include <QtTest>

class tst_DesktopEntry : public QObject {
    Q_OBJECT
private slots:
    void entryOfAProgram_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("resourceName");
        QTest::addColumn<QString>("id");
        QTest::newRow("lnc510") << "lnc510_i2c"
                                << ""
                                << "net.lncbench.lnc510";
        QTest::newRow("lnc820") << "lnc820_i2c"
                                << ""
                                << "net.lncbench.lnc820";
        QTest::newRow("lnc710, started by lnc-sim") << "lnc710_i2c"
                                                    << "net.lncbench.lnc710.simulated"
                                                    << "net.lncbench.lnc710.simulated";
        // A resource name the desktop session or the user chose names no entry.
        QTest::newRow("another resource name") << "lnc310_i2c"
                                               << "bench3"
                                               << "net.lncbench.lnc310";
        QTest::newRow("another program's simulated entry") << "lnc310_i2c"
                                                           << "net.lncbench.lnc820.simulated"
                                                           << "net.lncbench.lnc310";
    }
    void entryOfAProgram() {
        QFETCH(QString, program);
        QFETCH(QString, resourceName);
        QFETCH(QString, id);
        QCOMPARE(desktopEntryId(program, resourceName), id);
    }
};

QTEST_APPLESS_MAIN(tst_DesktopEntry)
#include "tst_desktop_entry.moc"
