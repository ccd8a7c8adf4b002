// The adapter library over i2c-dev and the GPIO character device: instances,
// handles, transfers and port commands. The exported functions (api.cpp) call
// one Library that works on the real system; the unit tests make their own on
// a fake one.
#pragma once

#include "backend.h"
#include "library_rules.h"

#include "buses.h"
#include "diagnostics.h"
#include "gpio.h"
#include "quillon_api.h"
#include "system.h"

#include <atomic>
#include <cstdint>
#include <linux/i2c.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillon_linux {

// The one message of a plain write or read of `count` bytes.
i2c_msg transferMessage(uint8_t address, bool isRead, uint16_t count, uint8_t *buffer);
// What an errno from a transfer means, for the diagnostic.
std::string transferErrorText(int error);

class Library {
public:
    explicit Library(System &system);
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    QUILLON_BACKEND_CALLS

private:
    // One open handle. Its calls run one at a time under its own lock, which
    // is held across the ioctls: a slow transfer on one handle (a bridge that
    // takes seconds to time out) holds up only that handle, never Detect or
    // the other handles.
    struct OpenBridge {
        int instance = 0;
        Bus bus;          // as found when opened
        int fd = -1;      // /dev/i2c-N; -1 once released
        int claimed = -1; // the slave address claimed with I2C_SLAVE
        std::unique_ptr<GpioPort> port;
        std::mutex mutex;
        std::atomic<bool> released{false}; // the bridge has gone and its nodes are closed
        Diagnostics::Record message;       // the last warning or error of a call on it
    };

    // What a scan depends on, and cheap to read again: the entries of the
    // directories where I2C buses, their nodes and gpiochips come and go, and
    // where the nodes' and chips' entries lead.
    struct MachineState {
        std::vector<std::string> i2cDevices; // adapters (also without a node) and clients
        std::vector<std::string> i2cNodes;   // "i2c-N <link target>"
        std::vector<std::string> gpioChips;  // "gpiochipN <link target>"
        bool operator==(const MachineState &) const = default;
    };
    MachineState machineState();
    // The scan, with instance numbers and the reports on buses. A scan serves
    // the calls that follow it until the machine changes: the programs try
    // 128 instances in one Open and poll every 100 ms, and a scan reads
    // dozens of sysfs files. Never trusted past a change of the state above,
    // nor past a node that failed its identity check.
    const BusScan &scan();
    void explain(const BusScan &found); // why there is no bridge, why buses are left out
    int32_t openBus(const Bus &bus);
    bool isChosenBus(const Bus &bus, int fd);
    void explainOpenError(const Bus &bus, int error);
    bool claim(OpenBridge &bridge, uint8_t address);
    int32_t transfer(int32_t handle, I2cTransfer *record, bool isRead);
    std::shared_ptr<OpenBridge> find(int32_t handle);
    void unknownHandle(const char *function, int32_t handle);
    // With the bridge's lock held: whether it is still there to use (a
    // message when it has gone).
    bool usable(OpenBridge &bridge, const char *function);
    // With the bridge's lock held, after a failed call: if the adapter has
    // gone from sysfs, lets go of its nodes at once and says so.
    bool goneNow(OpenBridge &bridge);
    void release(OpenBridge &bridge);
    // Before an Open: whether it starts a new round of Opens (a person asking
    // again) or continues one (the programs' scan of instances, their poll).
    void countOpen(int instance, const char *serialId);
    // After an Open: keeps why it failed for QUIL_ReadDebugBuffer(-1), from
    // what it raised or, for an instance without a bridge, from the scan.
    void openDone(int32_t handle, bool bridgeThere, int instance,
                  const Diagnostics::Record &raised);
    std::string noBridgeAt(int instance);

    System &system_;
    Diagnostics diagnostics_;
    InstanceTable instances_;
    std::map<int32_t, std::shared_ptr<OpenBridge>> handles_;
    std::optional<BusScan> scan_;
    MachineState scanState_; // the state the scan was made in
    quillon::HandleNumbers handleNumbers_;
    Diagnostics::Record openReason_;                      // why the last Open, or Detect, failed
    std::map<int, std::string> openFailures_;             // instance: why its bridge did not open
    std::optional<std::pair<int, std::string>> lastOpen_; // instance, or -1 and the serial
    std::mutex mutex_; // the handle table, the instance table and the scan; never held across
                       // a bridge's lock
};

} // namespace quillon_linux
