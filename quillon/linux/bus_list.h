// The report of quillon-list: every I2C bus, whether it is a bench bridge and
// its instance number, its GPIO chip, whether this user may open it, and why
// a bus is left out; known bridges that are plugged in but have no bus.
#pragma once

#include "system.h"

#include <string>

namespace quillon_linux {

struct BusList {
    std::string text;
    int usableBridges = 0; // bench bridges whose /dev/i2c-N this user may open
};
BusList busList(System &system);

// The text alone.
inline std::string busListReport(System &system) {
    return busList(system).text;
}

} // namespace quillon_linux
