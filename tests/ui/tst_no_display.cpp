// Started where no display can be opened, every program says so in one line
// and ends with status 1, instead of the toolkit's abort; where one can be,
// the check lets the toolkit go on.
#include "display_check.h"

#include <QtTest>

namespace {

// SkipEmptyParts drops an empty entry, such as one left by a trailing comma. initTestCase then
// requires exactly four files.
const QStringList kProgramFiles =
    QStringLiteral(LNC_PROGRAM_FILES).split(QLatin1Char(','), Qt::SkipEmptyParts);

// An X display no server listens on.
const QString kDeadDisplay = QStringLiteral(":4711");

// Every variable that points the toolkit at a display or a platform is removed. Each row starts
// from nothing set and adds only its own settings.
QProcessEnvironment withoutDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM"}) {
        env.remove(QString::fromLatin1(name));
    }
    return env;
}

} // namespace

class tst_NoDisplay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QCOMPARE(kProgramFiles.size(), 4);
        // If an X socket for display 4711 existed, a server could answer there, and the no-server
        // rows would not show what they claim.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/.X11-unix/X4711")));
    }

    void programsSayItInOneLine_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("environment"); // NAME=value added to no display
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        for (const QString &file : kProgramFiles) {
            const QByteArray name = QFileInfo(file).fileName().toLatin1();
            QTest::addRow("%s, nothing set", name.constData())
                << file << QStringList{} << QStringList{} << "DISPLAY is not set";
            QTest::addRow("%s, xcb without DISPLAY", name.constData())
                << file << QStringList{"QT_QPA_PLATFORM=xcb"} << QStringList{}
                << "DISPLAY is not set";
            QTest::addRow("%s, a display with no server", name.constData())
                << file << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + kDeadDisplay}
                << QStringList{} << "no X server answers at display " + kDeadDisplay;
            // The -display option must be read as well as DISPLAY, and it must lead to the same
            // no-server reason.
            QTest::addRow("%s, -display with no server", name.constData())
                << file << QStringList{} << QStringList{"-display", kDeadDisplay}
                << "no X server answers at display " + kDeadDisplay;
            QTest::addRow("%s, unknown QT_QPA_PLATFORM", name.constData())
                << file << QStringList{"QT_QPA_PLATFORM=nosuch"} << QStringList{}
                << "QT_QPA_PLATFORM names the platform \"nosuch\", which is not one of ";
            // The environment names a working platform, but -platform overrides it. The reason
            // then names -platform as the source of the bad name.
            QTest::addRow("%s, unknown -platform", name.constData())
                << file << QStringList{"QT_QPA_PLATFORM=offscreen"}
                << QStringList{"-platform", "nosuch"}
                << "-platform names the platform \"nosuch\", which is not one of ";
        }
    }
    void programsSayItInOneLine() {
        QFETCH(QString, program);
        QFETCH(QStringList, environment);
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        QProcessEnvironment env = withoutDisplay();
        for (const QString &setting : environment) {
            // The split is at the first '=': section 0 is the name and section 1 onward is the
            // value, keeping any later '=' signs.
            env.insert(setting.section(QLatin1Char('='), 0, 0),
                       setting.section(QLatin1Char('='), 1));
        }
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        // The 30-second bound makes a program that hangs fail the row instead of blocking the run.
        QVERIFY(process.waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        // NormalExit rules out a crash or abort; the program must end itself with status 1 and
        // print nothing on standard output.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        // A single newline, at the very end, means the whole message is one line.
        QVERIFY2(err.endsWith(QLatin1Char('\n')) && err.count(QLatin1Char('\n')) == 1,
                 qPrintable(err));
        const QString expected = QFileInfo(program).fileName() +
                                 QStringLiteral(": no display could be opened (") + reason;
        QVERIFY2(err.startsWith(expected), qPrintable(err));
        // How to run it instead: read in a terminal, most often over ssh, the
        // line names the ways to a window and lnc-reg for no window at all.
        for (const char *way :
             {"desktop session", "ssh -X", "ssh -Y", "lnc-reg", "QT_QPA_PLATFORM=offscreen"}) {
            QVERIFY2(err.contains(QLatin1String(way)), qPrintable(QLatin1String(way) + ": " + err));
        }
    }

    // Where the toolkit can start, the check says nothing: a plugin that
    // needs no server, options after the name, a list whose later name works.
    void aPlatformThatWorksPasses_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("passes");
        QTest::newRow("offscreen") << "offscreen" << true;
        QTest::newRow("any case") << "OffScreen" << true;
        QTest::newRow("with options") << "offscreen:fontengine=freetype" << true;
        // Names are separated by ';', and the list passes if any later name works.
        QTest::newRow("fallback list") << "nosuch;offscreen" << true;
        QTest::newRow("minimal") << "minimal" << true;
        QTest::newRow("unknown") << "nosuch" << false;
        // xcb fails here because DISPLAY was unset just before the check.
        QTest::newRow("xcb, no display") << "xcb" << false;
        QTest::newRow("two that fail") << "nosuch;xcb" << false;
    }
    void aPlatformThatWorksPasses() {
        QFETCH(QString, platform);
        QFETCH(bool, passes);
        // displayProblem reads this process's environment, so the test changes its own. It
        // restores the environment before any QCOMPARE, because a failing compare returns early.
        // QT_QPA_PLATFORM is set back to offscreen, and DISPLAY is restored only if it was
        // non-empty.
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        qputenv("QT_QPA_PLATFORM", platform.toLocal8Bit());
        // The arguments are built from writable char arrays, the way main receives them. argc 1
        // means there is no -platform option.
        char name[] = "lnc820_i2c";
        char *argv[] = {name, nullptr};
        const QString problem = displayProblem(1, argv);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!display.isEmpty()) {
            qputenv("DISPLAY", display);
        }
        QCOMPARE(problem.isEmpty(), passes);
        if (!passes) {
            QVERIFY(problem.startsWith(QStringLiteral("lnc820_i2c: no display could be opened (")));
        }
    }
};

QTEST_GUILESS_MAIN(tst_NoDisplay)
#include "tst_no_display.moc"
