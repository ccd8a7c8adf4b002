/*
 * Chooses the hidraw mode: QUILLON_HIDRAW, when set to a non-blank word, wins outright; otherwise
 * the file's first entry decides. An unknown word or an unreadable file leaves Fallback and
 * records a problem. take sets mode and source together, so source stays empty whenever a word is
 * refused.
 */
#include "hidraw_setting.h"
#include "setting_entries.h"

#include <cerrno>
#include <cstring>

namespace quillon_linux {

namespace {

bool take(HidrawSetting &setting, const std::string &word, const std::string &source) {
    if (word == "fallback") {
        setting.mode = HidrawSetting::Mode::Fallback;
    } else if (word == "never") {
        setting.mode = HidrawSetting::Mode::Never;
    } else if (word == "always") {
        setting.mode = HidrawSetting::Mode::Always;
    } else {
        setting.problem = "\"" + word + "\" in " + source +
                          " is not a hidraw setting (never, fallback or always), so the default, "
                          "fallback, holds";
        return false;
    }
    setting.source = source;
    return true;
}

} // namespace

std::string HidrawSetting::word() const {
    switch (mode) {
    case Mode::Never:
        return "never";
    case Mode::Always:
        return "always";
    case Mode::Fallback:
        // Fallback shares the final return, which also covers any other value.
        break;
    }
    return "fallback";
}

std::string HidrawSetting::describe() const {
    return "hidraw setting " + word() + (source.empty() ? ", the default" : ", from " + source);
}

HidrawSetting readHidrawSetting(System &system) {
    HidrawSetting setting;
    // A variable that is set but blank falls through to the file.
    if (const auto variable = system.environment(kHidrawVariable);
        variable && !trimmedSetting(*variable).empty()) {
        take(setting, trimmedSetting(*variable), kHidrawVariable);
        return setting;
    }
    const auto file = system.readFile(kHidrawFile);
    // Saved at once: the exists call below may change errno before strerror reads it.
    const int error = errno;
    if (file) {
        // The first entry is the word.
        if (const auto entries = settingEntries(*file, "\n"); !entries.empty()) {
            take(setting, entries.front().text, kHidrawFile);
        }
    } else if (system.exists(kHidrawFile)) {
        setting.problem = std::string(kHidrawFile) + " cannot be read (" + std::strerror(error) +
                          "), so the default, fallback, holds; it must be readable by everyone "
                          "(`sudo chmod a+r " +
                          kHidrawFile + "`)";
    }
    return setting;
}

} // namespace quillon_linux
