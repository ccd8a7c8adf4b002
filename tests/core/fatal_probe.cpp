// Binds the adapter library the way the programs do, from the file given on
// the command line (or the first of several, separated by ':', that will
// do). Plain: calls QUIL_OpenDeviceInstance then QUIL_DetectDevice. With
// "window": runs the test tool's whole program on that library and clicks
// "Open  Device". Any box that comes up is answered with OK after a while,
// as a user would; the poll's timer keeps running meanwhile.
#include "quillon_library.h"
#include "run_tool.h"
#include "test_tool.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

void answerBoxesAndOpen() {
    auto *user = new QTimer(qApp);
    QObject::connect(user, &QTimer::timeout, [] {
        static int waited = 0;
        static bool opened = false;
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            if (++waited < 20) { // 400 ms: several ticks of the poll fall due
                return;
            }
            waited = 0;
            std::fprintf(stdout, "box: %s | %s\n", qPrintable(box->windowTitle()),
                         qPrintable(box->text()));
            std::fflush(stdout);
            box->accept();
            return;
        }
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *open = window->findChild<QPushButton *>(QStringLiteral("cmdOpen"));
            if (open != nullptr && window->isVisible() && !opened) {
                opened = true;
                // Clicked from the event loop, not from inside this timer:
                // the box that comes up must not block the answering.
                QTimer::singleShot(0, open, &QPushButton::click);
            }
        }
    });
    user->start(20);
}

bool automateWindow = false;

void automateWhenTheApplicationStarts() {
    if (automateWindow) {
        answerBoxesAndOpen();
    }
}
Q_COREAPP_STARTUP_FUNCTION(automateWhenTheApplicationStarts)

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        return 2;
    }
    // The files to try, in order, separated by ':'.
    const QStringList library = QString::fromLocal8Bit(argv[1]).split(QLatin1Char(':'));
    if (argc > 2 && std::strcmp(argv[2], "window") == 0) {
        automateWindow = true;
        return runTool(1, argv, kTestTool, library);
    }
    QApplication app(argc, argv);
    answerBoxesAndOpen();
    QuillonLibrary quillon(fatalBoxAndExit(), library);
    const int32_t handle = quillon.openDeviceInstance("Quillon", 0);
    quillon.detectDevice(handle);
    std::fprintf(stdout, "bound\n");
    return 0;
}
