#include "layout.h"
#include "lnc510_lnc710.h"

#include <array>

namespace {

constexpr ControlKind kFrame = ControlKind::Frame;
constexpr ControlKind kButton = ControlKind::Button;
constexpr ControlKind kTextBox = ControlKind::TextBox;
constexpr ControlKind kLabel = ControlKind::Label;
constexpr ControlKind kPicture = ControlKind::Picture;

// A read-back bit box: display only, its "0" or "1" centred.
constexpr unsigned kBitBox = Disabled | Centred;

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

const WindowLayout kLnc510Window{
    .clientWidth = 7755,
    .clientHeight = 8760,
    .designCaption = "Quillon-Link Application to test the LNC710",
    .icon = "icon:LNC510",
    .controls = kLnc510Controls,
    .stackingTopFirst = kStacking,
};

const WindowLayout kLnc710Window{
    .clientWidth = 7755,
    .clientHeight = 8760,
    .designCaption = "Quillon-Link Application to test the LNC710 & LNC730",
    .icon = "icon:LNC710",
    .controls = kLnc710Controls,
    .stackingTopFirst = kStacking,
};

const Tool kLnc510Tool{kLnc510, kLnc510Window};
const Tool kLnc710Tool{kLnc710, kLnc710Window};
