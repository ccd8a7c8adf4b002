/*
 * Emulates a USB HID-to-I2C bridge on top of UsbipBridge. It describes one HID interface, answers
 * control requests for the report descriptor and feature reports, and turns interrupt OUT reports
 * into writes or reads on chip_. Read data is queued as input reports in inputs_, IN URBs wait in
 * inUrbs_, and completeInput pairs them in FIFO order whenever either queue grows. nack_ holds the
 * outcome of the last transaction and shows in the I2C status report until a reset request or the
 * next transaction changes it. mutex_ guards the queues, nack_ and chip_.
 */
#include "ft260_emulator.h"

#include <algorithm>

namespace e2e {

namespace {

constexpr uint16_t kVendorId = 0x0403;
constexpr uint16_t kProductId = 0x6030;

// Report ids.
enum : uint8_t {
    ChipVersion = 0xA0,
    SystemSettings = 0xA1,
    GpioReport = 0xB0,
    I2cStatus = 0xC0,
    I2cReadRequest = 0xC2,
    I2cReportFirst = 0xD0,
    I2cReportLast = 0xDE,
};
constexpr uint8_t kResetI2c = 0x20;   // SystemSettings request byte
constexpr uint8_t kStatusIdle = 0x20; // I2C status: controller idle
constexpr uint8_t kStatusNack = 0x26; // idle, error, address not acknowledged
constexpr uint16_t kClockKhz = 100;   // the driver divides by it
constexpr size_t kMaxChunk = 60;      // data bytes in one input report
constexpr size_t kReportSize = 64;

// HID class requests.
constexpr uint8_t kGetInterfaceDescriptor = 0x81; // standard, to the interface
constexpr uint8_t kClassOut = 0x21;
constexpr uint8_t kClassIn = 0xA1;
enum : uint8_t { GetReport = 0x01, SetIdle = 0x0A, SetReport = 0x09 };
constexpr uint8_t kGetDescriptor = 6;
constexpr unsigned kReportDescriptorType = 0x22;

// Each value is cut to its low 8 bits, so callers split wider values themselves, as usbDevice does
// with the descriptor length.
void add(std::vector<uint8_t> &out, std::initializer_list<unsigned> bytes) {
    for (const unsigned b : bytes) {
        out.push_back(static_cast<uint8_t>(b));
    }
}

// Vendor-defined reports as runs of 8-bit fields: the feature reports the
// driver reads, the read request, and the I2C data reports D0 to DE both ways.
std::vector<uint8_t> reportDescriptor() {
    std::vector<uint8_t> d;
    // Vendor usage page 0xFF00, an application collection, logical range 0 to 255 and 8-bit report
    // size, shared by every report declared below.
    add(d, {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08});
    // Each report is Report ID, Report Count, Usage and a main item with data 0x02; kind 0xB1 is
    // Feature, 0x91 Output, 0x81 Input. The count excludes the id byte.
    const auto report = [&d](unsigned id, unsigned count, unsigned kind) {
        add(d, {0x85, id, 0x95, count, 0x09, 0x01, kind, 0x02});
    };
    report(ChipVersion, 12, 0xB1);
    report(SystemSettings, 24, 0xB1);
    report(GpioReport, 5, 0xB1);
    report(I2cStatus, 4, 0xB1);
    report(I2cReadRequest, 4, 0x91);
    // Fifteen ids, D0 to DE, each declared once as input and once as output with 63 bytes.
    for (unsigned id = I2cReportFirst; id <= I2cReportLast; ++id) {
        report(id, 63, 0x81);
        report(id, 63, 0x91);
    }
    // End Collection.
    d.push_back(0xC0);
    return d;
}

} // namespace

Ft260Emulator::Ft260Emulator(BridgeIdentity identity, int port, bool verbose)
    : UsbipBridge(std::move(identity), port, verbose, "ft260") {}

Ft260Emulator::~Ft260Emulator() {
    shutDown();
}

UsbipBridge::UsbDevice Ft260Emulator::usbDevice() const {
    // Built in full only to measure it; the size goes little-endian into the HID descriptor's
    // length field.
    const auto hid = static_cast<unsigned>(reportDescriptor().size());
    UsbDevice device;
    device.vendor = kVendorId;
    device.product = kProductId;
    // One HID interface with an interrupt IN and an interrupt OUT endpoint.
    add(device.interfaces, {9, 4, 0, 0, 2, 3, 0, 0, 0});
    // HID descriptor version 1.11, country 0, one class descriptor of report type.
    add(device.interfaces,
        {9, 0x21, 0x11, 0x01, 0, 1, kReportDescriptorType, hid & 0xFF, hid >> 8});
    // Endpoint 0x81 is interrupt IN and 0x02 interrupt OUT, both 64-byte packets polled every
    // frame.
    add(device.interfaces, {7, 5, 0x81, 3, 64, 0, 1});
    add(device.interfaces, {7, 5, 0x02, 3, 64, 0, 1});
    return device;
}

// Drops queued input and pending IN URBs so a new attach never sees stale data or answers an old
// seqnum.
void Ft260Emulator::powerOn() {
    nack_ = false;
    inputs_.clear();
    inUrbs_.clear();
}

std::optional<std::vector<uint8_t>> Ft260Emulator::handleControl(const Setup &setup,
                                                                 const std::vector<uint8_t> &out) {
    // The descriptor type sits in the high byte of wValue.
    if (setup.requestType == kGetInterfaceDescriptor && setup.request == kGetDescriptor &&
        (setup.value >> 8) == kReportDescriptorType) {
        return reportDescriptor();
    }
    if (setup.requestType == kClassOut && setup.request == SetIdle) {
        return std::vector<uint8_t>{};
    }
    if (setup.requestType == kClassIn && setup.request == GetReport) {
        std::lock_guard lock(mutex_);
        ++chip_.stats.reports;
        std::vector<uint8_t> report =
            featureReport(static_cast<uint8_t>(setup.value & 0xFF), setup.length);
        if (report.empty()) {
            // Unknown report ids get no answer here.
            return std::nullopt;
        }
        return report;
    }
    if (setup.requestType == kClassOut && setup.request == SetReport) {
        std::lock_guard lock(mutex_);
        ++chip_.stats.reports;
        // Only the system settings report with the I2C reset byte clears nack_; any other feature
        // write is acknowledged and dropped.
        if (out.size() >= 2 && out[0] == SystemSettings && out[1] == kResetI2c) {
            log("i2c reset");
            nack_ = false;
        }
        return std::vector<uint8_t>{};
    }
    return std::nullopt;
}

void Ft260Emulator::handleTransfer(uint32_t seqnum, bool in, uint32_t endpoint,
                                   const std::vector<uint8_t> &out, uint32_t length) {
    if (endpoint == 2 && !in) {
        // The OUT report is acknowledged but not processed, so no input is queued and any IN URB
        // stays pending.
        if (silent) {
            std::lock_guard lock(mutex_);
            ++chip_.stats.reports;
            log("output report 0x%02X left unanswered", out.empty() ? 0 : out[0]);
            reply(seqnum, false, endpoint, 0, {}, static_cast<uint32_t>(out.size()));
            return;
        }
        output(out);
        reply(seqnum, false, endpoint, 0, {}, static_cast<uint32_t>(out.size()));
        // Runs after the OUT reply so that completion reaches the host before the read data.
        completeInput();
    } else if (endpoint == 1 && in) {
        {
            std::lock_guard lock(mutex_);
            inUrbs_.push_back({seqnum, length});
        }
        completeInput();
    } else {
        // Any other endpoint or direction goes to the base class.
        UsbipBridge::handleTransfer(seqnum, in, endpoint, out, length);
    }
}

// Returns false when the URB is not pending here, for example after completeInput has answered it.
bool Ft260Emulator::handleUnlink(uint32_t seqnum) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(inUrbs_.begin(), inUrbs_.end(),
                                    [seqnum](const Urb &urb) { return urb.seqnum == seqnum; });
    if (found == inUrbs_.end()) {
        return false;
    }
    inUrbs_.erase(found);
    return true;
}

