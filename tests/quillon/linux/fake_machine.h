// A fake machine for the Linux adapter library: a sysfs tree in a temporary
// directory, built the way the kernel lays it out, and fake /dev/i2c-N and
// /dev/gpiochipN nodes behind the library's System seam that record every
// call and answer like the kernel's i2c-dev and GPIO character devices.
#pragma once

#include "fake_hid_bridges.h"
#include "system.h"

#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <functional>
#include <linux/gpio.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Holds the temporary directory, so that it exists before PosixSystem takes
// its path as the root.
struct FakeRoot {
    QTemporaryDir dir;
};

class FakeMachine : private FakeRoot, public quillon_linux::PosixSystem {
public:
    FakeMachine();

    // --- the sysfs tree -------------------------------------------------
    std::string root() const;
    void makeDirectory(const std::string &path);
    void writeFile(const std::string &path, const std::string &text);
    void makeLink(const std::string &path, const std::string &target); // absolute, made relative
    void removeTree(const std::string &path);
    void setDriver(const std::string &device, const std::string &bus, const std::string &driver);

    // A USB device on `port` ("1-2", "1-2.4"); returns its directory.
    std::string addUsbDevice(const std::string &port, const std::string &vendor,
                             const std::string &product, const std::string &serial = {},
                             const std::string &productName = {});
    // Interface "<port>:1.<number>" of a USB device, with its driver.
    std::string addUsbInterface(const std::string &device, int number, const std::string &driver);
    // A HID device directory ("0003:10C4:EA90.0001") under `parent`, with its uevent.
    std::string addHidDevice(const std::string &parent, const std::string &dirName,
                             const std::string &hidName, const std::string &uniq = {},
                             const std::string &phys = {}, const std::string &driver = {});
    // I2C adapter i2c-N under `parent`, registered with i2c-dev (unless told not to).
    std::string addAdapter(int number, const std::string &parent, const std::string &name,
                           bool charDevice = true);
    // gpiochipN under `parent`, with `lines` lines.
    std::string addGpioChip(int number, const std::string &parent, int lines);
    // hidrawN under a HID device, served by `bridge` (a fake of its family);
    // returns the node's sysfs directory.
    std::string addHidraw(int number, const std::string &hidDevice,
                          std::shared_ptr<FakeHidBridge> bridge);
    void removeHidraw(int number);
    // An I2C client device N-00AA on bus N, optionally bound to a driver.
    void addClient(int bus, int address, const std::string &driver);
    // Removes the adapter (unplug): its directory and every link to it.
    void removeAdapter(int number);
    void removeGpioChip(int number);

    // --- the fake device nodes ------------------------------------------
    struct Message {
        uint16_t addr = 0;
        uint16_t flags = 0;
        uint16_t len = 0;
        std::vector<uint8_t> bytes; // written bytes for a write
    };
    struct I2cCall {
        int bus = -1;
        unsigned long request = 0;
        unsigned long argument = 0; // I2C_SLAVE, I2C_SLAVE_FORCE
        int nmsgs = 0;              // I2C_RDWR
        std::vector<Message> messages;
    };
    struct I2cBus {
        unsigned long functions = 0x0EFF0009; // I2C_FUNC_I2C | SMBus emulation and more
        std::set<int> present{0x10};          // addresses that acknowledge
        std::set<int> busy;                   // I2C_SLAVE answers EBUSY
        int funcsError = 0;                   // I2C_FUNCS fails with this errno
        int transferError = 0;                // I2C_RDWR fails with this errno
        std::function<void()> duringTransfer; // called inside I2C_RDWR, before it answers
        std::function<void()> duringFuncs;    // called inside I2C_FUNCS, before it answers
        int transferResult = 1;               // I2C_RDWR result when it does not fail
        std::vector<uint8_t> memory = std::vector<uint8_t>(65, 0);
    };
    struct GpioChip {
        std::string label = "fake-gpio";
        unsigned lines = 8;
        uint64_t levels = 0;    // what the pins read as inputs
        uint64_t outputs = 0;   // lines configured as outputs (by line offset)
        uint64_t driven = 0;    // levels driven on the outputs
        int requestError = 0;   // GPIO_V2_GET_LINE_IOCTL fails with this errno
        int setConfigError = 0; // GPIO_V2_LINE_SET_CONFIG_IOCTL fails with this errno
    };

    std::map<int, I2cBus> i2c;                            // by bus number
    std::map<int, GpioChip> gpio;                         // by chip number
    std::map<int, std::shared_ptr<FakeHidBridge>> hidraw; // by hidraw number
    std::map<std::string, int> openErrors;                // path -> errno for open()
    std::map<std::string, int> accessErrors;              // path -> errno for access()
    std::map<std::string, int> readErrors;                // path -> errno for readFile()
    std::map<std::string, quillon_linux::FileStatus> statusOverrides; // owner, group and mode
    // What fstat says of an open node, by path; by default the device it stands
    // for (i2c-dev 89:N, gpiochip 254:N).
    std::map<std::string, quillon_linux::FileStatus> fstatOverrides;
    // Called inside open() of a device node, after the node exists and before
    // it is opened: the machine can change under the library there.
    std::function<void(const std::string &path)> duringOpen;
    std::vector<gid_t> userGroups{1000};
    // The process's environment as the library sees it (not the test's own).
    std::map<std::string, std::string> environmentVariables;

