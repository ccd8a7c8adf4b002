#include "library.h"
#include "copy_text.h"
#include "hid_port.h"
#include "library_rules.h"
#include "permissions.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/i2c-dev.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <syslog.h>
#include <unistd.h>

namespace quillon_linux {

namespace {

using quillon::byteCount;
using quillon::isOurName;
using quillon::kFailed;
constexpr uint8_t kLastAddress = 0x7F;
constexpr unsigned kI2cDevMajor = 89; // the character devices of i2c-dev
// How long the watcher waits at most before it looks whether it must stop;
// it is woken at once for that, so this only bounds a lost wake-up.
constexpr std::chrono::seconds kWatchCycle{1};

std::string hex(unsigned long value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*lX", digits, value);
    return text;
}

std::string errnoName(int error) {
    switch (error) {
    case ENXIO:
        return "ENXIO";
    case EREMOTEIO:
        return "EREMOTEIO";
    case EIO:
        return "EIO";
    case ETIMEDOUT:
        return "ETIMEDOUT";
    case EAGAIN:
        return "EAGAIN";
    case EOPNOTSUPP:
        return "EOPNOTSUPP";
    case EMSGSIZE:
        return "EMSGSIZE";
    case EINVAL:
        return "EINVAL";
    case ENODEV:
        return "ENODEV";
    case ESHUTDOWN:
        return "ESHUTDOWN";
    case EBUSY:
        return "EBUSY";
    case EACCES:
        return "EACCES";
    case EPERM:
        return "EPERM";
    case ENOENT:
        return "ENOENT";
    case EPROTO:
        return "EPROTO";
    default:
        return "errno " + std::to_string(error);
    }
}

using quillon::copyText;

// What QUIL_GetSerialId answers and QUIL_OpenDeviceBySerialId takes: a
// bridge's USB serial number, or "port:" and its port without one; a bus the
// engineer named, its name as written ("/dev/i2c-1"), so that it is opened
// by that name whatever instance the bridges plugged in beside it leave it.
std::string serialText(const Bus &bus) {
    if (bus.identity.kind == BridgeIdentity::Kind::Named) {
        return bus.identity.name;
    }
    return bus.identity.serial.empty() ? "port:" + bus.identity.port : bus.identity.serial;
}

// Whether `serial` opens `bus`: its serial text, and for a named bus also
// "port:" and the directory of its device, which QUIL_GetSerialId answered
// for it before.
bool hasSerial(const Bus &bus, const std::string &serial) {
    return serialText(bus) == serial || (bus.identity.kind == BridgeIdentity::Kind::Named &&
                                         "port:" + bus.identity.port == serial);
}

std::string infoText(const Bus &bus) {
    std::string text = bus.label() + ", " + bus.identity.describe();
    if (!bus.usbProduct.empty()) {
        text += ", \"" + bus.usbProduct + "\"";
    }
    if (bus.hidFamily && !bus.hidraw.empty()) {
        const unsigned lines = bus.hidFamily->gpioLines;
        text +=
            lines == 0 ? ", no GPIO" : ", GPIO " + std::to_string(lines) + " lines by HID reports";
    } else {
        text += bus.gpioChip.empty() ? ", no GPIO" : ", GPIO " + bus.gpioChip;
    }
    return text;
}

std::string clientName(int bus, uint8_t address) {
    char text[32];
    std::snprintf(text, sizeof text, "%d-%04x", bus, address);
    return text;
}

} // namespace

i2c_msg transferMessage(uint8_t address, bool isRead, uint16_t count, uint8_t *buffer) {
    i2c_msg message;
    std::memset(&message, 0, sizeof message);
    message.addr = address;
    message.flags = isRead ? I2C_M_RD : 0;
    message.len = count;
    message.buf = buffer;
    return message;
}

std::string transferErrorText(int error) {
    switch (error) {
    case ENXIO:
    case EREMOTEIO:
        return "no acknowledge: nothing answers at that address (is the board connected and "
               "powered?)";
    case EIO:
        return "I/O error (some bridges report a missing acknowledge this way)";
    case ETIMEDOUT:
        return "timed out (no acknowledge, or a device holds the bus low)";
    case EAGAIN:
        return "bus busy or arbitration lost";
    case EOPNOTSUPP:
    case EMSGSIZE:
    case EINVAL:
        return "the bridge's driver refused the transfer (too long, or not supported by it)";
    case ENODEV:
    case ESHUTDOWN:
        return "the bridge has gone";
    default:
        return std::strerror(error);
    }
}

Library::Library(System &system) : system_(system), diagnostics_(system) {}

Library::~Library() {
    stopWatching();
    for (auto &[handle, bridge] : handles_) {
        std::lock_guard hold(bridge->mutex);
        release(*bridge);
    }
}

Library::MachineState Library::machineState() {
    // The class and bus entries are links into the device tree: where a link
    // leads changes when another device takes a freed number (a HID device's
    // name carries a sequence number, a USB device its port). Another unit
    // on the same port of a bridge whose bus hangs right under its USB
    // interface (i2c-tiny-usb, DLN-2, ...) keeps even that: same number, same
    // path. The entries' inodes tell it, because the kernel makes them anew
    // each time a device is added.
    const auto names = [this](const std::string &dir) {
        std::vector<std::string> entries;
        for (const DirectoryEntry &entry : system_.listEntries(dir)) {
            entries.push_back(entry.name + " " + std::to_string(entry.inode));
        }
        return entries;
    };
    const auto links = [this](const std::string &dir) {
        std::vector<std::string> targets;
        for (const DirectoryEntry &entry : system_.listEntries(dir)) {
            targets.push_back(entry.name + " " + std::to_string(entry.inode) + " " +
                              system_.readLink(dir + "/" + entry.name).value_or(""));
        }
        return targets;
    };
    return {names("/sys/bus/i2c/devices"), links("/sys/class/i2c-dev"),
            links("/sys/bus/gpio/devices"), links("/sys/class/hidraw")};
}

const BusScan &Library::scan() {
    // The state is read before the scan, so that a change while scanning
    // shows at the next call.
    MachineState now = machineState();
    if (!scan_ || now != scanState_) {
        scan_ = scanBuses(system_);
        instances_.assign(*scan_);
        scanState_ = std::move(now);
    }
    explain(*scan_);
    return *scan_;
}

void Library::explain(const BusScan &found) {
    for (const Bus &bus : found.buses) {
        if (!bus.bridge) {
            diagnostics_.once(
                "excluded:" + bus.adapterPath + ":" + bus.name, LOG_NOTICE,
                bus.label() + " is not a bench bridge and is never opened: " + bus.excludedBecause);
        }
    }
    // A bus named in vain is said, never passed over.
    if (!found.named.problem.empty()) {
        diagnostics_.limited("named-file", LOG_WARNING, found.named.problem);
    }
    for (const BusName &name : found.named.names) {
        const std::string unused = unusedNameText(name);
        if (!unused.empty()) {
            diagnostics_.limited("named:" + name.where() + ":" + name.text, LOG_WARNING, unused);
        }
    }
    const bool i2cBuses = std::any_of(found.buses.begin(), found.buses.end(),
                                      [](const Bus &bus) { return bus.hidraw.empty(); });
    if (!found.i2cDev && i2cBuses) {
        diagnostics_.limited("i2c-dev", LOG_ERR,
                             "the i2c-dev module is not loaded, so no I2C bus has a /dev/i2c-N "
                             "node: load it with `sudo modprobe i2c-dev`, and at every boot with "
                             "`echo i2c-dev | sudo tee /etc/modules-load.d/i2c-dev.conf`");
    }
    if (!found.bridges.empty()) {
        return;
    }
    std::string text = "no USB I2C bridge found: ";
    if (found.buses.empty()) {
        text += found.i2cCore ? "the kernel has no I2C bus at all"
                              : "the kernel has no I2C support loaded (no /sys/bus/i2c)";
        text += ". Plug in a USB-to-I2C bridge; its kernel driver (hid-cp2112, hid-mcp2221, "
                "hid-ft260, i2c-tiny-usb, i2c-dln2, ...) creates the bus";
        if (!found.i2cDev) {
            text += ", and the i2c-dev module (`sudo modprobe i2c-dev`) gives it /dev/i2c-N";
        }
    } else {
        text += std::to_string(found.buses.size()) +
                " I2C bus(es), none on a USB-to-I2C bridge. Is the bridge plugged in and its "
                "driver loaded (`lsusb`, `dmesg`)?";
    }
    diagnostics_.limited("no-bridge", LOG_WARNING, text + "; `quillon-list` explains each bus");
}

void Library::explainOpenError(const Bus &bus, int error) {
    const std::string node = bus.nodePath();
    std::string text = bus.label() + ": cannot open " + node + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM) {
        text += " " + (bus.namedIn.empty() ? permissionAdvice(system_, node)
                                           : namedBusPermissionAdvice(system_, node));
    } else if (error == ENOENT && !bus.hidraw.empty()) {
        text += ". The kernel has the HID device but /dev has no node for it: is /dev a "
                "devtmpfs?";
    } else if (error == ENOENT) {
        text += ". The kernel has the bus but /dev has no node for it: is /dev a devtmpfs, "
                "and is the i2c-dev module loaded (`sudo modprobe i2c-dev`)?";
    } else if (error == ENODEV || error == ENXIO) {
        text += ". The bridge has just gone";
    }
    diagnostics_.limited("open:" + node + ":" + std::to_string(error), LOG_ERR, text);
}

