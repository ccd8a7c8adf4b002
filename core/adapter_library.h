// The adapter library as the connection logic sees it: the ten calls the
// programs make, nothing more. The real binding (QuillonLibrary) forwards to
// the shared library; tests substitute a scripted fake.
#pragma once

#include "quillon_api.h"

#include <cstdint>
#include <cstring>

class AdapterLibrary {
public:
    virtual ~AdapterLibrary() = default;
#define QUILLON_DECLARE_METHOD(name, method, parameters, arguments)                                \
    virtual int32_t method parameters = 0;
    QUILLON_CALLED_FUNCTIONS(QUILLON_DECLARE_METHOD)
#undef QUILLON_DECLARE_METHOD
};

// What every register transfer of the programs shares: the adapters answer to
// one symbolic name and are scanned from instance 0 to 127, and the chip sits
// at 7-bit address 0x10.
inline constexpr const char *kSymbolicName = "Quillon";
inline constexpr int kLastInstance = 127;
inline constexpr uint8_t kChipAddress = 0x10;

// A zeroed transfer record for all `registerCount` registers of the chip:
// transfer type 0, memory address 0, the byte count low byte first.
inline I2cTransfer framedTransfer(int registerCount) {
    I2cTransfer transfer;
    std::memset(&transfer, 0, sizeof transfer);
    transfer.slaveAddress = kChipAddress;
    transfer.byteCount[0] = static_cast<uint8_t>(registerCount);
    return transfer;
}
