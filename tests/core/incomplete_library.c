/* An adapter library that lacks QUIL_DetectDevice: opening works, the
 * presence check cannot be bound. */
#include "quillon_api.h"

int32_t QUIL_OpenDeviceInstance(const char *symbolicName, uint32_t instance) {
    (void)symbolicName;
    return (int32_t)(instance & 0xFFu) + 1;
}

int32_t QUIL_CloseDeviceInstance(int32_t handle) {
    (void)handle;
    return 0;
}
