/*
 * Emulates a HID-attached bridge through /dev/uhid. plug() sends UHID_CREATE2 with the subclass's
 * descriptor and the identity strings, then starts a thread in run() that dispatches kernel events
 * to the virtual handlers. The thread loops until an eventfd is signalled or uhid hangs up. It
 * then sends UHID_DESTROY, closes both descriptors and clears plugged_ under mutex_, waking
 * waitUnplugged(). unplug() only signals the eventfd, and shutDown() chains unplug, wait and join,
 * so it must run while the subclass's handlers still exist.
 */
#include "uhid_bridge.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace e2e {

namespace {

constexpr uint16_t kBusUsb = 0x03;

// Zero-fills the whole field and copies at most size - 1 bytes, so the result is always
// NUL-terminated; e.g. a 70-character name in a 64-byte field keeps its first 63 characters.
void copyString(uint8_t *dest, size_t size, const std::string &text) {
    std::memset(dest, 0, size);
    std::memcpy(dest, text.data(), std::min(text.size(), size - 1));
}

// A uhid event goes out in one write of the full struct; a short write counts as failure just as
// -1 does.
bool writeEvent(int fd, const uhid_event &ev) {
    const ssize_t n = ::write(fd, &ev, sizeof ev);
    return n == static_cast<ssize_t>(sizeof ev);
}

} // namespace

UhidBridge::UhidBridge(BridgeIdentity identity, bool verbose, const char *tag)
    : BridgeLog(verbose, tag), identity_(std::move(identity)) {
    // Puts the chip and GPIO lines in their power-on state, so the accessors return defined values
    // before the first plug.
    reset();
}

void UhidBridge::shutDown() {
    unplug();
    // Ten seconds bounds the wait for run() to destroy the device and clear plugged_; the join
    // follows either way and blocks until the thread ends.
    waitUnplugged(std::chrono::seconds(10));
    if (thread_.joinable()) {
        thread_.join();
    }
}

void UhidBridge::reset() {
    chip_.powerOn();
    gpio_ = GpioState{};
}

bool UhidBridge::plug(std::string &error) {
    std::unique_lock lock(mutex_);
    if (!readyToPlug(lock, plugged_, thread_, error)) {
        return false;
    }
    // The chip and lines are reset first so that the subclass's powerOn() builds on the defaults,
    // with mutex_ held as powerOn() expects.
    reset();
    powerOn();

    const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("open /dev/uhid: ") + std::strerror(errno);
        return false;
    }
    // The eventfd is the thread's stop signal: unplug() writes to it and run()'s poll wakes on it.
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
    const HidDevice device = hidDevice();
    ev.u.create2.rd_size = static_cast<uint16_t>(device.reportDescriptor.size());
    std::memcpy(ev.u.create2.rd_data, device.reportDescriptor.data(),
                device.reportDescriptor.size());
    ev.u.create2.bus = kBusUsb;
    ev.u.create2.vendor = device.vendor;
    ev.u.create2.product = device.product;
    ev.u.create2.version = 0x0100;
    // On failure both descriptors are closed and no thread starts, so plugged_ stays false and
    // plug() may be tried again.
    if (!writeEvent(fd, ev)) {
        error = std::string("UHID_CREATE2: ") + std::strerror(errno);
        ::close(stopFd);
        ::close(fd);
        return false;
    }
    plugged_ = true;
    removing_ = false;
    // The thread gets both descriptors by value; stopFd_ keeps the eventfd only so that unplug()
    // can signal it.
    stopFd_ = stopFd;
    thread_ = std::thread([this, fd, stopFd] { run(fd, stopFd); });
    log("plugged in");
    return true;
}

void UhidBridge::unplug() {
    std::lock_guard lock(mutex_);
    // Returns when nothing is plugged or a removal is already under way, so repeated calls signal
    // the thread at most once per plug.
    if (!plugged_ || removing_) {
        return;
    }
    removing_ = true;
    const uint64_t one = 1;
    // An eventfd takes an 8-byte counter value; adding 1 makes it readable, which wakes run()'s
    // poll.
    if (::write(stopFd_, &one, sizeof one) != sizeof one) {
        log("cannot signal the event thread: %s", std::strerror(errno));
    }
}

bool UhidBridge::waitUnplugged(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return !plugged_; });
}

bool UhidBridge::plugged() const {
    std::lock_guard lock(mutex_);
    return plugged_;
}

