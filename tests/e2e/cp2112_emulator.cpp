#include "cp2112_emulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace e2e {

namespace {

// USB identity the hid-cp2112 driver matches.
constexpr uint32_t kVendorId = 0x10C4;
constexpr uint32_t kProductId = 0xEA90;
constexpr uint16_t kBusUsb = 0x03;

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
constexpr size_t kMaxReadChunk = 61; // data bytes in one read response

enum class Kind : uint8_t { Input = 0x81, Output = 0x91, Feature = 0xB1 };

struct ReportLayout {
    uint8_t id;
    Kind kind;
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

std::vector<uint8_t> stringReport(uint8_t id, const std::string &text) {
    std::vector<uint8_t> r = {id, 0, 0x03};
    for (char c : text.substr(0, 30)) {
        r.push_back(static_cast<uint8_t>(c));
        r.push_back(0);
    }
    r[1] = static_cast<uint8_t>(r.size() - 1);
    r.resize(63, 0);
    return r;
}

void copyString(uint8_t *dest, size_t size, const std::string &text) {
    std::memset(dest, 0, size);
    std::memcpy(dest, text.data(), std::min(text.size(), size - 1));
}

bool writeEvent(int fd, const uhid_event &ev) {
    const ssize_t n = ::write(fd, &ev, sizeof ev);
    return n == static_cast<ssize_t>(sizeof ev);
}

} // namespace

Cp2112Emulator::Cp2112Emulator(BridgeIdentity identity, bool verbose)
    : identity_(std::move(identity)), verbose_(verbose) {
    powerOn();
}

Cp2112Emulator::~Cp2112Emulator() {
    unplug();
    waitUnplugged(std::chrono::seconds(10));
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Cp2112Emulator::powerOn() {
    for (size_t i = 0; i < registers_.size(); ++i) {
        registers_[i] = static_cast<uint8_t>(i << 5);
    }
    // The board's status flags at power-on.
    registers_[0] |= 0x02;
    registers_[4] |= 0x02;
    gpio_ = GpioState{};
    // 100 kHz, own address 0x02, no auto-send-read, no timeouts, no retry limit.
    smbusConfig_ = {SmbusConfig, 0x00, 0x01, 0x86, 0xA0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
    transfer_ = Transfer{};
}

bool Cp2112Emulator::plug(std::string &error) {
    std::unique_lock lock(mutex_);
    if (plugged_) {
        error = "already plugged in";
        return false;
    }
    if (thread_.joinable()) {
        lock.unlock();
        thread_.join();
        lock.lock();
    }
    powerOn();

    const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("open /dev/uhid: ") + std::strerror(errno);
        return false;
    }
    const int stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }

    static uhid_event ev; // large; only plug() touches it, under mutex_
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_CREATE2;
    copyString(ev.u.create2.name, sizeof ev.u.create2.name, identity_.name);
    copyString(ev.u.create2.phys, sizeof ev.u.create2.phys, identity_.phys);
    copyString(ev.u.create2.uniq, sizeof ev.u.create2.uniq, identity_.serial);
    const std::vector<uint8_t> descriptor = reportDescriptor();
    ev.u.create2.rd_size = static_cast<uint16_t>(descriptor.size());
    std::memcpy(ev.u.create2.rd_data, descriptor.data(), descriptor.size());
    ev.u.create2.bus = kBusUsb;
    ev.u.create2.vendor = kVendorId;
    ev.u.create2.product = kProductId;
    ev.u.create2.version = 0x0100;
    if (!writeEvent(fd, ev)) {
        error = std::string("UHID_CREATE2: ") + std::strerror(errno);
        ::close(stopFd);
        ::close(fd);
        return false;
    }
    plugged_ = true;
    removing_ = false;
    stopFd_ = stopFd;
    thread_ = std::thread([this, fd, stopFd] { run(fd, stopFd); });
    log("plugged in");
    return true;
}

void Cp2112Emulator::unplug() {
    std::lock_guard lock(mutex_);
    if (!plugged_ || removing_) {
        return;
    }
    removing_ = true;
    const uint64_t one = 1;
    if (::write(stopFd_, &one, sizeof one) != sizeof one) {
        log("cannot signal the event thread: %s", std::strerror(errno));
    }
}

bool Cp2112Emulator::waitUnplugged(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return !plugged_; });
}

bool Cp2112Emulator::plugged() const {
    std::lock_guard lock(mutex_);
    return plugged_;
}

std::array<uint8_t, 8> Cp2112Emulator::registers() const {
    std::lock_guard lock(mutex_);
    return registers_;
}

GpioState Cp2112Emulator::gpio() const {
    std::lock_guard lock(mutex_);
    return gpio_;
}

void Cp2112Emulator::setGpioInputs(uint8_t levels) {
    std::lock_guard lock(mutex_);
    gpio_.inputs = levels;
}

Cp2112Emulator::Stats Cp2112Emulator::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void Cp2112Emulator::log(const char *format, ...) const {
    if (!verbose_) {
        return;
    }
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "[cp2112] %s\n", line);
}

