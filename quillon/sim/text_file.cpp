/*
 * Reads the simulator's small text files under fixed bounds. The path overload opens the file
 * without blocking and hands the descriptor to the descriptor overload, which does all the
 * checking: regular file first, then the size, then a bounded read, then each line's length. The
 * Descriptor guard closes the opened file whatever the outcome. fileKind supplies the words for
 * the "it is ..." messages.
 */
#include "text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon_sim {

namespace {

std::string cannotRead(int error) {
    return std::string("cannot read it (") + std::strerror(error) + ")";
}

TextFile refused(std::string problem) {
    return TextFile{TextFile::Status::Refused, {}, std::move(problem)};
}

// Closes the descriptor however the read ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

// For modes none of these tests match, it falls back to a generic phrase.
std::string fileKind(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    return "not a regular file";
}

TextFile readTextFile(const std::string &path) {
    // Non-blocking, so that opening a FIFO with no writer returns at once;
    // it is refused without a read.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            return TextFile{TextFile::Status::Missing, {}, "it does not exist"};
        }
        return refused(cannotRead(error));
    }
    // This overload never closes the descriptor it is given, so `file` closes it once this
    // returns.
    return readTextFile(file.fd);
}

TextFile readTextFile(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return refused(cannotRead(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return refused("it is " + fileKind(info.st_mode) + ", not a regular file");
    }
    const std::string tooLarge =
        "it is larger than " + std::to_string(kMaxTextFileSize / 1024) + " KiB";
    // The size is checked before any read. For example, a 70000-byte file is refused without
    // reading a byte.
    if (static_cast<std::size_t>(info.st_size) > kMaxTextFileSize) {
        return refused(tooLarge);
    }
    // The file may grow while it is read: read one byte past the bound at most.
    std::string text(kMaxTextFileSize + 1, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return refused(cannotRead(errno));
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    // `filled` can exceed the bound only by reaching kMaxTextFileSize + 1, which means the file
    // grew during the read.
    if (filled > kMaxTextFileSize) {
        return refused(tooLarge);
    }
    text.resize(filled);
    std::size_t lineStart = 0;
    for (int lineNumber = 1; lineStart < text.size(); ++lineNumber) {
        // A last line with no newline gets npos from find, clamped to the text's size. For
        // "ab\ncd" the ends are 2 and 5, so each line is 2 bytes long.
        const std::size_t end = std::min(text.find('\n', lineStart), text.size());
        if (end - lineStart > kMaxTextLineLength) {
            return refused("line " + std::to_string(lineNumber) + " is longer than " +
                           std::to_string(kMaxTextLineLength) + " bytes");
        }
        // After the last line, this moves past the end and stops the loop. A trailing newline
        // therefore adds no empty line.
        lineStart = end + 1;
    }
    return TextFile{TextFile::Status::Read, std::move(text), {}};
}

} // namespace quillon_sim
