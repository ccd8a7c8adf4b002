// A USB-to-I2C bridge of the FT260 kind, plugged into the kernel's USB/IP
// host controller (vhci_hcd), so that the kernel sees a real USB device:
// usbcore enumerates it, usbhid binds its HID interface and the kernel's own
// hid-ft260 driver makes a real I2C adapter of it. (Over uhid, hid-ft260
// refuses to bind: it needs the USB transport.)
//
// Besides enumeration (UsbipBridge), the emulator answers on the control
// endpoint the HID report descriptor, GET_REPORT and SET_REPORT of the
// feature reports; on the interrupt OUT endpoint 0x02 the I2C requests; and
// on the interrupt IN endpoint 0x81 the I2C read data, on the URBs usbhid
// keeps pending. The FT260 of Debian 12's kernel has no gpiochip.
#ifndef QUILLON_E2E_FT260_EMULATOR_H
#define QUILLON_E2E_FT260_EMULATOR_H

#include "usbip_bridge.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace e2e {

class Ft260Emulator : public UsbipBridge {
public:
    // `port` is the vhci_hcd port (0 is USB port 1-1).
    explicit Ft260Emulator(BridgeIdentity identity, int port = 0, bool verbose = false);
    ~Ft260Emulator() override;

private:
    struct Urb {
        uint32_t seqnum = 0;
        uint32_t length = 0;
    };

    UsbDevice usbDevice() const override;
    void powerOn() override;
    std::optional<std::vector<uint8_t>> handleControl(const Setup &setup,
                                                      const std::vector<uint8_t> &out) override;
    void handleTransfer(uint32_t seqnum, bool in, uint32_t endpoint,
                        const std::vector<uint8_t> &out, uint32_t length) override;
    bool handleUnlink(uint32_t seqnum) override;

    void output(const std::vector<uint8_t> &report);
    std::vector<uint8_t> featureReport(uint8_t id, size_t length);
    void completeInput();

    // Guarded by mutex_.
    bool nack_ = false;                       // the last transfer was not acknowledged
    std::deque<std::vector<uint8_t>> inputs_; // input reports waiting for an IN URB
    std::deque<Urb> inUrbs_;                  // pending IN URBs, oldest first
};

} // namespace e2e

#endif
