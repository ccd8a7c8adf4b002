#include "state_file.h"

#include "text_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quillon_sim {

namespace {

using Clock = std::chrono::steady_clock;

StateFile::Taking refused(std::string problem) {
    return {StateFile::Taking::Status::Refused, false, {}, std::move(problem)};
}

std::string systemError(int error) {
    return std::strerror(error);
}

std::string folderOf(const std::string &path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class Lock { Locked, Busy, Unsupported };

// "5 s", "250 ms".
std::string durationText(std::chrono::milliseconds wait) {
    const auto ms = wait.count();
    return ms % 1000 == 0 && ms != 0 ? std::to_string(ms / 1000) + " s"
                                     : std::to_string(ms) + " ms";
}

// Locks `fd` for this program alone, trying again until `deadline` while
// another program holds it. On a file system without locks the file is
// used unlocked (Unsupported), as it would be with one program at a time.
Lock lockBefore(int fd, Clock::time_point deadline) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return Lock::Locked;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return Lock::Unsupported;
        }
        if (Clock::now() >= deadline) {
            return Lock::Busy;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

StateFile::Taking StateFile::take(std::chrono::milliseconds wait) {
    release();
    const auto deadline = Clock::now() + wait;
    const std::string busy = "another program holds it and did not let go within " +
                             durationText(wait) +
                             " (a program holds it from its first transfer until it has saved "
                             "its next write, or closed the adapter)";
    // The path may change while this program waits: a file that is replaced
    // or created meanwhile is looked at again.
    while (Clock::now() <= deadline) {
        struct stat link {};
        if (::lstat(path_.c_str(), &link) != 0) {
            if (errno != ENOENT) {
                return refused("cannot read it (" + systemError(errno) + ")");
            }
            // No file yet: a board just switched on. Its folder is locked
            // until this program's save creates the file.
            const int folder = ::open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder < 0) {
                held_ = true; // nowhere to save either: the save says why
                return {};
            }
            const Lock lock = lockBefore(folder, deadline);
            if (lock == Lock::Busy) {
                ::close(folder);
                return {Taking::Status::Busy, false, {}, busy};
            }
            if (::lstat(path_.c_str(), &link) == 0) {
                ::close(folder);
                continue;
            }
            folderFd_ = folder;
            held_ = true;
            return {};
        }
        if (!S_ISREG(link.st_mode)) {
            return refused("it is " + fileKind(link.st_mode) + ", not a regular file");
        }
        const int fd =
            ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) {
                continue;
            }
            return refused("cannot read it (" + systemError(errno) + ")");
        }
        const Lock lock = lockBefore(fd, deadline);
        if (lock == Lock::Busy) {
            ::close(fd);
            return {Taking::Status::Busy, false, {}, busy};
        }
        // The program that held it may have replaced it: lock the new one.
        struct stat opened {};
        struct stat now {};
        if (::fstat(fd, &opened) != 0 || ::lstat(path_.c_str(), &now) != 0 ||
            !sameFile(opened, now)) {
            ::close(fd);
            continue;
        }
        TextFile file = readTextFile(fd);
        if (file.status != TextFile::Status::Read) {
            ::close(fd);
            return refused(file.problem);
        }
        fileFd_ = fd;
        held_ = true;
        return {Taking::Status::Taken, true, std::move(file.text), {}};
    }
    return {Taking::Status::Busy, false, {}, busy};
}

std::string StateFile::save(const std::string &text) {
    struct stat link {};
    if (::lstat(path_.c_str(), &link) == 0 && !S_ISREG(link.st_mode)) {
        return "it is now " + fileKind(link.st_mode) + ", which is never replaced";
    }
    // A name of this process's own beside the file, made new: a leftover of
    // a run that ended before its rename, or a link someone put there, is
    // removed, never written through.
    const std::string temporary = path_ + ".tmp-" + std::to_string(getpid());
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(temporary.c_str(), kFlags, 0666);
    if (fd < 0 && errno == EEXIST && ::unlink(temporary.c_str()) == 0) {
        fd = ::open(temporary.c_str(), kFlags, 0666);
    }
    if (fd < 0) {
        return "cannot create " + temporary + ": " + systemError(errno);
    }
    std::size_t written = 0;
    int error = 0;
    while (written < text.size() && error == 0) {
        const ssize_t done = ::write(fd, text.data() + written, text.size() - written);
        if (done < 0 && errno != EINTR) {
            error = errno;
        } else if (done > 0) {
            written += static_cast<std::size_t>(done);
        }
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), path_.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return systemError(error);
    }
    return {};
}

void StateFile::release() {
    // Closing the descriptor lets go of its lock.
    for (int *fd : {&fileFd_, &folderFd_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    held_ = false;
}

} // namespace quillon_sim
