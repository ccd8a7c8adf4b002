// The first process of the end-to-end virtual machine.
//
// It mounts the kernel's file systems and loads the modules. Then, for each
// bridge family in turn (a CP2112 and an MCP2221 emulated through uhid, an
// FT260 and an i2c-tiny-usb as USB devices on the USB/IP host controller), it plugs the bridge
// in, waits for the kernel's driver to make an I2C bus and a gpiochip of it, checks that the
// bridge works through plain i2c-dev (and GPIO) calls, runs quillon-list and checks what it says
// about the bridge and the motherboard SMBus, and then checks the adapter library against the
// bridge: open, write and read back, missing acknowledge, port I/O, unplug and re-open after
// replug; and unplugs it for good. Then, on i2c-tiny-usb units (whose bus hangs directly under
// the USB interface): a swap for another unit on the same port, with a handle open and with
// every handle closed; an unplug with a handle open and no calls, which the library must notice
// by itself; and last a bus named in QUILLON_BUSES that cannot do plain I2C. One line per check,
// then "E2E PASS" or "E2E FAIL", then the machine powers off.
//
// Booted with quillon.e2e.hidraw, it checks instead the CP2112, the MCP2221 and the FT260
// without their drivers, through their hidraw nodes, then loads the drivers and checks that the
// same bridges go through i2c-dev (checkHidrawBoot).
#include "cp2112_emulator.h"
#include "ft260_emulator.h"
#include "kernel_bridge.h"
#include "mcp2221_emulator.h"
#include "quillon_api.h"
#include "tiny_usb_emulator.h"
#include "vm.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using namespace std::chrono_literals;
using e2e::BridgeEmulator;

constexpr const char *kModuleList = "/etc/quillon-e2e/modules";
// Loaded after the unplug: takes the freed bus number, so that the replugged
// bridge comes back under another one.
constexpr const char *kPlaceholderModule = "/lib/modules/quillon-e2e/i2c-stub.ko";
constexpr const char *kLibraryPath = "/lib/lnc-tools/hw/libquillon.so.1";
// A second copy of the same library, loaded last into the same process as a
// library of its own: it starts with QUILLON_BUSES set and knows no bridge
// from before.
constexpr const char *kNamedLibraryPath = "/lib/lnc-tools/named/libquillon.so.1";
constexpr const char *kListProgram = "/bin/quillon-list";

constexpr uint8_t kChip = BridgeEmulator::kTargetAddress;
// The eight-register chip's power-on defaults as the bench program writes them.
const std::vector<uint8_t> kDefaults = {0x02, 0x20, 0x4C, 0x60, 0x82, 0xA0, 0xCC, 0xE0};

// How long the kernel may take to bind or remove a device under software
// emulation; the checks end as soon as the state is reached.
constexpr auto kKernelTimeout = 10s;
// hid-mcp2221 talks to the bridge a good deal while it binds.
constexpr auto kBindTimeout = 60s;
// How long a second USB device may take to enumerate while the hub worker is
// free, and how soon the library must close the node of a removed bus.
constexpr auto kEnumerateTimeout = 5s;
constexpr auto kReleaseLimit = 100ms;

// The vhci_hcd ports of the i2c-tiny-usb units: the swapped units share one,
// the unit plugged while another is being removed takes the next.
constexpr int kTinyPort = 1;  // USB port 1-2
constexpr int kOtherPort = 2; // USB port 1-3
constexpr const char *kFirstUnit = "T1";
constexpr const char *kSecondUnit = "T2"; // takes T1's place on its port
constexpr const char *kOtherUnit = "T3";  // on the next port

// One bridge family: the emulator, and what the kernel and quillon-list make
// of it.
struct Family {
    std::string name;     // "CP2112", at the front of each check line
    std::string driver;   // the driver's name in sysfs
    std::string listedAs; // how quillon-list names its identity
    unsigned gpioLines = 0;
    bool gpioReadBack = true; // the driver reports the line levels as they are
    e2e::BridgeIdentity identity;
    std::unique_ptr<BridgeEmulator> bridge;
};

e2e::BridgeIdentity tinyUsbIdentity(const char *serial) {
    return e2e::BridgeIdentity{"Quillon emulated i2c-tiny-usb bridge", "", serial};
}

std::vector<Family> families(bool verbose) {
    std::vector<Family> list;
    Family cp2112{"CP2112", "cp2112", "USB HID 10c4:ea90", 8, true, {}, nullptr};
    cp2112.bridge = std::make_unique<e2e::Cp2112Emulator>(cp2112.identity, verbose);
    list.push_back(std::move(cp2112));
    // Debian 12's hid-mcp2221 (6.1) reads the GPIO levels in the wrong order,
    // so only what it drives is checked.
    Family mcp2221{"MCP2221",
                   "mcp2221",
                   "USB HID 04d8:00dd",
                   e2e::Mcp2221Emulator::kGpioLines,
                   false,
                   e2e::BridgeIdentity{"Quillon emulated MCP2221 bridge",
                                       "usb-0000:00:14.0-3/input2", "E2E0002"},
                   nullptr};
    mcp2221.bridge = std::make_unique<e2e::Mcp2221Emulator>(mcp2221.identity, verbose);
    list.push_back(std::move(mcp2221));
    // A real USB device through the USB/IP host controller; no gpiochip.
    Family ft260{
        "FT260", "ft260", "USB 0403:6030",
        0,       true,    e2e::BridgeIdentity{"Quillon emulated FT260 bridge", "", "E2E0003"},
        nullptr};
    ft260.bridge = std::make_unique<e2e::Ft260Emulator>(ft260.identity, 0, verbose);
    list.push_back(std::move(ft260));
    // A real USB device whose bus hangs under its USB interface; no gpiochip.
    Family tiny{
        "i2c-tiny-usb", "i2c-tiny-usb", "USB 0403:c631", 0, true, tinyUsbIdentity(kFirstUnit),
        nullptr};
    tiny.bridge = std::make_unique<e2e::TinyUsbEmulator>(tiny.identity, kTinyPort, verbose);
    list.push_back(std::move(tiny));
    return list;
}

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

// Repeats `probe` every `interval` until it returns true or the time is up.
bool poll(const std::function<bool()> &probe, std::chrono::milliseconds timeout,
          std::chrono::milliseconds interval = 10ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (probe()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(interval);
    }
}

// ---------------------------------------------------------------------------
// The bridge through plain kernel interfaces.

bool checkBridge(Checks &checks, const e2e::BridgeNodes &nodes, const Family &family) {
    BridgeEmulator &bridge = *family.bridge;
    const std::string name = family.name + " ";
    const int bus = nodes.i2cBus;
    bool ok = true;
    int error = e2e::i2cWrite(bus, kChip, kDefaults);
    const auto registers = bridge.registers();
    ok &= checks.check(error == 0 &&
                           std::equal(kDefaults.begin(), kDefaults.end(), registers.begin()),
                       name + "bridge i2c write",
                       format("i2c-%d 0x%02X: %s, chip registers %s", bus, kChip,
                              error ? std::strerror(error) : "written",
                              hex(registers.data(), registers.size()).c_str()));
    std::vector<uint8_t> data(8, 0);
    error = e2e::i2cRead(bus, kChip, data);
    ok &= checks.check(error == 0 && data == kDefaults, name + "bridge i2c read",
                       error ? std::strerror(error) : hex(data));
    error = e2e::i2cWrite(bus, kChip + 1, {0x00});
    ok &= checks.check(
        error != 0, name + "bridge i2c missing acknowledge",
        format("0x%02X: %s", kChip + 1, error ? std::strerror(error) : "acknowledged"));

    if (family.gpioLines != 8) {
        return ok; // the plain GPIO check drives eight lines
    }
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
    ok &= checks.check(gpioOk, name + "bridge gpio",
                       lines.error().empty()
                           ? format("%s: direction 0x%02X latch 0x%02X inputs read 0x%02X",
                                    nodes.gpioChip.c_str(), state.direction, state.latch, inputs)
                           : lines.error());
    return ok;
}

