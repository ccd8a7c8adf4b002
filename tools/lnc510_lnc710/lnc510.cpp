// lnc510_i2c: the Rev.A board with an LNC510 or LNC530. Only SR1 is edited;
// SR2 always goes out as its index bit alone (0x80).
#include "lnc510_lnc710.h"
#include "registers.h"

#include <span>

namespace {

// Write shadows at Open: SR1 with EN1 set; SR2 left empty.
constexpr std::array<uint8_t, 2> kOpenValues{0x02, 0x00};

// Bit-button captions after every Open that opened an adapter.
constexpr std::array<CaptionReset, 11> kCaptionResets{{
    {"cmdDCL", "0"},
    {"cmdISEL1", "0"},
    {"cmdENT1", "0"},
    {"cmdLLC1", "0"},
    {"cmdVSEL1", "0"},
    {"cmdEN1", "1"},
    {"cmdISEL2", "0"},
    {"cmdENT2", "0"},
    {"cmdLLC2", "0"},
    {"cmdVSEL2", "0"},
    {"cmdEN2", "0"},
}};

// SetControlsEnabled(true): SR2's field buttons stay disabled.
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
    {"cmdISEL2", false},
    {"cmdENT2", false},
    {"cmdLLC2", false},
    {"cmdVSEL2", false},
    {"cmdEN2", false},
}};

// Boxes given the window background at the end of every Open. OLF2's box is
// not among them: once the decode has taken its grey away, it stays so.
constexpr std::array<const char *, 2> kEndOfOpenReset{"txtOTF", "txtOLF1"};

} // namespace

constinit const ToolDescription kLnc510{
    .title = "Merrowby ",
    .boardAbsentMessage = "No LNC510/530 EVAL present.  Click on 'Close Device' and connect board",
    .indexBits = kIndexBits,
    .indexMask = kIndexMask,
    .openDefaults = kOpenValues,
    .toggles = std::span<const BitToggle>(kFieldToggles).first<kSr1FieldButtons>(),
    .captionResets = kCaptionResets,
    .bitBoxes = kLnc510ReadBack,
    .byteBoxes = kByteBoxes,
    .enabledWhenPresent = kEnabledWhenPresent,
    .enabledWhenAbsent = kEnabledWhenAbsent,
    .endOfOpenBackgroundReset = kEndOfOpenReset,
    .registerMap = kRegisterMap,
    .layout = &kLnc510Window,
};
