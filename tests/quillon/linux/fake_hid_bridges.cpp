/*
 * Provides the shared plumbing of the fake HID bridges and the three family protocols built on it.
 * Each of the four report calls fails at once with deviceError when one is set. Otherwise the
 * traffic is logged in reports, and writeReport passes the bytes to the family's output(), which
 * answers by queueing 64-byte input reports that readReport then takes in order. Feature reports
 * go through the family's feature() and setFeatureReport(). answers() counts answersLeft down so
 * that a bridge can fall silent partway through a protocol. chipWrite and chipRead model the one
 * chip behind every family, and makeFakeHidBridge builds a fake by family and sets its USB ids.
 */
#include "fake_hid_bridges.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

using quillon_linux::HidFamily;

FakeHidBridge::FakeHidBridge() {
    for (std::size_t i = 0; i < registers.size(); ++i) {
        // Each register starts with its own index in bits 7-5, so register 3 holds 0x60. This
        // matches what chipWrite stores, because a written byte lands in the register its top
        // three bits name.
        registers[i] = static_cast<uint8_t>(i << 5);
    }
}

int FakeHidBridge::count(Way way) const {
    return static_cast<int>(std::count_if(reports.begin(), reports.end(),
                                          [way](const Report &r) { return r.way == way; }));
}

std::vector<Bytes> FakeHidBridge::sent(Way way) const {
    std::vector<Bytes> found;
    for (const Report &r : reports) {
        if (r.way == way) {
            found.push_back(r.bytes);
        }
    }
    return found;
}

// A negative answersLeft is never counted down, so the bridge answers forever. At 0 it stays
// silent; for example, answersLeft 2 answers two reports and returns false for every later one.
bool FakeHidBridge::answers() {
    if (answersLeft == 0) {
        return false;
    }
    if (answersLeft > 0) {
        --answersLeft;
    }
    return true;
}

// The report is logged and the full size is returned whether or not the bridge answers, so a
// silent bridge shows only as input that never arrives.
int FakeHidBridge::writeReport(std::span<const uint8_t> report) {
    if (deviceError != 0) {
        errno = deviceError;
        return -1;
    }
    Bytes bytes(report.begin(), report.end());
    reports.push_back({Way::Out, bytes});
    // duringOutput runs before the answer is built, so a test can set deviceError from inside it;
    // the check below then drops the answer while this write still succeeds.
    if (duringOutput) {
        duringOutput();
    }
    if (deviceError == 0 && answers()) {
        output(bytes);
    }
    return static_cast<int>(report.size());
}

int FakeHidBridge::readReport(std::span<uint8_t> buffer, std::chrono::milliseconds timeout) {
    if (deviceError != 0) {
        errno = deviceError;
        return -1;
    }
    // With nothing queued, the fake clock moves by the whole timeout and 0 is returned, so waiting
    // for an answer that never comes costs no real time.
    if (inputs.empty()) {
        time += timeout;
        return 0;
    }
    Bytes report = std::move(inputs.front());
    inputs.pop_front();
    reports.push_back({Way::In, report});
    // A buffer shorter than the report cuts it short, but the whole report is taken off the queue
    // either way.
    const std::size_t n = std::min(buffer.size(), report.size());
    std::copy_n(report.begin(), n, buffer.begin());
    return static_cast<int>(n);
}

int FakeHidBridge::getFeature(std::span<uint8_t> report) {
    if (deviceError != 0) {
        errno = deviceError;
        return -1;
    }
    // For a get, only the report id is logged, because the rest of the buffer is space for the
    // answer.
    reports.push_back({Way::GetFeature, Bytes{report[0]}});
    // An empty answer is turned into an error: ETIMEDOUT once answersLeft is 0, and otherwise
    // EPIPE for an id the family refuses.
    Bytes answer = answers() ? feature(report[0], report.size()) : Bytes{};
    if (answer.empty()) {
        errno = answersLeft == 0 ? ETIMEDOUT : EPIPE; // a silent bridge, an unknown report
        return -1;
    }
    // The answer is zero-padded or cut to the caller's buffer, and the whole buffer size is
    // returned.
    answer.resize(report.size(), 0);
    std::copy(answer.begin(), answer.end(), report.begin());
    return static_cast<int>(report.size());
}