// ---------------------------------------------------------------------------
// quillon-list, run as a program.

struct ProgramRun {
    std::string error;   // why it could not be run or did not end; empty if it did
    int exitStatus = -1; // its exit status, -1 when killed by a signal
    std::string output;  // its standard output
};

// Runs a program with fork and exec and collects its standard output (its
// standard error goes to the console). Killed when it has not ended in time.
// `environment` ("NAME=value") comes on top of this process's environment.
ProgramRun runProgram(const std::vector<std::string> &args, std::chrono::milliseconds timeout,
                      const std::vector<std::string> &environment = {}) {
    ProgramRun run;
    std::vector<char *> argv;
    for (const std::string &arg : args) {
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &variable : environment) {
        envp.push_back(const_cast<char *>(variable.c_str()));
    }
    for (char **variable = environ; *variable != nullptr; ++variable) {
        envp.push_back(*variable);
    }
    envp.push_back(nullptr);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        run.error = format("pipe: %s", std::strerror(errno));
        return run;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        run.error = format("fork: %s", std::strerror(errno));
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return run;
    }
    if (pid == 0) {
        // Only async-signal-safe calls here: the parent has other threads.
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        const char message[] = "E2E: exec failed\n";
        [[maybe_unused]] const ssize_t ignored =
            ::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(127);
    }
    ::close(pipeFds[1]);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            run.error = format("poll: %s", std::strerror(errno));
            break;
        }
        if (ready == 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            run.error = format("read: %s", std::strerror(errno));
            break;
        }
        if (n == 0) {
            break;
        }
        run.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    if (timedOut || !run.error.empty()) {
        ::kill(pid, SIGKILL);
        if (timedOut) {
            run.error =
                format("did not end within %lld ms", static_cast<long long>(timeout.count()));
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            if (run.error.empty()) {
                run.error = format("waitpid: %s", std::strerror(errno));
            }
            return run;
        }
    }
    if (WIFEXITED(status)) {
        run.exitStatus = WEXITSTATUS(status);
    } else if (run.error.empty()) {
        run.error = format("ended by signal %d", WTERMSIG(status));
    }
    return run;
}

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The lines quillon-list prints under a heading that starts with `heading`:
// the heading and the indented lines under it, up to the next blank line.
std::vector<std::string> sectionOf(const std::vector<std::string> &lines,
                                   const std::string &heading) {
    std::vector<std::string> section;
    for (const std::string &line : lines) {
        if (section.empty()) {
            if (line.rfind(heading, 0) == 0) {
                section.push_back(line);
            }
        } else if (line.empty()) {
            break;
        } else {
            section.push_back(line);
        }
    }
    return section;
}

// The lines quillon-list prints about bus N: its heading "i2c-N  "name""
// and the indented lines under it, up to the next blank line.
std::vector<std::string> busSection(const std::vector<std::string> &lines, int bus) {
    return sectionOf(lines, format("i2c-%d  \"", bus));
}

// The first line of the section holding every one of the texts, or "".
std::string lineWith(const std::vector<std::string> &section,
                     const std::vector<std::string> &texts) {
    for (const std::string &line : section) {
        if (std::all_of(texts.begin(), texts.end(), [&line](const std::string &text) {
                return line.find(text) != std::string::npos;
            })) {
            return line;
        }
    }
    return {};
}

std::string trimmed(const std::string &text) {
    const size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

// Runs quillon-list while the bridge is plugged in and i2c-dev is loaded: it
// must list the bridge as instance 0 with its gpiochip, may be opened by
// root, and must leave out the motherboard SMBus of qemu's PIIX4.
void checkBusList(Checks &checks, const e2e::BridgeNodes &nodes, const Family &family) {
    const std::string name = family.name + " ";
    const ProgramRun run = runProgram({kListProgram}, kKernelTimeout);
    checks.note(format("--- %s", kListProgram));
    for (const std::string &line : linesOf(run.output)) {
        checks.note(line);
    }
    checks.note("---");
    if (!checks.check(run.error.empty() && run.exitStatus == 0 && !run.output.empty(),
                      name + "quillon-list runs",
                      run.error.empty() ? format("exit status %d, %zu bytes of output",
                                                 run.exitStatus, run.output.size())
                                        : run.error)) {
        return;
    }
    const std::vector<std::string> lines = linesOf(run.output);
    const int bus = nodes.i2cBus;
    const std::vector<std::string> bridge = busSection(lines, bus);
    const e2e::BridgeIdentity &identity = family.identity;

    const std::string listed = lineWith(bridge, {"bench bridge, instance 0: " + family.listedAs,
                                                 "serial \"" + identity.serial + "\""});
    checks.check(!listed.empty(), name + "quillon-list: bridge is instance 0",
                 !listed.empty()  ? format("i2c-%d: %s", bus, trimmed(listed).c_str())
                 : bridge.empty() ? format("i2c-%d is not listed", bus)
                                  : format("i2c-%d is not listed as bench bridge instance 0 "
                                           "with serial %s",
                                           bus, identity.serial.c_str()));
    if (const std::string port = family.bridge->usbPort(); !port.empty()) {
        // "port 1-2" and not "port 1-2.4" or "port 1-21".
        const std::string text = "port " + port;
        const size_t at = listed.find(text);
        const size_t end = at + text.size();
        const bool onPort =
            at != std::string::npos &&
            (end == listed.size() ||
             (listed[end] != '.' && !std::isdigit(static_cast<unsigned char>(listed[end]))));
        checks.check(onPort, name + "quillon-list: bridge's USB port",
                     onPort ? text : "no \"" + text + "\" in the bridge's line");
    }
    const std::string driver = lineWith(bridge, {"driver " + family.driver + ":"});
    checks.check(!driver.empty(), name + "quillon-list: bridge driver",
                 driver.empty() ? "no \"driver " + family.driver + "\" line" : trimmed(driver));
    const std::string lineCount = format(" %u lines", family.gpioLines);
    const std::string gpio = nodes.gpioChip.empty()
                                 ? lineWith(bridge, {"GPIO: none"})
                                 : lineWith(bridge, {"GPIO: " + nodes.gpioChip + " \"", lineCount});
    checks.check(!gpio.empty(), name + "quillon-list: bridge gpiochip",
                 !gpio.empty()            ? trimmed(gpio)
                 : nodes.gpioChip.empty() ? std::string("no line \"GPIO: none\"")
                                          : format("no line \"GPIO: %s ...%s\"",
                                                   nodes.gpioChip.c_str(), lineCount.c_str()));
    const std::string node = format("/dev/i2c-%d: you may open it", bus);
    const std::string mayOpenNode = lineWith(bridge, {node});
    const std::string mayOpenChip = nodes.gpioChip.empty()
                                        ? std::string("no gpiochip")
                                        : lineWith(bridge, {"you may open /dev/" + nodes.gpioChip});
    checks.check(!mayOpenNode.empty() && !mayOpenChip.empty(),
                 name + "quillon-list: root may open the bridge",
                 !mayOpenNode.empty() && !mayOpenChip.empty()
                     ? trimmed(mayOpenNode) + (nodes.gpioChip.empty()
                                                   ? "; no gpiochip"
                                                   : "; /dev/" + nodes.gpioChip + " too")
                     : format("no \"%s\" and \"you may open /dev/%s\"", node.c_str(),
                              nodes.gpioChip.c_str()));
    const std::string summary = format("1 bench bridge: instance 0 = i2c-%d", bus);
    checks.check(std::find(lines.begin(), lines.end(), summary) != lines.end(),
                 name + "quillon-list: instance summary",
                 lines.empty() ? "no output" : "last line: " + lines.back());

    // The motherboard SMBus: every bus of the PIIX4 driver.
    int smbuses = 0;
    for (const std::string &entry : e2e::i2cBuses()) {
        int number = -1;
        if (entry.find("PIIX4") == std::string::npos ||
            std::sscanf(entry.c_str(), "i2c-%d", &number) != 1) {
            continue;
        }
        ++smbuses;
        const std::vector<std::string> section = busSection(lines, number);
        const std::string excluded = lineWith(section, {"not a bench bridge: motherboard SMBus"});
        checks.check(!excluded.empty(),
                     name + format("quillon-list: i2c-%d (PIIX4) left out", number),
                     !excluded.empty() ? trimmed(excluded)
                     : section.empty() ? "not listed"
                                       : "not listed as \"not a bench bridge: motherboard SMBus\"");
    }
    checks.check(smbuses != 0, name + "quillon-list: PIIX4 SMBus present",
                 format("%d PIIX4 bus(es) in the machine", smbuses));
}

// ---------------------------------------------------------------------------
// The adapter library.

struct Library {
    void *handle = nullptr;
#define QUILLON_POINTER(name, method, parameters, arguments) decltype(&name) method = nullptr;
    QUILLON_FUNCTIONS(QUILLON_POINTER)
#undef QUILLON_POINTER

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
#define QUILLON_BIND(name, method, parameters, arguments) bind(method, #name);
        QUILLON_FUNCTIONS(QUILLON_BIND)
#undef QUILLON_BIND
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
bool checkWriteRead(Checks &checks, const Library &lib, int32_t h, BridgeEmulator &bridge,
                    const std::string &when) {
    const e2e::BridgeStats before = bridge.stats();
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

void checkMissingAcknowledge(Checks &checks, const Library &lib, int32_t h, BridgeEmulator &bridge,
                             const std::string &name) {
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
                     name + format("missing acknowledge (%s 0x%02X)", c.name, c.address),
                     format("-> %d, %s", result,
                            seen ? "the bridge reported no acknowledge"
                                 : "the request never reached the bridge"));
    }
}

// The port words as the bench programs send them, then two more that show
// the read side, and what each must leave on the bridge's GPIO lines (as on
// eight lines, for the lines the bridge has). Bit i of a port word is line i;
// a configuration bit set makes the line an output; WriteIoPorts(values,
// mask) sets the masked output levels; ReadIoPorts returns the level of every
// line.
void checkPorts(Checks &checks, const Library &lib, int32_t h, const Family &family) {
    BridgeEmulator &bridge = *family.bridge;
    const auto lines = static_cast<uint8_t>((1u << family.gpioLines) - 1);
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
        bridge.setGpioInputs(s.inputs & lines);
        const int32_t result = s.run();
        const e2e::GpioState g = bridge.gpio();
        const uint8_t direction = g.direction & lines;
        const uint8_t outputs = g.latch & direction;
        const uint8_t wantDirection = s.direction & lines;
        const uint8_t wantOutputs = s.outputs & lines;
        checks.check(result == 0 && direction == wantDirection && outputs == wantOutputs,
                     family.name + format(" ports %s", s.call),
                     format("-> %d, outputs 0x%02X at 0x%02X (want 0x%02X at 0x%02X)", result,
                            direction, outputs, wantDirection, wantOutputs));
        uint32_t word = 0xDEADBEEF;
        const int32_t read = lib.readIoPorts(h, &word);
        const uint32_t levels = (s.outputs | (s.inputs & ~s.direction)) & lines;
        checks.check(read == 0 && (word == levels || !family.gpioReadBack),
                     family.name + format(" ports ReadIoPorts after %s", s.call),
                     format("-> %d, 0x%08X (want 0x%08X%s)", read, word, levels,
                            family.gpioReadBack ? "" : "; the driver's levels are not checked"));
    }
    bridge.setGpioInputs(0xFF);
}

