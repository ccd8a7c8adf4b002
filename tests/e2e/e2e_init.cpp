// The first process of the end-to-end virtual machine.
//
// It mounts the kernel's file systems, loads the modules, plugs in the
// emulated CP2112 bridge (uhid), waits for the kernel's hid-cp2112 driver to
// make an I2C bus and a gpiochip of it, checks that the bridge works through
// plain i2c-dev and GPIO calls, and then checks the adapter library against
// it: open, write and read back, missing acknowledge, port I/O, unplug and
// re-open after replug. One line per check, then "E2E PASS" or "E2E FAIL",
// then the machine powers off.
#include "cp2112_emulator.h"
#include "kernel_bridge.h"
#include "quillon_api.h"
#include "vm.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using e2e::Cp2112Emulator;

constexpr const char *kModuleList = "/etc/quillon-e2e/modules";
// Loaded after the unplug: takes the freed bus number, so that the replugged
// bridge comes back under another one.
constexpr const char *kPlaceholderModule = "/lib/modules/quillon-e2e/i2c-stub.ko";
constexpr const char *kLibraryPath = "/lib/lnc-tools/hw/libquillon.so.1";

constexpr uint8_t kChip = Cp2112Emulator::kTargetAddress;
// The eight-register chip's power-on defaults as the bench program writes them.
const std::vector<uint8_t> kDefaults = {0x02, 0x20, 0x4C, 0x60, 0x82, 0xA0, 0xCC, 0xE0};

// How long the kernel may take to bind or remove a device under software
// emulation; the checks end as soon as the state is reached.
constexpr auto kKernelTimeout = 10s;

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

std::string hex(const uint8_t *data, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += format("%s%02X", i == 0 ? "" : " ", data[i]);
    }
    return text;
}

std::string hex(const std::vector<uint8_t> &data) {
    return hex(data.data(), data.size());
}

class Checks {
public:
    bool check(bool ok, const std::string &name, const std::string &detail) {
        std::printf("%s %s: %s\n", ok ? "ok  " : "FAIL", name.c_str(), detail.c_str());
        std::fflush(stdout);
        if (!ok) {
            ++failures_;
        }
        return ok;
    }
    void note(const std::string &text) {
        std::printf("     %s\n", text.c_str());
        std::fflush(stdout);
    }
    int failures() const { return failures_; }

private:
    int failures_ = 0;
};

// Repeats `probe` every 10 ms until it returns true or the time is up.
bool poll(const std::function<bool()> &probe, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (probe()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// ---------------------------------------------------------------------------
// The bridge through plain kernel interfaces.

bool checkBridge(Checks &checks, const e2e::BridgeNodes &nodes, Cp2112Emulator &bridge) {
    const int bus = nodes.i2cBus;
    bool ok = true;
    int error = e2e::i2cWrite(bus, kChip, kDefaults);
    const auto registers = bridge.registers();
    ok &= checks.check(error == 0 &&
                           std::equal(kDefaults.begin(), kDefaults.end(), registers.begin()),
                       "bridge i2c write",
                       format("i2c-%d 0x%02X: %s, chip registers %s", bus, kChip,
                              error ? std::strerror(error) : "written",
                              hex(registers.data(), registers.size()).c_str()));
    std::vector<uint8_t> data(8, 0);
    error = e2e::i2cRead(bus, kChip, data);
    ok &= checks.check(error == 0 && data == kDefaults, "bridge i2c read",
                       error ? std::strerror(error) : hex(data));
    error = e2e::i2cWrite(bus, kChip + 1, {0x00});
    ok &= checks.check(
        error != 0, "bridge i2c missing acknowledge",
        format("0x%02X: %s", kChip + 1, error ? std::strerror(error) : "acknowledged"));

    e2e::GpioLines lines(nodes.gpioChip);
    uint8_t inputs = 0;
    bridge.setGpioInputs(0x3C);
    const bool gpioOk = lines.requestOutputs(0xA5) && bridge.gpio().direction == 0xFF &&
                        bridge.gpio().latch == 0xA5 && lines.setValues(0x00) &&
                        bridge.gpio().latch == 0x00 && lines.makeInputs() &&
                        bridge.gpio().direction == 0x00 && lines.getValues(inputs) &&
                        inputs == 0x3C;
    bridge.setGpioInputs(0xFF);
    const e2e::GpioState state = bridge.gpio();
    ok &= checks.check(gpioOk, "bridge gpio",
                       lines.error().empty()
                           ? format("%s: direction 0x%02X latch 0x%02X inputs read 0x%02X",
                                    nodes.gpioChip.c_str(), state.direction, state.latch, inputs)
                           : lines.error());
    return ok;
}

// ---------------------------------------------------------------------------
// The adapter library.

struct Library {
    void *handle = nullptr;
    decltype(&QUIL_OpenDeviceInstance) open = nullptr;
    decltype(&QUIL_CloseDeviceInstance) close = nullptr;
    decltype(&QUIL_DetectDevice) detect = nullptr;
    decltype(&QUIL_WriteI2c) writeI2c = nullptr;
    decltype(&QUIL_ReadI2c) readI2c = nullptr;
    decltype(&QUIL_ConfigIoPorts) configIoPorts = nullptr;
    decltype(&QUIL_WriteIoPorts) writeIoPorts = nullptr;
    decltype(&QUIL_ReadIoPorts) readIoPorts = nullptr;

    std::string load(const char *path) {
        handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return ::dlerror();
        }
        std::string missing;
        auto bind = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
            if (fn == nullptr) {
                missing += std::string(missing.empty() ? "missing " : ", ") + name;
            }
        };
        bind(open, "QUIL_OpenDeviceInstance");
        bind(close, "QUIL_CloseDeviceInstance");
        bind(detect, "QUIL_DetectDevice");
        bind(writeI2c, "QUIL_WriteI2c");
        bind(readI2c, "QUIL_ReadI2c");
        bind(configIoPorts, "QUIL_ConfigIoPorts");
        bind(writeIoPorts, "QUIL_WriteIoPorts");
        bind(readIoPorts, "QUIL_ReadIoPorts");
        return missing;
    }
};

