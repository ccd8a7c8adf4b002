// Bench settings of the simulated adapter and their text form. The library
// takes them from the environment and from an optional KEY=VALUE file
// (api.cpp); README.md beside this file lists them.
#pragma once

#include "chip.h"

#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_sim {

constexpr int kInstanceCount = 256; // only the low 8 bits of an instance number count

// When the adapter is unplugged, or plugged back in: after a number of library
// calls, or after a time.
struct Trigger {
    enum class Kind { Calls, Time };
    Kind kind = Kind::Calls;
    uint64_t calls = 0;
    std::chrono::milliseconds time{0};
};

struct Settings {
    std::bitset<kInstanceCount> instances{1}; // bit i set: instance i answers
    bool boardPresent = true;
    std::optional<Trigger> unplugAfter;
    std::optional<Trigger> replugAfter;
    // Unplug again and again: each unplug this long after the one before
    // (the first at unplugAfter, or at this from the first call), each
    // lasting replugAfter. makeSettings takes it only with a replugAfter of
    // the same kind that is shorter.
    std::optional<Trigger> unplugEvery;
    std::optional<int> shortRead;
    StatusFlags status{};
    std::optional<Family> chip;
    std::string tracePath;
    std::string statePath; // the file that keeps the boards' registers between runs
};

// Sets one key from its text form. Returns an empty string on success, else
// a short description of what the key accepts (and leaves `settings` as it was).
std::string applySetting(Settings &settings, std::string_view key, std::string_view value);

constexpr std::string_view kSettingPrefix = "QUILLON_SIM_";
constexpr std::string_view kConfigKey = "QUILLON_SIM_CONFIG"; // names the settings file

// Receives one warning, without the "quillon-sim: warning: " prefix.
using Warn = std::function<void(const std::string &message)>;
// Writes the warning as one line on stderr.
void warnOnStderr(const std::string &message);

// KEY=VALUE pairs as found, before their values are checked.
using SettingValues = std::map<std::string, std::string>;

// The KEY=VALUE lines of the settings file `path`. Blank lines and lines
// starting with '#' are skipped; any other line without '=' is warned about.
SettingValues parseSettingsFile(std::istream &file, const std::string &path, const Warn &warn);

// The KEY=VALUE lines of the settings file `path`, read with the bounds of
// text_file.h. A file that cannot be read, is not a regular file or breaks a
// bound gets one warning, and none of its settings are used.
SettingValues readSettingsFile(const std::string &path, const Warn &warn);

// The settings from a settings file's values and the environment's
// QUILLON_SIM_ values, the environment winning. An unknown name or an
// invalid value gets one warning and the key keeps its default.
Settings makeSettings(const SettingValues &file, const std::string &filePath,
                      const SettingValues &environment, const Warn &warn);

} // namespace quillon_sim
