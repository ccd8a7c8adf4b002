// lnc-reg: the bench chips' registers from the command line, through the
// same adapter library and register tables as the windows.
#include "arguments.h"
#include "commands.h"
#include "completion.h"
#include "plot.h"
#include "quillon_library.h"
#include "summary.h"
#include "vcd.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIODevice>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// The library binding's message, written for a box, as one line of
// sentences: its paragraphs end with a full stop, its lists with semicolons.
QString oneLine(const QString &text) {
    QStringList sentences;
    for (QString paragraph : text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        paragraph.replace(QStringLiteral(":\n"), QStringLiteral(": "));
        paragraph.replace(QLatin1Char('\n'), QStringLiteral("; "));
        if (!paragraph.endsWith(QLatin1Char('.'))) {
            paragraph += QLatin1Char('.');
        }
        sentences << paragraph;
    }
    return sentences.join(QLatin1Char(' '));
}

// What the command printed must reach standard output: a full disk or a
// failing device is an error of its own, a reader that has gone is not.
int finish(int status, QTextStream &out, QTextStream &err) {
    if (!outputWritten(out) && status == kExitOk) {
        err << "lnc-reg: cannot write to standard output: " << out.device()->errorString() << '\n';
        status = kExitOutput;
    }
    err.flush();
    return status;
}

QtMessageHandler g_qtMessages = nullptr;

// Qt's GUI side says on standard error that it makes a runtime directory of
// its own when XDG_RUNTIME_DIR is not set (a cron job, an ssh session); plot
// keeps nothing there, so the notice would only be noise in its output.
void quietRuntimeDirectory(QtMsgType type, const QMessageLogContext &context,
                           const QString &message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: "))) {
        return;
    }
    g_qtMessages(type, context, message);
}

// plot draws with Qt's painting, which needs the GUI side of Qt, though no
// window opens: the offscreen platform serves on a machine without a display.
int plot(int argc, char **argv, const Request &request) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_qtMessages = qInstallMessageHandler(quietRuntimeDirectory);
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return finish(runPlot(request, err), out, err);
}

QStringList commandLine(int argc, char **argv) {
    QStringList arguments;
    for (int k = 1; k < argc; ++k) {
        arguments << QString::fromLocal8Bit(argv[k]);
    }
    return arguments;
}

} // namespace

int main(int argc, char **argv) {
    const ParsedArguments parsed = parseArguments(commandLine(argc, argv));
    if (parsed.error.isEmpty() && parsed.request.command == Command::Plot) {
        return plot(argc, argv, parsed.request);
    }
    QCoreApplication app(argc, argv);
    // A write to a pipe whose reader has gone fails with EPIPE instead of
    // ending the process, so that lnc-reg ends as it chooses (see finish()).
    std::signal(SIGPIPE, SIG_IGN);
    QTextStream out(stdout);
    QTextStream err(stderr);

    if (!parsed.error.isEmpty()) {
        err << "lnc-reg: " << parsed.error << '\n';
        return kExitUsage;
    }
    if (parsed.request.command == Command::Help) {
        out << usageText();
        return finish(kExitOk, out, err);
    }
    if (parsed.request.command == Command::Complete) {
        for (const QString &word : completions(parsed.request.words)) {
            out << word << '\n';
        }
        return finish(kExitOk, out, err);
    }
    if (parsed.request.command == Command::Version) {
        out << "lnc-reg " LNC_VERSION "\n";
        return finish(kExitOk, out, err);
    }
    // export and summary read a log: no adapter, no painting.
    if (parsed.request.command == Command::Export) {
        return finish(runExport(parsed.request, err), out, err);
    }
    if (parsed.request.command == Command::Summary) {
        return finish(runSummary(parsed.request, out, err), out, err);
    }

    // lnc-reg says why the adapter did not open, or a transfer failed, in its
    // own one line, with the library's reason (QUIL_ReadDebugBuffer): the
    // library for real bridges is asked, before it is loaded, to keep its
    // messages off standard error (the system log still has them).
    if (qEnvironmentVariableIsEmpty("QUILLON_QUIET")) {
        qputenv("QUILLON_QUIET", "1");
    }

    // The library is bound at its first call. When it or a function is
    // missing there is nothing to do but say so on one line and end; the
    // process's end releases an adapter already opened.
    // A library found only after others of its name were passed over is used,
    // and the line says which were passed over and why.
    QuillonLibrary library(
        [&err](const QString &, const QString &text) {
            err << "lnc-reg: " << oneLine(text)
                << " Install the lnc-bench-tools package, or put the directory of a complete "
                   "libquillon.so.1 in LD_LIBRARY_PATH.\n";
            err.flush();
            std::exit(kExitLibrary);
        },
        {},
        [&err](const QString &text) {
            err << "lnc-reg: " << text << '\n';
            err.flush();
        });
    return finish(runCommand(parsed.request, library, out, err), out, err);
}
