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
#include "hid_bridge.h"
#include "hidraw_device.h"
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
#include <thread>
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

    // Stops the watcher thread and waits for it; it does not start again.
    // ~Library does it, and so does the shared library when it is unloaded.
    void stopWatching();

private:
    // One open handle. Its calls run one at a time under its own lock, which
    // is held across the ioctls: a slow transfer on one handle (a bridge that
    // takes seconds to time out) holds up only that handle, never Detect or
    // the other handles.
    struct OpenBridge {
        int instance = 0;
        Bus bus;          // as found when opened
        int fd = -1;      // /dev/i2c-N or /dev/hidrawN; -1 once released
        int claimed = -1; // the slave address claimed with I2C_SLAVE
        // A bridge driven through its HID node: the node, and the family's
        // protocol over it (on fd, whatever stands behind it).
        std::unique_ptr<HidrawDevice> hidDevice;
        std::unique_ptr<HidBridge> hid;
        std::unique_ptr<Port> port;
        std::mutex mutex;
        std::atomic<bool> released{false}; // the bridge has gone and its nodes are let go of
        // Held while fd changes and while the watcher lets go of the node in
        // place; never across an ioctl, so the watcher never waits for one.
        std::mutex fdMutex;
        Diagnostics::Record message; // the last warning or error of a call on it
    };

    // What a scan depends on, and cheap to read again: the entries of the
    // directories where I2C buses, their nodes and gpiochips come and go, and
    // where the nodes' and chips' entries lead.
    struct MachineState {
        std::vector<std::string> i2cDevices; // adapters (also without a node) and clients,
                                             // "<name> <inode>"
        std::vector<std::string> i2cNodes;   // "i2c-N <inode> <link target>"
        std::vector<std::string> gpioChips;  // "gpiochipN <inode> <link target>"
        std::vector<std::string> hidNodes;   // "hidrawN <inode> <link target>"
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
    // Without the table lock: opening a node and asking I2C_FUNCS can reach
    // the bridge (a USB control transfer with a timeout of seconds).
    int32_t openBus(const Bus &bus);
    bool isChosenBus(const Bus &bus, int fd);
    // For a bridge driven through its HID node: the node is the one chosen.
    std::string notChosenHidNode(const Bus &bus, int fd);
    // What a bridge does to prove it can carry the transfers: I2C_FUNCS on an
    // I2C adapter, the family's start on a HID node. With the bridge's lock.
    bool capable(OpenBridge &bridge);
    // The adapter found by the scan is still in sysfs: the same directory,
    // not a new one made at the same place by another unit.
    bool adapterPresent(const Bus &bus);
    void explainOpenError(const Bus &bus, int error);
    bool claim(OpenBridge &bridge, uint8_t address);
    int32_t transfer(int32_t handle, I2cTransfer *record, bool isRead);
    int32_t hidTransfer(OpenBridge &bridge, I2cTransfer *record, bool isRead, int count);
    std::shared_ptr<OpenBridge> find(int32_t handle);
    void unknownHandle(const char *function, int32_t handle);
    // With the bridge's lock held: whether it is still there to use (a
    // message when it has gone).
    bool usable(OpenBridge &bridge, const char *function);
    // With the bridge's lock held, after a failed call: if the adapter has
    // gone from sysfs, or the call's error proves it gone (`cause`, an
    // errno; 0 for none), lets go of its nodes at once and says so.
    bool goneNow(OpenBridge &bridge, int cause = 0, const char *what = "");
    void sayGone(const OpenBridge &bridge, const std::string &how);
    void release(OpenBridge &bridge);
    // Before an Open: whether it starts a new round of Opens (a person asking
    // again) or continues one (the programs' scan of instances, their poll).
    void countOpen(int instance, const char *serialId);
    // After an Open: keeps why it failed for QUIL_ReadDebugBuffer(-1), from
    // what it raised or, for an instance without a bridge, from the scan.
    void openDone(int32_t handle, bool bridgeThere, int instance,
                  const Diagnostics::Record &raised);
    std::string noBridgeAt(int instance);
    std::string unusedNames() const;

    // The watcher thread: it waits for the kernel to report devices gone and
    // lets go of the nodes of the bridges among them at once, whatever the
    // program is doing, because the kernel cannot finish removing an adapter
    // (and the USB hub worker waits with it) while its node is open. It
    // calls nothing but the System, never the program.
    void startWatching(); // with the table lock held
    void watch();
    void letGoOfGone(const std::vector<DeviceEvent> &events);
    bool isGone(const Bus &bus, const std::vector<DeviceEvent> &events);
    // Without the bridge's lock: a call may be inside an ioctl on the node.
    void letGo(OpenBridge &bridge);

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
    std::vector<std::shared_ptr<OpenBridge>> opening_;    // nodes open, not yet handles
    std::mutex mutex_; // the handle table, the instance table, the scan and the watcher's
                       // start and stop; never held across a bridge's lock or an ioctl
    std::unique_ptr<DeviceEvents> events_;
    std::thread watcher_;
    std::atomic<bool> stopping_{false};
    bool watchTried_ = false;  // started once, or could not be; or stopped for good
    pid_t watcherProcess_ = 0; // a child made by fork has no watcher thread
};

} // namespace quillon_linux
