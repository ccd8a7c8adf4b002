#include "lnc820.h"

#include "layout.h"

#include <array>
#include <cstddef>
#include <iterator>

namespace {

constexpr int kRegisters = 8;

// clang-format off

// ---------------------------------------------------------------------------
// Register map and write panel
// ---------------------------------------------------------------------------

// Register index bits 7..5 (H, M, L) of SR1 to SR8: every register byte names
// its own register, index = register number - 1.
constexpr std::array<uint8_t, kRegisters> kIndexBits{
    0x00, // SR1  000
    0x20, // SR2  001
    0x40, // SR3  010
    0x60, // SR4  011
    0x80, // SR5  100
    0xA0, // SR6  101
    0xC0, // SR7  110
    0xE0, // SR8  111
};

// Write shadows set at Open, SR1 to SR8. Channel 2 holds the same numbers as
// channel 1, without its index bits: the write adds them. OLF/OLF2, VSPEN/
// VSPEN2 and ISELR/ISELR2 are 1, every other field bit 0.
constexpr std::array<uint8_t, kRegisters> kOpenDefaults{
    0x02, 0x20, 0x4C, 0x60, 0x02, 0x20, 0x4C, 0x60,
};

// Write shadows at load. The bit buttons can be clicked before any Open, so
// the shadows start as the buttons show them: VSPEN and VSPEN2 are "1".
constexpr std::array<uint8_t, kRegisters> kLoadValues{
    0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00,
};

// Bit buttons with a click action, the same bits in both channels:
// channel-1 button, channel-2 button (shadow 0 is byWrSR1). The index bits
// have none: their buttons are never enabled.
constexpr std::array kToggles{
    BitToggle{"cmdOLF",   0, 0x02}, BitToggle{"cmdOLF2",   4, 0x02},
    BitToggle{"cmdOUVF",  0, 0x04}, BitToggle{"cmdOUVF2",  4, 0x04},
    BitToggle{"cmdCABF",  0, 0x08}, BitToggle{"cmdCABF2",  4, 0x08},
    BitToggle{"cmdOTF",   0, 0x10}, BitToggle{"cmdOTF2",   4, 0x10},
    BitToggle{"cmdTTH",   1, 0x04}, BitToggle{"cmdTTH2",   5, 0x04},
    BitToggle{"cmdMSEL",  1, 0x08}, BitToggle{"cmdMSEL2",  5, 0x08},
    BitToggle{"cmdENT",   1, 0x10}, BitToggle{"cmdENT2",   5, 0x10},
    BitToggle{"cmdISELL", 2, 0x01}, BitToggle{"cmdISELL2", 6, 0x01},
    BitToggle{"cmdISELH", 2, 0x02}, BitToggle{"cmdISELH2", 6, 0x02},
    BitToggle{"cmdISELR", 2, 0x04}, BitToggle{"cmdISELR2", 6, 0x04},
    BitToggle{"cmdVSPEN", 2, 0x08}, BitToggle{"cmdVSPEN2", 6, 0x08},
    BitToggle{"cmdDCL",   2, 0x10}, BitToggle{"cmdDCL2",   6, 0x10},
    BitToggle{"cmdVBOT",  3, 0x01}, BitToggle{"cmdVBOT2",  7, 0x01},
    BitToggle{"cmdVTOP",  3, 0x02}, BitToggle{"cmdVTOP2",  7, 0x02},
    BitToggle{"cmdEN",    3, 0x10}, BitToggle{"cmdEN2",    7, 0x10},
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
// txtSP43, txtSP44, txtSP83 and txtSP84 keep the text they start with. The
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
constexpr std::array<const char *, kRegisters> kByteBoxes{
    "Dataset1_Show", "Dataset2_Show", "Dataset3_Show", "Dataset4_Show",
    "Dataset5_Show", "Dataset6_Show", "Dataset7_Show", "Dataset8_Show",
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

// ---------------------------------------------------------------------------
// Window layout (twips, relative to the container)
// ---------------------------------------------------------------------------

// Top of the window, the two panel frames and the bottom row. The port I/O
// buttons lie wholly under the right-hand logo, which is stacked above them.
constexpr ControlSpec kFrameControls[] = {
    {"Img_Brenvik", ControlKind::Picture, nullptr,     -120,    0, 4875, 1305, "", 0, 0, 0, "brenvik"},
    {"Label1",      ControlKind::Label,   nullptr,        0, 1440, 5655,  375, "LNC820 Dual LNB Controller S/W Rev A", TitleFont},
    {"Img_Orwenna", ControlKind::Picture, nullptr,     6360,    0, 4875, 1815, "", 0, 0, 0, "orwenna"},
    {"cmdWriteIo",  ControlKind::Button,  nullptr,     7560,  240, 1215,  495, "Command Write I/O"},
    {"cmdReadIo",   ControlKind::Button,  nullptr,     7560,  840, 1215,  495, "Command Read I/O"},
    {"cmdConfigIo", ControlKind::Button,  nullptr,     8880,  840, 1215,  495, "Command Config I/O"},
    {"cmdReadI2C",  ControlKind::Button,  nullptr,     8880,  240, 1215,  495, "Read I2C", Disabled | Hidden},
    {"Frame3",      ControlKind::Frame,   nullptr,        0, 1920, 5175, 7215, "Write IC -- The value of the I2C reg 1 to 8 can be set here"},
    {"Frame4",      ControlKind::Frame,   nullptr,     5160, 1920, 6015, 7215, "Read I2C -- The current values of the I2C reg 1 to 8 can be seen here"},
    {"cmdWriteI2C", ControlKind::Button,  nullptr,     3600, 9360, 1335,  375, "Write I2C", Disabled},
    {"fraHandle",   ControlKind::Frame,   nullptr,     6960, 9120, 3255,  735, "Device Handle"},
    {"cmdOpen",     ControlKind::Button,  "fraHandle",  120,  240, 1335,  375, "Open  Device"},
    {"cmdClose",    ControlKind::Button,  "fraHandle", 1560,  240, 1455,  375, "Close  Device", Disabled},
};

// The register frames: one write frame (left, over Frame3) and one read frame
// (right, over Frame4) per register, both children of the window, with the
// byte box in its own small frame inside the read frame. Channel 2 starts a
// little lower than the 840 step.
struct RegisterFrames {
    const char *caption;
    int top;
    const char *writeFrame;
    const char *readFrame;
    int readWidth;
    const char *byteBoxFrame;
    const char *byteBoxFrameCaption;
    const char *byteBox;
};

constexpr RegisterFrames kRegisterFrames[kRegisters] = {
    {"System Register 1", 2160, "Frame1",  "Frame7",  5775, "DataSet1_frm", "DataSet1", "Dataset1_Show"},
    {"System Register 2", 3000, "Frame2",  "Frame8",  5775, "DataSet2_frm", "DataSet2", "Dataset2_Show"},
    {"System Register 3", 3840, "Frame5",  "Frame9",  5775, "DataSet3_frm", "DataSet3", "Dataset3_Show"},
    {"System Register 4", 4680, "Frame6",  "Frame10", 5775, "DataSet4_frm", "DataSet4", "Dataset4_Show"},
    {"System Register 5", 5640, "Frame11", "Frame15", 5775, "DataSet5_frm", "DataSet5", "Dataset5_Show"},
    {"System Register 6", 6480, "Frame12", "Frame16", 5775, "DataSet6_frm", "DataSet6", "Dataset6_Show"},
    {"System Register 7", 7320, "Frame13", "Frame17", 5895, "DataSet7_frm", "DataSet7", "Dataset7_Show"},
    {"System Register 8", 8160, "Frame14", "Frame18", 5775, "DataSet8_frm", "DataSet8", "Dataset8_Show"},
};

constexpr int kWriteFrameLeft = 120;
constexpr int kWriteFrameWidth = 4935;
constexpr int kReadFrameLeft = 5280;
constexpr int kRegisterFrameHeight = 855;

// The heading label of each register frame, naming its columns. Channel 1
// and channel 2 frames use the same label names.
struct HeadingLabel {
    const char *frame;
    const char *name;
    int width, height;
    const char *caption;
};

constexpr HeadingLabel kHeadingLabels[] = {
    {"Frame1",  "Label2", 4695, 375, "SR1H   SR1M   SR1L      OTF      CABF    OUVF     OLF       BCF"},
    {"Frame2",  "Label3", 4695, 255, "SR2H    SR2M   SR2L     ENT      MSEL    TTH   "},
    {"Frame5",  "Label6", 4695, 255, "SR3H   SR3M    SR3L     DCL     VSPEN  ISELR   ISELH    ISELL"},
    {"Frame6",  "Label7", 4695, 255, "SR4H   SR4M    SR4L      EN                                 VTOP    VBOT"},
    {"Frame11", "Label2", 4695, 255, "SR5H   SR5M   SR5L      OTF     CABF2   OUVF2  OLF2     BCF2"},
    {"Frame12", "Label3", 4695, 255, "SR6H    SR6M   SR6L     ENT2   MSEL2  TTH2   "},
    {"Frame13", "Label6", 4815, 255, "SR7H   SR7M    SR7L    DCL2  VSPEN2  ISELR2 ISELH2 ISELL2"},
    {"Frame14", "Label7", 4815, 255, "SR8H   SR8M    SR8L      EN2                               VTOP2  VBOT2"},
    {"Frame7",  "Label4", 4575, 255, "SR1H   SR1M    SR1L     OTF      CABF    OUVF     OLF      BCF"},
    {"Frame8",  "Label5", 4575, 255, "SR2H    SR2M   SR2L     ENT     MSEL    TTH"},
    {"Frame9",  "Label8", 4695, 255, "SR3H   SR3M    SR3L     DCL    VSPEN   ISELR   ISELH    ISELL"},
    {"Frame10", "Label9", 4695, 255, "SR4H   SR4M    SR4L      EN                                 VTOP    VBOT"},
    {"Frame15", "Label4", 4695, 255, "SR5H   SR5M    SR5L     OTF     CABF2   OUVF2   OLF2    BCF2"},
    {"Frame16", "Label5", 4695, 255, "SR6H    SR6M   SR6L    ENT2    MSEL2  TTH2"},
    {"Frame17", "Label8", 4815, 255, "SR7H   SR7M    SR7L    DCL2  VSPEN2  ISELR2 ISELH2 ISELL2"},
    {"Frame18", "Label9", 4815, 255, "SR8H   SR8M    SR8L      EN2                              VTOP2   VBOT2"},
};

// The register map, bit 7 first as the window shows it: field, write-panel
// button, read-back box. The spare bits are named after their boxes.
constexpr RegisterRow kRegisterMap[kRegisters] = {
    {{{"SR1H", "cmdSR1H", "txtSR1H"}, {"SR1M", "cmdSR1M", "txtSR1M"}, {"SR1L", "cmdSR1L", "txtSR1L"},
      {"OTF", "cmdOTF", "txtOTF"}, {"CABF", "cmdCABF", "txtCABF"}, {"OUVF", "cmdOUVF", "txtOUVF"},
      {"OLF", "cmdOLF", "txtOLF"}, {"BCF", "cmdBCF1", "txtBCF"}}},
    {{{"SR2H", "cmdSR2H", "txtSR2H"}, {"SR2M", "cmdSR2M", "txtSR2M"}, {"SR2L", "cmdSR2L", "txtSR2L"},
      {"ENT", "cmdENT", "txtENT"}, {"MSEL", "cmdMSEL", "txtMSEL"}, {"TTH", "cmdTTH", "txtTTH"},
      {"SP22", "cmdSP22", "txtSP22"}, {"SP21", "cmdSP21", "txtSP21"}}},
    {{{"SR3H", "cmdSR3H", "txtSR3H"}, {"SR3M", "cmdSR3M", "txtSR3M"}, {"SR3L", "cmdSR3L", "txtSR3L"},
      {"DCL", "cmdDCL", "txtDCL"}, {"VSPEN", "cmdVSPEN", "txtVSPEN"}, {"ISELR", "cmdISELR", "txtISELR"},
      {"ISELH", "cmdISELH", "txtISELH"}, {"ISELL", "cmdISELL", "txtISELL"}}},
    {{{"SR4H", "cmdSR4H", "txtSR4H"}, {"SR4M", "cmdSR4M", "txtSR4M"}, {"SR4L", "cmdSR4L", "txtSR4L"},
      {"EN", "cmdEN", "txtEN"}, {"SP44", "Command5", "txtSP44"}, {"SP43", "Command6", "txtSP43"},
      {"VTOP", "cmdVTOP", "txtVTOP"}, {"VBOT", "cmdVBOT", "txtVBOT"}}},
    {{{"SR5H", "cmdSR5H", "txtSR5H"}, {"SR5M", "cmdSR5M", "txtSR5M"}, {"SR5L", "cmdSR5L", "txtSR5L"},
      {"OTF2", "cmdOTF2", "txtOTF2"}, {"CABF2", "cmdCABF2", "txtCABF2"}, {"OUVF2", "cmdOUVF2", "txtOUVF2"},
      {"OLF2", "cmdOLF2", "txtOLF2"}, {"BCF2", "cmdBCF2", "txtBCF2"}}},
    {{{"SR6H", "cmdSR6H", "txtSR6H"}, {"SR6M", "cmdSR6M", "txtSR6M"}, {"SR6L", "cmdSR6L", "txtSR6L"},
      {"ENT2", "cmdENT2", "txtENT2"}, {"MSEL2", "cmdMSEL2", "txtMSEL2"}, {"TTH2", "cmdTTH2", "txtTTH2"},
      {"SP62", "cmdSP62", "txtSP62"}, {"SP61", "cmdSP61", "txtSP61"}}},
    {{{"SR7H", "cmdSR7H", "txtSR7H"}, {"SR7M", "cmdSR7M", "txtSR7M"}, {"SR7L", "cmdSR7L", "txtSR7L"},
      {"DCL2", "cmdDCL2", "txtDCL2"}, {"VSPEN2", "cmdVSPEN2", "txtVSPEN2"}, {"ISELR2", "cmdISELR2", "txtISELR2"},
      {"ISELH2", "cmdISELH2", "txtISELH2"}, {"ISELL2", "cmdISELL2", "txtISELL2"}}},
    {{{"SR8H", "cmdSR8H", "txtSR8H"}, {"SR8M", "cmdSR8M", "txtSR8M"}, {"SR8L", "cmdSR8L", "txtSR8L"},
      {"EN2", "cmdEN2", "txtEN2"}, {"SP84", "Command84", "txtSP84"}, {"SP83", "Command83", "txtSP83"},
      {"VTOP2", "cmdVTOP2", "txtVTOP2"}, {"VBOT2", "cmdVBOT2", "txtVBOT2"}}},
};

// What the buttons and boxes of each register show when the window opens,
// bit 7 first: the register's index bits H M L, then the fields, all "0"
// except VSPEN and VSPEN2. The same digits in the write and the read frame.
constexpr const char *kInitialDigits[kRegisters] = {
    "00000000", // SR1
    "00100000", // SR2
    "01001000", // SR3
    "01100000", // SR4
    "10000000", // SR5
    "10100000", // SR6
    "11001000", // SR7
    "11100000", // SR8
};

// Inside a register frame: the heading label, then one row of bit buttons or
// bit boxes at x = 120 + 600 * (7 - bit), and in a read frame the byte box
// frame on the right.
constexpr int kIndexColumns = 3; // bits 7, 6, 5
constexpr int kHeadingLeft = 120, kHeadingTop = 240;
constexpr int kBitRowTop = 480, kBitColumnLeft = 120, kBitColumnStep = 600;
constexpr int kBitButtonWidth = 375, kBitButtonHeight = 255;
constexpr int kBitBoxWidth = 255, kBitBoxHeight = 285;
constexpr int kByteBoxFrameLeft = 4920, kByteBoxFrameTop = 240;
constexpr int kByteBoxFrameWidth = 855, kByteBoxFrameHeight = 615;
constexpr int kByteBoxLeft = 240, kByteBoxTop = 240, kByteBoxWidth = 495, kByteBoxHeight = 285;

// clang-format on

constexpr bool sameName(const char *a, const char *b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

constexpr ControlSpec headingLabel(const char *frame) {
    for (const HeadingLabel &label : kHeadingLabels) {
        if (sameName(label.frame, frame))
            return {label.name,  ControlKind::Label, frame,        kHeadingLeft,
                    kHeadingTop, label.width,        label.height, label.caption};
    }
    throw "every register frame has a heading label";
}

constexpr const char *digitText(char digit) {
    return digit == '1' ? "1" : "0";
}

// Per register: two frames, two heading labels, eight buttons, eight boxes,
// the byte box frame and the byte box.
constexpr std::size_t kControlsPerRegister = 2 + 2 + 8 + 8 + 2;
constexpr std::size_t kControlCount = std::size(kFrameControls) + kRegisters * kControlsPerRegister;

constexpr std::array<ControlSpec, kControlCount> buildControls() {
    std::array<ControlSpec, kControlCount> controls{};
    std::size_t n = 0;
    for (const ControlSpec &spec : kFrameControls)
        controls[n++] = spec;
    for (int reg = 0; reg < kRegisters; ++reg) {
        const RegisterFrames &frames = kRegisterFrames[reg];
        const char *digits = kInitialDigits[reg];

        controls[n++] = {frames.writeFrame,    ControlKind::Frame, nullptr,
                         kWriteFrameLeft,      frames.top,         kWriteFrameWidth,
                         kRegisterFrameHeight, frames.caption};
        controls[n++] = headingLabel(frames.writeFrame);
        // The three index-bit buttons show their register's index and are
        // never enabled: a register byte always carries its own index.
        for (int column = 0; column < 8; ++column)
            controls[n++] = {kRegisterMap[reg][column].button,
                             ControlKind::Button,
                             frames.writeFrame,
                             kBitColumnLeft + kBitColumnStep * column,
                             kBitRowTop,
                             kBitButtonWidth,
                             kBitButtonHeight,
                             digitText(digits[column]),
                             column < kIndexColumns ? Disabled : 0u};

        controls[n++] = {frames.readFrame,     ControlKind::Frame, nullptr,
                         kReadFrameLeft,       frames.top,         frames.readWidth,
                         kRegisterFrameHeight, frames.caption};
        controls[n++] = headingLabel(frames.readFrame);
        for (int column = 0; column < 8; ++column)
            controls[n++] = {kRegisterMap[reg][column].box,
                             ControlKind::TextBox,
                             frames.readFrame,
                             kBitColumnLeft + kBitColumnStep * column,
                             kBitRowTop,
                             kBitBoxWidth,
                             kBitBoxHeight,
                             digitText(digits[column])};
        controls[n++] = {frames.byteBoxFrame, ControlKind::Frame,        frames.readFrame,
                         kByteBoxFrameLeft,   kByteBoxFrameTop,          kByteBoxFrameWidth,
                         kByteBoxFrameHeight, frames.byteBoxFrameCaption};
        controls[n++] = {frames.byteBox, ControlKind::TextBox, frames.byteBoxFrame, kByteBoxLeft,
                         kByteBoxTop,    kByteBoxWidth,        kByteBoxHeight,      ""};
    }
    if (n != kControlCount)
        throw "control count";
    return controls;
}

constexpr std::array<ControlSpec, kControlCount> kControls = buildControls();

// clang-format off

// Stacking of the window's children, topmost first: the register frames
// cover the two panel frames, and the right-hand logo covers the port I/O
// buttons.
constexpr const char *kStacking[] = {
    "Frame18", "Frame17", "Frame16", "Frame15", "Frame10", "Frame9", "Frame8", "Frame7",
    "Frame14", "Frame13", "Frame12", "Frame11", "Frame6",  "Frame5", "Frame2", "Frame1",
    "Img_Brenvik",
    "fraHandle",
    "Img_Orwenna",
    "cmdReadI2C",
    "cmdWriteI2C",
    "Frame4",
    "Frame3",
    "cmdConfigIo",
    "cmdWriteIo",
    "cmdReadIo",
    "Label1",
};

// clang-format on

const WindowLayout kLayout{
    11265,         9900,      "Quillon-Link - LNC820 Dual LNB Controller Properties",
    "icon:LNC820", kControls, kStacking,
};

} // namespace

const ToolDescription kLnc820{
    .title = "LNC820 Dual LNB Controller Properties ",
    .boardAbsentMessage = "No LNC820EVAL present.  Click on 'Close Device' and connect board",
    .indexBits = kIndexBits,
    .indexMask = 0xE0,
    .openDefaults = kOpenDefaults,
    .loadValues = kLoadValues,
    .toggles = kToggles,
    .captionResets = kCaptionResets,
    .bitBoxes = kBitBoxes,
    .byteBoxes = kByteBoxes,
    .enabledWhenPresent = kEnabledWhenPresent,
    .enabledWhenAbsent = kEnabledWhenAbsent,
    .endOfOpenBackgroundReset = {},
    .registerMap = kRegisterMap,
    .layout = &kLayout,
};