// The node opened is the bus that was chosen. Between the scan and the open
// the bridge can go and another adapter take its number (a display's DP-MST
// AUX channel, say), so /dev/i2c-N must be i2c-dev's character device N and
// the adapter behind that number must still be the chosen one. The open
// descriptor keeps the adapter from going away, so a match holds for as long
// as the node stays open.
bool Library::isChosenBus(const Bus &bus, int fd) {
    const std::string node = bus.nodePath();
    const auto info = system_.fstat(fd);
    const int error = errno;
    std::string wrong;
    if (!bus.hidraw.empty()) {
        wrong = notChosenHidNode(bus, fd);
    } else if (!info) {
        wrong = std::string("cannot look at the open node (fstat): ") + std::strerror(error);
    } else if (!S_ISCHR(info->mode) || major(info->device) != kI2cDevMajor ||
               minor(info->device) != static_cast<unsigned>(bus.number)) {
        wrong = "it is not the i2c-dev character device " + std::to_string(kI2cDevMajor) + ":" +
                std::to_string(bus.number);
    } else {
        const auto adapter =
            system_.realPath("/sys/class/i2c-dev/i2c-" + std::to_string(bus.number) + "/device");
        if (adapter != bus.adapterPath) {
            wrong = "bus " + std::to_string(bus.number) + " is now " +
                    (adapter ? *adapter : std::string("gone")) + ", not " + bus.adapterPath;
        }
    }
    // Another unit plugged into the same port gets the same sysfs path and
    // often the freed bus number: only the USB device's serial number and
    // its address on the bus (devnum, new at each enumeration) tell it from
    // the unit that was chosen.
    if (wrong.empty() && bus.identity.kind == BridgeIdentity::Kind::Usb &&
        !bus.bridgePath.empty()) {
        const auto now = [this, &bus](const char *file) {
            std::string text = system_.readFile(bus.bridgePath + "/" + file).value_or("");
            while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
                text.pop_back();
            }
            return text;
        };
        const std::string serial = now("serial");
        const std::string devnum = now("devnum");
        if (serial != bus.identity.serial || devnum != bus.usbDevnum) {
            wrong = "the USB device on port " + bus.identity.port +
                    " is another unit now (serial \"" + serial + "\", device " + devnum +
                    "), not the one chosen (serial \"" + bus.identity.serial + "\", device " +
                    bus.usbDevnum + ")";
        }
    }
    // The same holds for any adapter: its sysfs directory is made anew each
    // time it is added.
    if (wrong.empty() && !adapterPresent(bus)) {
        wrong = bus.hidraw.empty() ? "bus " + std::to_string(bus.number) + " is a new adapter at " +
                                         bus.adapterPath + ", added again since the scan"
                                   : bus.hidraw + " is a new HID node at " + bus.adapterPath +
                                         ", added again since the scan";
    }
    if (wrong.empty()) {
        return true;
    }
    diagnostics_.limited("identity:" + node, LOG_WARNING,
                         bus.label() + ": " + node + " was closed again without use: " + wrong +
                             " (the bridge went while it was being opened)");
    return false;
}

