/* The C interface of the Quillon USB adapter library (libquillon.so.1).
 *
 * The programs load the library at run time and look each function up by
 * name; this header and the list in quillon_functions.h are the one place
 * that states what the library exports.
 * It is plain C so that any implementation of the library (the simulated
 * board in quillon/sim, the bridges of quillon/linux) can include it too.
 *
 * All integers are fixed-width; every function uses the default C calling
 * convention.
 */
#ifndef QUILLON_API_H
#define QUILLON_API_H

#include <stdint.h>

#include "quillon_functions.h"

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

/* Every function of the library, declared from the one list of them. */
#define QUILLON_DECLARE(name, method, parameters, arguments) int32_t name parameters;
QUILLON_FUNCTIONS(QUILLON_DECLARE)
#undef QUILLON_DECLARE

#ifdef __cplusplus
}
#endif

#endif /* QUILLON_API_H */
