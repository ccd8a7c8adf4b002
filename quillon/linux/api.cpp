// The exported functions of libquillon.so.1 for real USB-to-I2C bridges.

// Only the functions of the C interface leave this library; the build hides
// everything else. (First, before anything else includes the header.)
#pragma GCC visibility push(default)
#include "quillon_api.h"
#pragma GCC visibility pop

#include "library.h"

#include <exception>
#include <syslog.h>

using quillon_linux::Library;
using quillon_linux::PosixSystem;

namespace {

PosixSystem &posixSystem() {
    static PosixSystem *const instance = new PosixSystem();
    return *instance;
}

// Created at the first call and never destroyed, so that a call made while
// the program exits still finds it.
Library &library() {
    static Library *const instance = new Library(posixSystem());
    return *instance;
}

// No C++ exception may leave a C function: the calling program could not
// catch it and would end. The library throws none on purpose; anything that
// still escapes (no memory left, a fault) fails the call with a message.
template <typename Call> int32_t guarded(const char *function, int32_t failed, Call call) noexcept {
    try {
        return call();
    } catch (const std::exception &error) {
        try {
            posixSystem().log(LOG_ERR, std::string(function) +
                                           " failed inside the library: " + error.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            posixSystem().log(LOG_ERR, std::string(function) + " failed inside the library");
        } catch (...) {
        }
    }
    return failed;
}

} // namespace

extern "C" {

int32_t QUIL_OpenDeviceInstance(const char *symbolicName, uint32_t instance) {
    return guarded("QUIL_OpenDeviceInstance", -1,
                   [&] { return library().openInstance(symbolicName, instance); });
}

int32_t QUIL_CloseDeviceInstance(int32_t handle) {
    return guarded("QUIL_CloseDeviceInstance", -1, [&] { return library().close(handle); });
}

int32_t QUIL_DetectDevice(int32_t handle) {
    return guarded("QUIL_DetectDevice", 0, [&] { return library().detect(handle); });
}

int32_t QUIL_WriteI2c(int32_t handle, I2cTransfer *transfer) {
    return guarded("QUIL_WriteI2c", -1, [&] { return library().write(handle, transfer); });
}

int32_t QUIL_ReadI2c(int32_t handle, I2cTransfer *transfer) {
    return guarded("QUIL_ReadI2c", -1, [&] { return library().read(handle, transfer); });
}

int32_t QUIL_ConfigIoPorts(int32_t handle, uint32_t config) {
    return guarded("QUIL_ConfigIoPorts", -1,
                   [&] { return library().configIoPorts(handle, config); });
}

int32_t QUIL_WriteIoPorts(int32_t handle, uint32_t word1, uint32_t word2) {
    return guarded("QUIL_WriteIoPorts", -1,
                   [&] { return library().writeIoPorts(handle, word1, word2); });
}

int32_t QUIL_ReadIoPorts(int32_t handle, uint32_t *portState) {
    return guarded("QUIL_ReadIoPorts", -1,
                   [&] { return library().readIoPorts(handle, portState); });
}

int32_t QUIL_GetDllVersion(void) {
    return Library::kVersion;
}

int32_t QUIL_GetDeviceCount(const char *symbolicName) {
    return guarded("QUIL_GetDeviceCount", -1, [&] { return library().deviceCount(symbolicName); });
}

int32_t QUIL_GetDeviceInfo(const char *symbolicName, uint32_t instance, char *buffer,
                           uint32_t bufferSize) {
    return guarded("QUIL_GetDeviceInfo", -1, [&] {
        return library().deviceInfo(symbolicName, instance, buffer, bufferSize);
    });
}

int32_t QUIL_GetSerialId(int32_t handle, char *buffer, uint32_t bufferSize) {
    return guarded("QUIL_GetSerialId", -1,
                   [&] { return library().serialId(handle, buffer, bufferSize); });
}

int32_t QUIL_OpenDeviceBySerialId(const char *symbolicName, const char *serialId) {
    return guarded("QUIL_OpenDeviceBySerialId", -1,
                   [&] { return library().openBySerial(symbolicName, serialId); });
}

int32_t QUIL_GetIoConfig(int32_t handle, uint32_t *config) {
    return guarded("QUIL_GetIoConfig", -1, [&] { return library().ioConfig(handle, config); });
}

int32_t QUIL_ReadDebugBuffer(int32_t handle, char *buffer, uint32_t bufferSize) {
    return guarded("QUIL_ReadDebugBuffer", -1,
                   [&] { return library().debugBuffer(handle, buffer, bufferSize); });
}

} // extern "C"
