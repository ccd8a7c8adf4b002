#include "simulator.h"
#include "board_state.h"
#include "copy_text.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <span>
#include <unistd.h>

namespace quillon_sim {

namespace {

using quillon::byteCount;
using quillon::copyText;
using quillon::isOurName;
using quillon::kFailed;

constexpr std::size_t kHeaderSize = offsetof(I2cTransfer, data);

std::string hex(uint64_t value, int digits = 0) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string handleText(int32_t handle) {
    return handle < 0 ? std::to_string(handle) : "0x" + hex(static_cast<uint32_t>(handle));
}

std::string quoted(const char *text) {
    return text ? "\"" + std::string(text) + "\"" : "null";
}

// The header bytes, then the data bytes the record claims to carry.
std::string recordText(const I2cTransfer *transfer) {
    if (!transfer) {
        return "null";
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(transfer);
    const auto count = static_cast<std::size_t>(std::min(byteCount(*transfer), QUIL_I2C_MAX_DATA));
    std::string text;
    for (std::size_t i = 0; i < kHeaderSize + count; ++i) {
        text += i == 0 ? "" : (i == kHeaderSize ? " | " : " ");
        text += hex(bytes[i], 2);
    }
    return text;
}

std::string serialOf(int instance) {
    char text[16];
    std::snprintf(text, sizeof text, "SIM-%04d", instance);
    return text;
}

// The setting's value as it could have been written: "0,1", "none".
std::string instancesText(const std::bitset<kInstanceCount> &instances) {
    std::string text;
    for (std::size_t instance = 0; instance < instances.size(); ++instance) {
        if (instances.test(instance)) {
            text += (text.empty() ? "" : ",") + std::to_string(instance);
        }
    }
    return text.empty() ? "none" : text;
}

// "40" calls, "2s", "250ms".
std::string triggerText(const Trigger &trigger) {
    if (trigger.kind == Trigger::Kind::Calls) {
        return std::to_string(trigger.calls);
    }
    const auto ms = trigger.time.count();
    return ms % 1000 == 0 && ms != 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
}

bool due(const Trigger &trigger, uint64_t calls, Clock::duration elapsed) {
    return trigger.kind == Trigger::Kind::Calls ? calls >= trigger.calls : elapsed >= trigger.time;
}

} // namespace

// Holds the simulator's lock for one call of the interface, counts the call,
// moves the plug state on and writes the call's trace line.
class Simulator::Call {
public:
    Call(Simulator &sim, const char *function) : sim_(sim), lock_(sim.mutex_), function_(function) {
        sim_.advancePlugState(sim_.now_());
    }

    bool tracing() const { return sim_.trace_ != nullptr; }

    // Traces "Function(arguments) -> result". The texts are lambdas, called
    // only while tracing: the programs call Detect and Read ten times a
    // second, and formatting costs more than the call itself.
    template <typename Arguments> int32_t finish(int32_t result, Arguments arguments) {
        return finish(result, arguments, [result] { return std::to_string(result); });
    }

