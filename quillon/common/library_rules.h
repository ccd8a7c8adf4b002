// What every implementation of the adapter library promises the programs,
// whatever sits behind it: the symbolic name it answers to, how handles are
// numbered, which byte counts a transfer record can carry, and the version
// it reports.
#pragma once

#include "quillon_api.h"

#include <cstdint>
#include <string_view>

namespace quillon {

constexpr int32_t kVersion = 0x0100;
constexpr int32_t kFailed = -1;

constexpr std::string_view kSymbolicName = "Quillon";

// Only this exact name (case and all) opens an adapter; null never does.
inline bool isOurName(const char *symbolicName) {
    return symbolicName && std::string_view(symbolicName) == kSymbolicName;
}

// The record's byte count, stored low byte first.
inline int byteCount(const I2cTransfer &transfer) {
    return transfer.byteCount[0] | transfer.byteCount[1] << 8;
}

// A transfer moves 1 to QUIL_I2C_MAX_DATA bytes: the most a record carries.
inline bool byteCountFits(int count) {
    return count >= 1 && count <= QUIL_I2C_MAX_DATA;
}

// Every open gets a handle of its own: 0x5100 + instance, with a sequence
// number above bit 16 so that a handle from before an unplug never comes back
// while the program still holds it.
class HandleNumbers {
public:
    static constexpr int32_t kBase = 0x5100;

    // A handle for `instance` (0-255) that `inUse` says is not taken, or
    // kFailed once every sequence number of that instance is held.
    template <typename InUse> int32_t next(int instance, const InUse &inUse) {
        for (int attempt = 0; attempt <= kSequenceMask; ++attempt) {
            const auto sequence = static_cast<int32_t>(opens_++ & kSequenceMask);
            const int32_t handle = kBase + instance + (sequence << 16);
            if (!inUse(handle)) {
                return handle;
            }
        }
        return kFailed;
    }

private:
    static constexpr int kSequenceMask = 0x7FFF; // keeps every handle positive
    uint32_t opens_ = 0;
};

} // namespace quillon
