// USB-to-I2C bridges driven from user space through their HID reports, for
// a bridge that no kernel driver has made an I2C adapter of: the CP2112
// (data read and write requests, transfer status, GPIO by feature reports),
// the MCP2221 (64-byte command reports: I2C write and read, get I2C data,
// status/set parameters, set and get GPIO) and the FT260 (I2C data reports
// D0-DE, the read request, the I2C status feature report).
//
// Each family's framing is pure: bytes in, bytes out, over HidDevice, which
// is all it knows of the device. On Linux a HidDevice is a /dev/hidrawN node
// (hidraw_device.h); a build for another system puts that system's HID
// interface under the same four calls, and the framing goes along unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quillon_linux {

// One HID device as the bridge protocols use it, with the conventions of
// hidraw (and of the HID interfaces of other systems): an output or feature
// report starts with its report id, 0 for a device without numbered reports;
// an input report starts with its id only on a device with numbered reports.
// Each call returns what the system call does: the bytes moved, or -1 with
// errno set (ENODEV and friends once the device has gone).
class HidDevice {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~HidDevice() = default;
    // An output report on the interrupt OUT pipe (or SET_REPORT).
    virtual int writeReport(std::span<const uint8_t> report) = 0;
    // The next input report, waiting at most `timeout`: its length, 0 when
    // none came in time.
    virtual int readReport(std::span<uint8_t> buffer, std::chrono::milliseconds timeout) = 0;
    // A feature report: report[0] is the id asked for; the answer replaces
    // the buffer, id first.
    virtual int getFeature(std::span<uint8_t> report) = 0;
    virtual int setFeature(std::span<const uint8_t> report) = 0;
    // The time the protocols measure their timeouts by, and a short wait
    // between two polls of a bridge that is still busy.
    virtual Clock::time_point now() { return Clock::now(); }
    virtual void pause(std::chrono::milliseconds time);
};

enum class HidFamily { Cp2112, Mcp2221, Ft260 };

struct HidFamilyInfo {
    HidFamily family;
    std::string_view chip;   // for people
    std::string_view usbId;  // "vvvv:pppp"
    std::string_view driver; // the kernel driver that would make it an I2C adapter
    int maxWrite = 0;        // the longest write one transfer carries
    int maxRead = 0;
    unsigned gpioLines = 0; // lines the port commands drive
};
const HidFamilyInfo &hidFamilyInfo(HidFamily family);
// The family of a USB vendor and product (four hex digits each, any case).
const HidFamilyInfo *hidFamilyOf(const std::string &vendor, const std::string &product);

// The outcome of one bridge operation: 0, or an errno that says what went
// wrong the way i2c-dev would say it (ENXIO no acknowledge, ETIMEDOUT the
// bridge or the bus timed out, EAGAIN arbitration lost or bus busy, EIO any
// other bus error, EPROTO an answer that does not fit the protocol, or the
// device's own errno), with the bridge's status bytes for the message.
struct HidResult {
    int error = 0;
    std::string detail; // "status 03 00" or the like; empty when there is nothing to add
    explicit operator bool() const { return error == 0; }
};

class HidBridge {
public:
    // How long a bridge may take to answer one report, and a whole transfer.
    // A 65-byte transfer at 100 kHz takes about 6 ms; a bridge that is
    // silent for this long has stopped answering.
    static constexpr std::chrono::milliseconds kAnswerTimeout{250};
    static constexpr std::chrono::milliseconds kTransferTimeout{1000};

    virtual ~HidBridge() = default;
    const HidFamilyInfo &info() const { return info_; }

    // Brings the bridge's I2C engine to a known state (and proves it answers).
    virtual HidResult start() = 0;
    // One plain write or read of `data.size()` bytes (1 to the family's
    // limit) to a 7-bit address, START to STOP.
    virtual HidResult write(uint8_t address, std::span<const uint8_t> data) = 0;
    virtual HidResult read(uint8_t address, std::span<uint8_t> data) = 0;

    // The GPIO lines, bit i for line i: `outputs` become push-pull outputs
    // at their `levels` bits, the rest inputs.
    virtual HidResult setDirections(uint32_t outputs, uint32_t levels);
    // Drives the lines in `mask` to their `levels` bits (outputs only).
    virtual HidResult setLevels(uint32_t levels, uint32_t mask);
    virtual HidResult readLevels(uint32_t &levels);

protected:
    HidBridge(const HidFamilyInfo &info, HidDevice &device) : info_(info), device_(device) {}
    const HidFamilyInfo &info_;
    HidDevice &device_;
};

std::unique_ptr<HidBridge> makeHidBridge(HidFamily family, HidDevice &device);

} // namespace quillon_linux
