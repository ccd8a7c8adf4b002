// Renders a tool's window icon to a PNG file at build time, so that the
// desktop menu shows the same picture as the window:
//   lnc_render_icon OUTPUT.png CHIP SIZE
#include "artwork.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUTPUT.png CHIP SIZE\n", argv[0]);
        return 2;
    }
    const int side = QString::fromLocal8Bit(argv[3]).toInt();
    const QPixmap icon =
        drawArtwork(QStringLiteral("icon:") + QString::fromLocal8Bit(argv[2]), QSize(side, side));
    if (side <= 0 || !icon.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
