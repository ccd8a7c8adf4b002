// The yardstick of the benchmark: a bare Qt window with the client size of a
// tool window and a 100 ms timer that does nothing. What a tool costs beyond
// this is what its own code costs; scripts/bench measures the two in turn.
//
//   bare_window WIDTH HEIGHT
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const int width = arguments.size() == 3 ? arguments[1].toInt() : 0;
    const int height = arguments.size() == 3 ? arguments[2].toInt() : 0;
    if (width <= 0 || height <= 0) {
        qWarning("usage: bare_window WIDTH HEIGHT");
        return 2;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(width, height);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [] {});
    timer.start(100);
    window.show();
    return QApplication::exec();
}
