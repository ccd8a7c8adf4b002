// The board state file (QUILLON_SIM_STATE) as the programs share it. The
// file is one powered board that programs come to one after another, and
// sometimes at once: `lnc-reg set` in two terminals each reads the registers,
// changes a bit and writes them all back. So that neither writes over the
// other's bit, a program holds the file, locked, from the moment it takes the
// registers from it until it has saved its next write (or closes the
// adapter); another program that wants it meanwhile waits for that.
//
// The lock is the file's own (flock), or, while there is no file yet, that of
// the folder it is to be created in. The file is only ever replaced when it
// is a regular file, or created where there is none: a symbolic link is not
// followed, and a device, a FIFO or a directory is never replaced.
#pragma once

#include <chrono>
#include <string>

namespace quillon_sim {

class StateFile {
public:
    explicit StateFile(std::string path) : path_(std::move(path)) {}
    ~StateFile() { release(); }
    StateFile(const StateFile &) = delete;
    StateFile &operator=(const StateFile &) = delete;

    struct Taking {
        enum class Status { Taken, Busy, Refused };
        Status status = Status::Taken;
        bool exists = false; // Taken: there is a file (none: a board just switched on)
        std::string text;    // Taken: the file's text
        std::string problem; // Busy or Refused: why, to follow the path in a message
    };

    // Locks the file for this program, waiting up to `wait` while another
    // program holds it, and reads it (with the bounds of text_file.h). Busy
    // when the other program still holds it then; Refused when the path
    // names anything but a regular file, or a file that cannot be read.
    Taking take(std::chrono::milliseconds wait);

    bool held() const { return held_; }

    // Replaces the file, which this program holds, with `text` in one step:
    // the text goes to a new file beside it, renamed over it, so that a
    // reader finds the old file or the new one, never half of one. Returns
    // the empty string, or why it was not saved.
    std::string save(const std::string &text);

    // Lets another program have the file.
    void release();

private:
    std::string path_;
    bool held_ = false;
    int fileFd_ = -1;   // the file, locked
    int folderFd_ = -1; // its folder, locked while there is no file
};

} // namespace quillon_sim
