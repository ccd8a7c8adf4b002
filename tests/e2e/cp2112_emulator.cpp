/*
 * Emulates the CP2112 HID protocol on top of UhidBridge. hidDevice gives the identity and report
 * descriptor that hid-cp2112 matches, and UhidBridge's callbacks pass in output, get-feature and
 * set-feature reports. An I2C request runs at once against the chip through chipWrite or chipRead
 * and leaves its outcome in transfer_. A later status request reports that outcome, and force-send
 * requests drain the read data 61 bytes at a time. Configuration reports read and write gpio_ and
 * smbusConfig_ under mutex_, which is released before any input report is sent.
 */
#include "cp2112_emulator.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace e2e {

namespace {

// USB identity the hid-cp2112 driver matches.
constexpr uint32_t kVendorId = 0x10C4;
constexpr uint32_t kProductId = 0xEA90;

// HID report ids of the bridge.
enum Report : uint8_t {
    ResetDevice = 0x01,
    GpioConfig = 0x02,
    GpioGet = 0x03,
    GpioSet = 0x04,
    VersionInfo = 0x05,
    SmbusConfig = 0x06,
    DataReadRequest = 0x10,
    DataWriteReadRequest = 0x11,
    DataReadForceSend = 0x12,
    DataReadResponse = 0x13,
    DataWriteRequest = 0x14,
    TransferStatusRequest = 0x15,
    TransferStatusResponse = 0x16,
    CancelTransfer = 0x17,
    LockByte = 0x20,
    UsbConfig = 0x21,
    ManufacturerString = 0x22,
    ProductString = 0x23,
    SerialString = 0x24,
};

// Transfer status bytes of the status response.
constexpr uint8_t kStatusIdle = 0x00;
constexpr uint8_t kStatusComplete = 0x02;
constexpr uint8_t kStatusError = 0x03;
constexpr uint8_t kErrorAddressNack = 0x00;

constexpr uint8_t kPartNumber = 0x0C;
constexpr uint8_t kDeviceVersion = 0x02;
// A 64-byte read response holds the id, status and length bytes, then 64 - 3 = 61 data bytes.
constexpr size_t kMaxReadChunk = 61; // data bytes in one read response

// Each value is the one-byte HID main item prefix for that kind; the 0x02 that follows it in the
// descriptor is its Data, Var, Abs flag.
enum class Kind : uint8_t { Input = 0x81, Output = 0x91, Feature = 0xB1 };

struct ReportLayout {
    uint8_t id;
    Kind kind;
    // DataWriteRequest's 63 is the address, the length and 61 data bytes.
    uint8_t bytes; // payload after the report id
};

constexpr ReportLayout kReports[] = {
    {ResetDevice, Kind::Feature, 1},
    {GpioConfig, Kind::Feature, 4},
    {GpioGet, Kind::Feature, 1},
    {GpioSet, Kind::Feature, 2},
    {VersionInfo, Kind::Feature, 2},
    {SmbusConfig, Kind::Feature, 13},
    {DataReadRequest, Kind::Output, 3},
    {DataWriteReadRequest, Kind::Output, 19},
    {DataReadForceSend, Kind::Output, 2},
    {DataReadResponse, Kind::Input, 63},
    {DataWriteRequest, Kind::Output, 63},
    {TransferStatusRequest, Kind::Output, 1},
    {TransferStatusResponse, Kind::Input, 6},
    {CancelTransfer, Kind::Output, 1},
    {LockByte, Kind::Feature, 1},
    {UsbConfig, Kind::Feature, 9},
    {ManufacturerString, Kind::Feature, 62},
    {ProductString, Kind::Feature, 62},
    {SerialString, Kind::Feature, 62},
};

// One vendor-defined application collection holding every report as a run
// of 8-bit fields.
std::vector<uint8_t> reportDescriptor() {
    std::vector<uint8_t> d = {
        0x06, 0x00, 0xFF, // Usage Page (vendor defined 0xFF00)
        0x09, 0x01,       // Usage (1)
        0xA1, 0x01,       // Collection (Application)
        0x15, 0x00,       //   Logical Minimum (0)
        0x26, 0xFF, 0x00, //   Logical Maximum (255)
        0x75, 0x08,       //   Report Size (8)
    };
    // Report Size 8 is a global item set once above, so each report here needs only its id, its
    // count of bytes, a usage and its main item: 8 descriptor bytes per report.
    for (const ReportLayout &r : kReports) {
        const uint8_t items[] = {0x85,
                                 r.id, // Report ID
                                 0x95,
                                 r.bytes, // Report Count
                                 0x09,
                                 0x01, // Usage (1)
                                 static_cast<uint8_t>(r.kind),
                                 0x02}; // Data, Var, Abs
        d.insert(d.end(), std::begin(items), std::end(items));
    }
    d.push_back(0xC0); // End Collection
    return d;
}

// Builds a USB string descriptor inside a feature report: byte 1 is its length, byte 2 the string
// type 0x03, then each ASCII character as two UTF-16LE bytes.
std::vector<uint8_t> stringReport(uint8_t id, const std::string &text) {
    std::vector<uint8_t> r = {id, 0, 0x03};
    // At most 30 characters, so 3 + 60 bytes still fit in the 63-byte report.
    for (char c : text.substr(0, 30)) {
        r.push_back(static_cast<uint8_t>(c));
        r.push_back(0);
    }
    // The length counts itself and the type byte: "Quillon" gives 3 + 14 = 17 bytes, so r[1] = 16.
    r[1] = static_cast<uint8_t>(r.size() - 1);
    // Padded to the id plus the 62 payload bytes that kReports declares for string reports.
    r.resize(63, 0);
    return r;
}

} // namespace