I2cTransfer record(uint8_t address, const std::vector<uint8_t> &data) {
    I2cTransfer t{};
    t.slaveAddress = address;
    t.byteCount[0] = static_cast<uint8_t>(data.size());
    std::memcpy(t.data, data.data(), data.size());
    return t;
}

// Writes the defaults and reads them back, as the bench program's Open does:
// each call must be one transfer on the bus, not split up or repeated.
bool checkWriteRead(Checks &checks, const Library &lib, int32_t h, Cp2112Emulator &bridge,
                    const std::string &when) {
    const Cp2112Emulator::Stats before = bridge.stats();
    I2cTransfer w = record(kChip, kDefaults);
    const int32_t written = lib.writeI2c(h, &w);
    const unsigned writes = bridge.stats().writes - before.writes;
    const auto registers = bridge.registers();
    const bool reached = std::equal(kDefaults.begin(), kDefaults.end(), registers.begin());
    bool ok =
        checks.check(written == 8 && reached && writes == 1, when + "write defaults",
                     format("QUIL_WriteI2c -> %d in %u transfer(s), chip registers %s", written,
                            writes, hex(registers.data(), registers.size()).c_str()));
    I2cTransfer r = record(kChip, std::vector<uint8_t>(8, 0));
    const int32_t read = lib.readI2c(h, &r);
    const unsigned reads = bridge.stats().reads - before.reads;
    ok &= checks.check(
        read == 8 && reads == 1 && std::equal(kDefaults.begin(), kDefaults.end(), r.data),
        when + "read back",
        format("QUIL_ReadI2c -> %d in %u transfer(s), %s", read, reads, hex(r.data, 8).c_str()));
    return ok;
}

void checkMissingAcknowledge(Checks &checks, const Library &lib, int32_t h,
                             Cp2112Emulator &bridge) {
    struct Case {
        const char *name;
        bool write;
        uint8_t address;
    };
    const Case cases[] = {{"write", true, 0x11}, {"read", false, 0x11}, {"write", true, 0x50}};
    for (const Case &c : cases) {
        const unsigned nacksBefore = bridge.stats().nacks;
        I2cTransfer t = record(c.address, std::vector<uint8_t>(8, 0x5A));
        const int32_t result = c.write ? lib.writeI2c(h, &t) : lib.readI2c(h, &t);
        const bool seen = bridge.stats().nacks == nacksBefore + 1;
        checks.check(result == -1 && seen,
                     format("missing acknowledge (%s 0x%02X)", c.name, c.address),
                     format("-> %d, %s", result,
                            seen ? "the bridge reported no acknowledge"
                                 : "the request never reached the bridge"));
    }
}

