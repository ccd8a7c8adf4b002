// lnc-reg: the bench chips' registers from the command line, through the
// same adapter library and register tables as the windows.
#include "arguments.h"
#include "commands.h"
#include "quillon_library.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    const ParsedArguments parsed = parseArguments(app.arguments().mid(1));
    if (!parsed.error.isEmpty()) {
        err << "lnc-reg: " << parsed.error << '\n';
        return kExitUsage;
    }
    if (parsed.request.command == Command::Help) {
        out << usageText();
        return kExitOk;
    }
    if (parsed.request.command == Command::Version) {
        out << "lnc-reg " LNC_VERSION "\n";
        return kExitOk;
    }

    // The library is bound at its first call. When it or a function is
    // missing there is nothing to do but say so on one line and end; the
    // process's end releases an adapter already opened.
    QuillonLibrary library([&err](const QString &, const QString &text) {
        QString line = text;
        line.replace(QStringLiteral("\n\n"), QStringLiteral(" "))
            .replace(QLatin1Char('\n'), QStringLiteral("; "));
        err << "lnc-reg: " << line
            << " Install the lnc-bench-tools package, or put the directory of a complete "
               "libquillon.so.1 in LD_LIBRARY_PATH.\n";
        err.flush();
        std::exit(kExitLibrary);
    });
    const int status = runCommand(parsed.request, library, out, err);
    out.flush();
    err.flush();
    return status;
}
