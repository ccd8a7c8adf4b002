// A file lnc-reg reads as the user named it: a preset for load, a log for
// plot. A regular file or a pipe is read; a directory, a device (/dev/zero,
// a terminal) or a socket is refused before a byte of it is read. A named
// pipe (FIFO) is opened without waiting for a writer, which open() would do
// for ever: lnc-reg waits for one a few seconds, then says that none came.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>
#include <string_view>

class InputFile {
public:
    // How long a FIFO with no writer is waited for.
    static constexpr std::chrono::milliseconds kWriterWait{5000};

    // Opens `path`, waiting up to `writerWait` for a FIFO's writer.
    explicit InputFile(const QString &path, std::chrono::milliseconds writerWait = kWriterWait);
    // Standard input, as it is, whatever it is.
    static InputFile standardInput();
    ~InputFile();
    InputFile(InputFile &&other) noexcept;
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    InputFile &operator=(InputFile &&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Why it did not open, or why a read failed, to follow "cannot read
    // FILE: ": "No such file or directory", "it is a device, not a regular
    // file or a pipe".
    const QString &problem() const { return problem_; }

    // Reads up to `size` bytes: the count, 0 at the end, -1 on an error.
    qint64 read(char *data, qint64 size);

private:
    InputFile() = default;
    int fd_ = -1;
    bool owned_ = true;
    QByteArray pending_; // what the look for a FIFO's writer took in
    QString problem_;
};

// Reads an InputFile a line at a time, holding one line at most: a line
// longer than `maxLine` bytes ends the reading, however long the file.
class LineReader {
public:
    enum class Result {
        Line,     // `line` holds it, without its newline
        CutLine,  // the last line, which has no newline
        End,      // nothing more
        TooLong,  // a line is longer than maxLine
        ReadError // InputFile::problem() says why
    };
    LineReader(InputFile &file, std::size_t maxLine) : file_(file), maxLine_(maxLine) {}

    // The next line; it stays valid until the next call.
    Result next(std::string_view &line);

private:
    InputFile &file_;
    const std::size_t maxLine_;
    QByteArray buffer_;
    qsizetype start_ = 0; // where the next line starts in buffer_
    bool ended_ = false;
};