// The port words as the bench programs send them, then two more that show
// the read side, and what each must leave on the bridge's eight GPIO lines.
// Bit i of a port word is line i; a configuration bit set makes the line an
// output; WriteIoPorts(values, mask) sets the masked output levels;
// ReadIoPorts returns the level of every line.
void checkPorts(Checks &checks, const Library &lib, int32_t h, Cp2112Emulator &bridge) {
    struct Step {
        const char *call;
        std::function<int32_t()> run;
        uint8_t inputs;    // levels the emulator drives onto input lines
        uint8_t direction; // the lines that must be outputs afterwards
        uint8_t outputs;   // the levels those outputs must have
    };
    const Step steps[] = {
        {"ConfigIoPorts(0xF00FF)", [&] { return lib.configIoPorts(h, 0xF00FF); }, 0xFF, 0xFF, 0x00},
        {"WriteIoPorts(0xFFFFFFFF, 0xFFFFFFFF)",
         [&] { return lib.writeIoPorts(h, 0xFFFFFFFF, 0xFFFFFFFF); }, 0xFF, 0xFF, 0xFF},
        {"WriteIoPorts(0, 0xFFFFFFFF)", [&] { return lib.writeIoPorts(h, 0, 0xFFFFFFFF); }, 0xFF,
         0xFF, 0x00},
        {"WriteIoPorts(0xFFFF8000, 0xFFFF8100)",
         [&] { return lib.writeIoPorts(h, 0xFFFF8000, 0xFFFF8100); }, 0xFF, 0xFF, 0x00},
        {"WriteIoPorts(0xA5, 0xFF)", [&] { return lib.writeIoPorts(h, 0xA5, 0xFF); }, 0xFF, 0xFF,
         0xA5},
        {"ConfigIoPorts(0x0F)", [&] { return lib.configIoPorts(h, 0x0F); }, 0x90, 0x0F, 0x05},
    };
    for (const Step &s : steps) {
        bridge.setGpioInputs(s.inputs);
        const int32_t result = s.run();
        const e2e::GpioState g = bridge.gpio();
        const uint8_t outputs = g.latch & g.direction;
        checks.check(result == 0 && g.direction == s.direction && outputs == s.outputs,
                     format("ports %s", s.call),
                     format("-> %d, outputs 0x%02X at 0x%02X (want 0x%02X at 0x%02X)", result,
                            g.direction, outputs, s.direction, s.outputs));
        uint32_t word = 0xDEADBEEF;
        const int32_t read = lib.readIoPorts(h, &word);
        const uint32_t levels = s.outputs | (s.inputs & ~s.direction & 0xFF);
        checks.check(read == 0 && word == levels, format("ports ReadIoPorts after %s", s.call),
                     format("-> %d, 0x%08X (want 0x%08X)", read, word, levels));
    }
    bridge.setGpioInputs(0xFF);
}

