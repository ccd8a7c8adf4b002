// A USB-to-I2C bridge of the CP2112 kind, emulated in user space through the
// kernel's uhid device, so that the kernel's own hid-cp2112 driver binds to it
// and makes a real I2C adapter (/dev/i2c-N) and a real gpiochip out of it.
//
// Behind the bridge sits one target chip at a fixed 7-bit address that keeps
// eight registers the way the evaluation board's eight-register chip does:
// every written byte lands in the register named by its bits 7-5, and a read
// of n bytes returns register 1, 2, ... n (wrapping after 8). Every other
// address is not acknowledged. The bridge also has eight GPIO lines.
//
// The emulator answers the driver from a thread of its own. plug() creates the
// HID device, unplug() destroys it; the kernel finishes removing the I2C
// adapter only once every open /dev/i2c-N file of it is closed, so unplug()
// only starts the removal and waitUnplugged() waits for it to finish.
#ifndef QUILLON_E2E_CP2112_EMULATOR_H
#define QUILLON_E2E_CP2112_EMULATOR_H

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

struct BridgeIdentity {
    std::string name = "Quillon emulated USB-to-I2C bridge";
    // Like the physical path the USB HID transport reports for a real bridge.
    std::string phys = "usb-0000:00:14.0-2/input0";
    std::string serial = "E2E0001";
};

struct GpioState {
    uint8_t direction = 0; // bit set: the line is an output
    uint8_t pushPull = 0;  // bit set: push-pull output, clear: open drain
    uint8_t special = 0;   // alternate functions of GPIO0, 1 and 7
    uint8_t latch = 0;     // output levels
    uint8_t inputs = 0xFF; // levels driven from outside onto input lines
};

class Cp2112Emulator {
public:
    static constexpr uint8_t kTargetAddress = 0x10;

    explicit Cp2112Emulator(BridgeIdentity identity, bool verbose = false);
    ~Cp2112Emulator();
    Cp2112Emulator(const Cp2112Emulator &) = delete;
    Cp2112Emulator &operator=(const Cp2112Emulator &) = delete;

    // Creates the HID device with the chip and the GPIO lines in their
    // power-on state. False with a reason in `error` when uhid refuses.
    bool plug(std::string &error);
    // Starts removing the HID device (returns at once).
    void unplug();
    // Waits until the kernel has removed the device; false on timeout.
    bool waitUnplugged(std::chrono::milliseconds timeout);
    bool plugged() const;

    std::array<uint8_t, 8> registers() const;
    GpioState gpio() const;
    void setGpioInputs(uint8_t levels);

    // Counters for the check lines and for diagnosis.
    struct Stats {
        unsigned writes = 0;    // I2C write requests
        unsigned reads = 0;     // I2C read requests
        unsigned nacks = 0;     // requests to an address nobody answers
        unsigned gpioSets = 0;  // GPIO value reports
        unsigned gpioConfs = 0; // GPIO configuration reports
    };
    Stats stats() const;

private:
    struct Transfer {
        enum class Status : uint8_t { Idle, Complete, Nack } status = Status::Idle;
        uint16_t length = 0;       // bytes moved by the last request
        std::vector<uint8_t> read; // read data not yet sent to the host
    };

    void run(int fd, int stopFd);
    void handleOutput(int fd, const uint8_t *data, size_t size);
    void handleGetReport(int fd, uint32_t id, uint8_t report);
    void handleSetReport(int fd, uint32_t id, uint8_t report, const uint8_t *data, size_t size);
    void sendInput(int fd, const std::vector<uint8_t> &report);
    bool acknowledged(uint8_t address);
    void i2cWrite(uint8_t address, const uint8_t *data, size_t size);
    void i2cRead(uint8_t address, size_t size);
    void powerOn();
    void log(const char *format, ...) const __attribute__((format(printf, 2, 3)));

    const BridgeIdentity identity_;
    const bool verbose_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool plugged_ = false;
    bool removing_ = false;
    std::thread thread_;
    int stopFd_ = -1;

    // Bridge and chip state, guarded by mutex_.
    std::array<uint8_t, 8> registers_{};
    GpioState gpio_;
    std::array<uint8_t, 14> smbusConfig_{};
    Transfer transfer_;
    Stats stats_;
};

} // namespace e2e

#endif