Cp2112Emulator::Cp2112Emulator(BridgeIdentity identity, bool verbose)
    : UhidBridge(std::move(identity), verbose, "cp2112") {
    powerOn();
}

Cp2112Emulator::~Cp2112Emulator() {
    // Runs while this class's members and overrides still exist; by the time UhidBridge's
    // destructor runs, they are gone.
    shutDown();
}

UhidBridge::HidDevice Cp2112Emulator::hidDevice() const {
    return {kVendorId, kProductId, reportDescriptor()};
}

void Cp2112Emulator::powerOn() {
    // 100 kHz, own address 0x02, no auto-send-read, no timeouts, no retry limit.
    smbusConfig_ = {SmbusConfig, 0x00, 0x01, 0x86, 0xA0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
    transfer_ = Transfer{};
}

// A transfer to any address but the chip's ends with a missing acknowledge.
void Cp2112Emulator::i2cWrite(uint8_t address, const uint8_t *data, size_t size) {
    // Unread data of an earlier read is dropped, so a force-send after a write returns no bytes.
    transfer_.read.clear();
    const bool acknowledged = chipWrite(address, data, size);
    transfer_.status = acknowledged ? Transfer::Status::Complete : Transfer::Status::Nack;
    // On a missing acknowledge, the length the status response gives is 0.
    transfer_.length = acknowledged ? static_cast<uint16_t>(size) : 0;
}

void Cp2112Emulator::i2cRead(uint8_t address, size_t size) {
    transfer_.read.clear();
    const bool acknowledged = chipRead(address, size, transfer_.read);
    transfer_.status = acknowledged ? Transfer::Status::Complete : Transfer::Status::Nack;
    transfer_.length = acknowledged ? static_cast<uint16_t>(size) : 0;
}

void Cp2112Emulator::handleOutput(int fd, const uint8_t *data, size_t size) {
    if (size < 1) {
        return;
    }
    std::unique_lock lock(mutex_);
    // Slave addresses travel shifted left by one, lengths big-endian.
    switch (data[0]) {
    case DataWriteRequest:
        if (size >= 3) {
            // The length byte is capped by the bytes actually present. Length 8 in a 64-byte
            // report moves 8 bytes; length 70 moves 61.
            const size_t n = std::min<size_t>(data[2], size - 3);
            log("write 0x%02X, %zu bytes", data[1] >> 1, n);
            i2cWrite(static_cast<uint8_t>(data[1] >> 1), data + 3, n);
        }
        break;
    case DataReadRequest:
        if (size >= 4) {
            // The length is big-endian: data[2] = 0x00 and data[3] = 0x08 give 8.
            const size_t n = static_cast<size_t>(data[2] << 8 | data[3]);
            log("read 0x%02X, %zu bytes", data[1] >> 1, n);
            i2cRead(static_cast<uint8_t>(data[1] >> 1), n);
        }
        break;
    case DataWriteReadRequest:
        if (size >= 5) {
            const size_t n = static_cast<size_t>(data[2] << 8 | data[3]);
            // The register-address part is capped at 16 bytes and at what the report holds; the
            // 19-byte payload is address, two length bytes, count and 16 bytes.
            const size_t targetLength = std::min<size_t>({data[4], 16, size - 5});
            log("write-read 0x%02X, %zu then %zu bytes", data[1] >> 1, targetLength, n);
            i2cWrite(static_cast<uint8_t>(data[1] >> 1), data + 5, targetLength);
            // Only an acknowledged write goes on to the read; otherwise the status stays Nack with
            // no read data.
            if (transfer_.status == Transfer::Status::Complete) {
                i2cRead(static_cast<uint8_t>(data[1] >> 1), n);
            }
        }
        break;
    case TransferStatusRequest: {
        // The report id plus a 6-byte payload; bytes 5 and 6 carry the moved length big-endian.
        std::vector<uint8_t> r(7, 0);
        r[0] = TransferStatusResponse;
        switch (transfer_.status) {
        case Transfer::Status::Idle:
            r[1] = kStatusIdle;
            break;
        case Transfer::Status::Complete:
            r[1] = kStatusComplete;
            r[5] = static_cast<uint8_t>(transfer_.length >> 8);
            r[6] = static_cast<uint8_t>(transfer_.length);
            break;
        case Transfer::Status::Nack:
            r[1] = kStatusError;
            r[2] = kErrorAddressNack;
            break;
        }
        // Released first so that sendInput does not run under mutex_.
        lock.unlock();
        sendInput(fd, r);
        break;
    }
    case DataReadForceSend: {
        // A report too short to carry a length asks for 0 bytes.
        const size_t wanted = size >= 3 ? static_cast<size_t>(data[1] << 8 | data[2]) : 0;
        // With 100 bytes pending and 100 wanted, 61 go out now and 39 stay for the next
        // force-send.
        const size_t n = std::min({wanted, kMaxReadChunk, transfer_.read.size()});
        std::vector<uint8_t> r(64, 0);
        r[0] = DataReadResponse;
        // The status says complete even when n is 0.
        r[1] = kStatusComplete;
        r[2] = static_cast<uint8_t>(n);
        std::copy_n(transfer_.read.begin(), n, r.begin() + 3);
        transfer_.read.erase(transfer_.read.begin(),
                             transfer_.read.begin() + static_cast<std::ptrdiff_t>(n));
        lock.unlock();
        sendInput(fd, r);
        break;
    }
    case CancelTransfer:
        // Back to Idle, and any pending read data is dropped.
        transfer_ = Transfer{};
        break;
    default:
        log("output report 0x%02X ignored", data[0]);
        break;
    }
}

void Cp2112Emulator::handleGetReport(int fd, uint32_t id, uint8_t report) {
    std::vector<uint8_t> r;
    {
        std::lock_guard lock(mutex_);
        switch (report) {
        case GpioConfig:
            r = {GpioConfig, gpio_.direction, gpio_.pushPull, gpio_.special, 0};
            break;
        case GpioGet:
            r = {GpioGet, gpioLevels()};
            break;
        case VersionInfo:
            r = {VersionInfo, kPartNumber, kDeviceVersion};
            break;
        case SmbusConfig:
            r.assign(smbusConfig_.begin(), smbusConfig_.end());
            break;
        case LockByte:
            r = {LockByte, 0xFF};
            break;
        case UsbConfig:
            // The vendor and product ids go little-endian: 0x10C4 becomes C4 10.
            r = {UsbConfig,
                 static_cast<uint8_t>(kVendorId),
                 static_cast<uint8_t>(kVendorId >> 8),
                 static_cast<uint8_t>(kProductId),
                 static_cast<uint8_t>(kProductId >> 8),
                 50,
                 0,
                 1,
                 0,
                 0};
            break;
        case ManufacturerString:
            r = stringReport(report, "Quillon");
            break;
        case ProductString:
            r = stringReport(report, identity_.name);
            break;
        case SerialString:
            r = stringReport(report, identity_.serial);
            break;
        default:
            break;
        }
    }
    log("get report 0x%02X -> %zu bytes", report, r.size());
    replyGetReport(fd, id, r);
}

void Cp2112Emulator::handleSetReport(int fd, uint32_t id, uint8_t report, const uint8_t *data,
                                     size_t size) {
    bool known = true;
    {
        std::lock_guard lock(mutex_);
        // data[0] repeats the report id.
        switch (report) {
        case GpioConfig:
            if (size >= 4) {
                ++stats_.gpioConfs;
                gpio_.direction = data[1];
                gpio_.pushPull = data[2];
                gpio_.special = data[3];
                log("gpio config: direction 0x%02X push-pull 0x%02X special 0x%02X", data[1],
                    data[2], data[3]);
            }
            break;
        case GpioSet:
            if (size >= 3) {
                ++stats_.gpioSets;
                // Only the masked bits change. Latch 0xF0 with values 0x0F and mask 0x3C gives
                // 0xC0 | 0x0C = 0xCC.
                gpio_.latch = static_cast<uint8_t>((gpio_.latch & ~data[2]) | (data[1] & data[2]));
                log("gpio set: values 0x%02X mask 0x%02X -> latch 0x%02X", data[1], data[2],
                    gpio_.latch);
            }
            break;
        case SmbusConfig:
            // data[0] is the id, so the whole 14-byte array, id included, is copied. A shorter
            // report changes nothing but is still answered as known.
            if (size >= smbusConfig_.size()) {
                std::copy_n(data, smbusConfig_.size(), smbusConfig_.begin());
            }
            break;
        // These reports are accepted and have no effect; only ids not listed here are refused.
        case ResetDevice:
        case LockByte:
        case UsbConfig:
        case ManufacturerString:
        case ProductString:
        case SerialString:
            break;
        default:
            known = false;
            break;
        }
    }
    log("set report 0x%02X, %zu bytes%s", report, size, known ? "" : " refused");
    replySetReport(fd, id, known);
}

} // namespace e2e
