#include "ft260_emulator.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e {

namespace {

constexpr uint16_t kVendorId = 0x0403;
constexpr uint16_t kProductId = 0x6030;
constexpr const char *kVhci = "/sys/devices/platform/vhci_hcd.0";
constexpr uint32_t kDeviceId = 65538; // bus 1, device 2 on the (imagined) remote side
constexpr int kFullSpeed = 2;

// USB/IP commands; every header field is big-endian.
enum : uint32_t { CmdSubmit = 1, CmdUnlink = 2, RetSubmit = 3, RetUnlink = 4 };
constexpr size_t kHeaderSize = 48;
constexpr uint32_t kDirectionIn = 1;
constexpr int32_t kStall = -32;     // -EPIPE
constexpr int32_t kUnlinked = -104; // -ECONNRESET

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

void putBig(std::vector<uint8_t> &out, size_t at, uint32_t value) {
    const uint32_t big = htonl(value);
    std::memcpy(out.data() + at, &big, 4);
}

uint32_t getBig(const uint8_t *at) {
    uint32_t big;
    std::memcpy(&big, at, 4);
    return ntohl(big);
}

bool readAll(int fd, uint8_t *data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const uint8_t *data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeText(const std::string &path, const std::string &text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return done;
}

void add(std::vector<uint8_t> &out, std::initializer_list<unsigned> bytes) {
    for (const unsigned b : bytes) {
        out.push_back(static_cast<uint8_t>(b));
    }
}

// Vendor-defined reports as runs of 8-bit fields: the feature reports the
// driver reads, the read request, and the I2C data reports D0 to DE both ways.
std::vector<uint8_t> reportDescriptor() {
    std::vector<uint8_t> d;
    add(d, {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08});
    const auto report = [&d](unsigned id, unsigned count, unsigned kind) {
        add(d, {0x85, id, 0x95, count, 0x09, 0x01, kind, 0x02});
    };
    report(ChipVersion, 12, 0xB1);
    report(SystemSettings, 24, 0xB1);
    report(GpioReport, 5, 0xB1);
    report(I2cStatus, 4, 0xB1);
    report(I2cReadRequest, 4, 0x91);
    for (unsigned id = I2cReportFirst; id <= I2cReportLast; ++id) {
        report(id, 63, 0x81);
        report(id, 63, 0x91);
    }
    d.push_back(0xC0);
    return d;
}

std::vector<uint8_t> stringDescriptor(const std::string &text) {
    std::vector<uint8_t> d = {0, 3};
    for (const char c : text) {
        d.push_back(static_cast<uint8_t>(c));
        d.push_back(0);
    }
    d[0] = static_cast<uint8_t>(d.size());
    return d;
}

} // namespace

Ft260Emulator::Ft260Emulator(BridgeIdentity identity, bool verbose)
    : identity_(std::move(identity)), verbose_(verbose) {}

Ft260Emulator::~Ft260Emulator() {
    unplug();
    waitUnplugged(std::chrono::seconds(10));
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Ft260Emulator::log(const char *format, ...) const {
    if (!verbose_) {
        return;
    }
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "[ft260] %s\n", line);
}

bool Ft260Emulator::plug(std::string &error) {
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
    chip_.powerOn();
    nack_ = false;
    inputs_.clear();
    inUrbs_.clear();
    usbDevice_.clear();

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    // The kernel takes its end by descriptor number and keeps it.
    const std::string attach = std::to_string(port_) + " " + std::to_string(fds[0]) + " " +
                               std::to_string(kDeviceId) + " " + std::to_string(kFullSpeed);
    if (!writeText(std::string(kVhci) + "/attach", attach)) {
        error = "attach \"" + attach + "\" to " + kVhci + ": " + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    ::close(fds[0]);
    plugged_ = true;
    thread_ = std::thread([this, fd = fds[1]] { run(fd); });
    log("attached to port %d", port_);
    return true;
}

void Ft260Emulator::unplug() {
    std::lock_guard lock(mutex_);
    if (!plugged_) {
        return;
    }
    // The kernel shuts the socket down, which ends the thread.
    if (!writeText(std::string(kVhci) + "/detach", std::to_string(port_))) {
        log("detach: %s", std::strerror(errno));
    }
}

bool Ft260Emulator::waitUnplugged(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [this] { return !plugged_; })) {
            return false;
        }
    }
    // The hub worker removes the device; it waits for the drivers to let go.
    for (;;) {
        std::string device;
        {
            std::lock_guard lock(mutex_);
            device = usbDevice_;
        }
        struct stat st {};
        if (device.empty() || ::stat(device.c_str(), &st) != 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::array<uint8_t, 8> Ft260Emulator::registers() const {
    std::lock_guard lock(mutex_);
    return chip_.registers;
}

BridgeStats Ft260Emulator::stats() const {
    std::lock_guard lock(mutex_);
    return chip_.stats;
}

void Ft260Emulator::run(int fd) {
    while (serve(fd)) {
    }
    ::close(fd);
    log("socket closed");
    std::lock_guard lock(mutex_);
    plugged_ = false;
    changed_.notify_all();
}

// One command from the host controller; false when the socket has gone.
bool Ft260Emulator::serve(int fd) {
    uint8_t header[kHeaderSize];
    if (!readAll(fd, header, sizeof header)) {
        return false;
    }
    const uint32_t command = getBig(header);
    const uint32_t seqnum = getBig(header + 4);
    const uint32_t direction = getBig(header + 12);
    const uint32_t endpoint = getBig(header + 16);
    if (command == CmdUnlink) {
        const uint32_t victim = getBig(header + 20);
        int32_t status = 0;
        {
            std::lock_guard lock(mutex_);
            const auto found =
                std::find_if(inUrbs_.begin(), inUrbs_.end(),
                             [victim](const Urb &urb) { return urb.seqnum == victim; });
            if (found != inUrbs_.end()) {
                inUrbs_.erase(found);
                status = kUnlinked;
            }
        }
        log("unlink %u: %d", victim, status);
        std::vector<uint8_t> r(kHeaderSize, 0);
        putBig(r, 0, RetUnlink);
        putBig(r, 4, seqnum);
        putBig(r, 20, static_cast<uint32_t>(status));
        return writeAll(fd, r.data(), r.size());
    }
    if (command != CmdSubmit) {
        log("command %u not known", command);
        return false;
    }
    const uint32_t length = getBig(header + 24);
    std::vector<uint8_t> out;
    if (direction != kDirectionIn && length > 0) {
        out.resize(length);
        if (!readAll(fd, out.data(), out.size())) {
            return false;
        }
    }
    submit(fd, seqnum, direction, endpoint, header + 40, out, length);
    return true;
}

void Ft260Emulator::submit(int fd, uint32_t seqnum, uint32_t direction, uint32_t endpoint,
                           const uint8_t *setup, const std::vector<uint8_t> &out, uint32_t length) {
    if (endpoint == 0) {
        control(fd, seqnum, setup, out, length);
    } else if (endpoint == 2 && direction != kDirectionIn) {
        output(out);
        reply(fd, seqnum, direction, endpoint, 0, {}, static_cast<uint32_t>(out.size()));
        completeInput(fd);
    } else if (endpoint == 1 && direction == kDirectionIn) {
        {
            std::lock_guard lock(mutex_);
            inUrbs_.push_back({seqnum, length});
        }
        completeInput(fd);
    } else {
        reply(fd, seqnum, direction, endpoint, kStall, {});
    }
}

void Ft260Emulator::control(int fd, uint32_t seqnum, const uint8_t *setup,
                            const std::vector<uint8_t> &out, uint32_t length) {
    const uint8_t requestType = setup[0];
    const uint8_t request = setup[1];
    const unsigned value = setup[2] | setup[3] << 8;
    const unsigned wanted = setup[6] | setup[7] << 8;
    const bool in = (requestType & 0x80) != 0;
    std::vector<uint8_t> data;
    bool ok = true;
    if (requestType == 0x80 && request == 6) { // GET_DESCRIPTOR
        const unsigned type = value >> 8;
        const unsigned index = value & 0xFF;
        const std::vector<uint8_t> hid = reportDescriptor();
        if (type == 1) {
            data = {18,
                    1,
                    0x00,
                    0x02,
                    0,
                    0,
                    0,
                    64,
                    kVendorId & 0xFF,
                    kVendorId >> 8,
                    kProductId & 0xFF,
                    kProductId >> 8,
                    0x00,
                    0x01,
                    1,
                    2,
                    3,
                    1};
        } else if (type == 2) {
            data = {9,
                    2,
                    41,
                    0,
                    1,
                    1,
                    0,
                    0x80,
                    50, // configuration
                    9,
                    4,
                    0,
                    0,
                    2,
                    3,
                    0,
                    0,
                    0, // HID interface
                    9,
                    0x21,
                    0x11,
                    0x01,
                    0,
                    1,
                    0x22, // HID descriptor
                    static_cast<uint8_t>(hid.size()),
                    static_cast<uint8_t>(hid.size() >> 8),
                    7,
                    5,
                    0x81,
                    3,
                    64,
                    0,
                    1, // interrupt IN
                    7,
                    5,
                    0x02,
                    3,
                    64,
                    0,
                    1}; // interrupt OUT
        } else if (type == 3) {
            const std::string strings[] = {std::string("\x09\x04", 2), "Quillon", identity_.name,
                                           identity_.serial};
            if (index == 0) {
                data = {4, 3, 0x09, 0x04};
            } else if (index < 4) {
                data = stringDescriptor(strings[index]);
            } else {
                ok = false;
            }
        } else {
            ok = false;
        }
    } else if (requestType == 0x81 && request == 6 && (value >> 8) == 0x22) {
        data = reportDescriptor();                    // the HID report descriptor
    } else if (requestType == 0x80 && request == 0) { // GET_STATUS
        data = {0, 0};
    } else if (requestType == 0x00 && request == 9) { // SET_CONFIGURATION
        std::lock_guard lock(mutex_);
        // The device is now in sysfs under the controller's bus: note its directory.
        DIR *dir = ::opendir(kVhci);
        while (dir != nullptr) {
            const dirent *entry = ::readdir(dir);
            if (entry == nullptr) {
                break;
            }
            const std::string name = entry->d_name;
            if (name.rfind("usb", 0) == 0) {
                const std::string bus = name.substr(3);
                const std::string device =
                    std::string(kVhci) + "/" + name + "/" + bus + "-" + std::to_string(port_ + 1);
                struct stat st {};
                if (::stat(device.c_str(), &st) == 0) {
                    usbDevice_ = device;
                }
            }
        }
        if (dir != nullptr) {
            ::closedir(dir);
        }
    } else if (requestType == 0x21 && request == 0x0A) { // SET_IDLE
    } else if (requestType == 0xA1 && request == 0x01) { // GET_REPORT
        std::lock_guard lock(mutex_);
        data = featureReport(static_cast<uint8_t>(value & 0xFF), wanted);
        ok = !data.empty();
    } else if (requestType == 0x21 && request == 0x09) { // SET_REPORT
        std::lock_guard lock(mutex_);
        if (out.size() >= 2 && out[0] == SystemSettings && out[1] == kResetI2c) {
            log("i2c reset");
            nack_ = false;
        }
    } else if (requestType == 0x02 && request == 1) { // CLEAR_FEATURE (endpoint halt)
    } else {
        ok = false;
    }
    log("control %02X %02X %04X len %u -> %s %zu", requestType, request, value, wanted,
        ok ? "ok" : "stall", data.size());
    if (!ok) {
        reply(fd, seqnum, in ? kDirectionIn : 0, 0, kStall, {});
        return;
    }
    if (data.size() > wanted) {
        data.resize(wanted);
    }
    (void)length;
    reply(fd, seqnum, in ? kDirectionIn : 0, 0, 0, in ? data : std::vector<uint8_t>{},
          in ? 0 : static_cast<uint32_t>(out.size()));
}

std::vector<uint8_t> Ft260Emulator::featureReport(uint8_t id, size_t length) {
    std::vector<uint8_t> r(length, 0);
    if (length == 0) {
        return r;
    }
    r[0] = id;
    switch (id) {
    case ChipVersion:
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
    const uint8_t id = report[0];
    if (id >= I2cReportFirst && id <= I2cReportLast && report.size() >= 4) {
        const size_t n = std::min<size_t>(report[3], report.size() - 4);
        log("write 0x%02X, %zu bytes, flag %02X", report[1], n, report[2]);
        nack_ = !chip_.write(report[1], report.data() + 4, n);
    } else if (id == I2cReadRequest && report.size() >= 5) {
        const size_t n = static_cast<size_t>(report[3] | report[4] << 8);
        log("read 0x%02X, %zu bytes, flag %02X", report[1], n, report[2]);
        std::vector<uint8_t> data;
        nack_ = !chip_.read(report[1], n, data);
        // The data comes back in input reports; after a missing acknowledge
        // none comes.
        for (size_t at = 0; at < data.size(); at += kMaxChunk) {
            const size_t chunk = std::min(kMaxChunk, data.size() - at);
            std::vector<uint8_t> input(kReportSize, 0);
            input[0] = static_cast<uint8_t>(I2cReportFirst + (chunk - 1) / 4);
            input[1] = static_cast<uint8_t>(chunk);
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), chunk, input.begin() + 2);
            inputs_.push_back(std::move(input));
        }
    } else {
        log("output report 0x%02X ignored", id);
    }
}

// Answers pending IN URBs with waiting input reports.
void Ft260Emulator::completeInput(int fd) {
    for (;;) {
        Urb urb;
        std::vector<uint8_t> report;
        {
            std::lock_guard lock(mutex_);
            if (inputs_.empty() || inUrbs_.empty()) {
                return;
            }
            urb = inUrbs_.front();
            inUrbs_.pop_front();
            report = std::move(inputs_.front());
            inputs_.pop_front();
        }
        if (report.size() > urb.length) {
            report.resize(urb.length);
        }
        reply(fd, urb.seqnum, kDirectionIn, 1, 0, report);
    }
}

void Ft260Emulator::reply(int fd, uint32_t seqnum, uint32_t direction, uint32_t endpoint,
                          int32_t status, const std::vector<uint8_t> &data, uint32_t outLength) {
    std::vector<uint8_t> r(kHeaderSize, 0);
    putBig(r, 0, RetSubmit);
    putBig(r, 4, seqnum);
    putBig(r, 8, kDeviceId);
    putBig(r, 12, direction);
    putBig(r, 16, endpoint);
    putBig(r, 20, static_cast<uint32_t>(status));
    putBig(r, 24, direction == kDirectionIn ? static_cast<uint32_t>(data.size()) : outLength);
    r.insert(r.end(), data.begin(), data.end());
    if (!writeAll(fd, r.data(), r.size())) {
        log("reply %u: %s", seqnum, std::strerror(errno));
    }
}

} // namespace e2e
