#include "lnc310.h"
#include "tool.h"

#include <array>

namespace {

// In every register frame, write or read, bit b has its column at
// 120 + 600 * (7 - b) twips from the frame's left edge.
constexpr int column(int bit) {
    return 120 + 600 * (7 - bit);
}

// A write-panel bit button of column `bit`: 375 x 375, disabled at load.
constexpr ControlSpec bit310Button(const char *name, const char *container, int bit, int top,
                                   const char *caption) {
    return bitButton(name, container, column(bit), top, 375, 375, caption, Disabled);
}

// A read-back bit box of column `bit` at top 480 of its frame: 255 x 285,
// display only, empty until the first read.
constexpr ControlSpec bit310Box(const char *name, const char *frame, int bit) {
    return bitBox(name, frame, column(bit), 480, 255, 285, "", Disabled | Centred);
}

// The device and port buttons: 1215 x 495.
constexpr ControlSpec wideButton(const char *name, const char *container, int left, int top,
                                 const char *caption, unsigned flags) {
    return button(name, container, left, top, 1215, 495, caption, flags);
}

// A byte box at `top` of its small frame: 495 x 285, display only.
constexpr ControlSpec byteBox(const char *name, const char *frame, int top) {
    return bitBox(name, frame, 240, top, 495, 285, "", Disabled | Centred);
}

// frmMain, 10950 x 8640 twips. Containers come before their children.
// clang-format off
constexpr std::array kControls{
    // Title band: the two logos and the chip's title line.
    picture("Img_Brenvik", nullptr, 0, 0, 4875, 1305, "brenvik", 320, 83),
    picture("Img_Orwenna", nullptr, 6060, 0, 4875, 1815, "orwenna", 320, 121),
    label("Label1", nullptr, 120, 1440, 5655, 375, "LNC310 Single LNB Controller S/W Rev A", TitleFont),

    // Backdrops of the two panels; Frame3 starts left of the client area.
    frame("Frame3", nullptr, -240, 3120, 5295, 5415, "   Write I2C -- Set the reg 1 to 4 bits below and then click Write I2C"),
    frame("Frame4", nullptr, 5040, 3120, 5895, 4575, "Read I2C -- The current values of the I2C reg 1 to 4 can be seen here"),

    // Write panel, SR1. The index buttons sit on the window itself, at
    // Frame1's top + 480, so that they look like part of the frame.
    frame("Frame1", nullptr, 0, 3360, 4935, 975, "System Register 1"),
    label("Label2", "Frame1", 0, 240, 4815, 375, "  SR1H   SR1M   SR1L      OTF      CABF    OUVF     OLF       BCF"),
    bit310Button("cmdSR1H", nullptr, 7, 3840, "0"),
    bit310Button("cmdSR1M", nullptr, 6, 3840, "0"),
    bit310Button("cmdSR1L", nullptr, 5, 3840, "0"),
    bit310Button("cmdOTF", "Frame1", 4, 480, "0"),
    bit310Button("cmdCABF", "Frame1", 3, 480, "0"),
    bit310Button("cmdOUVF", "Frame1", 2, 480, "0"),
    bit310Button("cmdOLF", "Frame1", 1, 480, "1"),
    bit310Button("cmdBCF", "Frame1", 0, 480, "0"),

    // Write panel, SR2: all eight buttons on the window at Frame2's top + 480;
    // Frame2 holds only its label.
    frame("Frame2", nullptr, 0, 4440, 4935, 975, "System Register 2"),
    label("Label3", "Frame2", 0, 240, 4815, 255, "  SR2H    SR2M   SR2L     ENT      MSEL    TTH   "),
    bit310Button("cmdSR2H", nullptr, 7, 4920, "0"),
    bit310Button("cmdSR2M", nullptr, 6, 4920, "0"),
    bit310Button("cmdSR2L", nullptr, 5, 4920, "1"),
    bit310Button("cmdENT", nullptr, 4, 4920, "0"),
    bit310Button("cmdMSEL", nullptr, 3, 4920, "0"),
    bit310Button("cmdTTH", nullptr, 2, 4920, "0"),
    bit310Button("cmdSP22", nullptr, 1, 4920, "0"),
    bit310Button("cmdSP21", nullptr, 0, 4920, "0"),

    // Write panel, SR3.
    frame("Frame5", nullptr, 0, 5520, 4935, 975, "System Register 3"),
    label("Label6", "Frame5", 0, 240, 4935, 255, "  SR3H   SR3M    SR3L     DCL     VSPEN               ISELH    ISELL"),
    bit310Button("cmdSR3H", "Frame5", 7, 480, "0"),
    bit310Button("cmdSR3M", "Frame5", 6, 480, "1"),
    bit310Button("cmdSR3L", "Frame5", 5, 480, "0"),
    bit310Button("cmdDCL", "Frame5", 4, 480, "0"),
    bit310Button("cmdVSPEN", "Frame5", 3, 480, "1"),
    bit310Button("Command6", "Frame5", 2, 480, "0"),
    bit310Button("cmdISELH", "Frame5", 1, 480, "0"),
    bit310Button("cmdISELL", "Frame5", 0, 480, "0"),

    // Write panel, SR4.
    frame("Frame6", nullptr, 0, 6600, 4935, 975, "System Register 4"),
    label("Label7", "Frame6", 0, 240, 4935, 255, "  SR4H   SR4M    SR4L      EN                                 VTOP    VBOT"),
    bit310Button("cmdSR4H", "Frame6", 7, 480, "0"),
    bit310Button("cmdSR4M", "Frame6", 6, 480, "1"),
    bit310Button("cmdSR4L", "Frame6", 5, 480, "1"),
    bit310Button("cmdEN", "Frame6", 4, 480, "0"),
    bit310Button("Command13", "Frame6", 3, 480, "0"),
    bit310Button("Command14", "Frame6", 2, 480, "0"),
    bit310Button("cmdVTOP", "Frame6", 1, 480, "0"),
    bit310Button("cmdVBOT", "Frame6", 0, 480, "0"),

    wideButton("cmdWriteI2C", nullptr, 3720, 7920, "Write I2C", Disabled),

    // Read panel, SR1.
    frame("Frame7", nullptr, 5160, 3360, 5775, 975, "System Register 1"),
    label("Label4", "Frame7", 0, 240, 4695, 255, " SR1H   SR1M    SR1L     OTF      CABF    OUVF     OLF      BCF"),
    bit310Box("txtSR1H", "Frame7", 7),
    bit310Box("txtSR1M", "Frame7", 6),
    bit310Box("txtSR1L", "Frame7", 5),
    bit310Box("txtOTF", "Frame7", 4),
    bit310Box("txtCABF", "Frame7", 3),
    bit310Box("txtOUVF", "Frame7", 2),
    bit310Box("txtOLF", "Frame7", 1),
    bit310Box("txtBCF", "Frame7", 0),
    frame("DataSet1_frm", "Frame7", 4800, 240, 855, 615, "DataSet1"),
    byteBox("DataSet1_Show", "DataSet1_frm", 240),

    // Read panel, SR2.
    frame("Frame8", nullptr, 5160, 4440, 5775, 975, "System Register 2"),
    label("Label5", "Frame8", 0, 240, 4815, 375, " SR2H    SR2M   SR2L     ENT     MSEL    TTH"),
    bit310Box("txtSR2H", "Frame8", 7),
    bit310Box("txtSR2M", "Frame8", 6),
    bit310Box("txtSR2L", "Frame8", 5),
    bit310Box("txtENT", "Frame8", 4),
    bit310Box("txtMSEL", "Frame8", 3),
    bit310Box("txtTTH", "Frame8", 2),
    bit310Box("txtSP22", "Frame8", 1),
    bit310Box("txtSP21", "Frame8", 0),
    frame("DataSet2_frm", "Frame8", 4800, 240, 855, 615, "DataSet2"),
    byteBox("DataSet2_Show", "DataSet2_frm", 240),

    // Read panel, SR3. Text6 stands in the column of bit 2, which has no field.
    frame("Frame9", nullptr, 5160, 5520, 5775, 975, "System Register 3"),
    label("Label8", "Frame9", 0, 240, 4695, 255, " SR3H   SR3M    SR3L     DCL    VSPEN               ISELH    ISELL"),
    bit310Box("txtSR3H", "Frame9", 7),
    bit310Box("txtSR3M", "Frame9", 6),
    bit310Box("txtSR3L", "Frame9", 5),
    bit310Box("txtDCL", "Frame9", 4),
    bit310Box("txtVSPEN", "Frame9", 3),
    bit310Box("Text6", "Frame9", 2),
    bit310Box("txtISELH", "Frame9", 1),
    bit310Box("txtISELL", "Frame9", 0),
    frame("DataSet3_frm", "Frame9", 4800, 240, 855, 615, "DataSet3"),
    byteBox("DataSet3_Show", "DataSet3_frm", 270),

    // Read panel, SR4. Text5 and Text7 stand in the columns of bits 3 and 2.
    // SR4M and SR4L sit 30 twips lower than the row, VBOT 30 twips right of
    // its column.
    frame("Frame10", nullptr, 5160, 6600, 5775, 975, "System Register 4"),
    label("Label9", "Frame10", 0, 240, 4815, 255, " SR4H   SR4M    SR4L      EN                                 VTOP    VBOT"),
    bit310Box("txtSR4H", "Frame10", 7),
    bitBox("txtSR4M", "Frame10", 720, 510, 255, 285, "", Disabled | Centred),
    bitBox("txtSR4L", "Frame10", 1320, 510, 255, 285, "", Disabled | Centred),
    bit310Box("txtEN", "Frame10", 4),
    bit310Box("Text5", "Frame10", 3),
    bit310Box("Text7", "Frame10", 2),
    bit310Box("txtVTOP", "Frame10", 1),
    bitBox("txtVBOT", "Frame10", 4350, 480, 255, 285, "", Disabled | Centred),
    frame("DataSet4_frm", "Frame10", 4800, 240, 855, 615, "DataSet4"),
    byteBox("DataSet4_Show", "DataSet4_frm", 240),

    // The device-handle frame, the never-shown "Read I2C" button and the
    // never-shown port I/O frame (it lies below the client area's bottom).
    frame("fraHandle", nullptr, 7560, 7680, 3375, 855, "Device Handle"),
    wideButton("cmdOpen", "fraHandle", 480, 270, "Open  Device", 0),
    wideButton("cmdClose", "fraHandle", 1920, 240, "Close  Device", Disabled),
    wideButton("cmdReadI2C", nullptr, 8880, 240, "Read I2C", Disabled | Hidden),
    frame("fraPortIo", nullptr, 7320, 8880, 3615, 735, "Port I/O", Hidden),
    wideButton("cmdConfigIo", "fraPortIo", 0, 240, "Configure I/O", Disabled),
    wideButton("cmdWriteIo", "fraPortIo", 1200, 240, "Write I/O", Disabled),
    wideButton("cmdReadIo", "fraPortIo", 2400, 240, "Read I/O", Disabled),
};

// Window-level stacking, topmost first.
constexpr std::array kStacking{
    // the SR1 and SR2 buttons that stand on the window over Frame1 and Frame2
    "cmdSR1H", "cmdSR1M", "cmdSR1L",
    "cmdSR2H", "cmdSR2M", "cmdSR2L", "cmdENT", "cmdMSEL", "cmdTTH", "cmdSP22", "cmdSP21",
    // the register frames and "Write I2C"
    "Frame1", "Frame2", "Frame5", "Frame6", "cmdWriteI2C",
    "Frame7", "Frame8", "Frame9", "Frame10",
    // the rest of the window
    "fraHandle", "cmdReadI2C", "fraPortIo", "Label1", "Img_Brenvik", "Img_Orwenna",
    // the two panel backdrops at the bottom
    "Frame3", "Frame4",
};
// clang-format on

// The caption frmMain is designed with; the window replaces it at load.
constexpr const char *kDesignCaption = "Quillon-Link - LNC310 Single LNB Controller Properties";

} // namespace

// frmMain: its client area in twips, caption, icon, controls and stacking.
const WindowLayout kLnc310Window{10950, 8640, kDesignCaption, "icon:LNC310", kControls, kStacking};

const Tool kLnc310Tool{kLnc310Behaviour, kLnc310Window};
