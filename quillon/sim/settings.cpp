/*
 * Turns the settings file and the environment into one Settings value. parseSettingsFile collects
 * KEY=VALUE pairs, and makeSettings merges them with the environment taking precedence. It then
 * applies each known key in knownKeys order through applySetting, whose parsers write their output
 * only on success, so a bad value is warned about and leaves the default. A final check drops a
 * repeating unplug that lacks a matching, shorter replug. Every problem goes to the Warn callback;
 * none of them stops the program.
 */
#include "settings.h"
#include "text_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <sstream>
#include <vector>

namespace quillon_sim {

namespace {

std::string_view trim(std::string_view text) {
    // Unlike the board-state trim, any isspace character counts, newlines included.
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Always returns at least one part, each trimmed: "" gives one empty part and "1,,2" an empty
// middle one, which the number parsers then reject.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto pos = text.find(separator);
        parts.push_back(trim(text.substr(0, pos)));
        if (pos == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(pos + 1);
    }
}

// A whole unsigned number, decimal or 0x-prefixed hex, not above `max`.
std::optional<uint64_t> parseNumber(std::string_view text, uint64_t max) {
    int base = 10;
    // The size check leaves a bare "0x" as decimal, where from_chars stops after the 0 and the
    // leftover fails it; "0x1F" reads as 31.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // Signs are refused, as from_chars reads none for unsigned types.
    if (text.empty() || ec != std::errc{} || ptr != end || value > max) {
        return std::nullopt;
    }
    return value;
}

bool parseInstances(std::string_view text, std::bitset<kInstanceCount> &out) {
    std::bitset<kInstanceCount> instances;
    // Empty or "none" means no instance, and a repeated number sets the same bit. `out` is left
    // untouched on failure.
    if (text.empty() || lower(text) == "none") {
        out = instances;
        return true;
    }
    for (const auto part : split(text, ',')) {
        const auto number = parseNumber(part, kInstanceCount - 1);
        if (!number) {
            return false;
        }
        instances.set(static_cast<std::size_t>(*number));
    }
    out = instances;
    return true;
}

// "N" library calls, "Nms" or "Ns"; "never" (or nothing) for no trigger.
bool parseTrigger(std::string_view text, std::optional<Trigger> &out) {
    const std::string word = lower(text);
    if (word.empty() || word == "never") {
        out.reset();
        return true;
    }
    Trigger trigger;
    std::string_view digits = word;
    uint64_t unitMs = 0;
    // "ms" is tested before "s", as every word ending in "ms" also ends in "s".
    if (word.ends_with("ms")) {
        digits.remove_suffix(2);
        unitMs = 1;
    } else if (word.ends_with("s")) {
        digits.remove_suffix(1);
        unitMs = 1000;
    }
    // Hex is refused here; the text is lowercased, so "0X" is caught too.
    if (digits.starts_with("0x")) {
        return false;
    }
    // Capped at about a year so that the conversion to milliseconds cannot overflow.
    const auto number = parseNumber(digits, 365ULL * 24 * 3600 * 1000);
    if (!number) {
        return false;
    }
    // A number without a unit counts library calls and is held to the same cap.
    if (unitMs == 0) {
        trigger.kind = Trigger::Kind::Calls;
        trigger.calls = *number;
    } else {
        trigger.kind = Trigger::Kind::Time;
        // The largest case, the cap given in seconds, is about 3.2e13 ms, well within int64_t.
        trigger.time = std::chrono::milliseconds(static_cast<int64_t>(*number * unitMs));
    }
    out = trigger;
    return true;
}

bool isZero(const std::optional<Trigger> &trigger) {
    // A missing trigger is not zero.
    return trigger && (trigger->kind == Trigger::Kind::Calls ? trigger->calls == 0
                                                             : trigger->time.count() == 0);
}

// "40" calls, "2s", "250ms".
std::string triggerValue(const Trigger &trigger) {
    if (trigger.kind == Trigger::Kind::Calls) {
        return std::to_string(trigger.calls);
    }
    const auto ms = trigger.time.count();
    // 2000 gives "2s", 1500 gives "1500ms", and 0 gives "0ms" rather than "0s".
    return ms % 1000 == 0 && ms != 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
}

// What a repeating unplug needs of the other settings: how long each
// outage lasts, in the same unit (calls or time), and shorter than the
// period, so that the adapter is back before it goes again. Empty when it
// has it.
std::string unplugEveryNeeds(const Settings &settings) {
    // Needs unplugEvery set; each reply completes the "(expected ...)" of makeSettings' warning.
    const Trigger &every = *settings.unplugEvery;
    const auto &replug = settings.replugAfter;
    const bool byTime = every.kind == Trigger::Kind::Time;
    if (!replug) {
        return "QUILLON_SIM_REPLUG_AFTER set too, to how long each unplug lasts";
    }
    if (replug->kind != every.kind) {
        return std::string(byTime ? "a number of calls" : "a time") +
               ", as QUILLON_SIM_REPLUG_AFTER=" + triggerValue(*replug) + " is";
    }
    // Equal values are refused too: every=40 with replug=40 fails.
    if (byTime ? every.time <= replug->time : every.calls <= replug->calls) {
        return "more than QUILLON_SIM_REPLUG_AFTER=" + triggerValue(*replug) +
               ", the length of each unplug";
    }
    return "";
}

bool parseShortRead(std::string_view text, std::optional<int> &out) {
    const std::string word = lower(text);
    if (word.empty() || word == "off") {
        out.reset();
        return true;
    }
    // From 0 to 65 bytes; "off" or an empty value clears it.
    const auto number = parseNumber(word, 65);
    if (!number) {
        return false;
    }
    out = static_cast<int>(*number);
    return true;
}

// "SR1=0x12,SR2=0x01": status flags per register.
bool parseStatus(std::string_view text, StatusFlags &out) {
    StatusFlags flags{};
    if (text.empty()) {
        out = flags;
        return true;
    }
    for (const auto part : split(text, ',')) {
        const auto equals = part.find('=');
        if (equals == std::string_view::npos) {
            return false;
        }
        // Register names ignore case, so "sr1" and "SR1" both work; a register named twice keeps
        // its last value.
        const std::string name = lower(trim(part.substr(0, equals)));
        const auto value = parseNumber(trim(part.substr(equals + 1)), 0xFF);
        if (!name.starts_with("sr") || !value) {
            return false;
        }
        const auto reg = parseNumber(std::string_view(name).substr(2), kMaxRegisters);
        // SR0 is refused; SR1 lands in flags[0].
        if (!reg || *reg == 0) {
            return false;
        }
        flags[*reg - 1] = static_cast<uint8_t>(*value);
    }
    out = flags;
    return true;
}

bool parseChip(std::string_view text, std::optional<Family> &out) {
    const std::string word = lower(text);
    if (word.empty() || word == "auto") {
        out.reset();
        return true;
    }
    // Only 2, 4 and 8 pass familyForByteCount, so "3" is rejected, and "16" already fails the cap
    // of 8.
    const auto number = parseNumber(word, 8);
    const auto family = number ? familyForByteCount(static_cast<int>(*number)) : std::nullopt;
    if (!family) {
        return false;
    }
    out = family;
    return true;
}

const std::vector<std::string_view> &knownKeys() {
    // Also the order in which makeSettings applies keys and reports bad values. kConfigKey is not
    // listed; isKnownKey accepts it separately.
    static const std::vector<std::string_view> keys = {
        "QUILLON_SIM_INSTANCES",    "QUILLON_SIM_BOARD",      "QUILLON_SIM_UNPLUG_AFTER",
        "QUILLON_SIM_REPLUG_AFTER", "QUILLON_SIM_SHORT_READ", "QUILLON_SIM_STATUS",
        "QUILLON_SIM_CHIP",         "QUILLON_SIM_TRACE",      "QUILLON_SIM_STATE",
        "QUILLON_SIM_UNPLUG_EVERY"};
    return keys;
}

bool isKnownKey(std::string_view key) {
    const auto &keys = knownKeys();
    return key == kConfigKey || std::find(keys.begin(), keys.end(), key) != keys.end();
}

} // namespace

// Returns "" when the value is taken, otherwise the words that follow "expected" in the warning;
// on failure the setting keeps what it had. The value is trimmed first, and an empty one acts as
// none, never, off or auto for the keys that take those.
std::string applySetting(Settings &settings, std::string_view key, std::string_view value) {
    value = trim(value);
    if (key == "QUILLON_SIM_INSTANCES") {
        return parseInstances(value, settings.instances)
                   ? ""
                   : "a comma list of instance numbers 0-255, or none";
    }
    if (key == "QUILLON_SIM_BOARD") {
        const std::string word = lower(value);
        // An empty value counts as present.
        if (word.empty() || word == "present" || word == "absent") {
            settings.boardPresent = word != "absent";
            return "";
        }
        return "present or absent";
    }
    if (key == "QUILLON_SIM_UNPLUG_AFTER") {
        return parseTrigger(value, settings.unplugAfter)
                   ? ""
                   : "a number of calls, a time such as 250ms or 2s, or never";
    }
    if (key == "QUILLON_SIM_REPLUG_AFTER") {
        return parseTrigger(value, settings.replugAfter)
                   ? ""
                   : "a number of calls, a time such as 250ms or 2s, or never";
    }
    if (key == "QUILLON_SIM_UNPLUG_EVERY") {
        std::optional<Trigger> every;
        // A zero period is refused, while an empty value or "never" turns the repeat off.
        if (!parseTrigger(value, every) || isZero(every)) {
            return "a number of calls or a time such as 20s, more than 0, or never";
        }
        settings.unplugEvery = every;
        return "";
    }
    if (key == "QUILLON_SIM_SHORT_READ") {
        return parseShortRead(value, settings.shortRead) ? "" : "a byte count 0-65, or off";
    }
    if (key == "QUILLON_SIM_STATUS") {
        return parseStatus(value, settings.status)
                   ? ""
                   : "a comma list of SRn=value with n 1-8 and value 0-255, e.g. SR1=0x12,SR2=0x01";
    }
    if (key == "QUILLON_SIM_CHIP") {
        return parseChip(value, settings.chip) ? "" : "8, 4, 2 or auto";
    }
    if (key == "QUILLON_SIM_TRACE") {
        // Any text is taken as the path, an empty one too.
        settings.tracePath = std::string(value);
        return "";
    }
    if (key == "QUILLON_SIM_STATE") {
        settings.statePath = std::string(value);
        return "";
    }
    return "a known setting name";
}

void warnOnStderr(const std::string &message) {
    // The whole line goes out in one fputs.
    const std::string line = "quillon-sim: warning: " + message + "\n";
    std::fputs(line.c_str(), stderr);
}

SettingValues parseSettingsFile(std::istream &file, const std::string &path, const Warn &warn) {
    SettingValues values;
    std::string line;
    int lineNumber = 0;
    while (std::getline(file, line)) {
        ++lineNumber;
        const std::string_view text = trim(line);
        // lineNumber counts blank and comment lines too, so warnings name the real line.
        if (text.empty() || text.front() == '#') {
            continue;
        }
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) {
            warn(path + ":" + std::to_string(lineNumber) + ": expected KEY=VALUE, got \"" +
                 std::string(text) + "\"");
            continue;
        }
        // A key set twice keeps its last value; names are checked later, in makeSettings.
        values[std::string(trim(text.substr(0, equals)))] =
            std::string(trim(text.substr(equals + 1)));
    }
    return values;
}

