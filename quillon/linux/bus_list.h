// The report of quillon-list: every I2C bus, whether it is a bench bridge and
// its instance number, its GPIO chip, whether this user may open it, and why
// a bus is left out.
#pragma once

#include "system.h"

#include <string>

namespace quillon_linux {

std::string busListReport(System &system);

} // namespace quillon_linux
