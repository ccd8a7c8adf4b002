/* The C interface of the Quillon USB adapter library (libquillon.so.1).
 *
 * The programs load the library at run time and look each function up by
 * name; this header is the one place that states what the library exports.
 * It is plain C so that any implementation of the library (the simulated
 * board in quillon/sim, a hardware backend) can include it too.
 *
 * All integers are fixed-width; every function uses the default C calling
 * convention.
 */
#ifndef QUILLON_API_H
#define QUILLON_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Number of data bytes an I2cTransfer record can carry. */
#define QUIL_I2C_MAX_DATA 65

/* One I2C transfer, 71 bytes with no padding. The caller zeroes the whole
 * record before filling it in. Multi-byte fields are little-endian. */
#pragma pack(push, 1)
typedef struct I2cTransfer {
    uint8_t transferType;            /* offset 0: always 0 */
    uint8_t slaveAddress;            /* offset 1: 7-bit address, 0x10 for the chip */
    uint8_t memoryAddress[2];        /* offset 2: low byte first; always 0 */
    uint8_t byteCount[2];            /* offset 4: n, low byte first */
    uint8_t data[QUIL_I2C_MAX_DATA]; /* offset 6: the first n carry the transfer */
} I2cTransfer;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(I2cTransfer) == 71, "I2cTransfer must be 71 bytes");
#else
_Static_assert(sizeof(I2cTransfer) == 71, "I2cTransfer must be 71 bytes");
#endif

/* The functions the programs call. */

/* Opens adapter `instance` (only the low 8 bits count). Returns a handle,
 * or -1 when that instance could not be opened. */
int32_t QUIL_OpenDeviceInstance(const char *symbolicName, uint32_t instance);
int32_t QUIL_CloseDeviceInstance(int32_t handle);
/* Nonzero in the low 16 bits while the adapter is still attached. */
int32_t QUIL_DetectDevice(int32_t handle);
/* Return the number of data bytes moved, or -1 when no slave answered. */
int32_t QUIL_WriteI2c(int32_t handle, I2cTransfer *transfer);
int32_t QUIL_ReadI2c(int32_t handle, I2cTransfer *transfer);
int32_t QUIL_ConfigIoPorts(int32_t handle, uint32_t config);
int32_t QUIL_WriteIoPorts(int32_t handle, uint32_t word1, uint32_t word2);
int32_t QUIL_ReadIoPorts(int32_t handle, uint32_t *portState);

/* Also exported by the library; the programs never call them. */
int32_t QUIL_GetDllVersion(void);
int32_t QUIL_GetDeviceCount(const char *symbolicName);
int32_t QUIL_GetDeviceInfo(const char *symbolicName, uint32_t instance, char *buffer,
                           uint32_t bufferSize);
int32_t QUIL_GetSerialId(int32_t handle, char *buffer, uint32_t bufferSize);
int32_t QUIL_OpenDeviceBySerialId(const char *symbolicName, const char *serialId);
int32_t QUIL_GetIoConfig(int32_t handle, uint32_t *config);
int32_t QUIL_ReadDebugBuffer(int32_t handle, char *buffer, uint32_t bufferSize);

#ifdef __cplusplus
}
#endif

#endif /* QUILLON_API_H */
