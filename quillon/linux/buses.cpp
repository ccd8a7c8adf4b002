#include "buses.h"
#include "paths.h"
#include "quillon_api.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>
#include <tuple>

namespace quillon_linux {

namespace {

std::string trimmed(const std::optional<std::string> &text) {
    if (!text) {
        return {};
    }
    const auto first = text->find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text->find_last_not_of(" \t\r\n");
    return text->substr(first, last - first + 1);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool contains(const std::string &text, const std::string &part) {
    return lower(text).find(part) != std::string::npos;
}

bool isHex(const std::string &text, std::size_t from, std::size_t count) {
    if (text.size() < from + count) {
        return false;
    }
    return std::all_of(text.begin() + static_cast<long>(from),
                       text.begin() + static_cast<long>(from + count),
                       [](unsigned char c) { return std::isxdigit(c) != 0; });
}

bool allDigits(const std::string &text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "i2c-<number>" and "gpiochip<number>" as the kernel writes them; nothing for
// anything else, however long (sysfs is read, not trusted).
std::optional<int> decimal(const std::string &text) {
    int value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (!allDigits(text) || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// "5-0070": the I2C device at address 0x70 of bus 5.
bool isI2cClientName(const std::string &name) {
    const auto dash = name.find('-');
    return dash != std::string::npos && dash > 0 && allDigits(name.substr(0, dash)) &&
           name.size() == dash + 5 && isHex(name, dash + 1, 4);
}

// "0003:10C4:EA90.0001": bus type, vendor, product and a sequence number.
bool isHidName(const std::string &name) {
    return name.size() == 19 && isHex(name, 0, 4) && name[4] == ':' && isHex(name, 5, 4) &&
           name[9] == ':' && isHex(name, 10, 4) && name[14] == '.' && isHex(name, 15, 4);
}

// "0000:00:1f.4": domain, bus, device and function.
bool isPciName(const std::string &name) {
    return name.size() == 12 && isHex(name, 0, 4) && name[4] == ':' && isHex(name, 5, 2) &&
           name[7] == ':' && isHex(name, 8, 2) && name[10] == '.' && isHex(name, 11, 1);
}

// "1-2:1.0": a USB interface (port path, configuration and interface number).
bool isUsbInterfaceName(const std::string &name) {
    const auto colon = name.find(':');
    return colon != std::string::npos && colon > 0 &&
           std::isdigit(static_cast<unsigned char>(name[0])) && name.find('-') < colon;
}

bool isUsbDevice(System &system, const std::string &dir) {
    return system.exists(dir + "/idVendor") && system.exists(dir + "/idProduct") &&
           (system.exists(dir + "/devpath") ||
            (system.exists(dir + "/busnum") && system.exists(dir + "/devnum")));
}

std::string linkName(System &system, const std::string &link) {
    const auto target = system.readLink(link);
    return target ? baseName(*target) : std::string();
}

std::string hidBusTypeName(const std::string &type) {
    static const std::map<std::string, std::string> names{
        {"0001", "PCI"},     {"0003", "USB"},         {"0005", "Bluetooth"},
        {"0006", "virtual"}, {"0018", "I2C"},         {"0019", "host"},
        {"001c", "SPI"},     {"001f", "Intel ISHTP"}, {"0020", "AMD SFH"},
    };
    const auto found = names.find(lower(type));
    return found == names.end() ? "bus type " + type : found->second + " (bus type " + type + ")";
}

// The parts of a sysfs path that stay the same when the device is plugged in
// again: interface numbers without the port, HID devices without their
// sequence number, other devices without an automatic instance number.
std::string stableComponent(const std::string &component) {
    if (isUsbInterfaceName(component)) {
        return "if" + component.substr(component.find(':') + 1);
    }
    if (isHidName(component)) {
        return lower(component.substr(0, 14));
    }
    if (component.rfind("i2c-", 0) == 0 && allDigits(component.substr(4))) {
        return "i2c";
    }
    if (isI2cClientName(component)) {
        return component.substr(component.find('-') + 1); // the address, not the bus number
    }
    std::string stable = component;
    if (stable.size() > 5 && stable.compare(stable.size() - 5, 5, ".auto") == 0) {
        stable.resize(stable.size() - 5);
    }
    const auto dot = stable.rfind('.');
    if (dot != std::string::npos && allDigits(stable.substr(dot + 1))) {
        stable.resize(dot);
    }
    return stable;
}

// The path from `top` down to the adapter's parent, made stable.
std::string functionPath(const std::string &top, const std::string &adapterPath) {
    std::string function;
    const std::string below = parentOf(adapterPath);
    if (below.size() <= top.size()) {
        return function;
    }
    std::string rest = below.substr(top.size() + 1);
    std::size_t start = 0;
    while (start <= rest.size()) {
        const auto slash = rest.find('/', start);
        const std::string part =
            rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        function += (function.empty() ? "" : "/") + stableComponent(part);
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return function;
}

// A channel of an I2C multiplexer hangs off its parent bus, beside the other
// channels; the multiplexer's device (mux_device) and its channel-K link tell
// which one it is: "/mux-0070/channel-1". Empty for any other bus.
std::string muxChannel(System &system, const std::string &adapterPath) {
    const auto mux = system.realPath(adapterPath + "/mux_device");
    if (!mux) {
        return {};
    }
    std::string channel = "?";
    for (const std::string &entry : system.listDirectory(*mux)) {
        if (entry.rfind("channel-", 0) == 0 &&
            system.realPath(*mux + "/" + entry).value_or("") == adapterPath) {
            channel = entry;
            break;
        }
    }
    return "/mux-" + stableComponent(baseName(*mux)) + "/" + channel;
}

// "1-2.3" -> {1, 2, 3}, so that port 1-10 sorts after port 1-9.
std::vector<long> portNumbers(const std::string &port) {
    std::vector<long> numbers;
    long value = -1;
    for (const char c : port) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
        } else if (value >= 0) {
            numbers.push_back(value);
            value = -1;
        }
    }
    if (value >= 0) {
        numbers.push_back(value);
    }
    return numbers;
}

std::map<std::string, std::string> ueventOf(System &system, const std::string &dir) {
    std::map<std::string, std::string> values;
    const std::string text = system.readFile(dir + "/uevent").value_or("");
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        start = end + 1;
    }
    return values;
}

// "0003:000010C4:0000EA90" -> the last four digits of a part.
std::string hidIdPart(const std::string &hidId, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = hidId.find(':', start);
        if (start == std::string::npos) {
            return {};
        }
        ++start;
    }
    const auto end = hidId.find(':', start);
    const std::string part = hidId.substr(start, end == std::string::npos ? end : end - start);
    return lower(part.size() > 4 ? part.substr(part.size() - 4) : part);
}

bool looksLikeGraphics(const std::string &name) {
    for (const char *mark : {"gmbus", "dpddc", "dp aux", "aux ", "ddc", "nvkm", "radeon", "amdgpu",
                             "i915", "nouveau", "nvidia", "dpmst", "hdmi", "edid"}) {
        if (contains(name, mark)) {
            return true;
        }
    }
    return false;
}

// A motherboard's SMBus host controller: a PCI device bound to one of the
// kernel's SMBus host drivers (i801_smbus, piix4_smbus, amd756_smbus,
// nForce2_smbus, vt596_smbus, ismt_smbus, ...). The bus's name says nothing:
// the CP2112 calls itself an "SMBus Bridge", i2c-stub an "SMBus stub driver".
bool isSmbusHost(const std::string &pciDevice, const std::string &driver) {
    return !pciDevice.empty() &&
           (contains(driver, "smbus") || contains(driver, "i801") || contains(driver, "piix4"));
}

// The kernel's test bus, i2c-stub: memory that plays chips, no hardware.
bool isStubBus(const std::string &name) {
    return contains(name, "stub");
}

bool looksLikeCameraBridge(const std::string &text) {
    return contains(text, "ljca") || contains(text, "usbio");
}

// The facts about the devices above one adapter, nearest first.
struct Ancestry {
    std::string usbDevice;                      // the USB device the bus belongs to
    std::string hidDevice;                      // the nearest HID device
    std::string pciDevice;                      // the nearest PCI device
    std::string nearestDriver;                  // the driver of the nearest device that has one
    std::string drmDevice;                      // a graphics card or connector
    std::string cameraMark;                     // a name or driver naming a camera bridge
    const BridgeDriver *bridgeDriver = nullptr; // the nearest driver that is a bridge driver
};

Ancestry ancestryOf(System &system, const std::string &adapterPath) {
    Ancestry found;
    for (std::string dir = parentOf(adapterPath);
         dir.size() > 1 && dir != "/sys/devices" && dir != "/sys"; dir = parentOf(dir)) {
        if (isUsbDevice(system, dir)) {
            found.usbDevice = dir;
            break;
        }
        const std::string name = baseName(dir);
        const std::string driver = linkName(system, dir + "/driver");
        if (found.nearestDriver.empty()) {
            found.nearestDriver = driver;
        }
        if (!found.bridgeDriver) {
            found.bridgeDriver = bridgeDriverNamed(driver);
        }
        if (found.hidDevice.empty() && isHidName(name)) {
            found.hidDevice = dir;
        }
        if (found.pciDevice.empty() && isPciName(name)) {
            found.pciDevice = dir;
        }
        if (found.cameraMark.empty()) {
            if (looksLikeCameraBridge(name)) {
                found.cameraMark = "device " + name;
            } else if (looksLikeCameraBridge(driver)) {
                found.cameraMark = "driver " + driver;
            }
        }
    }
    // A graphics card's connectors carry their DDC and AUX buses:
    // .../drm/card0/card0-HDMI-A-1/i2c-3.
    const auto drm = adapterPath.find("/drm/");
    const std::string below = parentOf(adapterPath);
    if (drm != std::string::npos && below.size() > drm + 5) {
        found.drmDevice = below.substr(drm + 5);
    }
    return found;
}

std::string driverText(const std::string &driver) {
    return driver.empty() ? std::string() : " (driver " + driver + ")";
}

std::string quoted(const std::string &text) {
    return "\"" + text + "\"";
}

// The identity of a bridge whose bus (or HID node) is at `busPath`: by its
// USB device when it has one, else by its HID device.
void identify(System &system, Bus &bus, const std::string &usbDevice, const std::string &hidDevice,
              const std::string &busPath) {
    if (!usbDevice.empty()) {
        const std::string &dir = usbDevice;
        BridgeIdentity &id = bus.identity;
        id.kind = BridgeIdentity::Kind::Usb;
        id.vendor = lower(trimmed(system.readFile(dir + "/idVendor")));
        id.product = lower(trimmed(system.readFile(dir + "/idProduct")));
        id.serial = trimmed(system.readFile(dir + "/serial"));
        const std::string busnum = trimmed(system.readFile(dir + "/busnum"));
        const std::string devpath = trimmed(system.readFile(dir + "/devpath"));
        id.port = !busnum.empty() && !devpath.empty() ? busnum + "-" + devpath : baseName(dir);
        id.function = functionPath(dir, busPath) + muxChannel(system, busPath);
        bus.bridgePath = dir;
        bus.usbProduct = trimmed(system.readFile(dir + "/product"));
        bus.usbDevnum = trimmed(system.readFile(dir + "/devnum"));
        return;
    }
    const std::string &dir = hidDevice;
    const auto uevent = ueventOf(system, dir);
    const auto value = [&uevent](const char *key) {
        const auto found = uevent.find(key);
        return found == uevent.end() ? std::string() : found->second;
    };
    const std::string dirName = baseName(dir);
    const std::string hidId = value("HID_ID");
    BridgeIdentity &id = bus.identity;
    id.kind = BridgeIdentity::Kind::Hid;
    id.vendor = hidId.empty() ? lower(dirName.substr(5, 4)) : hidIdPart(hidId, 1);
    id.product = hidId.empty() ? lower(dirName.substr(10, 4)) : hidIdPart(hidId, 2);
    id.serial = value("HID_UNIQ");
    id.port = value("HID_PHYS");
    id.name = value("HID_NAME");
    id.function = functionPath(dir, busPath) + muxChannel(system, busPath);
    bus.bridgePath = dir;
}

// Fills in bridge, excludedBecause and, for bridges, the identity.
void classify(System &system, Bus &bus) {
    const Ancestry up = ancestryOf(system, bus.adapterPath);
    bus.driver = up.nearestDriver;
    const bool usbHid = !up.hidDevice.empty() && baseName(up.hidDevice).compare(0, 4, "0003") == 0;

    if (!up.usbDevice.empty() || usbHid) {
        if (looksLikeCameraBridge(bus.name) || !up.cameraMark.empty()) {
            bus.excludedBecause =
                "internal camera bridge on USB (" +
                (up.cameraMark.empty() ? "name " + quoted(bus.name) : up.cameraMark) +
                "), not a bench adapter";
            return;
        }
        if (!up.drmDevice.empty()) {
            bus.excludedBecause = "display connector bus of a USB graphics adapter (" +
                                  up.drmDevice + "), not a bench adapter";
            return;
        }
        if (!up.bridgeDriver) {
            bus.excludedBecause =
                "a bus inside a USB device that is not an I2C bridge (" +
                (bus.driver.empty() ? std::string("no driver") : "driver " + bus.driver) +
                ", not a USB-to-I2C bridge driver), like a TV stick's, video grabber's or radio "
                "receiver's own bus";
            return;
        }
        bus.bridge = true;
        bus.driver = std::string(up.bridgeDriver->driver);
        bus.limits = up.bridgeDriver->limits;
        identify(system, bus, up.usbDevice, up.hidDevice, bus.adapterPath);
        return;
    }

    // Everything below is a bus this library never opens; say what it is.
    std::string where =
        up.pciDevice.empty() ? std::string() : " on PCI device " + baseName(up.pciDevice);
    if (!up.drmDevice.empty()) {
        bus.excludedBecause = "graphics display bus (DDC/AUX of " + up.drmDevice + ")" + where +
                              driverText(bus.driver) + ", not on USB";
    } else if (!up.hidDevice.empty()) {
        const std::string type = baseName(up.hidDevice).substr(0, 4);
        bus.excludedBecause = "HID device " + baseName(up.hidDevice) + " on " +
                              hidBusTypeName(type) + driverText(bus.driver) + ", not USB";
    } else if (isSmbusHost(up.pciDevice, bus.driver)) {
        bus.excludedBecause = "motherboard SMBus" + where + driverText(bus.driver) +
                              ", not on USB (memory-module EEPROMs and sensors live there)";
    } else if (isStubBus(bus.name) && up.pciDevice.empty()) {
        bus.excludedBecause = "the kernel's test bus i2c-stub, memory that plays chips with no "
                              "hardware behind it, not a bench adapter";
    } else if (looksLikeGraphics(bus.name)) {
        bus.excludedBecause =
            "graphics display bus" + where + driverText(bus.driver) + ", not on USB";
    } else if (!looksLikeCameraBridge(bus.name) && up.cameraMark.empty()) {
        bus.excludedBecause = "a bus inside this computer" +
                              (where.empty() ? " (" + parentOf(bus.adapterPath) + ")" : where) +
                              driverText(bus.driver) + ", not on USB";
    } else {
        bus.excludedBecause = "internal camera bridge, not on USB";
    }
}

// The gpiochip that sits under the bridge's device, nearest to the adapter.
void findGpioChip(System &system, Bus &bus) {
    std::string best;
    std::string bestPath;
    std::size_t bestShared = 0;
    long bestNumber = 0;
    for (const std::string &name : system.listDirectory("/sys/bus/gpio/devices")) {
        if (name.rfind("gpiochip", 0) != 0 || !allDigits(name.substr(8))) {
            continue;
        }
        const auto path = system.realPath("/sys/bus/gpio/devices/" + name);
        if (!path || path->compare(0, bus.bridgePath.size() + 1, bus.bridgePath + "/") != 0) {
            continue;
        }
        std::size_t shared = 0;
        while (shared < path->size() && shared < bus.adapterPath.size() &&
               (*path)[shared] == bus.adapterPath[shared]) {
            ++shared;
        }
        const auto number = decimal(name.substr(8));
        if (!number) {
            continue; // no chip the kernel would number so
        }
        if (best.empty() || shared > bestShared || (shared == bestShared && *number < bestNumber)) {
            best = name;
            bestPath = *path;
            bestShared = shared;
            bestNumber = *number;
        }
    }
    bus.gpioChip = best;
    bus.gpioChipPath = bestPath;
}

std::optional<int> busNumber(const std::string &entry) {
    if (entry.rfind("i2c-", 0) != 0) {
        return std::nullopt;
    }
    return decimal(entry.substr(4));
}

auto sortKey(const Bus &bus) {
    const BridgeIdentity &id = bus.identity;
    const bool hid = id.kind == BridgeIdentity::Kind::Hid;
    return std::make_tuple(hid, hid ? std::vector<long>{} : portNumbers(id.port), id.vendor,
                           id.product, id.name, id.serial, id.port, id.function, bus.number);
}

// A bus the engineer named is a platform I2C controller's, or a board's with
// a driver of its own: nothing says how much it carries, and a controller
// takes what a record holds.
constexpr TransferLimits kNamedBusLimits{QUIL_I2C_MAX_DATA, QUIL_I2C_MAX_DATA};

// Makes each bus the engineer named, and only such a bus, a bench bus after
// the bridges, in the order named. A name that matches several buses could
// take one by accident, so it takes none; a bridge named stays as it is.
void nameBuses(System &system, BusScan &scan) {
    scan.named = readBusNames(system);
    for (BusName &name : scan.named.names) {
        for (const Bus &bus : scan.buses) {
            if (bus.hidraw.empty() &&
                namesBus(system, name, bus.number, bus.adapterPath, bus.name)) {
                name.matches.push_back(bus.number);
            }
        }
        if (name.matches.size() != 1) {
            continue;
        }
        const auto found =
            std::find_if(scan.buses.begin(), scan.buses.end(),
                         [&name](const Bus &bus) { return bus.number == name.matches.front(); });
        Bus &bus = *found;
        if (bus.bridge) {
            continue; // a bench bridge anyway, or named before
        }
        bus.bridge = true;
        bus.namedIn = name.where();
        bus.excludedBecause.clear();
        bus.limits = kNamedBusLimits;
        BridgeIdentity &id = bus.identity;
        id.kind = BridgeIdentity::Kind::Named;
        id.name = name.text;
        id.port = parentOf(bus.adapterPath);
        id.function = muxChannel(system, bus.adapterPath);
        // The port commands drive a gpiochip of the same USB device only: the
        // one beside a bus inside the computer drives the computer's own lines.
        bus.bridgePath = ancestryOf(system, bus.adapterPath).usbDevice;
        if (!bus.bridgePath.empty()) {
            findGpioChip(system, bus);
        }
        scan.bridges.push_back(static_cast<std::size_t>(found - scan.buses.begin()));
    }
}

// The CP2112s, MCP2221s and FT260s that the library drives itself through
// their /dev/hidrawN nodes: with the setting's default, those that have no
// I2C adapter of their kernel driver; never both ways at once.
void addHidrawBridges(System &system, BusScan &scan) {
    scan.hidraw = readHidrawSetting(system);
    const HidrawSetting &setting = scan.hidraw;
    for (const std::string &entry : system.listDirectory("/sys/class/hidraw")) {
        if (entry.rfind("hidraw", 0) != 0 || !decimal(entry.substr(6))) {
            continue;
        }
        const auto node = system.realPath("/sys/class/hidraw/" + entry);
        if (!node) {
            continue; // gone while looking
        }
        // .../0003:10C4:EA90.0001/hidraw/hidraw2
        const std::string hidDir = parentOf(parentOf(*node));
        const std::string hidName = baseName(hidDir);
        if (!isHidName(hidName) || hidName.compare(0, 4, "0003") != 0) {
            continue; // not on USB
        }
        const HidFamilyInfo *family =
            hidFamilyOf(lower(hidName.substr(5, 4)), lower(hidName.substr(10, 4)));
        if (!family) {
            continue;
        }
        // The FT260's second interface is its UART.
        const std::string interfaceNumber =
            trimmed(system.readFile(parentOf(hidDir) + "/bInterfaceNumber"));
        if (family->family == HidFamily::Ft260 && !interfaceNumber.empty() &&
            interfaceNumber != "00") {
            continue;
        }
        Bus *kernel = nullptr;
        for (Bus &bus : scan.buses) {
            if (bus.bridge && bus.hidraw.empty() && bus.adapterPath.starts_with(hidDir + "/")) {
                kernel = &bus;
            }
        }
        const std::string hidDriver = linkName(system, hidDir + "/driver");
        const std::string nodePath = "/dev/" + entry;
        // A bridge its kernel driver has bound is that driver's, also while
        // it is still making the bus.
        const bool driverBound = bridgeDriverNamed(hidDriver) != nullptr;
        if (setting.mode == HidrawSetting::Mode::Never ||
            ((kernel || driverBound) && setting.mode == HidrawSetting::Mode::Fallback)) {
            if (kernel) {
                kernel->way = "driven through i2c-dev: its kernel driver made the bus, so " +
                              nodePath + " is not used (" + setting.describe() + ")";
            }
            continue;
        }
        Bus bus;
        bus.hidraw = entry;
        bus.hidFamily = family;
        bus.adapterPath = *node;
        const auto status = system.status(*node);
        bus.adapterInode = status ? status->inode : 0;
        bus.name = ueventOf(system, hidDir)["HID_NAME"];
        bus.charDevice = true;
        bus.bridge = true;
        bus.driver = hidDriver.empty() ? std::string("hidraw") : hidDriver;
        bus.limits = {family->maxWrite, family->maxRead};
        const Ancestry up = ancestryOf(system, *node);
        // The bus its kernel driver would make hangs off the HID device: the
        // bridge keeps its identity, and so its instance, either way.
        identify(system, bus, up.usbDevice, hidDir, hidDir + "/i2c");
        if (kernel) {
            bus.way = "driven through " + nodePath + " by this library (" + setting.describe() +
                      "); the kernel's " + kernel->label() + " of it is left alone";
            kernel->bridge = false;
            kernel->excludedBecause = "driven through " + nodePath + " by this library instead (" +
                                      setting.describe() + "), never both ways";
        } else {
            bus.way =
                "driven through " + nodePath + " by this library: no I2C adapter of " +
                std::string(family->driver) + " (" +
                (hidDriver.empty() ? std::string("no driver bound") : "bound to " + hidDriver) +
                "; " + setting.describe() + ")";
        }
        scan.buses.push_back(std::move(bus));
    }
}

} // namespace

std::string BridgeIdentity::describe() const {
    if (kind == Kind::Named) {
        return "named " + quoted(name) + ", bus of " + port + function;
    }
    std::string text = (kind == Kind::Usb ? "USB " : "USB HID ") + vendor + ":" + product;
    if (!name.empty()) {
        text += " " + quoted(name);
    }
    text += serial.empty() ? ", no serial number" : ", serial " + quoted(serial);
    if (kind == Kind::Usb) {
        text += ", port " + port;
    } else if (!port.empty()) {
        text += ", phys " + quoted(port);
    }
    if (!function.empty()) {
        text += ", " + function;
    }
    return text;
}

bool sameBridge(const BridgeIdentity &a, const BridgeIdentity &b) {
    return a.kind == b.kind && a.vendor == b.vendor && a.product == b.product &&
           a.serial == b.serial && a.port == b.port && a.name == b.name && a.function == b.function;
}

bool sameBridgeMoved(const BridgeIdentity &a, const BridgeIdentity &b) {
    return a.kind == b.kind && a.vendor == b.vendor && a.product == b.product &&
           !a.serial.empty() && a.serial == b.serial && a.name == b.name &&
           a.function == b.function;
}

const std::vector<BridgeDriver> &bridgeDrivers() {
    // The USB-to-I2C bridge drivers of the kernel (drivers/hid and
    // drivers/i2c/busses), by the name their devices' `driver` links show in
    // sysfs. Limits above the record's 65 bytes do not matter here.
    static const std::vector<BridgeDriver> drivers{
        // One write report carries 61 data bytes; reads come in pieces.
        {"cp2112", "hid-cp2112", {}, "CP2112", {"10c4:ea90", {}}, {61, 65}},
        {"mcp2221", "hid-mcp2221", {}, "MCP2221", {"04d8:00dd", {}}, {65, 65}},
        {"ft260", "hid-ft260", {}, "FT260", {"0403:6030", {}}, {65, 65}},
        {"i2c-tiny-usb", "i2c-tiny-usb", {}, "i2c-tiny-usb", {"0403:c631", "1c40:0534"}, {65, 65}},
        {"i2c-diolan-u2c", "i2c-diolan-u2c", {}, "Diolan U2C-12", {"0abf:3370", {}}, {65, 65}},
        {"dln2-i2c", "i2c-dln2", "dln2", "Diolan DLN-2", {"a257:2013", {}}, {65, 65}},
        // 64-byte USB packets leave 54 bytes for the I2C data.
        {"i2c-cp2615", "i2c-cp2615", {}, "CP2615", {"10c4:eac1", {}}, {54, 54}},
        {"viperboard-i2c",
         "i2c-viperboard",
         "viperboard",
         "Viperboard",
         {"2058:1005", {}},
         {65, 65}},
        {"RobotFuzz Open Source InterFace, OSIF",
         "i2c-robotfuzz-osif",
         {},
         "RobotFuzz OSIF",
         {"1964:0001", {}},
         {65, 65}},
    };
    return drivers;
}

const BridgeDriver *bridgeDriverNamed(const std::string &driver) {
    for (const BridgeDriver &entry : bridgeDrivers()) {
        if (!driver.empty() && (entry.driver == driver || entry.deviceDriver == driver)) {
            return &entry;
        }
    }
    return nullptr;
}

std::string Bus::label() const {
    return (hidraw.empty() ? "i2c-" + std::to_string(number) : hidraw) + " (" + quoted(name) + ")";
}

const Bus *BusScan::instance(int number) const {
    for (const std::size_t index : bridges) {
        if (buses[index].instance == number) {
            return &buses[index];
        }
    }
    return nullptr;
}

BusScan scanBuses(System &system) {
    BusScan scan;
    scan.i2cCore = system.exists("/sys/bus/i2c");
    scan.i2cDev = system.exists("/sys/class/i2c-dev");

    std::set<int> numbers;
    for (const char *dir : {"/sys/class/i2c-dev", "/sys/bus/i2c/devices"}) {
        for (const std::string &entry : system.listDirectory(dir)) {
            if (const auto number = busNumber(entry)) {
                numbers.insert(*number);
            }
        }
    }
    for (const int number : numbers) {
        const std::string name = "i2c-" + std::to_string(number);
        auto path = system.realPath("/sys/class/i2c-dev/" + name + "/device");
        if (!path) {
            path = system.realPath("/sys/bus/i2c/devices/" + name);
        }
        if (!path) {
            continue; // gone while looking
        }
        Bus bus;
        bus.number = number;
        bus.adapterPath = *path;
        const auto adapter = system.status(*path);
        bus.adapterInode = adapter ? adapter->inode : 0;
        bus.name = trimmed(system.readFile(*path + "/name"));
        bus.charDevice = system.exists("/sys/class/i2c-dev/" + name);
        classify(system, bus);
        if (bus.bridge) {
            findGpioChip(system, bus);
        }
        scan.buses.push_back(std::move(bus));
    }

    addHidrawBridges(system, scan);
    for (std::size_t i = 0; i < scan.buses.size(); ++i) {
        if (scan.buses[i].bridge) {
            scan.bridges.push_back(i);
        }
    }
    std::sort(scan.bridges.begin(), scan.bridges.end(), [&scan](std::size_t a, std::size_t b) {
        return sortKey(scan.buses[a]) < sortKey(scan.buses[b]);
    });
    nameBuses(system, scan);
    for (std::size_t i = 0; i < scan.bridges.size(); ++i) {
        scan.buses[scan.bridges[i]].instance = static_cast<int>(i);
    }
    return scan;
}

std::vector<BridgeWithoutBus> bridgesWithoutBus(System &system, const BusScan &scan) {
    std::vector<BridgeWithoutBus> found;
    for (const std::string &entry : system.listDirectory("/sys/bus/usb/devices")) {
        if (entry.find(':') != std::string::npos) {
            continue; // an interface
        }
        const auto dir = system.realPath("/sys/bus/usb/devices/" + entry);
        if (!dir || !isUsbDevice(system, *dir)) {
            continue;
        }
        const std::string id = lower(trimmed(system.readFile(*dir + "/idVendor"))) + ":" +
                               lower(trimmed(system.readFile(*dir + "/idProduct")));
        const BridgeDriver *driver = nullptr;
        for (const BridgeDriver &candidate : bridgeDrivers()) {
            if (candidate.usbIds[0] == id || candidate.usbIds[1] == id) {
                driver = &candidate;
            }
        }
        const bool hasBus = std::any_of(scan.buses.begin(), scan.buses.end(), [&](const Bus &bus) {
            return bus.adapterPath.compare(0, dir->size() + 1, *dir + "/") == 0;
        });
        if (!driver || hasBus) {
            continue;
        }
        BridgeWithoutBus bridge;
        bridge.path = *dir;
        bridge.vendor = id.substr(0, 4);
        bridge.product = id.substr(5);
        bridge.serial = trimmed(system.readFile(*dir + "/serial"));
        const std::string busnum = trimmed(system.readFile(*dir + "/busnum"));
        const std::string devpath = trimmed(system.readFile(*dir + "/devpath"));
        bridge.port = !busnum.empty() && !devpath.empty() ? busnum + "-" + devpath : entry;
        bridge.driver = driver;
        for (const std::string &child : system.listDirectory(*dir)) {
            if (!isUsbInterfaceName(child)) {
                continue;
            }
            const std::string interface = *dir + "/" + child;
            std::vector<std::string> drivers{linkName(system, interface + "/driver")};
            for (const std::string &below : system.listDirectory(interface)) {
                if (isHidName(below)) {
                    drivers.push_back(linkName(system, interface + "/" + below + "/driver"));
                }
            }
            for (const std::string &name : drivers) {
                if (!name.empty() &&
                    std::find(bridge.boundDrivers.begin(), bridge.boundDrivers.end(), name) ==
                        bridge.boundDrivers.end()) {
                    bridge.boundDrivers.push_back(name);
                }
            }
        }
        found.push_back(std::move(bridge));
    }
    return found;
}

void InstanceTable::assign(BusScan &scan) {
    std::vector<Bus *> present;
    for (const std::size_t index : scan.bridges) {
        present.push_back(&scan.buses[index]);
        scan.buses[index].instance = -1;
    }
    // A bridge back in its place, then a bridge moved to another port.
    for (const auto match : {&sameBridge, &sameBridgeMoved}) {
        std::vector<bool> slotTaken(slots_.size());
        for (const Bus *bus : present) {
            if (bus->instance >= 0) {
                slotTaken[static_cast<std::size_t>(bus->instance)] = true;
            }
        }
        for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
            if (slotTaken[slot]) {
                continue;
            }
            for (Bus *bus : present) {
                if (bus->instance < 0 && match(slots_[slot], bus->identity)) {
                    bus->instance = static_cast<int>(slot);
                    slots_[slot] = bus->identity;
                    break;
                }
            }
        }
    }
    for (Bus *bus : present) {
        if (bus->instance < 0 && slots_.size() < kInstances) {
            bus->instance = static_cast<int>(slots_.size());
            slots_.push_back(bus->identity);
        }
    }
}

} // namespace quillon_linux
