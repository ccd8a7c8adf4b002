// Everything in which one bench tool differs from the others, as constant
// tables plus the few hooks that are not a table. The connection logic
// (Session) and the window frame are built once and driven by this.
#pragma once

#include "panel.h"

#include <array>
#include <cstdint>
#include <span>

// A bit button: a click flips its caption and the bit under `mask` of write
// shadow `shadow` (0 for SR1).
struct BitToggle {
    const char *button;
    int shadow;
    uint8_t mask;
};

// A button caption set after every Open that opened an adapter.
struct CaptionReset {
    const char *button;
    const char *caption;
};

// One enabled-state setting of SetControlsEnabled.
struct EnableSetting {
    const char *control;
    bool enabled;
};

// One bit box of the read-back panel: shows "1" when (byte & mask) == mask.
// When `colourWhenSet` is nonzero the box's background takes that colour
// each time the bit reads 1 (it is never set back). `alwaysZero` boxes show
// "0" whatever the bit reads.
struct BitBox {
    const char *box;
    int reg;
    uint8_t mask;
    DesignColour colourWhenSet = 0;
    bool alwaysZero = false;
};

// One bit of a register as the window shows it: the field's name (index bits
// are named after their register, SR1H, SR1M, ...; nullptr for a bit without a
// name), its write-panel button and its read-back box (nullptr where the
// window has none).
struct RegisterBit {
    const char *field;
    const char *button;
    const char *box;
    // A spare bit: the chip gives it no function. Its name ("SP43") is only
    // a handle for the command line; people hear it by where it lies.
    bool spare = false;
};

// A register's eight bits, bit 7 first, as the window lays them out.
using RegisterRow = std::array<RegisterBit, 8>;

struct ToolBehaviour {
    const char *title;                     // sTitle, ends with a blank
    const char *boardAbsentMessage;        // shown when the chip does not answer at Open
    std::span<const uint8_t> indexBits;    // one per register: the register count
    uint8_t indexMask;                     // the bits of a byte that name its register
    std::span<const uint8_t> openDefaults; // write shadows set at Open
    // Write shadows at load, as the window's bit buttons that can be clicked
    // before Open show them; empty: all 0.
    std::span<const uint8_t> loadValues = {};
    std::span<const BitToggle> toggles;
    std::span<const CaptionReset> captionResets;
    std::span<const BitBox> bitBoxes;       // in the order they are written
    std::span<const char *const> byteBoxes; // one per register
    // SetControlsEnabled(true) and (false), applied in order; each list
    // starts with cmdOpen and cmdClose.
    std::span<const EnableSetting> enabledWhenPresent;
    std::span<const EnableSetting> enabledWhenAbsent;
    // Boxes whose background goes back to the window background at the end
    // of every Open, whatever its outcome.
    std::span<const char *const> endOfOpenBackgroundReset = {};
    // Every register bit with its field, button and box; one row per register.
    std::span<const RegisterRow> registerMap;
    // One mask per register: the status flags, bits the chip sets itself to
    // report a fault (over-temperature, over-current, ...). Writing them
    // changes nothing on the chip. Empty: none.
    std::span<const uint8_t> statusBits = {};
};

// Whether bit `bit` (0-7) of register `reg` is a status flag the chip sets.
inline bool isStatusFlag(const ToolBehaviour &tool, int reg, int bit) {
    const auto k = static_cast<size_t>(reg);
    return k < tool.statusBits.size() && ((tool.statusBits[k] >> bit) & 1) != 0;
}

// The byte a register write sends for register `reg`: the shadow's field bits
// under the register's own index bits, whatever the shadow holds up there.
inline uint8_t writtenByte(const ToolBehaviour &tool, int reg, uint8_t shadow) {
    const auto k = static_cast<size_t>(reg);
    return static_cast<uint8_t>((shadow & ~tool.indexMask) | tool.indexBits[k]);
}
