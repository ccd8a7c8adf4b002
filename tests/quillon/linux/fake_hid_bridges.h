// Fake HID bridges for the user-space bridge protocols: each answers its
// family's reports the way the bridge does, with one chip behind it at 0x10
// that keeps eight registers (a written byte lands in the register its bits
// 7-5 name; a read of n bytes returns registers 1, 2, ...). Every report
// that passes is recorded, so a test can hold the framing against the
// protocol and count what a transfer costs. A fake clock runs only when the
// protocol waits, so timeouts take no time.
#pragma once

#include "hid_bridge.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

class FakeHidBridge : public quillon_linux::HidDevice {
public:
    enum class Way { Out, In, GetFeature, SetFeature };
    struct Report {
        Way way;
        Bytes bytes;
    };

    uint16_t vendor = 0; // the USB ids HIDIOCGRAWINFO answers
    uint16_t product = 0;
    std::array<uint8_t, 8> registers{};
    std::set<int> present{0x10}; // addresses that acknowledge
    int busyPolls = 0;           // status polls answered "busy" before each transfer is done
    bool busError = false;       // transfers end with the family's bus error (arbitration lost)
    int answersLeft = -1;        // reports answered before the bridge falls silent; -1: always
    int deviceError = 0;         // every call fails with this errno (the bridge has gone)
    std::function<void()> duringOutput; // called inside writeReport, before the bridge answers
    std::vector<Report> reports;        // every report both ways, in order
    std::deque<Bytes> inputs;           // input reports not yet read
    Clock::time_point time{std::chrono::hours(1)};

    FakeHidBridge();

    int count(Way way) const;
    int total() const { return static_cast<int>(reports.size()); }
    std::vector<Bytes> sent(Way way) const;

    // quillon_linux::HidDevice
    int writeReport(std::span<const uint8_t> report) override;
    int readReport(std::span<uint8_t> buffer, std::chrono::milliseconds timeout) override;
    int getFeature(std::span<uint8_t> report) override;
    int setFeature(std::span<const uint8_t> report) override;
    Clock::time_point now() override { return time; }
    void pause(std::chrono::milliseconds step) override { time += step; }

protected:
    // The bridge's answers, from the family.
    virtual void output(const Bytes &report) = 0;
    virtual Bytes feature(uint8_t id, std::size_t size) = 0; // empty: refused
    virtual bool setFeatureReport(const Bytes &report) = 0;

    void input(Bytes report);
    bool chipWrite(uint8_t address, const uint8_t *data, std::size_t size);
    bool chipRead(uint8_t address, std::size_t size, Bytes &data);
    bool answers(); // counts one answer down; false once the bridge is silent

    uint8_t gpioLatch = 0;
    uint8_t gpioOutputs = 0;

public:
    uint8_t gpioInputs = 0; // levels driven from outside onto the input lines
    uint8_t gpioLevels() const {
        return static_cast<uint8_t>((gpioLatch & gpioOutputs) | (gpioInputs & ~gpioOutputs));
    }
    uint8_t outputs() const { return gpioOutputs; }
    uint8_t latch() const { return gpioLatch; }
};

class FakeCp2112 : public FakeHidBridge {
protected:
    void output(const Bytes &report) override;
    Bytes feature(uint8_t id, std::size_t size) override;
    bool setFeatureReport(const Bytes &report) override;

private:
    uint8_t status0_ = 0, status1_ = 0; // of the last transfer
    int busyLeft_ = 0;
    Bytes read_;
    uint8_t special_ = 0x00;
};

class FakeMcp2221 : public FakeHidBridge {
protected:
    void output(const Bytes &report) override;
    Bytes feature(uint8_t, std::size_t) override { return {}; }
    bool setFeatureReport(const Bytes &) override { return false; }

private:
    bool nack_ = false;
    int busyLeft_ = 0;
    Bytes read_;
};

class FakeFt260 : public FakeHidBridge {
protected:
    void output(const Bytes &report) override;
    Bytes feature(uint8_t id, std::size_t size) override;
    bool setFeatureReport(const Bytes &report) override;

private:
    uint8_t status_ = 0x20; // idle
    int busyLeft_ = 0;
};

std::unique_ptr<FakeHidBridge> makeFakeHidBridge(quillon_linux::HidFamily family);