int FakeHidBridge::setFeature(std::span<const uint8_t> report) {
    if (deviceError != 0) {
        errno = deviceError;
        return -1;
    }
    Bytes bytes(report.begin(), report.end());
    reports.push_back({Way::SetFeature, bytes});
    // answers() is checked first, so a silent bridge fails before the family sees the bytes; an id
    // the family refuses gives EPIPE.
    if (!answers() || !setFeatureReport(bytes)) {
        errno = answersLeft == 0 ? ETIMEDOUT : EPIPE;
        return -1;
    }
    return static_cast<int>(report.size());
}

// Every input report is padded to 64 bytes, whatever length the family built it with.
void FakeHidBridge::input(Bytes report) {
    report.resize(64, 0);
    inputs.push_back(std::move(report));
}

// Only addresses in present acknowledge. Each byte is stored in the register its bits 7-5 name, so
// writing 0x70 sets register 3, and one multi-byte write can change several registers.
bool FakeHidBridge::chipWrite(uint8_t address, const uint8_t *data, std::size_t size) {
    if (!present.contains(address)) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        registers[(data[i] >> 5) & 7] = data[i];
    }
    return true;
}

// Appends size bytes that cycle through the registers from the first one, so a 10-byte read gives
// registers 0 to 7 and then 0 and 1. data is appended to rather than cleared, so the callers clear
// it first.
bool FakeHidBridge::chipRead(uint8_t address, std::size_t size, Bytes &data) {
    if (!present.contains(address)) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        data.push_back(registers[i % registers.size()]);
    }
    return true;
}

// ---------------------------------------------------------------- CP2112 ---

void FakeCp2112::output(const Bytes &r) {
    // done keeps the outcome of the last write or read for later status requests: status0_ is 2
    // when the chip acknowledged and 3 when it did not or on busError, and status1_ is 2 only on
    // busError. It also restarts the busy countdown at busyPolls.
    const auto done = [this](bool acknowledged) {
        status0_ = busError ? 3 : acknowledged ? 2 : 3;
        status1_ = busError ? 2 : 0;
        busyLeft_ = busyPolls;
    };
    switch (r.at(0)) {
    case 0x14: // data write request
        // The chip address is byte 1 shifted down one bit. The count is byte 2, capped at the
        // bytes the report really carries after its three header bytes. Any data still unread from
        // an earlier read is dropped.
        done(chipWrite(r.at(1) >> 1, r.data() + 3, std::min<std::size_t>(r.at(2), r.size() - 3)));
        read_.clear();
        break;
    case 0x10: // data read request
        read_.clear();
        // read_ is cleared first because chipRead appends to it. The length is big-endian in bytes
        // 2 and 3, so 0x00 0x08 reads eight bytes, which stay in read_ until force-send requests
        // fetch them.
        done(chipRead(r.at(1) >> 1, static_cast<std::size_t>(r.at(2) << 8 | r.at(3)), read_));
        break;
    case 0x15: // transfer status request
        // While busyLeft_ is positive, each status request gets a short busy answer and counts
        // down. With busyPolls 2, the third status request sees the stored status.
        if (busyLeft_ > 0) {
            --busyLeft_;
            input({0x16, 1, 0});
        } else {
            input({0x16, status0_, status1_, 0, 0, 0, 0});
        }
        break;
    case 0x12: { // read force send
        // Sends the smallest of the length asked for, 61 bytes and what read_ still holds. For
        // example, with 8 bytes pending and 64 asked for, one report carries the 8 bytes after its
        // three header bytes and read_ is left empty.
        const std::size_t n = std::min<std::size_t>(
            {static_cast<std::size_t>(r.at(1) << 8 | r.at(2)), 61, read_.size()});
        Bytes answer{0x13, 2, static_cast<uint8_t>(n)};
        answer.insert(answer.end(), read_.begin(), read_.begin() + static_cast<long>(n));
        read_.erase(read_.begin(), read_.begin() + static_cast<long>(n));
        input(answer);
        break;
    }
    // A cancel clears the status and drops any read data still pending.
    case 0x17: // cancel
        status0_ = 0;
        read_.clear();
        break;
    default:
        break;
    }
}

