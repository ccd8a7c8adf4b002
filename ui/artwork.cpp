/*
 * Draws the programs' logos, board picture and window icons with QPainter, turns a drawing into
 * raw premultiplied ARGB pixels, and names the resource file that holds each size. The build tool
 * calls drawArtwork, artworkFileName and artworkPixels to write those files. A running program
 * calls artworkPixmap or artworkIcon, which look under :/artwork/ for a file named the same way
 * and draw the artwork only when none fits. The naming and the pixel layout must therefore agree
 * on both sides, or every picture is drawn again at start.
 */
#include "artwork.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QResource>

#include <cstring>

namespace {

// The artwork's lettering uses the face of the window's title line (the
// design's bold Times New Roman, here Liberation Serif Bold), so drawing it
// loads no font file the window does not load anyway.
QFont titleFace(int pixelSize) {
    QFont font(QStringLiteral("Times New Roman"));
    font.setBold(true);
    // Pixel size, not point size, so the lettering scales with the pixmap whatever the screen's
    // resolution.
    font.setPixelSize(pixelSize);
    return font;
}

void drawBrenvik(QPainter &p, QSize size) {
    // A wordmark beside a stylised dish: three arcs over a dot.
    const int h = size.height();
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor navy(20, 52, 110);
    const QRectF mark(h * 0.1, h * 0.1, h * 0.8, h * 0.8);
    p.setPen(QPen(navy, h * 0.07, Qt::SolidLine, Qt::RoundCap));
    // Arc angles are in sixteenths of a degree, so each arc spans the top quarter of its circle.
    // Each ring is inset a further 0.13 of the height: for h = 100 the rings are 80, 54 and 28
    // pixels across.
    for (int i = 0; i < 3; ++i) {
        const double inset = i * h * 0.13;
        p.drawArc(mark.adjusted(inset, inset, -inset, -inset), 45 * 16, 90 * 16);
    }
    p.setBrush(QColor(230, 120, 20));
    p.setPen(Qt::NoPen);
    p.drawEllipse(mark.center() + QPointF(0, h * 0.12), h * 0.09, h * 0.09);

    // Integer sizing with a floor of 8 pixels: h = 60 gives 27, and h = 12 would give 5, which is
    // raised to 8. The wordmark starts at 1.05 h, just right of the mark, which ends at 0.9 h.
    p.setFont(titleFace(std::max(8, h * 45 / 100)));
    p.setPen(navy);
    p.drawText(QRectF(h * 1.05, 0, size.width() - h * 1.1, h * 0.75),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("BRENVIK"));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(std::max(6, h * 16 / 100));
    p.setFont(font);
    p.setPen(QColor(90, 90, 90));
    p.drawText(QRectF(h * 1.07, h * 0.62, size.width() - h * 1.1, h * 0.3),
               Qt::AlignLeft | Qt::AlignTop, QStringLiteral("LNB power & control"));
}

void drawOrwenna(QPainter &p, QSize size) {
    // A gradient band with a wave and the name.
    const QRectF r(QPointF(0, 0), size);
    QLinearGradient band(r.topLeft(), r.topRight());
    band.setColorAt(0, QColor(0, 110, 120));
    band.setColorAt(1, QColor(30, 170, 150));
    p.fillRect(r, band);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath wave;
    const double w = r.width(), h = r.height();
    wave.moveTo(0, h * 0.78);
    wave.cubicTo(w * 0.25, h * 0.58, w * 0.5, h * 0.98, w, h * 0.7);
    wave.lineTo(w, h);
    wave.lineTo(0, h);
    wave.closeSubpath();
    p.fillPath(wave, QColor(255, 255, 255, 70));
    // Slanted by a shear rather than with the italic face: one font file less.
    p.setFont(titleFace(std::max(8, static_cast<int>(h * 0.32))));
    p.setPen(Qt::white);
    const QRectF name(0, 0, w, h * 0.7);
    // Translating to the name's centre before the shear makes the slant pivot there, and the
    // rectangle moved back by that centre keeps the text centred. A shear of -0.2 moves points
    // above the centre to the right, so the letters lean forward.
    p.translate(name.center());
    p.shear(-0.2, 0);
    p.drawText(name.translated(-name.center()), Qt::AlignCenter, QStringLiteral("Orwenna"));
}

void drawBoard(QPainter &p, QSize size) {
    // An evaluation board: green PCB, a chip, a connector and a coax socket.
    const QRectF r(QPointF(0, 0), size);
    p.fillRect(r, QColor(235, 235, 235));
    p.setRenderHint(QPainter::Antialiasing);
    // The board is inset 5% at the sides and 10% at the top and bottom. The chip is a square half
    // the board's height, centred on it.
    const QRectF pcb =
        r.adjusted(r.width() * 0.05, r.height() * 0.1, -r.width() * 0.05, -r.height() * 0.1);
    p.setBrush(QColor(30, 110, 60));
    p.setPen(QPen(QColor(20, 70, 40), 2));
    p.drawRoundedRect(pcb, 6, 6);
    const QRectF chip(pcb.center().x() - pcb.height() * 0.25,
                      pcb.center().y() - pcb.height() * 0.25, pcb.height() * 0.5,
                      pcb.height() * 0.5);
    p.setBrush(QColor(25, 25, 25));
    p.setPen(Qt::NoPen);
    p.drawRect(chip);
    p.setPen(QPen(QColor(200, 200, 200), 1.5));
    // Five pins a side, each 6 pixels long, placed from 15% to 85% of the chip's height in steps
    // of 17.5%.
    for (int i = 0; i < 5; ++i) {
        const double y = chip.top() + chip.height() * (0.15 + 0.175 * i);
        p.drawLine(QPointF(chip.left() - 6, y), QPointF(chip.left(), y));
        p.drawLine(QPointF(chip.right(), y), QPointF(chip.right() + 6, y));
    }
    p.setBrush(QColor(200, 170, 60));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(pcb.right() - pcb.height() * 0.25, pcb.center().y()), pcb.height() * 0.14,
                  pcb.height() * 0.14);
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(QRectF(pcb.left() + 8, pcb.center().y() - pcb.height() * 0.2, pcb.width() * 0.08,
                      pcb.height() * 0.4));
}

