// Draws every picture and window icon of the bench programs, at the sizes
// their windows show them, into DIRECTORY as files of pixels, and lists each
// program's own files in DIRECTORY/<program>.qrc under the prefix /artwork.
// The build compiles each list, uncompressed, into its program, which then
// shows its artwork straight from the pixels it carries instead of drawing it:
//   lnc_render_artwork DIRECTORY
#include "artwork.h"
#include "programs.h"

#include <QDir>
#include <QGuiApplication>
#include <QSaveFile>
#include <QSet>

#include <cstdio>

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const QDir directory(QString::fromLocal8Bit(argv[1]));
    if (!directory.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "%s: cannot create %s\n", argv[0], argv[1]);
        return 1;
    }
    const auto write = [&](const QString &file, const QByteArray &bytes) {
        QSaveFile out(directory.filePath(file));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(out.fileName()));
            return false;
        }
        return true;
    };
    QSet<QString> written;
    for (const Program &program : kPrograms) {
        QByteArray list = "<RCC>\n  <qresource prefix=\"/artwork\">\n";
        QSet<QString> listed;
        for (const ArtworkUse &use : artworkOf(program.tool->window)) {
            const QString file = artworkFileName(use.name, use.size);
            if (listed.contains(file)) {
                continue;
            }
            listed.insert(file);
            if (!written.contains(file)) {
                if (!write(file, artworkPixels(drawArtwork(use.name, use.size)))) {
                    return 1;
                }
                written.insert(file);
            }
            list += "    <file>" + file.toUtf8() + "</file>\n";
        }
        list += "  </qresource>\n</RCC>\n";
        if (!write(QString::fromLatin1(program.name) + QStringLiteral(".qrc"), list)) {
            return 1;
        }
    }
    return 0;
}
