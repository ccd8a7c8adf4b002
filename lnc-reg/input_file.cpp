#include "input_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a file of `mode` is not read, or an empty string.
QString refusedKind(mode_t mode) {
    if (S_ISREG(mode) || S_ISFIFO(mode)) {
        return {};
    }
    const QString kind = S_ISDIR(mode)                    ? QStringLiteral("a directory")
                         : S_ISCHR(mode) || S_ISBLK(mode) ? QStringLiteral("a device")
                         : S_ISSOCK(mode)                 ? QStringLiteral("a socket")
                                                          : QStringLiteral("not a file");
    return QStringLiteral("it is %1, not a regular file or a pipe").arg(kind);
}

// Whether something writes into the FIFO `fd`, opened without waiting:
// waits up to `wait` for a writer to open it. A read that finds no bytes
// ends at once when no writer has it open (0), and would wait for one that
// has (EAGAIN); the bytes a read does find are kept in `pending`.
bool waitForWriter(int fd, std::chrono::milliseconds wait, QByteArray &pending) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got > 0) {
            pending.append(byte);
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno == EAGAIN; // a writer that has not written yet
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // A writer that opens and writes wakes the poll; one that opens and
        // closes again (an empty FIFO) too; one that only opens is seen by
        // the next read.
        pollfd fifo{fd, POLLIN, 0};
        const int ready = ::poll(&fifo, 1, static_cast<int>(std::min<long long>(left.count(), 20)));
        if (ready > 0 && (fifo.revents & POLLHUP) != 0 && (fifo.revents & POLLIN) == 0) {
            return true; // it came and went without a byte: an empty file
        }
    }
}

} // namespace

InputFile::InputFile(const QString &path, std::chrono::milliseconds writerWait) {
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        problem_ = systemError(errno);
        return;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        problem_ = systemError(errno);
    } else {
        problem_ = refusedKind(info.st_mode);
    }
    if (problem_.isEmpty() && S_ISFIFO(info.st_mode) && !waitForWriter(fd_, writerWait, pending_)) {
        problem_ = QStringLiteral("it is a FIFO that no program opened for writing within %1 s: "
                                  "start the one that writes into it first")
                       .arg(std::chrono::duration<double>(writerWait).count());
    }
    // From here on a read waits for the bytes, as it does on any pipe.
    if (problem_.isEmpty() && ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
        problem_ = systemError(errno);
    }
    if (!problem_.isEmpty()) {
        ::close(fd_);
        fd_ = -1;
    }
}

InputFile InputFile::standardInput() {
    InputFile file;
    file.fd_ = STDIN_FILENO;
    file.owned_ = false;
    return file;
}

InputFile::InputFile(InputFile &&other) noexcept
    : fd_(other.fd_), owned_(other.owned_), pending_(std::move(other.pending_)),
      problem_(std::move(other.problem_)) {
    other.fd_ = -1;
}

InputFile::~InputFile() {
    if (fd_ >= 0 && owned_) {
        ::close(fd_);
    }
}

qint64 InputFile::read(char *data, qint64 size) {
    if (fd_ < 0 || size <= 0) {
        return fd_ < 0 ? -1 : 0;
    }
    if (!pending_.isEmpty()) {
        const qint64 count = std::min<qint64>(size, pending_.size());
        std::memcpy(data, pending_.constData(), static_cast<size_t>(count));
        pending_.remove(0, count);
        return count;
    }
    for (;;) {
        const ssize_t got = ::read(fd_, data, static_cast<size_t>(size));
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR) {
            problem_ = systemError(errno);
            return -1;
        }
    }
}

LineReader::Result LineReader::next(std::string_view &line) {
    constexpr qsizetype kChunk = 64 * 1024;
    for (;;) {
        const qsizetype newline = buffer_.indexOf('\n', start_);
        if (newline >= 0 && static_cast<size_t>(newline - start_) <= maxLine_) {
            line = std::string_view(buffer_.constData() + start_,
                                    static_cast<size_t>(newline - start_));
            start_ = newline + 1;
            return Result::Line;
        }
        if (static_cast<size_t>((newline >= 0 ? newline : buffer_.size()) - start_) > maxLine_) {
            return Result::TooLong;
        }
        if (ended_) {
            if (start_ >= buffer_.size()) {
                return Result::End;
            }
            line = std::string_view(buffer_.constData() + start_,
                                    static_cast<size_t>(buffer_.size() - start_));
            start_ = buffer_.size();
            return Result::CutLine;
        }
        // Keep the start of the line, read more after it.
        buffer_.remove(0, start_);
        start_ = 0;
        const qsizetype kept = buffer_.size();
        buffer_.resize(kept + kChunk);
        const qint64 got = file_.read(buffer_.data() + kept, kChunk);
        buffer_.resize(kept + std::max<qint64>(got, 0));
        if (got < 0) {
            return Result::ReadError;
        }
        ended_ = got == 0;
    }
}
