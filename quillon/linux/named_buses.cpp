/*
 * Collects the bus names from the file and then the environment variable, sorts each entry by its
 * prefix, decides whether an entry names a given bus, and words why an entry names no bus or
 * several. readBusNames yields the list in order; namesBus is asked per bus and entry, and the
 * numbers it accepts are what unusedNameText later reads from `matches`.
 */
#include "named_buses.h"
#include "paths.h"
#include "setting_entries.h"

#include <cerrno>
#include <charconv>
#include <cstring>

namespace quillon_linux {

namespace {

// Adds the entries of `text` split at any of `separators`.
void addEntries(std::vector<BusName> &names, const std::string &text, const char *separators,
                const std::string &source, bool numbered) {
    for (SettingEntry &entry : settingEntries(text, separators)) {
        names.push_back(BusName{std::move(entry.text), source, numbered ? entry.number : 0, {}});
    }
}

// The N of "/dev/i2c-N"; nothing for anything else.
std::optional<int> nodeNumber(const std::string &path) {
    const std::string prefix = "/dev/i2c-";
    // rfind at position 0 is a prefix test; a path that is the bare prefix has no number to read.
    if (path.rfind(prefix, 0) != 0 || path.size() == prefix.size()) {
        return std::nullopt;
    }
    int number = 0;
    const char *end = path.data() + path.size();
    const auto [stop, error] = std::from_chars(path.data() + prefix.size(), end, number);
    // The digits must run to the end: "/dev/i2c-1a" stops at 'a' and is refused, as is
    // "/dev/i2c--1" through number < 0.
    if (error != std::errc() || stop != end || number < 0) {
        return std::nullopt;
    }
    return number;
}

} // namespace

BusName::Form BusName::form() const {
    if (text.rfind("/dev/", 0) == 0) {
        return Form::Node;
    }
    if (text.rfind("/sys/", 0) == 0) {
        return Form::SysfsPath;
    }
    return Form::AdapterName;
}

std::string BusName::where() const {
    return line > 0 ? source + " line " + std::to_string(line) : source;
}

BusNames readBusNames(System &system) {
    BusNames found;
    const auto file = system.readFile(kBusesFile);
    // Kept before exists() runs, since that call may change errno.
    const int error = errno;
    if (file) {
        addEntries(found.names, *file, "\n", kBusesFile, true);
    } else if (system.exists(kBusesFile)) {
        found.problem = std::string(kBusesFile) + " cannot be read (" + std::strerror(error) +
                        "), so the buses named there are not used; it must be readable by "
                        "everyone (`sudo chmod a+r " +
                        kBusesFile + "`)";
    }
    if (const auto variable = system.environment(kBusesVariable)) {
        addEntries(found.names, *variable, ";\n", kBusesVariable, false);
    }
    return found;
}

bool namesBus(System &system, const BusName &name, int number, const std::string &adapterPath,
              const std::string &adapterName) {
    switch (name.form()) {
    case BusName::Form::Node: {
        // A link made by a udev rule (/dev/bench-i2c) leads to the node itself.
        const auto node = nodeNumber(system.realPath(name.text).value_or(name.text));
        return node && *node == number;
    }
    case BusName::Form::SysfsPath: {
        const auto path = system.realPath(name.text);
        if (!path) {
            return false;
        }
        // An adapter's own directory is always "i2c-N"; any other device named
        // is the controller the adapter belongs to, not a bus above the
        // channels of a multiplexer.
        const bool adapter = nodeNumber("/dev/" + baseName(*path)).has_value();
        return *path == adapterPath || (!adapter && *path == parentOf(adapterPath)) ||
               system.realPath(name.text + "/device") == adapterPath;
    }
    case BusName::Form::AdapterName:
        return name.text == adapterName;
    }
    return false;
}

std::string unusedNameText(const BusName &name) {
    const std::string what = "\"" + name.text + "\" (" + name.where() + ")";
    if (name.matches.size() > 1) {
        std::string buses;
        for (const int number : name.matches) {
            // Matches {1, 3} give "i2c-1, i2c-3".
            buses += (buses.empty() ? "i2c-" : ", i2c-") + std::to_string(number);
        }
        return what + " matches " + std::to_string(name.matches.size()) + " buses (" + buses +
               "), so it names none of them: name the one you mean by its /dev/i2c-N or its "
               "sysfs path";
    }
    if (!name.matches.empty()) {
        // Exactly one match: the name is in use, so there is nothing to say.
        return {};
    }
    std::string text = what + " matches no I2C bus on this machine, so it names none";
    // The hint depends on the form: a /dev path not shaped /dev/i2c-N, a well-formed node with no
    // bus, or an adapter name such as "i2c-1" that reads as a node's name.
    if (name.form() == BusName::Form::Node && !nodeNumber(name.text)) {
        text += "; a bus is named by its node, /dev/i2c-N";
    } else if (name.form() == BusName::Form::Node) {
        text += "; is the bus's controller enabled and its driver loaded (on a Raspberry Pi: "
                "`dtparam=i2c_arm=on` in config.txt)?";
    } else if (name.form() == BusName::Form::AdapterName && nodeNumber("/dev/" + name.text)) {
        text += "; to name a bus by its number, write /dev/" + name.text;
    }
    return text;
}

} // namespace quillon_linux
