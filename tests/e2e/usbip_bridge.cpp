/*
 * Serves an emulated USB device to vhci_hcd over a Unix socket pair. The thread in run() calls
 * serve() once per USB/IP command until reading, writing or decoding fails. serve() answers
 * unlinks itself, hands non-zero endpoints to handleTransfer() and endpoint 0 to control(), which
 * tries standardRequest() before the subclass's handleControl(). Every URB answer goes out through
 * reply(). SET_CONFIGURATION makes noteUsbDevice() record the device's sysfs directory in
 * usbDevice_, which usbPort() and waitUnplugged() read under mutex_.
 */
#include "usbip_bridge.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e {

namespace {

constexpr const char *kVhci = "/sys/devices/platform/vhci_hcd.0";
constexpr uint32_t kDeviceId = 65538; // bus 1, device 2 on the (imagined) remote side
constexpr int kFullSpeed = 2;

// USB/IP commands; every header field is big-endian.
enum : uint32_t { CmdSubmit = 1, CmdUnlink = 2, RetSubmit = 3, RetUnlink = 4 };
// Every command and every reply starts with a header of this size; a reply's IN data follows it.
constexpr size_t kHeaderSize = 48;
constexpr int32_t kUnlinked = -104; // -ECONNRESET

// Standard requests and descriptor types.
enum : uint8_t { GetStatus = 0, ClearFeature = 1, GetDescriptor = 6, SetConfiguration = 9 };
enum : uint8_t { DeviceDescriptor = 1, ConfigurationDescriptor = 2, StringDescriptor = 3 };
// bmRequestType values, compared as whole bytes: a standard request to the device, from the
// device, and to an endpoint.
constexpr uint8_t kToDevice = 0x00;
constexpr uint8_t kFromDevice = 0x80;
constexpr uint8_t kToEndpoint = 0x02;

// Stores value big-endian at byte offset at; out must already hold at + 4 bytes, as the 48-byte
// reply buffers do.
void putBig(std::vector<uint8_t> &out, size_t at, uint32_t value) {
    const uint32_t big = htonl(value);
    std::memcpy(out.data() + at, &big, 4);
}

uint32_t getBig(const uint8_t *at) {
    uint32_t big;
    std::memcpy(&big, at, 4);
    return ntohl(big);
}

// Loops until all size bytes have arrived and retries on EINTR; an error or end of file (read
// returning 0) gives false, which is how serve() notices the kernel closing the socket.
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

// The text goes out in a single write call, and a short write counts as failure.
bool writeText(const std::string &path, const std::string &text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return done;
}

uint8_t low(unsigned value) {
    return static_cast<uint8_t>(value & 0xFF);
}

uint8_t high(unsigned value) {
    return static_cast<uint8_t>(value >> 8);
}

// Widens each byte to two with a zero high byte and sets the length byte last; e.g. "Ab" gives {6,
// 3, 'A', 0, 'b', 0}.
std::vector<uint8_t> stringDescriptor(const std::string &text) {
    std::vector<uint8_t> d = {0, StringDescriptor};
    for (const char c : text) {
        d.push_back(static_cast<uint8_t>(c));
        d.push_back(0);
    }
    d[0] = static_cast<uint8_t>(d.size());
    return d;
}

} // namespace

UsbipBridge::UsbipBridge(BridgeIdentity identity, int port, bool verbose, const char *tag)
    : BridgeLog(verbose, tag), identity_(std::move(identity)), port_(port) {}