bool exists(const std::string &path) {
    return ::access(path.c_str(), F_OK) == 0;
}

std::string chipText(const e2e::BridgeNodes &nodes) {
    return nodes.gpioChip.empty() ? "no gpiochip" : nodes.gpioChip;
}

// The library as a bench program uses it, on the family's bridge, which the
// library knows as `instance` (it remembers the bridges of the families
// before, whose instances stay empty).
void checkLibrary(Checks &checks, const Library &lib, Family &family, int instance,
                  const e2e::BridgeNodes &before, bool first) {
    BridgeEmulator &bridge = *family.bridge;
    const std::string name = family.name + " ";
    const int otherInstance = instance == 0 ? 1 : 0;

    int32_t h = lib.openDeviceInstance("Quillon", static_cast<uint32_t>(instance));
    if (!checks.check(h != -1, name + format("open instance %d", instance),
                      format("QUIL_OpenDeviceInstance -> %d", h))) {
        return;
    }
    const int32_t detected = lib.detectDevice(h);
    checks.check((detected & 0xFFFF) != 0, name + "detect while attached",
                 format("QUIL_DetectDevice -> 0x%X", static_cast<unsigned>(detected)));
    const int32_t other = lib.openDeviceInstance("Quillon", static_cast<uint32_t>(otherInstance));
    checks.check(other == -1, name + "no other instance",
                 format("QUIL_OpenDeviceInstance(%d) -> %d (the SMBus is no bench bridge)",
                        otherInstance, other));
    if (other != -1) {
        lib.closeDeviceInstance(other);
    }

    checkWriteRead(checks, lib, h, bridge, name);
    checkMissingAcknowledge(checks, lib, h, bridge, name);
    checkPorts(checks, lib, h, family);

    // Unplug while the program holds the bridge: once the bus has gone from
    // sysfs, the first call that fails must let go of the bus at once, so
    // that the kernel can finish removing the bridge before the program
    // calls Detect or close.
    const std::string adapter = "/sys/bus/i2c/devices/i2c-" + std::to_string(before.i2cBus);
    bridge.unplug();
    const bool busGone = poll([&] { return !exists(adapter); }, kKernelTimeout);
    checks.check(busGone, name + "unplug: the bus leaves sysfs",
                 busGone ? adapter + " has gone" : adapter + " is still there");
    I2cTransfer w = record(kChip, kDefaults);
    const auto writeStart = std::chrono::steady_clock::now();
    const int32_t written = lib.writeI2c(h, &w);
    const auto writeTime = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - writeStart);
    checks.check(written == -1, name + "unplug: a write fails",
                 format("QUIL_WriteI2c -> %d after %lld ms", written,
                        static_cast<long long>(writeTime.count())));
    // For a USB device that means the hub worker got past removing the I2C
    // adapter, which waits for the node to be closed.
    const bool removed = bridge.waitUnplugged(kKernelTimeout);
    checks.check(removed, name + "unplug: kernel removed the bridge",
                 removed ? "the failed write let go of /dev/i2c-" + std::to_string(before.i2cBus)
                         : "still waiting: the library keeps /dev/i2c-" +
                               std::to_string(before.i2cBus) + " open");
    const int32_t afterWrite = lib.writeI2c(h, &w);
    const int32_t lastDetect = lib.detectDevice(h);
    checks.check(afterWrite == -1 && (lastDetect & 0xFFFF) == 0, name + "unplug: detect returns 0",
                 format("QUIL_WriteI2c -> %d, QUIL_DetectDevice -> 0x%X", afterWrite,
                        static_cast<unsigned>(lastDetect)));
    const int32_t closed = lib.closeDeviceInstance(h);
    checks.check(closed == 0, name + "unplug: close",
                 format("QUIL_CloseDeviceInstance -> %d", closed));
    if (!removed) {
        return;
    }
    const int32_t whileAway = lib.openDeviceInstance("Quillon", static_cast<uint32_t>(instance));
    checks.check(whileAway == -1, name + format("unplug: instance %d does not open", instance),
                 format("QUIL_OpenDeviceInstance -> %d", whileAway));
    if (whileAway != -1) {
        lib.closeDeviceInstance(whileAway);
    }

    // Replug, the first time under another bus number.
    if (first) {
        const std::string stub = e2e::loadModule(kPlaceholderModule, "chip_addr=0x50");
        checks.check(stub.empty(), name + "replug: old bus number taken by another bus",
                     stub.empty() ? "i2c-stub loaded" : stub);
    }
    std::string plugError;
    if (!checks.check(bridge.plug(plugError), name + "replug: bridge plugged in again",
                      plugError.empty() ? "plugged in" : plugError)) {
        return;
    }
    const auto after =
        e2e::waitForBridge(bridge, family.identity.serial, kBindTimeout, family.gpioLines != 0);
    if (!checks.check(after && (!first || after->i2cBus != before.i2cBus),
                      name + "replug: kernel bound the bridge",
                      after ? format("i2c-%d (was i2c-%d), %s", after->i2cBus, before.i2cBus,
                                     chipText(*after).c_str())
                            : "no /dev/i2c-N appeared")) {
        return;
    }
    h = -1;
    const bool reopened = poll(
        [&] {
            h = lib.openDeviceInstance("Quillon", static_cast<uint32_t>(instance));
            return h != -1;
        },
        kKernelTimeout);
    if (!checks.check(reopened, name + format("replug: open instance %d again", instance),
                      format("QUIL_OpenDeviceInstance -> %d", h))) {
        return;
    }
    checkWriteRead(checks, lib, h, bridge, name + "replug: ");
    const int32_t otherAfter =
        lib.openDeviceInstance("Quillon", static_cast<uint32_t>(otherInstance));
    checks.check(otherAfter == -1, name + "replug: no other instance",
                 format("QUIL_OpenDeviceInstance(%d) -> %d", otherInstance, otherAfter));
    checks.check(lib.closeDeviceInstance(h) == 0, name + "close", "QUIL_CloseDeviceInstance -> 0");
}

