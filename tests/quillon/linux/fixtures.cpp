/*
 * Builds the fake machines the Linux adapter tests scan. Each add function lays out a sysfs tree
 * on a FakeMachine: a USB device, its interface, the HID or platform device below it, the bound
 * drivers and an I2C adapter, in the shape the library's scan classifies. Each one returns the
 * paths that tests later need to unplug or inspect. unplug takes down a bridge built here, adapter
 * first. The remaining helpers build I2C transfer records, read the last node recorded in
 * FakeMachine::opened, and cut one bus's block out of busListReport's text.
 */
#include "fixtures.h"

#include <cctype>
#include <cstdio>
#include <cstring>

Bridge addHidBridge(FakeMachine &m, int bus, const std::string &port, const std::string &serial,
                    int chip, int sequence) {
    const std::string usb = m.addUsbDevice(port, "10c4", "ea90", serial, "CP2112 Bridge");
    const std::string interface = m.addUsbInterface(usb, 0, "usbhid");
    char hidName[32];
    // The HID name ends in sequence as four upper-case hex digits: sequence 1 gives
    // 0003:10C4:EA90.0001, the directory in the adapter paths the bus-list tests read.
    std::snprintf(hidName, sizeof hidName, "0003:10C4:EA90.%04X", sequence);
    const std::string hid = m.addHidDevice(interface, hidName, "CP2112 Bridge", serial,
                                           "usb-0000:00:14.0-" + port + "/input0", "cp2112");
    // A negative chip leaves the bridge without a gpiochip; otherwise an 8-line chip sits under
    // the HID device.
    if (chip >= 0) {
        m.addGpioChip(chip, hid, 8);
    }
    return {usb, m.addAdapter(bus, hid, "CP2112 SMBus Bridge on hidraw0")};
}

