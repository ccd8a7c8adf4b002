#include "run_tool.h"

#include "message_box.h"
#include "quillon_library.h"
#include "tool_window.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

QuillonLibrary::FatalHandler fatalBoxAndExit() {
    return [](const QString &title, const QString &text) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        std::fflush(stderr);
        messagePresenter()(nullptr, text, title);
        // Nothing can go on without the library; the window and its state
        // are not torn down one by one.
        std::_Exit(EXIT_FAILURE);
    };
}

int runTool(int argc, char **argv, const ToolDescription &tool) {
    QApplication app(argc, argv);
    QuillonLibrary library(fatalBoxAndExit());
    ToolWindow window(tool, library);
    window.show();
    return app.exec();
}
