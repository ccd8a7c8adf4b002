// lnc710_i2c: the Rev.C board with an LNC710 or LNC730. Both registers are
// edited; Open sets SR2 to 0xDC.
#include "lnc510_lnc710.h"
#include "registers.h"

namespace {

// Write shadows at Open: SR1 with EN1 set; SR2 with ISEL2, LLC2, VSEL2 and
// EN2 set, and its index bit 7 too (harmless: the write sets it anyway).
constexpr std::array<uint8_t, 2> kOpenValues{0x02, 0xDC};

// Bit-button captions after every Open that opened an adapter.
constexpr std::array<CaptionReset, 11> kCaptionResets{{
    {"cmdDCL", "0"},
    {"cmdISEL1", "0"},
    {"cmdENT1", "0"},
    {"cmdLLC1", "0"},
    {"cmdVSEL1", "0"},
    {"cmdEN1", "1"},
    {"cmdISEL2", "1"},
    {"cmdENT2", "0"},
    {"cmdLLC2", "1"},
    {"cmdVSEL2", "1"},
    {"cmdEN2", "1"},
}};

// SetControlsEnabled(true).
constexpr std::array<EnableSetting, 18> kEnabledWhenPresent{{
    {"cmdOpen", false},
    {"cmdClose", true},
    {"cmdConfigIo", true},
    {"cmdWriteIo", true},
    {"cmdReadIo", true},
    {"cmdWriteI2C", true},
    {"cmdReadI2C", true},
    {"cmdDCL", true},
    {"cmdISEL1", true},
    {"cmdENT1", true},
    {"cmdLLC1", true},
    {"cmdVSEL1", true},
    {"cmdEN1", true},
    {"cmdISEL2", true},
    {"cmdENT2", true},
    {"cmdLLC2", true},
    {"cmdVSEL2", true},
    {"cmdEN2", true},
}};

// Boxes given the window background at the end of every Open.
constexpr std::array<const char *, 3> kEndOfOpenReset{"txtOTF", "txtOLF2", "txtOLF1"};

} // namespace

constinit const ToolDescription kLnc710{
    .title = "Merrowby ",
    .boardAbsentMessage = "No LNC710EVAL present.  Click on 'Close Device' and connect board",
    .indexBits = kIndexBits,
    .indexMask = kIndexMask,
    .openDefaults = kOpenValues,
    .toggles = kFieldToggles,
    .captionResets = kCaptionResets,
    .bitBoxes = kLnc710ReadBack,
    .byteBoxes = kByteBoxes,
    .enabledWhenPresent = kEnabledWhenPresent,
    .enabledWhenAbsent = kEnabledWhenAbsent,
    .endOfOpenBackgroundReset = kEndOfOpenReset,
    .registerMap = kRegisterMap,
    .layout = &kLnc710Window,
};
