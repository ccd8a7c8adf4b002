// Bench settings of the simulated adapter, read once from the environment
// and from an optional KEY=VALUE file. README.md beside this file lists them.
#pragma once

#include "chip.h"

#include <bitset>
#include <chrono>
#include <cstdint>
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
    std::uint64_t calls = 0;
    std::chrono::milliseconds time{0};
};

struct Settings {
    std::bitset<kInstanceCount> instances{1}; // bit i set: instance i answers
    bool boardPresent = true;
    std::optional<Trigger> unplugAfter;
    std::optional<Trigger> replugAfter;
    std::optional<int> shortRead;
    StatusFlags status{};
    std::optional<Family> chip;
    std::string tracePath;
};

// Sets one key from its text form. Returns an empty string on success, else
// a short description of what the key accepts (and leaves `settings` as it was).
std::string applySetting(Settings &settings, std::string_view key, std::string_view value);

// Reads the settings file named by QUILLON_SIM_CONFIG, then the environment
// (which wins). Every invalid value or unknown key gets one warning line on
// stderr; the key keeps its default.
Settings loadSettings();

} // namespace quillon_sim
