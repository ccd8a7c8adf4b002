// The simulated USB-to-I2C adapters, each with an evaluation board behind it
// carrying the LNB supply-and-control chip. One method per function of the C
// interface: the exported functions (api.cpp) call one Simulator built from
// the process's settings; the unit tests build their own, each with the
// settings and the clock it needs.
#pragma once

#include "backend.h"

#include "chip.h"
#include "library_rules.h"
#include "quillon_api.h"
#include "settings.h"
#include "state_file.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace quillon_sim {

using Clock = std::chrono::steady_clock;
// The time now; time-based unplug and replug settings and the trace follow it.
using Now = std::function<Clock::time_point()>;

class Simulator {
public:
    static constexpr uint8_t kChipAddress = 0x10;

    // How long a transfer waits for the board state file while another
    // program holds it.
    static constexpr std::chrono::milliseconds kStateWait{5000};

    // Opens the trace file, if the settings name one; a file that cannot be
    // opened is reported through `warn` and nothing is traced. The board state
    // file, if named, is read at the first transfer after an open and
    // rewritten after each write (state_file.h); `stateWait` is how long a
    // transfer waits for it while another program holds it.
    explicit Simulator(Settings settings, Warn warn = warnOnStderr, Now now = Clock::now,
                       std::chrono::milliseconds stateWait = kStateWait);
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    QUILLON_BACKEND_CALLS

private:
    class Call;

    struct Adapter {
        Chip chip; // the evaluation board's chip; the board is powered by the adapter
        uint32_t ioConfig = 0;
        uint32_t ioOutput = 0;
    };

    struct OpenHandle {
        int instance = 0;
        bool stale = false;  // the adapter was unplugged after this handle was opened
        std::string message; // why its last failed call failed, naming the setting
    };

    bool answers(int instance) const;
    // Why `instance` does not answer, naming the setting that makes it so.
    std::string whyNoAdapter(int instance) const;
    std::string unplugSettingsText() const;
    std::string unpluggedText() const;
    // Keeps why a call on `handle` failed, for QUIL_ReadDebugBuffer.
    void tell(int32_t handle, std::string text);
    Adapter *liveAdapter(int32_t handle);
    int32_t open(int instance);
    int32_t transfer(int32_t handle, I2cTransfer *record, bool isRead);
    bool unplugDue(Clock::time_point now) const;
    void advancePlugState(Clock::time_point now);
    void trace(const std::string &line);
    // The board state file (QUILLON_SIM_STATE). The boards take their
    // registers from it at the first transfer after an open, and again at a
    // write when this program no longer holds it; it follows every change.
    // Takes the file for a transfer on `handle`: false, and the handle told
    // why, while another program holds it.
    bool takeBoardState(int32_t handle);
    // Saves the registers, then lets the file go.
    void saveBoardState();

    std::mutex mutex_;
    const Settings settings_;
    const Warn warn_;
    const Now now_;
    std::FILE *trace_ = nullptr;
    std::array<Adapter, kInstanceCount> adapters_{};
    std::map<int32_t, OpenHandle> handles_;
    std::string openReason_; // why the last Open, or Detect, failed: QUIL_ReadDebugBuffer(-1)
    quillon::HandleNumbers handleNumbers_;
    StateFile stateFile_;
    const std::chrono::milliseconds stateWait_;
    // The file is not used: none is named, it was refused, or a save
    // failed (which is said once).
    bool stateOff_ = false;
    bool stateLoaded_ = false; // since the last close of every handle

    // The plug state. Every adapter hangs off the same USB port: an unplug
    // takes them all away at once. It happens once per simulator, or again
    // and again with QUILLON_SIM_UNPLUG_EVERY.
    uint64_t calls_ = 0;
    Clock::time_point firstCall_;
    Clock::time_point lastCall_; // when the call being made started
    bool plugged_ = true;
    uint64_t unplugs_ = 0;
    uint64_t unplugCall_ = 0;      // the call that saw the last unplug
    Clock::time_point unplugTime_; // when the last unplug came
};

} // namespace quillon_sim
