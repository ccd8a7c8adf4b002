/*
 * Builds the human-readable report of the machine's I2C buses and returns it in a BusList with a
 * count of bench bridges the user may open. busList scans once with scanBuses and walks every bus,
 * with helpers adding each bus's access and permission advice, GPIO, transfer limits and named-bus
 * entries. USB bridges that have no bus are gathered first and appended at the end of either
 * branch.
 */
#include "bus_list.h"

#include "buses.h"
#include "gpio.h"
#include "permissions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <unistd.h>

namespace quillon_linux {

namespace {

// Checks read and write access to the node. `bridge` decides whether permission advice is added;
// `named` picks the advice for named buses. ENOENT gets a hint that depends on whether the node is
// a hidraw or an i2c-dev node.
std::string accessText(System &system, const std::string &node, bool bridge, bool named = false) {
    if (system.access(node, R_OK | W_OK) == 0) {
        return node + ": you may open it" + (bridge ? "" : " (the library never does)");
    }
    // errno is saved at once because building the strings and calling the advice helpers may
    // change it.
    const int error = errno;
    std::string text = node + ": you may not open it (" + std::strerror(error) + ")";
    if (bridge && (error == EACCES || error == EPERM)) {
        text +=
            " " + (named ? namedBusPermissionAdvice(system, node) : permissionAdvice(system, node));
    } else if (error == ENOENT && node.rfind("/dev/hidraw", 0) == 0) {
        text += ": is /dev a devtmpfs?";
    } else if (error == ENOENT) {
        text += ": the i2c-dev module makes these nodes (`sudo modprobe i2c-dev`)";
    }
    return text;
}

std::string gpioText(System &system, const Bus &bus) {
    // A HID-family bridge reached through its hidraw node drives GPIO through HID reports, so the
    // line count comes from its family, not from a gpiochip.
    if (bus.hidFamily && !bus.hidraw.empty()) {
        const unsigned lines = bus.hidFamily->gpioLines;
        if (lines == 0) {
            return "GPIO: none driven (the port commands do nothing on this bridge)";
        }
        // For example, gpioLines 4 gives "GPIO: 4 lines through the bridge's HID reports (port
        // bits 0-3)".
        return "GPIO: " + std::to_string(lines) +
               " lines through the bridge's HID reports (port "
               "bits 0-" +
               std::to_string(lines - 1) + ")";
    }
    if (bus.gpioChip.empty()) {
        return "GPIO: none (the port commands do nothing on this bridge)";
    }
    const std::string node = "/dev/" + bus.gpioChip;
    std::string text = "GPIO: " + bus.gpioChip;
    // The chip is opened only to ask for its info. If the open or ioctl fails, the text keeps just
    // the chip name and still goes on to the access check.
    const int fd = system.open(node, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        gpiochip_info info;
        std::memset(&info, 0, sizeof info);
        if (system.ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0) {
            // The label is forced to end in a zero byte so that std::string cannot read past the
            // kernel's fixed buffer.
            info.label[sizeof info.label - 1] = '\0';
            // Only the first kPortBits lines map to port bits. A chip with 0 lines gets no range,
            // which also avoids printing "0--1".
            const unsigned used = info.lines < kPortBits ? info.lines : kPortBits;
            text += " \"" + std::string(info.label) + "\", " + std::to_string(info.lines) +
                    " lines" +
                    (used == 0 ? std::string() : " (port bits 0-" + std::to_string(used - 1) + ")");
        }
        system.close(fd);
    }
    if (system.access(node, R_OK | W_OK) == 0) {
        return text + "; you may open " + node;
    }
    // errno is taken straight after the failed access, before any string building.
    const int error = errno;
    return text + "; you may not open " + node + " (" + std::strerror(error) + ")" +
           (error == EACCES || error == EPERM ? " " + permissionAdvice(system, node)
                                              : std::string());
}

// Expects bridge.driver to be set, since it is dereferenced. Bound driver names are joined with ",
// ", for example "usbhid, foo".
std::string withoutBusText(const BridgeWithoutBus &bridge) {
    const BridgeDriver &driver = *bridge.driver;
    std::string text = "USB " + bridge.vendor + ":" + bridge.product + " (" +
                       std::string(driver.chip) + ") on port " + bridge.port +
                       (bridge.serial.empty() ? "" : ", serial \"" + bridge.serial + "\"") +
                       ", has no I2C bus: ";
    std::string bound;
    for (const std::string &name : bridge.boundDrivers) {
        bound += (bound.empty() ? "" : ", ") + name;
    }
    text += bound.empty()
                ? "no driver is bound to it"
                : "it is bound only to " + bound + ", not to " + std::string(driver.driver);
    return text + ". Load the bridge's driver with `sudo modprobe " + std::string(driver.module) +
           "` and plug it in again; `dmesg` shows why the driver did not take it";
}

// Every name in /etc/quillon/buses and QUILLON_BUSES, and what it names.
std::string namesText(const BusScan &scan) {
    // Returns nothing when no name was given and no problem was found, so the report gets no names
    // section.
    if (scan.named.names.empty() && scan.named.problem.empty()) {
        return {};
    }
    std::string text =
        "\nBuses named in " + std::string(kBusesFile) + " and " + kBusesVariable + ":\n";
    if (!scan.named.problem.empty()) {
        text += "    " + scan.named.problem + "\n";
    }
    for (const BusName &name : scan.named.names) {
        // A non-empty text means the name selected no bus. Otherwise the name is taken to have its
        // first match in scan.buses, because the found bus is dereferenced without a check against
        // end.
        const std::string unused = unusedNameText(name);
        if (!unused.empty()) {
            text += "    " + unused + "\n";
            continue;
        }
        const auto bus = std::find_if(scan.buses.begin(), scan.buses.end(), [&](const Bus &b) {
            return b.number == name.matches.front();
        });
        // The suffix has three cases. An empty namedIn means the bus is a bench bridge anyway. A
        // different where() means an earlier source named it first. A match adds nothing.
        text += "    \"" + name.text + "\" (" + name.where() + "): i2c-" +
                std::to_string(bus->number) + ", instance " + std::to_string(bus->instance) +
                (bus->namedIn.empty()           ? " (a bench bridge anyway)"
                 : bus->namedIn != name.where() ? " (named before, " + bus->namedIn + ")"
                                                : "") +
                "\n";
    }
    return text;
}

std::string limitsText(const Bus &bus) {
    // hidFamily is dereferenced only when hidraw is non-empty; otherwise the limits come from the
    // kernel driver.
    const std::string by = bus.hidraw.empty()
                               ? "driver " + bus.driver
                               : "the " + std::string(bus.hidFamily->chip) + "'s own reports";
    return by + ": up to " + std::to_string(bus.limits.write) + "-byte writes, " +
           std::to_string(bus.limits.read) + "-byte reads";
}

} // namespace

BusList busList(System &system) {
    const BusScan scan = scanBuses(system);
    BusList list;
    std::string &out = list.text;
    std::string unbound;
    // The bridges-without-bus section is built first so that both the no-bus branch and the main
    // branch can end with it.
    for (const BridgeWithoutBus &bridge : bridgesWithoutBus(system, scan)) {
        unbound += "    " + withoutBusText(bridge) + "\n";
    }
    if (!unbound.empty()) {
        unbound = "\nBridges without an I2C bus:\n" + unbound;
    }

    // With no buses the report only explains how a bridge gets one, and returns with usableBridges
    // still 0.
    if (scan.buses.empty()) {
        out += "No I2C buses on this machine.\n\n";
        if (!scan.i2cCore) {
            out += "The kernel has no I2C support loaded (/sys/bus/i2c does not exist). It "
                   "loads by itself when a bridge's driver needs it.\n";
        }
        out += "A USB-to-I2C bridge gets an I2C bus when it is plugged in and its kernel driver "
               "binds to it (hid-cp2112, hid-mcp2221, hid-ft260, i2c-tiny-usb, i2c-dln2, "
               "i2c-diolan-u2c, ...). Programs reach the bus through the i2c-dev module, which "
               "gives every bus a node /dev/i2c-N";
        out += scan.i2cDev ? ".\n"
                           : "; it is not loaded now: `sudo modprobe i2c-dev` loads it, and "
                             "`echo i2c-dev | sudo tee /etc/modules-load.d/i2c-dev.conf` at "
                             "every boot.\n";
        out += "Then run quillon-list again; `lsusb` and `dmesg` show whether the bridge was "
               "seen.\n";
        out += namesText(scan);
        out += unbound;
        return list;
    }

    out += "I2C buses on this machine:\n";
    if (!scan.i2cDev) {
        out += "(the i2c-dev module is not loaded, so no bus has a /dev/i2c-N node: "
               "`sudo modprobe i2c-dev`)\n";
    }
    for (const Bus &bus : scan.buses) {
        // A bus driven through hidraw is headed by its hidraw name, any other by i2c-N.
        out += "\n" + (bus.hidraw.empty() ? "i2c-" + std::to_string(bus.number) : bus.hidraw) +
               "  \"" + bus.name + "\"\n";
        // A bus that is not a bench bridge is still listed, with the reason and its access, but
        // gets no permission advice and is not counted.
        if (!bus.bridge) {
            out += "    not a bench bridge: " + bus.excludedBecause + "\n";
            out += "    " + accessText(system, bus.nodePath(), false) + "\n";
            continue;
        }
        out += bus.namedIn.empty() ? "    bench bridge, instance "
                                   : "    named in " + bus.namedIn + ", instance ";
        out += std::to_string(bus.instance) + ": " + bus.identity.describe();
        if (!bus.usbProduct.empty()) {
            out += ", \"" + bus.usbProduct + "\"";
        }
        out += "\n";
        if (!bus.namedIn.empty()) {
            // Its instance follows the bridges plugged in; its name does not.
            out += "    serial \"" + bus.identity.name +
                   "\": --serial opens this bus by its name, "
                   "whatever instance the bridges plugged in leave it\n";
        }
        if (!bus.way.empty()) {
            out += "    " + bus.way + "\n";
        }
        out += "    " + limitsText(bus) + "\n";
        out += "    " + gpioText(system, bus) + "\n";
        out += "    " + accessText(system, bus.nodePath(), true, !bus.namedIn.empty()) + "\n";
        // A bridge counts as usable only when its node passes the same read-write access test that
        // accessText reports.
        if (system.access(bus.nodePath(), R_OK | W_OK) == 0) {
            ++list.usableBridges;
        }
    }
    out += namesText(scan);
    out += unbound;
    if (!scan.hidraw.problem.empty()) {
        out += "\n" + scan.hidraw.problem + "\n";
    }

    out += "\n";
    // scan.bridges holds indexes into scan.buses, one per bench bridge.
    if (scan.bridges.empty()) {
        out += "No bench bridge: none of these buses is on a USB-to-I2C bridge. Is the bridge "
               "plugged in and its driver loaded (`lsusb`, `dmesg`)?\n";
        if (!scan.named.names.empty()) {
            out += "The buses named name none of them (see above).\n";
        }
    } else {
        out += std::to_string(scan.bridges.size()) + " bench bridge" +
               (scan.bridges.size() == 1 ? "" : "s") + ":";
        for (const std::size_t index : scan.bridges) {
            const Bus &bus = scan.buses[index];
            out += " instance " + std::to_string(bus.instance) + " = " +
                   (bus.hidraw.empty() ? "i2c-" + std::to_string(bus.number) : bus.hidraw) +
                   (bus.namedIn.empty() ? "" : " (named)") +
                   (index == scan.bridges.back() ? "" : ",");
        }
        out += "\n";
        // This line is written only when bridges exist but none of their nodes may be opened.
        if (list.usableBridges == 0) {
            out += "You may open none of them (see above).\n";
        }
    }
    return list;
}

} // namespace quillon_linux