// One family from plugging its bridge in to unplugging it for good; the
// families before have left no bridge behind.
void checkFamily(Checks &checks, const Library &lib, Family &family, int instance) {
    const std::string name = family.name + " ";
    std::string plugError;
    const bool plugged = family.bridge->plug(plugError);
    checks.check(plugged, name + "bridge plugged in", plugged ? "plugged in" : plugError);
    const auto nodes = plugged ? e2e::waitForBridge(*family.bridge, family.identity.serial,
                                                    kBindTimeout, family.gpioLines != 0)
                               : std::nullopt;
    if (plugged && checks.check(nodes.has_value(), name + "bridge bound by " + family.driver,
                                nodes ? format("%s: i2c-%d, %s", nodes->device.c_str(),
                                               nodes->i2cBus, chipText(*nodes).c_str())
                                      : "no /dev/i2c-N and gpiochip appeared")) {
        for (const std::string &bus : e2e::i2cBuses()) {
            checks.note(bus);
        }
        const bool bridgeOk = checkBridge(checks, *nodes, family);
        checkBusList(checks, *nodes, family);
        if (bridgeOk) {
            checkLibrary(checks, lib, family, instance, *nodes, instance == 0);
        }
    }
    family.bridge->unplug();
    checks.check(family.bridge->waitUnplugged(kKernelTimeout), name + "unplugged for good",
                 "the kernel removed the bridge");
}

// ---------------------------------------------------------------------------
// i2c-tiny-usb units on one USB port, and a bus the engineer names.
//
// The bus of an i2c-tiny-usb hangs directly under the USB interface: a unit
// plugged into the port of another that has gone gets the freed bus number
// and the very same sysfs path (.../usb1/1-2/1-2:1.0/i2c-N). Only the USB
// serial and device number tell the units apart.

constexpr const char *kSymbolicName = "Quillon";
// Instances the checks try when they look for every instance that opens.
constexpr int kInstancesTried = 16;

// The serial QUIL_GetSerialId gives for the handle, or "(-1)".
std::string serialOf(const Library &lib, int32_t h) {
    char buffer[128] = {};
    if (lib.getSerialId(h, buffer, sizeof buffer) != 0) {
        return "(-1)";
    }
    return buffer;
}

// What QUIL_GetDeviceInfo says of the instance, or "(-1)".
std::string deviceInfo(const Library &lib, int instance) {
    char buffer[512] = {};
    if (lib.getDeviceInfo(kSymbolicName, static_cast<uint32_t>(instance), buffer, sizeof buffer) !=
        0) {
        return "(-1)";
    }
    return buffer;
}

void closeIfOpen(const Library &lib, int32_t h) {
    if (h != -1) {
        lib.closeDeviceInstance(h);
    }
}

// Writes the defaults on the handle; true when the write reached that unit's
// chip.
bool writeReaches(const Library &lib, int32_t h, const BridgeEmulator &unit, int32_t &result) {
    const unsigned before = unit.stats().writes;
    I2cTransfer w = record(kChip, kDefaults);
    result = lib.writeI2c(h, &w);
    return unit.stats().writes != before;
}

// Whether this process has the node open: /proc/self/fd shows "/dev/i2c-N",
// or "/dev/i2c-N (deleted)" once the kernel has removed it.
bool holdsNode(const std::string &node) {
    for (const std::string &fd : e2e::listDirectory("/proc/self/fd")) {
        char target[256] = {};
        const std::string link = "/proc/self/fd/" + fd;
        if (::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
            (node == target || node + " (deleted)" == target)) {
            return true;
        }
    }
    return false;
}

// Plugs a unit in and waits until i2c-tiny-usb has made its bus.
std::optional<e2e::BridgeNodes> plugUnit(Checks &checks, BridgeEmulator &unit,
                                         const std::string &serial, const std::string &name) {
    std::string error;
    if (!checks.check(unit.plug(error), name + serial + " plugged in",
                      error.empty() ? "plugged in" : error)) {
        return std::nullopt;
    }
    auto nodes = e2e::waitForBridge(unit, serial, kKernelTimeout, false);
    checks.check(nodes.has_value(), name + serial + " bound by i2c-tiny-usb",
                 nodes ? format("USB %s, i2c-%d", nodes->device.c_str(), nodes->i2cBus)
                       : "no /dev/i2c-N appeared");
    return nodes;
}

