/*
 * Carries out the I2C transfers and GPIO commands of three HID bridge families over raw HID
 * reports. Each family class derives from HidBridge and reaches the bridge only through a
 * HidDevice's report reads and writes, feature gets and sets, clock and pause, so every timeout is
 * measured on the device's clock by a Deadline made at the start of the transfer. A transfer
 * drains stale input reports, sends its request, polls the bridge's status until it is done or the
 * deadline passes, and after a failure puts the bridge's engine back to a clean state. kFamilies
 * maps USB ids to families, and makeHidBridge builds the class for one.
 */
#include "hid_bridge.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

namespace quillon_linux {

namespace {

using std::chrono::milliseconds;
using Bytes = std::vector<uint8_t>;

constexpr std::size_t kReportBytes = 64; // the interrupt reports of all three families
constexpr milliseconds kBusyPause{1};    // between two polls of a bridge still at work

std::string hexBytes(std::span<const uint8_t> bytes) {
    std::string text;
    for (const uint8_t byte : bytes) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X", byte);
        // Example: bytes 0A and FF give "0A FF"; part has room for two digits and the NUL.
        text += (text.empty() ? "" : " ") + std::string(part);
    }
    return text;
}

HidResult fail(int error, std::string detail = {}) {
    return HidResult{error, std::move(detail)};
}

HidResult systemError() {
    // errno 0 becomes EIO, so the result always carries an error number.
    return fail(errno == 0 ? EIO : errno);
}

// The time left of one transfer.
class Deadline {
public:
    Deadline(HidDevice &device, milliseconds budget)
        : device_(device), end_(device.now() + budget) {}
    bool passed() const { return device_.now() >= end_; }
    milliseconds wait() const {
        const auto left = std::chrono::duration_cast<milliseconds>(end_ - device_.now());
        // Each read waits at most kAnswerTimeout, even with more budget left, and never a negative
        // time once the deadline has passed.
        return std::clamp(left, milliseconds(0), HidBridge::kAnswerTimeout);
    }

private:
    HidDevice &device_;
    HidDevice::Clock::time_point end_;
};

// Throws away input reports left from a transfer that was given up, so
// that the next answer read is the answer to the next request.
void drain(HidDevice &device) {
    uint8_t buffer[kReportBytes + 1];
    // At most 64 reports are thrown away, each read without waiting, so a bridge that keeps
    // sending cannot hold the drain forever.
    for (int i = 0; i < 64 && device.readReport(buffer, milliseconds(0)) > 0; ++i) {
    }
}

// Waits for the input report whose first byte is `first`, passing over any
// other; its bytes in `report`. ETIMEDOUT when none comes before the deadline.
HidResult awaitInput(HidDevice &device, const Deadline &deadline, uint8_t first, Bytes &report) {
    report.assign(kReportBytes + 1, 0);
    while (!deadline.passed()) {
        // Reports with another first byte are skipped, and reading goes on until the deadline.
        const int got = device.readReport(report, deadline.wait());
        if (got < 0) {
            return systemError();
        }
        if (got > 0 && report[0] == first) {
            // Cut to what was read, then zero-padded back to at least 64 bytes, so callers can
            // index fixed offsets of a short report.
            report.resize(static_cast<std::size_t>(got));
            report.resize(std::max<std::size_t>(report.size(), kReportBytes), 0);
            return {};
        }
    }
    char text[48];
    // The buffer has room for the fixed text with two hex digits.
    std::snprintf(text, sizeof text, "no answer (report %02X) in time", first);
    return fail(ETIMEDOUT, text);
}

HidResult send(HidDevice &device, const Bytes &report) {
    return device.writeReport(report) < 0 ? systemError() : HidResult{};
}

// ---------------------------------------------------------------- CP2112 ---
// Report ids. Slave addresses travel shifted left by one, lengths big-endian.
enum Cp2112Report : uint8_t {
    CpGpioConfig = 0x02,
    CpGpioGet = 0x03,
    CpGpioSet = 0x04,
    CpVersion = 0x05,
    CpReadRequest = 0x10,
    CpReadForceSend = 0x12,
    CpReadResponse = 0x13,
    CpWriteRequest = 0x14,
    CpStatusRequest = 0x15,
    CpStatusResponse = 0x16,
    CpCancel = 0x17,
};

class Cp2112 : public HidBridge {
public:
    Cp2112(const HidFamilyInfo &info, HidDevice &device) : HidBridge(info, device) {}

