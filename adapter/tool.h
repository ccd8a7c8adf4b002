// Everything in which one bench tool differs from the others, as constant
// tables plus the few hooks that are not a table. The connection logic
// (Session) and the window frame are built once and driven by this.
#pragma once

#include "panel.h"

#include <cstdint>
#include <span>

struct WindowLayout; // ui/layout.h: where the controls sit

// A bit button: a click flips its caption and the bit under `mask` of write
// shadow `shadow` (0 for SR1).
struct BitToggle {
    const char *button;
    int shadow;
    uint8_t mask;
};

// A button caption set after a successful Open.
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

struct ToolDescription {
    const char *title;                     // sTitle, ends with a blank
    const char *boardAbsentMessage;        // shown when the chip does not answer at Open
    std::span<const uint8_t> indexBits;    // one per register: the register count
    std::span<const uint8_t> openDefaults; // write shadows set at Open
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
    std::span<const char *const> endOfOpenBackgroundReset;
    const WindowLayout *layout = nullptr;
};
