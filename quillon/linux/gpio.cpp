#include "gpio.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>

namespace quillon_linux {

namespace {

constexpr char kConsumer[] = "quillon";

unsigned portLines(unsigned chipLines) {
    return chipLines < kPortBits ? chipLines : kPortBits;
}

} // namespace

std::uint32_t portLineMask(unsigned lines) {
    const unsigned used = portLines(lines);
    return used >= kPortBits ? 0xFFFFFFFFu : (1u << used) - 1u;
}

gpio_v2_line_request portLineRequest(unsigned lines, std::optional<std::uint32_t> config,
                                     std::uint32_t latch) {
    gpio_v2_line_request request;
    std::memset(&request, 0, sizeof request);
    const unsigned used = portLines(lines);
    for (unsigned i = 0; i < used; ++i) {
        request.offsets[i] = i;
    }
    request.num_lines = used;
    std::memcpy(request.consumer, kConsumer, sizeof kConsumer);
    if (!config) {
        return request; // no direction flags: every line stays as it is
    }
    const std::uint32_t outputs = *config & portLineMask(lines);
    request.config.flags = GPIO_V2_LINE_FLAG_INPUT;
    if (outputs != 0) {
        request.config.num_attrs = 2;
        request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
        request.config.attrs[0].attr.flags = GPIO_V2_LINE_FLAG_OUTPUT;
        request.config.attrs[0].mask = outputs;
        request.config.attrs[1].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
        request.config.attrs[1].attr.values = latch & outputs;
        request.config.attrs[1].mask = outputs;
    }
    return request;
}

std::uint32_t latchAfterWrite(std::uint32_t latch, std::uint32_t values, std::uint32_t mask) {
    return (latch & ~mask) | (values & mask);
}

gpio_v2_line_values portWriteValues(unsigned lines, std::uint32_t config, std::uint32_t latch,
                                    std::uint32_t mask) {
    const std::uint32_t selected = mask & config & portLineMask(lines);
    return gpio_v2_line_values{latch & selected, selected};
}

GpioPort::GpioPort(System &system, Diagnostics &diagnostics, std::string chip, std::string owner)
    : system_(system), diagnostics_(diagnostics), chip_(std::move(chip)), owner_(std::move(owner)) {
}

GpioPort::~GpioPort() {
    release();
}

void GpioPort::release() {
    if (lineFd_ >= 0) {
        system_.close(lineFd_);
        lineFd_ = -1;
    }
    directed_ = false;
}

void GpioPort::fail(const std::string &what, int error) {
    std::string text = owner_ + ": " + what + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM) {
        text += ". Install the udev rule 70-quillon-usb-i2c.rules (it also opens the GPIO chip "
                "of a USB bridge to the logged-in user) and plug the bridge in again; "
                "quillon-list shows who may open what";
    } else if (error == EBUSY) {
        text += ". Another program or a kernel driver holds some of the lines; "
                "`gpioinfo` or /sys/kernel/debug/gpio shows which";
    }
    diagnostics_.limited("gpio:" + chip_ + ":" + what, LOG_ERR, text);
}

bool GpioPort::request(std::optional<std::uint32_t> config) {
    const std::string node = "/dev/" + chip_;
    const int chipFd = system_.open(node, O_RDWR | O_CLOEXEC);
    if (chipFd < 0) {
        fail("cannot open " + node, errno);
        return false;
    }
    gpiochip_info info;
    std::memset(&info, 0, sizeof info);
    if (system_.ioctl(chipFd, GPIO_GET_CHIPINFO_IOCTL, &info) < 0) {
        const int error = errno;
        system_.close(chipFd);
        fail("cannot read the chip information of " + node, error);
        return false;
    }
    info.name[sizeof info.name - 1] = '\0';
    if (chip_ != info.name) {
        system_.close(chipFd);
        fail(node + " answers as " + std::string(info.name), ENODEV);
        return false;
    }
    lines_ = portLines(info.lines);
    release();
    if (lines_ == 0) {
        system_.close(chipFd);
        return true; // a chip without lines: nothing to drive or read
    }
    gpio_v2_line_request lineRequest = portLineRequest(lines_, config, latch_);
    const int result = system_.ioctl(chipFd, GPIO_V2_GET_LINE_IOCTL, &lineRequest);
    const int error = errno;
    system_.close(chipFd);
    if (result < 0 || lineRequest.fd < 0) {
        fail("cannot claim lines 0-" + std::to_string(lines_ - 1) + " of " + node,
             result < 0 ? error : EIO);
        return false;
    }
    lineFd_ = lineRequest.fd;
    directed_ = config.has_value();
    return true;
}

int GpioPort::configure(std::uint32_t config) {
    config_ = config;
    if (chip_.empty()) {
        return 0;
    }
    return request(config) ? 0 : -1;
}

int GpioPort::write(std::uint32_t values, std::uint32_t mask) {
    latch_ = latchAfterWrite(latch_, values, mask);
    if (chip_.empty() || !directed_ || lineFd_ < 0) {
        return 0;
    }
    gpio_v2_line_values set = portWriteValues(lines_, config_, latch_, mask);
    if (set.mask == 0) {
        return 0; // no output line selected
    }
    if (system_.ioctl(lineFd_, GPIO_V2_LINE_SET_VALUES_IOCTL, &set) < 0) {
        fail("cannot set the output lines of /dev/" + chip_, errno);
        return -1;
    }
    return 0;
}

int GpioPort::read(std::uint32_t &word) {
    if (chip_.empty()) {
        word = 0;
        return 0;
    }
    if (lineFd_ < 0 && !request(std::nullopt)) {
        return -1;
    }
    if (lines_ == 0) {
        word = 0;
        return 0;
    }
    gpio_v2_line_values get{0, portLineMask(lines_)};
    if (system_.ioctl(lineFd_, GPIO_V2_LINE_GET_VALUES_IOCTL, &get) < 0) {
        fail("cannot read the lines of /dev/" + chip_, errno);
        return -1;
    }
    word = static_cast<std::uint32_t>(get.bits) & portLineMask(lines_);
    return 0;
}

} // namespace quillon_linux
