// The calls both adapter libraries answer, one for each exported function
// (the version aside): declared once here, and put into the public part of
// the simulated board's Simulator and of the bridges' Library, so that the two
// cannot drift apart. Each library's api.cpp hands every exported function to
// one of them.
#pragma once

#include "quillon_api.h"

#include <cstdint>

#define QUILLON_BACKEND_CALLS                                                                      \
    int32_t openInstance(const char *symbolicName, uint32_t instance);                             \
    int32_t openBySerial(const char *symbolicName, const char *serial);                            \
    int32_t close(int32_t handle);                                                                 \
    int32_t detect(int32_t handle);                                                                \
    int32_t write(int32_t handle, I2cTransfer *transfer);                                          \
    int32_t read(int32_t handle, I2cTransfer *transfer);                                           \
    int32_t configIoPorts(int32_t handle, uint32_t config);                                        \
    int32_t writeIoPorts(int32_t handle, uint32_t values, uint32_t mask);                          \
    int32_t readIoPorts(int32_t handle, uint32_t *portState);                                      \
    int32_t ioConfig(int32_t handle, uint32_t *config);                                            \
    int32_t deviceCount(const char *symbolicName);                                                 \
    int32_t deviceInfo(const char *symbolicName, uint32_t instance, char *buffer,                  \
                       uint32_t bufferSize);                                                       \
    int32_t serialId(int32_t handle, char *buffer, uint32_t bufferSize);                           \
    int32_t debugBuffer(int32_t handle, char *buffer, uint32_t bufferSize);
