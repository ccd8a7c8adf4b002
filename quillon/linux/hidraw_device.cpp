/*
 * Carries the HidDevice calls to a hidraw descriptor: reports by write, and by read after a wait
 * for readability; feature reports by the hidraw ioctls.
 */
#include "hidraw_device.h"

#include <cerrno>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <vector>

namespace quillon_linux {

int HidrawDevice::writeReport(std::span<const uint8_t> report) {
    const ssize_t sent = system_.write(fd_, report.data(), report.size());
    return sent < 0 ? -1 : static_cast<int>(sent);
}

int HidrawDevice::readReport(std::span<uint8_t> buffer, std::chrono::milliseconds timeout) {
    const int ready = system_.waitReadable(fd_, timeout);
    // A wait that timed out gives 0, and a failed wait gives -1 with its errno.
    if (ready <= 0) {
        return ready;
    }
    const ssize_t got = system_.read(fd_, buffer.data(), buffer.size());
    if (got < 0) {
        // EAGAIN counts as no report in time.
        return errno == EAGAIN ? 0 : -1;
    }
    if (got == 0) {
        // hidraw never ends a file: this is /dev/null, put behind the
        // number when the bridge went.
        errno = ENODEV;
        return -1;
    }
    return static_cast<int>(got);
}

int HidrawDevice::getFeature(std::span<uint8_t> report) {
    // HIDIOCGFEATURE carries the buffer length in its request number, and report[0] must already
    // hold the id asked for.
    return system_.ioctl(fd_, HIDIOCGFEATURE(report.size()), report.data());
}

int HidrawDevice::setFeature(std::span<const uint8_t> report) {
    std::vector<uint8_t> copy(report.begin(), report.end());
    return system_.ioctl(fd_, HIDIOCSFEATURE(copy.size()), copy.data());
}

} // namespace quillon_linux
