/* An adapter library that lacks QUIL_ReadI2c: an adapter opens and takes the
 * write, the read-back cannot be bound. It says on standard output when a
 * handle is closed. */
#include "quillon_api.h"

#include <stdio.h>

int32_t QUIL_OpenDeviceInstance(const char *symbolicName, uint32_t instance) {
    (void)symbolicName;
    return (int32_t)(instance & 0xFFu) + 1;
}

int32_t QUIL_CloseDeviceInstance(int32_t handle) {
    printf("closed %d\n", (int)handle);
    fflush(stdout);
    return 0;
}

int32_t QUIL_DetectDevice(int32_t handle) {
    (void)handle;
    return 1;
}

int32_t QUIL_WriteI2c(int32_t handle, I2cTransfer *transfer) {
    (void)handle;
    return transfer->byteCount[0];
}
