/* The C interface of the Quillon USB adapter library (libquillon.so.1).
 *
 * The programs load the library at run time and look each function up by
 * name; this header and the list in quillon_functions.h are the one place
 * that states what the library exports.
 * It is plain C so that any implementation of the library (the simulated
 * board in quillon/sim, the bridges of quillon/linux) can include it too.
 *
 * All integers are fixed-width; every function uses the default C calling
 * convention. Each function is documented beside its entry in
 * quillon_functions.h; these are the rules they all keep.
 *
 * Handles. An open returns a handle: always a positive number, 0x5100 plus
 * the instance in the low 16 bits and a sequence number above them, so that
 * a handle the program may still hold is never handed out again. -1 is what
 * a failed open returns and is never a handle; nor is 0. A call given -1, or
 * any other number that is not an open handle, fails as a call on a closed
 * handle does: -1 (QUIL_DetectDevice: 0, "not attached"); but
 * QUIL_ReadDebugBuffer(-1) tells why the last open failed. A handle stays
 * open until QUIL_CloseDeviceInstance, also after its adapter has gone; from
 * then on every call on it fails but the close (and, in the library for
 * real bridges, QUIL_ReadDebugBuffer), and an adapter that comes back is
 * opened again under a new handle.
 *
 * Failures. A failed call returns -1 (QUIL_DetectDevice 0) and writes
 * nothing into the caller's memory. The value says no more than that;
 * QUIL_ReadDebugBuffer says why: with the handle, why its last call failed,
 * with -1 why the last open failed. The library for real bridges also
 * explains each failure on standard error (unless QUILLON_QUIET is set) and
 * in the system log; the simulated one can trace every call to a file.
 *
 * Pointers and text. A null pointer where the call has to read or write
 * fails the call. A function that returns text copies it into the caller's
 * `buffer` of `bufferSize` bytes, cut short to fit and always ending in a
 * zero byte; a null buffer or a bufferSize of 0 fails the call.
 *
 * Threads. Any function may be called from any thread. The simulated
 * library makes one call at a time; the library for real bridges makes the
 * calls on one handle one at a time, so that a slow transfer holds up only
 * its own handle.
 *
 * Exceptions. No C++ exception leaves the library. A call that fails inside
 * it all the same (no memory left) is reported, on standard error (and in
 * the system log, for real bridges), and returns -1; QUIL_DetectDevice
 * returns 0, and QUIL_GetDllVersion the version, which it knows whatever
 * went wrong.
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
