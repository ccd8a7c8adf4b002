/*
 * Emulates the i2c-tiny-usb device on top of UsbipBridge. usbDevice describes a single
 * endpointless vendor interface, and handleControl answers the vendor control requests, returning
 * nullopt for those it refuses. I2C message requests go to transfer, which passes them to chip_
 * and stores in status_ whether the address was acknowledged; a later GetStatus reports it.
 * status_ is shared under mutex_ and reset to idle by powerOn.
 */
#include "tiny_usb_emulator.h"

namespace e2e {

namespace {

constexpr uint16_t kVendorId = 0x0403;
constexpr uint16_t kProductId = 0xC631;
constexpr uint16_t kRelease = 0x0104;

// Vendor requests to the interface, both ways.
constexpr uint8_t kVendorOut = 0x41;
// bmRequestType values: vendor type, interface recipient; 0xC1 device-to-host, 0x41
// host-to-device.
constexpr uint8_t kVendorIn = 0xC1;
enum : uint8_t {
    Echo = 0,
    GetFunctionality = 1,
    SetDelay = 2,
    GetStatus = 3,
    // Example: a transfer of one message uses 4 + 1 + 2 = 7; the first of two messages uses 5, the
    // second 6.
    I2cIo = 4, // + 1 begins a transfer, + 2 ends it
    I2cIoLast = 7,
};
enum : uint8_t { StatusIdle = 0, StatusAddressAck = 1, StatusAddressNak = 2 };
constexpr uint16_t kReadFlag = 0x0001; // I2C_M_RD in wValue

// I2C_FUNC_I2C (0x1), I2C_FUNC_SMBUS_PEC (0x8) and the SMBus transfers the I2C
// core emulates on plain I2C (0x0EFF0000).
constexpr uint32_t kFunctionality = 0x0EFF0009;

// Example: littleEndian(0x0EFF0009, 4) gives 09 00 FF 0E.
std::vector<uint8_t> littleEndian(uint32_t value, size_t bytes) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return out;
}

} // namespace

TinyUsbEmulator::TinyUsbEmulator(BridgeIdentity identity, int port, bool verbose)
    : UsbipBridge(std::move(identity), port, verbose, "i2c-tiny-usb") {}

TinyUsbEmulator::~TinyUsbEmulator() {
    shutDown();
}

UsbipBridge::UsbDevice TinyUsbEmulator::usbDevice() const {
    UsbDevice device;
    device.vendor = kVendorId;
    device.product = kProductId;
    device.release = kRelease;
    // One vendor-specific interface (class 0xFF) without endpoints.
    device.interfaces = {9, 4, 0, 0, 0, 0xFF, 0, 0, 0};
    return device;
}

void TinyUsbEmulator::powerOn() {
    status_ = StatusIdle;
}

std::optional<std::vector<uint8_t>>
TinyUsbEmulator::handleControl(const Setup &setup, const std::vector<uint8_t> &out) {
    // Only these two exact request types are served; any other type or recipient is refused.
    const bool in = setup.requestType == kVendorIn;
    if (!in && setup.requestType != kVendorOut) {
        return std::nullopt;
    }
    switch (setup.request) {
    case Echo:
        return in ? littleEndian(setup.value, 2) : std::vector<uint8_t>{};
    case GetFunctionality:
        if (!in) {
            return std::nullopt;
        }
        return littleEndian(kFunctionality, 4);
    case SetDelay:
        log("bit delay %u us", setup.value);
        return std::vector<uint8_t>{};
    case GetStatus: {
        if (!in) {
            return std::nullopt;
        }
        std::lock_guard lock(mutex_);
        return std::vector<uint8_t>{status_};
    }
    default:
        // The control direction must match bit 0 of wValue: request 7 with wValue 1 is served only
        // as IN, the same as OUT gets nullopt.
        if (setup.request >= I2cIo && setup.request <= I2cIoLast &&
            in == ((setup.value & kReadFlag) != 0)) {
            return transfer(setup, out);
        }
        return std::nullopt;
    }
}

// One I2C message to the target chip; the status request that follows it
// tells whether the address was acknowledged.
std::vector<uint8_t> TinyUsbEmulator::transfer(const Setup &setup,
                                               const std::vector<uint8_t> &out) {
    // wIndex carries the 7-bit address; higher bits are dropped.
    const auto address = static_cast<uint8_t>(setup.index & 0x7F);
    std::lock_guard lock(mutex_);
    if (setup.in()) {
        std::vector<uint8_t> data;
        const bool acknowledged = chip_.read(address, setup.length, data);
        log("read 0x%02X, %u bytes, request %u: %s", address, setup.length, setup.request,
            acknowledged ? "ok" : "not acknowledged");
        status_ = acknowledged ? StatusAddressAck : StatusAddressNak;
        // Padded with 0xFF to the length asked, so a read that is not acknowledged still returns
        // that many bytes.
        data.resize(setup.length, 0xFF);
        return data;
    }
    // Write data is the control transfer's data stage.
    const bool acknowledged = chip_.write(address, out.data(), out.size());
    log("write 0x%02X, %zu bytes, request %u: %s", address, out.size(), setup.request,
        acknowledged ? "ok" : "not acknowledged");
    status_ = acknowledged ? StatusAddressAck : StatusAddressNak;
    return {};
}

} // namespace e2e
