// A HID device behind a /dev/hidrawN node, through the System seam: reports
// by read and write, feature reports by the HIDIOCGFEATURE and HIDIOCSFEATURE
// ioctls. It works on the descriptor its owner keeps (the open bridge's),
// so that the owner can let go of the node in place while a call waits here.
#pragma once

#include "hid_bridge.h"
#include "system.h"

namespace quillon_linux {

class HidrawDevice : public HidDevice {
public:
    HidrawDevice(System &system, const int &fd) : system_(system), fd_(fd) {}

    int writeReport(std::span<const uint8_t> report) override;
    int readReport(std::span<uint8_t> buffer, std::chrono::milliseconds timeout) override;
    int getFeature(std::span<uint8_t> report) override;
    int setFeature(std::span<const uint8_t> report) override;
    Clock::time_point now() override { return system_.now(); }
    void pause(std::chrono::milliseconds time) override { system_.sleep(time); }

private:
    System &system_;
    const int &fd_;
};

} // namespace quillon_linux