SettingValues readSettingsFile(const std::string &path, const Warn &warn) {
    const TextFile file = readTextFile(path);
    // An unreadable file only warns; the program runs on the environment and the defaults.
    if (file.status != TextFile::Status::Read) {
        warn("settings file " + std::string(kConfigKey) + "=\"" + path + "\": " + file.problem +
             "; its settings are not used");
        return {};
    }
    std::istringstream text(file.text);
    return parseSettingsFile(text, path, warn);
}

Settings makeSettings(const SettingValues &file, const std::string &filePath,
                      const SettingValues &environment, const Warn &warn) {
    SettingValues values;
    for (const auto &[key, value] : file) {
        if (!isKnownKey(key)) {
            warn("unknown setting " + key + " in " + filePath);
        }
        // Unknown file keys are kept but never applied, as only the knownKeys are looked up below.
        values[key] = value;
    }
    // The environment overrides the file. Unknown QUILLON_SIM_ names are
    // most likely typing mistakes, so they are reported too.
    for (const auto &[key, value] : environment) {
        // The name of the settings file is not a setting to apply.
        if (key == kConfigKey) {
            continue;
        }
        if (!isKnownKey(key)) {
            warn("unknown setting " + key + " in the environment");
            continue;
        }
        values[key] = value;
    }

    Settings settings;
    // Applied in knownKeys order, so warnings follow that order, not the file's.
    for (const auto key : knownKeys()) {
        const auto found = values.find(std::string(key));
        if (found == values.end()) {
            continue;
        }
        const std::string expected = applySetting(settings, key, found->second);
        if (!expected.empty()) {
            warn("ignoring " + std::string(key) + "=\"" + found->second + "\" (expected " +
                 expected + "); using the default");
        }
    }
    // Checked after all keys are applied, as it depends on QUILLON_SIM_REPLUG_AFTER. The key is
    // surely in values, since unplugEvery can only have been set from it.
    if (settings.unplugEvery) {
        if (const std::string needs = unplugEveryNeeds(settings); !needs.empty()) {
            warn("ignoring QUILLON_SIM_UNPLUG_EVERY=\"" + values["QUILLON_SIM_UNPLUG_EVERY"] +
                 "\" (expected " + needs + "); using the default");
            settings.unplugEvery.reset();
        }
    }
    return settings;
}

} // namespace quillon_sim