// /dev/hidrawN must be the hidraw character device N (its major and minor
// from sysfs), the node's sysfs entry the one chosen, and the device behind
// it of the bridge's vendor and product.
std::string Library::notChosenHidNode(const Bus &bus, int fd) {
    const auto info = system_.fstat(fd);
    const int error = errno;
    if (!info) {
        return std::string("cannot look at the open node (fstat): ") + std::strerror(error);
    }
    const std::string classDir = "/sys/class/hidraw/" + bus.hidraw;
    const std::string numbers = system_.readFile(classDir + "/dev").value_or("");
    unsigned devMajor = 0;
    unsigned devMinor = 0;
    if (std::sscanf(numbers.c_str(), "%u:%u", &devMajor, &devMinor) != 2 || !S_ISCHR(info->mode) ||
        info->device != makedev(devMajor, devMinor)) {
        return "it is not the character device of " + bus.hidraw + " (" +
               (numbers.empty() ? std::string("gone from sysfs") : "sysfs says " + numbers) + ")";
    }
    const auto node = system_.realPath(classDir);
    if (node != bus.adapterPath) {
        return bus.hidraw + " is now " + (node ? *node : std::string("gone")) + ", not " +
               bus.adapterPath;
    }
    hidraw_devinfo device{};
    if (system_.ioctl(fd, HIDIOCGRAWINFO, &device) < 0) {
        return std::string("cannot ask the node which device it is (HIDIOCGRAWINFO): ") +
               std::strerror(errno);
    }
    char id[16];
    std::snprintf(id, sizeof id, "%04x:%04x", static_cast<unsigned>(device.vendor) & 0xFFFF,
                  static_cast<unsigned>(device.product) & 0xFFFF);
    if (bus.identity.vendor + ":" + bus.identity.product != id) {
        return std::string("the device behind it is USB ") + id + ", not " + bus.identity.vendor +
               ":" + bus.identity.product;
    }
    return {};
}

bool Library::capable(OpenBridge &bridge) {
    const Bus &bus = bridge.bus;
    if (bridge.hid) {
        const HidResult started = bridge.hid->start();
        if (started) {
            return true;
        }
        diagnostics_.limited("start:" + bus.nodePath(), LOG_ERR,
                             bus.label() + ": the " + std::string(bus.hidFamily->chip) +
                                 " does not answer on " + bus.nodePath() + ": " +
                                 transferErrorText(started.error) + " (" +
                                 errnoName(started.error) +
                                 (started.detail.empty() ? "" : ", " + started.detail) + ")");
        return false;
    }
    unsigned long functions = 0;
    if (system_.ioctl(bridge.fd, I2C_FUNCS, &functions) < 0) {
        const int error = errno;
        diagnostics_.limited("funcs:" + bus.nodePath(), LOG_ERR,
                             bus.label() + ": cannot ask the bridge what it can do (I2C_FUNCS): " +
                                 std::strerror(error));
        return false;
    }
    if ((functions & I2C_FUNC_I2C) == 0) {
        diagnostics_.limited("funcs:" + bus.nodePath(), LOG_ERR,
                             bus.label() +
                                 (bus.identity.kind == BridgeIdentity::Kind::Named
                                      ? ": the bus does not do plain I2C transfers, only "
                                        "SMBus commands (functionality "
                                      : ": the bridge does not do plain I2C transfers, only "
                                        "SMBus commands (functionality ") +
                                 hex(functions, 8) + "); it cannot talk to the chip");
        return false;
    }
    return true;
}