    HidResult start() override {
        Bytes version{CpVersion, 0, 0};
        // A failing version read stops start() before the drain.
        if (device_.getFeature(version) < 0) {
            return systemError();
        }
        drain(device_);
        return {};
    }

    HidResult write(uint8_t address, std::span<const uint8_t> data) override {
        drain(device_);
        // The request is the report id, the shifted address and a single length byte, followed by
        // the data.
        Bytes request{CpWriteRequest, static_cast<uint8_t>(address << 1),
                      static_cast<uint8_t>(data.size())};
        request.insert(request.end(), data.begin(), data.end());
        // The deadline starts before the send, so the whole transfer, status polls included,
        // shares one kTransferTimeout.
        const Deadline deadline(device_, kTransferTimeout);
        if (HidResult sent = send(device_, request); !sent) {
            return sent;
        }
        return finished(waitDone(deadline));
    }

    HidResult read(uint8_t address, std::span<uint8_t> data) override {
        drain(device_);
        const auto count = static_cast<uint16_t>(data.size());
        const Deadline deadline(device_, kTransferTimeout);
        // The count goes big-endian: 300 bytes travel as 01 2C.
        if (HidResult sent =
                send(device_, {CpReadRequest, static_cast<uint8_t>(address << 1),
                               static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)});
            !sent) {
            return sent;
        }
        // The data is asked for only after the status reports the transfer complete.
        if (HidResult done = waitDone(deadline); !done) {
            return finished(done);
        }
        // The bridge holds the data until asked for it, 61 bytes a report.
        std::size_t have = 0;
        Bytes report;
        while (have < data.size()) {
            const auto left = static_cast<uint16_t>(data.size() - have);
            // Each force-send asks for what is still missing; the bridge answers with a read
            // response report.
            HidResult step = send(device_, {CpReadForceSend, static_cast<uint8_t>(left >> 8),
                                            static_cast<uint8_t>(left)});
            if (step) {
                step = awaitInput(device_, deadline, CpReadResponse, report);
            }
            if (!step) {
                return finished(step);
            }
            // A status of 3 in byte 1 ends the read with EIO, the report's first three bytes in
            // the message.
            if (report[1] == 3) {
                return finished(fail(EIO, "read response " + hexBytes({report.data(), 3})));
            }
            // Byte 2 counts this report's data, clamped to what is missing and to 61, the room
            // after three header bytes; 100 bytes arrive as 61, then 39.
            const std::size_t n = std::min<std::size_t>({report[2], left, 61});
            std::copy_n(report.begin() + 3, n, data.begin() + static_cast<std::ptrdiff_t>(have));
            have += n;
        }
        return {};
    }

    HidResult setDirections(uint32_t outputs, uint32_t levels) override {
        Bytes config{CpGpioConfig, 0, 0, 0, 0};
        if (device_.getFeature(config) < 0) {
            return systemError();
        }
        // Levels first, so that a line that becomes an output starts at its
        // own; GPIO0, 1 and 7's special functions (LEDs, clock) stay as set.
        if (HidResult set = setLevels(levels, 0xFF); !set) {
            return set;
        }
        // Only the low eight bits of outputs are sent, one bit per line.
        config[1] = static_cast<uint8_t>(outputs);
        config[2] = static_cast<uint8_t>(outputs); // push-pull
        return device_.setFeature(config) < 0 ? systemError() : HidResult{};
    }

