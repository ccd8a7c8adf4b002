// The programs carry their pictures and window icons drawn at build time.
// What they carry must be what the drawing code draws, at every size a window
// shows it: a stale or misread resource would show another picture.
#include "all_tools.h"
#include "artwork.h"

#include <QImage>
#include <QResource>

class tst_CarriedArtwork : public QObject {
    Q_OBJECT
private slots:
    void carriedAsDrawn_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        for (const Program &program : kPrograms) {
            for (const ArtworkUse &use : artworkOf(program.tool->window)) {
                const QByteArray row =
                    QByteArray(program.name) + ' ' + artworkFileName(use.name, use.size).toLatin1();
                QTest::newRow(row.constData()) << use.name << use.size;
            }
        }
    }

    void carriedAsDrawn() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QVERIFY(QResource(QStringLiteral(":/artwork/") + artworkFileName(name, size)).isValid());
        const QImage carried = artworkPixmap(name, size)
                                   .toImage()
                                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage drawn =
            drawArtwork(name, size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(carried.size(), size);
        QCOMPARE(carried, drawn);
    }

    void carriedPixelsAreShownInPlace_data() { carriedAsDrawn_data(); }

    void carriedPixelsAreShownInPlace() {
        // The picture uses the pixels where the program carries them: no
        // unpacking and no copy of them at start.
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const QResource carried(QStringLiteral(":/artwork/") + artworkFileName(name, size));
        QCOMPARE(carried.compressionAlgorithm(), QResource::NoCompression);
        const QImage shown = artworkPixmap(name, size).toImage();
        QCOMPARE(static_cast<const void *>(shown.constBits()),
                 static_cast<const void *>(carried.data()));
    }

    void everyWindowShowsArtwork() {
        // The table above is not empty by accident: each window has its icon
        // at four sizes and at least one logo.
        for (const Program &program : kPrograms) {
            QVERIFY2(artworkOf(program.tool->window).size() >= 5, program.name);
        }
    }

    void anUncarriedSizeIsDrawn() {
        const QSize odd(37, 11);
        QVERIFY(!QResource(QStringLiteral(":/artwork/") +
                           artworkFileName(QStringLiteral("brenvik"), odd))
                     .isValid());
        QCOMPARE(artworkPixmap(QStringLiteral("brenvik"), odd).toImage(),
                 drawArtwork(QStringLiteral("brenvik"), odd).toImage());
    }
};

QTEST_MAIN(tst_CarriedArtwork)
#include "tst_carried_artwork.moc"
