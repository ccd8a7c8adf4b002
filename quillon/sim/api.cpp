// The exported functions of the simulated libquillon.so.1. Every one hands
// its call to one Simulator, built at the first call from the settings in
// the environment and in the file QUILLON_SIM_CONFIG names.
#include "exported_functions.h"
#include "simulator.h"

#include <cstdlib>
#include <string>
#include <string_view>

extern char **environ;

using namespace quillon_sim;

namespace {

Settings settingsOfThisProcess() {
    SettingValues file;
    std::string path;
    if (const char *name = std::getenv(std::string(kConfigKey).c_str()); name && *name) {
        path = name;
        file = readSettingsFile(path, warnOnStderr);
    }
    SettingValues environment;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string_view::npos && text.starts_with(kSettingPrefix)) {
            environment[std::string(text.substr(0, equals))] = text.substr(equals + 1);
        }
    }
    return makeSettings(file, path, environment, warnOnStderr);
}

// Created at the first call and never destroyed, so that a call made while
// the program exits still finds it.
Simulator &backend() {
    static Simulator *const instance = new Simulator(settingsOfThisProcess());
    return *instance;
}

void report(const std::string &text) {
    warnOnStderr(text);
}

} // namespace

QUILLON_EXPORT_FUNCTIONS
