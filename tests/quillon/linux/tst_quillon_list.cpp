// The built quillon-list program (quillon/linux/quillon_list.cpp) on a fake
// machine: its options and its exit status.
#include "bus_list.h"
#include "fixtures.h"

#include <QProcess>
#include <QTest>

#include <cerrno>

using namespace quillon_linux;

class tst_QuillonList : public QObject {
    Q_OBJECT

private slots:
    void quillonListProgram();
    void quillonListExitStatus();
};

void tst_QuillonList::quillonListProgram() {
    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1");
    QProcess list;
    list.start(QStringLiteral(QUILLON_LIST_PROGRAM),
               {QStringLiteral("--root"), QString::fromStdString(m.root())});
    QVERIFY(list.waitForFinished(10000));
    QCOMPARE(list.exitStatus(), QProcess::NormalExit);
    QCOMPARE(list.exitCode(), 0);
    const QString out = QString::fromUtf8(list.readAllStandardOutput());
    QVERIFY2(out.contains("bench bridge, instance 0") && out.endsWith("instance 0 = i2c-5\n"),
             qPrintable(out));

    list.start(QStringLiteral(QUILLON_LIST_PROGRAM), {QStringLiteral("--bogus")});
    QVERIFY(list.waitForFinished(10000));
    QCOMPARE(list.exitCode(), 2);
}

// quillon-list fails when no bench bridge can be opened, so that scripts can
// rely on it.
void tst_QuillonList::quillonListExitStatus() {
    FakeMachine m;
    addSmbus(m, 0);
    addTvStick(m, 4, "1-1");
    QProcess list;
    list.start(QStringLiteral(QUILLON_LIST_PROGRAM),
               {QStringLiteral("--root"), QString::fromStdString(m.root())});
    QVERIFY(list.waitForFinished(10000));
    QCOMPARE(list.exitCode(), 1);
    const QString out = QString::fromUtf8(list.readAllStandardOutput());
    QVERIFY2(out.contains("not a bench bridge: a bus inside a USB device that is not an I2C "
                          "bridge (driver em28xx"),
             qPrintable(out));

    // A bridge that is there but may not be opened counts as none.
    addHidBridge(m, 5, "1-2", "A1");
    m.accessErrors["/dev/i2c-5"] = EACCES;
    const BusList listed = quillon_linux::busList(m);
    QCOMPARE(listed.usableBridges, 0);
    QVERIFY2(
        QString::fromStdString(listed.text).endsWith("You may open none of them (see above).\n"),
        listed.text.c_str());
    m.accessErrors.clear();
    QCOMPARE(quillon_linux::busList(m).usableBridges, 1);
}

QTEST_GUILESS_MAIN(tst_QuillonList)
#include "tst_quillon_list.moc"
