// What the test program needs from the booted kernel when it runs as the
// first process of the virtual machine: file systems, modules, the sysfs
// view of the emulated bridge, the kernel log and power-off.
#ifndef QUILLON_E2E_VM_H
#define QUILLON_E2E_VM_H

#include "bridge_emulator.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// Mounts /proc, /sys and /dev (devtmpfs) and points stdin, stdout and stderr
// at the console. Returns an error text, empty on success.
std::string mountFileSystems();

// Loads a kernel module from a file, with its parameters ("" for none).
// A module that is already loaded counts as loaded.
std::string loadModule(const std::string &path, const std::string &parameters);

// Loads every module named in a list file, in order: one "PATH [PARAMS]" a
// line.
std::string loadModuleList(const std::string &listPath);

// The kernel command line.
std::string kernelCommandLine();

// The emulated bridge as the kernel shows it.
struct BridgeNodes {
    // The device the bus hangs under: the HID device "0003:10C4:EA90.0001",
    // or the USB device "1-2" for a bridge whose bus is under its USB
    // interface.
    std::string device;
    int i2cBus = -1;      // N of /dev/i2c-N
    std::string gpioChip; // "gpiochip0", or empty for a bridge without one
};

// The bridge that is a HID device with that unique id (serial) once the
// driver has bound to it and its /dev/i2c-N exists, and its /dev/gpiochipM if
// it has one.
std::optional<BridgeNodes> findBridge(const std::string &serial, bool withGpio = true);
// The bridge whose bus hangs under an interface of the USB device on that
// port ("1-2"), once its /dev/i2c-N exists.
std::optional<BridgeNodes> findUsbBridge(const std::string &port);
// Either of the two for the emulated bridge: the HID device with that
// serial, or the USB device on the port where the bridge was enumerated.
std::optional<BridgeNodes> waitForBridge(const BridgeEmulator &bridge, const std::string &serial,
                                         std::chrono::milliseconds timeout, bool withGpio = true);

// The hidraw node ("hidraw2") of the HID device with that unique id (serial)
// and the driver bound to that device, waiting until it is there; empty when
// it did not come in time.
struct HidrawNode {
    std::string node;   // "hidraw2"
    std::string driver; // "hid-generic"
    int i2cBus = -1;    // an I2C bus its kernel driver made of it, or -1
};
std::optional<HidrawNode> waitForHidraw(const std::string &serial,
                                        std::chrono::milliseconds timeout);

// The names in a directory, without "." and "..".
std::vector<std::string> listDirectory(const std::string &path);

// Every I2C bus: "i2c-0 SMBus PIIX4 adapter port 0 at b100".
std::vector<std::string> i2cBuses();

// Kernel log lines that mention one of the words.
std::vector<std::string> kernelLog(const std::vector<std::string> &words);

// Ends the virtual machine (when running as process 1) or the process.
[[noreturn]] void powerOff(int exitCode);

} // namespace e2e

#endif
