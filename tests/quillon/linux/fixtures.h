// What the tests of the Linux adapter library share: the machines they build
// on a FakeMachine (bench bridges of each kind and the buses that are not
// bridges) and a few helpers for driving the library and reading what it did.
#pragma once

#include "fake_machine.h"
#include "quillon_api.h"

#include <QString>

#include <cstdint>
#include <string>

// The chip the tests talk to: the address at which a bus acknowledges by
// default.
inline constexpr uint8_t kChip = 0x10;

// --- building machines --------------------------------------------------------

struct Bridge {
    std::string usbDevice; // empty for a bridge over uhid
    std::string adapter;
};

// A CP2112-style bridge: a USB device whose HID interface carries the bus
// (and, with chip >= 0, a gpiochip).
Bridge addHidBridge(FakeMachine &m, int bus, const std::string &port, const std::string &serial,
                    int chip = -1, int sequence = 1);
// A bridge of a HID family (CP2112, MCP2221, FT260) on USB with its hidraw
// node `hidraw`, served by a fake bridge of its family (returned in
// `device`). With kernelBus >= 0 its kernel driver is bound and has made
// I2C bus kernelBus; otherwise hid-generic holds it and it has no bus.
struct HidrawBridge {
    std::string usbDevice;
    std::string hidDevice;
    std::shared_ptr<FakeHidBridge> device;
};
HidrawBridge addHidrawBridge(FakeMachine &m, quillon_linux::HidFamily family, int hidraw,
                             const std::string &port, const std::string &serial,
                             int kernelBus = -1);
// An i2c-tiny-usb-style bridge: the bus hangs off the USB interface.
Bridge addPlainUsbBridge(FakeMachine &m, int bus, const std::string &port,
                         const std::string &serial = {});
// Buses that are not bench bridges: the motherboard's SMBus, a graphics
// card's display connector, and an internal camera's bridge on USB.
void addSmbus(FakeMachine &m, int bus);
void addGraphicsBus(FakeMachine &m, int bus);
void addCameraBridge(FakeMachine &m, int bus);
// A USB device with a bus of its own that is not a bench bridge: a TV stick
// whose tuner and demodulator sit on it.
void addTvStick(FakeMachine &m, int bus, const std::string &port);
// A Raspberry Pi's I2C controller on the header (i2c-bcm2835), a platform
// device with no USB above it: a bus only when the engineer names it.
inline const std::string kPiController = "/sys/devices/platform/soc/fe804000.i2c";
std::string addRaspberryPiBus(FakeMachine &m, int bus = 1);
// The buses the engineer names, in /etc/quillon/buses.
void nameInFile(FakeMachine &m, const std::string &lines);
// The bridge is unplugged: its bus and its device go.
void unplug(FakeMachine &m, const Bridge &bridge, int bus);

// --- using the library --------------------------------------------------------

// A transfer record for `count` bytes at `address`, the data counting up from
// `first`.
I2cTransfer record(uint8_t address, int count, uint8_t first = 0);
// The node the library opened last, empty when none.
std::string lastOpened(const FakeMachine &m);
// The block of the bus list that describes one bus.
QString busBlock(const QString &report, int bus);