    HidResult setLevels(uint32_t levels, uint32_t mask) override {
        // mask picks the lines that take levels; setDirections passes 0xFF to set all eight.
        const Bytes set{CpGpioSet, static_cast<uint8_t>(levels), static_cast<uint8_t>(mask)};
        return device_.setFeature(set) < 0 ? systemError() : HidResult{};
    }

    HidResult readLevels(uint32_t &levels) override {
        Bytes get{CpGpioGet, 0};
        if (device_.getFeature(get) < 0) {
            return systemError();
        }
        // Byte 1 holds the levels of the eight lines.
        levels = get[1];
        return {};
    }

private:
    // Asks for the transfer status until the bridge is done with it.
    HidResult waitDone(const Deadline &deadline) {
        Bytes status;
        for (;;) {
            // Each round asks for the status anew; a busy answer is followed by a 1 ms pause
            // before the next request.
            if (HidResult sent = send(device_, {CpStatusRequest, 0x01}); !sent) {
                return sent;
            }
            if (HidResult got = awaitInput(device_, deadline, CpStatusResponse, status); !got) {
                return got;
            }
            // The detail names both status bytes, so each failure reports what the bridge said.
            const std::string detail = "transfer status " + hexBytes({status.data() + 1, 2});
            switch (status[1]) {
            case 1: // busy
                if (deadline.passed()) {
                    return fail(ETIMEDOUT, detail + ", still busy");
                }
                device_.pause(kBusyPause);
                continue;
            case 2: // complete
                return {};
            case 3: // complete with an error
                switch (status[2]) {
                case 0:
                    return fail(ENXIO, detail);
                case 1:
                    return fail(ETIMEDOUT, detail + ", the bus was not free");
                case 2:
                    return fail(EAGAIN, detail);
                case 5: // succeeded after retries
                    return {};
                default:
                    return fail(EIO, detail);
                }
            default: // idle: the bridge has no transfer
                return fail(EIO, detail + ", the bridge has no transfer");
            }
        }
    }

    // A transfer that failed on the way leaves the bridge's engine clean.
    HidResult finished(HidResult result) {
        if (!result && result.error == ETIMEDOUT) {
            // Only ETIMEDOUT sends a cancel; its own result is dropped, so the caller sees the
            // first failure.
            send(device_, {CpCancel, 0x01});
        }
        return result;
    }
};

// --------------------------------------------------------------- MCP2221 ---
// Command reports of 64 bytes, no report ids. Slave addresses travel shifted
// left by one, lengths little-endian.
enum Mcp2221Command : uint8_t {
    McStatus = 0x10,
    McGetData = 0x40,
    McSetGpio = 0x50,
    McGetGpio = 0x51,
    McWrite = 0x90,
    McRead = 0x91,
};
constexpr uint8_t kMcCancel = 0x10;      // status: cancel the current transfer
constexpr uint8_t kMcSetSpeed = 0x20;    // status: set the clock divider
constexpr uint8_t kMcDivider100k = 117;  // 12 MHz / 100 kHz - 3
constexpr uint8_t kMcAddressNack = 0x40; // status byte 20
constexpr uint8_t kMcStateNack = 0x25;   // get data: the address was not acknowledged
constexpr uint8_t kMcNoData = 127;       // get data: the read failed
constexpr uint8_t kMcNotGpio = 0xEE;     // get GPIO: the pin has another function
// Data bytes per write chunk and per get-data answer: four header bytes plus 60 fill the 64-byte
// report.
constexpr std::size_t kMcChunk = 60;

class Mcp2221 : public HidBridge {
public:
    Mcp2221(const HidFamilyInfo &info, HidDevice &device) : HidBridge(info, device) {}

    HidResult start() override {
        drain(device_);
        const Deadline deadline(device_, kTransferTimeout);
        Bytes answer;
        // The status command also sets the clock divider; byte 3 of the answer echoes kMcSetSpeed
        // when the new speed was taken.
        HidResult result = command({McStatus, 0, 0, kMcSetSpeed, kMcDivider100k}, deadline, answer);
        // An engine still inside a transfer does not take a new speed.
        if (result && answer[3] != kMcSetSpeed) {
            // The second try also cancels the transfer in progress, within the same deadline.
            result =
                command({McStatus, 0, kMcCancel, kMcSetSpeed, kMcDivider100k}, deadline, answer);
        }
        return result;
    }

