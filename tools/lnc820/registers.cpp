#include "lnc820.h"

#include <array>

namespace {

// clang-format off

// ---------------------------------------------------------------------------
// Register map and write panel
// ---------------------------------------------------------------------------

// Register index bits 7..5 (H, M, L) of SR1 to SR8: every register byte names
// its own register, index = register number - 1.
constexpr std::array kIndexBits{
    uint8_t{0x00}, // SR1  000
    uint8_t{0x20}, // SR2  001
    uint8_t{0x40}, // SR3  010
    uint8_t{0x60}, // SR4  011
    uint8_t{0x80}, // SR5  100
    uint8_t{0xA0}, // SR6  101
    uint8_t{0xC0}, // SR7  110
    uint8_t{0xE0}, // SR8  111
};

// The register map, bit 7 first as the window shows it: field, write-panel
// button, read-back box. The spare bits are named after their boxes.
constexpr std::array kRegisterMap{
    RegisterRow{{{"SR1H", "cmdSR1H", "txtSR1H"}, {"SR1M", "cmdSR1M", "txtSR1M"}, {"SR1L", "cmdSR1L", "txtSR1L"}, {"OTF", "cmdOTF", "txtOTF"}, {"CABF", "cmdCABF", "txtCABF"}, {"OUVF", "cmdOUVF", "txtOUVF"}, {"OLF", "cmdOLF", "txtOLF"}, {"BCF", "cmdBCF1", "txtBCF"}}},
    RegisterRow{{{"SR2H", "cmdSR2H", "txtSR2H"}, {"SR2M", "cmdSR2M", "txtSR2M"}, {"SR2L", "cmdSR2L", "txtSR2L"}, {"ENT", "cmdENT", "txtENT"}, {"MSEL", "cmdMSEL", "txtMSEL"}, {"TTH", "cmdTTH", "txtTTH"}, {"SP22", "cmdSP22", "txtSP22", true}, {"SP21", "cmdSP21", "txtSP21", true}}},
    RegisterRow{{{"SR3H", "cmdSR3H", "txtSR3H"}, {"SR3M", "cmdSR3M", "txtSR3M"}, {"SR3L", "cmdSR3L", "txtSR3L"}, {"DCL", "cmdDCL", "txtDCL"}, {"VSPEN", "cmdVSPEN", "txtVSPEN"}, {"ISELR", "cmdISELR", "txtISELR"}, {"ISELH", "cmdISELH", "txtISELH"}, {"ISELL", "cmdISELL", "txtISELL"}}},
    RegisterRow{{{"SR4H", "cmdSR4H", "txtSR4H"}, {"SR4M", "cmdSR4M", "txtSR4M"}, {"SR4L", "cmdSR4L", "txtSR4L"}, {"EN", "cmdEN", "txtEN"}, {"SP44", "Command5", "txtSP44", true}, {"SP43", "Command6", "txtSP43", true}, {"VTOP", "cmdVTOP", "txtVTOP"}, {"VBOT", "cmdVBOT", "txtVBOT"}}},
    RegisterRow{{{"SR5H", "cmdSR5H", "txtSR5H"}, {"SR5M", "cmdSR5M", "txtSR5M"}, {"SR5L", "cmdSR5L", "txtSR5L"}, {"OTF2", "cmdOTF2", "txtOTF2"}, {"CABF2", "cmdCABF2", "txtCABF2"}, {"OUVF2", "cmdOUVF2", "txtOUVF2"}, {"OLF2", "cmdOLF2", "txtOLF2"}, {"BCF2", "cmdBCF2", "txtBCF2"}}},
    RegisterRow{{{"SR6H", "cmdSR6H", "txtSR6H"}, {"SR6M", "cmdSR6M", "txtSR6M"}, {"SR6L", "cmdSR6L", "txtSR6L"}, {"ENT2", "cmdENT2", "txtENT2"}, {"MSEL2", "cmdMSEL2", "txtMSEL2"}, {"TTH2", "cmdTTH2", "txtTTH2"}, {"SP62", "cmdSP62", "txtSP62", true}, {"SP61", "cmdSP61", "txtSP61", true}}},
    RegisterRow{{{"SR7H", "cmdSR7H", "txtSR7H"}, {"SR7M", "cmdSR7M", "txtSR7M"}, {"SR7L", "cmdSR7L", "txtSR7L"}, {"DCL2", "cmdDCL2", "txtDCL2"}, {"VSPEN2", "cmdVSPEN2", "txtVSPEN2"}, {"ISELR2", "cmdISELR2", "txtISELR2"}, {"ISELH2", "cmdISELH2", "txtISELH2"}, {"ISELL2", "cmdISELL2", "txtISELL2"}}},
    RegisterRow{{{"SR8H", "cmdSR8H", "txtSR8H"}, {"SR8M", "cmdSR8M", "txtSR8M"}, {"SR8L", "cmdSR8L", "txtSR8L"}, {"EN2", "cmdEN2", "txtEN2"}, {"SP84", "Command84", "txtSP84", true}, {"SP83", "Command83", "txtSP83", true}, {"VTOP2", "cmdVTOP2", "txtVTOP2"}, {"VBOT2", "cmdVBOT2", "txtVBOT2"}}},
};

// The status flags the chip sets, SR1 to SR8: OTF, CABF, OUVF, OLF and BCF
// of each channel.
constexpr std::array kStatusBits{
    uint8_t{0x1F}, // SR1  OTF CABF OUVF OLF BCF
    uint8_t{0x00}, // SR2
    uint8_t{0x00}, // SR3
    uint8_t{0x00}, // SR4
    uint8_t{0x1F}, // SR5  OTF2 CABF2 OUVF2 OLF2 BCF2
    uint8_t{0x00}, // SR6
    uint8_t{0x00}, // SR7
    uint8_t{0x00}, // SR8
};

// Write shadows set at Open, SR1 to SR8. Channel 2 holds the same numbers as
// channel 1, without its index bits: the write adds them. OLF/OLF2, VSPEN/
// VSPEN2 and ISELR/ISELR2 are 1, every other field bit 0.
constexpr std::array kOpenValues{
    uint8_t{0x02}, // SR1  OLF
    uint8_t{0x20}, // SR2
    uint8_t{0x4C}, // SR3  VSPEN, ISELR
    uint8_t{0x60}, // SR4
    uint8_t{0x02}, // SR5  OLF2
    uint8_t{0x20}, // SR6
    uint8_t{0x4C}, // SR7  VSPEN2, ISELR2
    uint8_t{0x60}, // SR8
};

// Write shadows at load. The bit buttons can be clicked before any Open, so
// the shadows start as the buttons show them: VSPEN and VSPEN2 are "1".
constexpr std::array kLoadValues{
    uint8_t{0x00}, // SR1
    uint8_t{0x00}, // SR2
    uint8_t{0x08}, // SR3  VSPEN
    uint8_t{0x00}, // SR4
    uint8_t{0x00}, // SR5
    uint8_t{0x00}, // SR6
    uint8_t{0x08}, // SR7  VSPEN2
    uint8_t{0x00}, // SR8
};

// Bit buttons with a click action, the same bits in both channels: each
// channel-1 button followed by its channel-2 twin (shadow 0 is byWrSR1). The
// index bits have none: their buttons are never enabled.
constexpr std::array kToggles{
    BitToggle{"cmdOLF",    0, 0x02},
    BitToggle{"cmdOLF2",   4, 0x02},
    BitToggle{"cmdOUVF",   0, 0x04},
    BitToggle{"cmdOUVF2",  4, 0x04},
    BitToggle{"cmdCABF",   0, 0x08},
    BitToggle{"cmdCABF2",  4, 0x08},
    BitToggle{"cmdOTF",    0, 0x10},
    BitToggle{"cmdOTF2",   4, 0x10},
    BitToggle{"cmdTTH",    1, 0x04},
    BitToggle{"cmdTTH2",   5, 0x04},
    BitToggle{"cmdMSEL",   1, 0x08},
    BitToggle{"cmdMSEL2",  5, 0x08},
    BitToggle{"cmdENT",    1, 0x10},
    BitToggle{"cmdENT2",   5, 0x10},
    BitToggle{"cmdISELL",  2, 0x01},
    BitToggle{"cmdISELL2", 6, 0x01},
    BitToggle{"cmdISELH",  2, 0x02},
    BitToggle{"cmdISELH2", 6, 0x02},
    BitToggle{"cmdISELR",  2, 0x04},
    BitToggle{"cmdISELR2", 6, 0x04},
    BitToggle{"cmdVSPEN",  2, 0x08},
    BitToggle{"cmdVSPEN2", 6, 0x08},
    BitToggle{"cmdDCL",    2, 0x10},
    BitToggle{"cmdDCL2",   6, 0x10},
    BitToggle{"cmdVBOT",   3, 0x01},
    BitToggle{"cmdVBOT2",  7, 0x01},
    BitToggle{"cmdVTOP",   3, 0x02},
    BitToggle{"cmdVTOP2",  7, 0x02},
    BitToggle{"cmdEN",     3, 0x10},
    BitToggle{"cmdEN2",    7, 0x10},
};

// Captions set after every Open that opened an adapter, whether the board
// answered or not: all channel-1 buttons, then all channel-2 buttons. Each
// agrees with its bit in the Open values (OLF and OLF2 are 1); the index-bit
// buttons keep their captions.
constexpr std::array kCaptionResets{
    CaptionReset{"cmdOTF",    "0"},
    CaptionReset{"cmdCABF",   "0"},
    CaptionReset{"cmdOUVF",   "0"},
    CaptionReset{"cmdOLF",    "1"},
    CaptionReset{"cmdENT",    "0"},
    CaptionReset{"cmdMSEL",   "0"},
    CaptionReset{"cmdTTH",    "0"},
    CaptionReset{"cmdDCL",    "0"},
    CaptionReset{"cmdVSPEN",  "1"},
    CaptionReset{"cmdISELL",  "0"},
    CaptionReset{"cmdISELH",  "0"},
    CaptionReset{"cmdISELR",  "1"},
    CaptionReset{"cmdEN",     "0"},
    CaptionReset{"cmdVBOT",   "0"},
    CaptionReset{"cmdVTOP",   "0"},
    CaptionReset{"cmdOTF2",   "0"},
    CaptionReset{"cmdCABF2",  "0"},
    CaptionReset{"cmdOUVF2",  "0"},
    CaptionReset{"cmdOLF2",   "1"},
    CaptionReset{"cmdENT2",   "0"},
    CaptionReset{"cmdMSEL2",  "0"},
    CaptionReset{"cmdTTH2",   "0"},
    CaptionReset{"cmdDCL2",   "0"},
    CaptionReset{"cmdVSPEN2", "1"},
    CaptionReset{"cmdISELL2", "0"},
    CaptionReset{"cmdISELH2", "0"},
    CaptionReset{"cmdISELR2", "1"},
    CaptionReset{"cmdEN2",    "0"},
    CaptionReset{"cmdVBOT2",  "0"},
    CaptionReset{"cmdVTOP2",  "0"},
};

// ---------------------------------------------------------------------------
// Read-back decoding
// ---------------------------------------------------------------------------

// Bit boxes in the order they are written: SR1 to SR8, bit 0 to bit 7 within
// a register (register 0 is SR1). Bits 2 and 3 of SR4 and SR8 are not shown:
// txtSP43, txtSP44, txtSP83 and txtSP84 stay empty, as they start. The
// spare bit 0 of SR2 (and of SR6, its channel-2 twin) marks its box light
// red when the chip reports it set, and nothing ever takes the colour back.
constexpr std::array kBitBoxes{
    // SR1
    BitBox{"txtBCF",    0, 0x01},
    BitBox{"txtOLF",    0, 0x02},
    BitBox{"txtOUVF",   0, 0x04},
    BitBox{"txtCABF",   0, 0x08},
    BitBox{"txtOTF",    0, 0x10},
    BitBox{"txtSR1L",   0, 0x20},
    BitBox{"txtSR1M",   0, 0x40},
    BitBox{"txtSR1H",   0, 0x80},
    // SR2
    BitBox{"txtSP21",   1, 0x01, kLightRed},
    BitBox{"txtSP22",   1, 0x02},
    BitBox{"txtTTH",    1, 0x04},
    BitBox{"txtMSEL",   1, 0x08},
    BitBox{"txtENT",    1, 0x10},
    BitBox{"txtSR2L",   1, 0x20},
    BitBox{"txtSR2M",   1, 0x40},
    BitBox{"txtSR2H",   1, 0x80},
    // SR3
    BitBox{"txtISELL",  2, 0x01},
    BitBox{"txtISELH",  2, 0x02},
    BitBox{"txtISELR",  2, 0x04},
    BitBox{"txtVSPEN",  2, 0x08},
    BitBox{"txtDCL",    2, 0x10},
    BitBox{"txtSR3L",   2, 0x20},
    BitBox{"txtSR3M",   2, 0x40},
    BitBox{"txtSR3H",   2, 0x80},
    // SR4 (bits 2 and 3 not shown)
    BitBox{"txtVBOT",   3, 0x01},
    BitBox{"txtVTOP",   3, 0x02},
    BitBox{"txtEN",     3, 0x10},
    BitBox{"txtSR4L",   3, 0x20},
    BitBox{"txtSR4M",   3, 0x40},
    BitBox{"txtSR4H",   3, 0x80},
    // SR5
    BitBox{"txtBCF2",   4, 0x01},
    BitBox{"txtOLF2",   4, 0x02},
    BitBox{"txtOUVF2",  4, 0x04},
    BitBox{"txtCABF2",  4, 0x08},
    BitBox{"txtOTF2",   4, 0x10},
    BitBox{"txtSR5L",   4, 0x20},
    BitBox{"txtSR5M",   4, 0x40},
    BitBox{"txtSR5H",   4, 0x80},
    // SR6
    BitBox{"txtSP61",   5, 0x01, kLightRed},
    BitBox{"txtSP62",   5, 0x02},
    BitBox{"txtTTH2",   5, 0x04},
    BitBox{"txtMSEL2",  5, 0x08},
    BitBox{"txtENT2",   5, 0x10},
    BitBox{"txtSR6L",   5, 0x20},
    BitBox{"txtSR6M",   5, 0x40},
    BitBox{"txtSR6H",   5, 0x80},
    // SR7
    BitBox{"txtISELL2", 6, 0x01},
    BitBox{"txtISELH2", 6, 0x02},
    BitBox{"txtISELR2", 6, 0x04},
    BitBox{"txtVSPEN2", 6, 0x08},
    BitBox{"txtDCL2",   6, 0x10},
    BitBox{"txtSR7L",   6, 0x20},
    BitBox{"txtSR7M",   6, 0x40},
    BitBox{"txtSR7H",   6, 0x80},
    // SR8 (bits 2 and 3 not shown)
    BitBox{"txtVBOT2",  7, 0x01},
    BitBox{"txtVTOP2",  7, 0x02},
    BitBox{"txtEN2",    7, 0x10},
    BitBox{"txtSR8L",   7, 0x20},
    BitBox{"txtSR8M",   7, 0x40},
    BitBox{"txtSR8H",   7, 0x80},
};

// Byte boxes of SR1 to SR8: the register byte as read, index bits included.
constexpr std::array kByteBoxes{
    "Dataset1_Show", "Dataset2_Show", "Dataset3_Show", "Dataset4_Show", // channel 1
    "Dataset5_Show", "Dataset6_Show", "Dataset7_Show", "Dataset8_Show", // channel 2
};

// ---------------------------------------------------------------------------
// Control states
// ---------------------------------------------------------------------------

// SetControlsEnabled(true): the adapter is present.
constexpr std::array kEnabledWhenPresent{
    EnableSetting{"cmdOpen",     false},
    EnableSetting{"cmdClose",    true},
    EnableSetting{"cmdConfigIo", true},
    EnableSetting{"cmdWriteIo",  true},
    EnableSetting{"cmdReadIo",   true},
    EnableSetting{"cmdWriteI2C", true},
    EnableSetting{"cmdReadI2C",  true},
    // channel 1
    EnableSetting{"cmdDCL",      true},
    EnableSetting{"cmdENT",      true},
    EnableSetting{"cmdMSEL",     true},
    EnableSetting{"cmdTTH",      true},
    EnableSetting{"cmdISELL",    true},
    EnableSetting{"cmdISELH",    true},
    EnableSetting{"cmdVSPEN",    true},
    EnableSetting{"cmdVBOT",     true},
    EnableSetting{"cmdVTOP",     true},
    EnableSetting{"cmdEN",       true},
    // channel 2
    EnableSetting{"cmdDCL2",     true},
    EnableSetting{"cmdENT2",     true},
    EnableSetting{"cmdMSEL2",    true},
    EnableSetting{"cmdTTH2",     true},
    EnableSetting{"cmdISELL2",   true},
    EnableSetting{"cmdISELH2",   true},
    EnableSetting{"cmdVSPEN2",   true},
    EnableSetting{"cmdVBOT2",    true},
    EnableSetting{"cmdVTOP2",    true},
    EnableSetting{"cmdEN2",      true},
};

// SetControlsEnabled(false): no adapter. Longer than the list above: the
// fault-flag and index-bit buttons it disables are never enabled again.
constexpr std::array kEnabledWhenAbsent{
    EnableSetting{"cmdOpen",     true},
    EnableSetting{"cmdClose",    false},
    EnableSetting{"cmdConfigIo", false},
    EnableSetting{"cmdWriteIo",  false},
    EnableSetting{"cmdReadIo",   false},
    EnableSetting{"cmdWriteI2C", false},
    EnableSetting{"cmdReadI2C",  false},
    // channel 1
    EnableSetting{"cmdDCL",      false},
    EnableSetting{"cmdSR1L",     false},
    EnableSetting{"cmdOTF",      false},
    EnableSetting{"cmdCABF",     false},
    EnableSetting{"cmdOUVF",     false},
    EnableSetting{"cmdOLF",      false},
    EnableSetting{"cmdSR2M",     false},
    EnableSetting{"cmdSR2L",     false},
    EnableSetting{"cmdENT",      false},
    EnableSetting{"cmdMSEL",     false},
    EnableSetting{"cmdTTH",      false},
    EnableSetting{"cmdISELL",    false},
    EnableSetting{"cmdISELH",    false},
    EnableSetting{"cmdVSPEN",    false},
    EnableSetting{"cmdSR1M",     false},
    EnableSetting{"cmdVBOT",     false},
    EnableSetting{"cmdVTOP",     false},
    EnableSetting{"cmdEN",       false},
    // channel 2
    EnableSetting{"cmdDCL2",     false},
    EnableSetting{"cmdSR5L",     false},
    EnableSetting{"cmdOTF2",     false},
    EnableSetting{"cmdCABF2",    false},
    EnableSetting{"cmdOUVF2",    false},
    EnableSetting{"cmdOLF2",     false},
    EnableSetting{"cmdSR6M",     false},
    EnableSetting{"cmdSR6L",     false},
    EnableSetting{"cmdENT2",     false},
    EnableSetting{"cmdMSEL2",    false},
    EnableSetting{"cmdTTH2",     false},
    EnableSetting{"cmdISELL2",   false},
    EnableSetting{"cmdISELH2",   false},
    EnableSetting{"cmdVSPEN2",   false},
    EnableSetting{"cmdSR5M",     false},
    EnableSetting{"cmdVBOT2",    false},
    EnableSetting{"cmdVTOP2",    false},
    EnableSetting{"cmdEN2",      false},
};

// clang-format on

} // namespace

const ToolBehaviour kLnc820Behaviour{
    .title = "LNC820 Dual LNB Controller Properties ",
    .boardAbsentMessage = "No LNC820EVAL present.  Click on 'Close Device' and connect board",
    .indexBits = kIndexBits,
    .indexMask = 0xE0,
    .openDefaults = kOpenValues,
    .loadValues = kLoadValues,
    .toggles = kToggles,
    .captionResets = kCaptionResets,
    .bitBoxes = kBitBoxes,
    .byteBoxes = kByteBoxes,
    .enabledWhenPresent = kEnabledWhenPresent,
    .enabledWhenAbsent = kEnabledWhenAbsent,
    .registerMap = kRegisterMap,
    .statusBits = kStatusBits,
};
