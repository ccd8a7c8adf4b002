/*
 * Implements System with POSIX calls, putting the root prefix in front of every path so the
 * library and its tests can run against a copied tree. PosixDeviceEvents polls three descriptors
 * together: the kernel's uevent socket for removed devices, inotify on /dev for deleted nodes, and
 * an eventfd that wake() writes to end a wait. parseUevent turns one uevent message into a removal
 * event or nothing. Calls that can be interrupted by a signal are retried on EINTR. realPath maps
 * resolved paths back into the tree, so callers see the same paths with or without a root.
 */
#include "system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>

namespace quillon_linux {

namespace {

// The kernel's uevent socket (group 1: the kernel's own messages, not
// udev's), inotify on /dev, and an eventfd that wakes the wait.
class PosixDeviceEvents : public DeviceEvents {
public:
    // Each source may fail on its own; a failed one stays -1, and poll skips entries with a
    // negative descriptor.
    explicit PosixDeviceEvents(const std::string &dev) {
        uevents_ =
            ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
        if (uevents_ >= 0) {
            sockaddr_nl address{};
            address.nl_family = AF_NETLINK;
            address.nl_groups = 1;
            if (::bind(uevents_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                ::close(uevents_);
                uevents_ = -1;
            }
        }
        nodes_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        // Only deletions directly in /dev are watched, not its subdirectories.
        if (nodes_ >= 0 && ::inotify_add_watch(nodes_, dev.c_str(), IN_DELETE) < 0) {
            ::close(nodes_);
            nodes_ = -1;
        }
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~PosixDeviceEvents() override {
        for (const int fd : {uevents_, nodes_, wake_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    PosixDeviceEvents(const PosixDeviceEvents &) = delete;
    PosixDeviceEvents &operator=(const PosixDeviceEvents &) = delete;

    // One source of reports is enough, but without the eventfd a wait could not be ended early.
    bool usable() const { return (uevents_ >= 0 || nodes_ >= 0) && wake_ >= 0; }

    std::vector<DeviceEvent> wait(std::chrono::milliseconds timeout) override {
        pollfd fds[3] = {{uevents_, POLLIN, 0}, {nodes_, POLLIN, 0}, {wake_, POLLIN, 0}};
        std::vector<DeviceEvent> events;
        // A timeout, an error or an interruption all give an empty list, just as a timeout does.
        if (::poll(fds, 3, static_cast<int>(timeout.count())) <= 0) {
            return events;
        }
        // Reading the eventfd clears its counter, so several wake() calls end only one wait; a
        // wake sent before a wait makes that wait return at once.
        if (fds[2].revents != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(wake_, &count, sizeof count);
        }
        if (fds[0].revents != 0) {
            readUevents(events);
        }
        if (fds[1].revents != 0) {
            readDeletedNodes(events);
        }
        return events;
    }

    void wake() override {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t put = ::write(wake_, &one, sizeof one);
    }

private:
    // The socket does not block, so the loop takes every queued message and stops when a read
    // fails, which includes EAGAIN once the queue is empty.
    void readUevents(std::vector<DeviceEvent> &events) {
        char buffer[8192];
        for (;;) {
            sockaddr_nl sender{};
            socklen_t size = sizeof sender;
            const ssize_t got = ::recvfrom(uevents_, buffer, sizeof buffer, 0,
                                           reinterpret_cast<sockaddr *>(&sender), &size);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // ENOBUFS means the kernel dropped messages, so Lost is reported and reading goes on
            // with what is still queued.
            if (got < 0 && errno == ENOBUFS) {
                events.push_back({DeviceEvent::Kind::Lost, {}}); // the socket overflowed
                continue;
            }
            if (got <= 0) {
                return;
            }
            // A sender port of 0 is the kernel; messages from any process are skipped.
            if (sender.nl_pid != 0) {
                continue; // only the kernel speaks here
            }
            if (auto event = parseUevent(std::string(buffer, static_cast<std::size_t>(got)))) {
                events.push_back(std::move(*event));
            }
        }
    }

    // The buffer is aligned because its bytes are read as inotify_event records.
    void readDeletedNodes(std::vector<DeviceEvent> &events) {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(nodes_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return;
            }
            // Each record is a header followed by len bytes of name, so the step is
            // sizeof(inotify_event) + len.
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->mask & IN_Q_OVERFLOW) {
                    events.push_back({DeviceEvent::Kind::Lost, {}});
                } else if ((event->mask & IN_DELETE) && event->len > 0) {
                    // The name is relative to the watched directory, and the event is given as the
                    // /dev path the library uses, without the root prefix.
                    events.push_back(
                        {DeviceEvent::Kind::Removed, "/dev/" + std::string(event->name)});
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    int uevents_ = -1;
    int nodes_ = -1;
    int wake_ = -1;
};

} // namespace

// Fields are split at NULs. The header has no "ACTION=" or "DEVPATH=" prefix, so it is passed
// over; if a field repeats, the last one wins. Example:
// "remove@/devices/x\0ACTION=remove\0DEVPATH=/devices/x\0" gives Removed "/sys/devices/x".
std::optional<DeviceEvent> parseUevent(const std::string &message) {
    // The header ("remove@/devices/...") says what the fields say; the
    // fields are read.
    std::string action;
    std::string devpath;
    std::size_t start = 0;
    while (start < message.size()) {
        auto end = message.find('\0', start);
        if (end == std::string::npos) {
            end = message.size();
        }
        const std::string field = message.substr(start, end - start);
        if (field.rfind("ACTION=", 0) == 0) {
            action = field.substr(7);
        } else if (field.rfind("DEVPATH=", 0) == 0) {
            devpath = field.substr(8);
        }
        start = end + 1;
    }
    // Anything but a removal with an absolute DEVPATH is dropped.
    if (action != "remove" || devpath.empty() || devpath[0] != '/') {
        return std::nullopt;
    }
    return DeviceEvent{DeviceEvent::Kind::Removed, "/sys" + devpath};
}

PosixSystem::PosixSystem(std::string root) : root_(std::move(root)) {
    const char *quiet = std::getenv(kQuietVariable);
    // Quiet when the variable is set, not empty and not "0".
    quiet_ = quiet && *quiet && std::string_view(quiet) != "0";
    // Trailing slashes are stripped so root + "/dev" has no "//"; a root of "/" becomes empty, the
    // same as no root.
    while (!root_.empty() && root_.back() == '/') {
        root_.pop_back();
    }
    if (!root_.empty()) {
        char resolved[PATH_MAX];
        // If realpath fails, the root as given is used for realPath's comparisons.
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

ssize_t PosixSystem::read(int fd, void *buffer, std::size_t size) {
    ssize_t got;
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

ssize_t PosixSystem::write(int fd, const void *buffer, std::size_t size) {
    ssize_t sent;
    do {
        sent = ::write(fd, buffer, size);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

int PosixSystem::waitReadable(int fd, std::chrono::milliseconds timeout) {
    pollfd watched{fd, POLLIN, 0};
    // The deadline is fixed once, so a retry after EINTR waits only for the time left, and a
    // deadline already passed polls without waiting.
    const auto end = now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now());
        const int ready = ::poll(&watched, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A hangup or error counts as the device gone, not as readable.
        if (ready > 0 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            // hidraw says so once its device has gone.
            errno = ENODEV;
            return -1;
        }
        return ready;
    }
}

int PosixSystem::access(const std::string &path, int mode) {
    return ::access(full(path).c_str(), mode);
}

std::optional<FileStatus> PosixSystem::fstat(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::nullopt;
    }
    return FileStatus{info.st_mode, info.st_uid, info.st_gid, info.st_rdev, info.st_ino};
}

int PosixSystem::closeInPlace(int fd) {
    // dup3 swaps the file behind the number in one step: there is no moment
    // at which the number is free for another thread's open to take.
    const int placeholder = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (placeholder < 0) {
        return -1;
    }
    const int result = ::dup3(placeholder, fd, O_CLOEXEC);
    // errno is saved around closing the placeholder so the caller sees the error from dup3.
    const int error = errno;
    ::close(placeholder);
    errno = error;
    return result < 0 ? -1 : 0;
}

std::optional<FileStatus> PosixSystem::status(const std::string &path) {
    struct stat info {};
    if (::stat(full(path).c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileStatus{info.st_mode, info.st_uid, info.st_gid, info.st_rdev, info.st_ino};
}

std::optional<std::string> PosixSystem::readLink(const std::string &path) {
    char target[PATH_MAX];
    // readlink does not end the text with a NUL, so the returned length is used.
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
    // The check includes the slash, so "/tmp/tx" is not taken as lying inside "/tmp/t".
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
    // readdir gives no fixed order; sorting gives callers a stable one.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<DirectoryEntry> PosixSystem::listEntries(const std::string &path) {
    std::vector<DirectoryEntry> entries;
    DIR *directory = ::opendir(full(path).c_str());
    if (!directory) {
        return entries;
    }
    while (const dirent *entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            // d_ino is the entry's own inode; a link is not followed.
            entries.push_back({name, entry->d_ino});
        }
    }
    ::closedir(directory);
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry &a, const DirectoryEntry &b) { return a.name < b.name; });
    return entries;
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
        // Stops once more than 1 MiB has been read; the check comes before the append, so the text
        // can grow up to 1 MiB plus one buffer.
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

void PosixSystem::sleep(std::chrono::milliseconds time) {
    std::this_thread::sleep_for(time);
}

std::vector<gid_t> PosixSystem::groups() {
    // The effective group goes first because getgroups may leave it out; a group can then appear
    // twice.
    std::vector<gid_t> list{::getegid()};
    // Called with 0, getgroups returns only the count, which sizes the second call.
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

std::optional<std::string> PosixSystem::environment(const std::string &name) {
    // secure_getenv returns null for a process running with raised privileges.
    const char *value = ::secure_getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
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

std::unique_ptr<DeviceEvents> PosixSystem::watchDevices() {
    // The watch is set on the /dev under the root, so a copied tree is watched in place of the
    // real one.
    auto events = std::make_unique<PosixDeviceEvents>(full("/dev"));
    if (!events->usable()) {
        return nullptr;
    }
    return events;
}

} // namespace quillon_linux
