#include "mcp2221_emulator.h"

#include <algorithm>
#include <string>

namespace e2e {

namespace {

// USB identity the hid-mcp2221 driver matches.
constexpr uint32_t kVendorId = 0x04D8;
constexpr uint32_t kProductId = 0x00DD;

// Command bytes.
enum Command : uint8_t {
    StatusSetParameters = 0x10,
    ReadData = 0x40,
    SetGpio = 0x50,
    GetGpio = 0x51,
    SetSram = 0x60,
    GetSram = 0x61,
    Write = 0x90,
    Read = 0x91,
    WriteRepeatedStart = 0x92,
    ReadRepeatedStart = 0x93,
    WriteNoStop = 0x94,
    ReadFlash = 0xB0,
};

constexpr uint8_t kCancel = 0x10;       // byte 2 of StatusSetParameters
constexpr uint8_t kSetSpeed = 0x20;     // byte 3 of StatusSetParameters
constexpr uint8_t kStateNack = 0x25;    // engine state after an address not acknowledged
constexpr uint8_t kAddressNack = 0x40;  // byte 20: the address was not acknowledged
constexpr uint8_t kReadComplete = 0x55; // ReadData: the data is there
constexpr uint8_t kNoData = 127;        // ReadData length when there is none
constexpr size_t kReportSize = 64;
constexpr size_t kMaxChunk = 60; // data bytes in one report

// One vendor-defined collection with a 64-byte input and a 64-byte output
// report, no report ids.
const std::vector<uint8_t> kReportDescriptor = {
    0x06, 0x00, 0xFF, // Usage Page (vendor defined 0xFF00)
    0x09, 0x01,       // Usage (1)
    0xA1, 0x01,       // Collection (Application)
    0x09, 0x01,       //   Usage (1)
    0x15, 0x00,       //   Logical Minimum (0)
    0x26, 0xFF, 0x00, //   Logical Maximum (255)
    0x75, 0x08,       //   Report Size (8)
    0x95, 0x40,       //   Report Count (64)
    0x81, 0x02,       //   Input (Data, Var, Abs)
    0x09, 0x01,       //   Usage (1)
    0x15, 0x00,       //   Logical Minimum (0)
    0x26, 0xFF, 0x00, //   Logical Maximum (255)
    0x75, 0x08,       //   Report Size (8)
    0x95, 0x40,       //   Report Count (64)
    0x91, 0x02,       //   Output (Data, Var, Abs)
    0xC0,             // End Collection
};

} // namespace

Mcp2221Emulator::Mcp2221Emulator(BridgeIdentity identity, bool verbose)
    : UhidBridge(std::move(identity), verbose, "mcp2221") {
    powerOn();
}

Mcp2221Emulator::~Mcp2221Emulator() {
    shutDown();
}

UhidBridge::HidDevice Mcp2221Emulator::hidDevice() const {
    return {kVendorId, kProductId, kReportDescriptor};
}

void Mcp2221Emulator::powerOn() {
    nack_ = false;
    read_.clear();
}

void Mcp2221Emulator::handleOutput(int fd, const uint8_t *data, size_t size) {
    // Written through hidraw, a report of a device without report ids comes
    // after the report id 0, which uhid passes on (USB's usbhid drops it).
    if (size == kReportSize + 1 && data[0] == 0) {
        ++data;
        --size;
    }
    if (size < 1) {
        return;
    }
    std::vector<uint8_t> report;
    {
        std::lock_guard lock(mutex_);
        report = answer(data, size);
    }
    report.resize(kReportSize, 0);
    sendInput(fd, report);
}

// The answer to one command, with mutex_ held. Addresses travel shifted left
// by one, lengths little-endian.
std::vector<uint8_t> Mcp2221Emulator::answer(const uint8_t *data, size_t size) {
    const auto byte = [&](size_t i) -> uint8_t { return i < size ? data[i] : 0; };
    std::vector<uint8_t> r(kReportSize, 0);
    r[0] = data[0];
    switch (data[0]) {
    case StatusSetParameters:
        if (byte(2) == kCancel) {
            log("cancel");
            nack_ = false;
            read_.clear();
        }
        if (byte(3) == kSetSpeed) {
            log("set speed, divider %u", byte(4));
            r[3] = kSetSpeed;
        }
        r[8] = nack_ ? kStateNack : 0;
        r[20] = nack_ ? kAddressNack : 0;
        break;
    case Write:
    case WriteRepeatedStart:
    case WriteNoStop: {
        const size_t length = static_cast<size_t>(byte(1) | byte(2) << 8);
        const size_t n = std::min({length, kMaxChunk, size > 4 ? size - 4 : 0});
        const auto address = static_cast<uint8_t>(byte(3) >> 1);
        log("write 0x%02X, %zu bytes", address, n);
        read_.clear();
        nack_ = !chipWrite(address, data + 4, n);
        break;
    }
    case Read:
    case ReadRepeatedStart: {
        const size_t length = static_cast<size_t>(byte(1) | byte(2) << 8);
        const auto address = static_cast<uint8_t>(byte(3) >> 1);
        log("read 0x%02X, %zu bytes", address, length);
        read_.clear();
        nack_ = !chipRead(address, length, read_);
        break;
    }
    case ReadData:
        if (nack_) {
            r[2] = kStateNack;
            r[3] = kNoData;
            break;
        }
        {
            const size_t n = std::min(kMaxChunk, read_.size());
            r[2] = kReadComplete;
            r[3] = static_cast<uint8_t>(n);
            std::copy_n(read_.begin(), n, r.begin() + 4);
            read_.erase(read_.begin(), read_.begin() + static_cast<std::ptrdiff_t>(n));
        }
        break;
    case SetGpio:
        // Four groups of {change value, value, change direction, direction}
        // from byte 2; direction 0 is an output. The answer echoes them.
        for (unsigned line = 0; line < kGpioLines; ++line) {
            const size_t group = 2 + 4 * line;
            const auto bit = static_cast<uint8_t>(1u << line);
            if (byte(group) != 0) {
                ++stats_.gpioSets;
                gpio_.latch = byte(group + 1) ? gpio_.latch | bit : gpio_.latch & ~bit;
            }
            if (byte(group + 2) != 0) {
                ++stats_.gpioConfs;
                gpio_.direction =
                    byte(group + 3) == 0 ? gpio_.direction | bit : gpio_.direction & ~bit;
            }
        }
        std::copy_n(data, std::min(size, kReportSize), r.begin());
        log("gpio set: direction 0x%X latch 0x%X", gpio_.direction, gpio_.latch);
        break;
    case GetGpio: {
        // {value, direction} for each line from byte 2.
        const uint8_t levels = gpioLevels();
        for (unsigned line = 0; line < kGpioLines; ++line) {
            r[2 + 2 * line] = (levels >> line) & 1;
            r[3 + 2 * line] = (gpio_.direction >> line) & 1 ? 0 : 1;
        }
        break;
    }
    case SetSram:
    case GetSram:
    case ReadFlash:
        break; // GPIO mode on every pin: nothing more to tell
    default:
        log("command 0x%02X not known", data[0]);
        r[1] = 0x01;
        break;
    }
    return r;
}

} // namespace e2e
