// Reading the simulator's own small text files (the settings file, the board
// state file) with a bound: a path that names a directory, a device or a FIFO,
// or a file far larger than any such file could be, is refused before it is
// read to its end, so that a wrong path costs nothing and never blocks.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace quillon_sim {

constexpr std::size_t kMaxTextFileSize = 64 * 1024; // bytes
constexpr std::size_t kMaxTextLineLength = 1024;    // bytes, without the newline

struct TextFile {
    enum class Status { Read, Missing, Refused };
    Status status = Status::Missing;
    std::string text; // the whole file, when Read
    // Why it was not read, to follow the path in a message: "it is a
    // directory, not a regular file", "it does not exist".
    std::string problem;
};

// Reads the regular file `path`, at most kMaxTextFileSize bytes with no line
// longer than kMaxTextLineLength. A file that does not exist is Missing; one
// that cannot be opened or read, is not a regular file, or breaks a bound is
// Refused, with `problem` saying why.
TextFile readTextFile(const std::string &path);

// The same from the descriptor `fd`, open for reading (never Missing).
TextFile readTextFile(int fd);

// What a file of `mode` is when it is not a regular file, to follow "it is"
// in a message: "a directory", "a FIFO", "a symbolic link".
std::string fileKind(mode_t mode);

} // namespace quillon_sim
