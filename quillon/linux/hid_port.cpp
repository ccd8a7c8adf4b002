/*
 * Maps the port word onto a bridge's GPIO lines through HidBridge: configure sets directions,
 * write keeps a latch and sends levels only once a configuration has taken, and read masks the
 * bridge's levels to its lines. Each failure is logged, limited per owner and operation, and
 * returns -1.
 */
#include "hid_port.h"

#include <cstring>
#include <syslog.h>

namespace quillon_linux {

int HidPort::fail(const char *what, const HidResult &result) {
    // The key joins owner and operation, so repeats of one failing call are limited without hiding
    // another call's failure.
    diagnostics_.limited(std::string("hid-gpio:") + owner_ + ":" + what, LOG_ERR,
                         owner_ + ": the GPIO " + what + " failed: " + std::strerror(result.error) +
                             (result.detail.empty() ? "" : " (" + result.detail + ")"));
    return -1;
}

int HidPort::configure(uint32_t config) {
    // This is set before the bridge is asked, so after a failed configuration later writes report
    // the failure instead of only latching.
    configured_ = true;
    if (lines() == 0) {
        config_ = config;
        return 0;
    }
    // The latch gives the new outputs the levels last written.
    const HidResult result = bridge_.setDirections(config & lines(), latch_ & lines());
    if (!result) {
        return fail("configuration", result); // the old word and directions stay
    }
    config_ = config;
    directed_ = true;
    return 0;
}

int HidPort::write(uint32_t values, uint32_t mask) {
    latch_ = latchAfterWrite(latch_, values, mask);
    if (lines() == 0 || (!configured_ && !directed_)) {
        return 0;
    }
    if (!directed_) {
        diagnostics_.limited("hid-gpio-unconfigured:" + owner_, LOG_ERR,
                             owner_ +
                                 ": the port write was not sent: the port configuration failed, "
                                 "configure the port again");
        return -1;
    }
    // Only masked lines that are outputs are driven: with eight lines, mask 0x0F and config 0x05,
    // drive is 0x05.
    const uint32_t drive = mask & config_ & lines();
    if (drive == 0) {
        return 0;
    }
    const HidResult result = bridge_.setLevels(latch_ & lines(), drive);
    return result ? 0 : fail("write", result);
}

int HidPort::read(uint32_t &word) {
    uint32_t levels = 0;
    const HidResult result = bridge_.readLevels(levels);
    if (!result) {
        return fail("read", result);
    }
    word = levels & lines();
    return 0;
}

} // namespace quillon_linux
