// A USB-to-I2C bridge of the CP2112 kind, emulated in user space through the
// kernel's uhid device, so that the kernel's own hid-cp2112 driver binds to it
// and makes a real I2C adapter (/dev/i2c-N) and a real gpiochip out of it.
// The bridge has eight GPIO lines; the target chip is bridge_emulator.h's.
#ifndef QUILLON_E2E_CP2112_EMULATOR_H
#define QUILLON_E2E_CP2112_EMULATOR_H

#include "uhid_bridge.h"

#include <array>
#include <cstdint>
#include <vector>

namespace e2e {

class Cp2112Emulator : public UhidBridge {
public:
    using Stats = BridgeStats;

    explicit Cp2112Emulator(BridgeIdentity identity, bool verbose = false);
    ~Cp2112Emulator() override;

private:
    struct Transfer {
        enum class Status : uint8_t { Idle, Complete, Nack } status = Status::Idle;
        uint16_t length = 0;       // bytes moved by the last request
        std::vector<uint8_t> read; // read data not yet sent to the host
    };

    HidDevice hidDevice() const override;
    void powerOn() override;
    void handleOutput(int fd, const uint8_t *data, size_t size) override;
    void handleGetReport(int fd, uint32_t id, uint8_t report) override;
    void handleSetReport(int fd, uint32_t id, uint8_t report, const uint8_t *data,
                         size_t size) override;
    void i2cWrite(uint8_t address, const uint8_t *data, size_t size);
    void i2cRead(uint8_t address, size_t size);

    // Guarded by mutex_.
    std::array<uint8_t, 14> smbusConfig_{};
    Transfer transfer_;
};

} // namespace e2e

#endif