void drawIcon(QPainter &p, QSize size, const QString &chip) {
    const QRectF r(QPointF(0, 0), size);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(20, 52, 110));
    p.setPen(Qt::NoPen);
    // Inset by one pixel so the antialiased edge of the rounded square is not cut off at the
    // pixmap's border.
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), r.width() * 0.18, r.width() * 0.18);
    p.setPen(QPen(QColor(230, 120, 20), std::max(1.0, r.width() * 0.06)));
    p.drawArc(r.adjusted(r.width() * 0.2, r.height() * 0.12, -r.width() * 0.2, r.height() * 0.3),
              45 * 16, 90 * 16);
    p.setFont(titleFace(std::max(6, static_cast<int>(r.height() * 0.3))));
    p.setPen(Qt::white);
    p.drawText(r.adjusted(0, r.height() * 0.35, 0, 0), Qt::AlignCenter, chip);
}

} // namespace

QPixmap drawArtwork(const QString &name, QSize size) {
    // A pixmap with a zero side would be null and could not be painted, so each side is at least
    // 1. An unknown name leaves the pixmap transparent.
    QPixmap pixmap(size.expandedTo(QSize(1, 1)));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    if (name == QLatin1String("brenvik")) {
        drawBrenvik(painter, pixmap.size());
    } else if (name == QLatin1String("orwenna")) {
        drawOrwenna(painter, pixmap.size());
    } else if (name == QLatin1String("board")) {
        drawBoard(painter, pixmap.size());
    } else if (name.startsWith(QLatin1String("icon:"))) {
        // Skipping the five characters of "icon:" leaves the chip's name to draw.
        drawIcon(painter, pixmap.size(), name.mid(5));
    }
    return pixmap;
}

QString artworkFileName(const QString &name, QSize size) {
    QString file = name;
    // A colon becomes a hyphen: "icon:x" at 32 by 32 becomes icon-x-32x32.argb.
    file.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("%1-%2x%3.argb").arg(file).arg(size.width()).arg(size.height());
}

QByteArray artworkPixels(const QPixmap &artwork) {
    // ARGB32 rows are four bytes a pixel with no padding, so there are exactly 4 × width × height
    // bytes, 9216 for 48 by 48, which is the count artworkPixmap checks.
    const QImage image = artwork.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return {reinterpret_cast<const char *>(image.constBits()),
            static_cast<qsizetype>(image.sizeInBytes())};
}

QPixmap artworkPixmap(const QString &name, QSize size) {
    const QResource carried(QStringLiteral(":/artwork/") + artworkFileName(name, size));
    const qsizetype bytes = qsizetype{4} * size.width() * size.height();
    if (carried.isValid() && carried.uncompressedSize() == bytes) {
        // Carried uncompressed, the pixels lie in the program file for as
        // long as the program runs: the picture shows them where they are.
        // Pixels the toolkit cannot take in place (packed, or not on a
        // 32-bit boundary) are copied.
        const uchar *pixels = carried.data();
        if (carried.compressionAlgorithm() == QResource::NoCompression &&
            reinterpret_cast<quintptr>(pixels) % alignof(quint32) == 0) {
            // This QImage wraps the resource's bytes without copying them and treats them as
            // read-only, so it relies on them staying in place.
            return QPixmap::fromImage(
                QImage(pixels, size.width(), size.height(), QImage::Format_ARGB32_Premultiplied));
        }
        const QByteArray unpacked = carried.uncompressedData();
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        std::memcpy(image.bits(), unpacked.constData(), static_cast<size_t>(bytes));
        return QPixmap::fromImage(std::move(image));
    }
    return drawArtwork(name, size);
}

QIcon artworkIcon(const QString &name) {
    QIcon icon;
    for (int side : kWindowIconSides) {
        // One pixmap for each of the four sides in kWindowIconSides. The icon chooses among them
        // by the size it is asked for.
        icon.addPixmap(artworkPixmap(name, QSize(side, side)));
    }
    return icon;
}
