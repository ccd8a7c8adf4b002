/*
 * Builds a fake Linux machine for tests. The sysfs trees for USB, HID, I2C, GPIO and hidraw are
 * made as real files and symlinks under root(), while the seam calls are overridden so that
 * /dev/i2c-*, /dev/gpiochip* and /dev/hidraw* open as in-memory nodes with fake descriptors kept
 * in nodes_. ioctl, read and write pick a node by its descriptor and pass the call to the bus
 * state in i2c, the chip state in gpio or the FakeHidBridge in hidraw. Inode numbers are handed
 * out per path and forgotten when a tree is removed or relinked. Device events pass through an
 * EventQueue shared with every event source. Each seam call raises seamCalls, and errors can be
 * injected per path.
 */
#include "fake_machine.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <linux/hidraw.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Everything before the last slash; a path with no slash comes back whole.
std::string parentOf(const std::string &path) {
    return path.substr(0, path.rfind('/'));
}

// Four lowercase hex digits, zero-padded: 0x10 gives "0010".
std::string hex4(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// Directions and output values as the kernel sets them for a line request or
// a new configuration of one: per line, the last attribute that selects it wins.
void applyLineConfig(FakeMachine::GpioChip &chip, const std::vector<unsigned> &offsets,
                     const gpio_v2_line_config &config) {
    // Attributes are scanned from the last down to the first, and each one that selects the line
    // overwrites what was found before, so the lowest-numbered matching attribute decides. Lines
    // with no matching attribute keep config.flags and no output value.
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        uint64_t flags = config.flags;
        std::optional<bool> value;
        for (unsigned a = config.num_attrs; a-- > 0;) {
            const auto &attr = config.attrs[a];
            // Bit i of the mask refers to the i-th requested line, not to a chip offset; the chip
            // bit is taken from offsets[i] below.
            if (!(attr.mask & (1ull << i))) {
                continue;
            }
            if (attr.attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS) {
                flags = attr.attr.flags;
            } else if (attr.attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES) {
                value = (attr.attr.values >> i) & 1;
            }
        }
        const uint64_t bit = 1ull << offsets[i];
        // An output line takes its value, which is low when no attribute sets one. An input line
        // only stops being an output, and a line with neither flag keeps the direction it had.
        if (flags & GPIO_V2_LINE_FLAG_OUTPUT) {
            chip.outputs |= bit;
            chip.driven = value.value_or(false) ? chip.driven | bit : chip.driven & ~bit;
        } else if (flags & GPIO_V2_LINE_FLAG_INPUT) {
            chip.outputs &= ~bit;
        }
    }
}

} // namespace

// What the watcher's event source and the tests share: the events not yet
// taken, and where the watcher is.
struct FakeMachine::EventQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<quillon_linux::DeviceEvent> queue;
    // Set by wake() so that a waiting watcher returns with no events; the wait that returns clears
    // it.
    bool woken = false;
    int sources = 0;         // event sources not yet destroyed
    bool waiting = false;    // the watcher is inside wait()
    unsigned pushed = 0;     // events delivered
    unsigned taken = 0;      // events the watcher has taken
    unsigned readyAfter = 0; // how many it had taken when it last began to wait
};

namespace {

class FakeDeviceEvents : public quillon_linux::DeviceEvents {
public:
    // Each source counts itself in sources, and the destructor counts down and notifies, so
    // watching() turns false once the last source is destroyed.
    explicit FakeDeviceEvents(std::shared_ptr<FakeMachine::EventQueue> queue)
        : queue_(std::move(queue)) {
        std::lock_guard lock(queue_->mutex);
        ++queue_->sources;
    }
    ~FakeDeviceEvents() override {
        std::lock_guard lock(queue_->mutex);
        --queue_->sources;
        queue_->changed.notify_all();
    }
    FakeDeviceEvents(const FakeDeviceEvents &) = delete;
    FakeDeviceEvents &operator=(const FakeDeviceEvents &) = delete;

    // Marks the watcher as waiting and notifies, which is what deliver() waits for. It returns
    // when an event is queued, when wake() is called or when the timeout passes, and hands over
    // all queued events at once.
    std::vector<quillon_linux::DeviceEvent> wait(std::chrono::milliseconds timeout) override {
        FakeMachine::EventQueue &q = *queue_;
        std::unique_lock lock(q.mutex);
        q.waiting = true;
        // A readyAfter at or past an event's number shows that the watcher has taken that event
        // and come back to wait.
        q.readyAfter = q.taken;
        q.changed.notify_all();
        q.changed.wait_for(lock, timeout, [&q] { return q.woken || !q.queue.empty(); });
        q.waiting = false;
        q.woken = false;
        std::vector<quillon_linux::DeviceEvent> events;
        events.swap(q.queue);
        q.taken += static_cast<unsigned>(events.size());
        return events;
    }