void checkLibrary(Checks &checks, Cp2112Emulator &bridge, const e2e::BridgeNodes &before) {
    Library lib;
    const std::string error = lib.load(kLibraryPath);
    if (!checks.check(error.empty(), "library loads", error.empty() ? kLibraryPath : error)) {
        return;
    }

    int32_t h = lib.open("Quillon", 0);
    if (!checks.check(h != -1, "open instance 0", format("QUIL_OpenDeviceInstance -> %d", h))) {
        return;
    }
    const int32_t detected = lib.detect(h);
    checks.check((detected & 0xFFFF) != 0, "detect while attached",
                 format("QUIL_DetectDevice -> 0x%X", static_cast<unsigned>(detected)));
    const int32_t other = lib.open("Quillon", 1);
    checks.check(other == -1, "no other instance",
                 format("QUIL_OpenDeviceInstance(1) -> %d (the SMBus is no bench bridge)", other));
    if (other != -1) {
        lib.close(other);
    }

    checkWriteRead(checks, lib, h, bridge, "");
    checkMissingAcknowledge(checks, lib, h, bridge);
    checkPorts(checks, lib, h, bridge);

    // Unplug: the library must notice, and must let go of the bus on close so
    // that the kernel can finish removing the bridge.
    bridge.unplug();
    int32_t lastDetect = detected;
    const bool gone = poll(
        [&] {
            lastDetect = lib.detect(h);
            return (lastDetect & 0xFFFF) == 0;
        },
        kKernelTimeout);
    checks.check(gone, "unplug: detect returns 0",
                 format("QUIL_DetectDevice -> 0x%X", static_cast<unsigned>(lastDetect)));
    const int32_t closed = lib.close(h);
    checks.check(closed == 0, "unplug: close", format("QUIL_CloseDeviceInstance -> %d", closed));
    const bool removed = bridge.waitUnplugged(kKernelTimeout);
    checks.check(removed, "unplug: kernel removed the bridge",
                 removed ? "the library let go of /dev/i2c-" + std::to_string(before.i2cBus)
                         : "still waiting: the library keeps /dev/i2c-" +
                               std::to_string(before.i2cBus) + " open");
    if (!removed) {
        return;
    }
    const int32_t whileAway = lib.open("Quillon", 0);
    checks.check(whileAway == -1, "unplug: instance 0 does not open",
                 format("QUIL_OpenDeviceInstance -> %d", whileAway));
    if (whileAway != -1) {
        lib.close(whileAway);
    }

    // Replug under another bus number.
    const std::string stub = e2e::loadModule(kPlaceholderModule, "chip_addr=0x50");
    checks.check(stub.empty(), "replug: old bus number taken by another bus",
                 stub.empty() ? "i2c-stub loaded" : stub);
    std::string plugError;
    if (!checks.check(bridge.plug(plugError), "replug: bridge plugged in again",
                      plugError.empty() ? "uhid device created" : plugError)) {
        return;
    }
    const auto after = e2e::waitForBridge(e2e::BridgeIdentity{}.serial, kKernelTimeout);
    if (!checks.check(after && after->i2cBus != before.i2cBus, "replug: kernel bound the bridge",
                      after ? format("i2c-%d (was i2c-%d), %s", after->i2cBus, before.i2cBus,
                                     after->gpioChip.c_str())
                            : "no /dev/i2c-N appeared")) {
        return;
    }
    h = -1;
    const bool reopened = poll(
        [&] {
            h = lib.open("Quillon", 0);
            return h != -1;
        },
        kKernelTimeout);
    if (!checks.check(reopened, "replug: open instance 0 again",
                      format("QUIL_OpenDeviceInstance -> %d", h))) {
        return;
    }
    checkWriteRead(checks, lib, h, bridge, "replug: ");
    const int32_t otherAfter = lib.open("Quillon", 1);
    checks.check(otherAfter == -1, "replug: no other instance",
                 format("QUIL_OpenDeviceInstance(1) -> %d", otherAfter));
    checks.check(lib.close(h) == 0, "close", "QUIL_CloseDeviceInstance -> 0");
}

} // namespace

int main() {
    if (::getpid() == 1) {
        if (const std::string error = e2e::mountFileSystems(); !error.empty()) {
            std::printf("E2E FAIL: %s\n", error.c_str());
            e2e::powerOff(1);
        }
    }
    const bool verbose = e2e::kernelCommandLine().find("quillon.e2e.verbose") != std::string::npos;
    utsname un{};
    ::uname(&un);
    std::printf("E2E start: kernel %s\n", un.release);

    Checks checks;
    Cp2112Emulator bridge(e2e::BridgeIdentity{}, verbose);
    const std::string modules = e2e::loadModuleList(kModuleList);
    if (checks.check(modules.empty(), "kernel modules", modules.empty() ? "loaded" : modules)) {
        std::string plugError;
        const bool plugged = bridge.plug(plugError);
        checks.check(plugged, "bridge plugged in", plugged ? "uhid device created" : plugError);
        const auto nodes = plugged
                               ? e2e::waitForBridge(e2e::BridgeIdentity{}.serial, kKernelTimeout)
                               : std::nullopt;
        if (plugged && checks.check(nodes.has_value(), "bridge bound by hid-cp2112",
                                    nodes ? format("%s: i2c-%d, %s", nodes->hidDevice.c_str(),
                                                   nodes->i2cBus, nodes->gpioChip.c_str())
                                          : "no /dev/i2c-N and gpiochip appeared")) {
            for (const std::string &bus : e2e::i2cBuses()) {
                checks.note(bus);
            }
            if (checkBridge(checks, *nodes, bridge)) {
                checkLibrary(checks, bridge, *nodes);
            }
        }
    }

    if (checks.failures() != 0) {
        std::printf("--- kernel log\n");
        for (const std::string &line : e2e::kernelLog({"hid", "cp2112", "i2c", "gpio", "uhid"})) {
            std::printf("%s\n", line.c_str());
        }
    }
    std::printf("E2E %s\n", checks.failures() == 0 ? "PASS" : "FAIL");
    e2e::powerOff(checks.failures() == 0 ? 0 : 1);
}
