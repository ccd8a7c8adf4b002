/* Every function of the adapter library (libquillon.so.1), as one list:
 *
 *   X(name, method, parameters, arguments)
 *
 * `name` is the exported C name, `method` the name C++ callers give it,
 * `parameters` and `arguments` its parameter list and the names in it. Every
 * function returns int32_t. The declarations of quillon_api.h, the programs'
 * run-time binding, the export checks of both libraries' tests and the
 * end-to-end probe are all made from this list.
 */
#ifndef QUILLON_FUNCTIONS_H
#define QUILLON_FUNCTIONS_H

/* The functions the programs call.
 * - OpenDeviceInstance: adapter `instance` (only the low 8 bits count); a
 *   handle, or -1 when that instance could not be opened.
 * - DetectDevice: nonzero in the low 16 bits while the adapter is attached.
 * - WriteI2c, ReadI2c: the number of data bytes moved, or -1 when no slave
 *   answered. */
#define QUILLON_CALLED_FUNCTIONS(X)                                                                \
    X(QUIL_OpenDeviceInstance, openDeviceInstance, (const char *symbolicName, uint32_t instance),  \
      (symbolicName, instance))                                                                    \
    X(QUIL_CloseDeviceInstance, closeDeviceInstance, (int32_t handle), (handle))                   \
    X(QUIL_DetectDevice, detectDevice, (int32_t handle), (handle))                                 \
    X(QUIL_WriteI2c, writeI2c, (int32_t handle, I2cTransfer * transfer), (handle, transfer))       \
    X(QUIL_ReadI2c, readI2c, (int32_t handle, I2cTransfer * transfer), (handle, transfer))         \
    X(QUIL_ConfigIoPorts, configIoPorts, (int32_t handle, uint32_t config), (handle, config))      \
    X(QUIL_WriteIoPorts, writeIoPorts, (int32_t handle, uint32_t word1, uint32_t word2),           \
      (handle, word1, word2))                                                                      \
    X(QUIL_ReadIoPorts, readIoPorts, (int32_t handle, uint32_t * portState), (handle, portState))

/* Also exported by the library; the programs never call them. */
#define QUILLON_OTHER_FUNCTIONS(X)                                                                 \
    X(QUIL_GetDllVersion, getDllVersion, (void), ())                                               \
    X(QUIL_GetDeviceCount, getDeviceCount, (const char *symbolicName), (symbolicName))             \
    X(QUIL_GetDeviceInfo, getDeviceInfo,                                                           \
      (const char *symbolicName, uint32_t instance, char *buffer, uint32_t bufferSize),            \
      (symbolicName, instance, buffer, bufferSize))                                                \
    X(QUIL_GetSerialId, getSerialId, (int32_t handle, char *buffer, uint32_t bufferSize),          \
      (handle, buffer, bufferSize))                                                                \
    X(QUIL_OpenDeviceBySerialId, openDeviceBySerialId,                                             \
      (const char *symbolicName, const char *serialId), (symbolicName, serialId))                  \
    X(QUIL_GetIoConfig, getIoConfig, (int32_t handle, uint32_t * config), (handle, config))        \
    X(QUIL_ReadDebugBuffer, readDebugBuffer, (int32_t handle, char *buffer, uint32_t bufferSize),  \
      (handle, buffer, bufferSize))

#define QUILLON_FUNCTIONS(X) QUILLON_CALLED_FUNCTIONS(X) QUILLON_OTHER_FUNCTIONS(X)

#endif /* QUILLON_FUNCTIONS_H */
