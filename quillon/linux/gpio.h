// The port commands on the bridge's GPIO lines, through the kernel's GPIO
// character device (v2 line requests).
//
// Bit i of every port word stands for line i of the bridge's gpiochip, for
// the chip's first min(lines, 32) lines; bits without a line are ignored on
// the way in and read as 0.
//   ConfigIoPorts(config): bit set = the line is an output (push-pull, driven
//     to its latch bit), bit clear = the line is an input.
//   WriteIoPorts(values, mask): latch = (latch & ~mask) | (values & mask);
//     the output lines selected by mask are driven to their latch bits. Input
//     lines keep the bit in the latch and drive it once they become outputs.
//   ReadIoPorts: the level of every line as the chip reports it (inputs: the
//     pin; outputs: normally the driven level), 0 for bits without a line.
// Until the first ConfigIoPorts the library claims the lines without
// changing their direction, only to read them, and writes only the latch.
// A new configuration word changes the directions of the lines already held,
// in place: if the chip refuses it, the old lines and the old word stay.
// Once a configuration word was asked for, a write while no lines are held
// fails. A bridge without a gpiochip accepts every call and does nothing; it
// reads 0.
#pragma once

#include "diagnostics.h"
#include "system.h"

#include <cstdint>
#include <linux/gpio.h>
#include <mutex>
#include <optional>
#include <string>

namespace quillon_linux {

constexpr unsigned kPortBits = 32;

// The bits of the port word that have a line on a chip with `lines` lines.
uint32_t portLineMask(unsigned lines);
// The request for lines 0..min(lines, 32)-1. With a configuration word the
// lines get their directions (outputs start at their latch bits); without
// one, their directions stay as they are.
gpio_v2_line_request portLineRequest(unsigned lines, std::optional<uint32_t> config,
                                     uint32_t latch);
uint32_t latchAfterWrite(uint32_t latch, uint32_t values, uint32_t mask);
// The values to set after a write: the latch bits of the output lines in mask.
gpio_v2_line_values portWriteValues(unsigned lines, uint32_t config, uint32_t latch, uint32_t mask);

// The port commands of one open bridge, whatever drives its lines.
class Port {
public:
    virtual ~Port() = default;
    // 0 on success, -1 with a diagnostic.
    virtual int configure(uint32_t config) = 0;
    virtual int write(uint32_t values, uint32_t mask) = 0;
    virtual int read(uint32_t &word) = 0;
    virtual uint32_t config() const = 0;
    // Gives the lines back (the handle is closed or the bridge has gone).
    virtual void release() {}
    // From the library's watcher thread: lets go of what the port holds at
    // once, while a call on it may be in progress.
    virtual void letGoInPlace() {}
};

// The port of one open bridge with a gpiochip.
class GpioPort : public Port {
public:
    // `chip` is the gpiochip's name ("gpiochip3"), empty for a bridge without
    // one, and `chipPath` its sysfs directory; `owner` names the bridge in
    // messages.
    GpioPort(System &system, Diagnostics &diagnostics, std::string chip, std::string chipPath,
             std::string owner);
    ~GpioPort();
    GpioPort(const GpioPort &) = delete;
    GpioPort &operator=(const GpioPort &) = delete;

    int configure(uint32_t config) override;
    int write(uint32_t values, uint32_t mask) override;
    int read(uint32_t &word) override;
    uint32_t config() const override { return config_; }

    void release() override;
    // From the library's watcher thread, while a call on the port may be in
    // progress: lets go of the line request at once, keeping its number
    // taken until release() (System::closeInPlace); a request made after
    // this is let go of as soon as it is made.
    void letGoInPlace() override;

private:
    bool request(std::optional<uint32_t> config);
    bool reconfigure(uint32_t config);
    int openChip(); // the chip's node, checked to be the bridge's chip; -1 with a message
    void fail(const std::string &what, int error);

    System &system_;
    Diagnostics &diagnostics_;
    std::string chip_;
    std::string chipPath_;
    std::string owner_;
    unsigned lines_ = 0;      // lines in use: min(chip lines, 32)
    int lineFd_ = -1;         // the line request, -1 while none
    std::mutex lineFdMutex_;  // held while lineFd_ changes and by letGoInPlace; never across
                              // an ioctl
    bool letGo_ = false;      // the watcher let go of the lines: the bridge has gone
    bool directed_ = false;   // the lines have the directions of the configuration word
    bool configured_ = false; // a configuration word was asked for
    uint32_t config_ = 0;
    uint32_t latch_ = 0;
};

} // namespace quillon_linux
