// The adapter library as the connection logic sees it: the eight calls the
// programs make, nothing more. The real binding (QuillonLibrary) forwards to
// the shared library; tests substitute a scripted fake.
#pragma once

#include "quillon_api.h"

#include <cstdint>

class Adapter {
public:
    virtual ~Adapter() = default;
    virtual int32_t openDeviceInstance(const char *symbolicName, uint32_t instance) = 0;
    virtual int32_t closeDeviceInstance(int32_t handle) = 0;
    virtual int32_t detectDevice(int32_t handle) = 0;
    virtual int32_t writeI2c(int32_t handle, I2cTransfer *transfer) = 0;
    virtual int32_t readI2c(int32_t handle, I2cTransfer *transfer) = 0;
    virtual int32_t configIoPorts(int32_t handle, uint32_t config) = 0;
    virtual int32_t writeIoPorts(int32_t handle, uint32_t word1, uint32_t word2) = 0;
    virtual int32_t readIoPorts(int32_t handle, uint32_t *portState) = 0;
};