    void wake() override {
        std::lock_guard lock(queue_->mutex);
        queue_->woken = true;
        queue_->changed.notify_all();
    }

private:
    std::shared_ptr<FakeMachine::EventQueue> queue_;
};

} // namespace

FakeMachine::FakeMachine()
    : PosixSystem(dir.path().toStdString()), events_(std::make_shared<EventQueue>()) {
    // The USB root and /dev exist from the start, so later add and open calls find their parent
    // directories.
    makeDirectory(kUsbRoot);
    makeDirectory("/dev");
}

std::string FakeMachine::root() const {
    return dir.path().toStdString();
}

void FakeMachine::makeDirectory(const std::string &path) {
    QDir().mkpath(QString::fromStdString(root() + path));
}

// Parent directories are made first, and an existing file is overwritten.
void FakeMachine::writeFile(const std::string &path, const std::string &text) {
    makeDirectory(parentOf(path));
    std::ofstream(root() + path) << text;
}

// The link is stored relative to its own directory, so it resolves inside root(). Any old entry at
// path is unlinked and its inode numbers forgotten first, so resolving the path later gets a fresh
// inode.
void FakeMachine::makeLink(const std::string &path, const std::string &target) {
    makeDirectory(parentOf(path));
    const QString relative = QDir(QString::fromStdString(root() + parentOf(path)))
                                 .relativeFilePath(QString::fromStdString(root() + target));
    ::unlink((root() + path).c_str());
    forgetInodes(path);
    if (::symlink(relative.toStdString().c_str(), (root() + path).c_str()) != 0) {
        qFatal("cannot make link %s: %s", path.c_str(), std::strerror(errno));
    }
}

// A symlink is removed itself and never followed. A directory is removed recursively, and the
// final remove deals with a plain file.
void FakeMachine::removeTree(const std::string &path) {
    forgetInodes(path);
    const QString full = QString::fromStdString(root() + path);
    if (QFileInfo(full).isSymLink()) {
        QFile::remove(full);
    } else {
        QDir(full).removeRecursively();
        QFile::remove(full);
    }
}

// Makes the driver directory and points the device's driver link at it.
void FakeMachine::setDriver(const std::string &device, const std::string &bus,
                            const std::string &driver) {
    const std::string target = "/sys/bus/" + bus + "/drivers/" + driver;
    makeDirectory(target);
    makeLink(device + "/driver", target);
}

// The bus number is the port text before the dash, so port 1-2.3 gives bus 1, devpath 2.3 and a
// device directory under usb1. The hub's files are written only the first time a device is added
// on its bus, and each device takes the next value of nextDevnum_.
std::string FakeMachine::addUsbDevice(const std::string &port, const std::string &vendor,
                                      const std::string &product, const std::string &serial,
                                      const std::string &productName) {
    const std::string busnum = port.substr(0, port.find('-'));
    const std::string hub = kUsbRoot + "/usb" + busnum;
    if (!exists(hub + "/idVendor")) {
        writeFile(hub + "/idVendor", "1d6b\n");
        writeFile(hub + "/idProduct", "0002\n");
        writeFile(hub + "/busnum", busnum + "\n");
        writeFile(hub + "/devnum", "1\n");
        writeFile(hub + "/devpath", "0\n");
    }
    const std::string device = hub + "/" + port;
    writeFile(device + "/idVendor", vendor + "\n");
    writeFile(device + "/idProduct", product + "\n");
    writeFile(device + "/busnum", busnum + "\n");
    writeFile(device + "/devnum", std::to_string(nextDevnum_++) + "\n");
    writeFile(device + "/devpath", port.substr(port.find('-') + 1) + "\n");
    // An empty serial or product name leaves that file out.
    if (!serial.empty()) {
        writeFile(device + "/serial", serial + "\n");
    }
    if (!productName.empty()) {
        writeFile(device + "/product", productName + "\n");
    }
    makeDirectory("/sys/bus/usb/devices");
    makeLink(device + "/subsystem", "/sys/bus/usb");
    setDriver(device, "usb", "usb");
    return device;
}

