#include "lnc310.h"

#include <array>

namespace {

// clang-format off

// The four system registers: SRk carries k-1 in bits 7 to 5 of its byte.
constexpr std::array kIndexBits{
    uint8_t{0x00}, // SR1  000
    uint8_t{0x20}, // SR2  001
    uint8_t{0x40}, // SR3  010
    uint8_t{0x60}, // SR4  011
};

// Write shadows set at Open, index bits included: SR1 OLF = 1, SR3 VSPEN = 1,
// every other field 0.
constexpr std::array kOpenValues{
    uint8_t{0x02}, // SR1  OLF
    uint8_t{0x20}, // SR2
    uint8_t{0x48}, // SR3  VSPEN
    uint8_t{0x60}, // SR4
};

// The ten live bit buttons: button, write shadow (0 = SR1), mask. Every other
// bit button of the write panel is never enabled and has no click action.
constexpr std::array kToggles{
    BitToggle{"cmdENT",   1, 0x10},
    BitToggle{"cmdMSEL",  1, 0x08},
    BitToggle{"cmdTTH",   1, 0x04},
    BitToggle{"cmdDCL",   2, 0x10},
    BitToggle{"cmdVSPEN", 2, 0x08},
    BitToggle{"cmdISELH", 2, 0x02},
    BitToggle{"cmdISELL", 2, 0x01},
    BitToggle{"cmdEN",    3, 0x10},
    BitToggle{"cmdVTOP",  3, 0x02},
    BitToggle{"cmdVBOT",  3, 0x01},
};

// Captions set, in this order, after every Open that opened an adapter,
// whether the board answered or not. Each agrees with its bit in the Open
// values: OLF's button shows "1", as SR1's Open value has OLF set.
constexpr std::array kCaptionResets{
    CaptionReset{"cmdOTF",   "0"},
    CaptionReset{"cmdCABF",  "0"},
    CaptionReset{"cmdOUVF",  "0"},
    CaptionReset{"cmdOLF",   "1"},
    CaptionReset{"cmdENT",   "0"},
    CaptionReset{"cmdMSEL",  "0"},
    CaptionReset{"cmdTTH",   "0"},
    CaptionReset{"cmdDCL",   "0"},
    CaptionReset{"cmdVSPEN", "1"},
    CaptionReset{"cmdISELL", "0"},
    CaptionReset{"cmdISELH", "0"},
    CaptionReset{"cmdEN",    "0"},
    CaptionReset{"cmdVBOT",  "0"},
    CaptionReset{"cmdVTOP",  "0"},
};

// Read-back bit boxes in the order they are set: box, register, mask. SR3
// bit 2 and SR4 bits 3 and 2 have no box of their own; their columns hold
// Text6, Text5 and Text7, which no read writes: they stay empty. SP21 (SR2 bit 0) turns its
// box light red the first time it reads 1, and nothing turns it back.
constexpr std::array kBitBoxes{
    BitBox{"txtBCF",   0, 0x01},
    BitBox{"txtOLF",   0, 0x02},
    BitBox{"txtOUVF",  0, 0x04},
    BitBox{"txtCABF",  0, 0x08},
    BitBox{"txtOTF",   0, 0x10},
    BitBox{"txtSR1L",  0, 0x20},
    BitBox{"txtSR1M",  0, 0x40},
    BitBox{"txtSR1H",  0, 0x80},
    BitBox{"txtSP21",  1, 0x01, kLightRed},
    BitBox{"txtSP22",  1, 0x02},
    BitBox{"txtTTH",   1, 0x04},
    BitBox{"txtMSEL",  1, 0x08},
    BitBox{"txtENT",   1, 0x10},
    BitBox{"txtSR2L",  1, 0x20},
    BitBox{"txtSR2M",  1, 0x40},
    BitBox{"txtSR2H",  1, 0x80},
    BitBox{"txtISELL", 2, 0x01},
    BitBox{"txtISELH", 2, 0x02},
    BitBox{"txtVSPEN", 2, 0x08},
    BitBox{"txtDCL",   2, 0x10},
    BitBox{"txtSR3L",  2, 0x20},
    BitBox{"txtSR3M",  2, 0x40},
    BitBox{"txtSR3H",  2, 0x80},
    BitBox{"txtVBOT",  3, 0x01},
    BitBox{"txtVTOP",  3, 0x02},
    BitBox{"txtEN",    3, 0x10},
    BitBox{"txtSR4L",  3, 0x20},
    BitBox{"txtSR4M",  3, 0x40},
    BitBox{"txtSR4H",  3, 0x80},
};

// The register map, bit 7 first as the window shows it: field, write-panel
// button, read-back box. Three columns have no field name: SR3 bit 2 and SR4
// bits 3 and 2.
constexpr std::array kRegisterMap{
    RegisterRow{{{"SR1H", "cmdSR1H", "txtSR1H"}, {"SR1M", "cmdSR1M", "txtSR1M"}, {"SR1L", "cmdSR1L", "txtSR1L"}, {"OTF", "cmdOTF", "txtOTF"}, {"CABF", "cmdCABF", "txtCABF"}, {"OUVF", "cmdOUVF", "txtOUVF"}, {"OLF", "cmdOLF", "txtOLF"}, {"BCF", "cmdBCF", "txtBCF"}}},
    RegisterRow{{{"SR2H", "cmdSR2H", "txtSR2H"}, {"SR2M", "cmdSR2M", "txtSR2M"}, {"SR2L", "cmdSR2L", "txtSR2L"}, {"ENT", "cmdENT", "txtENT"}, {"MSEL", "cmdMSEL", "txtMSEL"}, {"TTH", "cmdTTH", "txtTTH"}, {"SP22", "cmdSP22", "txtSP22"}, {"SP21", "cmdSP21", "txtSP21"}}},
    RegisterRow{{{"SR3H", "cmdSR3H", "txtSR3H"}, {"SR3M", "cmdSR3M", "txtSR3M"}, {"SR3L", "cmdSR3L", "txtSR3L"}, {"DCL", "cmdDCL", "txtDCL"}, {"VSPEN", "cmdVSPEN", "txtVSPEN"}, {nullptr, "Command6", "Text6"}, {"ISELH", "cmdISELH", "txtISELH"}, {"ISELL", "cmdISELL", "txtISELL"}}},
    RegisterRow{{{"SR4H", "cmdSR4H", "txtSR4H"}, {"SR4M", "cmdSR4M", "txtSR4M"}, {"SR4L", "cmdSR4L", "txtSR4L"}, {"EN", "cmdEN", "txtEN"}, {nullptr, "Command13", "Text5"}, {nullptr, "Command14", "Text7"}, {"VTOP", "cmdVTOP", "txtVTOP"}, {"VBOT", "cmdVBOT", "txtVBOT"}}},
};

// The status flags the chip sets, SR1 to SR4: OTF, CABF, OUVF, OLF and BCF.
constexpr std::array kStatusBits{
    uint8_t{0x1F}, // SR1  OTF CABF OUVF OLF BCF
    uint8_t{0x00}, // SR2
    uint8_t{0x00}, // SR3
    uint8_t{0x00}, // SR4
};

// Whole-byte boxes of SR1 to SR4.
constexpr std::array kByteBoxes{
    "DataSet1_Show", "DataSet2_Show", "DataSet3_Show", "DataSet4_Show",
};

// SetControlsEnabled(true): 17 settings. Only the ten live bit buttons.
constexpr std::array kEnabledWhenPresent{
    EnableSetting{"cmdOpen",     false},
    EnableSetting{"cmdClose",    true},
    EnableSetting{"cmdConfigIo", true},
    EnableSetting{"cmdWriteIo",  true},
    EnableSetting{"cmdReadIo",   true},
    EnableSetting{"cmdWriteI2C", true},
    EnableSetting{"cmdReadI2C",  true},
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
};

// SetControlsEnabled(false): 25 settings. It also disables eight buttons that
// are never enabled (SR1L, OTF, CABF, OUVF, OLF, SR2M, SR2L, SR1M).
constexpr std::array kEnabledWhenAbsent{
    EnableSetting{"cmdOpen",     true},
    EnableSetting{"cmdClose",    false},
    EnableSetting{"cmdConfigIo", false},
    EnableSetting{"cmdWriteIo",  false},
    EnableSetting{"cmdReadIo",   false},
    EnableSetting{"cmdWriteI2C", false},
    EnableSetting{"cmdReadI2C",  false},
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
};

// clang-format on

} // namespace

// Nothing is recoloured at the end of Open in this tool: it has no
// endOfOpenBackgroundReset.
const ToolBehaviour kLnc310Behaviour{
    .title = "LNC310 Single LNB Controller Properties ",
    .boardAbsentMessage = "No LNC310EVAL present.  Click on 'Close Device' and connect board",
    .indexBits = kIndexBits,
    .indexMask = 0xE0,
    .openDefaults = kOpenValues,
    .toggles = kToggles,
    .captionResets = kCaptionResets,
    .bitBoxes = kBitBoxes,
    .byteBoxes = kByteBoxes,
    .enabledWhenPresent = kEnabledWhenPresent,
    .enabledWhenAbsent = kEnabledWhenAbsent,
    .registerMap = kRegisterMap,
    .statusBits = kStatusBits,
};
