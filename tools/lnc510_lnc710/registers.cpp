#include "registers.h"

namespace {

constexpr int kSR1 = 0;
constexpr int kSR2 = 1;

constexpr ControlKind kFrame = ControlKind::Frame;
constexpr ControlKind kButton = ControlKind::Button;
constexpr ControlKind kTextBox = ControlKind::TextBox;
constexpr ControlKind kLabel = ControlKind::Label;
constexpr ControlKind kPicture = ControlKind::Picture;

// A read-back bit box: display only, its "0" or "1" centred.
constexpr unsigned kBitBox = Disabled | Centred;

// The read-back boxes in the order the decode writes them. The Rev.A board
// does not show SR2's five fields (those boxes always read "0"), and its three
// flag boxes take the window background each time their flag reads 1, which
// is how OLF2's box loses its grey. The Rev.C board shows every bit as read.
constexpr std::array<BitBox, 16> readBackBoxes(TwoRegisterBoard board) {
    const bool revA = board == TwoRegisterBoard::Lnc510;
    const DesignColour flagSet = revA ? kSystemWindowBackground : 0;
    const bool sr2FieldsHidden = revA;
    return {{
        {"txtOLF1", kSR1, 0x01, flagSet},
        {"txtOTF", kSR2, 0x02, flagSet},
        {"txtOLF2", kSR2, 0x01, flagSet},
        {"txtEN1", kSR1, 0x02},
        {"txtVSEL1", kSR1, 0x04},
        {"txtLLC1", kSR1, 0x08},
        {"txtENT1", kSR1, 0x10},
        {"txtISEL1", kSR1, 0x20},
        {"txtDCL", kSR1, 0x40},
        {"txtSR1", kSR1, 0x80},
        {"txtEN2", kSR2, 0x04, 0, sr2FieldsHidden},
        {"txtVSEL2", kSR2, 0x08, 0, sr2FieldsHidden},
        {"txtLLC2", kSR2, 0x10, 0, sr2FieldsHidden},
        {"txtENT2", kSR2, 0x20, 0, sr2FieldsHidden},
        {"txtISEL2", kSR2, 0x40, 0, sr2FieldsHidden},
        {"txtSR2", kSR2, 0x80},
    }};
}

// Every control of the window, the same in both programs but for the cells
// computed at the top. Rows of a register are split between a frame and the
// window; each row's controls still line up in window coordinates.
constexpr std::array<ControlSpec, 57> windowControls(TwoRegisterBoard board) {
    const bool revA = board == TwoRegisterBoard::Lnc510;
    const char *title = revA ? "PC to I2C  Interface Software for the LNC510/LNC530 Rev.A"
                             : "PC to I2C  Interface Software for the LNC710/LNC730 Rev.C";
    const char *sr2Frame = revA ? "System Register 2  is Disabled" : "System Register 2";
    // The Rev.A board greys the boxes of SR2's fields and of OLF2.
    const DesignColour greyBack = revA ? kSystemInactiveCaptionText : 0;
    const DesignColour greyText = revA ? kSystemGrayText : 0;
    // SR2's field boxes: "0" on the Rev.A board, the Open value on Rev.C.
    const auto sr2Field = [revA](const char *revCText) { return revA ? "0" : revCText; };
    return {{
        // Top area and device frame
        {"imgBrenvik", kPicture, nullptr, 120, 120, 2295, 615, "", 0, kSystemWindowBackground,
         kSystemWindowText, "brenvik"},
        {"Picture2", kPicture, nullptr, 2520, 120, 4695, 1695, "", 0, 0, 0, "board", 310, 118},
        {"Label1", kLabel, nullptr, 2280, 1920, 4575, 735, title, TitleFont | WordWrap},
        {"fraHandle", kFrame, nullptr, 120, 840, 1935, 1695, "Device Handle"},
        {"cmdOpen", kButton, "fraHandle", 360, 360, 1215, 495, "Open  Device"},
        {"cmdClose", kButton, "fraHandle", 360, 960, 1215, 495, "Close  Device", Disabled},

        // Write panel
        {"Frame3", kFrame, nullptr, 360, 2640, 6615, 3855,
         "Write I2C -- Click on button to toggle SR1/2 bits and then click Write I2C"},
        {"Frame1", kFrame, nullptr, 600, 3120, 6135, 1215, "System Register 1"},
        {"Label2", kLabel, "Frame1", 120, 360, 5895, 375,
         "      SR1         DCL        ISEL1      ENT1       LLC1       VSEL1      EN1         "
         "OLF1"},
        {"Frame2", kFrame, nullptr, 600, 4560, 6135, 1215, sr2Frame},
        {"Label3", kLabel, "Frame2", 240, 360, 5775, 495,
         "   SR2        ISEL2      ENT2       LLC2       VSEL2      EN2         OTF         OLF2"},
        {"cmdWriteI2C", kButton, nullptr, 5520, 5880, 1215, 495, "Write I2C", Disabled},

        // Bit buttons, SR1 row then SR2 row, bit 7 first
        {"cmdSR1", kButton, nullptr, 960, 3720, 375, 375, "0", Disabled},
        {"cmdDCL", kButton, nullptr, 1680, 3720, 375, 375, "0", Disabled},
        {"cmdISEL1", kButton, nullptr, 2400, 3720, 375, 375, "0", Disabled},
        {"cmdENT1", kButton, "Frame1", 2520, 600, 375, 375, "0", Disabled},
        {"cmdLLC1", kButton, "Frame1", 3240, 600, 375, 375, "0", Disabled},
        {"cmdVSEL1", kButton, "Frame1", 3960, 600, 375, 375, "0", Disabled},
        {"cmdEN1", kButton, "Frame1", 4680, 600, 375, 375, "1", Disabled},
        {"cmdOLF1", kButton, "Frame1", 5400, 600, 375, 375, "0", Disabled},
        {"cmdSR2", kButton, nullptr, 960, 5160, 375, 375, "1", Disabled},
        {"cmdISEL2", kButton, nullptr, 1680, 5160, 375, 375, "1", Disabled},
        {"cmdENT2", kButton, nullptr, 2400, 5160, 375, 375, "0", Disabled},
        {"cmdLLC2", kButton, nullptr, 3120, 5160, 375, 375, "1", Disabled},
        {"cmdVSEL2", kButton, nullptr, 3840, 5160, 375, 375, "1", Disabled},
        {"cmdEN2", kButton, nullptr, 4560, 5160, 375, 375, "1", Disabled},
        {"cmdOTF", kButton, nullptr, 5280, 5160, 375, 375, "0", Disabled},
        {"cmdOLF2", kButton, nullptr, 6000, 5160, 375, 375, "0", Disabled},

        // Read panel
        {"Frame4", kFrame, nullptr, 240, 6600, 7335, 2055,
         "Read I2C -- The current values of SR1/2 can be seen here"},
        {"Label4", kLabel, "Frame4", 360, 360, 5415, 495,
         "     SR1      DCL     ISEL1     ENT1     LLC1     VSEL1    EN1      OLF1"},
        {"Label5", kLabel, "Frame4", 360, 1080, 5295, 375,
         "     SR2     ISEL2    ENT2    LLC2      VSEL2     EN2      OTF     OLF2"},
        {"DataSet1_frm", kFrame, "Frame4", 5760, 360, 1215, 735, "DataSet1"},
        {"DataSet1_Show", kTextBox, "Frame4", 6000, 600, 735, 375, "", Centred},
        {"DataSet2_frm", kFrame, "Frame4", 5760, 1200, 1215, 735, "DataSet2"},
        {"DataSet2_Show", kTextBox, "Frame4", 6000, 1440, 735, 375, "", Centred},

        // Read-back bit boxes, SR1 row then SR2 row, bit 7 first
        {"txtSR1", kTextBox, "Frame4", 600, 600, 255, 285, "0", kBitBox},
        {"txtDCL", kTextBox, nullptr, 1440, 7200, 255, 285, "0", kBitBox},
        {"txtISEL1", kTextBox, nullptr, 2040, 7200, 255, 285, "0", kBitBox},
        {"txtENT1", kTextBox, nullptr, 2640, 7200, 255, 285, "0", kBitBox},
        {"txtLLC1", kTextBox, nullptr, 3360, 7200, 255, 285, "0", kBitBox},
        {"txtVSEL1", kTextBox, nullptr, 3960, 7200, 255, 285, "0", kBitBox},
        {"txtEN1", kTextBox, "Frame4", 4320, 600, 255, 285, "1", kBitBox},
        {"txtOLF1", kTextBox, nullptr, 5160, 7200, 255, 285, "0", kBitBox},
        {"txtSR2", kTextBox, "Frame4", 600, 1320, 255, 285, "1", kBitBox},
        {"txtISEL2", kTextBox, nullptr, 1440, 7920, 255, 285, sr2Field("1"), kBitBox, greyBack,
         greyText},
        {"txtENT2", kTextBox, nullptr, 2040, 7920, 255, 285, sr2Field("0"), kBitBox, greyBack,
         greyText},
        {"txtLLC2", kTextBox, nullptr, 2640, 7920, 255, 285, sr2Field("1"), kBitBox, greyBack,
         greyText},
        {"txtVSEL2", kTextBox, nullptr, 3360, 7920, 255, 285, sr2Field("1"), kBitBox, greyBack,
         greyText},
        {"txtEN2", kTextBox, nullptr, 3960, 7920, 255, 285, sr2Field("1"), kBitBox, greyBack,
         greyText},
        {"txtOTF", kTextBox, nullptr, 4560, 7920, 255, 285, "0", kBitBox},
        {"txtOLF2", kTextBox, nullptr, 5160, 7920, 255, 285, "0", kBitBox, greyBack, greyText},

        // Outside the visible client area
        {"Picture1", kPicture, nullptr, 8640, 2160, 3495, 1815},
        {"cmdReadI2C", kButton, nullptr, 8760, 4080, 1215, 495, "Read I2C", Disabled | Hidden},
        {"fraPortIo", kFrame, nullptr, 8760, 6360, 2295, 2295, "Port I/O", Hidden},
        {"cmdConfigIo", kButton, "fraPortIo", 480, 360, 1215, 495, "Configure I/O", Disabled},
        {"cmdWriteIo", kButton, "fraPortIo", 480, 960, 1215, 495, "Write I/O", Disabled},
        {"cmdReadIo", kButton, "fraPortIo", 480, 1560, 1215, 495, "Read I/O", Disabled},
    }};
}

constexpr std::array<ControlSpec, 57> kLnc510Controls = windowControls(TwoRegisterBoard::Lnc510);
constexpr std::array<ControlSpec, 57> kLnc710Controls = windowControls(TwoRegisterBoard::Lnc710);

// Stacking, topmost first.
// clang-format off
constexpr std::array<const char *, 33> kStacking{
    // the window-level bit buttons, over the register frames
    "cmdSR1", "cmdDCL", "cmdISEL1",
    "cmdSR2", "cmdISEL2", "cmdENT2", "cmdLLC2", "cmdVSEL2", "cmdEN2", "cmdOTF", "cmdOLF2",
    // the register frames and "Write I2C", over the write panel's backdrop
    "Frame1", "Frame2", "cmdWriteI2C",
    "Frame3",
    // the window-level bit boxes, over the read panel's backdrop
    "txtDCL", "txtISEL1", "txtENT1", "txtLLC1", "txtVSEL1", "txtOLF1",
    "txtISEL2", "txtENT2", "txtLLC2", "txtVSEL2", "txtEN2", "txtOTF", "txtOLF2",
    "Frame4",
    // inside the read panel: each byte box over its own small frame
    "DataSet1_Show", "DataSet1_frm", "DataSet2_Show", "DataSet2_frm",
};
// clang-format on

} // namespace

