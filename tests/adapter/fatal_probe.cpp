// Binds the adapter library the way the programs do, from the file given on
// the command line, and calls QUIL_OpenDeviceInstance then QUIL_DetectDevice.
// Any box that comes up is answered with OK after a moment, as a user would.
#include "quillon_library.h"
#include "run_tool.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            std::fprintf(stdout, "box: %s | %s\n", qPrintable(box->windowTitle()),
                         qPrintable(box->text()));
            std::fflush(stdout);
            box->accept();
        }
    });
    answer.start(20);
    QuillonLibrary library(fatalBoxAndExit(), {QString::fromLocal8Bit(argv[1])});
    const int32_t handle = library.openDeviceInstance("Quillon", 0);
    library.detectDevice(handle);
    std::fprintf(stdout, "bound\n");
    return 0;
}
