// The port commands on the GPIO lines of a bridge driven through its HID
// node: the same port word as on a gpiochip (gpio.h), over the family's GPIO
// reports. Bit i is the bridge's line i (CP2112: GPIO.0-7, MCP2221: GP0-3);
// a family without lines accepts every call, does nothing and reads 0.
// Until the first ConfigIoPorts no line's direction changes: a write only
// sets the latch, a read reads the pins as they are.
#pragma once

#include "diagnostics.h"
#include "gpio.h"
#include "hid_bridge.h"

#include <string>

namespace quillon_linux {

class HidPort : public Port {
public:
    // `owner` names the bridge in messages.
    HidPort(HidBridge &bridge, Diagnostics &diagnostics, std::string owner)
        : bridge_(bridge), diagnostics_(diagnostics), owner_(std::move(owner)) {}

    int configure(uint32_t config) override;
    int write(uint32_t values, uint32_t mask) override;
    int read(uint32_t &word) override;
    uint32_t config() const override { return config_; }

private:
    int fail(const char *what, const HidResult &result);
    uint32_t lines() const { return portLineMask(bridge_.info().gpioLines); }

    HidBridge &bridge_;
    Diagnostics &diagnostics_;
    std::string owner_;
    bool directed_ = false;   // the lines have the directions of the configuration word
    bool configured_ = false; // a configuration word was asked for
    uint32_t config_ = 0;
    uint32_t latch_ = 0;
};

} // namespace quillon_linux
