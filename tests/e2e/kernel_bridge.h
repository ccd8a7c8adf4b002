// Plain i2c-dev and GPIO character-device access to the emulated bridge,
// without the adapter library: the test program first makes sure the bridge
// works through the kernel driver at all, so that a fault further on can be
// put down to the library.
#ifndef QUILLON_E2E_KERNEL_BRIDGE_H
#define QUILLON_E2E_KERNEL_BRIDGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// One I2C_RDWR with a single message. Returns 0 or the errno.
int i2cWrite(int bus, uint8_t address, const std::vector<uint8_t> &data);
int i2cRead(int bus, uint8_t address, std::vector<uint8_t> &data);

// Requests all eight lines of the chip with one v2 line request and keeps it
// until destruction.
class GpioLines {
public:
    explicit GpioLines(const std::string &chip);
    ~GpioLines();
    GpioLines(const GpioLines &) = delete;
    GpioLines &operator=(const GpioLines &) = delete;

    const std::string &error() const { return error_; }
    bool requestOutputs(uint8_t values);
    bool setValues(uint8_t values);
    bool makeInputs();
    bool getValues(uint8_t &values);

private:
    bool fail(const std::string &what);

    std::string chip_;
    int lineFd_ = -1;
    std::string error_;
};

} // namespace e2e

#endif
