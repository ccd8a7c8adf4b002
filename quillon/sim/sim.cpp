// The simulated adapter library: USB-to-I2C adapters, each with an evaluation
// board behind it carrying the LNB supply-and-control chip. It exports the
// same C interface as the adapter library for real hardware, so the bench
// programs run unchanged on any machine. Bench settings (settings.h) decide
// which adapters answer, whether the board is fitted, when the adapter is
// unplugged, and so on.
#include "chip.h"
#include "copy_text.h"
#include "settings.h"

// Only the functions of the C interface leave this library; the build hides
// everything else.
#pragma GCC visibility push(default)
#include "quillon_api.h"
#pragma GCC visibility pop

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

namespace quillon_sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kSymbolicName = "Quillon";
constexpr std::uint8_t kChipAddress = 0x10;
constexpr std::int32_t kVersion = 0x0100;
constexpr std::int32_t kHandleBase = 0x5100;
constexpr std::int32_t kFailed = -1;
constexpr std::size_t kHeaderSize = offsetof(I2cTransfer, data);

struct Adapter {
    Chip chip; // the evaluation board's chip; the board is powered by the adapter
    std::uint32_t ioConfig = 0;
    std::uint32_t ioOutput = 0;
};

struct OpenHandle {
    int instance = 0;
    bool stale = false; // the adapter was unplugged after this handle was opened
};

struct Simulator {
    std::mutex mutex;
    Settings settings;
    std::FILE *trace = nullptr;
    std::array<Adapter, kInstanceCount> adapters{};
    std::map<std::int32_t, OpenHandle> handles;
    std::uint32_t opens = 0;

    // The plug state. Every adapter hangs off the same USB port: an unplug
    // takes them all away at once, and happens at most once per process.
    std::uint64_t calls = 0;
    Clock::time_point firstCall;
    bool plugged = true;
    bool unplugHappened = false;
    std::uint64_t unplugCall = 0;
    Clock::time_point unplugTime;
};

Simulator *createSimulator() {
    auto *sim = new Simulator;
    sim->settings = loadSettings();
    if (!sim->settings.tracePath.empty()) {
        sim->trace = std::fopen(sim->settings.tracePath.c_str(), "a");
        if (!sim->trace) {
            const std::string line =
                "quillon-sim: warning: cannot open trace file QUILLON_SIM_TRACE=\"" +
                sim->settings.tracePath + "\" (" + std::strerror(errno) + "); not tracing\n";
            std::fputs(line.c_str(), stderr);
        } else {
            std::fprintf(sim->trace, "-- quillon-sim started, pid %ld\n",
                         static_cast<long>(getpid()));
            std::fflush(sim->trace);
        }
    }
    return sim;
}

// Created at the first call and never destroyed, so that a call made while
// the program exits still finds it.
Simulator &simulator() {
    static Simulator *const sim = createSimulator();
    return *sim;
}

std::string hex(std::uint64_t value, int digits = 0) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string handleText(std::int32_t handle) {
    return handle < 0 ? std::to_string(handle) : "0x" + hex(static_cast<std::uint32_t>(handle));
}

std::string quoted(const char *text) {
    return text ? "\"" + std::string(text) + "\"" : "null";
}

int byteCount(const I2cTransfer &transfer) {
    return transfer.byteCount[0] | transfer.byteCount[1] << 8;
}

// The header bytes, then the data bytes the record claims to carry.
std::string recordText(const I2cTransfer *transfer) {
    if (!transfer) {
        return "null";
    }
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(transfer);
    const auto count = static_cast<std::size_t>(std::min(byteCount(*transfer), QUIL_I2C_MAX_DATA));
    std::string text;
    for (std::size_t i = 0; i < kHeaderSize + count; ++i) {
        text += i == 0 ? "" : (i == kHeaderSize ? " | " : " ");
        text += hex(bytes[i], 2);
    }
    return text;
}

// Holds the library lock for one exported call, counts the call, moves the
// plug state on and writes the call's trace line.
class Call {
public:
    explicit Call(const char *function) : sim(simulator()), lock_(sim.mutex), function_(function) {
        advancePlugState();
    }

