// The part every bridge emulated as a real USB device shares: it is plugged
// into the kernel's USB/IP host controller (vhci_hcd) through a socket pair,
// without a network, so that usbcore enumerates it and the kernel's own
// driver binds to its interface as to a bridge on a USB port.
//
// Plugging in makes a socketpair(AF_UNIX, SOCK_STREAM) and writes
// "<port> <fd> <device id> <speed>" to /sys/devices/platform/vhci_hcd.0/attach;
// the kernel keeps its end. The bridge's thread serves the USB/IP protocol on
// the other end: CMD_SUBMIT (48-byte big-endian header, then the OUT data),
// answered with RET_SUBMIT, and CMD_UNLINK, answered with RET_UNLINK. The
// standard requests of enumeration on endpoint 0 (the device, configuration
// and string descriptors, GET_STATUS, SET_CONFIGURATION, CLEAR_FEATURE) are
// answered here; a subclass describes its device and answers the other
// control requests and the URBs of its other endpoints. Unplugging writes the
// port to .../vhci_hcd.0/detach: the kernel shuts the socket down, which ends
// the thread.
#ifndef QUILLON_E2E_USBIP_BRIDGE_H
#define QUILLON_E2E_USBIP_BRIDGE_H

#include "bridge_emulator.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class UsbipBridge : public BridgeEmulator, protected BridgeLog {
public:
    UsbipBridge(const UsbipBridge &) = delete;
    UsbipBridge &operator=(const UsbipBridge &) = delete;

    bool plug(std::string &error) override;
    void unplug() override;
    // Waits until the USB device has gone from sysfs: the hub worker has
    // finished disconnecting it.
    bool waitUnplugged(std::chrono::milliseconds timeout) override;
    // "1-2": the USB bus and port the device was last enumerated on.
    std::string usbPort() const override;

    std::array<uint8_t, 8> registers() const override;
    GpioState gpio() const override { return {}; }
    void setGpioInputs(uint8_t) override {}
    BridgeStats stats() const override;

protected:
    static constexpr uint32_t kDirectionIn = 1;
    static constexpr int32_t kStall = -32; // -EPIPE

    // What enumeration reads of the device besides the identity's strings
    // (manufacturer "Quillon", product `identity.name`, serial
    // `identity.serial`).
    struct UsbDevice {
        uint16_t vendor = 0;
        uint16_t product = 0;
        uint16_t release = 0x0100; // bcdDevice
        uint8_t interfaceCount = 1;
        // The interface, class and endpoint descriptors of the one
        // configuration, after the configuration descriptor itself.
        std::vector<uint8_t> interfaces;
    };
    // The setup packet of a control request.
    struct Setup {
        uint8_t requestType = 0;
        uint8_t request = 0;
        uint16_t value = 0;
        uint16_t index = 0;
        uint16_t length = 0;
        bool in() const { return (requestType & 0x80) != 0; }
    };

    // `port` is the vhci_hcd port (0 is USB port 1-1).
    UsbipBridge(BridgeIdentity identity, int port, bool verbose, const char *tag);
    // Unplugs and waits for the thread; every subclass calls it in its own
    // destructor, while the handlers it overrides still exist.
    void shutDown();

    virtual UsbDevice usbDevice() const = 0;
    // The bridge's own state at power-on (the chip is reset before); called
    // with mutex_ held.
    virtual void powerOn() {}
    // The handlers run on the bridge's thread without mutex_ held.
    // A control request enumeration does not make: the data of an IN
    // request (cut to the length asked), nothing for an OUT request;
    // std::nullopt stalls it.
    virtual std::optional<std::vector<uint8_t>> handleControl(const Setup &setup,
                                                              const std::vector<uint8_t> &out) = 0;
    // A URB for any endpoint but 0 (`out` holds an OUT URB's data); the
    // default stalls it.
    virtual void handleTransfer(uint32_t seqnum, bool in, uint32_t endpoint,
                                const std::vector<uint8_t> &out, uint32_t length);
    // The host gave up a URB: true when the bridge was keeping it pending and
    // has now dropped it.
    virtual bool handleUnlink(uint32_t seqnum);

    // Answers a URB; on the bridge's thread only. `outLength` is what an OUT
    // URB transferred.
    void reply(uint32_t seqnum, bool in, uint32_t endpoint, int32_t status,
               const std::vector<uint8_t> &data, uint32_t outLength = 0);

    const BridgeIdentity identity_;
    mutable std::mutex mutex_;
    TargetChip chip_; // guarded by mutex_

private:
    void run();
    bool serve();
    void control(uint32_t seqnum, const Setup &setup, const std::vector<uint8_t> &out);
    std::optional<std::vector<uint8_t>> standardRequest(const Setup &setup, bool &handled);
    void noteUsbDevice();

    const int port_;
    std::condition_variable changed_;
    std::thread thread_;
    int fd_ = -1;           // the served end of the socket pair; the thread's only
    bool plugged_ = false;  // the socket is being served
    std::string usbDevice_; // the USB device's sysfs directory once it is there
};

} // namespace e2e

#endif