    template <typename Arguments, typename ResultText>
    int32_t finish(int32_t result, Arguments arguments, ResultText resultText) {
        if (tracing()) {
            sim_.trace(function_ + ("(" + arguments() + ") -> ") + resultText());
        }
        return result;
    }

private:
    Simulator &sim_;
    std::lock_guard<std::mutex> lock_;
    const char *function_;
};

Simulator::Simulator(Settings settings, Warn warn, Now now, std::chrono::milliseconds stateWait)
    : settings_(std::move(settings)), warn_(std::move(warn)), now_(std::move(now)),
      stateFile_(settings_.statePath), stateWait_(stateWait),
      stateOff_(settings_.statePath.empty()) {
    if (settings_.tracePath.empty()) {
        return;
    }
    trace_ = std::fopen(settings_.tracePath.c_str(), "a");
    if (!trace_) {
        warn_("cannot open trace file QUILLON_SIM_TRACE=\"" + settings_.tracePath + "\" (" +
              std::strerror(errno) + "); not tracing");
        return;
    }
    std::fprintf(trace_, "-- quillon-sim started, pid %ld\n", static_cast<long>(getpid()));
    std::fflush(trace_);
}

Simulator::~Simulator() {
    if (trace_) {
        std::fclose(trace_);
    }
}

// One line, "#N +Tms " and the text: call N, T ms after the first call.
void Simulator::trace(const std::string &text) {
    if (!trace_) {
        return;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(lastCall_ - firstCall_).count();
    const std::string line =
        "#" + std::to_string(calls_) + " +" + std::to_string(elapsed) + "ms " + text + "\n";
    std::fputs(line.c_str(), trace_);
    std::fflush(trace_);
}

// The first unplug comes at QUILLON_SIM_UNPLUG_AFTER from the first call
// (without it, at QUILLON_SIM_UNPLUG_EVERY); with QUILLON_SIM_UNPLUG_EVERY,
// each next one that long after the one before. "After N calls": the first
// N calls see the adapter, call N+1 does not.
bool Simulator::unplugDue(Clock::time_point now) const {
    // Without a replug, the first unplug is the last.
    const bool repeats = settings_.unplugEvery && settings_.replugAfter;
    if (unplugs_ == 0) {
        if (settings_.unplugAfter) {
            return due(*settings_.unplugAfter, calls_ - 1, now - firstCall_);
        }
        return repeats && due(*settings_.unplugEvery, calls_ - 1, now - firstCall_);
    }
    return repeats && due(*settings_.unplugEvery, calls_ - unplugCall_, now - unplugTime_);
}

void Simulator::advancePlugState(Clock::time_point now) {
    lastCall_ = now;
    if (++calls_ == 1) {
        firstCall_ = now;
    }
    if (plugged_ && unplugDue(now)) {
        const Trigger &trigger = unplugs_ == 0 && settings_.unplugAfter ? *settings_.unplugAfter
                                                                        : *settings_.unplugEvery;
        // A time is kept as the moment the schedule says, not the call that
        // saw it, so that a repeating unplug keeps its period however the
        // calls fall. Periods no call came in are passed over: the adapter
        // was away and back, and this unplug stands for them.
        Clock::time_point moment = now;
        if (trigger.kind == Trigger::Kind::Time) {
            moment = (unplugs_ == 0 ? firstCall_ : unplugTime_) + trigger.time;
            const auto &every = settings_.unplugEvery;
            if (every && every->kind == Trigger::Kind::Time && every->time.count() > 0 &&
                settings_.replugAfter) {
                moment += (now - moment) / every->time * every->time;
            }
        }
        plugged_ = false;
        ++unplugs_;
        unplugCall_ = calls_;
        unplugTime_ = moment;
        for (auto &[handle, entry] : handles_) {
            entry.stale = true;
        }
        // The board loses power with the adapter, and its state file with it.
        adapters_.fill(Adapter{});
        saveBoardState();
        trace("-- adapter unplugged");
    }
    // "Replug after M calls": the M calls from the unplug on fail.
    if (!plugged_ && settings_.replugAfter &&
        due(*settings_.replugAfter, calls_ - unplugCall_, now - unplugTime_)) {
        plugged_ = true;
        trace("-- adapter plugged in again");
    }
}

bool Simulator::takeBoardState(int32_t handle) {
    const std::string &path = settings_.statePath;
    const StateFile::Taking taking = stateFile_.take(stateWait_);
    if (taking.status == StateFile::Taking::Status::Busy) {
        tell(handle, "the simulated board is in use by another program through "
                     "QUILLON_SIM_STATE=\"" +
                         path + "\": " + taking.problem);
        return false;
    }
    // No file yet: a board just switched on.
    std::string problem = taking.problem;
    const auto state = taking.status != StateFile::Taking::Status::Taken ? std::nullopt
                       : taking.exists
                           ? parseBoardState(taking.text, boardModel(settings_.chip), problem)
                           : std::optional<BoardState>(BoardState{});
    if (!state) {
        // A file that is not a board state is someone else's: it is never
        // saved over.
        stateFile_.release();
        stateOff_ = true;
        warn_(stateLoaded_ ? "cannot save the board state to QUILLON_SIM_STATE=\"" + path + "\" (" +
                                 problem + "); the registers last only until the program ends"
                           : "board state QUILLON_SIM_STATE=\"" + path + "\": " + problem +
                                 "; it is left as it is and nothing is saved to it; the boards "
                                 "start in their power-on state");
        return true;
    }
    for (Adapter &adapter : adapters_) {
        adapter.chip = Chip{};
    }
    for (const auto &saved : *state) {
        // A write sets only the writable bits: the status flags stay the board's.
        adapters_[static_cast<std::size_t>(saved.instance)].chip.write(saved.family,
                                                                       saved.registers);
    }
    stateLoaded_ = true;
    return true;
}

void Simulator::saveBoardState() {
    if (stateOff_) {
        return;
    }
    BoardState state;
    for (int instance = 0; instance < kInstanceCount; ++instance) {
        const Chip &chip = adapters_[static_cast<std::size_t>(instance)].chip;
        for (const Family family :
             {Family::EightRegister, Family::FourRegister, Family::TwoRegister}) {
            if (!chip.poweredOn(family)) {
                state.push_back(SavedRegisters{instance, family, chip.written(family)});
            }
        }
    }
    std::string failure;
    if (!stateFile_.held()) {
        const StateFile::Taking taking = stateFile_.take(stateWait_);
        failure = taking.status == StateFile::Taking::Status::Taken ? "" : taking.problem;
    }
    if (failure.empty()) {
        failure = stateFile_.save(boardStateText(boardModel(settings_.chip), state));
    }
    stateFile_.release();
    if (!failure.empty()) {
        stateOff_ = true;
        warn_("cannot save the board state to QUILLON_SIM_STATE=\"" + settings_.statePath + "\" (" +
              failure + "); the registers last only until the program ends");
    }
}

bool Simulator::answers(int instance) const {
    return plugged_ && settings_.instances.test(static_cast<std::size_t>(instance));
}

// The settings that unplug the adapter: "QUILLON_SIM_UNPLUG_AFTER=2s",
// "QUILLON_SIM_UNPLUG_EVERY=20s" or both.
std::string Simulator::unplugSettingsText() const {
    std::string text;
    if (settings_.unplugAfter) {
        text = "QUILLON_SIM_UNPLUG_AFTER=" + triggerText(*settings_.unplugAfter);
    }
    if (settings_.unplugEvery && settings_.replugAfter) {
        text += (text.empty() ? "" : ", ") + std::string("QUILLON_SIM_UNPLUG_EVERY=") +
                triggerText(*settings_.unplugEvery);
    }
    return text;
}

std::string Simulator::unpluggedText() const {
    return "the simulated adapter is unplugged: " + unplugSettingsText() +
           (settings_.replugAfter ? ", and QUILLON_SIM_REPLUG_AFTER=" +
                                        triggerText(*settings_.replugAfter) + " plugs it in again"
                                  : ", and no QUILLON_SIM_REPLUG_AFTER plugs it in again");
}

std::string Simulator::whyNoAdapter(int instance) const {
    if (!plugged_) {
        return unpluggedText();
    }
    if (settings_.instances.none()) {
        return "no simulated adapter: QUILLON_SIM_INSTANCES is none";
    }
    return "no simulated adapter at instance " + std::to_string(instance) +
           ": QUILLON_SIM_INSTANCES is " + instancesText(settings_.instances);
}

void Simulator::tell(int32_t handle, std::string text) {
    if (const auto found = handles_.find(handle); found != handles_.end()) {
        found->second.message = std::move(text);
    }
}

// The adapter behind a handle that may still be used, or null (and the
// handle's message says why).
Simulator::Adapter *Simulator::liveAdapter(int32_t handle) {
    const auto found = handles_.find(handle);
    if (found == handles_.end()) {
        return nullptr;
    }
    if (found->second.stale) {
        found->second.message = "the simulated adapter was unplugged after this handle was "
                                "opened (" +
                                unplugSettingsText() +
                                "): close the handle and open the instance again";
        return nullptr;
    }
    if (!plugged_) {
        found->second.message = unpluggedText();
        return nullptr;
    }
    return &adapters_[static_cast<std::size_t>(found->second.instance)];
}

int32_t Simulator::open(int instance) {
    if (!answers(instance)) {
        openReason_ = whyNoAdapter(instance);
        return kFailed;
    }
    const int32_t handle = handleNumbers_.next(
        instance, [this](int32_t candidate) { return handles_.contains(candidate); });
    if (handle != kFailed) {
        handles_[handle] = OpenHandle{instance, false, {}};
        openReason_.clear();
    } else {
        openReason_ = "every handle of instance " + std::to_string(instance) + " is open";
    }
    return handle;
}

int32_t Simulator::transfer(int32_t handle, I2cTransfer *record, bool isRead) {
    Adapter *adapter = liveAdapter(handle);
    if (!adapter) {
        return kFailed;
    }
    const auto refuse = [&](std::string why) {
        tell(handle, std::move(why));
        return kFailed;
    };
    if (!record) {
        return refuse("no transfer record (null pointer)");
    }
    if (!settings_.boardPresent) {
        return refuse("nothing acknowledges: no board on the simulated adapter "
                      "(QUILLON_SIM_BOARD is absent)");
    }
    // Nothing else sits on the bus: any other address goes unacknowledged.
    if (record->transferType != 0) {
        return refuse("transfer type " + std::to_string(record->transferType) +
                      " is not supported; type 0, a plain transfer, is");
    }
    if (record->slaveAddress != kChipAddress) {
        return refuse("nothing acknowledges at address 0x" + hex(record->slaveAddress, 2) +
                      ": the board's chip is at 0x10");
    }
    const int count = byteCount(*record);
    if (!quillon::byteCountFits(count)) {
        return refuse("byte count " + std::to_string(count) + " is not 1 to 65");
    }
    // Without a fixed chip the board answers as the family whose register
    // set matches the transfer; any other length finds no chip.
    const auto family = settings_.chip ? settings_.chip : familyForByteCount(count);
    if (!family) {
        return refuse("no chip answers a " + std::to_string(count) +
                      "-byte transfer: the board's chips take 8, 4 or 2 bytes "
                      "(QUILLON_SIM_CHIP is auto)");
    }
    // A program holds the board state file from its first transfer until it
    // has saved its next write: what it read is still the board when it writes.
    const bool take = !stateOff_ && !stateFile_.held() && (!isRead || !stateLoaded_);
    if (take && !takeBoardState(handle)) {
        return kFailed;
    }
    if (!isRead) {
        adapter->chip.write(
            *family, std::span<const uint8_t>(record->data, static_cast<std::size_t>(count)));
        saveBoardState();
        return count;
    }
    const int filled = std::min(settings_.shortRead.value_or(count), count);
    adapter->chip.read(*family, settings_.status,
                       std::span<uint8_t>(record->data, static_cast<std::size_t>(filled)));
    if (filled < count) {
        tell(handle, "a read of " + std::to_string(count) + " bytes returned " +
                         std::to_string(filled) + ": QUILLON_SIM_SHORT_READ is " +
                         std::to_string(filled));
    }
    return filled;
}

int32_t Simulator::openDeviceInstance(const char *symbolicName, uint32_t instance) {
    Call call(*this, "QUIL_OpenDeviceInstance");
    // Only the low 8 bits of an instance number count.
    const int32_t handle =
        isOurName(symbolicName) ? open(static_cast<int>(instance & 0xFF)) : kFailed;
    if (!isOurName(symbolicName)) {
        openReason_ = std::string("unknown adapter name ") + quoted(symbolicName) +
                      "; the name is \"Quillon\"";
    }
    return call.finish(
        handle,
        [&] { return "name=" + quoted(symbolicName) + ", instance=" + std::to_string(instance); },
        [&] { return handleText(handle); });
}

int32_t Simulator::openDeviceBySerialId(const char *symbolicName, const char *serialId) {
    Call call(*this, "QUIL_OpenDeviceBySerialId");
    int32_t handle = kFailed;
    if (isOurName(symbolicName) && serialId) {
        openReason_ = "no simulated adapter has serial " + quoted(serialId) +
                      ": the serials are SIM- and the instance in four digits "
                      "(QUILLON_SIM_INSTANCES is " +
                      instancesText(settings_.instances) + ")";
        for (int instance = 0; instance < kInstanceCount; ++instance) {
            if (serialOf(instance) == serialId) {
                handle = open(instance);
                break;
            }
        }
    } else {
        openReason_ = serialId ? std::string("unknown adapter name ") + quoted(symbolicName) +
                                     "; the name is \"Quillon\""
                               : std::string("no serial given (null pointer)");
    }
    return call.finish(
        handle, [&] { return "name=" + quoted(symbolicName) + ", serial=" + quoted(serialId); },
        [&] { return handleText(handle); });
}

int32_t Simulator::closeDeviceInstance(int32_t handle) {
    Call call(*this, "QUIL_CloseDeviceInstance");
    // A handle made stale by an unplug can still be closed.
    const bool known = handles_.erase(handle) > 0;
    if (handles_.empty()) {
        // The next program may have the board state file; this one reads it
        // again after its next open.
        stateFile_.release();
        stateLoaded_ = false;
    }
    return call.finish(known ? 0 : kFailed, [&] { return "handle=" + handleText(handle); });
}

int32_t Simulator::detectDevice(int32_t handle) {
    Call call(*this, "QUIL_DetectDevice");
    const int32_t attached = liveAdapter(handle) ? 1 : 0;
    if (!attached && handles_.contains(handle)) {
        openReason_ = handles_.at(handle).message;
    }
    return call.finish(attached, [&] { return "handle=" + handleText(handle); });
}

int32_t Simulator::writeI2c(int32_t handle, I2cTransfer *record) {
    Call call(*this, "QUIL_WriteI2c");
    const int32_t result = transfer(handle, record, false);
    return call.finish(
        result, [&] { return "handle=" + handleText(handle) + ", record=" + recordText(record); });
}

// The trace shows the record before the call and after it.
int32_t Simulator::readI2c(int32_t handle, I2cTransfer *record) {
    Call call(*this, "QUIL_ReadI2c");
    const std::string before = call.tracing() ? recordText(record) : std::string();
    const int32_t result = transfer(handle, record, true);
    return call.finish(
        result, [&] { return "handle=" + handleText(handle) + ", record=" + before; },
        [&] { return std::to_string(result) + ", record=" + recordText(record); });
}

int32_t Simulator::configIoPorts(int32_t handle, uint32_t config) {
    Call call(*this, "QUIL_ConfigIoPorts");
    Adapter *adapter = liveAdapter(handle);
    if (adapter) {
        adapter->ioConfig = config;
    }
    return call.finish(adapter ? 0 : kFailed, [&] {
        return "handle=" + handleText(handle) + ", config=0x" + hex(config, 8);
    });
}

// Sets the port lines selected by `mask` to their levels in `values`.
int32_t Simulator::writeIoPorts(int32_t handle, uint32_t values, uint32_t mask) {
    Call call(*this, "QUIL_WriteIoPorts");
    Adapter *adapter = liveAdapter(handle);
    if (adapter) {
        adapter->ioOutput = (adapter->ioOutput & ~mask) | (values & mask);
    }
    // The trace names the two words by their place, as it always has:
    // word1 is `values`, word2 is `mask`.
    return call.finish(adapter ? 0 : kFailed, [&] {
        return "handle=" + handleText(handle) + ", word1=0x" + hex(values, 8) + ", word2=0x" +
               hex(mask, 8);
    });
}

// Nothing drives the port lines from outside, so they read back as last written.
int32_t Simulator::readIoPorts(int32_t handle, uint32_t *portState) {
    Call call(*this, "QUIL_ReadIoPorts");
    Adapter *adapter = liveAdapter(handle);
    const bool ok = adapter && portState;
    if (ok) {
        *portState = adapter->ioOutput;
    }
    return call.finish(
        ok ? 0 : kFailed, [&] { return "handle=" + handleText(handle); },
        [&] { return ok ? "0, portState=0x" + hex(*portState, 8) : std::to_string(kFailed); });
}

int32_t Simulator::getIoConfig(int32_t handle, uint32_t *config) {
    Call call(*this, "QUIL_GetIoConfig");
    Adapter *adapter = liveAdapter(handle);
    const bool ok = adapter && config;
    if (ok) {
        *config = adapter->ioConfig;
    }
    return call.finish(
        ok ? 0 : kFailed, [&] { return "handle=" + handleText(handle); },
        [&] { return ok ? "0, config=0x" + hex(*config, 8) : std::to_string(kFailed); });
}

int32_t Simulator::getDllVersion() {
    Call call(*this, "QUIL_GetDllVersion");
    return call.finish(
        quillon::kVersion, [] { return std::string(); },
        [] { return "0x" + hex(quillon::kVersion, 4); });
}

int32_t Simulator::getDeviceCount(const char *symbolicName) {
    Call call(*this, "QUIL_GetDeviceCount");
    int32_t count = kFailed;
    if (symbolicName) {
        count = 0;
        for (int instance = 0; instance < kInstanceCount; ++instance) {
            count += isOurName(symbolicName) && answers(instance) ? 1 : 0;
        }
    }
    return call.finish(count, [&] { return "name=" + quoted(symbolicName); });
}

int32_t Simulator::getDeviceInfo(const char *symbolicName, uint32_t instance, char *buffer,
                                 uint32_t bufferSize) {
    Call call(*this, "QUIL_GetDeviceInfo");
    const int number = static_cast<int>(instance & 0xFF);
    const bool ok = isOurName(symbolicName) && answers(number) &&
                    copyText(buffer, bufferSize,
                             "Quillon simulated adapter, instance " + std::to_string(number) +
                                 ", serial " + serialOf(number));
    return call.finish(
        ok ? 0 : kFailed,
        [&] {
            return "name=" + quoted(symbolicName) + ", instance=" + std::to_string(instance) +
                   ", bufferSize=" + std::to_string(bufferSize);
        },
        [&] { return ok ? "0, text=" + quoted(buffer) : std::to_string(kFailed); });
}

int32_t Simulator::getSerialId(int32_t handle, char *buffer, uint32_t bufferSize) {
    Call call(*this, "QUIL_GetSerialId");
    const bool ok =
        liveAdapter(handle) && copyText(buffer, bufferSize, serialOf(handles_.at(handle).instance));
    return call.finish(
        ok ? 0 : kFailed,
        [&] {
            return "handle=" + handleText(handle) + ", bufferSize=" + std::to_string(bufferSize);
        },
        [&] { return ok ? "0, text=" + quoted(buffer) : std::to_string(kFailed); });
}

// Handle -1, what a failed open returns: why the last open (or Detect)
// failed. An open handle, also one whose adapter has gone: why its last
// failed call failed. Each names the setting that caused it.
int32_t Simulator::readDebugBuffer(int32_t handle, char *buffer, uint32_t bufferSize) {
    Call call(*this, "QUIL_ReadDebugBuffer");
    const auto found = handles_.find(handle);
    const bool ok =
        (handle == kFailed || found != handles_.end()) &&
        copyText(buffer, bufferSize, handle == kFailed ? openReason_ : found->second.message);
    return call.finish(ok ? 0 : kFailed, [&] {
        return "handle=" + handleText(handle) + ", bufferSize=" + std::to_string(bufferSize);
    });
}

} // namespace quillon_sim
