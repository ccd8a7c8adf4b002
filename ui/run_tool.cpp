#include "run_tool.h"

#include "command_line.h"
#include "desktop_entry.h"
#include "display_check.h"
#include "message_box.h"
#include "quillon_library.h"
#include "tool_window.h"

#include <QApplication>

#include <fontconfig/fontconfig.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

QuillonLibrary::FatalHandler fatalBoxAndExit(std::function<void()> halt,
                                             std::function<void()> cleanUp) {
    return [halt = std::move(halt), cleanUp = std::move(cleanUp)](const QString &title,
                                                                  const QString &text) {
        // No tick and no click may reach the library again while the box waits.
        if (halt) {
            halt();
        }
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        std::fflush(stderr);
        messagePresenter()(nullptr, text, title);
        if (cleanUp) {
            cleanUp();
        }
        // Nothing can go on without the library; the window and its state
        // are not torn down one by one.
        std::_Exit(EXIT_FAILURE);
    };
}

int runTool(int argc, char **argv, const Tool &tool, const QStringList &candidates) {
    // The command line is read before the application object exists: --help,
    // --version and a refused command line need no display, and no window is
    // shown for them.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const ToolCommandLine command = parseToolCommandLine(arguments);
    if (command.action != ToolCommandLine::Action::Run) {
        const bool refused = command.action == ToolCommandLine::Action::Refuse;
        std::fputs(qPrintable(command.output), refused ? stderr : stdout);
        return refused ? ToolCommandLine::kUsageStatus : EXIT_SUCCESS;
    }
    // A bench tool allocates little, from a few threads (the toolkit's event
    // and D-Bus threads, the font warm-up below). One heap for all of them
    // lets the main thread reuse what the others freed, where a heap per
    // thread would keep it.
    mallopt(M_ARENA_MAX, 1);
    // Without a display the toolkit would abort with a list of plugins: say
    // in one line what is missing and how to run the program instead.
    if (const QString problem = displayProblem(argc, argv); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return EXIT_FAILURE;
    }
    // Reading the system's font configuration (some fifty files) is the
    // slowest step of the window's first text. It is read beside the
    // toolkit's own start (the display connection, the platform plugin), so
    // the window does not wait for it; the toolkit then finds it loaded.
    std::thread fontConfiguration([] { FcInit(); });
    QApplication app(argc, argv);
    fontConfiguration.join();
    // The menu entry the window belongs to, for the dock (on Wayland its
    // app id). The toolkit reads RESOURCE_NAME too, for the window's WM_CLASS.
    QGuiApplication::setDesktopFileName(
        desktopEntryId(QCoreApplication::applicationName(), qEnvironmentVariable("RESOURCE_NAME")));
    // Everything the program shows, boxes and tooltips included, uses the
    // window's font: no other font file is loaded.
    QApplication::setFont(ToolWindow::dialogFont());
    ToolWindow *window = nullptr;
    QuillonLibrary library(fatalBoxAndExit(
                               [&window] {
                                   if (window != nullptr) {
                                       window->halt();
                                   }
                               },
                               [&window, &library] {
                                   // Let go of an adapter that is still open.
                                   if (window != nullptr) {
                                       library.closeIfBound(window->session().handle());
                                   }
                               }),
                           candidates);
    ToolWindow toolWindow(tool, library);
    toolWindow.session().setTarget(command.target);
    window = &toolWindow;
    toolWindow.show();
    return app.exec();
}
