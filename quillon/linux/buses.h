// Finding the I2C buses of USB bridges in sysfs.
//
// Every I2C adapter the kernel knows is looked at, but only the buses of USB
// bridges ever become instances by themselves: the library never opens any
// other bus (a motherboard SMBus, a graphics connector's DDC or AUX channel, a
// camera bridge), because writing there can corrupt memory-module EEPROMs or
// displays, unless the engineer names that bus (named_buses.h). See README.md
// for the rules.
#pragma once

#include "hid_bridge.h"
#include "hidraw_setting.h"
#include "named_buses.h"
#include "system.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_linux {

// What makes a bridge the same bridge after it is unplugged and plugged in
// again, whatever bus number it gets. A bus the engineer named (Kind::Named)
// is the entry that named it (`name`) at the device it belongs to (`port`,
// that device's sysfs directory).
struct BridgeIdentity {
    enum class Kind { Usb, Hid, Named };
    Kind kind = Kind::Usb;
    std::string vendor;   // four lower-case hex digits
    std::string product;  // four lower-case hex digits
    std::string serial;   // the USB serial number or the HID unique id; may be empty
    std::string port;     // the USB port path ("1-2.3") or the HID physical path
    std::string name;     // the HID device name; identifies a HID bridge
    std::string function; // which of the device's I2C buses, for devices with several

    std::string describe() const;
};

// Same bridge in the same place.
bool sameBridge(const BridgeIdentity &a, const BridgeIdentity &b);
// Same bridge moved to another port: only a serial number can tell.
bool sameBridgeMoved(const BridgeIdentity &a, const BridgeIdentity &b);

// The longest plain read and write the bridge carries in one transfer.
struct TransferLimits {
    int write = 0;
    int read = 0;
};

// A kernel driver of USB-to-I2C bridges. Only buses whose device is bound to
// one of these drivers are bench bridges; the udev rule grants access by the
// same names (a test holds the two together).
struct BridgeDriver {
    std::string_view driver;       // the driver the bus's device is bound to, as sysfs names it
    std::string_view module;       // the kernel module that has it
    std::string_view deviceDriver; // the USB interface's driver when the bus and the gpiochip
                                   // hang off child devices of it (multi-function bridges)
    std::string_view chip;         // the bridge, for people
    std::array<std::string_view, 2> usbIds; // "vvvv:pppp" of the bridges the driver binds to
    TransferLimits limits;
};
const std::vector<BridgeDriver> &bridgeDrivers();
const BridgeDriver *bridgeDriverNamed(const std::string &driver);

struct Bus {
    int number = -1;
    std::string name;        // the adapter's name
    std::string adapterPath; // the adapter's sysfs directory, links resolved
    ino_t adapterInode = 0;  // and its inode: a new one each time the adapter is added
    bool charDevice = false; // i2c-dev has registered /dev/i2c-N for it
    bool bridge = false;
    std::string excludedBecause; // why a bus is not a bench bridge
    std::string driver;          // the driver of the device the adapter belongs to
    BridgeIdentity identity;     // bridges only
    std::string bridgePath;      // the USB (or HID) device's sysfs directory
    std::string usbProduct;      // the USB product string, for people
    std::string usbDevnum;       // the USB device's address: a new one at each enumeration
    std::string gpioChip;        // "gpiochip3", or empty
    std::string gpioChipPath;    // its sysfs directory, links resolved
    TransferLimits limits;
    int instance = -1;
    std::string namedIn; // a bus the engineer named: where ("/etc/quillon/buses line 2")
    // A CP2112, MCP2221 or FT260 that the library drives itself through its
    // HID node ("hidraw2", number -1), and its family; empty for an I2C adapter.
    std::string hidraw;
    const HidFamilyInfo *hidFamily = nullptr;
    // For the HID bridge families: which way the bridge is driven and why.
    std::string way;

    std::string nodePath() const {
        return hidraw.empty() ? "/dev/i2c-" + std::to_string(number) : "/dev/" + hidraw;
    }
    // "i2c-5 (\"CP2112 SMBus Bridge on hidraw0\")", "hidraw2 (\"MCP2221 USB-I2C/UART Combo\")"
    std::string label() const;
};

struct BusScan {
    bool i2cCore = false;             // /sys/bus/i2c exists
    bool i2cDev = false;              // /sys/class/i2c-dev exists: the i2c-dev module is loaded
    std::vector<Bus> buses;           // every adapter, by bus number
    std::vector<std::size_t> bridges; // indexes of the bridges in buses, in port order, then
                                      // the buses the engineer named, in the order named
    BusNames named;                   // the names, each with the buses it matches
    HidrawSetting hidraw;             // which way the HID bridge families are driven

    const Bus *instance(int number) const;
};

// A USB device with the identity of a known bridge but no I2C bus: its driver
// is not loaded or not bound to it.
struct BridgeWithoutBus {
    std::string path; // the USB device's sysfs directory
    std::string vendor;
    std::string product;
    std::string port;
    std::string serial;
    const BridgeDriver *driver = nullptr;
    std::vector<std::string> boundDrivers; // of its interfaces and their HID devices
};
std::vector<BridgeWithoutBus> bridgesWithoutBus(System &system, const BusScan &scan);

// Looks at every I2C adapter, and at the HID nodes of the bridge families the
// library drives itself (hidraw_setting.h: a bridge is driven one way only),
// and orders the bridges by USB port path (bridges
// known only as HID devices after them, by identity), then the buses the
// engineer named, in the order named. A name that matches several buses
// names none of them.
BusScan scanBuses(System &system);

// Instance numbers. The first scan of a process numbers the bridges in port
// order; after that a bridge keeps its number for the life of the process,
// across unplug and replug (on any port, with any bus number), and bridges
// that appear later take the next free numbers.
class InstanceTable {
public:
    static constexpr std::size_t kInstances = 256;

    void assign(BusScan &scan);

private:
    std::vector<BridgeIdentity> slots_;
};

} // namespace quillon_linux