void Cp2112Emulator::run(int fd, int stopFd) {
    static thread_local uhid_event ev;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            log("poll: %s", std::strerror(errno));
            break;
        }
        if (fds[1].revents != 0) {
            break;
        }
        if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) {
            log("uhid hung up");
            break;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        const ssize_t n = ::read(fd, &ev, sizeof ev);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            log("read /dev/uhid: %s", std::strerror(errno));
            break;
        }
        switch (ev.type) {
        case UHID_START:
            log("started");
            break;
        case UHID_STOP:
            log("stopped");
            break;
        case UHID_OPEN:
            log("opened");
            break;
        case UHID_CLOSE:
            log("closed");
            break;
        case UHID_OUTPUT:
            handleOutput(fd, ev.u.output.data, ev.u.output.size);
            break;
        case UHID_GET_REPORT:
            handleGetReport(fd, ev.u.get_report.id, ev.u.get_report.rnum);
            break;
        case UHID_SET_REPORT:
            handleSetReport(fd, ev.u.set_report.id, ev.u.set_report.rnum, ev.u.set_report.data,
                            ev.u.set_report.size);
            break;
        default:
            log("event %u ignored", ev.type);
            break;
        }
    }

    // Removal: the kernel returns from UHID_DESTROY only once the driver has
    // let go of the I2C adapter, which waits for its open files to close.
    log("unplugging");
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_DESTROY;
    if (!writeEvent(fd, ev)) {
        log("UHID_DESTROY: %s", std::strerror(errno));
    }
    ::close(fd);
    ::close(stopFd);
    log("unplugged");
    std::lock_guard lock(mutex_);
    plugged_ = false;
    removing_ = false;
    stopFd_ = -1;
    changed_.notify_all();
}

void Cp2112Emulator::sendInput(int fd, const std::vector<uint8_t> &report) {
    static thread_local uhid_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_INPUT2;
    ev.u.input2.size = static_cast<uint16_t>(report.size());
    std::memcpy(ev.u.input2.data, report.data(), report.size());
    if (!writeEvent(fd, ev)) {
        log("UHID_INPUT2: %s", std::strerror(errno));
    }
}

// Starts a transfer: only the chip's address acknowledges; any other ends
// the transfer with a missing acknowledge.
bool Cp2112Emulator::acknowledged(uint8_t address) {
    transfer_.read.clear();
    if (address == kTargetAddress)
        return true;
    ++stats_.nacks;
    transfer_.status = Transfer::Status::Nack;
    transfer_.length = 0;
    return false;
}

void Cp2112Emulator::i2cWrite(uint8_t address, const uint8_t *data, size_t size) {
    ++stats_.writes;
    if (!acknowledged(address))
        return;
    for (size_t i = 0; i < size; ++i) {
        registers_[(data[i] >> 5) & 7] = data[i];
    }
    transfer_.status = Transfer::Status::Complete;
    transfer_.length = static_cast<uint16_t>(size);
}

void Cp2112Emulator::i2cRead(uint8_t address, size_t size) {
    ++stats_.reads;
    if (!acknowledged(address))
        return;
    for (size_t i = 0; i < size; ++i) {
        transfer_.read.push_back(registers_[i % registers_.size()]);
    }
    transfer_.status = Transfer::Status::Complete;
    transfer_.length = static_cast<uint16_t>(size);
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
            const size_t n = std::min<size_t>(data[2], size - 3);
            log("write 0x%02X, %zu bytes", data[1] >> 1, n);
            i2cWrite(static_cast<uint8_t>(data[1] >> 1), data + 3, n);
        }
        break;
    case DataReadRequest:
        if (size >= 4) {
            const size_t n = static_cast<size_t>(data[2] << 8 | data[3]);
            log("read 0x%02X, %zu bytes", data[1] >> 1, n);
            i2cRead(static_cast<uint8_t>(data[1] >> 1), n);
        }
        break;
    case DataWriteReadRequest:
        if (size >= 5) {
            const size_t n = static_cast<size_t>(data[2] << 8 | data[3]);
            const size_t targetLength = std::min<size_t>({data[4], 16, size - 5});
            log("write-read 0x%02X, %zu then %zu bytes", data[1] >> 1, targetLength, n);
            i2cWrite(static_cast<uint8_t>(data[1] >> 1), data + 5, targetLength);
            if (transfer_.status == Transfer::Status::Complete) {
                i2cRead(static_cast<uint8_t>(data[1] >> 1), n);
            }
        }
        break;
    case TransferStatusRequest: {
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
        lock.unlock();
        sendInput(fd, r);
        break;
    }
    case DataReadForceSend: {
        const size_t wanted = size >= 3 ? static_cast<size_t>(data[1] << 8 | data[2]) : 0;
        const size_t n = std::min({wanted, kMaxReadChunk, transfer_.read.size()});
        std::vector<uint8_t> r(64, 0);
        r[0] = DataReadResponse;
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
            r = {GpioGet, static_cast<uint8_t>((gpio_.latch & gpio_.direction) |
                                               (gpio_.inputs & ~gpio_.direction))};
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

    static thread_local uhid_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_GET_REPORT_REPLY;
    ev.u.get_report_reply.id = id;
    if (r.empty()) {
        ev.u.get_report_reply.err = EIO;
    } else {
        ev.u.get_report_reply.size = static_cast<uint16_t>(r.size());
        std::memcpy(ev.u.get_report_reply.data, r.data(), r.size());
    }
    if (!writeEvent(fd, ev)) {
        log("UHID_GET_REPORT_REPLY: %s", std::strerror(errno));
    }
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
                gpio_.latch = static_cast<uint8_t>((gpio_.latch & ~data[2]) | (data[1] & data[2]));
                log("gpio set: values 0x%02X mask 0x%02X -> latch 0x%02X", data[1], data[2],
                    gpio_.latch);
            }
            break;
        case SmbusConfig:
            if (size >= smbusConfig_.size()) {
                std::copy_n(data, smbusConfig_.size(), smbusConfig_.begin());
            }
            break;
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

    static thread_local uhid_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_SET_REPORT_REPLY;
    ev.u.set_report_reply.id = id;
    ev.u.set_report_reply.err = known ? 0 : EIO;
    if (!writeEvent(fd, ev)) {
        log("UHID_SET_REPORT_REPLY: %s", std::strerror(errno));
    }
}

} // namespace e2e
