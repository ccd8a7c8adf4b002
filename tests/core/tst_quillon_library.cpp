// Binding the adapter library at run time: found in the build tree, a missing
// library and a missing function reported, never a crash.
#include "quillon_library.h"
#include "sim_settings.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A directory holding `contents` as libquillon.so.1, under `parent`.
QString libraryDirectory(const QTemporaryDir &parent, const QString &name,
                         const QByteArray &contents) {
    QDir(parent.path()).mkpath(name);
    QFile file(parent.filePath(name + QStringLiteral("/libquillon.so.1")));
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) {
        return {};
    }
    return parent.filePath(name);
}

QByteArray fileContents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// This program's ELF machine number, as the loader compares it.
QByteArray ownMachine() {
    QFile self(QStringLiteral("/proc/self/exe"));
    return self.open(QIODevice::ReadOnly) ? self.read(20).mid(18, 2) : QByteArray();
}

} // namespace

class tst_QuillonLibrary : public QObject {
    Q_OBJECT
private slots:
    void findsTheSimulatedLibraryInTheBuildTree() {
        // The test runs from bin/ like the programs, with the simulated
        // library in lib/lnc-tools/ beside it and nothing set in the loader's
        // search path.
        USE_SIM_SETTINGS();
        QVERIFY(qEnvironmentVariableIsEmpty("LD_LIBRARY_PATH") ||
                !qEnvironmentVariable("LD_LIBRARY_PATH").contains(QLatin1String("lnc-tools")));
        int fatalCalls = 0;
        QuillonLibrary library([&](const QString &, const QString &) { ++fatalCalls; });
        QVERIFY(library.loadedFrom().isEmpty()); // nothing is loaded before the first call
        const int32_t handle = library.openDeviceInstance("Quillon", 0);
        QCOMPARE(fatalCalls, 0);
        QVERIFY(handle != -1);
        QVERIFY(library.loadedFrom().endsWith(QLatin1String("lib/lnc-tools/libquillon.so.1")));
        QVERIFY((library.detectDevice(handle) & 0xFFFF) != 0);

        I2cTransfer transfer{};
        transfer.slaveAddress = 0x10;
        transfer.byteCount[0] = 4;
        const uint8_t written[4] = {0x02, 0x20, 0x48, 0x60};
        std::copy(written, written + 4, transfer.data);
        QCOMPARE(library.writeI2c(handle, &transfer), 4);
        I2cTransfer read{};
        read.slaveAddress = 0x10;
        read.byteCount[0] = 4;
        QCOMPARE(library.readI2c(handle, &read), 4);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(read.data), 4),
                 QByteArray(reinterpret_cast<const char *>(written), 4));
        library.closeDeviceInstance(handle);

        // The adapter named by its serial, as --serial opens it.
        const int32_t bySerial = library.openDeviceBySerialId("Quillon", "SIM-0000");
        QVERIFY(bySerial != -1);
        QVERIFY((library.detectDevice(bySerial) & 0xFFFF) != 0);
        QCOMPARE(library.openDeviceBySerialId("Quillon", "SIM-0001"), -1);
        QCOMPARE(fatalCalls, 0);
        library.closeDeviceInstance(bySerial);
    }

    void defaultPlacesAreTheLoaderThenTheInstallation() {
        const QStringList places = QuillonLibrary::defaultCandidates();
        QCOMPARE(places.size(), 2);
        QCOMPARE(places[0], QStringLiteral("libquillon.so.1")); // the loader's own search
        QCOMPARE(places[1], QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                            QStringLiteral("/../lib/lnc-tools/libquillon.so.1")));
        for (const QString &place : places) {
            QVERIFY(!place.startsWith(QLatin1String("./")));
        }
    }

    void missingLibraryIsReportedOnceWithWhereItLooked() {
        QStringList reports;
        const QString nowhere = QStringLiteral("/nonexistent/lnc-tools/libquillon.so.1");
        QuillonLibrary library(
            [&](const QString &title, const QString &text) { reports << title + '\n' + text; },
            {nowhere});
        QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
        QCOMPARE(library.detectDevice(-1), -1);
        QCOMPARE(reports.size(), 1); // once, whatever is called after
        QVERIFY(reports[0].contains(QLatin1String("library libquillon.so.1 could not")));
        QVERIFY(reports[0].contains(QLatin1String("Looked in:\n/nonexistent/lnc-tools")));
    }

    // The places are named as directories, the loader's search included; no
    // decorated file name shows among them.
    void searchedPlacesAreDirectories() {
        const QByteArray saved = qgetenv("LD_LIBRARY_PATH");
        qputenv("LD_LIBRARY_PATH", "/opt/a:/opt/b/");
        const QuillonLibrary library([](const QString &, const QString &) {},
                                     {QStringLiteral("libquillon.so.1"),
                                      QStringLiteral("/usr/lib/lnc-tools/libquillon.so.1")});
        QCOMPARE(library.searchedDirectories(),
                 (QStringList{"/opt/a", "/opt/b", "the system library directories",
                              "/usr/lib/lnc-tools"}));
        qputenv("LD_LIBRARY_PATH", saved);
    }

    void missingFunctionIsReportedByName() {
        QStringList reports;
        QuillonLibrary library(
            [&](const QString &title, const QString &text) { reports << title + '\n' + text; },
            {QStringLiteral(INCOMPLETE_LIBRARY)});
        const int32_t handle = library.openDeviceInstance("Quillon", 3);
        QCOMPARE(handle, 4);
        QVERIFY(reports.isEmpty());
        QCOMPARE(library.detectDevice(handle), -1);
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports[0].contains(QLatin1String("QUIL_DetectDevice")));
    }

    // What the loader would skip in silence, or stop at, is passed over for
    // the next directory; a library that lacks a function too, unless
    // nothing better loads. When nothing loads, each file is named with why.
    void brokenLibrariesInTheSearchPathArePassedOver() {
        // The loader's own search takes a library of that name that is
        // loaded already: the simulated one, which the first test loaded.
        // This test then runs alone, in a process of its own.
        if (QLibrary(QStringLiteral("libquillon.so.1")).load()) {
            if (qEnvironmentVariableIsSet("LNC_SEARCH_PATH_ALONE")) {
                QSKIP("an adapter library is installed in the system library directories");
            }
            QProcess alone;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("LNC_SEARCH_PATH_ALONE"), QStringLiteral("1"));
            alone.setProcessEnvironment(environment);
            alone.setProcessChannelMode(QProcess::MergedChannels);
            alone.start(QCoreApplication::applicationFilePath(),
                        {QString::fromLatin1(QTest::currentTestFunction())});
            QVERIFY(alone.waitForFinished(20000));
            const QByteArray output = alone.readAll();
            QVERIFY2(alone.exitStatus() == QProcess::NormalExit && alone.exitCode() == 0,
                     output.constData());
            if (output.contains("SKIP   :")) {
                QSKIP("an adapter library is installed in the system library directories");
            }
            return;
        }
        QTemporaryDir dir;
        QByteArray otherMachine = fileContents(QStringLiteral(INCOMPLETE_LIBRARY));
        otherMachine[18] = '\x28'; // another processor's ELF machine number
        otherMachine[19] = '\x00';
        const QString text = libraryDirectory(dir, QStringLiteral("text"), "#!/bin/sh\n");
        const QString arch = libraryDirectory(dir, QStringLiteral("arch"), otherMachine);
        const QString incomplete = libraryDirectory(
            dir, QStringLiteral("incomplete"), fileContents(QStringLiteral(INCOMPLETE_LIBRARY)));
        const QString complete = libraryDirectory(dir, QStringLiteral("complete"),
                                                  fileContents(QStringLiteral(SIM_LIBRARY)));
        const QByteArray saved = qgetenv("LD_LIBRARY_PATH");
        QStringList notices;
        const auto bind = [&notices](const QString &path, QStringList &reports) {
            qputenv("LD_LIBRARY_PATH", path.toLocal8Bit());
            notices.clear();
            auto library = std::make_unique<QuillonLibrary>(
                [&reports](const QString &title, const QString &message) {
                    reports << title + '\n' + message;
                },
                QStringList{QStringLiteral("libquillon.so.1"),
                            QStringLiteral("/nonexistent/lnc-tools/libquillon.so.1")},
                [&notices](const QString &notice) { notices << notice; });
            library->openDeviceInstance("Quillon", 3);
            return library;
        };

        QStringList reports;
        auto library = bind(text + ':' + arch, reports);
        QVERIFY(notices.isEmpty()); // nothing used, nothing passed over for it
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains(QStringLiteral("Files refused:\n%1/libquillon.so.1: not a "
                                                    "shared library\n%2/libquillon.so.1: built "
                                                    "for another processor (ELF machine 2800")
                                         .arg(text, arch)),
                 qPrintable(reports[0]));
        QVERIFY(reports[0].contains(QLatin1String("Looked in:\n")));

        // Nothing better: the incomplete one, its missing function named at its
        // call. (It goes first: once loaded, the complete one would be what the
        // loader's search finds by its name.)
        reports.clear();
        library = bind(text + ':' + incomplete, reports);
        QVERIFY(reports.isEmpty());
        QCOMPARE(library->loadedFrom(), incomplete + QStringLiteral("/libquillon.so.1"));
        QCOMPARE(notices, QStringList{QStringLiteral("passed over the adapter library "
                                                     "%1/libquillon.so.1 (not a shared library); "
                                                     "using %2/libquillon.so.1")
                                          .arg(text, incomplete)});
        QCOMPARE(library->detectDevice(4), -1);
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports[0].contains(QLatin1String("has no function QUIL_DetectDevice")));

        // The incomplete library is passed over for the complete one after it.
        reports.clear();
        library = bind(text + ':' + incomplete + ':' + arch + ':' + complete, reports);
        QVERIFY2(reports.isEmpty(), qPrintable(reports.join('\n')));
        QCOMPARE(library->loadedFrom(), complete + QStringLiteral("/libquillon.so.1"));
        // Said once, in one line: each file passed over, why, the one used.
        QCOMPARE(notices,
                 QStringList{
                     QStringLiteral("passed over the adapter library %1/libquillon.so.1 (not a "
                                    "shared library), %2/libquillon.so.1 (it has no function "
                                    "QUIL_OpenDeviceBySerialId), %3/libquillon.so.1 (built for "
                                    "another processor (ELF machine 2800, this program's is %4)); "
                                    "using %5/libquillon.so.1")
                         .arg(text, incomplete, arch, QString::fromLatin1(ownMachine().toHex()),
                              complete)});
        library->detectDevice(4);
        QCOMPARE(notices.size(), 1);
        qputenv("LD_LIBRARY_PATH", saved);
    }

    // The windows have no line of their own for it: a library passed over
    // is said on standard error, after the program's name.
    void theProgramsSayALibraryPassedOverOnStandardError() {
        QProcess probe;
        probe.start(QStringLiteral(FATAL_PROBE),
                    {QStringLiteral(INCOMPLETE_LIBRARY ":" SIM_LIBRARY)});
        QVERIFY(probe.waitForFinished(20000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(probe.readAllStandardOutput()), QStringLiteral("bound\n"));
        // The toolkit may say things of its own there (a runtime directory).
        const QStringList said = QString::fromLocal8Bit(probe.readAllStandardError())
                                     .split(QLatin1Char('\n'))
                                     .filter(QRegularExpression(QStringLiteral("^fatal_probe: ")));
        QCOMPARE(said, QStringList{QStringLiteral("fatal_probe: passed over the adapter library %1 "
                                                  "(it has no function "
                                                  "QUIL_OpenDeviceBySerialId); using %2")
                                       .arg(QStringLiteral(INCOMPLETE_LIBRARY),
                                            QStringLiteral(SIM_LIBRARY))});
    }

    void theProgramsShowABoxAndEndWithAFailureStatus_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("named");
        QTest::newRow("no library") << "/nonexistent/libquillon.so.1"
                                    << "libquillon.so.1";
        QTest::newRow("no function") << INCOMPLETE_LIBRARY << "QUIL_DetectDevice";
        // A file that is not a library: the box says which and why.
        QTest::newRow("not a library") << NOT_A_LIBRARY << NOT_A_LIBRARY ": not a shared library";
    }
    void theProgramsShowABoxAndEndWithAFailureStatus() {
        QFETCH(QString, library);
        QFETCH(QString, named);
        QProcess probe;
        probe.start(QStringLiteral(FATAL_PROBE), {library});
        QVERIFY(probe.waitForFinished(20000));
        const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(probe.readAllStandardError());
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit); // no crash
        QCOMPARE(probe.exitCode(), 1);
        QCOMPARE(out.count(QLatin1String("box: ")), 1);
        QVERIFY2(out.contains(named), qPrintable(out));
        QVERIFY(!out.contains(QLatin1String("bound")));
        QVERIFY2(err.contains(named), qPrintable(err));
    }

    // A function missing at Open's read: the poll keeps ticking while the box
    // waits, yet exactly one box shows, no handler runs, and the adapter
    // opened by Open is closed before the program ends with status 1.
    void aWindowShowsOneFatalBoxAndClosesItsAdapter() {
        QProcess probe;
        probe.start(QStringLiteral(FATAL_PROBE), {QStringLiteral(NO_READ_LIBRARY), "window"});
        QVERIFY(probe.waitForFinished(20000));
        const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 1);
        QCOMPARE(out.count(QLatin1String("box: ")), 1);
        QVERIFY2(out.contains(QLatin1String("QUIL_ReadI2c")), qPrintable(out));
        const qsizetype box = out.indexOf(QLatin1String("box: "));
        const qsizetype closed = out.indexOf(QLatin1String("closed 1\n"));
        QVERIFY2(closed > box, qPrintable(out));
        QCOMPARE(out.count(QLatin1String("closed")), 1);
    }
};

QTEST_GUILESS_MAIN(tst_QuillonLibrary)
#include "tst_quillon_library.moc"
