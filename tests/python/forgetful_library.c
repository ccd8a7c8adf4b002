/* An adapter library whose LNC820 board does not keep channel 1's EN bit
 * (SR4 bit 4): it reads back 0 whatever was written, as a chip with a fault
 * would. Every other bit is kept. Enough of the library for lnc_bench to
 * open instance 0, write, read and ask why a call failed. */
#include "quillon_api.h"

#include <string.h>

static uint8_t g_registers[8] = {0x02, 0x20, 0x40, 0x60, 0x82, 0xA0, 0xC0, 0xE0};

int32_t QUIL_OpenDeviceInstance(const char *symbolicName, uint32_t instance) {
    (void)symbolicName;
    return (instance & 0xFFu) == 0 ? 1 : -1;
}

int32_t QUIL_CloseDeviceInstance(int32_t handle) {
    return handle == 1 ? 0 : -1;
}

int32_t QUIL_DetectDevice(int32_t handle) {
    return handle == 1 ? 1 : 0;
}

int32_t QUIL_WriteI2c(int32_t handle, I2cTransfer *transfer) {
    if (handle != 1 || transfer->byteCount[0] != 8) {
        return -1;
    }
    for (int k = 0; k < 8; ++k) {
        const uint8_t byte = transfer->data[k];
        const int reg = byte >> 5; /* the index bits name the register */
        /* SR1's and SR5's flags are the board's; SR4's EN does not stick. */
        const uint8_t board = reg == 0 || reg == 4 ? 0x1F : reg == 3 ? 0x10 : 0x00;
        g_registers[reg] = (uint8_t)((byte & ~board) | (g_registers[reg] & board));
    }
    return 8;
}

int32_t QUIL_ReadI2c(int32_t handle, I2cTransfer *transfer) {
    if (handle != 1 || transfer->byteCount[0] != 8) {
        return -1;
    }
    memcpy(transfer->data, g_registers, sizeof g_registers);
    return 8;
}

int32_t QUIL_ReadDebugBuffer(int32_t handle, char *buffer, uint32_t bufferSize) {
    (void)handle;
    if (buffer == NULL || bufferSize == 0) {
        return -1;
    }
    buffer[0] = '\0';
    return 0;
}