int32_t Library::openBus(const Bus &bus) {
    if (!bus.charDevice) {
        diagnostics_.limited("no-node:" + bus.nodePath(), LOG_ERR,
                             bus.label() + " is a bench bridge (" + bus.identity.describe() +
                                 ") but has no " + bus.nodePath() +
                                 ": the i2c-dev module is not loaded; load it with `sudo "
                                 "modprobe i2c-dev`");
        return kFailed;
    }
    // A HID node is read with a timeout: a report at a time, never blocking.
    const int fd =
        system_.open(bus.nodePath(), O_RDWR | O_CLOEXEC | (bus.hidraw.empty() ? 0 : O_NONBLOCK));
    if (fd < 0) {
        explainOpenError(bus, errno);
        return kFailed;
    }
    if (!isChosenBus(bus, fd)) {
        system_.close(fd);
        std::lock_guard lock(mutex_);
        scan_.reset(); // the machine changed under the scan
        return kFailed;
    }

    auto bridge = std::make_shared<OpenBridge>();
    bridge->instance = bus.instance;
    bridge->bus = bus;
    bridge->fd = fd;
    if (bus.hidFamily) {
        bridge->hidDevice = std::make_unique<HidrawDevice>(system_, bridge->fd);
        bridge->hid = makeHidBridge(bus.hidFamily->family, *bridge->hidDevice);
        bridge->port = std::make_unique<HidPort>(*bridge->hid, diagnostics_, bus.label());
    } else {
        bridge->port = std::make_unique<GpioPort>(system_, diagnostics_, bus.gpioChip,
                                                  bus.gpioChipPath, bus.label());
    }
    {
        // The watcher sees the node from now on: a bridge that goes while
        // I2C_FUNCS is asked is let go of like an open handle's.
        std::lock_guard lock(mutex_);
        opening_.push_back(bridge);
        startWatching();
    }
    bool capable = false;
    {
        std::lock_guard hold(bridge->mutex);
        // A bridge the watcher has said gone meanwhile is not asked.
        capable = !bridge->released && this->capable(*bridge);
        if (!capable) {
            release(*bridge);
        }
    }

    int32_t handle = kFailed;
    {
        std::lock_guard lock(mutex_);
        std::erase(opening_, bridge);
        if (capable && !bridge->released) {
            handle = handleNumbers_.next(bus.instance,
                                         [&](int32_t taken) { return handles_.contains(taken); });
        }
        if (handle != kFailed) {
            handles_[handle] = bridge;
        }
    }
    if (handle == kFailed) {
        std::lock_guard hold(bridge->mutex);
        release(*bridge);
        return kFailed;
    }
    diagnostics_.once("opened:" + bus.adapterPath, LOG_INFO,
                      "instance " + std::to_string(bus.instance) + " is " + infoText(bus));
    return handle;
}

bool Library::adapterPresent(const Bus &bus) {
    const auto adapter = system_.status(bus.adapterPath);
    return adapter && adapter->inode == bus.adapterInode;
}

std::shared_ptr<Library::OpenBridge> Library::find(int32_t handle) {
    std::lock_guard lock(mutex_);
    const auto found = handles_.find(handle);
    return found == handles_.end() ? nullptr : found->second;
}

void Library::unknownHandle(const char *function, int32_t handle) {
    diagnostics_.limited(std::string("unknown-handle:") + function, LOG_WARNING,
                         std::string(function) + ": " + hex(static_cast<uint32_t>(handle), 0) +
                             " is not an open handle");
}

bool Library::usable(OpenBridge &bridge, const char *function) {
    if (bridge.released && bridge.fd >= 0) {
        release(bridge); // the watcher let go of the nodes in place while a call was running
    }
    if (bridge.fd >= 0) {
        return true;
    }
    diagnostics_.limited(std::string("gone:") + function + ":" + bridge.bus.nodePath(), LOG_WARNING,
                         std::string(function) + ": " + bridge.bus.label() +
                             " has gone; close the handle and open the instance again");
    return false;
}

bool Library::goneNow(OpenBridge &bridge, int cause, const char *what) {
    if (bridge.fd < 0) {
        return true;
    }
    if (bridge.released) {
        release(bridge); // the watcher let go of it meanwhile, and said so
        return true;
    }
    // ENODEV and ESHUTDOWN come only from a bridge whose USB device has
    // gone; its adapter may still be in sysfs for a while, because the
    // kernel waits for this node to be closed before it removes it.
    const bool proven = cause == ENODEV || cause == ESHUTDOWN;
    if (!proven && adapterPresent(bridge.bus)) {
        return false;
    }
    // The kernel cannot finish removing the adapter while its node is open,
    // and every further call would only fail slowly.
    release(bridge);
    sayGone(bridge, proven ? std::string(" (the ") + what + " failed with " + errnoName(cause) + ")"
                           : std::string());
    return true;
}

void Library::sayGone(const OpenBridge &bridge, const std::string &how) {
    diagnostics_.limited("unplugged:" + bridge.bus.adapterPath, LOG_WARNING,
                         "instance " + std::to_string(bridge.instance) + ", " + bridge.bus.label() +
                             " (" + bridge.bus.identity.describe() +
                             "), has gone; waiting for it to come back" + how);
}

void Library::release(OpenBridge &bridge) {
    if (bridge.port) {
        bridge.port->release();
    }
    std::lock_guard hold(bridge.fdMutex);
    if (bridge.fd >= 0) {
        system_.close(bridge.fd);
        bridge.fd = -1;
        bridge.released = true;
    }
    bridge.claimed = -1;
}

// Letting go of a bridge's nodes while a call on its handle may be inside an
// ioctl, holding the bridge's lock for seconds (a transfer that times out).
// Closing the descriptor would free its number at once: an open elsewhere in
// the program could be given that number, and the call, back from its
// ioctl, would send its next ioctl there. So the watcher never closes it: it
// puts /dev/null behind the same number in one step (closeInPlace), which
// lets go of the node as soon as no ioctl is inside it, and sets released;
// the number stays the handle's until a call that holds the bridge's lock
// closes it (at once, here, when no call is in progress; else the running
// call when its ioctl returns). fdMutex keeps the watcher from doing this to
// a number that release() has just closed. An ioctl that finds /dev/null
// fails, and the call then finds the bridge released and fails cleanly.
void Library::letGo(OpenBridge &bridge) {
    {
        std::lock_guard hold(bridge.fdMutex);
        if (bridge.fd < 0 || bridge.released) {
            return; // already let go of
        }
        system_.closeInPlace(bridge.fd);
        bridge.released = true;
    }
    if (bridge.port) {
        bridge.port->letGoInPlace();
    }
    sayGone(bridge, {});
    std::unique_lock hold(bridge.mutex, std::try_to_lock);
    if (hold.owns_lock()) {
        release(bridge);
    }
}