// Register index bits: SR1, SR2.
constexpr std::array<uint8_t, 2> kIndexBits{0x00, 0x80};

constexpr std::array<RegisterRow, 2> kRegisterMap{{
    {{{"SR1", "cmdSR1", "txtSR1"},
      {"DCL", "cmdDCL", "txtDCL"},
      {"ISEL1", "cmdISEL1", "txtISEL1"},
      {"ENT1", "cmdENT1", "txtENT1"},
      {"LLC1", "cmdLLC1", "txtLLC1"},
      {"VSEL1", "cmdVSEL1", "txtVSEL1"},
      {"EN1", "cmdEN1", "txtEN1"},
      {"OLF1", "cmdOLF1", "txtOLF1"}}},
    {{{"SR2", "cmdSR2", "txtSR2"},
      {"ISEL2", "cmdISEL2", "txtISEL2"},
      {"ENT2", "cmdENT2", "txtENT2"},
      {"LLC2", "cmdLLC2", "txtLLC2"},
      {"VSEL2", "cmdVSEL2", "txtVSEL2"},
      {"EN2", "cmdEN2", "txtEN2"},
      {"OTF", "cmdOTF", "txtOTF"},
      {"OLF2", "cmdOLF2", "txtOLF2"}}},
}};

// Bit buttons: button, write shadow, mask.
constexpr std::array<BitToggle, 11> kFieldToggles{{
    // SR1, both programs
    {"cmdDCL", kSR1, 0x40},
    {"cmdISEL1", kSR1, 0x20},
    {"cmdENT1", kSR1, 0x10},
    {"cmdLLC1", kSR1, 0x08},
    {"cmdVSEL1", kSR1, 0x04},
    {"cmdEN1", kSR1, 0x02},
    // SR2, lnc710_i2c only
    {"cmdISEL2", kSR2, 0x40},
    {"cmdENT2", kSR2, 0x20},
    {"cmdLLC2", kSR2, 0x10},
    {"cmdVSEL2", kSR2, 0x08},
    {"cmdEN2", kSR2, 0x04},
}};

