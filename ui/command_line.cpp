/*
 * Turns the program's argument list into a single action: run the window for an optionally named
 * adapter, print help or version, or refuse with a reason followed by the usage. One parser knows
 * the tool's four options and, as pass-through, the toolkit's own options, so those are accepted
 * here and ignored. Checks run in a fixed order: parse errors, stray positional arguments, help,
 * version, then the rules for naming the adapter.
 */
#include "command_line.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <array>

namespace {

// One toolkit option as the parser must know it: its name without dashes, and whether it takes the
// next argument, so "-style fusion" is not left as a stray positional argument.
struct ToolkitOption {
    const char *name;
    bool takesValue;
};

// The options the toolkit's application object takes from any program's
// command line. They are left to it: a desktop session may start a program
// with -session, and -platform or -style are how a user picks a display or a
// look for one run.
// clang-format off
constexpr std::array kToolkitOptions{
    ToolkitOption{"platform", true},
    ToolkitOption{"platformpluginpath", true},
    ToolkitOption{"platformtheme", true},
    ToolkitOption{"plugin", true},
    ToolkitOption{"qwindowgeometry", true},
    ToolkitOption{"qwindowicon", true},
    ToolkitOption{"qwindowtitle", true},
    ToolkitOption{"display", true},
    ToolkitOption{"geometry", true},
    ToolkitOption{"style", true},
    ToolkitOption{"stylesheet", true},
    ToolkitOption{"session", true},
    ToolkitOption{"reverse", false},
    ToolkitOption{"nograb", false},
    ToolkitOption{"dograb", false},
    ToolkitOption{"sync", false},
    ToolkitOption{"widgetcount", false},
};
// clang-format on

ToolCommandLine refused(const QString &program, const QString &reason) {
    ToolCommandLine command;
    command.action = ToolCommandLine::Action::Refuse;
    // The message is the program name, the reason, a blank line and the full usage, e.g.
    // "lnc510_i2c: unexpected argument 'x'" followed by the help text.
    command.output =
        program + QStringLiteral(": ") + reason + QStringLiteral("\n\n") + toolHelpText(program);
    return command;
}

} // namespace

QString toolHelpText(const QString &program) {
    return QStringLiteral(
               "Usage: %1 [--instance N | --serial S]\n"
               "       %1 -h, --help | -V, --version\n"
               "\n"
               "Opens the bench window. \"Open  Device\" opens the first Quillon adapter\n"
               "of instances 0-127 that answers, unless one is named:\n"
               "  --instance N  try only adapter instance N (0-255); the poll re-opens it\n"
               "  --serial S    try only the adapter with serial S; the poll re-opens it,\n"
               "                and the caption shows the serial\n"
               "  -h, --help    print this help and exit\n"
               "  -V, --version print the version and exit\n")
        .arg(program);
}

ToolCommandLine parseToolCommandLine(const QStringList &arguments) {
    // An empty list leaves the name empty; otherwise only the file name of argv[0] is kept, so
    // "/usr/bin/lnc510_i2c" gives "lnc510_i2c".
    const QString program =
        arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).fileName();
    QCommandLineParser parser;
    // "-instance 3" reads as --instance, and "-platform xcb" as the toolkit's
    // option, never as the letters p, l, a, ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    // -V, as in lnc-reg, quillon-list and lnc-sim; a window has nothing to
    // tell verbosely, so -v (lnc-reg's --verbose) is refused as unknown.
    const QCommandLineOption version(QStringList{QStringLiteral("V"), QStringLiteral("version")});
    const QCommandLineOption instance(QStringLiteral("instance"), QString(), QStringLiteral("N"));
    const QCommandLineOption serial(QStringLiteral("serial"), QString(), QStringLiteral("S"));
    parser.addOptions({help, version, instance, serial});
    for (const ToolkitOption &option : kToolkitOptions) {
        parser.addOption(
            QCommandLineOption(QString::fromLatin1(option.name), QString(),
                               option.takesValue ? QStringLiteral("value") : QString()));
    }

    // Unknown options, and a value-taking option given without its value, fail here.
    if (!parser.parse(arguments)) {
        return refused(program, parser.errorText());
    }
    if (!parser.positionalArguments().isEmpty()) {
        return refused(
            program,
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    }
    ToolCommandLine command;
    // Help is checked before version and before the adapter options, so it wins even over a
    // malformed --instance.
    if (parser.isSet(help)) {
        command.action = ToolCommandLine::Action::Print;
        command.output = toolHelpText(program);
        return command;
    }
    if (parser.isSet(version)) {
        command.action = ToolCommandLine::Action::Print;
        command.output = program + QStringLiteral(" " LNC_VERSION "\n");
        return command;
    }
    if (parser.isSet(instance) && parser.isSet(serial)) {
        return refused(program, QStringLiteral("--instance and --serial both name the adapter; "
                                               "give one of them"));
    }
    // A repeated option such as "--instance 1 --instance 2" is caught here; value() alone would
    // silently keep the last one.
    if (parser.values(instance).size() > 1 || parser.values(serial).size() > 1) {
        return refused(program, QStringLiteral("the adapter is named more than once"));
    }
    if (parser.isSet(instance)) {
        bool ok = false;
        const QString text = parser.value(instance);
        // Base 10 only, so "0x10" or "12a" fail to convert; the range check keeps the cast to
        // uint8_t lossless, so 256 is refused rather than wrapping to 0.
        const int number = text.toInt(&ok, 10);
        if (!ok || number < 0 || number > 255) {
            return refused(
                program, QStringLiteral("--instance %1: give an adapter instance 0-255").arg(text));
        }
        command.target.instance = static_cast<uint8_t>(number);
    }
    if (parser.isSet(serial)) {
        command.target.serial = parser.value(serial);
        // An explicitly empty value, e.g. --serial "", is refused.
        if (command.target.serial.isEmpty()) {
            return refused(program, QStringLiteral("--serial: give the adapter's serial"));
        }
    }
    // With neither option given, the action stays Run and the target stays as default-constructed.
    return command;
}