void Library::startWatching() {
    if (watchTried_) {
        return;
    }
    watchTried_ = true;
    events_ = system_.watchDevices();
    if (!events_) {
        const int error = errno;
        diagnostics_.once("no-watch", LOG_NOTICE,
                          std::string("cannot watch for bridges that are unplugged (no uevent "
                                      "socket, no inotify on /dev: ") +
                              std::strerror(error) +
                              "); a bridge that goes is let go of at the next call on its handle");
        return;
    }
    // The thread blocks every signal: the program's handlers are the
    // program's code, which this thread never runs.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        watcher_ = std::thread([this] { watch(); });
        watcherProcess_ = ::getpid();
    } catch (...) {
        events_.reset();
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void Library::stopWatching() {
    std::thread watcher;
    {
        std::lock_guard lock(mutex_);
        watchTried_ = true;
        stopping_ = true;
        watcher = std::move(watcher_);
    }
    if (watcher.joinable() && watcherProcess_ != ::getpid()) {
        // A child made by fork that exits: the thread stayed in the parent.
        new std::thread(std::move(watcher)); // never joined, never destroyed
        return;
    }
    if (watcher.joinable()) {
        events_->wake();
        watcher.join();
    }
    events_.reset(); // no thread uses it now, and none starts again
}

void Library::watch() {
    while (!stopping_) {
        // Nothing may escape the thread: an exception there ends the program.
        try {
            const std::vector<DeviceEvent> events = events_->wait(kWatchCycle);
            if (!events.empty() && !stopping_) {
                letGoOfGone(events);
            }
        } catch (...) {
        }
    }
}

void Library::letGoOfGone(const std::vector<DeviceEvent> &events) {
    std::vector<std::shared_ptr<OpenBridge>> open;
    {
        std::lock_guard lock(mutex_);
        for (const auto &[handle, bridge] : handles_) {
            open.push_back(bridge);
        }
        open.insert(open.end(), opening_.begin(), opening_.end());
    }
    for (const auto &bridge : open) {
        if (!bridge->released && isGone(bridge->bus, events)) {
            letGo(*bridge);
        }
    }
}

// The adapter, a device above it (its USB interface or device, the HID
// device, the controller) or its i2c-dev node was removed. The kernel
// reports a removal before the device's sysfs directory goes, so the event
// itself is the proof; sysfs is looked at only when events were lost.
bool Library::isGone(const Bus &bus, const std::vector<DeviceEvent> &events) {
    const std::string &adapter = bus.adapterPath;
    for (const DeviceEvent &event : events) {
        if (event.kind == DeviceEvent::Kind::Lost) {
            if (!adapterPresent(bus)) {
                return true;
            }
            continue;
        }
        const std::string &path = event.path;
        if (path == bus.nodePath() || path == adapter || adapter.starts_with(path + "/") ||
            path.starts_with(adapter + "/i2c-dev/")) {
            return true;
        }
    }
    return false;
}

bool Library::claim(OpenBridge &bridge, uint8_t address) {
    if (bridge.claimed == address) {
        return true;
    }
    bridge.claimed = -1;
    void *argument = reinterpret_cast<void *>(static_cast<std::uintptr_t>(address));
    if (system_.ioctl(bridge.fd, I2C_SLAVE, argument) == 0) {
        bridge.claimed = address;
        return true;
    }
    const int error = errno;
    if (goneNow(bridge, error, "address claim")) {
        return false;
    }
    const std::string where = bridge.bus.label() + ", address " + hex(address, 2);
    std::string text;
    if (error == EBUSY) {
        const std::string client = clientName(bridge.bus.number, address);
        const std::string device = "/sys/bus/i2c/devices/" + client;
        const auto link = system_.readLink(device + "/driver");
        const std::string driver = link ? link->substr(link->rfind('/') + 1) : std::string();
        text = where + ": a kernel driver owns this address (device " + client +
               (driver.empty() ? "" : ", driver \"" + driver + "\"") +
               "), so the library leaves it alone. Free it with `echo " + client +
               " | sudo tee /sys/bus/i2c/drivers/" + (driver.empty() ? "DRIVER" : driver) +
               "/unbind`";
    } else {
        text = where + ": cannot claim the address (I2C_SLAVE): " + std::strerror(error);
    }
    diagnostics_.limited("claim:" + bridge.bus.nodePath() + ":" + std::to_string(address) + ":" +
                             std::to_string(error),
                         LOG_ERR, text);
    return false;
}

int32_t Library::transfer(int32_t handle, I2cTransfer *record, bool isRead) {
    const char *function = isRead ? "QUIL_ReadI2c" : "QUIL_WriteI2c";
    const char *direction = isRead ? "read" : "write";
    const auto bridge = find(handle);
    if (!bridge) {
        unknownHandle(function, handle);
        return kFailed;
    }
    const Diagnostics::Scope scope(diagnostics_, bridge->message);
    std::lock_guard hold(bridge->mutex);
    if (!usable(*bridge, function)) {
        return kFailed;
    }
    const Bus &bus = bridge->bus;
    const auto refuse = [&](const std::string &why) {
        diagnostics_.limited(std::string("record:") + function + ":" + why, LOG_ERR,
                             std::string(function) + " on " + bus.label() + ": " + why);
        return kFailed;
    };
    if (!record) {
        return refuse("no transfer record (null pointer)");
    }
    const int count = byteCount(*record);
    if (record->transferType != 0) {
        return refuse("transfer type " + std::to_string(record->transferType) +
                      " is not supported; type 0, a plain transfer, is");
    }
    if (count == 0) {
        return refuse("byte count 0: nothing to transfer");
    }
    if (!quillon::byteCountFits(count)) {
        return refuse("byte count " + std::to_string(count) + " is more than a record carries (" +
                      std::to_string(QUIL_I2C_MAX_DATA) + ")");
    }
    const int limit = isRead ? bus.limits.read : bus.limits.write;
    if (count > limit) {
        return refuse("a " + std::to_string(count) + "-byte " + direction +
                      " is more than this bridge carries in one transfer (" +
                      std::to_string(limit) + " bytes with driver " + bus.driver + ")");
    }
    if (record->slaveAddress > kLastAddress) {
        return refuse("slave address " + hex(record->slaveAddress, 2) + " is not a 7-bit address");
    }
    if (bridge->hid) {
        return hidTransfer(*bridge, record, isRead, count);
    }
    if (!claim(*bridge, record->slaveAddress)) {
        return kFailed;
    }

    uint8_t buffer[QUIL_I2C_MAX_DATA] = {};
    if (!isRead) {
        std::memcpy(buffer, record->data, static_cast<std::size_t>(count));
    }
    i2c_msg message =
        transferMessage(record->slaveAddress, isRead, static_cast<uint16_t>(count), buffer);
    i2c_rdwr_ioctl_data data{&message, 1};
    const int result = system_.ioctl(bridge->fd, I2C_RDWR, &data);
    const int error = result < 0 ? errno : EIO;
    if (result != 1) {
        if (goneNow(*bridge, result < 0 ? error : 0, direction)) {
            return kFailed;
        }
        diagnostics_.limited(
            "transfer:" + bus.nodePath() + ":" + direction + ":" + std::to_string(error),
            LOG_WARNING,
            bus.label() + ": " + direction + " of " + std::to_string(count) + " bytes at address " +
                hex(record->slaveAddress, 2) + " failed: " + transferErrorText(error) + " (" +
                errnoName(error) + ")");
        return kFailed;
    }
    if (isRead) {
        std::memcpy(record->data, buffer, static_cast<std::size_t>(count));
    }
    return count;
}

// A transfer through the bridge's HID node, the family's reports doing what
// I2C_RDWR does on an I2C adapter; its failures are told the same way.
int32_t Library::hidTransfer(OpenBridge &bridge, I2cTransfer *record, bool isRead, int count) {
    const char *direction = isRead ? "read" : "write";
    const Bus &bus = bridge.bus;
    uint8_t buffer[QUIL_I2C_MAX_DATA] = {};
    const std::span<uint8_t> data(buffer, static_cast<std::size_t>(count));
    HidResult result;
    if (isRead) {
        result = bridge.hid->read(record->slaveAddress, data);
    } else {
        std::memcpy(buffer, record->data, static_cast<std::size_t>(count));
        result = bridge.hid->write(record->slaveAddress, data);
    }
    if (!result) {
        if (goneNow(bridge, result.error, direction)) {
            return kFailed;
        }
        diagnostics_.limited(
            "transfer:" + bus.nodePath() + ":" + direction + ":" + std::to_string(result.error),
            LOG_WARNING,
            bus.label() + ": " + direction + " of " + std::to_string(count) + " bytes at address " +
                hex(record->slaveAddress, 2) + " failed: " + transferErrorText(result.error) +
                " (" + errnoName(result.error) +
                (result.detail.empty()
                     ? ""
                     : "; the " + std::string(bus.hidFamily->chip) + " says " + result.detail) +
                ")");
        return kFailed;
    }
    if (isRead) {
        std::memcpy(record->data, buffer, static_cast<std::size_t>(count));
    }
    return count;
}

void Library::countOpen(int instance, const char *serialId) {
    const std::string serial = serialId ? serialId : "";
    const bool continues =
        lastOpen_ && (instance < 0 ? lastOpen_->first < 0 && lastOpen_->second == serial
                                   : lastOpen_->first >= 0 && lastOpen_->first <= instance);
    if (!continues) {
        diagnostics_.newOpenRound();
    }
    lastOpen_ = {instance, serial};
}

// Why the names in /etc/quillon/buses and QUILLON_BUSES that name no bus
// name none, each followed by "; "; empty when every name names its bus.
std::string Library::unusedNames() const {
    std::string text;
    if (!scan_) {
        return text;
    }
    if (!scan_->named.problem.empty()) {
        text += scan_->named.problem + "; ";
    }
    for (const BusName &name : scan_->named.names) {
        if (const std::string unused = unusedNameText(name); !unused.empty()) {
            text += unused + "; ";
        }
    }
    return text;
}

// The programs' Open tries instance after instance: the reason a person needs
// after it is why the bridges there did not open, not that the last instance
// tried has none.
std::string Library::noBridgeAt(int instance) {
    std::string failures;
    std::string bridges;
    for (const std::size_t index : scan_->bridges) {
        const Bus &bus = scan_->buses[index];
        if (bus.instance < 0) {
            continue;
        }
        const auto failure = openFailures_.find(bus.instance);
        if (failure != openFailures_.end()) {
            failures += "instance " + std::to_string(bus.instance) +
                        " did not open: " + failure->second + "; ";
        }
        bridges +=
            (bridges.empty() ? "" : ", ") + std::to_string(bus.instance) + " (" + bus.label() + ")";
    }
    return failures + "no bench bridge at instance " + std::to_string(instance) +
           (bridges.empty() ? std::string() : "; the bench bridges are instance " + bridges);
}

void Library::openDone(int32_t handle, bool bridgeThere, int instance,
                       const Diagnostics::Record &raised) {
    if (handle != kFailed) {
        openFailures_.erase(instance);
        diagnostics_.set(openReason_, "");
        return;
    }
    std::string why = diagnostics_.text(raised);
    if (bridgeThere) {
        if (why.empty()) {
            why = "instance " + std::to_string(instance) + " did not open";
        }
        openFailures_[instance] = why;
    } else {
        if (why.empty()) {
            why = noBridgeAt(instance);
        }
        // A bus the engineer named that is not there is what was asked for:
        // the reason leads with it, however the Open that found nothing
        // ended (its warning is logged once; a later one would hide it).
        const std::string unused = unusedNames();
        if (why.find(unused) == std::string::npos) {
            why = unused + why;
        }
    }
    diagnostics_.set(openReason_, why);
}

int32_t Library::openDeviceInstance(const char *symbolicName, uint32_t instance) {
    const int number = static_cast<int>(instance & 0xFF);
    Diagnostics::Record raised;
    const Diagnostics::Scope scope(diagnostics_, raised, Diagnostics::Scope::Kind::Open);
    std::optional<Bus> chosen;
    {
        std::lock_guard lock(mutex_);
        countOpen(number, nullptr);
        if (!isOurName(symbolicName)) {
            diagnostics_.limited("name", LOG_WARNING,
                                 std::string("QUIL_OpenDeviceInstance: unknown adapter name ") +
                                     (symbolicName ? "\"" + std::string(symbolicName) + "\""
                                                   : std::string("(null)")) +
                                     "; the name is \"Quillon\"");
            openDone(kFailed, false, number, raised);
            return kFailed;
        }
        const BusScan &found = scan();
        if (const Bus *bus = found.instance(number)) {
            chosen = *bus;
        } else {
            openDone(kFailed, false, number, raised);
            return kFailed;
        }
    }
    // The node is opened and asked what it can do without the table lock.
    const int32_t handle = openBus(*chosen);
    std::lock_guard lock(mutex_);
    openDone(handle, true, number, raised);
    return handle;
}

int32_t Library::openDeviceBySerialId(const char *symbolicName, const char *serialId) {
    Diagnostics::Record raised;
    const Diagnostics::Scope scope(diagnostics_, raised, Diagnostics::Scope::Kind::Open);
    std::optional<Bus> chosen;
    {
        std::lock_guard lock(mutex_);
        countOpen(-1, serialId);
        if (!isOurName(symbolicName) || !serialId) {
            diagnostics_.limited("serial-call", LOG_WARNING,
                                 std::string("QUIL_OpenDeviceBySerialId: ") +
                                     (serialId ? "unknown adapter name; the name is \"Quillon\""
                                               : "no serial given (null pointer)"));
            openDone(kFailed, false, -1, raised);
            return kFailed;
        }
        const BusScan &found = scan();
        const std::string serial = serialId;
        // An entry of /etc/quillon/buses or QUILLON_BUSES names its bus, also
        // a bench bridge it names (whose serial is the bridge's own).
        const auto named =
            std::find_if(found.named.names.begin(), found.named.names.end(),
                         [&serial](const BusName &name) { return name.text == serial; });
        const BusName *entry = named == found.named.names.end() ? nullptr : &*named;
        std::string serials;
        for (const std::size_t index : found.bridges) {
            const Bus &bus = found.buses[index];
            if (bus.instance < 0) {
                continue;
            }
            const bool entryNamesIt =
                entry && entry->matches.size() == 1 && entry->matches.front() == bus.number;
            if (hasSerial(bus, serial) || entryNamesIt) {
                chosen = bus;
                break;
            }
            serials += (serials.empty() ? "" : ", ") + serialText(bus) + " (instance " +
                       std::to_string(bus.instance) + ")";
        }
        if (!chosen) {
            // A named bus that is not there leads the reason (openDone).
            std::string why = "no bench bridge has serial \"" + serial + "\"";
            why += serials.empty() ? "; there is no bench bridge"
                                   : "; the bench bridges have " + serials;
            diagnostics_.limited("serial:" + serial, LOG_WARNING, why);
            openDone(kFailed, false, -1, raised);
            return kFailed;
        }
    }
    const int32_t handle = openBus(*chosen);
    std::lock_guard lock(mutex_);
    openDone(handle, true, chosen->instance, raised);
    return handle;
}

int32_t Library::closeDeviceInstance(int32_t handle) {
    std::shared_ptr<OpenBridge> bridge;
    {
        std::lock_guard lock(mutex_);
        const auto found = handles_.find(handle);
        if (found != handles_.end()) {
            bridge = std::move(found->second);
            handles_.erase(found);
        }
    }
    if (!bridge) {
        unknownHandle("QUIL_CloseDeviceInstance", handle);
        return kFailed;
    }
    std::lock_guard hold(bridge->mutex);
    release(*bridge);
    return 0;
}

int32_t Library::detectDevice(int32_t handle) {
    const auto bridge = find(handle);
    if (!bridge) {
        unknownHandle("QUIL_DetectDevice", handle);
        return 0;
    }
    const Diagnostics::Scope scope(diagnostics_, bridge->message);
    // Why the host finds the adapter detached, for QUIL_ReadDebugBuffer(-1):
    // the programs close the handle at once and poll with Opens.
    const auto gone = [&] {
        diagnostics_.set(openReason_, "instance " + std::to_string(bridge->instance) + ", " +
                                          bridge->bus.label() + " (" +
                                          bridge->bus.identity.describe() + "), has gone");
        return 0;
    };
    // Neither a look at sysfs nor letting go needs the handle's lock, so a
    // transfer in progress on the handle does not hold Detect up.
    if (bridge->released) {
        return gone();
    }
    if (adapterPresent(bridge->bus)) {
        return 1;
    }
    letGo(*bridge);
    return gone();
}

int32_t Library::writeI2c(int32_t handle, I2cTransfer *transfer) {
    return this->transfer(handle, transfer, false);
}

int32_t Library::readI2c(int32_t handle, I2cTransfer *transfer) {
    return this->transfer(handle, transfer, true);
}

int32_t Library::configIoPorts(int32_t handle, uint32_t config) {
    const auto bridge = find(handle);
    if (!bridge) {
        unknownHandle("QUIL_ConfigIoPorts", handle);
        return kFailed;
    }
    const Diagnostics::Scope scope(diagnostics_, bridge->message);
    std::lock_guard hold(bridge->mutex);
    if (!usable(*bridge, "QUIL_ConfigIoPorts")) {
        return kFailed;
    }
    if (bridge->port->configure(config) != 0) {
        goneNow(*bridge);
        return kFailed;
    }
    return 0;
}

int32_t Library::writeIoPorts(int32_t handle, uint32_t values, uint32_t mask) {
    const auto bridge = find(handle);
    if (!bridge) {
        unknownHandle("QUIL_WriteIoPorts", handle);
        return kFailed;
    }
    const Diagnostics::Scope scope(diagnostics_, bridge->message);
    std::lock_guard hold(bridge->mutex);
    if (!usable(*bridge, "QUIL_WriteIoPorts")) {
        return kFailed;
    }
    if (bridge->port->write(values, mask) != 0) {
        goneNow(*bridge);
        return kFailed;
    }
    return 0;
}

int32_t Library::readIoPorts(int32_t handle, uint32_t *portState) {
    const auto bridge = find(handle);
    if (!bridge) {
        unknownHandle("QUIL_ReadIoPorts", handle);
        return kFailed;
    }
    const Diagnostics::Scope scope(diagnostics_, bridge->message);
    std::lock_guard hold(bridge->mutex);
    if (!usable(*bridge, "QUIL_ReadIoPorts")) {
        return kFailed;
    }
    if (!portState) {
        diagnostics_.limited("null:QUIL_ReadIoPorts", LOG_ERR,
                             "QUIL_ReadIoPorts: no place to store the port state (null pointer)");
        return kFailed;
    }
    uint32_t word = 0;
    if (bridge->port->read(word) != 0) {
        goneNow(*bridge);
        return kFailed;
    }
    *portState = word;
    return 0;
}

int32_t Library::getIoConfig(int32_t handle, uint32_t *config) {
    const auto bridge = find(handle);
    if (!bridge) {
        unknownHandle("QUIL_GetIoConfig", handle);
        return kFailed;
    }
    const Diagnostics::Scope scope(diagnostics_, bridge->message);
    std::lock_guard hold(bridge->mutex);
    if (!usable(*bridge, "QUIL_GetIoConfig") || !config) {
        return kFailed;
    }
    *config = bridge->port->config();
    return 0;
}

// The version every adapter library reports (library_rules.h).
int32_t Library::getDllVersion() {
    return quillon::kVersion;
}

int32_t Library::getDeviceCount(const char *symbolicName) {
    std::lock_guard lock(mutex_);
    if (!symbolicName) {
        return kFailed;
    }
    if (!isOurName(symbolicName)) {
        return 0;
    }
    const BusScan &found = scan();
    return static_cast<int32_t>(
        std::count_if(found.bridges.begin(), found.bridges.end(),
                      [&found](std::size_t index) { return found.buses[index].instance >= 0; }));
}

int32_t Library::getDeviceInfo(const char *symbolicName, uint32_t instance, char *buffer,
                               uint32_t bufferSize) {
    std::lock_guard lock(mutex_);
    if (!isOurName(symbolicName)) {
        return kFailed;
    }
    const BusScan &found = scan();
    const Bus *bus = found.instance(static_cast<int>(instance & 0xFF));
    return bus && copyText(buffer, bufferSize, infoText(*bus)) ? 0 : kFailed;
}

int32_t Library::getSerialId(int32_t handle, char *buffer, uint32_t bufferSize) {
    const auto bridge = find(handle);
    if (!bridge) {
        unknownHandle("QUIL_GetSerialId", handle);
        return kFailed;
    }
    const Diagnostics::Scope scope(diagnostics_, bridge->message);
    std::lock_guard hold(bridge->mutex);
    return usable(*bridge, "QUIL_GetSerialId") &&
                   copyText(buffer, bufferSize, serialText(bridge->bus))
               ? 0
               : kFailed;
}

int32_t Library::readDebugBuffer(int32_t handle, char *buffer, uint32_t bufferSize) {
    // -1, what a failed Open returns: why it failed.
    if (handle == kFailed) {
        return copyText(buffer, bufferSize, diagnostics_.text(openReason_)) ? 0 : kFailed;
    }
    // Also for a handle whose bridge has gone: that is when the text helps most.
    const auto bridge = find(handle);
    return bridge && copyText(buffer, bufferSize, diagnostics_.text(bridge->message)) ? 0 : kFailed;
}

} // namespace quillon_linux