// The interface directory is named port:1.number, for example 1-2:1.0. bInterfaceNumber is the
// last two digits of hex4, so interface 10 gives 0a.
std::string FakeMachine::addUsbInterface(const std::string &device, int number,
                                         const std::string &driver) {
    const std::string port = device.substr(device.rfind('/') + 1);
    const std::string interface = device + "/" + port + ":1." + std::to_string(number);
    writeFile(interface + "/bInterfaceNumber", hex4(number).substr(2) + "\n");
    makeLink(interface + "/subsystem", "/sys/bus/usb");
    if (!driver.empty()) {
        setDriver(interface, "usb", driver);
    }
    return interface;
}

std::string FakeMachine::addHidDevice(const std::string &parent, const std::string &dirName,
                                      const std::string &hidName, const std::string &uniq,
                                      const std::string &phys, const std::string &driver) {
    const std::string device = parent + "/" + dirName;
    // dirName must be shaped like bbbb:vvvv:pppp.nnnn. HID_ID keeps the first field and pads the
    // other two to eight digits, giving bbbb:0000vvvv:0000pppp.
    const std::string id =
        dirName.substr(0, 4) + ":0000" + dirName.substr(5, 4) + ":0000" + dirName.substr(10, 4);
    // An empty driver leaves out both the DRIVER line and the driver link.
    writeFile(device + "/uevent", (driver.empty() ? "" : "DRIVER=" + driver + "\n") + "HID_ID=" +
                                      id + "\nHID_NAME=" + hidName + "\nHID_PHYS=" + phys +
                                      "\nHID_UNIQ=" + uniq + "\nMODALIAS=hid:whatever\n");
    makeDirectory("/sys/bus/hid");
    makeLink(device + "/subsystem", "/sys/bus/hid");
    if (!driver.empty()) {
        setDriver(device, "hid", driver);
    }
    return device;
}

// The adapter is always listed under /sys/bus/i2c/devices. With charDevice it also gets an i2c-dev
// node with a dev file, a class link and an empty /dev file, which open() requires to exist.
std::string FakeMachine::addAdapter(int number, const std::string &parent, const std::string &name,
                                    bool charDevice) {
    const std::string bus = "i2c-" + std::to_string(number);
    const std::string adapter = parent + "/" + bus;
    writeFile(adapter + "/name", name + "\n");
    makeDirectory("/sys/bus/i2c/drivers");
    makeLink("/sys/bus/i2c/devices/" + bus, adapter);
    if (charDevice) {
        const std::string node = adapter + "/i2c-dev/" + bus;
        writeFile(node + "/dev", "89:" + std::to_string(number) + "\n");
        writeFile(node + "/name", name + "\n");
        makeLink(node + "/device", adapter);
        makeLink("/sys/class/i2c-dev/" + bus, node);
        writeFile("/dev/" + bus, "");
    }
    // Makes the bus entry if it is missing and keeps the settings of one that already exists.
    i2c[number];
    return adapter;
}

std::string FakeMachine::addGpioChip(int number, const std::string &parent, int lines) {
    const std::string name = "gpiochip" + std::to_string(number);
    const std::string chip = parent + "/" + name;
    writeFile(chip + "/dev", "254:" + std::to_string(number) + "\n");
    makeLink("/sys/bus/gpio/devices/" + name, chip);
    writeFile("/dev/" + name, "");
    gpio[number].lines = static_cast<unsigned>(lines);
    return chip;
}

// The adapter must have been added first, because its resolved directory is used without a check.
// The client is named bus-address in four hex digits, so bus 3, address 0x50 gives 3-0050.
void FakeMachine::addClient(int bus, int address, const std::string &driver) {
    const auto adapter = realPath("/sys/bus/i2c/devices/i2c-" + std::to_string(bus));
    const std::string name = std::to_string(bus) + "-" + hex4(address);
    const std::string client = *adapter + "/" + name;
    writeFile(client + "/name", "chip\n");
    makeLink("/sys/bus/i2c/devices/" + name, client);
    if (!driver.empty()) {
        setDriver(client, "i2c", driver);
    }
}

// The bus link is resolved to the adapter's real directory first, so that directory is removed as
// well as the link, the class entry and the /dev node. The settings in i2c are left in place.
void FakeMachine::removeAdapter(int number) {
    const std::string bus = "i2c-" + std::to_string(number);
    if (const auto adapter = realPath("/sys/bus/i2c/devices/" + bus)) {
        removeTree(*adapter);
    }
    removeTree("/sys/bus/i2c/devices/" + bus);
    removeTree("/sys/class/i2c-dev/" + bus);
    removeTree("/dev/" + bus);
}

