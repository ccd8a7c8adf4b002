// Which way the CP2112, MCP2221 and FT260 are driven: through the I2C
// adapter their kernel driver makes (i2c-dev), or by the library itself
// through their /dev/hidrawN node, speaking their HID reports.
//
//   fallback (the default)  hidraw only for a bridge that has no I2C adapter
//                           of its kernel driver (module missing or
//                           blacklisted, or another driver bound);
//   never                   never hidraw: only the kernel's adapters;
//   always                  hidraw for every such bridge; its kernel adapter,
//                           if any, is left alone.
//
// The word is read from the file /etc/quillon/hidraw (one word; blank lines
// and lines starting with '#' are skipped), and QUILLON_HIDRAW, when set,
// takes its place. A word that is none of the three is said and the default
// holds.
#pragma once

#include "system.h"

#include <string>

namespace quillon_linux {

inline constexpr char kHidrawFile[] = "/etc/quillon/hidraw";
inline constexpr char kHidrawVariable[] = "QUILLON_HIDRAW";

struct HidrawSetting {
    enum class Mode { Fallback, Never, Always };
    Mode mode = Mode::Fallback;
    std::string source;  // where the word came from: kHidrawFile, kHidrawVariable, or empty
    std::string problem; // a word that is not understood, or a file that cannot be read

    std::string word() const;
    // "hidraw setting always, from QUILLON_HIDRAW" or "hidraw setting fallback, the default".
    std::string describe() const;
};

HidrawSetting readHidrawSetting(System &system);

} // namespace quillon_linux