    HidResult write(uint8_t address, std::span<const uint8_t> data) override {
        drain(device_);
        const Deadline deadline(device_, kTransferTimeout);
        Bytes answer;
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t n = std::min(kMcChunk, data.size() - at);
            // Every chunk repeats the total length, little-endian, and the address; 100 bytes go
            // as a 60-byte chunk and a 40-byte chunk, both headed 64 00.
            Bytes request{McWrite, static_cast<uint8_t>(data.size()),
                          static_cast<uint8_t>(data.size() >> 8),
                          static_cast<uint8_t>(address << 1)};
            request.insert(request.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                           data.begin() + static_cast<std::ptrdiff_t>(at + n));
            HidResult sent = command(request, deadline, answer);
            // at is not advanced, and the retries share the transfer's deadline; once it has
            // passed, the refusal becomes ETIMEDOUT.
            if (sent && answer[1] != 0) {
                // The engine's buffer is full: the chunk goes again.
                if (!deadline.passed()) {
                    device_.pause(kBusyPause);
                    continue;
                }
                sent = fail(ETIMEDOUT, "write answered " + hexBytes({answer.data(), 2}));
            }
            if (!sent) {
                return cancelAfter(sent);
            }
            at += n;
        }
        // Done when the engine has sent every byte, or failed with a NAK.
        for (;;) {
            if (HidResult status = command({McStatus}, deadline, answer); !status) {
                return cancelAfter(status);
            }
            const std::string detail = "status " + hexBytes({answer.data() + 8, 5}) + ", " +
                                       hexBytes({answer.data() + 20, 1});
            // The NAK bit is checked first, so a refused address ends at once with ENXIO instead
            // of waiting out the deadline.
            if (answer[20] & kMcAddressNack) {
                return cancelAfter(fail(ENXIO, detail));
            }
            // Both counts are little-endian pairs: bytes 2C 01 give 300.
            const unsigned asked = answer[9] | answer[10] << 8;
            const unsigned sent = answer[11] | answer[12] << 8;
            if (sent >= asked) {
                return {};
            }
            if (deadline.passed()) {
                return cancelAfter(fail(ETIMEDOUT, detail + ", still sending"));
            }
            device_.pause(kBusyPause);
        }
    }

    HidResult read(uint8_t address, std::span<uint8_t> data) override {
        drain(device_);
        const Deadline deadline(device_, kTransferTimeout);
        Bytes answer;
        const auto count = data.size();
        // One command starts the read; the bytes are then fetched with get-data commands, each
        // answer carrying up to 60 of them.
        HidResult result =
            command({McRead, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                     static_cast<uint8_t>(address << 1)},
                    deadline, answer);
        // A nonzero byte 1 is a refusal, reported as EAGAIN with the answer's first two bytes.
        if (result && answer[1] != 0) {
            result = fail(EAGAIN, "read answered " + hexBytes({answer.data(), 2}) +
                                      ": the I2C engine is busy");
        }
        std::size_t have = 0;
        while (result && have < count) {
            result = command({McGetData}, deadline, answer);
            if (!result) {
                break;
            }
            const std::string detail = "get data " + hexBytes({answer.data(), 4});
            // A nonzero byte 1 or the no-data count ends the read, and byte 2 tells an address NAK
            // (ENXIO) from any other failure (EIO).
            if (answer[1] != 0 || answer[3] == kMcNoData) {
                result = fail(answer[2] == kMcStateNack ? ENXIO : EIO, detail);
            } else if (answer[3] == 0) {
                // Nothing yet: the engine is still reading.
                if (deadline.passed()) {
                    result = fail(ETIMEDOUT, detail + ", no data");
                } else {
                    device_.pause(kBusyPause);
                }
            } else {
                // Byte 3 counts the data in this answer, clamped to what is missing and to 60; 100
                // bytes arrive as 60, then 40.
                const std::size_t n = std::min<std::size_t>({answer[3], count - have, kMcChunk});
                std::copy_n(answer.begin() + 4, n,
                            data.begin() + static_cast<std::ptrdiff_t>(have));
                have += n;
            }
        }
        // Success returns as it is; any failure, a refused start included, goes through
        // cancelAfter.
        return result ? result : cancelAfter(result);
    }

    HidResult setDirections(uint32_t outputs, uint32_t levels) override {
        Bytes request{McSetGpio, 0};
        // Only the family's gpioLines lines get an entry; higher bits of outputs and levels are
        // ignored.
        for (unsigned line = 0; line < info_.gpioLines; ++line) {
            const bool output = (outputs >> line) & 1;
            const auto level = static_cast<uint8_t>((levels >> line) & 1);
            request.insert(request.end(), {static_cast<uint8_t>(output ? 1 : 0), level, 1,
                                           static_cast<uint8_t>(output ? 0 : 1)});
        }
        return setGpio(request);
    }

    HidResult setLevels(uint32_t levels, uint32_t mask) override {
        Bytes request{McSetGpio, 0};
        for (unsigned line = 0; line < info_.gpioLines; ++line) {
            // Each line's entry starts with its mask bit and its level, so unselected lines are
            // sent too, with a mask bit of 0.
            request.insert(request.end(), {static_cast<uint8_t>((mask >> line) & 1),
                                           static_cast<uint8_t>((levels >> line) & 1), 0, 0});
        }
        return setGpio(request);
    }

    HidResult readLevels(uint32_t &levels) override {
        const Deadline deadline(device_, kTransferTimeout);
        Bytes answer;
        if (HidResult got = command({McGetGpio}, deadline, answer); !got) {
            return got;
        }
        levels = 0;
        for (unsigned line = 0; line < info_.gpioLines; ++line) {
            const uint8_t value = answer[2 + 2 * line];
            if (value != kMcNotGpio && value != 0) {
                levels |= 1u << line;
            }
        }
        return {};
    }

