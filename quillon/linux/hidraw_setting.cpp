#include "hidraw_setting.h"

#include <cerrno>
#include <cstring>

namespace quillon_linux {

namespace {

std::string trimmed(const std::string &text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The first line that is neither blank nor a comment.
std::string firstWord(const std::string &text) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = trimmed(text.substr(start, end - start));
        if (!line.empty() && line.front() != '#') {
            return line;
        }
        start = end + 1;
    }
    return {};
}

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
        break;
    }
    return "fallback";
}

std::string HidrawSetting::describe() const {
    return "hidraw setting " + word() + (source.empty() ? ", the default" : ", from " + source);
}

HidrawSetting readHidrawSetting(System &system) {
    HidrawSetting setting;
    if (const auto variable = system.environment(kHidrawVariable);
        variable && !trimmed(*variable).empty()) {
        take(setting, trimmed(*variable), kHidrawVariable);
        return setting;
    }
    const auto file = system.readFile(kHidrawFile);
    const int error = errno;
    if (file) {
        if (const std::string word = firstWord(*file); !word.empty()) {
            take(setting, word, kHidrawFile);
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
