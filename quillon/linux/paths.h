// The last part of a path and the folder it is in, as the sysfs and /dev
// look-ups of the library need them.
#pragma once

#include <string>

namespace quillon_linux {

// "i2c-2" of "/sys/class/i2c-dev/i2c-2"; the whole text when it has no '/'.
inline std::string baseName(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/sys/class/i2c-dev" of "/sys/class/i2c-dev/i2c-2"; "/" at the top.
inline std::string parentOf(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace quillon_linux
