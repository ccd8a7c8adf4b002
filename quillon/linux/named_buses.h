// Buses the engineer names: a bench without a USB bridge has its board on a
// bus of the computer itself (a Raspberry Pi's header, a BeagleBone's, an
// FTDI board with a driver of its own). The library never opens such a bus by
// itself; it opens one only when the engineer names it, in /etc/quillon/buses
// or in QUILLON_BUSES. See README.md, "Buses you name".
#pragma once

#include "system.h"

#include <string>
#include <vector>

namespace quillon_linux {

inline constexpr char kBusesFile[] = "/etc/quillon/buses";
inline constexpr char kBusesVariable[] = "QUILLON_BUSES";

// One entry of the file or the variable, and the buses it matches.
struct BusName {
    enum class Form { Node, SysfsPath, AdapterName };
    std::string text;         // as written: "/dev/i2c-1", "/sys/devices/...", or an adapter name
    std::string source;       // kBusesFile or kBusesVariable
    int line = 0;             // its line in the file; 0 in the variable
    std::vector<int> matches; // the numbers of the buses it matches, filled in by the scan

    Form form() const;
    std::string where() const; // "/etc/quillon/buses line 2", "QUILLON_BUSES"
};

struct BusNames {
    std::vector<BusName> names; // the file's in its order, then the variable's
    std::string problem;        // why the file could not be read; empty when it could
};

// The file holds one bus a line; blank lines are skipped, and a line whose
// first character (after blanks) is `#` is a comment. The variable holds the
// same entries separated by `;` (adapter names may hold commas and spaces, a
// sysfs path colons). Both are read, the file first: the variable adds to it.
BusNames readBusNames(System &system);

// Whether `name` names the bus with this number, sysfs directory (links
// resolved) and adapter name:
// - "/dev/i2c-N" (or a link to it) names bus N;
// - a path under /sys names the adapter it leads to, or the adapters of the
//   device it leads to (the I2C controller), or, for an i2c-dev class entry,
//   that entry's adapter;
// - anything else is an adapter name, compared whole.
bool namesBus(System &system, const BusName &name, int number, const std::string &adapterPath,
              const std::string &adapterName);

// Why a name names no bus (it matches none, or several): for quillon-list and
// the library's messages. Empty for a name that matches one bus.
std::string unusedNameText(const BusName &name);

} // namespace quillon_linux