    std::int32_t finish(std::int32_t result, const std::string &arguments,
                        const std::string &resultText = {}) {
        if (sim.trace) {
            const std::string line = prefix() + function_ + "(" + arguments + ") -> " +
                                     (resultText.empty() ? std::to_string(result) : resultText) +
                                     "\n";
            std::fputs(line.c_str(), sim.trace);
            std::fflush(sim.trace);
        }
        return result;
    }

    Simulator &sim;

private:
    std::string prefix() const {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(now_ - sim.firstCall).count();
        return "#" + std::to_string(sim.calls) + " +" + std::to_string(elapsed) + "ms ";
    }

    void note(const std::string &event) {
        if (sim.trace) {
            std::fputs((prefix() + "-- " + event + "\n").c_str(), sim.trace);
            std::fflush(sim.trace);
        }
    }

    static bool due(const Trigger &trigger, std::uint64_t calls, Clock::duration elapsed) {
        return trigger.kind == Trigger::Kind::Calls ? calls >= trigger.calls
                                                    : elapsed >= trigger.time;
    }

    void advancePlugState() {
        now_ = Clock::now();
        if (++sim.calls == 1) {
            sim.firstCall = now_;
        }
        const Settings &settings = sim.settings;
        // "Unplug after N calls": the first N calls see the adapter, call N+1 does not.
        if (sim.plugged && !sim.unplugHappened && settings.unplugAfter &&
            due(*settings.unplugAfter, sim.calls - 1, now_ - sim.firstCall)) {
            sim.plugged = false;
            sim.unplugHappened = true;
            sim.unplugCall = sim.calls;
            sim.unplugTime = settings.unplugAfter->kind == Trigger::Kind::Time
                                 ? sim.firstCall + settings.unplugAfter->time
                                 : now_;
            for (auto &[handle, entry] : sim.handles) {
                entry.stale = true;
            }
            // The board loses power with the adapter.
            sim.adapters.fill(Adapter{});
            note("adapter unplugged");
        }
        // "Replug after M calls": the M calls from the unplug on fail.
        if (!sim.plugged && settings.replugAfter &&
            due(*settings.replugAfter, sim.calls - sim.unplugCall, now_ - sim.unplugTime)) {
            sim.plugged = true;
            note("adapter plugged in again");
        }
    }

    std::lock_guard<std::mutex> lock_;
    const char *function_;
    Clock::time_point now_;
};

bool isOurName(const char *symbolicName) {
    return symbolicName && std::string_view(symbolicName) == kSymbolicName;
}

std::string serialOf(int instance) {
    char text[16];
    std::snprintf(text, sizeof text, "SIM-%04d", instance);
    return text;
}

using quillon::copyText;

// The adapter behind a handle that may still be used, or null.
Adapter *liveAdapter(Simulator &sim, std::int32_t handle) {
    const auto found = sim.handles.find(handle);
    if (found == sim.handles.end() || found->second.stale || !sim.plugged) {
        return nullptr;
    }
    return &sim.adapters[static_cast<std::size_t>(found->second.instance)];
}

bool answers(const Simulator &sim, int instance) {
    return sim.plugged && sim.settings.instances.test(static_cast<std::size_t>(instance));
}

// Every open gets a handle of its own: 0x5100 + instance, with a sequence
// number above bit 16 so that a handle from before an unplug never comes back.
std::int32_t openInstance(Simulator &sim, int instance) {
    if (!answers(sim, instance)) {
        return kFailed;
    }
    for (int attempt = 0; attempt <= 0x7FFF; ++attempt) {
        const auto sequence = static_cast<std::int32_t>(sim.opens++ & 0x7FFF);
        const std::int32_t handle = kHandleBase + instance + (sequence << 16);
        if (!sim.handles.contains(handle)) {
            sim.handles[handle] = OpenHandle{instance, false};
            return handle;
        }
    }
    return kFailed;
}

