// A USB-to-I2C bridge of the i2c-tiny-usb kind, plugged into the kernel's
// USB/IP host controller (vhci_hcd) as a real USB device, so that the kernel's
// own i2c-tiny-usb driver binds to its interface and makes a real I2C adapter
// of it. Unlike the HID bridges, the bus hangs directly under the USB
// interface (.../usb1/1-2/1-2:1.0/i2c-N): two units plugged into the same port
// one after the other leave the same sysfs path, and only the USB device's
// serial and device number tell them apart.
//
// The device (0403:c631) has one vendor-specific interface without
// endpoints. Everything goes through vendor control requests to the
// interface:
//   0  echo: returns wValue (2 bytes);
//   1  functionality: 4 bytes little-endian, plain I2C and the SMBus
//      transfers the I2C core emulates on it;
//   2  set the bit delay to wValue microseconds (no data);
//   3  status of the last I2C message (1 byte: 0 idle, 1 address
//      acknowledged, 2 address not acknowledged);
//   4-7  one I2C message: 4, plus 1 on the first message of a transfer and
//      2 on the last; wValue the message flags (bit 0 set for a read),
//      wIndex the 7-bit address, the data stage the bytes. A read that is
//      not acknowledged still returns the length asked; the status says so.
// There are no GPIO lines.
#ifndef QUILLON_E2E_TINY_USB_EMULATOR_H
#define QUILLON_E2E_TINY_USB_EMULATOR_H

#include "usbip_bridge.h"

#include <cstdint>
#include <vector>

namespace e2e {

class TinyUsbEmulator : public UsbipBridge {
public:
    // `port` is the vhci_hcd port (0 is USB port 1-1).
    TinyUsbEmulator(BridgeIdentity identity, int port, bool verbose = false);
    ~TinyUsbEmulator() override;

private:
    UsbDevice usbDevice() const override;
    void powerOn() override;
    std::optional<std::vector<uint8_t>> handleControl(const Setup &setup,
                                                      const std::vector<uint8_t> &out) override;
    std::vector<uint8_t> transfer(const Setup &setup, const std::vector<uint8_t> &out);

    uint8_t status_ = 0; // of the last message; guarded by mutex_
};

} // namespace e2e

#endif
