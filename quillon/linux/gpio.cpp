#include "gpio.h"
#include "permissions.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <syslog.h>

namespace quillon_linux {

namespace {

constexpr char kConsumer[] = "quillon";

unsigned portLines(unsigned chipLines) {
    return chipLines < kPortBits ? chipLines : kPortBits;
}

} // namespace

uint32_t portLineMask(unsigned lines) {
    const unsigned used = portLines(lines);
    // 32 is a separate case because shifting a 32-bit 1 by 32 is undefined; 4 lines give 0xF.
    return used >= kPortBits ? 0xFFFFFFFFu : (1u << used) - 1u;
}

gpio_v2_line_request portLineRequest(unsigned lines, std::optional<uint32_t> config,
                                     uint32_t latch) {
    gpio_v2_line_request request;
    // Zeroing leaves every unused attribute, flag and padding field at 0.
    std::memset(&request, 0, sizeof request);
    const unsigned used = portLines(lines);
    for (unsigned i = 0; i < used; ++i) {
        request.offsets[i] = i;
    }
    request.num_lines = used;
    // sizeof kConsumer counts the terminating NUL, so the name is copied with its terminator.
    std::memcpy(request.consumer, kConsumer, sizeof kConsumer);
    if (!config) {
        return request; // no direction flags: every line stays as it is
    }
    const uint32_t outputs = *config & portLineMask(lines);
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

uint32_t latchAfterWrite(uint32_t latch, uint32_t values, uint32_t mask) {
    // Example: latch 1010, values 0101, mask 0011 give 1001.
    return (latch & ~mask) | (values & mask);
}

gpio_v2_line_values portWriteValues(unsigned lines, uint32_t config, uint32_t latch,
                                    uint32_t mask) {
    // Only lines that are outputs in config and also selected by mask are set; bits outside the
    // returned mask are not touched, so input lines keep their state.
    const uint32_t selected = mask & config & portLineMask(lines);
    return gpio_v2_line_values{latch & selected, selected};
}

GpioPort::GpioPort(System &system, Diagnostics &diagnostics, std::string chip, std::string chipPath,
                   std::string owner)
    : system_(system), diagnostics_(diagnostics), chip_(std::move(chip)),
      chipPath_(std::move(chipPath)), owner_(std::move(owner)) {}

GpioPort::~GpioPort() {
    release();
}

void GpioPort::release() {
    std::lock_guard hold(lineFdMutex_);
    if (lineFd_ >= 0) {
        system_.close(lineFd_);
        lineFd_ = -1;
    }
    // Cleared so that a write after release reports that no lines are held with a configuration.
    directed_ = false;
}

void GpioPort::letGoInPlace() {
    std::lock_guard hold(lineFdMutex_);
    letGo_ = true;
    if (lineFd_ >= 0) {
        // lineFd_ keeps its value here, so release() later closes that same number.
        system_.closeInPlace(lineFd_);
    }
}

void GpioPort::fail(const std::string &what, int error) {
    std::string text = owner_ + ": " + what + ": " + std::strerror(error);
    // Permission errors get advice on access to the node, and EBUSY tells how to find the holder
    // of the lines.
    if (error == EACCES || error == EPERM) {
        text += " " + permissionAdvice(system_, "/dev/" + chip_);
    } else if (error == EBUSY) {
        text += ". Another program or a kernel driver holds some of the lines; "
                "`gpioinfo` or /sys/kernel/debug/gpio shows which";
    }
    // The key joins the chip and the step, so repeated failures of one step on one chip are
    // rate-limited together.
    diagnostics_.limited("gpio:" + chip_ + ":" + what, LOG_ERR, text);
}

int GpioPort::openChip() {
    const std::string node = "/dev/" + chip_;
    const int chipFd = system_.open(node, O_RDWR | O_CLOEXEC);
    if (chipFd < 0) {
        // errno is saved before fail() builds strings, which may change it.
        const int error = errno;
        fail("cannot open " + node, error);
        return -1;
    }
    // The node is the chip that was found under the bridge: the same
    // character device as the chip's sysfs entry, which is still under the
    // bridge, and the chip answers with its name.
    const auto info = system_.fstat(chipFd);
    const std::string number = system_.readFile(chipPath_ + "/dev").value_or("");
    const std::string expected =
        info ? std::to_string(major(info->device)) + ":" + std::to_string(minor(info->device))
             : std::string();
    // The sysfs dev file holds "major:minor\n"; rfind at position 0 is a prefix test, and the
    // newline keeps 254:3 from matching 254:30.
    const bool sameNode = info && S_ISCHR(info->mode) && number.rfind(expected + "\n", 0) == 0;
    // Resolving the link checks that the chip's name still leads to the directory found under the
    // bridge.
    const bool samePlace = system_.realPath("/sys/bus/gpio/devices/" + chip_) == chipPath_;
    gpiochip_info chipInfo;
    std::memset(&chipInfo, 0, sizeof chipInfo);
    // The ioctl runs only if both checks passed; otherwise chipInfo stays zeroed, its name is
    // empty, and the check below fails with ENODEV.
    if (sameNode && samePlace && system_.ioctl(chipFd, GPIO_GET_CHIPINFO_IOCTL, &chipInfo) < 0) {
        const int error = errno;
        system_.close(chipFd);
        fail("cannot read the chip information of " + node, error);
        return -1;
    }
    // Forces a terminator in case the chip's name fills the whole field.
    chipInfo.name[sizeof chipInfo.name - 1] = '\0';
    if (!sameNode || !samePlace || chip_ != chipInfo.name) {
        system_.close(chipFd);
        fail(node + " is no longer the bridge's GPIO chip (" + chipPath_ + ")", ENODEV);
        return -1;
    }
    lines_ = portLines(chipInfo.lines);
    return chipFd;
}

bool GpioPort::request(std::optional<uint32_t> config) {
    const std::string node = "/dev/" + chip_;
    const int chipFd = openChip();
    if (chipFd < 0) {
        return false;
    }
    if (lines_ == 0) {
        system_.close(chipFd);
        // A chip without lines holds no request, so lineFd_ stays -1, but directed_ records
        // whether a configuration was given, so write() accepts later calls.
        directed_ = config.has_value();
        return true; // a chip without lines: nothing to drive or read
    }
    gpio_v2_line_request lineRequest = portLineRequest(lines_, config, latch_);
    const int result = system_.ioctl(chipFd, GPIO_V2_GET_LINE_IOCTL, &lineRequest);
    // errno is saved before close(), which can overwrite it.
    const int error = errno;
    system_.close(chipFd);
    // A successful ioctl with no descriptor filled in is reported as EIO.
    if (result < 0 || lineRequest.fd < 0) {
        fail("cannot claim lines 0-" + std::to_string(lines_ - 1) + " of " + node,
             result < 0 ? error : EIO);
        return false;
    }
    std::lock_guard hold(lineFdMutex_);
    lineFd_ = lineRequest.fd;
    // If the watcher already let go while this request was being made, the new descriptor is let
    // go of at once, under the same mutex letGoInPlace holds.
    if (letGo_) {
        system_.closeInPlace(lineFd_);
    }
    directed_ = config.has_value();
    return true;
}

// Changes the directions of the lines already held, in one step: the lines
// are never let go, so no one else can take them in between, and a refusal
// leaves them as they were.
bool GpioPort::reconfigure(uint32_t config) {
    // Only the config part of the request is sent; latch_ gives each new output its starting
    // level.
    gpio_v2_line_config lineConfig = portLineRequest(lines_, config, latch_).config;
    if (system_.ioctl(lineFd_, GPIO_V2_LINE_SET_CONFIG_IOCTL, &lineConfig) < 0) {
        const int error = errno;
        fail("cannot change the directions of the lines of /dev/" + chip_, error);
        return false;
    }
    directed_ = true;
    return true;
}

int GpioPort::configure(uint32_t config) {
    // Set before any work, so even a failed first configuration makes write() go to the lines
    // instead of only the latch.
    configured_ = true;
    // Without a chip the word is only stored for config(); there is nothing to drive.
    if (chip_.empty()) {
        config_ = config;
        return 0;
    }
    // Lines already held, from an earlier read or configuration, change direction in place;
    // otherwise they are claimed with the new directions.
    const bool done = lineFd_ >= 0 ? reconfigure(config) : request(config);
    if (!done) {
        return -1; // the old lines and the old word stay
    }
    config_ = config;
    return 0;
}

int GpioPort::write(uint32_t values, uint32_t mask) {
    // The latch changes first, whatever follows, so a later configuration starts new outputs at
    // these bits.
    latch_ = latchAfterWrite(latch_, values, mask);
    if (chip_.empty() || !configured_) {
        return 0; // before the first configuration only the latch changes
    }
    if (!directed_) {
        diagnostics_.limited("gpio:" + chip_ + ":unconfigured", LOG_ERR,
                             owner_ + ": the port write was not done: the GPIO lines of /dev/" +
                                 chip_ +
                                 " are not held with a configuration (it failed); configure the "
                                 "port again");
        return -1;
    }
    // Directed with no request held only happens when request() found a chip without lines.
    if (lineFd_ < 0) {
        return 0; // a chip without lines
    }
    gpio_v2_line_values set = portWriteValues(lines_, config_, latch_, mask);
    if (set.mask == 0) {
        return 0; // no output line selected
    }
    if (system_.ioctl(lineFd_, GPIO_V2_LINE_SET_VALUES_IOCTL, &set) < 0) {
        const int error = errno;
        fail("cannot set the output lines of /dev/" + chip_, error);
        return -1;
    }
    return 0;
}

int GpioPort::read(uint32_t &word) {
    if (chip_.empty()) {
        word = 0;
        return 0;
    }
    // Before any configuration, the lines are claimed without directions just to read them, and
    // that request is kept for later calls.
    if (lineFd_ < 0 && !request(std::nullopt)) {
        return -1;
    }
    if (lines_ == 0) {
        word = 0;
        return 0;
    }
    gpio_v2_line_values get{0, portLineMask(lines_)};
    if (system_.ioctl(lineFd_, GPIO_V2_LINE_GET_VALUES_IOCTL, &get) < 0) {
        const int error = errno;
        fail("cannot read the lines of /dev/" + chip_, error);
        return -1;
    }
    // Masked again so that bits without a line always read 0.
    word = static_cast<uint32_t>(get.bits) & portLineMask(lines_);
    return 0;
}

} // namespace quillon_linux
