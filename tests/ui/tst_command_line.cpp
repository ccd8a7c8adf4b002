// The command line every bench tool takes: which adapter Open tries, help and
// version, and what is refused; then the built programs, run without a
// display, for their output and exit status.
#include "command_line.h"
#include "program_run.h"

#include <QProcess>
#include <QtTest>

namespace {

enum class Outcome { Run, Print, Refuse };

// The Refuse case breaks out to the final return, so Refuse and any action value the switch does
// not name both come out as Outcome::Refuse.
Outcome outcomeOf(ToolCommandLine::Action action) {
    switch (action) {
    case ToolCommandLine::Action::Run:
        return Outcome::Run;
    case ToolCommandLine::Action::Print:
        return Outcome::Print;
    case ToolCommandLine::Action::Refuse:
        break;
    }
    return Outcome::Refuse;
}

using Run = ProgramRun;

// A program started where no display can be opened: the platform named does
// not exist, so anything that created the window would abort.
Run runWithoutDisplay(const QString &program, const QStringList &arguments) {
    // The child starts from this test's own environment so that PATH and library paths still reach
    // it. Only the display variables are removed, so neither an X nor a Wayland server can be
    // found.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // With a platform name no plugin answers to, a row passes only if the program prints or
    // refuses before it sets up the toolkit's platform.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    // The run's status, out and err are what both program tests below check.
    return runProgram(program, arguments, env);
}

} // namespace

// Registering Outcome as a metatype lets QTest::addColumn<Outcome> and QFETCH store it in a row.
Q_DECLARE_METATYPE(Outcome)

class tst_CommandLine : public QObject {
    Q_OBJECT
private slots:
    void parses_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("instance"); // -1: none
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("says"); // in the output; for a refusal, why

