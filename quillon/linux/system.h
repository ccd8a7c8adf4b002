// The thin seam between the library and the operating system: device nodes
// and their ioctls, the sysfs and /dev file trees, the clock and the log.
//
// The library reaches the system only through System, so that the unit tests
// can run it against a fake sysfs tree in a temporary directory with fake
// device nodes behind it. PosixSystem is the real thing; its root prefix
// (empty in the library) is put in front of every absolute path.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quillon_linux {

struct FileStatus {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    dev_t device = 0; // what a device node stands for (st_rdev)
    ino_t inode = 0;  // which file it is: a sysfs entry gets a new one each time it is made
};

// A directory entry and its own inode (for a link, the link's, not its
// target's). The kernel makes a device's sysfs entries anew each time the
// device is added, so an entry of the same name and the same link target
// that stands for another device has another inode.
struct DirectoryEntry {
    std::string name;
    ino_t inode = 0;
};

// Something the kernel reports gone: a device removed (its sysfs directory,
// "/sys/devices/..."), or a node deleted from /dev ("/dev/i2c-5"); or
// reports that were lost, so that anything may have gone.
struct DeviceEvent {
    enum class Kind { Removed, Lost };
    Kind kind = Kind::Removed;
    std::string path;
};

// A kernel uevent message ("remove@/devices/...", then KEY=VALUE fields, each
// ended by a NUL) as the device event it stands for: only removals count.
std::optional<DeviceEvent> parseUevent(const std::string &message);

// Where the library's watcher thread waits for devices to go.
class DeviceEvents {
public:
    virtual ~DeviceEvents() = default;
    // Waits until something goes, wake() is called or `timeout` passes, and
    // returns what went (nothing after a wake or a timeout).
    virtual std::vector<DeviceEvent> wait(std::chrono::milliseconds timeout) = 0;
    // From any thread: a wait in progress, or the next one, returns at once.
    virtual void wake() = 0;
};

class System {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~System() = default;

    // Device nodes. Like the system calls: -1 with errno set on failure.
    virtual int open(const std::string &path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void *argument) = 0;
    virtual int access(const std::string &path, int mode) = 0;
    virtual std::optional<FileStatus> fstat(int fd) = 0; // errno set when empty
    // Reports of a /dev/hidrawN node: one report a call. read() returns 0
    // at the end of the file (a node let go of: /dev/null behind it).
    virtual ssize_t read(int fd, void *buffer, std::size_t size) = 0;
    virtual ssize_t write(int fd, const void *buffer, std::size_t size) = 0;
    // Waits until `fd` can be read, at most `timeout`: 1 when it can, 0 when
    // the time passed, -1 with errno set (ENODEV when the device has gone).
    virtual int waitReadable(int fd, std::chrono::milliseconds timeout) = 0;
    // Lets go of the file behind `fd` at once, from any thread, also while
    // another thread is inside an ioctl on it (the kernel lets go when that
    // call returns), but keeps the number taken: until close(fd) it stands
    // for /dev/null, so no open elsewhere in the program can be given it
    // while a call on the old file may still use the number.
    virtual int closeInPlace(int fd) = 0;

    // The file trees (sysfs, /dev, /etc).
    virtual std::optional<FileStatus> status(const std::string &path) = 0; // follows links
    virtual std::optional<std::string> readLink(const std::string &path) = 0;
    virtual std::optional<std::string> realPath(const std::string &path) = 0;
    // Entry names without "." and "..", sorted; empty when the directory is missing.
    virtual std::vector<std::string> listDirectory(const std::string &path) = 0;
    // The same entries, with their inodes.
    virtual std::vector<DirectoryEntry> listEntries(const std::string &path) = 0;
    virtual std::optional<std::string> readFile(const std::string &path) = 0;

    // The process.
    virtual Clock::time_point now() = 0;
    virtual void sleep(std::chrono::milliseconds time) = 0;
    virtual std::vector<gid_t> groups() = 0; // the effective group and the supplementary groups
    // A variable of the process's environment; empty when it is not set (or
    // the process runs with raised privileges, which must not take it).
    virtual std::optional<std::string> environment(const std::string &name) = 0;
    // One diagnostic line, for a person to read: standard error and the system log.
    virtual void log(int priority, const std::string &message) = 0;
    // The kernel's reports of devices that go (a uevent socket) and of nodes
    // deleted from /dev (inotify); empty, with errno set, when neither can
    // be watched.
    virtual std::unique_ptr<DeviceEvents> watchDevices() = 0;

    bool exists(const std::string &path) { return status(path).has_value(); }
};

// Set in the environment (to anything but empty or 0) before the library's
// first call, it keeps the library's messages off standard error: a program
// that shows the reason of a failure itself (QUIL_ReadDebugBuffer) sets it,
// so that the reason is said once. The system log still gets every message.
inline constexpr char kQuietVariable[] = "QUILLON_QUIET";

class PosixSystem : public System {
public:
    // Reads kQuietVariable.
    explicit PosixSystem(std::string root = {});

    int open(const std::string &path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void *argument) override;
    int access(const std::string &path, int mode) override;
    std::optional<FileStatus> fstat(int fd) override;
    ssize_t read(int fd, void *buffer, std::size_t size) override;
    ssize_t write(int fd, const void *buffer, std::size_t size) override;
    int waitReadable(int fd, std::chrono::milliseconds timeout) override;
    int closeInPlace(int fd) override;
    std::optional<FileStatus> status(const std::string &path) override;
    std::optional<std::string> readLink(const std::string &path) override;
    std::optional<std::string> realPath(const std::string &path) override;
    std::vector<std::string> listDirectory(const std::string &path) override;
    std::vector<DirectoryEntry> listEntries(const std::string &path) override;
    std::optional<std::string> readFile(const std::string &path) override;
    Clock::time_point now() override;
    void sleep(std::chrono::milliseconds time) override;
    std::vector<gid_t> groups() override;
    std::optional<std::string> environment(const std::string &name) override;
    void log(int priority, const std::string &message) override;
    std::unique_ptr<DeviceEvents> watchDevices() override;

    const std::string &root() const { return root_; }

protected:
    std::string full(const std::string &path) const { return root_ + path; }

private:
    std::string root_;     // as given, without a trailing slash
    std::string realRoot_; // the root with its links resolved
    bool quiet_ = false;   // nothing on standard error
};

} // namespace quillon_linux