// Report 2 repeats gpioOutputs in two bytes followed by special_, and report 3 gives the current
// line levels. Any id not listed returns empty, which getFeature turns into EPIPE.
Bytes FakeCp2112::feature(uint8_t id, std::size_t) {
    switch (id) {
    case 0x02:
        return {0x02, gpioOutputs, gpioOutputs, special_, 0};
    case 0x03:
        return {0x03, gpioLevels()};
    case 0x05:
        return {0x05, 0x0C, 0x02};
    default:
        return {};
    }
}

bool FakeCp2112::setFeatureReport(const Bytes &r) {
    switch (r.at(0)) {
    case 0x02:
        gpioOutputs = r.at(1);
        special_ = r.at(3);
        return true;
    case 0x04:
        // Byte 2 is a mask, and only the latch bits it selects take byte 1's value. For example,
        // latch 0x0F, value 0x10 and mask 0x30 give 0x1F.
        gpioLatch = static_cast<uint8_t>((gpioLatch & ~r.at(2)) | (r.at(1) & r.at(2)));
        return true;
    default:
        return false;
    }
}

// --------------------------------------------------------------- MCP2221 ---

void FakeMcp2221::output(const Bytes &report) {
    // hidraw's report id 0 first: the command follows.
    const Bytes r(report.begin() + 1, report.end());
    // Every command gets exactly one 64-byte answer that begins with the command byte; it is
    // filled in by the case below and queued at the end.
    Bytes answer(64, 0);
    answer[0] = r.at(0);
    switch (r.at(0)) {
    case 0x10: // status / set parameters
        // A status request whose byte 2 is 0x10 clears a pending NACK and any unread data, and
        // byte 3 set to 0x20 is echoed in answer byte 3.
        if (r.at(2) == 0x10) {
            nack_ = false;
            read_.clear();
        }
        if (r.at(3) == 0x20) {
            answer[3] = 0x20;
        }
        // While busyLeft_ is positive, each status answer counts down and carries 8 in byte 9.
        // Byte 20 holds 0x40 while a NACK is pending.
        if (busyLeft_ > 0) {
            --busyLeft_;
            answer[9] = 8; // 8 bytes asked for, none sent yet
        }
        answer[20] = nack_ ? 0x40 : 0;
        break;
    case 0x90: // write
        read_.clear();
        // The count is byte 1, capped at 60, and the data starts at offset 4; the address is byte
        // 3 shifted down one bit. A refused write sets nack_, which the status and get-data
        // answers report until it is cleared.
        nack_ = !chipWrite(r.at(3) >> 1, r.data() + 4, std::min<std::size_t>(r.at(1), 60));
        busyLeft_ = busyPolls;
        break;
    case 0x91: // read
        read_.clear();
        // The read length is little-endian in bytes 1 and 2, the reverse of the CP2112's
        // big-endian count.
        nack_ = !chipRead(r.at(3) >> 1, static_cast<std::size_t>(r.at(1) | r.at(2) << 8), read_);
        busyLeft_ = busyPolls;
        break;
    case 0x40: // get I2C data
        // The cases are checked in order: busError, then nack_, then busy, then data. Get-data
        // therefore spends the busy countdown only on a transfer that was acknowledged without a
        // bus error.
        if (busError) {
            answer[1] = 0x41;
            answer[3] = 127;
        } else if (nack_) {
            answer[2] = 0x25;
            answer[3] = 127;
        } else if (busyLeft_ > 0) {
            --busyLeft_;
            answer[2] = 0x52; // still reading, no data yet
        } else {
            // Each answer carries at most 60 bytes, so a 100-byte read needs two get-data
            // requests, returning 60 bytes and then 40.
            const std::size_t n = std::min<std::size_t>(60, read_.size());
            answer[2] = 0x55;
            answer[3] = static_cast<uint8_t>(n);
            std::copy_n(read_.begin(), n, answer.begin() + 4);
            read_.erase(read_.begin(), read_.begin() + static_cast<long>(n));
        }
        break;
    case 0x50: // set GPIO
        // Each of the four lines has a four-byte group starting at byte 2: an enable byte and a
        // latch value, then an enable byte and a direction byte in which 0 makes the line an
        // output.
        for (unsigned line = 0; line < 4; ++line) {
            const std::size_t g = 2 + 4 * line;
            const auto bit = static_cast<uint8_t>(1u << line);
            if (r.at(g)) {
                gpioLatch = r.at(g + 1) ? gpioLatch | bit : gpioLatch & ~bit;
            }
            if (r.at(g + 2)) {
                gpioOutputs = r.at(g + 3) == 0 ? gpioOutputs | bit : gpioOutputs & ~bit;
            }
        }
        break;
    case 0x51: // get GPIO
        for (unsigned line = 0; line < 4; ++line) {
            // Each line answers a pair: its level, then 0 for an output and 1 for an input, the
            // same 0-for-output encoding that set GPIO uses.
            answer[2 + 2 * line] = (gpioLevels() >> line) & 1;
            answer[3 + 2 * line] = (gpioOutputs >> line) & 1 ? 0 : 1;
        }
        break;
    default:
        // An unknown command is still answered, with byte 1 set to 1.
        answer[1] = 1;
        break;
    }
    input(answer);
}