void FakeMachine::removeGpioChip(int number) {
    const std::string name = "gpiochip" + std::to_string(number);
    if (const auto chip = realPath("/sys/bus/gpio/devices/" + name)) {
        removeTree(*chip);
    }
    removeTree("/sys/bus/gpio/devices/" + name);
    removeTree("/dev/" + name);
}

// Binds the bridge to the number, where ioctl, read and write look it up by the number in
// /dev/hidrawN.
std::string FakeMachine::addHidraw(int number, const std::string &hidDevice,
                                   std::shared_ptr<FakeHidBridge> bridge) {
    const std::string name = "hidraw" + std::to_string(number);
    const std::string node = hidDevice + "/hidraw/" + name;
    writeFile(node + "/dev", std::to_string(kHidrawMajor) + ":" + std::to_string(number) + "\n");
    makeLink(node + "/device", hidDevice);
    makeLink("/sys/class/hidraw/" + name, node);
    writeFile("/dev/" + name, "");
    hidraw[number] = std::move(bridge);
    return node;
}

// Erasing the map entry makes read, write and ioctl on descriptors that are still open fail with
// EIO, ENODEV and ENODEV. A bridge that a running call has already fetched stays alive through its
// shared_ptr.
void FakeMachine::removeHidraw(int number) {
    const std::string name = "hidraw" + std::to_string(number);
    if (const auto node = realPath("/sys/class/hidraw/" + name)) {
        removeTree(*node);
    }
    removeTree("/sys/class/hidraw/" + name);
    removeTree("/dev/" + name);
    std::lock_guard lock(mutex_);
    hidraw.erase(number);
}

// Placeholders are descriptors closed in place; openFds leaves them out and placeholderFds lists
// only them.
std::set<int> FakeMachine::openFds() const {
    std::lock_guard lock(mutex_);
    std::set<int> fds;
    for (const auto &[fd, node] : nodes_) {
        if (node.kind != Node::Kind::Placeholder) {
            fds.insert(fd);
        }
    }
    return fds;
}

std::set<int> FakeMachine::placeholderFds() const {
    std::lock_guard lock(mutex_);
    std::set<int> fds;
    for (const auto &[fd, node] : nodes_) {
        if (node.kind == Node::Kind::Placeholder) {
            fds.insert(fd);
        }
    }
    return fds;
}

// Numbers a path from nextInode_ the first time it is seen, and the path keeps that number until
// forgetInodes drops it.
ino_t FakeMachine::inodeOf(const std::string &path) {
    std::lock_guard lock(mutex_);
    const auto [entry, made] = inodes_.try_emplace(path, nextInode_);
    if (made) {
        ++nextInode_;
    }
    return entry->second;
}

// Drops the path and everything under it. Testing the prefix with a trailing slash keeps
// /dev/i2c-1 from also dropping /dev/i2c-10.
void FakeMachine::forgetInodes(const std::string &path) {
    std::lock_guard lock(mutex_);
    std::erase_if(inodes_, [&path](const auto &entry) {
        return entry.first == path || entry.first.rfind(path + "/", 0) == 0;
    });
}

// Queues the event under the next sequence number and waits up to five seconds for the watcher to
// have taken it and be back in wait(). It returns false on timeout, so a test can tell whether the
// watcher got through the event.
bool FakeMachine::deliver(const quillon_linux::DeviceEvent &event) {
    EventQueue &q = *events_;
    std::unique_lock lock(q.mutex);
    q.queue.push_back(event);
    const unsigned number = ++q.pushed;
    q.changed.notify_all();
    return q.changed.wait_for(lock, std::chrono::seconds(5),
                              [&q, number] { return q.waiting && q.readyAfter >= number; });
}

// True while at least one event source made by watchDevices is alive.
bool FakeMachine::watching() const {
    std::lock_guard lock(events_->mutex);
    return events_->sources > 0;
}

std::unique_ptr<quillon_linux::DeviceEvents> FakeMachine::watchDevices() {
    return std::make_unique<FakeDeviceEvents>(events_);
}

// Returns an empty string for a descriptor that is not open.
std::string FakeMachine::fdPath(int fd) const {
    std::lock_guard lock(mutex_);
    const auto found = nodes_.find(fd);
    return found == nodes_.end() ? std::string() : found->second.path;
}

std::string FakeMachine::log() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const std::string &message : messages) {
        text += message + "\n";
    }
    return text;
}

int FakeMachine::countMessages(const std::string &part) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const std::string &message : messages) {
        count += message.find(part) != std::string::npos ? 1 : 0;
    }
    return count;
}

