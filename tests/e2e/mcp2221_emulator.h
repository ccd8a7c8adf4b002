// A USB-to-I2C bridge of the MCP2221 kind, emulated through the kernel's uhid
// device, so that the kernel's own hid-mcp2221 driver binds to it and makes a
// real I2C adapter and a real gpiochip (four lines) out of it.
//
// The bridge has one 64-byte input and one 64-byte output report without
// report ids. Every output report is a command (its first byte) and is
// answered by one input report that echoes the command byte.
#ifndef QUILLON_E2E_MCP2221_EMULATOR_H
#define QUILLON_E2E_MCP2221_EMULATOR_H

#include "uhid_bridge.h"

#include <cstdint>
#include <vector>

namespace e2e {

class Mcp2221Emulator : public UhidBridge {
public:
    static constexpr unsigned kGpioLines = 4;

    explicit Mcp2221Emulator(BridgeIdentity identity, bool verbose = false);
    ~Mcp2221Emulator() override;

private:
    HidDevice hidDevice() const override;
    void powerOn() override;
    void handleOutput(int fd, const uint8_t *data, size_t size) override;
    std::vector<uint8_t> answer(const uint8_t *data, size_t size);

    // Guarded by mutex_.
    bool nack_ = false;         // the last transfer was not acknowledged
    std::vector<uint8_t> read_; // read data not yet fetched by the host
};

} // namespace e2e

#endif
