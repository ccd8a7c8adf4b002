// A USB-to-I2C bridge of the FT260 kind, plugged into the kernel's USB/IP
// host controller (vhci_hcd) through a socket pair, so that the kernel sees a
// real USB device: usbcore enumerates it, usbhid binds its HID interface and
// the kernel's own hid-ft260 driver makes a real I2C adapter of it. (Over
// uhid, hid-ft260 refuses to bind: it needs the USB transport.)
//
// The emulator serves the USB/IP protocol on its end of the socket pair:
// CMD_SUBMIT for the control endpoint (descriptors, GET_REPORT and
// SET_REPORT of the feature reports), the interrupt OUT endpoint 0x02 (I2C
// requests) and the interrupt IN endpoint 0x81 (I2C read data, answered on
// the URBs usbhid keeps pending), and CMD_UNLINK. The FT260 of Debian 12's
// kernel has no gpiochip.
#ifndef QUILLON_E2E_FT260_EMULATOR_H
#define QUILLON_E2E_FT260_EMULATOR_H

#include "bridge_emulator.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class Ft260Emulator : public BridgeEmulator {
public:
    explicit Ft260Emulator(BridgeIdentity identity, bool verbose = false);
    ~Ft260Emulator() override;
    Ft260Emulator(const Ft260Emulator &) = delete;
    Ft260Emulator &operator=(const Ft260Emulator &) = delete;

    bool plug(std::string &error) override;
    void unplug() override;
    // Waits until the USB device has gone from sysfs: the hub worker has
    // finished disconnecting it.
    bool waitUnplugged(std::chrono::milliseconds timeout) override;

    std::array<uint8_t, 8> registers() const override;
    GpioState gpio() const override { return {}; }
    void setGpioInputs(uint8_t) override {}
    BridgeStats stats() const override;

private:
    struct Urb {
        uint32_t seqnum = 0;
        uint32_t length = 0;
    };

    void run(int fd);
    bool serve(int fd);
    void submit(int fd, uint32_t seqnum, uint32_t direction, uint32_t endpoint,
                const uint8_t *setup, const std::vector<uint8_t> &out, uint32_t length);
    void control(int fd, uint32_t seqnum, const uint8_t *setup, const std::vector<uint8_t> &out,
                 uint32_t length);
    void output(const std::vector<uint8_t> &report);
    std::vector<uint8_t> featureReport(uint8_t id, size_t length);
    void completeInput(int fd);
    void reply(int fd, uint32_t seqnum, uint32_t direction, uint32_t endpoint, int32_t status,
               const std::vector<uint8_t> &data, uint32_t outLength = 0);
    void log(const char *format, ...) const __attribute__((format(printf, 2, 3)));

    const BridgeIdentity identity_;
    const bool verbose_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    bool plugged_ = false;  // the socket is being served
    int port_ = 0;          // the vhci_hcd port
    std::string usbDevice_; // the USB device's sysfs directory once it is there

    // Guarded by mutex_.
    TargetChip chip_;
    bool nack_ = false;                       // the last transfer was not acknowledged
    std::deque<std::vector<uint8_t>> inputs_; // input reports waiting for an IN URB
    std::deque<Urb> inUrbs_;                  // pending IN URBs, oldest first
};

} // namespace e2e

#endif