// What the library makes of the unit on the port, which took the place of
// the unit with `oldSerial` (instance `oldInstance`, -1 when it had none):
// the old serial and the old instance open nothing, and the unit opens by
// its serial and as exactly one instance, whose handles say its serial and
// reach its chip. Returns that instance, or -1.
int checkReplaced(Checks &checks, const Library &lib, const std::string &name,
                  const std::string &oldSerial, int oldInstance, const BridgeEmulator &unit,
                  const std::string &serial) {
    const int32_t byOldSerial = lib.openDeviceBySerialId(kSymbolicName, oldSerial.c_str());
    checks.check(
        byOldSerial == -1, name + oldSerial + "'s serial opens nothing",
        format("QUIL_OpenDeviceBySerialId(\"%s\") -> %d", oldSerial.c_str(), byOldSerial) +
            (byOldSerial == -1 ? "" : ", which says serial " + serialOf(lib, byOldSerial)));
    closeIfOpen(lib, byOldSerial);

    if (oldInstance < 0) {
        checks.note(name + oldSerial + " had no instance of its own; its instance is not checked");
    } else {
        const int32_t h = lib.openDeviceInstance(kSymbolicName, static_cast<uint32_t>(oldInstance));
        const std::string told =
            h == -1 ? std::string() : ", which says serial " + serialOf(lib, h);
        closeIfOpen(lib, h);
        const std::string info = deviceInfo(lib, oldInstance);
        checks.check(h == -1 && info == "(-1)",
                     name +
                         format("instance %d (%s's) opens nothing", oldInstance, oldSerial.c_str()),
                     format("QUIL_OpenDeviceInstance -> %d%s; QUIL_GetDeviceInfo -> %s", h,
                            told.c_str(), info.c_str()));
    }

    const int32_t bySerial = lib.openDeviceBySerialId(kSymbolicName, serial.c_str());
    int32_t written = -1;
    const bool reached = bySerial != -1 && writeReaches(lib, bySerial, unit, written);
    const std::string told = bySerial == -1 ? std::string("-") : serialOf(lib, bySerial);
    closeIfOpen(lib, bySerial);
    checks.check(bySerial != -1 && told == serial && reached && written == 8,
                 name + serial + " opens by its serial",
                 format("QUIL_OpenDeviceBySerialId(\"%s\") -> %d, QUIL_GetSerialId -> %s, "
                        "QUIL_WriteI2c -> %d %s",
                        serial.c_str(), bySerial, told.c_str(), written,
                        reached ? "on its chip" : "not on its chip"));

    int found = -1;
    int opened = 0;
    std::string seen;
    for (int i = 0; i < kInstancesTried; ++i) {
        const int32_t h = lib.openDeviceInstance(kSymbolicName, static_cast<uint32_t>(i));
        if (h == -1) {
            continue;
        }
        ++opened;
        int32_t result = -1;
        const bool reachesUnit = writeReaches(lib, h, unit, result);
        const std::string says = serialOf(lib, h);
        lib.closeDeviceInstance(h);
        seen += format(" %d (serial %s%s)", i, says.c_str(),
                       reachesUnit ? "" : ", does not reach the unit on the port");
        if (says == serial && reachesUnit) {
            found = i;
        }
    }
    checks.check(opened == 1 && found != -1, name + serial + " opens as one instance, its own",
                 opened == 0 ? format("no instance 0-%d opens", kInstancesTried - 1)
                             : "instances that open:" + seen);
    return opened == 1 ? found : -1;
}

// A unit swapped for another of the same kind on the same port, first with
// a handle open (a bench program calls Detect every 100 ms), then with every
// handle closed after the library's last scan saw the unit that leaves.
void checkSwap(Checks &checks, const Library &lib, BridgeEmulator &first, BridgeEmulator &second,
               int firstInstance) {
    const std::string open = "i2c-tiny-usb swap (handle open): ";
    const auto before = plugUnit(checks, first, kFirstUnit, open);
    if (!before) {
        first.unplug();
        first.waitUnplugged(kKernelTimeout);
        return;
    }
    const int32_t h = lib.openDeviceInstance(kSymbolicName, static_cast<uint32_t>(firstInstance));
    const std::string firstTold = serialOf(lib, h);
    if (!checks.check(h != -1 && firstTold == kFirstUnit,
                      open + format("instance %d opens %s", firstInstance, kFirstUnit),
                      format("QUIL_OpenDeviceInstance -> %d, QUIL_GetSerialId -> %s", h,
                             firstTold.c_str()))) {
        closeIfOpen(lib, h);
        first.unplug();
        first.waitUnplugged(kKernelTimeout);
        return;
    }
    first.unplug();
    const bool noticed = poll([&] { return (lib.detectDevice(h) & 0xFFFF) == 0; }, kKernelTimeout);
    const bool removed = first.waitUnplugged(kKernelTimeout);
    checks.check(noticed && removed, open + kFirstUnit + " unplugged",
                 format("QUIL_DetectDevice %s; the kernel %s", noticed ? "-> 0" : "stays nonzero",
                        removed ? "removed the unit" : "did not remove the unit"));
    const auto after = removed ? plugUnit(checks, second, kSecondUnit, open) : std::nullopt;
    int secondInstance = -1;
    if (after) {
        checks.check(after->device == before->device, open + kSecondUnit + " on the same USB port",
                     format("USB %s, i2c-%d (%s was USB %s, i2c-%d)", after->device.c_str(),
                            after->i2cBus, kFirstUnit, before->device.c_str(), before->i2cBus));
        // The handle opened on T1 must never reach T2.
        int32_t written = -1;
        const bool reached = writeReaches(lib, h, second, written);
        const int32_t detected = lib.detectDevice(h);
        const std::string told = serialOf(lib, h);
        checks.check(!reached && written == -1 && (detected & 0xFFFF) == 0 &&
                         (told == kFirstUnit || told == "(-1)"),
                     open + kFirstUnit + "'s handle does not reach " + kSecondUnit,
                     format("QUIL_WriteI2c -> %d%s, QUIL_DetectDevice -> 0x%X, "
                            "QUIL_GetSerialId -> %s",
                            written, reached ? format(" on %s's chip", kSecondUnit).c_str() : "",
                            static_cast<unsigned>(detected), told.c_str()));
        secondInstance =
            checkReplaced(checks, lib, open, kFirstUnit, firstInstance, second, kSecondUnit);
    }
    const int32_t closed = lib.closeDeviceInstance(h);
    checks.check(closed == 0, open + "close " + kFirstUnit + "'s handle",
                 format("QUIL_CloseDeviceInstance -> %d", closed));
    second.unplug();
    if (!checks.check(second.waitUnplugged(kKernelTimeout),
                      std::string("i2c-tiny-usb swap (handles closed): ") + kSecondUnit +
                          " unplugged",
                      "the kernel removed the unit") ||
        !after) {
        return;
    }

    const std::string idle = "i2c-tiny-usb swap (handles closed): ";
    if (plugUnit(checks, first, kFirstUnit, idle)) {
        const int instance =
            checkReplaced(checks, lib, idle, kSecondUnit, secondInstance, first, kFirstUnit);
        checks.check(instance == firstInstance,
                     idle + format("%s is instance %d again", kFirstUnit, firstInstance),
                     format("%s opens as instance %d", kFirstUnit, instance));
    }
    first.unplug();
    checks.check(first.waitUnplugged(kKernelTimeout), idle + kFirstUnit + " unplugged",
                 "the kernel removed the unit");
}