constexpr std::array<BitBox, 16> kLnc510ReadBack = readBackBoxes(TwoRegisterBoard::Lnc510);
constexpr std::array<BitBox, 16> kLnc710ReadBack = readBackBoxes(TwoRegisterBoard::Lnc710);

constexpr std::array<const char *, 2> kByteBoxes{"DataSet1_Show", "DataSet2_Show"};

// SetControlsEnabled(false), both programs.
constexpr std::array<EnableSetting, 18> kEnabledWhenAbsent{{
    {"cmdOpen", true},
    {"cmdClose", false},
    {"cmdConfigIo", false},
    {"cmdWriteIo", false},
    {"cmdReadIo", false},
    {"cmdWriteI2C", false},
    {"cmdReadI2C", false},
    {"cmdDCL", false},
    {"cmdISEL1", false},
    {"cmdENT1", false},
    {"cmdLLC1", false},
    {"cmdVSEL1", false},
    {"cmdEN1", false},
    {"cmdISEL2", false},
    {"cmdENT2", false},
    {"cmdLLC2", false},
    {"cmdVSEL2", false},
    {"cmdEN2", false},
}};

// The windows: client area, design caption (replaced at load), icon.
// clang-format off
constexpr WindowLayout kLnc510Window{7755, 8760,
                                     "Quillon-Link Application to test the LNC710",
                                     "icon:LNC510", kLnc510Controls, kStacking};
constexpr WindowLayout kLnc710Window{7755, 8760,
                                     "Quillon-Link Application to test the LNC710 & LNC730",
                                     "icon:LNC710", kLnc710Controls, kStacking};
// clang-format on