std::int32_t transfer(Simulator &sim, std::int32_t handle, I2cTransfer *record, bool isRead) {
    Adapter *adapter = liveAdapter(sim, handle);
    if (!adapter || !record || !sim.settings.boardPresent) {
        return kFailed;
    }
    // Nothing else sits on the bus: any other address goes unacknowledged.
    if (record->transferType != 0 || record->slaveAddress != kChipAddress) {
        return kFailed;
    }
    const int count = byteCount(*record);
    if (count < 1 || count > QUIL_I2C_MAX_DATA) {
        return kFailed;
    }
    // Without a fixed chip the board answers as the family whose register
    // set matches the transfer; any other length finds no chip.
    const auto family = sim.settings.chip ? sim.settings.chip : familyForByteCount(count);
    if (!family) {
        return kFailed;
    }
    if (!isRead) {
        adapter->chip.write(
            *family, std::span<const std::uint8_t>(record->data, static_cast<std::size_t>(count)));
        return count;
    }
    const int filled = std::min(sim.settings.shortRead.value_or(count), count);
    adapter->chip.read(*family, sim.settings.status,
                       std::span<std::uint8_t>(record->data, static_cast<std::size_t>(filled)));
    return filled;
}

} // namespace

} // namespace quillon_sim

using namespace quillon_sim;