private:
    // One command and its answer, which starts with the command's byte.
    HidResult command(Bytes request, const Deadline &deadline, Bytes &answer) {
        // Padded to 64 bytes, then a zero is put in front, giving a 65-byte write; the answer is
        // matched against the command byte, now at request[1].
        request.resize(kReportBytes, 0);
        request.insert(request.begin(), 0); // no report ids
        if (HidResult sent = send(device_, request); !sent) {
            return sent;
        }
        return awaitInput(device_, deadline, request[1], answer);
    }

    HidResult setGpio(const Bytes &request) {
        const Deadline deadline(device_, kTransferTimeout);
        Bytes answer;
        if (HidResult set = command(request, deadline, answer); !set) {
            return set;
        }
        return answer[1] == 0 ? HidResult{}
                              : fail(EIO, "set GPIO answered " + hexBytes({answer.data(), 2}));
    }

    // After a failed transfer the engine is told to drop it, as the
    // datasheet asks, so that the next transfer starts clean.
    HidResult cancelAfter(HidResult result) {
        // A device that is gone gets no cancel. Otherwise the cancel gets its own short deadline,
        // since the transfer's may be spent, and its result is dropped.
        if (result.error == ENODEV || result.error == ESHUTDOWN) {
            return result;
        }
        const Deadline deadline(device_, kAnswerTimeout);
        Bytes answer;
        command({McStatus, 0, kMcCancel}, deadline, answer);
        return result;
    }
};

