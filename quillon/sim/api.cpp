// The exported functions of the simulated libquillon.so.1. Every one hands
// its call to one Simulator, built at the first call from the settings in
// the environment and in the file QUILLON_SIM_CONFIG names.

// Only the functions of the C interface leave this library; the build hides
// everything else. (First, before anything else includes the header.)
#pragma GCC visibility push(default)
#include "quillon_api.h"
#pragma GCC visibility pop

#include "simulator.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

extern char **environ;

using namespace quillon_sim;

namespace {

Settings settingsOfThisProcess() {
    SettingValues file;
    std::string path;
    if (const char *name = std::getenv(std::string(kConfigKey).c_str()); name && *name) {
        path = name;
        std::ifstream text(path);
        if (text) {
            file = parseSettingsFile(text, path, warnOnStderr);
        } else {
            warnOnStderr("cannot read settings file " + std::string(kConfigKey) + "=\"" + path +
                         "\"");
        }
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
Simulator &simulator() {
    static Simulator *const instance = new Simulator(settingsOfThisProcess());
    return *instance;
}

} // namespace

extern "C" {

int32_t QUIL_OpenDeviceInstance(const char *symbolicName, uint32_t instance) {
    return simulator().openInstance(symbolicName, instance);
}

int32_t QUIL_CloseDeviceInstance(int32_t handle) {
    return simulator().close(handle);
}

int32_t QUIL_DetectDevice(int32_t handle) {
    return simulator().detect(handle);
}

int32_t QUIL_WriteI2c(int32_t handle, I2cTransfer *transfer) {
    return simulator().write(handle, transfer);
}

int32_t QUIL_ReadI2c(int32_t handle, I2cTransfer *transfer) {
    return simulator().read(handle, transfer);
}

int32_t QUIL_ConfigIoPorts(int32_t handle, uint32_t config) {
    return simulator().configIoPorts(handle, config);
}

int32_t QUIL_WriteIoPorts(int32_t handle, uint32_t word1, uint32_t word2) {
    return simulator().writeIoPorts(handle, word1, word2);
}

int32_t QUIL_ReadIoPorts(int32_t handle, uint32_t *portState) {
    return simulator().readIoPorts(handle, portState);
}

int32_t QUIL_GetDllVersion(void) {
    return simulator().version();
}

int32_t QUIL_GetDeviceCount(const char *symbolicName) {
    return simulator().deviceCount(symbolicName);
}

int32_t QUIL_GetDeviceInfo(const char *symbolicName, uint32_t instance, char *buffer,
                           uint32_t bufferSize) {
    return simulator().deviceInfo(symbolicName, instance, buffer, bufferSize);
}

int32_t QUIL_GetSerialId(int32_t handle, char *buffer, uint32_t bufferSize) {
    return simulator().serialId(handle, buffer, bufferSize);
}

int32_t QUIL_OpenDeviceBySerialId(const char *symbolicName, const char *serialId) {
    return simulator().openBySerial(symbolicName, serialId);
}

int32_t QUIL_GetIoConfig(int32_t handle, uint32_t *config) {
    return simulator().ioConfig(handle, config);
}

int32_t QUIL_ReadDebugBuffer(int32_t handle, char *buffer, uint32_t bufferSize) {
    return simulator().debugBuffer(handle, buffer, bufferSize);
}

} // extern "C"