extern "C" {

int32_t QUIL_OpenDeviceInstance(const char *symbolicName, uint32_t instance) {
    Call call("QUIL_OpenDeviceInstance");
    const std::int32_t handle = isOurName(symbolicName)
                                    ? openInstance(call.sim, static_cast<int>(instance & 0xFF))
                                    : kFailed;
    return call.finish(handle,
                       "name=" + quoted(symbolicName) + ", instance=" + std::to_string(instance),
                       handleText(handle));
}

int32_t QUIL_CloseDeviceInstance(int32_t handle) {
    Call call("QUIL_CloseDeviceInstance");
    // A handle made stale by an unplug can still be closed.
    const bool known = call.sim.handles.erase(handle) > 0;
    return call.finish(known ? 0 : kFailed, "handle=" + handleText(handle));
}

int32_t QUIL_DetectDevice(int32_t handle) {
    Call call("QUIL_DetectDevice");
    const std::int32_t attached = liveAdapter(call.sim, handle) ? 1 : 0;
    return call.finish(attached, "handle=" + handleText(handle));
}

int32_t QUIL_WriteI2c(int32_t handle, I2cTransfer *transfer) {
    Call call("QUIL_WriteI2c");
    const std::int32_t result = quillon_sim::transfer(call.sim, handle, transfer, false);
    return call.finish(result, "handle=" + handleText(handle) + ", record=" + recordText(transfer));
}

int32_t QUIL_ReadI2c(int32_t handle, I2cTransfer *transfer) {
    Call call("QUIL_ReadI2c");
    const std::string before = recordText(transfer);
    const std::int32_t result = quillon_sim::transfer(call.sim, handle, transfer, true);
    return call.finish(result, "handle=" + handleText(handle) + ", record=" + before,
                       std::to_string(result) + ", record=" + recordText(transfer));
}

int32_t QUIL_ConfigIoPorts(int32_t handle, uint32_t config) {
    Call call("QUIL_ConfigIoPorts");
    Adapter *adapter = liveAdapter(call.sim, handle);
    if (adapter) {
        adapter->ioConfig = config;
    }
    return call.finish(adapter ? 0 : kFailed,
                       "handle=" + handleText(handle) + ", config=0x" + hex(config, 8));
}

// word1 holds the new levels, word2 the mask of port lines to change.
int32_t QUIL_WriteIoPorts(int32_t handle, uint32_t word1, uint32_t word2) {
    Call call("QUIL_WriteIoPorts");
    Adapter *adapter = liveAdapter(call.sim, handle);
    if (adapter) {
        adapter->ioOutput = (adapter->ioOutput & ~word2) | (word1 & word2);
    }
    return call.finish(adapter ? 0 : kFailed, "handle=" + handleText(handle) + ", word1=0x" +
                                                  hex(word1, 8) + ", word2=0x" + hex(word2, 8));
}

// Nothing drives the port lines from outside, so they read back as last written.
int32_t QUIL_ReadIoPorts(int32_t handle, uint32_t *portState) {
    Call call("QUIL_ReadIoPorts");
    Adapter *adapter = liveAdapter(call.sim, handle);
    const bool ok = adapter && portState;
    if (ok) {
        *portState = adapter->ioOutput;
    }
    return call.finish(ok ? 0 : kFailed, "handle=" + handleText(handle),
                       ok ? "0, portState=0x" + hex(*portState, 8) : std::to_string(kFailed));
}

int32_t QUIL_GetDllVersion(void) {
    Call call("QUIL_GetDllVersion");
    return call.finish(kVersion, "", "0x" + hex(kVersion, 4));
}

int32_t QUIL_GetDeviceCount(const char *symbolicName) {
    Call call("QUIL_GetDeviceCount");
    std::int32_t count = kFailed;
    if (symbolicName) {
        count = 0;
        for (int instance = 0; instance < kInstanceCount; ++instance) {
            count += isOurName(symbolicName) && answers(call.sim, instance) ? 1 : 0;
        }
    }
    return call.finish(count, "name=" + quoted(symbolicName));
}

int32_t QUIL_GetDeviceInfo(const char *symbolicName, uint32_t instance, char *buffer,
                           uint32_t bufferSize) {
    Call call("QUIL_GetDeviceInfo");
    const int number = static_cast<int>(instance & 0xFF);
    const std::string info = "Quillon simulated adapter, instance " + std::to_string(number) +
                             ", serial " + serialOf(number);
    const bool ok =
        isOurName(symbolicName) && answers(call.sim, number) && copyText(buffer, bufferSize, info);
    return call.finish(ok ? 0 : kFailed,
                       "name=" + quoted(symbolicName) + ", instance=" + std::to_string(instance) +
                           ", bufferSize=" + std::to_string(bufferSize),
                       ok ? "0, text=" + quoted(buffer) : std::to_string(kFailed));
}

int32_t QUIL_GetSerialId(int32_t handle, char *buffer, uint32_t bufferSize) {
    Call call("QUIL_GetSerialId");
    const auto found = call.sim.handles.find(handle);
    const bool ok = liveAdapter(call.sim, handle) &&
                    copyText(buffer, bufferSize, serialOf(found->second.instance));
    return call.finish(ok ? 0 : kFailed,
                       "handle=" + handleText(handle) +
                           ", bufferSize=" + std::to_string(bufferSize),
                       ok ? "0, text=" + quoted(buffer) : std::to_string(kFailed));
}

int32_t QUIL_OpenDeviceBySerialId(const char *symbolicName, const char *serialId) {
    Call call("QUIL_OpenDeviceBySerialId");
    std::int32_t handle = kFailed;
    if (isOurName(symbolicName) && serialId) {
        for (int instance = 0; instance < kInstanceCount; ++instance) {
            if (serialOf(instance) == serialId) {
                handle = openInstance(call.sim, instance);
                break;
            }
        }
    }
    return call.finish(handle, "name=" + quoted(symbolicName) + ", serial=" + quoted(serialId),
                       handleText(handle));
}

int32_t QUIL_GetIoConfig(int32_t handle, uint32_t *config) {
    Call call("QUIL_GetIoConfig");
    Adapter *adapter = liveAdapter(call.sim, handle);
    const bool ok = adapter && config;
    if (ok) {
        *config = adapter->ioConfig;
    }
    return call.finish(ok ? 0 : kFailed, "handle=" + handleText(handle),
                       ok ? "0, config=0x" + hex(*config, 8) : std::to_string(kFailed));
}

// The simulated adapter's firmware keeps no debug log.
int32_t QUIL_ReadDebugBuffer(int32_t handle, char *buffer, uint32_t bufferSize) {
    Call call("QUIL_ReadDebugBuffer");
    const bool ok = liveAdapter(call.sim, handle) && copyText(buffer, bufferSize, "");
    return call.finish(ok ? 0 : kFailed, "handle=" + handleText(handle) +
                                             ", bufferSize=" + std::to_string(bufferSize));
}

} // extern "C"
