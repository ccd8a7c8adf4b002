#include "system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace quillon_linux {

PosixSystem::PosixSystem(std::string root) : root_(std::move(root)) {
    const char *quiet = std::getenv(kQuietVariable);
    quiet_ = quiet && *quiet && std::string_view(quiet) != "0";
    while (!root_.empty() && root_.back() == '/') {
        root_.pop_back();
    }
    if (!root_.empty()) {
        char resolved[PATH_MAX];
        realRoot_ = ::realpath(root_.c_str(), resolved) ? resolved : root_;
    }
}

int PosixSystem::open(const std::string &path, int flags) {
    return ::open(full(path).c_str(), flags);
}

int PosixSystem::close(int fd) {
    return ::close(fd);
}

int PosixSystem::ioctl(int fd, unsigned long request, void *argument) {
    return ::ioctl(fd, request, argument);
}

int PosixSystem::access(const std::string &path, int mode) {
    return ::access(full(path).c_str(), mode);
}

std::optional<FileStatus> PosixSystem::fstat(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::nullopt;
    }
    return FileStatus{info.st_mode, info.st_uid, info.st_gid, info.st_rdev};
}

std::optional<FileStatus> PosixSystem::status(const std::string &path) {
    struct stat info {};
    if (::stat(full(path).c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileStatus{info.st_mode, info.st_uid, info.st_gid, info.st_rdev};
}

std::optional<std::string> PosixSystem::readLink(const std::string &path) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(full(path).c_str(), target, sizeof target - 1);
    if (length < 0) {
        return std::nullopt;
    }
    return std::string(target, static_cast<std::size_t>(length));
}

std::optional<std::string> PosixSystem::realPath(const std::string &path) {
    char resolved[PATH_MAX];
    if (!::realpath(full(path).c_str(), resolved)) {
        return std::nullopt;
    }
    std::string result = resolved;
    if (realRoot_.empty()) {
        return result;
    }
    // A link that leads out of the fake tree has no place in it.
    if (result == realRoot_) {
        return std::string("/");
    }
    if (result.compare(0, realRoot_.size() + 1, realRoot_ + "/") != 0) {
        return std::nullopt;
    }
    return result.substr(realRoot_.size());
}

std::vector<std::string> PosixSystem::listDirectory(const std::string &path) {
    std::vector<std::string> names;
    DIR *directory = ::opendir(full(path).c_str());
    if (!directory) {
        return names;
    }
    while (const dirent *entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> PosixSystem::readFile(const std::string &path) {
    const int fd = ::open(full(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    // Sysfs attributes are at most a page; other files read here are small.
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0 || text.size() > 1 << 20) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

System::Clock::time_point PosixSystem::now() {
    return Clock::now();
}

std::vector<gid_t> PosixSystem::groups() {
    std::vector<gid_t> list{::getegid()};
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> more(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, more.data());
        if (got > 0) {
            list.insert(list.end(), more.begin(), more.begin() + got);
        }
    }
    return list;
}

void PosixSystem::log(int priority, const std::string &message) {
    if (!quiet_) {
        std::fprintf(stderr, "quillon: %s\n", message.c_str());
        std::fflush(stderr);
    }
    // No openlog: the ident and options belong to the program that loaded the
    // library. The facility goes with each message instead, and the text says
    // where it comes from.
    ::syslog(LOG_USER | LOG_PRI(priority), "quillon: %s", message.c_str());
}

} // namespace quillon_linux
