/* Every function of the adapter library (libquillon.so.1), as one list, each
 * with what it does:
 *
 *   X(name, method, parameters, arguments)
 *
 * `name` is the exported C name, `method` the name C++ code gives it (the
 * programs' binding and both libraries' back ends), `parameters` and
 * `arguments` its parameter list and the names in it. Every function returns
 * int32_t. The declarations of quillon_api.h, the programs' run-time binding,
 * both libraries' exported functions and their back ends' declarations, the
 * export checks of both libraries' tests and the end-to-end probe are all
 * made from this list.
 *
 * The rules every function keeps (handles and -1, failures, text, threads,
 * exceptions) are in quillon_api.h. Below, "the simulator" is the simulated
 * adapter and board (quillon/sim), "the bridge library" the library for real
 * USB-to-I2C bridges (quillon/linux); where the two differ, the entry says
 * how.
 *
 * Only block comments in the lists: a line comment would swallow the
 * backslash that carries the list on to its next line.
 */
#ifndef QUILLON_FUNCTIONS_H
#define QUILLON_FUNCTIONS_H

/* The functions the programs call. */
#define QUILLON_CALLED_FUNCTIONS(X)                                                                \
    /* Opens adapter `instance` of those that answer to `symbolicName`.                            \
     * symbolicName: "Quillon", exactly, case and all. Any other name, or                          \
     *   null, opens nothing.                                                                      \
     * instance: the adapter's number. Only the low 8 bits count: 0x100                            \
     *   opens instance 0.                                                                         \
     * Returns a new handle; -1 when no adapter answers at that instance or                        \
     * it cannot be opened. Every open returns a handle of its own, also for                       \
     * an instance that is open already: the two handles work side by side.                        \
     * The simulator: the instances its settings name answer (0 unless set),                       \
     * none while it plays the adapter unplugged.                                                  \
     * The bridge library: the bench bridges, numbered in USB port order,                          \
     * then the buses named in /etc/quillon/buses and QUILLON_BUSES, in the                        \
     * order named; the open also fails, with a message, when the bus's                            \
     * /dev/i2c-N cannot be opened or the bus does no plain I2C transfers. */                      \
    X(QUIL_OpenDeviceInstance, openDeviceInstance, (const char *symbolicName, uint32_t instance),  \
      (symbolicName, instance))                                                                    \
                                                                                                   \
    /* Opens the adapter whose serial, as QUIL_GetSerialId gives it, is                            \
     * `serialId`, as QUIL_OpenDeviceInstance opens an instance.                                   \
     * Returns a new handle; -1 for another name, a null serialId, or no                           \
     * adapter with that serial. */                                                                \
    X(QUIL_OpenDeviceBySerialId, openDeviceBySerialId,                                             \
      (const char *symbolicName, const char *serialId), (symbolicName, serialId))                  \
                                                                                                   \
    /* Closes `handle`: it is never valid again.                                                   \
     * Returns 0 for an open handle, also one whose adapter has gone; -1 for                       \
     * anything else (-1 itself, a handle closed already).                                         \
     * The simulator: the board keeps its registers and port words (it stays                       \
     * powered by the adapter). The bridge library: gives back the bridge's                        \
     * /dev/i2c-N and its GPIO lines. */                                                           \
    X(QUIL_CloseDeviceInstance, closeDeviceInstance, (int32_t handle), (handle))                   \
                                                                                                   \
    /* Whether the adapter behind `handle` is still attached.                                      \
     * Returns nonzero in the low 16 bits while it is (both libraries return                       \
     * 1); 0 once it has gone, and for anything that is not an open handle.                        \
     * A handle whose adapter went away stays dead when the adapter comes                          \
     * back: close it and open the instance again.                                                 \
     * The bridge library: looks whether the bridge's bus is still in sysfs,                       \
     * and once it has gone lets go of the bridge's nodes at once. */                              \
    X(QUIL_DetectDevice, detectDevice, (int32_t handle), (handle))                                 \
                                                                                                   \
    /* Writes the record's n data bytes to its slave address, n being its                          \
     * byteCount, as one plain I2C write (never split, never SMBus).                               \
     * transfer: transferType 0; slaveAddress the 7-bit address;                                   \
     *   memoryAddress is not used; byteCount n, 1 to QUIL_I2C_MAX_DATA;                           \
     *   data[0..n-1] the bytes. The call does not change it.                                      \
     * Returns n; -1 when no slave acknowledged, when the record is refused                        \
     * (null, transferType not 0, n out of range), or when the handle is not                       \
     * open or its adapter has gone. Never a partial count.                                        \
     * The simulator: only the chip at 0x10 answers, and only to a byte                            \
     * count its register set takes (8, 4 or 2; any from 1 to 65 with a                            \
     * fixed chip); with no board nothing answers.                                                 \
     * The bridge library: also refuses an address above 0x7F and more bytes                       \
     * than the bridge carries in one transfer; fails when a kernel driver                         \
     * owns the address. */                                                                        \
    X(QUIL_WriteI2c, writeI2c, (int32_t handle, I2cTransfer * transfer), (handle, transfer))       \
                                                                                                   \
    /* Reads n bytes from the record's slave address into data[0..n-1], n                          \
     * being its byteCount, as one plain I2C read.                                                 \
     * transfer: as for QUIL_WriteI2c.                                                             \
     * Returns n; -1 as for QUIL_WriteI2c. A failed read leaves the record as                      \
     * it was.                                                                                     \
     * The simulator: with its short-read setting a longer read returns that                       \
     * smaller count m and fills only data[0..m-1]. The bridge library never                       \
     * returns fewer than n. */                                                                    \
    X(QUIL_ReadI2c, readI2c, (int32_t handle, I2cTransfer * transfer), (handle, transfer))         \
                                                                                                   \
    /* Sets the directions of the adapter's port lines.                                            \
     * config: bit i for line i; set makes the line an output, clear an                            \
     *   input.                                                                                    \
     * Returns 0; -1 when the handle is not open or its adapter has gone.                          \
     * The simulator: keeps the word for the adapter (QUIL_GetIoConfig                             \
     * returns it); it changes nothing else.                                                       \
     * The bridge library: claims the first min(lines, 32) lines of the                            \
     * bridge's gpiochip with those directions, outputs driven to their                            \
     * latch bits; bits without a line are ignored. -1 also when the chip                          \
     * refuses the word or someone else holds the lines, and then nothing                          \
     * changes. A bridge without a gpiochip takes the word and does                                \
     * nothing. */                                                                                 \
    X(QUIL_ConfigIoPorts, configIoPorts, (int32_t handle, uint32_t config), (handle, config))      \
                                                                                                   \
    /* Sets the port lines that `mask` selects to their levels in `values`:                        \
     * latch = (latch & ~mask) | (values & mask). The other lines keep                             \
     * theirs.                                                                                     \
     * values: bit i the level of line i, 1 high, 0 low.                                           \
     * mask: bit i set selects line i.                                                             \
     * Returns 0; -1 when the handle is not open or its adapter has gone.                          \
     * The simulator: one latch per adapter, 0 at power-on; it is what                             \
     * QUIL_ReadIoPorts returns.                                                                   \
     * The bridge library: one latch per handle, 0 when opened. The output                         \
     * lines selected are driven to their latch bits; an input line keeps                          \
     * its bit and drives it once it becomes an output; bits without a line                        \
     * are ignored. Before the first QUIL_ConfigIoPorts only the latch                             \
     * changes. -1 also when driving the lines fails, or when a                                    \
     * configuration was asked for and no lines are held. */                                       \
    X(QUIL_WriteIoPorts, writeIoPorts, (int32_t handle, uint32_t values, uint32_t mask),           \
      (handle, values, mask))                                                                      \
                                                                                                   \
    /* Reads the port lines into *portState, bit i for line i.                                     \
     * Returns 0; -1 when portState is null, or the handle is not open or                          \
     * its adapter has gone.                                                                       \
     * The simulator: the latch as last written (nothing drives the lines                          \
     * from outside).                                                                              \
     * The bridge library: each line's level as the chip reports it, the                           \
     * pin for an input, normally the driven level for an output; 0 for bits                       \
     * without a line, and 0 on a bridge without a gpiochip. -1 also when the                      \
     * lines cannot be read. */                                                                    \
    X(QUIL_ReadIoPorts, readIoPorts, (int32_t handle, uint32_t * portState), (handle, portState))  \
                                                                                                   \
    /* Why a call failed, as one line of text in `buffer`.                                         \
     * handle: an open handle, also one whose adapter has gone (when the                           \
     *   text helps most): why its own last failed call failed. -1, what a                         \
     *   failed open returns: why the last failed QUIL_OpenDeviceInstance or                       \
     *   QUIL_OpenDeviceBySerialId of this process failed, or the last                             \
     *   QUIL_DetectDevice that found its adapter gone; empty while none has                       \
     *   failed, and again after an open that succeeds.                                            \
     * Returns 0, also with the empty text (nothing failed); -1 for any other                      \
     * handle, or for no room.                                                                     \
     * The simulator: names the setting that caused the failure ("no                               \
     * simulated adapter: QUILLON_SIM_INSTANCES is none").                                         \
     * The bridge library: the warning or error it reported for that call                          \
     * (also when its repeat limit kept it out of the log); after the                              \
     * programs' Open of instances 0 to 127, why the bridges there did not                         \
     * open rather than that the last instance has none. */                                        \
    X(QUIL_ReadDebugBuffer, readDebugBuffer, (int32_t handle, char *buffer, uint32_t bufferSize),  \
      (handle, buffer, bufferSize))