// ----------------------------------------------------------------- FT260 ---
// Numbered reports; slave addresses travel as 7-bit addresses, lengths
// little-endian.
enum Ft260Report : uint8_t {
    FtSystemSettings = 0xA1,
    FtI2cStatus = 0xC0,
    FtReadRequest = 0xC2,
    FtDataFirst = 0xD0, // D0 to DE: I2C data, 4 to 60 bytes
    FtDataLast = 0xDE,
};
constexpr uint8_t kFtResetI2c = 0x20; // system settings: reset the I2C controller
constexpr uint8_t kFtStart = 0x02;
constexpr uint8_t kFtStop = 0x04;
// The I2C status byte.
constexpr uint8_t kFtBusy = 0x01;
constexpr uint8_t kFtError = 0x02;
constexpr uint8_t kFtAddressNack = 0x04;
constexpr uint8_t kFtDataNack = 0x08;
constexpr uint8_t kFtArbitration = 0x10;
constexpr uint8_t kFtBusBusy = 0x40;
constexpr std::size_t kFtChunk = 60;

class Ft260 : public HidBridge {
public:
    Ft260(const HidFamilyInfo &info, HidDevice &device) : HidBridge(info, device) {}

    HidResult start() override {
        drain(device_);
        Bytes status{FtI2cStatus, 0, 0, 0, 0};
        if (device_.getFeature(status) < 0) {
            return systemError();
        }
        // A controller left busy or in error is reset, and start() still succeeds, because reset
        // returns the empty result it is given.
        if (status[1] & (kFtError | kFtBusBusy | kFtBusy)) {
            return reset(HidResult{});
        }
        return {};
    }

    HidResult write(uint8_t address, std::span<const uint8_t> data) override {
        drain(device_);
        const Deadline deadline(device_, kTransferTimeout);
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t n = std::min(kFtChunk, data.size() - at);
            // Start goes on the first chunk only and stop on the last only, so a long write stays
            // one I2C transaction; a single chunk gets both.
            const auto flag = static_cast<uint8_t>((at == 0 ? kFtStart : 0) |
                                                   (at + n == data.size() ? kFtStop : 0));
            // The report id grows with the chunk size in steps of four: 1 to 4 bytes use
            // FtDataFirst, and 60 bytes use FtDataFirst + 14, which is FtDataLast.
            Bytes report{static_cast<uint8_t>(FtDataFirst + (n - 1) / 4), address, flag,
                         static_cast<uint8_t>(n)};
            report.insert(report.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                          data.begin() + static_cast<std::ptrdiff_t>(at + n));
            HidResult step = send(device_, report);
            if (step) {
                // Each chunk waits for the controller to be idle before the next is sent.
                step = waitIdle(deadline);
            }
            if (!step) {
                return reset(step);
            }
            at += n;
        }
        return {};
    }

    HidResult read(uint8_t address, std::span<uint8_t> data) override {
        drain(device_);
        const Deadline deadline(device_, kTransferTimeout);
        const auto count = static_cast<uint16_t>(data.size());
        HidResult result =
            send(device_, {FtReadRequest, address, kFtStart | kFtStop, static_cast<uint8_t>(count),
                           static_cast<uint8_t>(count >> 8)});
        // The status first: after a NAK no data comes at all.
        if (result) {
            result = waitIdle(deadline);
        }
        std::size_t have = 0;
        Bytes report;
        while (result && have < data.size()) {
            result = awaitData(deadline, report);
            if (result) {
                const std::size_t n =
                    std::min<std::size_t>({report[1], data.size() - have, kFtChunk});
                std::copy_n(report.begin() + 2, n,
                            data.begin() + static_cast<std::ptrdiff_t>(have));
                have += n;
            }
        }
        return result ? result : reset(result);
    }

