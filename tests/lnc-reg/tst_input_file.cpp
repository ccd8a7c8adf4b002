// Files as lnc-reg's load and plot open them: what is read, what is refused
// before a byte is read, and FIFOs that are never waited on for ever. Every
// FIFO and node is made in a folder of the test's own.
#include "fifo_writer.h"
#include "input_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace std::chrono_literals;

namespace {

// Everything a file gives, or "refused: " and why it did not open.
QByteArray readAll(InputFile &file) {
    // A refused file is never read. InputFile settles refusal when it is built, and its problem
    // text is what the rows compare against. The prefix keeps a refusal apart from file contents
    // that happen to read the same.
    if (!file.isOpen()) {
        return "refused: " + file.problem().toUtf8();
    }
    QByteArray all;
    char part[7]; // small, so that a FIFO's first byte and the rest meet
    qint64 got = 0;
    // read returns 0 at the end of the data and a negative count on failure. Both end the loop,
    // and only positive counts are appended, so no negative length reaches append.
    while ((got = file.read(part, sizeof part)) > 0) {
        all.append(part, got);
    }
    // A failed read throws away the bytes that came before it. A row therefore sees either every
    // byte or the error, never a part followed by silence.
    return got < 0 ? "read error: " + file.problem().toUtf8() : all;
}

} // namespace

class tst_InputFile : public QObject {
    Q_OBJECT
private slots:
    // QTemporaryDir makes its folder when the test object is built and removes it with the object,
    // so every row of every function shares one folder. init fails each row early when that folder
    // could not be made.
    void init() { QVERIFY(dir_.isValid()); }

    void whatIsReadAndWhatIsRefused_data();
    void whatIsReadAndWhatIsRefused();
    void linesAreBounded_data();
    void linesAreBounded();
    void endlessFifoEndsAtTheLineBound();

private:
    QTemporaryDir dir_;
};

void tst_InputFile::whatIsReadAndWhatIsRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("expected");
    // One byte string serves twice: as what is written into the file or FIFO, and as what reading
    // it must give back.
    const QByteArray preset = R"({"format": 1, "chip": "lnc820", "fields": {"EN": 1}})";
    QTest::newRow("a regular file") << "file" << preset;
    QTest::newRow("a FIFO with a writer") << "fifo" << preset;
    QTest::newRow("a FIFO whose writer comes later") << "late fifo" << preset;
    // The writer opens the FIFO and writes nothing. The reader must see an empty file, not a
    // refusal, because a writer did come.
    QTest::newRow("a FIFO whose writer writes nothing") << "empty fifo" << QByteArray();
    // The 1 s in this message is the wait InputFile is given in the test function below. Changing
    // one without the other breaks the row.
    QTest::newRow("a FIFO that nothing opens for writing")
        << "lone fifo"
        << QByteArray("refused: it is a FIFO that no program opened for writing within 1 s: "
                      "start the one that writes into it first");
    QTest::newRow("a device") << "device"
                              << QByteArray("refused: it is a device, not a regular file or a "
                                            "pipe");
    QTest::newRow("a directory") << "directory"
                                 << QByteArray("refused: it is a directory, not a regular file "
                                               "or a pipe");
    // Nothing is made at this path, so the refusal carries the system's own text for a path that
    // does not exist.
    QTest::newRow("nothing") << "missing" << QByteArray("refused: No such file or directory");
}

void tst_InputFile::whatIsReadAndWhatIsRefused() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, expected);
    // Each kind gets its own name in the shared folder, so no row meets a FIFO or node that
    // another row left behind.
    const QString path = dir_.filePath(kind);
    // Only rows that expect content write it. The empty FIFO and every refused row write nothing,
    // which lets expected double as the bytes to write.
    const QByteArray bytes =
        kind == "empty fifo" || expected.startsWith("refused") ? QByteArray() : expected;
    if (kind == "file") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    } else if (kind.endsWith("fifo")) {
        // All three FIFO rows start from a bare FIFO. Which writer attaches, if any, is chosen
        // after the switch.
        QCOMPARE(::mkfifo(qPrintable(path), 0600), 0);
    } else if (kind == "device") {
        // Making a character device node needs a privilege that many test runs lack. A failure
        // here skips the row instead of failing it.
        if (::mknod(qPrintable(path), S_IFCHR | 0666, makedev(1, 5)) != 0) {
            QSKIP("this machine does not let the test make a device node");
        }
    } else if (kind == "directory") {
        QVERIFY(QDir(dir_.path()).mkdir(kind));
    }
    // The optional keeps the writer alive to the end of the row, past the read. The lone FIFO gets
    // none, so its open has to give up when its wait runs out.
    std::optional<FifoWriter> writer;
    if (kind == "fifo" || kind == "empty fifo") {
        writer.emplace(path, bytes);
    } else if (kind == "late fifo") {
        // This writer attaches only after 100 ms, well inside the 1 s wait. The row passes only if
        // InputFile waits for a writer rather than refusing at once.
        writer.emplace(path, bytes, FifoWriter::Mode::Once, 100ms);
    }
    QElapsedTimer timer;
    timer.start();
    // 1 s is how long a FIFO without a writer is waited on before the open is refused.
    InputFile file(path, 1s);
    QCOMPARE(readAll(file), expected);
    // 5 s leaves room over the 1 s wait and still catches an open that blocks for ever. The time
    // taken is printed when the check fails.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