std::array<uint8_t, 8> UhidBridge::registers() const {
    std::lock_guard lock(mutex_);
    return chip_.registers;
}

GpioState UhidBridge::gpio() const {
    std::lock_guard lock(mutex_);
    return gpio_;
}

void UhidBridge::setGpioInputs(uint8_t levels) {
    std::lock_guard lock(mutex_);
    gpio_.inputs = levels;
}

BridgeStats UhidBridge::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

bool UhidBridge::chipWrite(uint8_t address, const uint8_t *data, size_t size) {
    return chip_.write(address, data, size);
}

bool UhidBridge::chipRead(uint8_t address, size_t size, std::vector<uint8_t> &data) {
    return chip_.read(address, size, data);
}

// Each bit comes from the latch where direction marks an output and from the inputs elsewhere;
// e.g. latch 0b1010, inputs 0b0101, direction 0b0011 give 0b0010 | 0b0100 = 0b0110.
uint8_t UhidBridge::gpioLevels() const {
    return static_cast<uint8_t>((gpio_.latch & gpio_.direction) |
                                (gpio_.inputs & ~gpio_.direction));
}

void UhidBridge::run(int fd, int stopFd) {
    // The thread_local static keeps the large event off the stack and apart from the buffers of
    // plug() and the reply helpers.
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
        // The eventfd is checked before uhid, so a stop request ends the loop even with kernel
        // events still pending.
        if (fds[1].revents != 0) {
            break;
        }
        // An error or hang-up on uhid also ends the loop, and the device is then destroyed exactly
        // as on unplug.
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
            count();
            if (silent) {
                log("output report 0x%02X left unanswered", ev.u.output.data[0]);
                break;
            }
            handleOutput(fd, ev.u.output.data, ev.u.output.size);
            break;
        case UHID_GET_REPORT:
            count();
            handleGetReport(fd, ev.u.get_report.id, ev.u.get_report.rnum);
            break;
        case UHID_SET_REPORT:
            count();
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
    // plugged_ is cleared only after UHID_DESTROY has returned and both descriptors are closed, so
    // waitUnplugged() reports a device that is really gone.
    std::lock_guard lock(mutex_);
    plugged_ = false;
    removing_ = false;
    stopFd_ = -1;
    changed_.notify_all();
}

void UhidBridge::handleGetReport(int fd, uint32_t id, uint8_t report) {
    log("get report 0x%02X refused", report);
    // The empty reply carries EIO, so the kernel's get-report request fails.
    replyGetReport(fd, id, {});
}

void UhidBridge::handleSetReport(int fd, uint32_t id, uint8_t report, const uint8_t *,
                                 size_t size) {
    log("set report 0x%02X, %zu bytes refused", report, size);
    replySetReport(fd, id, false);
}

void UhidBridge::count() {
    std::lock_guard lock(mutex_);
    ++stats_.reports;
}

void UhidBridge::sendInput(int fd, const std::vector<uint8_t> &report) {
    count();
    static thread_local uhid_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_INPUT2;
    ev.u.input2.size = static_cast<uint16_t>(report.size());
    std::memcpy(ev.u.input2.data, report.data(), report.size());
    if (!writeEvent(fd, ev)) {
        log("UHID_INPUT2: %s", std::strerror(errno));
    }
}

void UhidBridge::replyGetReport(int fd, uint32_t id, const std::vector<uint8_t> &report) {
    static thread_local uhid_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_GET_REPORT_REPLY;
    // The id echoes the kernel's request id, which ties the reply to the request waiting for it.
    ev.u.get_report_reply.id = id;
    if (report.empty()) {
        ev.u.get_report_reply.err = EIO;
    } else {
        ev.u.get_report_reply.size = static_cast<uint16_t>(report.size());
        std::memcpy(ev.u.get_report_reply.data, report.data(), report.size());
    }
    if (!writeEvent(fd, ev)) {
        log("UHID_GET_REPORT_REPLY: %s", std::strerror(errno));
    }
}

void UhidBridge::replySetReport(int fd, uint32_t id, bool accepted) {
    static thread_local uhid_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_SET_REPORT_REPLY;
    ev.u.set_report_reply.id = id;
    ev.u.set_report_reply.err = accepted ? 0 : EIO;
    if (!writeEvent(fd, ev)) {
        log("UHID_SET_REPORT_REPLY: %s", std::strerror(errno));
    }
}

} // namespace e2e
