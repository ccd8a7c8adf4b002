// What every emulated USB-to-I2C bridge of the end-to-end test offers the
// checks, whatever its family: plug and unplug, the target chip behind it,
// its GPIO lines and counters of what the kernel driver asked of it. The
// bridges made with uhid and those attached over USB/IP also take their
// verbose log and the first step of plugging in from here.
//
// Behind each bridge sits one target chip at a fixed 7-bit address that
// keeps eight registers the way the evaluation board's eight-register chip
// does: every written byte lands in the register named by its bits 7-5, and a
// read of n bytes returns register 1, 2, ... n (wrapping after 8). Every other
// address is not acknowledged.
#ifndef QUILLON_E2E_BRIDGE_EMULATOR_H
#define QUILLON_E2E_BRIDGE_EMULATOR_H

#include <array>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

struct BridgeStats {
    unsigned writes = 0;    // I2C write requests
    unsigned reads = 0;     // I2C read requests
    unsigned nacks = 0;     // requests to an address nobody answers
    unsigned gpioSets = 0;  // GPIO value reports
    unsigned gpioConfs = 0; // GPIO configuration reports
    // Every HID report both ways: output reports taken, input reports sent,
    // feature reports got or set (one each): what a transfer costs on USB.
    unsigned reports = 0;
};

// The chip behind every bridge, and the counters of the requests for it.
struct TargetChip {
    static constexpr uint8_t kAddress = 0x10;

    std::array<uint8_t, 8> registers{};
    BridgeStats stats;

    TargetChip() { powerOn(); }
    void powerOn() {
        for (size_t i = 0; i < registers.size(); ++i) {
            registers[i] = static_cast<uint8_t>(i << 5);
        }
        // The board's status flags at power-on.
        registers[0] |= 0x02;
        registers[4] |= 0x02;
    }
    // False, and counted, when the address is not the chip's.
    bool write(uint8_t address, const uint8_t *data, size_t size) {
        ++stats.writes;
        if (address != kAddress) {
            ++stats.nacks;
            return false;
        }
        for (size_t i = 0; i < size; ++i) {
            registers[(data[i] >> 5) & 7] = data[i];
        }
        return true;
    }
    bool read(uint8_t address, size_t size, std::vector<uint8_t> &data) {
        ++stats.reads;
        if (address != kAddress) {
            ++stats.nacks;
            return false;
        }
        for (size_t i = 0; i < size; ++i) {
            data.push_back(registers[i % registers.size()]);
        }
        return true;
    }
};

// What a bridge says of itself on stderr when the test runs verbose: one line
// at a time, marked with the bridge's tag ("[ft260] attached to port 1").
class BridgeLog {
protected:
    BridgeLog(bool verbose, const char *tag) : verbose_(verbose), tag_(tag) {}

    void log(const char *format, ...) const __attribute__((format(printf, 2, 3))) {
        if (!verbose_) {
            return;
        }
        char line[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        std::fprintf(stderr, "[%s] %s\n", tag_, line);
    }

private:
    const bool verbose_;
    const char *tag_;
};

// The first step of plugging a bridge in, with the bridge's mutex held in
// `lock`: false with a reason while it is plugged in; else the thread that
// served its last plug, which has ended or is ending, is joined, with the lock
// let go meanwhile.
inline bool readyToPlug(std::unique_lock<std::mutex> &lock, bool plugged, std::thread &thread,
                        std::string &error) {
    if (plugged) {
        error = "already plugged in";
        return false;
    }
    if (thread.joinable()) {
        lock.unlock();
        thread.join();
        lock.lock();
    }
    return true;
}

class BridgeEmulator {
public:
    static constexpr uint8_t kTargetAddress = TargetChip::kAddress;

    virtual ~BridgeEmulator() = default;

    // Plugs the bridge in with the chip and the GPIO lines in their power-on
    // state. False with a reason in `error` when the kernel refuses.
    virtual bool plug(std::string &error) = 0;
    // Starts unplugging (returns at once): the kernel finishes removing the
    // I2C adapter only once every open /dev/i2c-N file of it is closed.
    virtual void unplug() = 0;
    // Waits until the kernel has removed the device; false on timeout.
    virtual bool waitUnplugged(std::chrono::milliseconds timeout) = 0;
    // "1-2", the USB bus and port of a bridge plugged in as a real USB
    // device; empty for one made with uhid.
    virtual std::string usbPort() const { return {}; }

    virtual std::array<uint8_t, 8> registers() const = 0;
    virtual GpioState gpio() const = 0;
    virtual void setGpioInputs(uint8_t levels) = 0;
    virtual BridgeStats stats() const = 0;

    // While set, the bridge takes output reports and answers none: a call
    // of the host is left waiting for its answer (a bridge that hangs).
    std::atomic<bool> silent{false};
};

} // namespace e2e

#endif