void tst_InputFile::linesAreBounded_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("lines"); // each line, then how the reading ended
    // Every expected list ends with how the reading stopped: "end" after a final newline, or "cut:
    // " and the rest when the text ends inside a line.
    QTest::newRow("lines") << QByteArray("a,b\n1,2\n") << QStringList{"a,b", "1,2", "end"};
    QTest::newRow("a cut last line") << QByteArray("a,b\n1,") << QStringList{"a,b", "cut: 1,"};
    QTest::newRow("empty lines") << QByteArray("\n\nx\n") << QStringList{"", "", "x", "end"};
    // The reader below takes lines of at most 16 bytes. A line of exactly 16 is kept whole, and
    // the next line still follows.
    QTest::newRow("a line of the bound") << QByteArray(16, 'x') + "\ny\n"
                                         << QStringList{QString(16, 'x'), "y", "end"};
    // At 17 bytes the reading stops with TooLong. The lines before it are still returned, and
    // nothing after it is.
    QTest::newRow("a line over the bound") << QByteArray("a\n") + QByteArray(17, 'x') + "\n"
                                           << QStringList{"a", "too long"};
    QTest::newRow("a cut line over the bound")
        << QByteArray("a\n") + QByteArray(17, 'x') << QStringList{"a", "too long"};
    // Lines that run across the reader's 64 KiB reads.
    QByteArray many;
    QStringList manyLines;
    // k * 7919 gives numbers of changing widths, up to 158372081 for k = 19999. Nine digits stay
    // under the bound of 16, and the line ends fall at uneven places. 20000 such lines come to
    // well over one 64 KiB read.
    for (int k = 0; k < 20'000; ++k) {
        manyLines << QString::number(k * 7919);
        many += manyLines.last().toLatin1() + '\n';
    }
    QTest::newRow("lines across reads") << many << manyLines + QStringList{"end"};
}

// A line at a time, never more than the bound of one line.
void tst_InputFile::linesAreBounded() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, lines);
    const QString path = dir_.filePath(QStringLiteral("log.csv"));
    QFile written(path);
    QVERIFY(written.open(QIODevice::WriteOnly) && written.write(text) == text.size());
    written.close();
    InputFile file(path);
    // 16 is the bound of one line in bytes. The 16- and 17-byte rows sit on either side of it.
    LineReader reader(file, 16);
    QStringList got;
    for (;;) {
        std::string_view line;
        // The view is copied into a QString at once, so no view is held across calls to next.
        const LineReader::Result result = reader.next(line);
        const QString read = QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
        if (result == LineReader::Result::Line) {
            got << read;
            continue;
        }
        // Every result other than Line adds one last entry naming it and ends the loop. Each
        // expected list therefore has exactly one closing entry.
        got << (result == LineReader::Result::CutLine   ? "cut: " + read
                : result == LineReader::Result::End     ? QStringLiteral("end")
                : result == LineReader::Result::TooLong ? QStringLiteral("too long")
                                                        : QStringLiteral("read error"));
        break;
    }
    QCOMPARE(got, lines);
}

// A FIFO fed without a newline, as /dev/zero would feed it, ends the reading
// at the bound, long before it would fill the memory.
void tst_InputFile::endlessFifoEndsAtTheLineBound() {
    const QString path = dir_.filePath(QStringLiteral("zeros"));
    QCOMPARE(::mkfifo(qPrintable(path), 0600), 0);
    // The writer feeds 64 KiB of zeros again and again, never a newline, until it is destroyed at
    // the end of the function.
    FifoWriter zeros(path, QByteArray(64 * 1024, '\0'), FifoWriter::Mode::Endless);
    {
        // The reader and file live only in this block. They are closed before written() is read,
        // so the count covers everything that went into the FIFO while it was read.
        InputFile file(path);
        // The bound equals one chunk of the writer, so TooLong must come after little more than
        // the first chunk has been read.
        LineReader reader(file, 64 * 1024);
        std::string_view line;
        QCOMPARE(reader.next(line), LineReader::Result::TooLong);
    }
    // 4 MiB is 64 times the bound. A total above it would mean the reader went on reading long
    // after the line passed its bound.
    QVERIFY2(zeros.written() < 4 * 1024 * 1024, qPrintable(QString::number(zeros.written())));
}

QTEST_GUILESS_MAIN(tst_InputFile)
#include "tst_input_file.moc"
