// The exported functions of libquillon.so.1 for real USB-to-I2C bridges.

// Only the functions of the C interface leave this library; the build hides
// everything else. (First, before anything else includes the header.)
#pragma GCC visibility push(default)
#include "quillon_api.h"
#pragma GCC visibility pop

#include "library.h"

using quillon_linux::Library;
using quillon_linux::PosixSystem;

namespace {

// Created at the first call and never destroyed, so that a call made while
// the program exits still finds it.
Library &library() {
    static Library *const instance = new Library(*new PosixSystem());
    return *instance;
}

} // namespace

extern "C" {

int32_t QUIL_OpenDeviceInstance(const char *symbolicName, uint32_t instance) {
    return library().openInstance(symbolicName, instance);
}

int32_t QUIL_CloseDeviceInstance(int32_t handle) {
    return library().close(handle);
}

int32_t QUIL_DetectDevice(int32_t handle) {
    return library().detect(handle);
}

int32_t QUIL_WriteI2c(int32_t handle, I2cTransfer *transfer) {
    return library().write(handle, transfer);
}

int32_t QUIL_ReadI2c(int32_t handle, I2cTransfer *transfer) {
    return library().read(handle, transfer);
}

int32_t QUIL_ConfigIoPorts(int32_t handle, uint32_t config) {
    return library().configIoPorts(handle, config);
}

int32_t QUIL_WriteIoPorts(int32_t handle, uint32_t word1, uint32_t word2) {
    return library().writeIoPorts(handle, word1, word2);
}

int32_t QUIL_ReadIoPorts(int32_t handle, uint32_t *portState) {
    return library().readIoPorts(handle, portState);
}

int32_t QUIL_GetDllVersion(void) {
    return Library::kVersion;
}

int32_t QUIL_GetDeviceCount(const char *symbolicName) {
    return library().deviceCount(symbolicName);
}

int32_t QUIL_GetDeviceInfo(const char *symbolicName, uint32_t instance, char *buffer,
                           uint32_t bufferSize) {
    return library().deviceInfo(symbolicName, instance, buffer, bufferSize);
}

int32_t QUIL_GetSerialId(int32_t handle, char *buffer, uint32_t bufferSize) {
    return library().serialId(handle, buffer, bufferSize);
}

int32_t QUIL_OpenDeviceBySerialId(const char *symbolicName, const char *serialId) {
    return library().openBySerial(symbolicName, serialId);
}

int32_t QUIL_GetIoConfig(int32_t handle, uint32_t *config) {
    return library().ioConfig(handle, config);
}

int32_t QUIL_ReadDebugBuffer(int32_t handle, char *buffer, uint32_t bufferSize) {
    return library().debugBuffer(handle, buffer, bufferSize);
}

} // extern "C"
