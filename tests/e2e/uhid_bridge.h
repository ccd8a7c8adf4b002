// The part every bridge emulated through the kernel's uhid device shares:
// creating and destroying the HID device, the thread that answers the kernel
// driver, and the target chip and GPIO lines behind the bridge. A subclass
// describes its HID device and answers its reports.
#ifndef QUILLON_E2E_UHID_BRIDGE_H
#define QUILLON_E2E_UHID_BRIDGE_H

#include "bridge_emulator.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class UhidBridge : public BridgeEmulator, protected BridgeLog {
public:
    UhidBridge(const UhidBridge &) = delete;
    UhidBridge &operator=(const UhidBridge &) = delete;

    bool plug(std::string &error) override;
    void unplug() override;
    bool waitUnplugged(std::chrono::milliseconds timeout) override;
    bool plugged() const;

    std::array<uint8_t, 8> registers() const override;
    GpioState gpio() const override;
    void setGpioInputs(uint8_t levels) override;
    BridgeStats stats() const override;

protected:
    struct HidDevice {
        uint32_t vendor = 0;
        uint32_t product = 0;
        std::vector<uint8_t> reportDescriptor;
    };

    UhidBridge(BridgeIdentity identity, bool verbose, const char *tag);
    // Unplugs and waits for the thread; every subclass calls it in its own
    // destructor, while the handlers it overrides still exist.
    void shutDown();

    virtual HidDevice hidDevice() const = 0;
    // The bridge's own state at power-on (the chip and the lines are reset
    // before); called with mutex_ held.
    virtual void powerOn() {}
    // The handlers run on the bridge's thread without mutex_ held.
    virtual void handleOutput(int fd, const uint8_t *data, size_t size) = 0;
    virtual void handleGetReport(int fd, uint32_t id, uint8_t report);
    virtual void handleSetReport(int fd, uint32_t id, uint8_t report, const uint8_t *data,
                                 size_t size);

    void sendInput(int fd, const std::vector<uint8_t> &report);
    void count(); // one HID report, either way
    // An empty report answers with an error.
    void replyGetReport(int fd, uint32_t id, const std::vector<uint8_t> &report);
    void replySetReport(int fd, uint32_t id, bool accepted);

    // The target chip, with mutex_ held. A transfer to any other address is
    // not acknowledged (and counted).
    bool chipWrite(uint8_t address, const uint8_t *data, size_t size);
    bool chipRead(uint8_t address, size_t size, std::vector<uint8_t> &data);
    // The level of every line: outputs drive their latch, inputs read outside.
    uint8_t gpioLevels() const;

    const BridgeIdentity identity_;
    mutable std::mutex mutex_;
    TargetChip chip_;
    GpioState gpio_;
    BridgeStats &stats_ = chip_.stats;

private:
    void run(int fd, int stopFd);
    void reset();

    std::condition_variable changed_;
    bool plugged_ = false;
    bool removing_ = false;
    std::thread thread_;
    int stopFd_ = -1;
};

} // namespace e2e

#endif