// The level is ignored, and every message is kept in order for log() and countMessages.
void FakeMachine::log(int, const std::string &message) {
    std::lock_guard lock(mutex_);
    messages.push_back(message);
}

int FakeMachine::countFilesRead(const std::string &path) const {
    return static_cast<int>(std::count(filesRead.begin(), filesRead.end(), path));
}

// Counts the call in seamCalls and defers to PosixSystem; realPath and listDirectory below work
// the same way.
std::optional<std::string> FakeMachine::readLink(const std::string &path) {
    ++seamCalls;
    return PosixSystem::readLink(path);
}

std::optional<std::string> FakeMachine::realPath(const std::string &path) {
    ++seamCalls;
    return PosixSystem::realPath(path);
}

std::vector<std::string> FakeMachine::listDirectory(const std::string &path) {
    ++seamCalls;
    return PosixSystem::listDirectory(path);
}

// Each entry's inode comes from inodeOf on the joined path, so the numbers match status() and
// change after forgetInodes.
std::vector<quillon_linux::DirectoryEntry> FakeMachine::listEntries(const std::string &path) {
    ++seamCalls;
    std::vector<quillon_linux::DirectoryEntry> entries;
    for (const std::string &name : PosixSystem::listDirectory(path)) {
        entries.push_back({name, inodeOf(path + "/" + name)});
    }
    return entries;
}

// The path is recorded before readErrors is checked, so a read that fails still counts in
// countFilesRead.
std::optional<std::string> FakeMachine::readFile(const std::string &path) {
    ++seamCalls;
    filesRead.push_back(path);
    const auto error = readErrors.find(path);
    if (error != readErrors.end()) {
        errno = error->second;
        return std::nullopt;
    }
    return PosixSystem::readFile(path);
}

int FakeMachine::access(const std::string &path, int mode) {
    ++seamCalls;
    const auto error = accessErrors.find(path);
    if (error != accessErrors.end()) {
        errno = error->second;
        return -1;
    }
    return PosixSystem::access(path, mode);
}

// Reads only environmentVariables, never the process environment, and does not count as a seam
// call.
std::optional<std::string> FakeMachine::environment(const std::string &name) {
    const auto found = environmentVariables.find(name);
    return found == environmentVariables.end() ? std::nullopt
                                               : std::optional<std::string>(found->second);
}

// An entry in statusOverrides is returned as it is. Otherwise the inode is replaced by the fake
// number of the resolved path, so a link and its target report the same inode.
std::optional<quillon_linux::FileStatus> FakeMachine::status(const std::string &path) {
    ++seamCalls;
    const auto found = statusOverrides.find(path);
    if (found != statusOverrides.end()) {
        return found->second;
    }
    auto result = PosixSystem::status(path);
    if (result) {
        result->inode = inodeOf(PosixSystem::realPath(path).value_or(path));
    }
    return result;
}

// Only the three device prefixes become fake nodes, and any other path is opened through
// PosixSystem. opened records each device attempt before the injected-error and missing-file
// checks.
int FakeMachine::open(const std::string &path, int flags) {
    ++seamCalls;
    const bool i2cNode = path.rfind("/dev/i2c-", 0) == 0;
    const bool chipNode = path.rfind("/dev/gpiochip", 0) == 0;
    const bool hidNode = path.rfind("/dev/hidraw", 0) == 0;
    if (!i2cNode && !chipNode && !hidNode) {
        return PosixSystem::open(path, flags);
    }
    opened.emplace_back(path, flags);
    const auto error = openErrors.find(path);
    if (error != openErrors.end()) {
        errno = error->second;
        return -1;
    }
    // The /dev file made by the add methods must still exist, so removing a device makes later
    // opens fail with ENOENT.
    if (!exists(path)) {
        errno = ENOENT;
        return -1;
    }
    if (duringOpen) {
        duringOpen(path);
    }
    // The number is parsed from after the prefix, which is 9 characters for /dev/i2c-, 11 for
    // /dev/hidraw and 13 for /dev/gpiochip; /dev/hidraw2 gives 2.
    Node node{i2cNode   ? Node::Kind::I2c
              : hidNode ? Node::Kind::Hid
                        : Node::Kind::Chip,
              std::stoi(path.substr(i2cNode   ? 9
                                    : hidNode ? 11
                                              : 13)),
              path,
              {}};
    std::lock_guard lock(mutex_);
    // Descriptors come from nextFd_ and are never handed out twice.
    const int fd = nextFd_++;
    nodes_[fd] = node;
    return fd;
}