private:
    HidResult awaitData(const Deadline &deadline, Bytes &report) {
        report.assign(kReportBytes + 1, 0);
        while (!deadline.passed()) {
            const int got = device_.readReport(report, deadline.wait());
            if (got < 0) {
                return systemError();
            }
            // got > 1 makes sure the count byte was read; reports outside the data range are
            // skipped.
            if (got > 1 && report[0] >= FtDataFirst && report[0] <= FtDataLast) {
                report.resize(std::max<std::size_t>(static_cast<std::size_t>(got), kReportBytes));
                return {};
            }
        }
        return fail(ETIMEDOUT, "the read data did not come in time");
    }

    // Asks for the I2C status until the controller is done.
    HidResult waitIdle(const Deadline &deadline) {
        for (;;) {
            Bytes status{FtI2cStatus, 0, 0, 0, 0};
            if (device_.getFeature(status) < 0) {
                return systemError();
            }
            const uint8_t bits = status[1];
            const std::string detail = "I2C status " + hexBytes({status.data() + 1, 1});
            // Done with no error means success; with the error bit set, a NAK on the address or
            // the data gives ENXIO, lost arbitration EAGAIN, anything else EIO.
            if (!(bits & kFtBusy)) {
                if (!(bits & kFtError)) {
                    return {};
                }
                if (bits & (kFtAddressNack | kFtDataNack)) {
                    return fail(ENXIO, detail);
                }
                return fail(bits & kFtArbitration ? EAGAIN : EIO, detail);
            }
            if (deadline.passed()) {
                return fail(ETIMEDOUT, detail + ", still busy");
            }
            device_.pause(kBusyPause);
        }
    }

    // A failed transfer leaves the controller reset, ready for the next.
    HidResult reset(HidResult result) {
        if (result.error != ENODEV && result.error != ESHUTDOWN) {
            // No reset for a device that is gone; the setFeature result is ignored, so the caller
            // sees the first failure.
            device_.setFeature(Bytes{FtSystemSettings, kFtResetI2c});
        }
        return result;
    }
};

// Looked up by family, and by the lower-case "vvvv:pppp" USB id.
const HidFamilyInfo kFamilies[] = {
    // One write report carries 61 data bytes; reads come 61 bytes a report.
    {HidFamily::Cp2112, "CP2112", "10c4:ea90", "hid-cp2112", 61, 65, 8},
    // GP0-GP3, those set to GPIO in the bridge's settings.
    {HidFamily::Mcp2221, "MCP2221", "04d8:00dd", "hid-mcp2221", 65, 65, 4},
    // Its GPIO pins share the I2C and UART pins and are not driven here.
    {HidFamily::Ft260, "FT260", "0403:6030", "hid-ft260", 65, 65, 0},
};

} // namespace

void HidDevice::pause(std::chrono::milliseconds time) {
    std::this_thread::sleep_for(time);
}

HidResult HidBridge::setDirections(uint32_t, uint32_t) {
    // Families that don't override these accept directions and levels and do nothing; reads give
    // 0.
    return {};
}

HidResult HidBridge::setLevels(uint32_t, uint32_t) {
    return {};
}

HidResult HidBridge::readLevels(uint32_t &levels) {
    levels = 0;
    return {};
}

const HidFamilyInfo &hidFamilyInfo(HidFamily family) {
    for (const HidFamilyInfo &info : kFamilies) {
        if (info.family == family) {
            return info;
        }
    }
    // A family missing from the table falls back to the first entry, so the returned reference is
    // always valid.
    return kFamilies[0];
}

const HidFamilyInfo *hidFamilyOf(const std::string &vendor, const std::string &product) {
    std::string id = vendor + ":" + product;
    // Lower-cased, so "10C4:EA90" matches the table's "10c4:ea90".
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const HidFamilyInfo &info : kFamilies) {
        if (info.usbId == id) {
            return &info;
        }
    }
    return nullptr;
}

std::unique_ptr<HidBridge> makeHidBridge(HidFamily family, HidDevice &device) {
    const HidFamilyInfo &info = hidFamilyInfo(family);
    switch (family) {
    case HidFamily::Cp2112:
        return std::unique_ptr<HidBridge>(new Cp2112(info, device));
    case HidFamily::Mcp2221:
        return std::unique_ptr<HidBridge>(new Mcp2221(info, device));
    case HidFamily::Ft260:
        return std::unique_ptr<HidBridge>(new Ft260(info, device));
    }
    // Reached only for a value outside the enum, and callers then get nullptr.
    return nullptr;
}

} // namespace quillon_linux