// Unplug while a handle is open and the program makes no call (a bench
// program showing a message box): the library must notice the removal by
// itself and close the node, or the kernel's removal of the adapter waits,
// and with it the USB hub worker, so that no other USB device enumerates.
void checkUnplugWithoutCalls(Checks &checks, const Library &lib, BridgeEmulator &first,
                             BridgeEmulator &other, int firstInstance) {
    const std::string name = "i2c-tiny-usb unplug without calls: ";
    const auto nodes = plugUnit(checks, first, kFirstUnit, name);
    const int32_t h =
        nodes ? lib.openDeviceInstance(kSymbolicName, static_cast<uint32_t>(firstInstance)) : -1;
    const std::string node = nodes ? format("/dev/i2c-%d", nodes->i2cBus) : std::string();
    if (!nodes || !checks.check(h != -1 && holdsNode(node), name + "the handle holds the node",
                                format("QUIL_OpenDeviceInstance(%d) -> %d, %s %s", firstInstance, h,
                                       node.c_str(), holdsNode(node) ? "open" : "not open"))) {
        closeIfOpen(lib, h);
        first.unplug();
        first.waitUnplugged(kKernelTimeout);
        return;
    }

    // No library call from here until the checks below say so.
    const std::string adapter = format("/sys/bus/i2c/devices/i2c-%d", nodes->i2cBus);
    first.unplug();
    const bool busGone = poll([&] { return !exists(adapter); }, kKernelTimeout, 1ms);
    const auto goneAt = std::chrono::steady_clock::now();
    const bool released = poll([&] { return !holdsNode(node); }, 2s, 1ms);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - goneAt);
    checks.check(busGone && released && waited <= kReleaseLimit,
                 name + format("the library closes the node within %lld ms",
                               static_cast<long long>(kReleaseLimit.count())),
                 !busGone   ? adapter + " did not leave sysfs"
                 : released ? format("%s closed %lld ms after the bus left sysfs", node.c_str(),
                                     static_cast<long long>(waited.count()))
                            : format("%s still open %lld ms after the bus left sysfs", node.c_str(),
                                     static_cast<long long>(waited.count())));

    // The hub worker is free: another USB device enumerates, and the unit's
    // removal completes.
    std::string error;
    const bool otherPlugged = other.plug(error);
    const auto otherNodes = otherPlugged
                                ? e2e::waitForBridge(other, kOtherUnit, kEnumerateTimeout, false)
                                : std::nullopt;
    checks.check(otherNodes.has_value(), name + "another USB device enumerates meanwhile",
                 !otherPlugged ? error
                 : otherNodes
                     ? format("%s on USB %s, i2c-%d", kOtherUnit, otherNodes->device.c_str(),
                              otherNodes->i2cBus)
                     : format("%s did not enumerate within %lld s: the USB hub worker "
                              "is blocked",
                              kOtherUnit, static_cast<long long>(kEnumerateTimeout.count())));
    const bool removed = first.waitUnplugged(kReleaseLimit + 1s);
    checks.check(removed, name + "the kernel removed the unit without a call",
                 removed ? "its USB device has gone"
                         : "its USB device is still there: the kernel waits for the node");

    // The handle stays allocated and fails cleanly.
    I2cTransfer w = record(kChip, kDefaults);
    const int32_t written = lib.writeI2c(h, &w);
    const int32_t detected = lib.detectDevice(h);
    const int32_t closed = lib.closeDeviceInstance(h);
    checks.check(written == -1 && (detected & 0xFFFF) == 0 && closed == 0,
                 name + "the handle fails cleanly, then closes",
                 format("QUIL_WriteI2c -> %d, QUIL_DetectDevice -> 0x%X, "
                        "QUIL_CloseDeviceInstance -> %d",
                        written, static_cast<unsigned>(detected), closed));

    other.unplug();
    first.unplug();
    const bool gone = other.waitUnplugged(kKernelTimeout) && first.waitUnplugged(kKernelTimeout);
    checks.check(gone, name + "units unplugged for good", "the kernel removed both");
}

// A bus named in QUILLON_BUSES that cannot do plain I2C (I2C_FUNC_I2C
// missing): the motherboard SMBus of qemu's PIIX4. quillon-list lists it as
// named, and a library started with the setting refuses to open it and
// tells why through QUIL_ReadDebugBuffer(-1).
void checkNamedBus(Checks &checks) {
    const std::string name = "named bus: ";
    int bus = -1;
    for (const std::string &entry : e2e::i2cBuses()) {
        int number = -1;
        if (bus < 0 && entry.find("PIIX4") != std::string::npos &&
            std::sscanf(entry.c_str(), "i2c-%d", &number) == 1) {
            bus = number;
        }
    }
    if (!checks.check(bus >= 0, name + "PIIX4 SMBus present",
                      bus >= 0 ? format("i2c-%d", bus) : "no PIIX4 bus")) {
        return;
    }
    const std::string named = format("/dev/i2c-%d", bus);
    const std::string setting = "QUILLON_BUSES=" + named;

    const ProgramRun run = runProgram({kListProgram}, kKernelTimeout, {setting});
    checks.note(format("--- %s %s", setting.c_str(), kListProgram));
    for (const std::string &line : linesOf(run.output)) {
        checks.note(line);
    }
    checks.note("---");
    const std::string listed = lineWith(busSection(linesOf(run.output), bus), {"named in"});
    checks.check(run.error.empty() && !listed.empty(), name + "quillon-list lists it as named",
                 !run.error.empty() ? run.error
                 : listed.empty()   ? format("no \"named in\" line under i2c-%d", bus)
                                    : trimmed(listed));

    ::setenv("QUILLON_BUSES", named.c_str(), 1);
    Library lib;
    const std::string error = lib.load(kNamedLibraryPath);
    if (checks.check(error.empty(), name + "library loads with " + setting,
                     error.empty() ? kNamedLibraryPath : error)) {
        checks.note(name + "QUIL_GetDeviceInfo(0) -> " + deviceInfo(lib, 0));
        const int32_t h = lib.openDeviceInstance(kSymbolicName, 0);
        char buffer[1024] = {};
        const int32_t read = lib.readDebugBuffer(-1, buffer, sizeof buffer);
        closeIfOpen(lib, h);
        checks.check(h == -1, name + "Open refuses it",
                     format("QUIL_OpenDeviceInstance(0) -> %d", h));
        const std::string reason = buffer;
        const bool explains = read == 0 &&
                              reason.find(format("i2c-%d", bus)) != std::string::npos &&
                              (reason.find("I2C_FUNC_I2C") != std::string::npos ||
                               reason.find("plain I2C") != std::string::npos);
        checks.check(explains, name + "QUIL_ReadDebugBuffer(-1) gives the reason",
                     format("-> %d, \"%s\"", read, reason.c_str()));
    }
    ::unsetenv("QUILLON_BUSES");
}

// ---------------------------------------------------------------------------
// The HID bridges without their kernel drivers (the boot with
// quillon.e2e.hidraw): hid-generic binds them, and the library drives them
// itself through /dev/hidrawN. Then their drivers are loaded, and the same
// bridges are driven through i2c-dev, never both ways.

constexpr const char *kGenericModule = "/lib/modules/quillon-e2e/hid-generic.ko";
constexpr const char *kDriverModules[] = {"/lib/modules/quillon-e2e/hid-cp2112.ko",
                                          "/lib/modules/quillon-e2e/hid-mcp2221.ko",
                                          "/lib/modules/quillon-e2e/hid-ft260.ko"};
// The serial of the FT260 that takes the first one's place on its port.
constexpr const char *kSwappedFt260 = "E2E0004";

// HID reports one 8-byte register read costs each family: through hidraw,
// then through its kernel driver.
struct ReportCount {
    int hidraw = -1;
    int kernel = -1;
};

// The lines quillon-list prints about a node: its heading ("hidraw2  "...")
// and the indented lines under it, up to the next blank line.
std::vector<std::string> nodeSection(const std::vector<std::string> &lines,
                                     const std::string &node) {
    return sectionOf(lines, node + "  \"");
}

// quillon-list, printed, and the section of `node` in it.
std::vector<std::string> listSection(Checks &checks, const std::string &node, int &status) {
    const ProgramRun run = runProgram({kListProgram}, kKernelTimeout);
    checks.note(format("--- %s", kListProgram));
    for (const std::string &line : linesOf(run.output)) {
        checks.note(line);
    }
    checks.note("---");
    status = run.error.empty() ? run.exitStatus : -1;
    return nodeSection(linesOf(run.output), node);
}

int reportsPerRead(const Library &lib, int32_t h, const BridgeEmulator &bridge) {
    const unsigned before = bridge.stats().reports;
    I2cTransfer r = record(kChip, std::vector<uint8_t>(8, 0));
    if (lib.readI2c(h, &r) != 8) {
        return -1;
    }
    return static_cast<int>(bridge.stats().reports - before);
}

// The bridge goes while a read waits for its answer: the read must come back
// failed at once, not after the protocol's timeout, and the node let go of.
void unplugDuringRead(Checks &checks, const Library &lib, int32_t h, BridgeEmulator &bridge,
                      const std::string &node, const std::string &name) {
    bridge.silent = true;
    std::atomic<int32_t> result{0};
    std::chrono::steady_clock::time_point ended;
    std::thread call([&] {
        I2cTransfer r = record(kChip, std::vector<uint8_t>(8, 0));
        result = lib.readI2c(h, &r);
        ended = std::chrono::steady_clock::now();
    });
    std::this_thread::sleep_for(150ms); // the read waits for an answer meanwhile
    const auto unplugged = std::chrono::steady_clock::now();
    bridge.unplug();
    call.join();
    bridge.silent = false;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ended - unplugged);
    checks.check(result == -1 && took < 500ms,
                 name + "unplug during a read: the read fails at once",
                 format("QUIL_ReadI2c -> %d, %lld ms after the unplug", result.load(),
                        static_cast<long long>(took.count())));
    const bool letGo = poll([&] { return !holdsNode(node); }, kReleaseLimit);
    checks.check(letGo, name + "unplug during a read: node let go of",
                 letGo ? node + " is closed" : node + " is still open");
}