void UsbipBridge::shutDown() {
    unplug();
    waitUnplugged(std::chrono::seconds(10));
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool UsbipBridge::plug(std::string &error) {
    std::unique_lock lock(mutex_);
    if (!readyToPlug(lock, plugged_, thread_, error)) {
        return false;
    }
    // usbDevice_ is cleared so that usbPort() reports nothing until the new device has been
    // configured.
    chip_.powerOn();
    powerOn();
    usbDevice_.clear();

    int fds[2];
    // fds[0] goes to the kernel and fds[1] is served by this process's thread.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    // The kernel takes its end by descriptor number and keeps it.
    const std::string attach = std::to_string(port_) + " " + std::to_string(fds[0]) + " " +
                               std::to_string(kDeviceId) + " " + std::to_string(kFullSpeed);
    // Example attach line for port 0 with kernel end 5: "0 5 65538 2". After a successful attach,
    // the local copy of fds[0] is closed, since the kernel holds its own.
    if (!writeText(std::string(kVhci) + "/attach", attach)) {
        error = "attach \"" + attach + "\" to " + kVhci + ": " + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    ::close(fds[0]);
    plugged_ = true;
    fd_ = fds[1];
    // fd_ is set before the thread starts; from then on only the thread reads, writes or closes
    // it.
    thread_ = std::thread([this] { run(); });
    log("attached to port %d", port_);
    return true;
}

void UsbipBridge::unplug() {
    std::lock_guard lock(mutex_);
    // Each call made while plugged_ is set writes detach again; nothing marks a detach as already
    // requested.
    if (!plugged_) {
        return;
    }
    // The kernel shuts the socket down, which ends the thread.
    if (!writeText(std::string(kVhci) + "/detach", std::to_string(port_))) {
        log("detach: %s", std::strerror(errno));
    }
}

bool UsbipBridge::waitUnplugged(std::chrono::milliseconds timeout) {
    // A single deadline covers both stages: the thread ending and the sysfs directory
    // disappearing.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [this] { return !plugged_; })) {
            return false;
        }
    }
    // The hub worker removes the device; it waits for the drivers to let go.
    for (;;) {
        // usbDevice_ is copied under the lock and stat'ed outside it, polled every 10 ms; an empty
        // path (never configured) or a failing stat means the device is gone.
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

std::string UsbipBridge::usbPort() const {
    std::lock_guard lock(mutex_);
    // Takes the last path component, e.g. ".../usb1/1-1" gives "1-1"; the result is empty until
    // SET_CONFIGURATION has recorded a directory.
    const size_t slash = usbDevice_.rfind('/');
    return slash == std::string::npos ? std::string() : usbDevice_.substr(slash + 1);
}

std::array<uint8_t, 8> UsbipBridge::registers() const {
    std::lock_guard lock(mutex_);
    return chip_.registers;
}

BridgeStats UsbipBridge::stats() const {
    std::lock_guard lock(mutex_);
    return chip_.stats;
}

void UsbipBridge::handleTransfer(uint32_t seqnum, bool in, uint32_t endpoint,
                                 const std::vector<uint8_t> &, uint32_t) {
    reply(seqnum, in, endpoint, kStall, {});
}

bool UsbipBridge::handleUnlink(uint32_t) {
    // By default no URB is held back, so every unlink is answered with status 0.
    return false;
}

void UsbipBridge::run() {
    // serve() returns false on end of file, a failed read or unlink write, or an unknown command;
    // the socket is then closed, and plugged_ is cleared and announced so that waitUnplugged() can
    // go on.
    while (serve()) {
    }
    ::close(fd_);
    log("socket closed");
    std::lock_guard lock(mutex_);
    plugged_ = false;
    changed_.notify_all();
}

// One command from the host controller; false when the socket has gone.
bool UsbipBridge::serve() {
    uint8_t header[kHeaderSize];
    if (!readAll(fd_, header, sizeof header)) {
        return false;
    }
    // Header offsets used: command 0, seqnum 4, direction 12, endpoint 16, unlink's target seqnum
    // 20, submit's buffer length 24, setup packet 40.
    const uint32_t command = getBig(header);
    const uint32_t seqnum = getBig(header + 4);
    const bool in = getBig(header + 12) == kDirectionIn;
    const uint32_t endpoint = getBig(header + 16);
    // An unlink is answered at once with RET_UNLINK: status kUnlinked when handleUnlink() dropped
    // the URB, 0 otherwise.
    if (command == CmdUnlink) {
        const uint32_t victim = getBig(header + 20);
        const int32_t status = handleUnlink(victim) ? kUnlinked : 0;
        log("unlink %u: %d", victim, status);
        std::vector<uint8_t> r(kHeaderSize, 0);
        putBig(r, 0, RetUnlink);
        putBig(r, 4, seqnum);
        putBig(r, 20, static_cast<uint32_t>(status));
        return writeAll(fd_, r.data(), r.size());
    }
    // Any other command ends the session, which closes the socket.
    if (command != CmdSubmit) {
        log("command %u not known", command);
        return false;
    }
    const uint32_t length = getBig(header + 24);
    std::vector<uint8_t> out;
    // Only an OUT submit carries data after the header, length bytes of it; for an IN submit,
    // length is passed on to handleTransfer() as the size the host asked for.
    if (!in && length > 0) {
        out.resize(length);
        if (!readAll(fd_, out.data(), out.size())) {
            return false;
        }
    }
    if (endpoint != 0) {
        handleTransfer(seqnum, in, endpoint, out, length);
        return true;
    }
    // The setup packet's 16-bit fields are little-endian, unlike the header; e.g. bytes 00 01 at
    // s[2] and s[3] give value 0x0100, a device descriptor request.
    const uint8_t *s = header + 40;
    Setup setup;
    setup.requestType = s[0];
    setup.request = s[1];
    setup.value = static_cast<uint16_t>(s[2] | s[3] << 8);
    setup.index = static_cast<uint16_t>(s[4] | s[5] << 8);
    setup.length = static_cast<uint16_t>(s[6] | s[7] << 8);
    control(seqnum, setup, out);
    return true;
}

void UsbipBridge::control(uint32_t seqnum, const Setup &setup, const std::vector<uint8_t> &out) {
    bool standard = false;
    // standardRequest() sets standard to tell whether it recognised the request. Only unrecognised
    // requests reach the subclass, so a recognised one that returns nullopt, such as an unknown
    // descriptor, stalls without asking handleControl().
    std::optional<std::vector<uint8_t>> data = standardRequest(setup, standard);
    if (!standard) {
        data = handleControl(setup, out);
    }
    log("control %02X %02X %04X %04X len %u -> %s %zu", setup.requestType, setup.request,
        setup.value, setup.index, setup.length, data ? "ok" : "stall", data ? data->size() : 0);
    // A stall is answered in the request's own direction and carries no data.
    if (!data) {
        reply(seqnum, setup.in(), 0, kStall, {});
        return;
    }
    // An accepted OUT request reports all of its received bytes as transferred and sends nothing
    // back.
    if (!setup.in()) {
        reply(seqnum, false, 0, 0, {}, static_cast<uint32_t>(out.size()));
        return;
    }
    // IN data is cut to wLength; e.g. a request with length 8 for the 18-byte device descriptor
    // gets its first 8 bytes.
    if (data->size() > setup.length) {
        data->resize(setup.length);
    }
    reply(seqnum, true, 0, 0, *data);
}

// The requests of enumeration, which every device answers alike; `handled`
// tells whether the request was one of them.
std::optional<std::vector<uint8_t>> UsbipBridge::standardRequest(const Setup &setup,
                                                                 bool &handled) {
    handled = true;
    if (setup.requestType == kFromDevice && setup.request == GetDescriptor) {
        const UsbDevice device = usbDevice();
        // wValue holds the descriptor type in its high byte and the index in its low byte.
        const unsigned type = setup.value >> 8;
        const unsigned index = setup.value & 0xFF;
        if (type == DeviceDescriptor) {
            // 18 bytes: bcdUSB 0x0200, a 64-byte endpoint 0, then vendor, product and release
            // little-endian, string indexes 1 to 3, and one configuration.
            return std::vector<uint8_t>{18,
                                        DeviceDescriptor,
                                        0x00,
                                        0x02, // USB 2.0
                                        0,
                                        0,
                                        0, // class in the interfaces
                                        64,
                                        low(device.vendor),
                                        high(device.vendor),
                                        low(device.product),
                                        high(device.product),
                                        low(device.release),
                                        high(device.release),
                                        1,
                                        2,
                                        3, // manufacturer, product and serial strings
                                        1};
        }
        if (type == ConfigurationDescriptor) {
            // wTotalLength counts the 9-byte configuration descriptor plus the subclass's
            // interface bytes; e.g. 23 interface bytes give 32, sent as low 32 and high 0.
            const size_t total = 9 + device.interfaces.size();
            std::vector<uint8_t> d = {9,
                                      ConfigurationDescriptor,
                                      low(static_cast<unsigned>(total)),
                                      high(static_cast<unsigned>(total)),
                                      device.interfaceCount,
                                      1,
                                      0,
                                      0x80,
                                      50}; // bus-powered, 100 mA
            d.insert(d.end(), device.interfaces.begin(), device.interfaces.end());
            return d;
        }
        if (type == StringDescriptor) {
            // Entries are addressed by descriptor index: 1 is the manufacturer, 2 the product
            // name, 3 the serial; index 0 is answered just below without this table.
            const std::string strings[] = {std::string("\x09\x04", 2), "Quillon", identity_.name,
                                           identity_.serial};
            if (index == 0) {
                return std::vector<uint8_t>{4, StringDescriptor, 0x09, 0x04}; // US English
            }
            // Indexes above 3, and descriptor types other than these three, fall through to a
            // stall.
            if (index < 4) {
                return stringDescriptor(strings[index]);
            }
        }
        return std::nullopt;
    }
    if (setup.requestType == kFromDevice && setup.request == GetStatus) {
        // Matches only a GET_STATUS addressed to the device, which reports two zero status bytes.
        return std::vector<uint8_t>{0, 0};
    }
    if (setup.requestType == kToDevice && setup.request == SetConfiguration) {
        // SET_CONFIGURATION is taken as the point where the device exists in sysfs, so its
        // directory is looked up here; the empty vector is a successful zero-length answer.
        noteUsbDevice();
        return std::vector<uint8_t>{};
    }
    if (setup.requestType == kToEndpoint && setup.request == ClearFeature) { // endpoint halt
        return std::vector<uint8_t>{};
    }
    // Every other request is left to handleControl().
    handled = false;
    return std::nullopt;
}

// The device is now in sysfs under the controller's bus: notes its directory.
void UsbipBridge::noteUsbDevice() {
    // Holds mutex_ for the whole scan, which checks each usbN child of the controller for N-(port_
    // + 1); e.g. port_ 0 under usb1 gives ".../usb1/1-1". The last match found is kept, and with
    // no match usbDevice_ is left unchanged.
    std::lock_guard lock(mutex_);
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
}

void UsbipBridge::reply(uint32_t seqnum, bool in, uint32_t endpoint, int32_t status,
                        const std::vector<uint8_t> &data, uint32_t outLength) {
    // RET_SUBMIT header: the actual length at offset 24 is the data's size for IN and the caller's
    // outLength for OUT, and data is appended after the header as given.
    std::vector<uint8_t> r(kHeaderSize, 0);
    putBig(r, 0, RetSubmit);
    putBig(r, 4, seqnum);
    putBig(r, 8, kDeviceId);
    putBig(r, 12, in ? kDirectionIn : 0);
    putBig(r, 16, endpoint);
    putBig(r, 20, static_cast<uint32_t>(status));
    putBig(r, 24, in ? static_cast<uint32_t>(data.size()) : outLength);
    r.insert(r.end(), data.begin(), data.end());
    // A failed write is only logged; serve() sees the broken socket on its next read.
    if (!writeAll(fd_, r.data(), r.size())) {
        log("reply %u: %s", seqnum, std::strerror(errno));
    }
}

} // namespace e2e