HidrawBridge addHidrawBridge(FakeMachine &m, quillon_linux::HidFamily family, int hidraw,
                             const std::string &port, const std::string &serial, int kernelBus) {
    const quillon_linux::HidFamilyInfo &info = quillon_linux::hidFamilyInfo(family);
    // usbId is split around the colon at index 4: the four characters before it are the vendor,
    // everything after it the product.
    const std::string vendor(info.usbId.substr(0, 4));
    const std::string product(info.usbId.substr(5));
    const std::string chip(info.chip);
    const std::string usb = m.addUsbDevice(port, vendor, product, serial, chip + " bridge");
    // The MCP2221's HID interface is its third, after the serial port's two.
    const int number = family == quillon_linux::HidFamily::Mcp2221 ? 2 : 0;
    const std::string interface = m.addUsbInterface(usb, number, "usbhid");
    std::string upper = vendor + ":" + product;
    for (char &c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    char hidName[32];
    // The name is the upper-cased vendor:product and hidraw + 1, so 04d8:00dd on hidraw 6 gives
    // 0003:04D8:00DD.0007.
    std::snprintf(hidName, sizeof hidName, "0003:%s.%04X", upper.c_str(), hidraw + 1);
    const std::string kernelDriver = std::string(info.driver).substr(4); // "hid-cp2112"
    const std::string hid =
        m.addHidDevice(interface, hidName, chip + " bridge", serial,
                       "usb-0000:00:14.0-" + port + "/input" + std::to_string(number),
                       kernelBus >= 0 ? kernelDriver : "hid-generic");
    std::shared_ptr<FakeHidBridge> device = makeFakeHidBridge(family);
    m.addHidraw(hidraw, hid, device);
    // Without a kernel bus only the hidraw node reaches the bridge, served by the fake device
    // returned in the result.
    if (kernelBus >= 0) {
        m.addAdapter(kernelBus, hid, chip + " adapter");
    }
    return {usb, hid, device};
}

Bridge addPlainUsbBridge(FakeMachine &m, int bus, const std::string &port,
                         const std::string &serial) {
    const std::string usb = m.addUsbDevice(port, "0403", "c631", serial);
    const std::string interface = m.addUsbInterface(usb, 0, "i2c-tiny-usb");
    return {usb, m.addAdapter(bus, interface, "i2c-tiny-usb at bus 001 device 007")};
}

void addSmbus(FakeMachine &m, int bus) {
    const std::string pci = "/sys/devices/pci0000:00/0000:00:1f.4";
    m.writeFile(pci + "/vendor", "0x8086\n");
    m.setDriver(pci, "pci", "i801_smbus");
    m.addAdapter(bus, pci, "SMBus I801 adapter at efa0");
}

void addGraphicsBus(FakeMachine &m, int bus) {
    const std::string pci = "/sys/devices/pci0000:00/0000:00:02.0";
    m.writeFile(pci + "/vendor", "0x8086\n");
    m.setDriver(pci, "pci", "i915");
    m.addAdapter(bus, pci + "/drm/card0/card0-HDMI-A-1", "i915 gmbus dpb");
}

void addCameraBridge(FakeMachine &m, int bus) {
    const std::string usb = m.addUsbDevice("1-6", "8086", "0b63");
    const std::string interface = m.addUsbInterface(usb, 0, "ljca");
    const std::string aux = interface + "/usb_ljca.ljca-i2c.0";
    m.makeDirectory(aux);
    m.setDriver(aux, "auxiliary", "i2c_ljca.ljca-i2c");
    m.addAdapter(bus, aux, "usb_ljca.ljca-i2c.0-1-6:1.0-0");
}

void addTvStick(FakeMachine &m, int bus, const std::string &port) {
    const std::string usb = m.addUsbDevice(port, "eb1a", "2861", {}, "USB 2861 Device");
    m.addAdapter(bus, m.addUsbInterface(usb, 0, "em28xx"), "em28xx #0");
}

std::string addRaspberryPiBus(FakeMachine &m, int bus) {
    m.makeDirectory(kPiController);
    m.setDriver(kPiController, "platform", "i2c-bcm2835");
    return m.addAdapter(bus, kPiController, "bcm2835 (i2c@7e804000)");
}

void nameInFile(FakeMachine &m, const std::string &lines) {
    m.writeFile("/etc/quillon/buses", lines);
}

void unplug(FakeMachine &m, const Bridge &bridge, int bus) {
    m.removeAdapter(bus);
    // A uhid bridge has no USB device, so the tree removed is the adapter's parent: cutting at the
    // last '/' drops the trailing i2c-N and leaves the HID device directory.
    if (!bridge.usbDevice.empty()) {
        m.removeTree(bridge.usbDevice);
    } else {
        m.removeTree(bridge.adapter.substr(0, bridge.adapter.rfind('/')));
    }
}

I2cTransfer record(uint8_t address, int count, uint8_t first) {
    I2cTransfer transfer;
    std::memset(&transfer, 0, sizeof transfer);
    transfer.slaveAddress = address;
    // The count is stored low byte first: 300 gives 0x2C, 0x01. The data fill stops at
    // QUIL_I2C_MAX_DATA while byteCount keeps the full count, and it wraps in uint8_t: first 0xFE
    // with count 3 gives FE FF 00.
    transfer.byteCount[0] = static_cast<uint8_t>(count & 0xFF);
    transfer.byteCount[1] = static_cast<uint8_t>(count >> 8);
    for (int i = 0; i < count && i < QUIL_I2C_MAX_DATA; ++i) {
        transfer.data[i] = static_cast<uint8_t>(first + i);
    }
    return transfer;
}

std::string lastOpened(const FakeMachine &m) {
    return m.opened.empty() ? std::string() : m.opened.back().first;
}

QString busBlock(const QString &report, int bus) {
    // The two spaces after the number keep i2c-1 from matching i2c-12's heading; because of the
    // leading newline, a heading on the report's first line is never found.
    const QString start = QStringLiteral("\ni2c-%1  ").arg(bus);
    const auto from = report.indexOf(start);
    if (from < 0) {
        return {};
    }
    // The block ends at the first blank line or the next i2c- heading, whichever comes first, else
    // at the report's end; searching from from + 1 skips the block's own leading newline.
    auto to = report.indexOf(QStringLiteral("\n\n"), from + 1);
    const auto next = report.indexOf(QStringLiteral("\ni2c-"), from + 1);
    if (next >= 0 && (to < 0 || next < to)) {
        to = next;
    }
    return report.mid(from, to < 0 ? -1 : to - from);
}
