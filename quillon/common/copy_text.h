// Shared by the adapter library implementations: handing a text to a
// caller's buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace quillon {

// Copies `text` into a caller's buffer, cut short to fit, always terminated.
// A null buffer or a size of 0 takes nothing: false.
inline bool copyText(char *buffer, uint32_t bufferSize, const std::string &text) {
    if (!buffer || bufferSize == 0) {
        return false;
    }
    const std::size_t length = std::min<std::size_t>(text.size(), bufferSize - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return true;
}

} // namespace quillon