// fstatOverrides are looked up by the node's path. Otherwise the node is a character device with
// mode 0660, a major fixed per kind and its own number as the minor.
std::optional<quillon_linux::FileStatus> FakeMachine::fstat(int fd) {
    ++seamCalls;
    std::lock_guard lock(mutex_);
    const auto found = nodes_.find(fd);
    if (found == nodes_.end()) {
        errno = EBADF;
        return std::nullopt;
    }
    const Node &node = found->second;
    const auto special = fstatOverrides.find(node.path);
    if (special != fstatOverrides.end()) {
        return special->second;
    }
    const unsigned major = node.kind == Node::Kind::I2c   ? 89
                           : node.kind == Node::Kind::Hid ? kHidrawMajor
                                                          : 254;
    return quillon_linux::FileStatus{S_IFCHR | 0660, 0, 0,
                                     makedev(major, static_cast<unsigned>(node.number))};
}

int FakeMachine::close(int fd) {
    ++seamCalls;
    std::lock_guard lock(mutex_);
    if (nodes_.erase(fd) == 0) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

// The descriptor stays in nodes_ but becomes a placeholder on /dev/null, so later calls on it act
// as on /dev/null instead of failing with EBADF.
int FakeMachine::closeInPlace(int fd) {
    ++seamCalls;
    std::lock_guard lock(mutex_);
    const auto found = nodes_.find(fd);
    if (found == nodes_.end()) {
        errno = EBADF;
        return -1;
    }
    found->second = Node{Node::Kind::Placeholder, -1, "/dev/null", {}};
    return 0;
}

int FakeMachine::ioctl(int fd, unsigned long request, void *argument) {
    ++seamCalls;
    Node node{};
    {
        std::lock_guard lock(mutex_);
        const auto found = nodes_.find(fd);
        if (found == nodes_.end()) {
            errno = EBADF;
            return -1;
        }
        node = found->second; // a copy: the node may be let go of while the call runs
    }
    if (node.kind == Node::Kind::Placeholder) {
        errno = ENOTTY; // /dev/null
        return -1;
    }
    if (node.kind == Node::Kind::Hid) {
        return hidIoctl(node, request, argument);
    }
    // Both Chip and Lines nodes go to gpioIoctl, which tells them apart by kind.
    return node.kind == Node::Kind::I2c ? i2cIoctl(node, request, argument)
                                        : gpioIoctl(node, request, argument);
}

// The bridge is looked up on every call, so once removeHidraw has run the call fails with ENODEV.
int FakeMachine::hidIoctl(Node &node, unsigned long request, void *argument) {
    const auto found = hidraw.find(node.number);
    if (found == hidraw.end() || !found->second) {
        errno = ENODEV;
        return -1;
    }
    FakeHidBridge &bridge = *found->second;
    if (request == HIDIOCGRAWINFO) {
        auto *info = static_cast<hidraw_devinfo *>(argument);
        info->bustype = 3;
        info->vendor = static_cast<__s16>(bridge.vendor);
        info->product = static_cast<__s16>(bridge.product);
        return 0;
    }
    // Feature requests carry the buffer length in their size field; a 9-byte get matches
    // HIDIOCGFEATURE(9), and the bridge sees a 9-byte span.
    const std::size_t size = _IOC_SIZE(request);
    auto *bytes = static_cast<uint8_t *>(argument);
    if (request == HIDIOCGFEATURE(size)) {
        return bridge.getFeature({bytes, size});
    }
    if (request == HIDIOCSFEATURE(size)) {
        return bridge.setFeature({bytes, size});
    }
    errno = ENOTTY;
    return -1;
}

bool FakeMachine::isOpen(int fd) const {
    std::lock_guard lock(mutex_);
    if (nodes_.contains(fd)) {
        return true;
    }
    errno = EBADF;
    return false;
}

// Reports the node's kind through kind, using Placeholder also for an unknown descriptor. It
// returns the bridge only for a hidraw node whose bridge is still registered.
std::shared_ptr<FakeHidBridge> FakeMachine::hidBehind(int fd, Node::Kind &kind) {
    std::lock_guard lock(mutex_);
    const auto found = nodes_.find(fd);
    if (found == nodes_.end()) {
        errno = EBADF;
        kind = Node::Kind::Placeholder;
        return nullptr;
    }
    kind = found->second.kind;
    const auto bridge = hidraw.find(found->second.number);
    return kind == Node::Kind::Hid && bridge != hidraw.end() ? bridge->second : nullptr;
}

// A Placeholder kind covers both a descriptor closed in place, which reads as end of file, and an
// unknown one, for which isOpen sets EBADF.
ssize_t FakeMachine::read(int fd, void *buffer, std::size_t size) {
    ++seamCalls;
    Node::Kind kind;
    const auto bridge = hidBehind(fd, kind);
    if (kind == Node::Kind::Placeholder) {
        return isOpen(fd) ? 0 : -1; // /dev/null
    }
    if (!bridge) {
        errno = EIO; // hidraw, once its device has gone
        return -1;
    }
    const int got =
        bridge->readReport({static_cast<uint8_t *>(buffer), size}, std::chrono::milliseconds(0));
    // The zero timeout leaves the bridge's clock alone, and an empty queue reads as EAGAIN.
    if (got == 0) {
        errno = EAGAIN;
        return -1;
    }
    return got;
}

// A placeholder accepts every byte; an I2C or GPIO node, or a hidraw node whose bridge has been
// removed, gives ENODEV.
ssize_t FakeMachine::write(int fd, const void *buffer, std::size_t size) {
    ++seamCalls;
    Node::Kind kind;
    const auto bridge = hidBehind(fd, kind);
    if (kind == Node::Kind::Placeholder) {
        return isOpen(fd) ? static_cast<ssize_t>(size) : -1;
    }
    if (!bridge) {
        errno = ENODEV;
        return -1;
    }
    return bridge->writeReport({static_cast<const uint8_t *>(buffer), size});
}

// When nothing is queued, the machine's own now_ moves by the whole timeout, not the bridge's
// clock, and 0 is returned; 1 means an input report is waiting.
int FakeMachine::waitReadable(int fd, std::chrono::milliseconds timeout) {
    ++seamCalls;
    Node::Kind kind;
    const auto bridge = hidBehind(fd, kind);
    if (kind == Node::Kind::Placeholder) {
        return isOpen(fd) ? 1 : -1;
    }
    if (!bridge || bridge->deviceError != 0) {
        errno = ENODEV;
        return -1;
    }
    if (bridge->inputs.empty()) {
        now_ += timeout;
        return 0;
    }
    return 1;
}

// Every request is recorded before any injected error, so tests also see the attempts that failed.
// A bus number that was never added gets a default entry here.
int FakeMachine::i2cIoctl(Node &node, unsigned long request, void *argument) {
    I2cBus &bus = i2c[node.number];
    I2cCall call;
    call.bus = node.number;
    call.request = request;
    switch (request) {
    case I2C_FUNCS:
        record(call);
        // duringFuncs runs before funcsError is checked, so it can make this very call fail.
        if (bus.duringFuncs) {
            bus.duringFuncs();
        }
        if (bus.funcsError != 0) {
            errno = bus.funcsError;
            return -1;
        }
        *static_cast<unsigned long *>(argument) = bus.functions;
        return 0;
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE: {
        call.argument = reinterpret_cast<unsigned long>(argument);
        record(call);
        // Addresses above 0x7F are refused. Only I2C_SLAVE checks busy and gives EBUSY;
        // I2C_SLAVE_FORCE passes over it.
        if (call.argument > 0x7F) {
            errno = EINVAL;
            return -1;
        }
        if (request == I2C_SLAVE && bus.busy.contains(static_cast<int>(call.argument))) {
            errno = EBUSY;
            return -1;
        }
        return 0;
    }
    case I2C_RDWR: {
        auto *data = static_cast<i2c_rdwr_ioctl_data *>(argument);
        call.nmsgs = static_cast<int>(data->nmsgs);
        for (unsigned i = 0; i < data->nmsgs; ++i) {
            const i2c_msg &msg = data->msgs[i];
            // Written bytes are copied into the record; for a read only the address, flags and
            // length are kept, because its buffer holds nothing yet.
            Message copy{msg.addr, msg.flags, msg.len, {}};
            if (!(msg.flags & I2C_M_RD)) {
                copy.bytes.assign(msg.buf, msg.buf + msg.len);
            }
            call.messages.push_back(copy);
        }
        record(call);
        if (bus.duringTransfer) {
            bus.duringTransfer();
        }
        if (bus.transferError != 0) {
            errno = bus.transferError;
            return -1;
        }
        // Messages run in order against one shared memory: a write fills it from the start and a
        // read returns its start, each capped at 65 bytes. An absent address stops the call with
        // ENXIO, after earlier messages have already taken effect.
        for (unsigned i = 0; i < data->nmsgs; ++i) {
            i2c_msg &msg = data->msgs[i];
            if (!bus.present.contains(msg.addr)) {
                errno = ENXIO;
                return -1;
            }
            if (msg.flags & I2C_M_RD) {
                std::memcpy(msg.buf, bus.memory.data(), std::min<std::size_t>(msg.len, 65));
            } else {
                std::memcpy(bus.memory.data(), msg.buf, std::min<std::size_t>(msg.len, 65));
            }
        }
        // The call returns bus.transferResult, whatever the number of messages.
        return bus.transferResult;
    }
    default:
        record(call);
        errno = ENOTTY;
        return -1;
    }
}

// Chip nodes answer chip info and line requests. Lines nodes, which a line request makes, answer
// set values, set config and get values. Any other pairing gives ENOTTY.
int FakeMachine::gpioIoctl(Node &node, unsigned long request, void *argument) {
    GpioChip &chip = gpio[node.number];
    if (node.kind == Node::Kind::Chip && request == GPIO_GET_CHIPINFO_IOCTL) {
        auto *info = static_cast<gpiochip_info *>(argument);
        std::memset(info, 0, sizeof *info);
        std::snprintf(info->name, sizeof info->name, "gpiochip%d", node.number);
        std::snprintf(info->label, sizeof info->label, "%s", chip.label.c_str());
        info->lines = chip.lines;
        return 0;
    }
    if (node.kind == Node::Kind::Chip && request == GPIO_V2_GET_LINE_IOCTL) {
        auto *lineRequest = static_cast<gpio_v2_line_request *>(argument);
        // The request is recorded before any check, so requests that fail are kept too.
        lineRequests.push_back(*lineRequest);
        if (chip.requestError != 0) {
            errno = chip.requestError;
            return -1;
        }
        if (lineRequest->num_lines == 0 || lineRequest->num_lines > GPIO_V2_LINES_MAX) {
            errno = EINVAL;
            return -1;
        }
        // The Lines node shares the chip's number and keeps its offsets in request order, which is
        // the bit order of every later value mask.
        Node lines{Node::Kind::Lines, node.number, node.path + " lines", {}};
        for (unsigned i = 0; i < lineRequest->num_lines; ++i) {
            const unsigned offset = lineRequest->offsets[i];
            // An offset beyond the chip fails the whole request before any direction is applied.
            if (offset >= chip.lines) {
                errno = EINVAL;
                return -1;
            }
            lines.offsets.push_back(offset);
        }
        applyLineConfig(chip, lines.offsets, lineRequest->config);
        std::lock_guard lock(mutex_);
        // The line descriptor comes from the same counter as opened files and is returned in the
        // request's fd field.
        const int fd = nextFd_++;
        nodes_[fd] = lines;
        lineRequest->fd = fd;
        return 0;
    }
    if (node.kind == Node::Kind::Lines && request == GPIO_V2_LINE_SET_VALUES_IOCTL) {
        auto *values = static_cast<gpio_v2_line_values *>(argument);
        setValues.push_back(*values);
        // Every masked line is checked before any is changed, so one input line in the mask leaves
        // all levels as they were.
        for (std::size_t i = 0; i < node.offsets.size(); ++i) {
            const uint64_t bit = 1ull << node.offsets[i];
            if ((values->mask >> i) & 1) {
                if (!(chip.outputs & bit)) {
                    errno = EPERM; // the kernel sets output lines only
                    return -1;
                }
            }
        }
        for (std::size_t i = 0; i < node.offsets.size(); ++i) {
            const uint64_t bit = 1ull << node.offsets[i];
            if ((values->mask >> i) & 1) {
                chip.driven = (values->bits >> i) & 1 ? chip.driven | bit : chip.driven & ~bit;
            }
        }
        return 0;
    }
    if (node.kind == Node::Kind::Lines && request == GPIO_V2_LINE_SET_CONFIG_IOCTL) {
        auto *config = static_cast<gpio_v2_line_config *>(argument);
        lineConfigs.push_back(*config);
        if (chip.setConfigError != 0) {
            errno = chip.setConfigError;
            return -1;
        }
        applyLineConfig(chip, node.offsets, *config);
        return 0;
    }
    if (node.kind == Node::Kind::Lines && request == GPIO_V2_LINE_GET_VALUES_IOCTL) {
        auto *values = static_cast<gpio_v2_line_values *>(argument);
        values->bits = 0;
        for (std::size_t i = 0; i < node.offsets.size(); ++i) {
            const uint64_t bit = 1ull << node.offsets[i];
            const bool level = chip.outputs & bit ? chip.driven & bit : chip.levels & bit;
            if (((values->mask >> i) & 1) && level) {
                values->bits |= 1ull << i;
            }
        }
        return 0;
    }
    errno = ENOTTY;
    return -1;
}