    // Records.
    std::vector<std::pair<std::string, int>> opened; // path, flags
    std::vector<I2cCall> i2cCalls;
    std::vector<gpio_v2_line_request> lineRequests;
    std::vector<gpio_v2_line_values> setValues;
    std::vector<gpio_v2_line_config> lineConfigs; // GPIO_V2_LINE_SET_CONFIG_IOCTL
    std::vector<std::string> messages;            // the log
    // Every call through the seam that is a system call (or a few, for a
    // directory listing or a file read), and the files read. The library's
    // watcher thread calls through the seam too.
    std::atomic<int> seamCalls{0};
    std::vector<std::string> filesRead;
    void resetCounts() {
        seamCalls = 0;
        filesRead.clear();
    }
    int countFilesRead(const std::string &path) const;
    // The device nodes open (an i2c-dev node, a gpiochip, a line request),
    // and the descriptors let go of in place (/dev/null until closed).
    std::set<int> openFds() const;
    std::set<int> placeholderFds() const;
    std::string fdPath(int fd) const;
    std::string log() const; // every message, one per line
    int countMessages(const std::string &part) const;

    // --- the kernel's reports of devices that go ----------------------------
    // A device removed (its sysfs directory, "/sys/devices/...", or a /dev
    // node deleted), or reports lost. Returns once the library's watcher has
    // taken it and is waiting again, so that what it did is done; false when
    // no watcher took it within a few seconds.
    bool deliver(const quillon_linux::DeviceEvent &event);
    bool removed(const std::string &path) {
        return deliver({quillon_linux::DeviceEvent::Kind::Removed, path});
    }
    // A watcher holds the event source (the library has started it and not
    // stopped it).
    bool watching() const;

    // The clock.
    void advance(std::chrono::milliseconds step) { now_ += step; }

    // quillon_linux::System
    int open(const std::string &path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void *argument) override;
    int access(const std::string &path, int mode) override;
    std::optional<quillon_linux::FileStatus> fstat(int fd) override;
    int closeInPlace(int fd) override;
    ssize_t read(int fd, void *buffer, std::size_t size) override;
    ssize_t write(int fd, const void *buffer, std::size_t size) override;
    int waitReadable(int fd, std::chrono::milliseconds timeout) override;
    std::optional<quillon_linux::FileStatus> status(const std::string &path) override;
    std::optional<std::string> readLink(const std::string &path) override;
    std::optional<std::string> realPath(const std::string &path) override;
    std::vector<std::string> listDirectory(const std::string &path) override;
    std::vector<quillon_linux::DirectoryEntry> listEntries(const std::string &path) override;
    std::optional<std::string> readFile(const std::string &path) override;
    Clock::time_point now() override { return now_; }
    void sleep(std::chrono::milliseconds time) override { now_ += time; }
    std::vector<gid_t> groups() override { return userGroups; }
    std::optional<std::string> environment(const std::string &name) override;
    void log(int priority, const std::string &message) override;
    // Not counted in seamCalls: the watcher thread waits there.
    std::unique_ptr<quillon_linux::DeviceEvents> watchDevices() override;

    struct EventQueue; // shared with the event sources handed out

private:
    struct Node {
        enum class Kind { I2c, Chip, Lines, Hid, Placeholder } kind;
        int number = -1; // bus or chip number
        std::string path;
        std::vector<unsigned> offsets; // line request
    };
    void record(const I2cCall &call) {
        std::lock_guard lock(mutex_);
        i2cCalls.push_back(call);
    }
    int i2cIoctl(Node &node, unsigned long request, void *argument);
    int gpioIoctl(Node &node, unsigned long request, void *argument);
    int hidIoctl(Node &node, unsigned long request, void *argument);
    // The bridge behind an open hidraw node, or the kind of the node (a
    // placeholder: /dev/null) when it is none; -1 with EBADF for no node.
    std::shared_ptr<FakeHidBridge> hidBehind(int fd, Node::Kind &kind);
    bool isOpen(int fd) const; // EBADF when not

    // Sysfs entries get a new inode each time they are made, as the kernel
    // does: an entry is given its number when first looked at, and loses it
    // when it is removed or made again.
    ino_t inodeOf(const std::string &path);
    void forgetInodes(const std::string &path);
    std::map<std::string, ino_t> inodes_;
    ino_t nextInode_ = 1000;
    int nextDevnum_ = 7; // a USB device's address: new at each enumeration

    mutable std::recursive_mutex mutex_; // the nodes, the records and the inodes: the
                                         // library's watcher thread calls in too
    std::map<int, Node> nodes_;
    int nextFd_ = 100;
    std::shared_ptr<EventQueue> events_;
    Clock::time_point now_{std::chrono::hours(1)};
};

// The character devices of hidraw (its major is given out at boot).
inline constexpr unsigned kHidrawMajor = 245;

// The directory of the first USB host controller's root hub.
inline const std::string kUsbRoot = "/sys/devices/pci0000:00/0000:00:14.0";
