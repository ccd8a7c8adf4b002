/*
 * Helpers for a test program that may run as process 1: mounting proc, sysfs and devtmpfs, taking
 * the console as its standard streams, loading kernel modules from a list, reading the kernel
 * command line and log, and powering off. The lookup functions scan sysfs for an emulated bridge,
 * either by its HID serial or by its USB port name, and yield its i2c bus and optionally its
 * gpiochip. The wait functions repeat those scans until a deadline. The functions that report
 * errors return an empty string on success.
 */
#include "vm.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/klog.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace e2e {

namespace {

std::string errnoText(const std::string &what) {
    return what + ": " + std::strerror(errno);
}

// Returns an empty string when the file cannot be opened or is empty.
std::string readLine(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool exists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool startsWith(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The bridge's bus and gpiochip directly under a device directory.
std::optional<BridgeNodes> nodesUnder(const std::string &device, const std::string &dir,
                                      bool withGpio) {
    // An i2c-N child counts only with an i2c-dev entry in sysfs and an existing /dev/i2c-N; a
    // gpiochip needs its /dev node. When several match, the last one listed wins.
    BridgeNodes nodes;
    nodes.device = device;
    for (const std::string &child : listDirectory(dir)) {
        if (startsWith(child, "i2c-") && exists(dir + child + "/i2c-dev") &&
            exists("/dev/" + child)) {
            // Parses the digits after "i2c-", e.g. "i2c-7" gives 7.
            nodes.i2cBus = std::atoi(child.c_str() + 4);
        } else if (startsWith(child, "gpiochip") && exists("/dev/" + child)) {
            nodes.gpioChip = child;
        }
    }
    if (nodes.i2cBus >= 0 && (!withGpio || !nodes.gpioChip.empty())) {
        return nodes;
    }
    return std::nullopt;
}

} // namespace

// Names in readdir order without "." and ".."; the list is empty when the directory cannot be
// opened.
std::vector<std::string> listDirectory(const std::string &path) {
    std::vector<std::string> names;
    DIR *dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

std::string mountFileSystems() {
    struct Mount {
        const char *source;
        const char *target;
        const char *type;
    };
    const Mount mounts[] = {
        {"proc", "/proc", "proc"}, {"sysfs", "/sys", "sysfs"}, {"devtmpfs", "/dev", "devtmpfs"}};
    // mkdir errors are ignored because the directory may already exist, and EBUSY from mount is
    // tolerated for a file system already mounted there.
    for (const Mount &m : mounts) {
        ::mkdir(m.target, 0755);
        if (::mount(m.source, m.target, m.type, MS_NOSUID | MS_NOEXEC, nullptr) != 0 &&
            errno != EBUSY) {
            return errnoText(std::string("mount ") + m.target);
        }
    }
    const int console = ::open("/dev/console", O_RDWR | O_NOCTTY);
    if (console >= 0) {
        for (int fd = 0; fd <= 2; ++fd) {
            ::dup2(console, fd);
        }
        // The console descriptor is closed only when it is not 0, 1 or 2; otherwise closing it
        // would close a stream that was just set up.
        if (console > 2) {
            ::close(console);
        }
    }
    return {};
}

std::string loadModule(const std::string &path, const std::string &parameters) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errnoText("open " + path);
    }
    const long result = ::syscall(SYS_finit_module, fd, parameters.c_str(), 0);
    // errno is saved before close() can change it; EEXIST, a module already loaded, counts as
    // success.
    const int error = errno;
    ::close(fd);
    if (result != 0 && error != EEXIST) {
        return "load " + path + ": " + std::strerror(error);
    }
    return {};
}

std::string loadModuleList(const std::string &listPath) {
    std::ifstream list(listPath);
    if (!list) {
        return errnoText("read " + listPath);
    }
    std::string line;
    // Each line holds a module path and optional parameters, e.g. "a.ko x=1 y=2" gives parameters
    // "x=1 y=2". Blank lines and lines whose first word starts with # are skipped, and the first
    // failure stops the list.
    while (std::getline(list, line)) {
        std::istringstream words(line);
        std::string path;
        if (!(words >> path) || path.front() == '#') {
            continue;
        }
        std::string parameters;
        std::getline(words >> std::ws, parameters);
        if (std::string error = loadModule(path, parameters); !error.empty()) {
            return error;
        }
    }
    return {};
}

std::string kernelCommandLine() {
    return readLine("/proc/cmdline");
}

namespace {

// Whether the HID device in sysfs folder `dir` is the bridge with `serial`.
bool hasSerial(const std::string &dir, const std::string &serial) {
    std::ifstream uevent(dir + "uevent");
    for (std::string line; std::getline(uevent, line);) {
        // An exact line match, so a serial that is only a prefix of another serial does not match.
        if (line == "HID_UNIQ=" + serial) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<BridgeNodes> findBridge(const std::string &serial, bool withGpio) {
    const std::string hidDevices = "/sys/bus/hid/devices/";
    // The first HID device with the serial that also has the required nodes wins.
    for (const std::string &hid : listDirectory(hidDevices)) {
        const std::string dir = hidDevices + hid + "/";
        if (!hasSerial(dir, serial)) {
            continue;
        }
        if (auto nodes = nodesUnder(hid, dir, withGpio)) {
            return nodes;
        }
    }
    return std::nullopt;
}

std::optional<BridgeNodes> findUsbBridge(const std::string &port) {
    // The device's own directory and its interfaces' are only listed: a
    // string attribute such as `serial` takes the USB device's lock, which
    // the hub worker holds while it disconnects the device.
    const std::string dir = "/sys/bus/usb/devices/" + port + "/";
    // Only the port's interface directories, whose names start with the port and a colon, are
    // searched.
    for (const std::string &interface : listDirectory(dir)) {
        if (startsWith(interface, port + ":")) {
            if (auto nodes = nodesUnder(port, dir + interface + "/", false)) {
                return nodes;
            }
        }
    }
    return std::nullopt;
}

std::optional<HidrawNode> waitForHidraw(const std::string &serial,
                                        std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::string hidDevices = "/sys/bus/hid/devices/";
        for (const std::string &hid : listDirectory(hidDevices)) {
            const std::string dir = hidDevices + hid + "/";
            const bool match = hasSerial(dir, serial);
            const std::vector<std::string> nodes = listDirectory(dir + "hidraw");
            char driver[256] = {};
            const ssize_t n = ::readlink((dir + "driver").c_str(), driver, sizeof driver - 1);
            // A device needs the serial, at least one hidraw node and a bound driver; otherwise
            // the scan moves on to the next device.
            if (!match || nodes.empty() || n <= 0) {
                continue;
            }
            HidrawNode found{nodes.front(), std::string(driver, static_cast<size_t>(n)), -1};
            // Keeps the driver link's last component, e.g. "../drivers/foo" gives "foo"; i2cBus
            // stays -1 unless an i2c-N entry lies directly under the device.
            found.driver = found.driver.substr(found.driver.rfind('/') + 1);
            for (const std::string &entry : listDirectory(dir)) {
                if (startsWith(entry, "i2c-")) {
                    found.i2cBus = std::atoi(entry.c_str() + 4);
                }
            }
            return found;
        }
        // The deadline is checked after a full scan, so even a zero timeout scans once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<BridgeNodes> waitForBridge(const BridgeEmulator &bridge, const std::string &serial,
                                         std::chrono::milliseconds timeout, bool withGpio) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Each 10 ms round tries the HID lookup first, then the USB port the bridge reports, if it
        // reports one.
        if (auto nodes = findBridge(serial, withGpio)) {
            return nodes;
        }
        if (const std::string port = bridge.usbPort(); !port.empty()) {
            if (auto nodes = findUsbBridge(port)) {
                return nodes;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::string> i2cBuses() {
    std::vector<std::string> buses;
    const std::string dir = "/sys/bus/i2c/devices/";
    for (const std::string &name : listDirectory(dir)) {
        if (startsWith(name, "i2c-")) {
            // Each entry reads as "i2c-N" followed by the adapter's name.
            buses.push_back(name + " " + readLine(dir + name + "/name"));
        }
    }
    return buses;
}

std::vector<std::string> kernelLog(const std::vector<std::string> &words) {
    std::vector<std::string> lines;
    // First asks for the log buffer's size, then reads all of it; a failure in either step returns
    // no lines. Each line containing any of the words is kept once.
    const int size = ::klogctl(10 /* SYSLOG_ACTION_SIZE_BUFFER */, nullptr, 0);
    if (size <= 0) {
        return lines;
    }
    std::string buffer(static_cast<size_t>(size), '\0');
    const int n = ::klogctl(3 /* SYSLOG_ACTION_READ_ALL */, buffer.data(), size);
    if (n <= 0) {
        return lines;
    }
    buffer.resize(static_cast<size_t>(n));
    std::istringstream in(buffer);
    for (std::string line; std::getline(in, line);) {
        for (const std::string &word : words) {
            if (line.find(word) != std::string::npos) {
                lines.push_back(line);
                break;
            }
        }
    }
    return lines;
}

void powerOff(int exitCode) {
    std::fflush(stdout);
    std::fflush(stderr);
    // As process 1, the program syncs file systems and powers off instead of exiting; otherwise it
    // leaves at once with exitCode, running no destructors or atexit handlers, which is why stdio
    // was flushed above.
    if (::getpid() == 1) {
        ::sync();
        ::reboot(RB_POWER_OFF);
        // Not reached; process 1 must never return.
        for (;;) {
            ::pause();
        }
    }
    std::_Exit(exitCode);
}

} // namespace e2e