// The bridge goes while the program makes no call: the library must let go
// of the node by itself within 100 ms of its leaving sysfs.
void unplugWithoutCalls(Checks &checks, BridgeEmulator &bridge, const std::string &node,
                        const std::string &name) {
    const std::string entry = "/sys/class/hidraw/" + node.substr(5);
    bridge.unplug();
    const bool gone = poll([&] { return !exists(entry); }, kKernelTimeout, 1ms);
    const bool letGo = gone && poll([&] { return !holdsNode(node); }, kReleaseLimit, 1ms);
    checks.check(gone && letGo, name + "unplug without calls: node let go of",
                 !gone   ? entry + " is still there"
                 : letGo ? node + " closed within 100 ms of leaving sysfs"
                         : node + " is still open 100 ms after leaving sysfs");
}

// One family through its hidraw node, from plugging it in to unplugging it.
void checkHidrawFamily(Checks &checks, const Library &lib, Family &family, int instance,
                       ReportCount &count) {
    BridgeEmulator &bridge = *family.bridge;
    const std::string name = family.name + " hidraw: ";
    std::string plugError;
    const bool plugged = bridge.plug(plugError);
    if (!checks.check(plugged, name + "bridge plugged in",
                      plugError.empty() ? "plugged in" : plugError)) {
        return;
    }
    const auto hid = e2e::waitForHidraw(family.identity.serial, kBindTimeout);
    if (!hid || hid->driver != "hid-generic" || hid->i2cBus >= 0) {
        bridge.unplug();
        bridge.waitUnplugged(kKernelTimeout);
    }
    if (!checks.check(
            hid && hid->driver == "hid-generic" && hid->i2cBus < 0,
            name + "hid-generic binds, no I2C bus",
            hid ? format("%s, driver %s, %s", hid->node.c_str(), hid->driver.c_str(),
                         hid->i2cBus < 0 ? "no I2C bus" : format("i2c-%d", hid->i2cBus).c_str())
                : "no hidraw node appeared")) {
        return;
    }
    const std::string node = "/dev/" + hid->node;

    int status = -1;
    const auto section = listSection(checks, hid->node, status);
    // quillon-list numbers the bridges plugged in now: this one alone.
    const std::string listed = lineWith(section, {"bench bridge, instance 0"});
    const std::string way =
        lineWith(section, {"driven through " + node + " by this library: no I2C adapter"});
    checks.check(status == 0 && !listed.empty() && !way.empty(),
                 name + "quillon-list lists it, driven through " + node,
                 format("status %d; ", status) + (way.empty() ? "no line says so" : trimmed(way)));

    int32_t h = lib.openDeviceInstance(kSymbolicName, static_cast<uint32_t>(instance));
    if (!checks.check(h != -1 && holdsNode(node), name + format("open instance %d", instance),
                      format("QUIL_OpenDeviceInstance -> %d, %s %s", h, node.c_str(),
                             holdsNode(node) ? "open" : "not open"))) {
        return;
    }
    checks.check(serialOf(lib, h) == family.identity.serial, name + "serial",
                 "QUIL_GetSerialId -> " + serialOf(lib, h));
    const int32_t detected = lib.detectDevice(h);
    checks.check((detected & 0xFFFF) != 0, name + "detect while attached",
                 format("QUIL_DetectDevice -> 0x%X", static_cast<unsigned>(detected)));
    checkWriteRead(checks, lib, h, bridge, name);
    checkMissingAcknowledge(checks, lib, h, bridge, name);
    checkPorts(checks, lib, h, family);
    count.hidraw = reportsPerRead(lib, h, bridge);
    checks.check(count.hidraw > 0, name + "HID reports per 8-byte register read",
                 format("%d", count.hidraw));

    if (family.name == "FT260") {
        unplugWithoutCalls(checks, bridge, node, name);
    } else {
        unplugDuringRead(checks, lib, h, bridge, node, name);
    }
    checks.check(bridge.waitUnplugged(kKernelTimeout), name + "unplug: kernel removed the bridge",
                 "removed");
    const int32_t detectedAfter = lib.detectDevice(h);
    const int32_t closed = lib.closeDeviceInstance(h);
    checks.check((detectedAfter & 0xFFFF) == 0 && closed == 0, name + "unplug: detect 0, close",
                 format("QUIL_DetectDevice -> 0x%X, QUIL_CloseDeviceInstance -> %d",
                        static_cast<unsigned>(detectedAfter), closed));
    const int32_t away = lib.openDeviceInstance(kSymbolicName, static_cast<uint32_t>(instance));
    checks.check(away == -1, name + format("unplug: instance %d does not open", instance),
                 format("QUIL_OpenDeviceInstance -> %d", away));
    closeIfOpen(lib, away);

    if (family.name == "FT260") {
        // Another unit with another serial on the same USB port.
        e2e::Ft260Emulator other(
            e2e::BridgeIdentity{"Quillon emulated FT260 bridge", "", kSwappedFt260}, 0, false);
        const std::string swap = "FT260 hidraw swap: ";
        const bool otherPlugged = other.plug(plugError);
        if (!checks.check(otherPlugged, swap + "another unit on the port",
                          plugError.empty() ? "plugged in" : plugError)) {
            return;
        }
        const auto otherHid = e2e::waitForHidraw(kSwappedFt260, kBindTimeout);
        if (checks.check(otherHid.has_value(), swap + "its hidraw node",
                         otherHid ? otherHid->node : "none")) {
            const int32_t old =
                lib.openDeviceBySerialId(kSymbolicName, family.identity.serial.c_str());
            const int32_t oldInstance =
                lib.openDeviceInstance(kSymbolicName, static_cast<uint32_t>(instance));
            checks.check(old == -1 && oldInstance == -1, swap + "the old unit opens nothing",
                         format("by serial -> %d, instance %d -> %d", old, instance, oldInstance));
            closeIfOpen(lib, old);
            closeIfOpen(lib, oldInstance);
            const int32_t h2 = lib.openDeviceBySerialId(kSymbolicName, kSwappedFt260);
            int32_t written = 0;
            const bool reaches = h2 != -1 && writeReaches(lib, h2, other, written);
            checks.check(
                reaches && written == 8 && serialOf(lib, h2) == kSwappedFt260,
                swap + "the new unit opens by its serial",
                format("-> %d, serial %s, write -> %d", h2, serialOf(lib, h2).c_str(), written));
            closeIfOpen(lib, h2);
        }
        other.unplug();
        checks.check(other.waitUnplugged(kKernelTimeout), swap + "unplugged", "removed");
        return;
    }

    // Plugged in again: the same instance opens it.
    const bool replugged = bridge.plug(plugError);
    if (!checks.check(replugged, name + "replug", plugError.empty() ? "plugged in" : plugError)) {
        return;
    }
    const auto back = e2e::waitForHidraw(family.identity.serial, kBindTimeout);
    h = -1;
    const bool reopened =
        back && poll(
                    [&] {
                        h = lib.openDeviceInstance(kSymbolicName, static_cast<uint32_t>(instance));
                        return h != -1;
                    },
                    kKernelTimeout);
    if (checks.check(reopened, name + format("replug: open instance %d again", instance),
                     format("QUIL_OpenDeviceInstance -> %d", h))) {
        checkWriteRead(checks, lib, h, bridge, name + "replug: ");
        closeIfOpen(lib, h);
    }
    bridge.unplug();
    checks.check(bridge.waitUnplugged(kKernelTimeout), name + "unplugged for good", "removed");
}