std::vector<uint8_t> Ft260Emulator::featureReport(uint8_t id, size_t length) {
    std::vector<uint8_t> r(length, 0);
    if (length == 0) {
        return r;
    }
    r[0] = id;
    switch (id) {
    case ChipVersion:
        // Fields are filled only when the requested length holds them; shorter replies carry the
        // id and zeros.
        if (length >= 5) {
            r[1] = 0x02; // chip code 0260, version 0200
            r[2] = 0x60;
            r[3] = 0x02;
            r[4] = 0x00;
        }
        break;
    case SystemSettings:
        if (length >= 6) {
            r[1] = 1; // chip mode: I2C
            r[2] = 2; // 48 MHz
            r[4] = 1; // ready
            r[5] = 1; // I2C enabled
        }
        break;
    case I2cStatus:
        if (length >= 4) {
            // The clock follows as 16-bit little-endian: 100 gives bytes 0x64, 0x00.
            r[1] = nack_ ? kStatusNack : kStatusIdle;
            r[2] = kClockKhz & 0xFF;
            r[3] = kClockKhz >> 8;
        }
        break;
    case GpioReport:
        break;
    default:
        return {};
    }
    return r;
}

// An output report on the interrupt OUT endpoint: an I2C write or a read
// request. Addresses are 7-bit here, lengths little-endian.
void Ft260Emulator::output(const std::vector<uint8_t> &report) {
    if (report.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    ++chip_.stats.reports;
    const uint8_t id = report[0];
    if (id >= I2cReportFirst && id <= I2cReportLast && report.size() >= 4) {
        // The length byte is clipped to the bytes present: a 10-byte report claiming 20 writes 6.
        const size_t n = std::min<size_t>(report[3], report.size() - 4);
        log("write 0x%02X, %zu bytes, flag %02X", report[1], n, report[2]);
        nack_ = !chip_.write(report[1], report.data() + 4, n);
    } else if (id == I2cReadRequest && report.size() >= 5) {
        // Read length is little-endian over bytes 3 and 4: 0x10, 0x01 gives 272.
        const size_t n = static_cast<size_t>(report[3] | report[4] << 8);
        log("read 0x%02X, %zu bytes, flag %02X", report[1], n, report[2]);
        std::vector<uint8_t> data;
        nack_ = !chip_.read(report[1], n, data);
        // The data comes back in input reports; after a missing acknowledge
        // none comes.
        for (size_t at = 0; at < data.size(); at += kMaxChunk) {
            const size_t chunk = std::min(kMaxChunk, data.size() - at);
            std::vector<uint8_t> input(kReportSize, 0);
            // The id encodes the chunk size in steps of four: 60 gives D0+14=DE, 32 gives D7, 1
            // gives D0.
            input[0] = static_cast<uint8_t>(I2cReportFirst + (chunk - 1) / 4);
            // Byte 1 holds the exact count; data starts at byte 2 and the rest of the 64 bytes
            // stay zero.
            input[1] = static_cast<uint8_t>(chunk);
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), chunk, input.begin() + 2);
            inputs_.push_back(std::move(input));
        }
    } else {
        log("output report 0x%02X ignored", id);
    }
}

// Answers pending IN URBs with waiting input reports.
void Ft260Emulator::completeInput() {
    for (;;) {
        Urb urb;
        std::vector<uint8_t> report;
        {
            std::lock_guard lock(mutex_);
            // Whichever side is left over waits for the other to arrive.
            if (inputs_.empty() || inUrbs_.empty()) {
                return;
            }
            urb = inUrbs_.front();
            inUrbs_.pop_front();
            report = std::move(inputs_.front());
            inputs_.pop_front();
            ++chip_.stats.reports;
        }
        if (report.size() > urb.length) {
            // Never returns more than the URB asked for; the cut bytes are lost.
            report.resize(urb.length);
        }
        // Replies outside the lock, one pair at a time.
        reply(urb.seqnum, true, 1, 0, report);
    }
}

} // namespace e2e