// ----------------------------------------------------------------- FT260 ---

void FakeFt260::output(const Bytes &r) {
    const uint8_t id = r.at(0);
    const auto done = [this](bool acknowledged) {
        // done stores 0x20 for an acknowledged transfer, 0x26 for a refused one and 0x32 on
        // busError, and restarts the busy countdown.
        status_ = busError ? 0x32 : acknowledged ? 0x20 : 0x26;
        busyLeft_ = busyPolls;
    };
    // Report ids 0xD0 to 0xDE are writes. Here the address in byte 1 is used without a shift,
    // unlike in the other two families, and the count in byte 3 is capped at the bytes after the
    // four-byte header.
    if (id >= 0xD0 && id <= 0xDE) {
        done(chipWrite(r.at(1), r.data() + 4, std::min<std::size_t>(r.at(3), r.size() - 4)));
    } else if (id == 0xC2) {
        Bytes data;
        const bool acknowledged =
            chipRead(r.at(1), static_cast<std::size_t>(r.at(3) | r.at(4) << 8), data);
        done(acknowledged);
        // The read data is queued at once as input reports of up to 60 bytes, each with the id
        // 0xD0 plus (n - 1) / 4: 8 bytes give 0xD1 and 60 give 0xDE. Nothing is queued after a
        // refusal or a bus error.
        for (std::size_t at = 0; acknowledged && !busError && at < data.size(); at += 60) {
            const std::size_t n = std::min<std::size_t>(60, data.size() - at);
            Bytes answer{static_cast<uint8_t>(0xD0 + (n - 1) / 4), static_cast<uint8_t>(n)};
            answer.insert(answer.end(), data.begin() + static_cast<long>(at),
                          data.begin() + static_cast<long>(at + n));
            input(answer);
        }
    }
}

Bytes FakeFt260::feature(uint8_t id, std::size_t) {
    if (id != 0xC0) {
        return {};
    }
    // The 0xC0 status feature answers 0x01 and counts down while busyLeft_ is positive, and
    // answers the stored status after that.
    if (busyLeft_ > 0) {
        --busyLeft_;
        return {0xC0, 0x01, 100, 0};
    }
    return {0xC0, status_, 100, 0};
}

bool FakeFt260::setFeatureReport(const Bytes &r) {
    // Only report 0xA1 with byte 1 set to 0x20 is accepted, and it sets the status back to the
    // idle value 0x20.
    if (r.at(0) == 0xA1 && r.at(1) == 0x20) {
        status_ = 0x20;
        return true;
    }
    return false;
}

std::unique_ptr<FakeHidBridge> makeFakeHidBridge(HidFamily family) {
    std::unique_ptr<FakeHidBridge> bridge;
    switch (family) {
    case HidFamily::Cp2112:
        bridge = std::make_unique<FakeCp2112>();
        break;
    case HidFamily::Mcp2221:
        bridge = std::make_unique<FakeMcp2221>();
        break;
    case HidFamily::Ft260:
        bridge = std::make_unique<FakeFt260>();
        break;
    }
    // usbId is split into its first four hex digits and the hex digits after the fifth character,
    // which become vendor and product.
    const std::string id(quillon_linux::hidFamilyInfo(family).usbId);
    bridge->vendor = static_cast<uint16_t>(std::stoul(id.substr(0, 4), nullptr, 16));
    bridge->product = static_cast<uint16_t>(std::stoul(id.substr(5), nullptr, 16));
    return bridge;
}