// The drivers loaded: the same bridges through i2c-dev, and their hidraw
// nodes left alone.
void checkKernelWay(Checks &checks, const Library &lib, Family &family, int instance,
                    ReportCount &count) {
    BridgeEmulator &bridge = *family.bridge;
    const std::string name = family.name + " with " + family.driver + ": ";
    std::string plugError;
    const bool plugged = bridge.plug(plugError);
    if (!checks.check(plugged, name + "bridge plugged in",
                      plugError.empty() ? "plugged in" : plugError)) {
        return;
    }
    const auto nodes =
        e2e::waitForBridge(bridge, family.identity.serial, kBindTimeout, family.gpioLines != 0);
    // hid-mcp2221 gives its bridge no hidraw node; the others keep one.
    const auto hid = e2e::waitForHidraw(family.identity.serial, 0ms);
    if (!checks.check(
            nodes && (!hid || hid->driver == family.driver),
            name + "the driver binds and makes a bus",
            nodes ? format("i2c-%d, %s", nodes->i2cBus,
                           hid ? (hid->node + ", driver " + hid->driver).c_str() : "no hidraw node")
                  : "no bus")) {
        bridge.unplug();
        bridge.waitUnplugged(kKernelTimeout);
        return;
    }
    const std::string i2cNode = format("/dev/i2c-%d", nodes->i2cBus);
    const std::string hidNode = hid ? "/dev/" + hid->node : "(no hidraw node)";
    int status = -1;
    const auto list = listSection(checks, format("i2c-%d", nodes->i2cBus), status);
    const std::string way =
        hid ? lineWith(list, {"driven through i2c-dev", hidNode + " is not used"})
            : lineWith(list, {"bench bridge, instance 0"});
    checks.check(status == 0 && !way.empty(), name + "quillon-list: driven through i2c-dev",
                 way.empty() ? "no line says so" : trimmed(way));

    int32_t h = -1;
    const bool opened = poll(
        [&] {
            h = lib.openDeviceInstance(kSymbolicName, static_cast<uint32_t>(instance));
            return h != -1;
        },
        kKernelTimeout);
    const bool oneWay = opened && holdsNode(i2cNode) && !holdsNode(hidNode);
    checks.check(oneWay, name + format("instance %d opens %s only", instance, i2cNode.c_str()),
                 format("QUIL_OpenDeviceInstance -> %d, %s %s, %s %s", h, i2cNode.c_str(),
                        holdsNode(i2cNode) ? "open" : "not open", hidNode.c_str(),
                        holdsNode(hidNode) ? "open" : "not open"));
    if (opened) {
        checkWriteRead(checks, lib, h, bridge, name);
        count.kernel = reportsPerRead(lib, h, bridge);
        checks.check(count.kernel > 0, name + "HID reports per 8-byte register read",
                     format("%d", count.kernel));
        checks.check(!holdsNode(hidNode), name + "never both ways",
                     hidNode + (holdsNode(hidNode) ? " open" : " not open"));
        closeIfOpen(lib, h);
    }
    bridge.unplug();
    checks.check(bridge.waitUnplugged(kKernelTimeout), name + "unplugged for good", "removed");
}

// The kernel hands a device that one of its HID drivers is built for (the
// CP2112's hid-cp2112, in Debian's kernel) to no other driver, not even
// hid-generic while that driver is not loaded: the HID core's
// ignore_special_drivers lets hid-generic take it, as on a kernel built
// without the driver.
bool ignoreSpecialDrivers(bool ignore) {
    const int fd = ::open("/sys/module/hid/parameters/ignore_special_drivers", O_WRONLY);
    const bool ok = fd >= 0 && ::write(fd, ignore ? "1" : "0", 1) == 1;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

void checkHidrawBoot(Checks &checks, const Library &lib, std::vector<Family> &list) {
    const std::string generic = e2e::loadModule(kGenericModule, "");
    if (!checks.check(generic.empty() && ignoreSpecialDrivers(true),
                      "hidraw boot: hid-generic takes every bridge, bridge drivers not loaded",
                      generic.empty() ? "hid-generic loaded, hid.ignore_special_drivers=1"
                                      : generic)) {
        return;
    }
    std::vector<ReportCount> counts(3);
    for (int i = 0; i < 3; ++i) {
        checkHidrawFamily(checks, lib, list[static_cast<std::size_t>(i)], i,
                          counts[static_cast<std::size_t>(i)]);
    }
    checks.check(ignoreSpecialDrivers(false), "drivers loaded: hid.ignore_special_drivers=0",
                 "each bridge goes to its own driver");
    for (const char *module : kDriverModules) {
        const std::string error = e2e::loadModule(module, "");
        checks.check(error.empty(), std::string("drivers loaded: ") + module,
                     error.empty() ? "loaded" : error);
    }
    for (int i = 0; i < 3; ++i) {
        checkKernelWay(checks, lib, list[static_cast<std::size_t>(i)], i,
                       counts[static_cast<std::size_t>(i)]);
    }
    for (int i = 0; i < 3; ++i) {
        const ReportCount &c = counts[static_cast<std::size_t>(i)];
        checks.check(c.hidraw > 0 && c.kernel > 0 && c.hidraw <= c.kernel,
                     list[static_cast<std::size_t>(i)].name +
                         ": HID reports per register read, hidraw no more than the driver",
                     format("hidraw %d, kernel driver %d", c.hidraw, c.kernel));
    }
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
    // The boot without the HID bridges' drivers (run_e2e.sh --hidraw).
    const bool hidrawBoot =
        e2e::kernelCommandLine().find("quillon.e2e.hidraw") != std::string::npos;
    utsname un{};
    ::uname(&un);
    std::printf("E2E start: kernel %s\n", un.release);

    Checks checks;
    const std::string modules = e2e::loadModuleList(kModuleList);
    if (checks.check(modules.empty(), "kernel modules", modules.empty() ? "loaded" : modules)) {
        Library lib;
        const std::string error = lib.load(kLibraryPath);
        if (hidrawBoot) {
            if (checks.check(error.empty(), "library loads",
                             error.empty() ? kLibraryPath : error)) {
                std::vector<Family> list = families(verbose);
                // The library reads the levels of the MCP2221's lines itself.
                list[1].gpioReadBack = true;
                checkHidrawBoot(checks, lib, list);
            }
        } else if (checks.check(error.empty(), "library loads",
                                error.empty() ? kLibraryPath : error)) {
            std::vector<Family> list = families(verbose);
            for (std::size_t i = 0; i < list.size(); ++i) {
                checkFamily(checks, lib, list[i], static_cast<int>(i));
            }
            // The i2c-tiny-usb family came last.
            BridgeEmulator &first = *list.back().bridge;
            const int firstInstance = static_cast<int>(list.size()) - 1;
            e2e::TinyUsbEmulator second(tinyUsbIdentity(kSecondUnit), kTinyPort, verbose);
            e2e::TinyUsbEmulator other(tinyUsbIdentity(kOtherUnit), kOtherPort, verbose);
            checkSwap(checks, lib, first, second, firstInstance);
            checkUnplugWithoutCalls(checks, lib, first, other, firstInstance);
        }
        if (!hidrawBoot) {
            checkNamedBus(checks);
        }
    }

    if (checks.failures() != 0) {
        std::printf("--- kernel log\n");
        for (const std::string &line : e2e::kernelLog({"hid", "cp2112", "mcp2221", "ft260", "tiny",
                                                       "usb", "vhci", "i2c", "gpio", "uhid"})) {
            std::printf("%s\n", line.c_str());
        }
    }
    std::printf("E2E %s\n", checks.failures() == 0 ? "PASS" : "FAIL");
    e2e::powerOff(checks.failures() == 0 ? 0 : 1);
}
