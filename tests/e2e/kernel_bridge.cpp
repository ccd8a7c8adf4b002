/*
 * Gives the test program plain kernel access to the emulated bridge. Each I2C helper opens
 * /dev/i2c-N, issues one single-message I2C_RDWR, closes the descriptor again and returns 0 or an
 * errno value. GpioLines opens the chip only long enough to get a v2 line-request descriptor for
 * offsets 0 to 7 as outputs. That descriptor, kept in lineFd_, then serves setValues, makeInputs
 * and getValues, so requestOutputs must succeed before them. Failures put a text with strerror
 * into error_ through fail and return false.
 */
#include "kernel_bridge.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace e2e {

namespace {

int transfer(int bus, uint8_t address, uint16_t flags, uint8_t *data, size_t size) {
    const std::string path = "/dev/i2c-" + std::to_string(bus);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    i2c_msg message{};
    message.addr = address;
    message.flags = flags;
    message.len = static_cast<uint16_t>(size);
    message.buf = data;
    i2c_rdwr_ioctl_data request{&message, 1};
    const int result = ::ioctl(fd, I2C_RDWR, &request);
    // The ioctl returns the number of messages done, so anything but 1 becomes EPROTO; errno is
    // read here, before close can change it.
    const int error = result < 0 ? errno : (result == 1 ? 0 : EPROTO);
    ::close(fd);
    return error;
}

} // namespace

int i2cWrite(int bus, uint8_t address, const std::vector<uint8_t> &data) {
    // i2c_msg.buf is a non-const pointer, so the caller's const data is copied first.
    std::vector<uint8_t> copy = data;
    return transfer(bus, address, 0, copy.data(), copy.size());
}

int i2cRead(int bus, uint8_t address, std::vector<uint8_t> &data) {
    // Reads exactly data.size() bytes into the caller's buffer, so the caller sizes it beforehand.
    return transfer(bus, address, I2C_M_RD, data.data(), data.size());
}

GpioLines::GpioLines(const std::string &chip) : chip_(chip) {}

GpioLines::~GpioLines() {
    if (lineFd_ >= 0) {
        ::close(lineFd_);
    }
}

// Reads errno at call time, so it must come straight after the failing call; requestOutputs
// restores errno after close for this reason.
bool GpioLines::fail(const std::string &what) {
    error_ = what + ": " + std::strerror(errno);
    return false;
}

bool GpioLines::requestOutputs(uint8_t values) {
    const std::string path = "/dev/" + chip_;
    const int chipFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (chipFd < 0) {
        return fail("open " + path);
    }
    gpio_v2_line_request request{};
    for (uint32_t i = 0; i < 8; ++i) {
        request.offsets[i] = i;
    }
    request.num_lines = 8;
    std::strncpy(request.consumer, "quillon-e2e", sizeof request.consumer - 1);
    request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    request.config.num_attrs = 1;
    request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    request.config.attrs[0].attr.values = values;
    // Bit i of `values` is the initial level of offset i; mask 0xFF applies it to all eight lines.
    request.config.attrs[0].mask = 0xFF;
    const int result = ::ioctl(chipFd, GPIO_V2_GET_LINE_IOCTL, &request);
    const int error = errno;
    ::close(chipFd);
    if (result < 0) {
        errno = error;
        return fail("GPIO_V2_GET_LINE_IOCTL on " + path);
    }
    // The line descriptor stays valid after the chip descriptor is closed.
    lineFd_ = request.fd;
    return true;
}

bool GpioLines::setValues(uint8_t values) {
    // Mask 0xFF sets all eight lines at once: values 0x05 drives offsets 0 and 2 high, the rest
    // low.
    gpio_v2_line_values v{values, 0xFF};
    return ::ioctl(lineFd_, GPIO_V2_LINE_SET_VALUES_IOCTL, &v) == 0 ||
           fail("GPIO_V2_LINE_SET_VALUES_IOCTL");
}

bool GpioLines::makeInputs() {
    gpio_v2_line_config config{};
    config.flags = GPIO_V2_LINE_FLAG_INPUT;
    // A config with no attributes turns every line of the request into an input.
    return ::ioctl(lineFd_, GPIO_V2_LINE_SET_CONFIG_IOCTL, &config) == 0 ||
           fail("GPIO_V2_LINE_SET_CONFIG_IOCTL");
}

bool GpioLines::getValues(uint8_t &values) {
    gpio_v2_line_values v{0, 0xFF};
    if (::ioctl(lineFd_, GPIO_V2_LINE_GET_VALUES_IOCTL, &v) != 0) {
        return fail("GPIO_V2_LINE_GET_VALUES_IOCTL");
    }
    // Only the low eight bits are masked in, one per offset.
    values = static_cast<uint8_t>(v.bits);
    return true;
}

} // namespace e2e