/* Also exported by the library; the programs never call them. */
#define QUILLON_OTHER_FUNCTIONS(X)                                                                 \
    /* The version of the library's interface.                                                     \
     * Returns 0x0100 in both libraries. It never fails. The simulator counts                      \
     * it as a call like any other (its unplug setting, its trace). */                             \
    X(QUIL_GetDllVersion, getDllVersion, (void), ())                                               \
                                                                                                   \
    /* How many adapters answer to `symbolicName` now.                                             \
     * Returns the count; 0 for any name but "Quillon"; -1 for a null name.                        \
     * The simulator: the instances its settings name, 0 while unplugged.                          \
     * The bridge library: the bench bridges plugged in. */                                        \
    X(QUIL_GetDeviceCount, getDeviceCount, (const char *symbolicName), (symbolicName))             \
                                                                                                   \
    /* A one-line description of adapter `instance` (low 8 bits), which need                       \
     * not be open, as text in `buffer`.                                                           \
     * Returns 0; -1 for another name, no adapter at that instance, or no                          \
     * room (a null buffer, a bufferSize of 0).                                                    \
     * The simulator: "Quillon simulated adapter, instance 5, serial                               \
     * SIM-0005". The bridge library: the bus, the bridge's identity, its USB                      \
     * product name and its gpiochip. */                                                           \
    X(QUIL_GetDeviceInfo, getDeviceInfo,                                                           \
      (const char *symbolicName, uint32_t instance, char *buffer, uint32_t bufferSize),            \
      (symbolicName, instance, buffer, bufferSize))                                                \
                                                                                                   \
    /* The serial of the adapter behind `handle`, as text in `buffer`: what                        \
     * QUIL_OpenDeviceBySerialId takes.                                                            \
     * Returns 0; -1 when the handle is not open or its adapter has gone, or                       \
     * for no room.                                                                                \
     * The simulator: "SIM-" and the instance in four digits, "SIM-0005".                          \
     * The bridge library: the USB serial number, or for a bridge without                          \
     * one "port:" and its USB port path. */                                                       \
    X(QUIL_GetSerialId, getSerialId, (int32_t handle, char *buffer, uint32_t bufferSize),          \
      (handle, buffer, bufferSize))                                                                \
                                                                                                   \
    /* The configuration word in force, into *config.                                              \
     * Returns 0; -1 when config is null, or the handle is not open or its                         \
     * adapter has gone.                                                                           \
     * The simulator: the last word QUIL_ConfigIoPorts gave the adapter, on                        \
     * any of its handles; 0 at power-on.                                                          \
     * The bridge library: the last word the gpiochip took on this handle                          \
     * (a refused word leaves the one before); 0 when opened. */                                   \
    X(QUIL_GetIoConfig, getIoConfig, (int32_t handle, uint32_t * config), (handle, config))

#define QUILLON_FUNCTIONS(X) QUILLON_CALLED_FUNCTIONS(X) QUILLON_OTHER_FUNCTIONS(X)

#endif /* QUILLON_FUNCTIONS_H */
