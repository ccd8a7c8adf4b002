#include "lnc510_lnc710.h"
#include "tool.h"

#include <array>

namespace {

// A read-back bit box: display only, its "0" or "1" centred, empty until the
// first read.
constexpr unsigned kBitBox = Disabled | Centred;

// The title line under the board picture.
constexpr const char *title(TwoRegisterBoard board) {
    return board == TwoRegisterBoard::Lnc510
               ? "PC to I2C  Interface Software for the LNC510/LNC530 Rev.A"
               : "PC to I2C  Interface Software for the LNC710/LNC730 Rev.C";
}

// The caption of SR2's write frame: the Rev.A board does not use SR2.
constexpr const char *sr2Caption(TwoRegisterBoard board) {
    return board == TwoRegisterBoard::Lnc510 ? "System Register 2  is Disabled"
                                             : "System Register 2";
}

// A read-back box of SR2's row as the board shows it: the Rev.C board as
// given, the Rev.A board greyed (it shows "0" once SR2 is read).
constexpr ControlSpec greyOnRevA(TwoRegisterBoard board, ControlSpec box) {
    if (board == TwoRegisterBoard::Lnc710) {
        return box;
    }
    return coloured(box, kSystemInactiveCaptionText, kSystemGrayText);
}

// Every control of the window, the same in both programs but for the cells
// the board decides (above). Rows of a register are split between a frame
// and the window; each row's controls still line up in window coordinates.
// clang-format off
template <TwoRegisterBoard board>
constexpr std::array kControls{
    // Top area and device frame
    coloured(picture("imgBrenvik", nullptr, 120, 120, 2295, 615, "brenvik"), kSystemWindowBackground, kSystemWindowText),
    picture("Picture2", nullptr, 2520, 120, 4695, 1695, "board", 310, 118),
    label("Label1", nullptr, 2280, 1920, 4575, 735, title(board), TitleFont | WordWrap),
    frame("fraHandle", nullptr, 120, 840, 1935, 1695, "Device Handle"),
    button("cmdOpen", "fraHandle", 360, 360, 1215, 495, "Open  Device"),
    button("cmdClose", "fraHandle", 360, 960, 1215, 495, "Close  Device", Disabled),

    // Write panel
    frame("Frame3", nullptr, 360, 2640, 6615, 3855, "Write I2C -- Click on button to toggle SR1/2 bits and then click Write I2C"),
    frame("Frame1", nullptr, 600, 3120, 6135, 1215, "System Register 1"),
    label("Label2", "Frame1", 120, 360, 5895, 375, "      SR1         DCL        ISEL1      ENT1       LLC1       VSEL1      EN1         OLF1"),
    frame("Frame2", nullptr, 600, 4560, 6135, 1215, sr2Caption(board)),
    label("Label3", "Frame2", 240, 360, 5775, 495, "   SR2        ISEL2      ENT2       LLC2       VSEL2      EN2         OTF         OLF2"),
    button("cmdWriteI2C", nullptr, 5520, 5880, 1215, 495, "Write I2C", Disabled),

    // Bit buttons, SR1 row then SR2 row, bit 7 first
    bitButton("cmdSR1", nullptr, 960, 3720, 375, 375, "0", Disabled),
    bitButton("cmdDCL", nullptr, 1680, 3720, 375, 375, "0", Disabled),
    bitButton("cmdISEL1", nullptr, 2400, 3720, 375, 375, "0", Disabled),
    bitButton("cmdENT1", "Frame1", 2520, 600, 375, 375, "0", Disabled),
    bitButton("cmdLLC1", "Frame1", 3240, 600, 375, 375, "0", Disabled),
    bitButton("cmdVSEL1", "Frame1", 3960, 600, 375, 375, "0", Disabled),
    bitButton("cmdEN1", "Frame1", 4680, 600, 375, 375, "1", Disabled),
    bitButton("cmdOLF1", "Frame1", 5400, 600, 375, 375, "0", Disabled),
    bitButton("cmdSR2", nullptr, 960, 5160, 375, 375, "1", Disabled),
    bitButton("cmdISEL2", nullptr, 1680, 5160, 375, 375, "1", Disabled),
    bitButton("cmdENT2", nullptr, 2400, 5160, 375, 375, "0", Disabled),
    bitButton("cmdLLC2", nullptr, 3120, 5160, 375, 375, "1", Disabled),
    bitButton("cmdVSEL2", nullptr, 3840, 5160, 375, 375, "1", Disabled),
    bitButton("cmdEN2", nullptr, 4560, 5160, 375, 375, "1", Disabled),
    bitButton("cmdOTF", nullptr, 5280, 5160, 375, 375, "0", Disabled),
    bitButton("cmdOLF2", nullptr, 6000, 5160, 375, 375, "0", Disabled),

    // Read panel
    frame("Frame4", nullptr, 240, 6600, 7335, 2055, "Read I2C -- The current values of SR1/2 can be seen here"),
    label("Label4", "Frame4", 360, 360, 5415, 495, "     SR1      DCL     ISEL1     ENT1     LLC1     VSEL1    EN1      OLF1"),
    label("Label5", "Frame4", 360, 1080, 5295, 375, "     SR2     ISEL2    ENT2    LLC2      VSEL2     EN2      OTF     OLF2"),
    frame("DataSet1_frm", "Frame4", 5760, 360, 1215, 735, "DataSet1"),
    bitBox("DataSet1_Show", "Frame4", 6000, 600, 735, 375, "", Centred),
    frame("DataSet2_frm", "Frame4", 5760, 1200, 1215, 735, "DataSet2"),
    bitBox("DataSet2_Show", "Frame4", 6000, 1440, 735, 375, "", Centred),

    // Read-back bit boxes, SR1 row then SR2 row, bit 7 first
    bitBox("txtSR1", "Frame4", 600, 600, 255, 285, "", kBitBox),
    bitBox("txtDCL", nullptr, 1440, 7200, 255, 285, "", kBitBox),
    bitBox("txtISEL1", nullptr, 2040, 7200, 255, 285, "", kBitBox),
    bitBox("txtENT1", nullptr, 2640, 7200, 255, 285, "", kBitBox),
    bitBox("txtLLC1", nullptr, 3360, 7200, 255, 285, "", kBitBox),
    bitBox("txtVSEL1", nullptr, 3960, 7200, 255, 285, "", kBitBox),
    bitBox("txtEN1", "Frame4", 4320, 600, 255, 285, "", kBitBox),
    bitBox("txtOLF1", nullptr, 5160, 7200, 255, 285, "", kBitBox),
    bitBox("txtSR2", "Frame4", 600, 1320, 255, 285, "", kBitBox),
    greyOnRevA(board, bitBox("txtISEL2", nullptr, 1440, 7920, 255, 285, "", kBitBox)),
    greyOnRevA(board, bitBox("txtENT2", nullptr, 2040, 7920, 255, 285, "", kBitBox)),
    greyOnRevA(board, bitBox("txtLLC2", nullptr, 2640, 7920, 255, 285, "", kBitBox)),
    greyOnRevA(board, bitBox("txtVSEL2", nullptr, 3360, 7920, 255, 285, "", kBitBox)),
    greyOnRevA(board, bitBox("txtEN2", nullptr, 3960, 7920, 255, 285, "", kBitBox)),
    bitBox("txtOTF", nullptr, 4560, 7920, 255, 285, "", kBitBox),
    greyOnRevA(board, bitBox("txtOLF2", nullptr, 5160, 7920, 255, 285, "", kBitBox)),

    // Outside the visible client area
    picture("Picture1", nullptr, 8640, 2160, 3495, 1815, nullptr),
    button("cmdReadI2C", nullptr, 8760, 4080, 1215, 495, "Read I2C", Disabled | Hidden),
    frame("fraPortIo", nullptr, 8760, 6360, 2295, 2295, "Port I/O", Hidden),
    button("cmdConfigIo", "fraPortIo", 480, 360, 1215, 495, "Configure I/O", Disabled),
    button("cmdWriteIo", "fraPortIo", 480, 960, 1215, 495, "Write I/O", Disabled),
    button("cmdReadIo", "fraPortIo", 480, 1560, 1215, 495, "Read I/O", Disabled),
};

// Stacking, topmost first.
constexpr std::array kStacking{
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

// Both windows: the client area in twips, the caption of the design
// (replaced at load, never seen), the icon, the controls and their stacking.
template <TwoRegisterBoard board>
constexpr WindowLayout window(const char *designCaption, const char *icon) {
    return {7755, 8760, designCaption, icon, kControls<board>, kStacking};
}

constexpr TwoRegisterBoard kRevA = TwoRegisterBoard::Lnc510;
constexpr TwoRegisterBoard kRevC = TwoRegisterBoard::Lnc710;

} // namespace

const WindowLayout kLnc510Window =
    window<kRevA>("Quillon-Link Application to test the LNC710", "icon:LNC510");
const WindowLayout kLnc710Window =
    window<kRevC>("Quillon-Link Application to test the LNC710 & LNC730", "icon:LNC710");

const Tool kLnc510Tool{kLnc510Behaviour, kLnc510Window};
const Tool kLnc710Tool{kLnc710Behaviour, kLnc710Window};
