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
    void quillonListNamedBuses();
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

    // The version is the project's, as every program of the tree prints it.
    list.start(QStringLiteral(QUILLON_LIST_PROGRAM), {QStringLiteral("--version")});
    QVERIFY(list.waitForFinished(10000));
    QCOMPARE(list.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(list.readAllStandardOutput()),
             QStringLiteral("quillon-list " LNC_VERSION "\n"));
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

// The program reads the names from the file under its root and from its own
// environment; a named bus the user may open is enough for status 0.
void tst_QuillonList::quillonListNamedBuses() {
    FakeMachine m;
    addSmbus(m, 0);
    addRaspberryPiBus(m, 1);
    nameInFile(m, "/dev/i2c-1\n");
    QProcess list;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLON_BUSES"), QStringLiteral("/dev/i2c-9"));
    list.setProcessEnvironment(environment);
    list.start(QStringLiteral(QUILLON_LIST_PROGRAM),
               {QStringLiteral("--root"), QString::fromStdString(m.root())});
    QVERIFY(list.waitForFinished(10000));
    QCOMPARE(list.exitCode(), 0);
    const QString out = QString::fromUtf8(list.readAllStandardOutput());
    QVERIFY2(out.contains("named in /etc/quillon/buses line 1, instance 0") &&
                 out.contains("\"/dev/i2c-9\" (QUILLON_BUSES) matches no I2C bus") &&
                 out.endsWith("1 bench bridge: instance 0 = i2c-1 (named)\n"),
             qPrintable(out));
    QVERIFY2(busBlock(out, 0).contains("not a bench bridge: motherboard SMBus"), qPrintable(out));
}

QTEST_GUILESS_MAIN(tst_QuillonList)
#include "tst_quillon_list.moc"