        // clang-format off
        QTest::newRow("nothing: the scan") << QStringList{} << Outcome::Run << -1 << QString() << QString();
        QTest::newRow("instance 5") << QStringList{"--instance", "5"} << Outcome::Run << 5 << QString() << QString();
        QTest::newRow("instance=0") << QStringList{"--instance=0"} << Outcome::Run << 0 << QString() << QString();
        QTest::newRow("instance 255") << QStringList{"--instance", "255"} << Outcome::Run << 255 << QString() << QString();
        // A long option given with a single dash is accepted the same as with two.
        QTest::newRow("single dash instance") << QStringList{"-instance", "7"} << Outcome::Run << 7 << QString() << QString();
        QTest::newRow("serial") << QStringList{"--serial", "SIM-0005"} << Outcome::Run << -1 << "SIM-0005" << QString();
        QTest::newRow("serial=port path") << QStringList{"--serial=port:1-2.3"} << Outcome::Run << -1 << "port:1-2.3" << QString();
        // Toolkit options such as -platform and its value are passed over rather than refused, and
        // they do not disturb the --instance that follows them.
        QTest::newRow("toolkit option passes") << QStringList{"-platform", "offscreen", "--instance", "3"} << Outcome::Run << 3 << QString() << QString();
        QTest::newRow("toolkit flag passes") << QStringList{"-reverse"} << Outcome::Run << -1 << QString() << QString();
        QTest::newRow("help") << QStringList{"--help"} << Outcome::Print << -1 << QString() << "--instance N";
        QTest::newRow("h") << QStringList{"-h"} << Outcome::Print << -1 << QString() << "--serial S";
        // The literals join with LNC_VERSION into one string. "prog" is the file name of the
        // /usr/bin/prog that parses() puts first in the arguments.
        QTest::newRow("version") << QStringList{"--version"} << Outcome::Print << -1 << QString() << "prog " LNC_VERSION "\n";
        QTest::newRow("V") << QStringList{"-V"} << Outcome::Print << -1 << QString() << "prog " LNC_VERSION "\n";
        // This parser has no verbose option, so -v names an unknown option rather than standing in
        // for -V.
        QTest::newRow("v is not verbose, nor the version") << QStringList{"-v"} << Outcome::Refuse << -1 << QString() << "'v'";
        QTest::newRow("verbose") << QStringList{"--verbose"} << Outcome::Refuse << -1 << QString() << "'verbose'";
        // Help is looked at before the values are checked, so the bad --instance value is not
        // reported and the usage is printed.
        QTest::newRow("help wins over a bad value") << QStringList{"--instance", "x", "--help"} << Outcome::Print << -1 << QString() << "Usage: prog";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << Outcome::Refuse << -1 << QString() << "bogus";
        QTest::newRow("unknown short option") << QStringList{"-x"} << Outcome::Refuse << -1 << QString() << "'x'";
        QTest::newRow("stray argument") << QStringList{"file.txt"} << Outcome::Refuse << -1 << QString() << "file.txt";
        // Only plain decimal 0 to 255 is taken. Every refused row also expects no instance and an
        // empty serial, so a refusal leaves the target unset.
        QTest::newRow("instance 256") << QStringList{"--instance", "256"} << Outcome::Refuse << -1 << QString() << "0-255";
        QTest::newRow("instance -1") << QStringList{"--instance=-1"} << Outcome::Refuse << -1 << QString() << "0-255";
        QTest::newRow("instance not a number") << QStringList{"--instance", "five"} << Outcome::Refuse << -1 << QString() << "0-255";
        QTest::newRow("instance in hex") << QStringList{"--instance", "0x5"} << Outcome::Refuse << -1 << QString() << "0-255";
        QTest::newRow("instance empty") << QStringList{"--instance="} << Outcome::Refuse << -1 << QString() << "0-255";
        // When the value is missing, the reason names the option rather than the range.
        QTest::newRow("instance without value") << QStringList{"--instance"} << Outcome::Refuse << -1 << QString() << "instance";
        QTest::newRow("serial empty") << QStringList{"--serial="} << Outcome::Refuse << -1 << QString() << "serial";
        // A repeated option is refused; the later value does not replace the earlier one.
        QTest::newRow("instance twice") << QStringList{"--instance", "1", "--instance", "2"} << Outcome::Refuse << -1 << QString() << "more than once";
        // Instance and serial exclude each other; a target names at most one of them.
        QTest::newRow("both instance and serial") << QStringList{"--instance", "1", "--serial", "SIM-0001"} << Outcome::Refuse << -1 << QString() << "give one";
        // clang-format on
    }
    void parses() {
        QFETCH(QStringList, arguments);
        QFETCH(Outcome, outcome);
        QFETCH(int, instance);
        QFETCH(QString, serial);
        QFETCH(QString, says);
        const ToolCommandLine command =
            parseToolCommandLine(QStringList{QStringLiteral("/usr/bin/prog")} + arguments);
        QCOMPARE(outcomeOf(command.action), outcome);
        // Rows with -1 require that no instance is set at all, not just a zero.
        QCOMPARE(command.target.instance.has_value(), instance >= 0);
        if (instance >= 0) {
            // The instance is cast to int so that QCOMPARE compares two values of the same type.
            QCOMPARE(int(*command.target.instance), instance);
        }
        QCOMPARE(command.target.serial, serial);
        // named() must be true exactly when an instance or a non-empty serial was given.
        QCOMPARE(command.target.named(), instance >= 0 || !serial.isEmpty());
        switch (outcome) {
        case Outcome::Run:
            QVERIFY(command.output.isEmpty());
            break;
        case Outcome::Print:
            // Printed output only has to contain the expected text: the whole help or version line
            // is not fixed here.
            QVERIFY2(command.output.contains(says), qPrintable(command.output));
            break;
        case Outcome::Refuse:
            // The reason first, on the program's name, then the usage.
            QVERIFY2(command.output.startsWith(QStringLiteral("prog: ")),
                     qPrintable(command.output));
            // Only the first line carries the reason; the lines after it hold the usage.
            QVERIFY2(command.output.section(QLatin1Char('\n'), 0, 0).contains(says),
                     qPrintable(command.output));
            // The full usage is appended to every refusal, starting with the bracketed target
            // choice.
            QVERIFY(command.output.contains(QStringLiteral("Usage: prog [--instance N")));
            break;
        }
    }

    // One command line in every program of the bench tools, the windows,
    // lnc-reg, lnc-sim and quillon-list alike, answered without a display:
    // -V and --version print the version, -h and --help the usage, on
    // standard output with status 0; -v is --verbose where a program has it
    // (lnc-reg, also when lnc-sim starts it) and elsewhere an unknown option,
    // refused on standard error with the usage and status 2.
    void oneConventionInEveryProgram_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // exactly, or how it begins when it ends in no newline
        QTest::addColumn<QString>("err"); // how it begins
        QTest::addColumn<QString>("errHas");
        // LNC_PROGRAM_PATHS is a colon-separated list from the build. The three non-window
        // programs are appended so that every program gets the same rows.
        QStringList programs = QStringLiteral(LNC_PROGRAM_PATHS).split(QLatin1Char(':'));
        programs << QStringLiteral(LNC_REG_PATH) << QStringLiteral(LNC_SIM_PATH)
                 << QStringLiteral(QUILLON_LIST_PATH);
        for (const QString &path : programs) {
            // Rows are named by file name. The Latin-1 copy is kept in row so that addRow's %s has
            // a char pointer to read.
            const QString name = QFileInfo(path).fileName();
            const QByteArray row = name.toLatin1();
            // The version line ends in a newline, so oneConventionInEveryProgram compares the
            // whole output to it exactly.
            const QString version = name + QStringLiteral(" " LNC_VERSION "\n");
            // The usage has no trailing newline, so only how the output begins is checked.
            const QString usage = QStringLiteral("Usage: ") + name;
            for (const char *option : {"-V", "--version"}) {
                QTest::addRow("%s %s", row.constData(), option)
                    << path << QStringList{option} << 0 << version << QString() << QString();
            }
            for (const char *option : {"-h", "--help"}) {
                QTest::addRow("%s %s", row.constData(), option)
                    << path << QStringList{option} << 0 << usage << QString() << QString();
            }
            // lnc-reg accepts -v, so it is given a real command. Standard output must begin with
            // the register listing and standard error with the first transfer trace.
            if (name == QLatin1String("lnc-reg")) {
                // Verbose: every transfer on standard error, the registers on
                // standard output.
                QTest::addRow("%s -v", row.constData())
                    << path << QStringList{"-v", "lnc820", "show"} << 0 << "lnc820 on adapter"
                    << "read  addr 0x10, 8 bytes: " << QString();
            } else {
                // In the other programs -v is refused: status 2, standard error beginning with the
                // program's name, and a blank line before the usage.
                QTest::addRow("%s -v", row.constData())
                    << path << QStringList{"-v"} << 2 << QString() << name + ": "
                    << "\n\n" + usage;
            }
        }
        // After the program's name, every argument is the program's.
        QTest::newRow("lnc-sim lnc-reg -v")
            << QStringLiteral(LNC_SIM_PATH) << QStringList{"lnc-reg", "-v", "lnc820", "show"} << 0
            << "lnc820 on adapter"
            << "read  addr 0x10, 8 bytes: " << QString();
        // lnc-sim hands -V to lnc820_i2c, so the version line carries that program's name, not
        // lnc-sim's.
        QTest::newRow("lnc-sim lnc820_i2c -V")
            << QStringLiteral(LNC_SIM_PATH) << QStringList{"lnc820_i2c", "-V"} << 0
            << "lnc820_i2c " LNC_VERSION "\n"
            << QString() << QString();
    }
    void oneConventionInEveryProgram() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, errHas);
        const Run run = runWithoutDisplay(program, arguments);
        // QVERIFY2 is used instead of QCOMPARE so that standard error is printed when the status
        // is wrong.
        QVERIFY2(run.status == status, qPrintable(run.err));
        // An expected out ending in a newline must match the output exactly. Otherwise it is a
        // prefix, and an empty out accepts any standard output.
        if (out.endsWith(QLatin1Char('\n'))) {
            QCOMPARE(run.out, out);
        } else {
            QVERIFY2(run.out.startsWith(out), qPrintable(run.out));
        }
        QVERIFY2(run.err.startsWith(err), qPrintable(run.err));
        // startsWith of an empty string always holds, so an empty err is checked again as "nothing
        // on standard error at all".
        if (err.isEmpty()) {
            QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        }
        if (status == 2) {
            // The option refused is named on the first line.
            const QString reason = run.err.section(QLatin1Char('\n'), 0, 0);
            // Either wording is accepted for the refused option: quoted 'v' or -v.
            QVERIFY2(reason.contains(QLatin1String("'v'")) || reason.contains(QLatin1String("-v")),
                     qPrintable(reason));
        }
        // For refusals errHas demands a blank line and then the usage; in the other rows it is
        // empty and always holds.
        QVERIFY2(run.err.contains(errHas), qPrintable(run.err));
    }

    // Every built program answers without a display: help and version on
    // standard output with status 0, a refused option on standard error with
    // status 2, and never a window or the toolkit's abort.
    void programsAnswerWithoutADisplay_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // Only the window programs are run here; each gets four rows.
        for (const QString &path : QStringLiteral(LNC_PROGRAM_PATHS).split(QLatin1Char(':'))) {
            const QString name = QFileInfo(path).fileName();
            // The expected usage is the exact first line, newline included.
            const QString usage =
                QStringLiteral("Usage: %1 [--instance N | --serial S]\n").arg(name);
            QTest::addRow("%s --version", qPrintable(name))
                << path << QStringList{"--version"} << 0 << name + " " LNC_VERSION "\n"
                << QString();
            QTest::addRow("%s --help", qPrintable(name))
                << path << QStringList{"--help"} << 0 << usage << QString();
            // The expected standard error covers the reason, the blank line and the usage's first
            // line as a prefix.
            QTest::addRow("%s --bogus", qPrintable(name))
                << path << QStringList{"--bogus"} << 2 << QString()
                << name + ": Unknown option 'bogus'.\n\n" + usage;
            // Only the start of the reason is fixed; the wording after the refused value is not.
            QTest::addRow("%s --instance 300", qPrintable(name))
                << path << QStringList{"--instance", "300"} << 2 << QString()
                << name + ": --instance 300";
        }
    }
    void programsAnswerWithoutADisplay() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run run = runWithoutDisplay(program, arguments);
        QVERIFY2(run.status == status, qPrintable(run.err));
        if (out.isEmpty()) {
            QVERIFY(run.out.isEmpty());
        } else if (out.endsWith(QLatin1Char('\n')) && !out.startsWith(QLatin1String("Usage"))) {
            QCOMPARE(run.out, out);
        } else {
            QVERIFY2(run.out.startsWith(out), qPrintable(run.out));
        }
        if (err.isEmpty()) {
            QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        } else {
            QVERIFY2(run.err.startsWith(err), qPrintable(run.err));
        }
    }
};

// The test itself opens no window: the programs run as separate processes, so a GUI-less
// application object is enough.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_command_line.moc"
