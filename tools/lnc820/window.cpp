/*
 * Lays out the LNC820 window as constant data. Each control has a name, its container's name (or
 * null for the window itself), a position and size in twips inside that container, and a caption.
 * kStacking then orders the window's direct children topmost first and names each of them once.
 * The register tables in registers.cpp refer to buttons and boxes by these same strings, so
 * renaming a control here means renaming it there as well.
 */
#include "lnc820.h"
#include "tool.h"

#include <array>

namespace {

// frmMain, 11265 x 9900 twips. Containers come before their children.
// clang-format off
constexpr std::array kControls{
    // Top of the window, the two panel frames and the bottom row. The port
    // I/O buttons lie wholly under the right-hand logo, which is stacked above
    // them.
    picture("Img_Brenvik", nullptr, -120, 0, 4875, 1305, "brenvik"),
    label("Label1", nullptr, 0, 1440, 5655, 375, "LNC820 Dual LNB Controller S/W Rev A", TitleFont),
    picture("Img_Orwenna", nullptr, 6360, 0, 4875, 1815, "orwenna"),
    button("cmdWriteIo", nullptr, 7560, 240, 1215, 495, "Command Write I/O"),
    button("cmdReadIo", nullptr, 7560, 840, 1215, 495, "Command Read I/O"),
    button("cmdConfigIo", nullptr, 8880, 840, 1215, 495, "Command Config I/O"),
    button("cmdReadI2C", nullptr, 8880, 240, 1215, 495, "Read I2C", Disabled | Hidden),
    frame("Frame3", nullptr, 0, 1920, 5175, 7215, "Write IC -- The value of the I2C reg 1 to 8 can be set here"),
    frame("Frame4", nullptr, 5160, 1920, 6015, 7215, "Read I2C -- The current values of the I2C reg 1 to 8 can be seen here"),
    button("cmdWriteI2C", nullptr, 3600, 9360, 1335, 375, "Write I2C", Disabled),
    frame("fraHandle", nullptr, 6960, 9120, 3255, 735, "Device Handle"),
    button("cmdOpen", "fraHandle", 120, 240, 1335, 375, "Open  Device"),
    button("cmdClose", "fraHandle", 1560, 240, 1455, 375, "Close  Device", Disabled),

    // The register frames, SR1 to SR8: per register a write frame (left, over
    // Frame3) and a read frame (right, over Frame4), both children of the
    // window, with the byte box in its own small frame inside the read frame.
    // In every register frame bit b has its column at 120 + 600 * (7 - b).
    // The index buttons (bits 7, 6, 5) show their register's index and are
    // never enabled: a register byte always carries its own index. A bit's
    // button shows its Open value at load, of the fields only VSPEN and
    // VSPEN2 "1"; every box is empty until the first read. Channel 2 (SR5 to SR8) starts a little lower than
    // the 840 step, and its heading labels take the names of channel 1's.

    // SR1
    frame("Frame1", nullptr, 120, 2160, 4935, 855, "System Register 1"),
    label("Label2", "Frame1", 120, 240, 4695, 375, "SR1H   SR1M   SR1L      OTF      CABF    OUVF     OLF       BCF"),
    bitButton("cmdSR1H", "Frame1", 120, 480, 375, 255, "0", Disabled),
    bitButton("cmdSR1M", "Frame1", 720, 480, 375, 255, "0", Disabled),
    bitButton("cmdSR1L", "Frame1", 1320, 480, 375, 255, "0", Disabled),
    bitButton("cmdOTF", "Frame1", 1920, 480, 375, 255, "0"),
    bitButton("cmdCABF", "Frame1", 2520, 480, 375, 255, "0"),
    bitButton("cmdOUVF", "Frame1", 3120, 480, 375, 255, "0"),
    bitButton("cmdOLF", "Frame1", 3720, 480, 375, 255, "0"),
    bitButton("cmdBCF1", "Frame1", 4320, 480, 375, 255, "0"),
    frame("Frame7", nullptr, 5280, 2160, 5775, 855, "System Register 1"),
    label("Label4", "Frame7", 120, 240, 4575, 255, "SR1H   SR1M    SR1L     OTF      CABF    OUVF     OLF      BCF"),
    bitBox("txtSR1H", "Frame7", 120, 480, 255, 285, ""),
    bitBox("txtSR1M", "Frame7", 720, 480, 255, 285, ""),
    bitBox("txtSR1L", "Frame7", 1320, 480, 255, 285, ""),
    bitBox("txtOTF", "Frame7", 1920, 480, 255, 285, ""),
    bitBox("txtCABF", "Frame7", 2520, 480, 255, 285, ""),
    bitBox("txtOUVF", "Frame7", 3120, 480, 255, 285, ""),
    bitBox("txtOLF", "Frame7", 3720, 480, 255, 285, ""),
    bitBox("txtBCF", "Frame7", 4320, 480, 255, 285, ""),
    frame("DataSet1_frm", "Frame7", 4920, 240, 855, 615, "DataSet1"),
    bitBox("Dataset1_Show", "DataSet1_frm", 240, 240, 495, 285, ""),

    // SR2
    frame("Frame2", nullptr, 120, 3000, 4935, 855, "System Register 2"),
    label("Label3", "Frame2", 120, 240, 4695, 255, "SR2H    SR2M   SR2L     ENT      MSEL    TTH   "),
    bitButton("cmdSR2H", "Frame2", 120, 480, 375, 255, "0", Disabled),
    bitButton("cmdSR2M", "Frame2", 720, 480, 375, 255, "0", Disabled),
    bitButton("cmdSR2L", "Frame2", 1320, 480, 375, 255, "1", Disabled),
    bitButton("cmdENT", "Frame2", 1920, 480, 375, 255, "0"),
    bitButton("cmdMSEL", "Frame2", 2520, 480, 375, 255, "0"),
    bitButton("cmdTTH", "Frame2", 3120, 480, 375, 255, "0"),
    bitButton("cmdSP22", "Frame2", 3720, 480, 375, 255, "0"),
    bitButton("cmdSP21", "Frame2", 4320, 480, 375, 255, "0"),
    frame("Frame8", nullptr, 5280, 3000, 5775, 855, "System Register 2"),
    label("Label5", "Frame8", 120, 240, 4575, 255, "SR2H    SR2M   SR2L     ENT     MSEL    TTH"),
    bitBox("txtSR2H", "Frame8", 120, 480, 255, 285, ""),
    bitBox("txtSR2M", "Frame8", 720, 480, 255, 285, ""),
    bitBox("txtSR2L", "Frame8", 1320, 480, 255, 285, ""),
    bitBox("txtENT", "Frame8", 1920, 480, 255, 285, ""),
    bitBox("txtMSEL", "Frame8", 2520, 480, 255, 285, ""),
    bitBox("txtTTH", "Frame8", 3120, 480, 255, 285, ""),
    bitBox("txtSP22", "Frame8", 3720, 480, 255, 285, ""),
    bitBox("txtSP21", "Frame8", 4320, 480, 255, 285, ""),
    frame("DataSet2_frm", "Frame8", 4920, 240, 855, 615, "DataSet2"),
    bitBox("Dataset2_Show", "DataSet2_frm", 240, 240, 495, 285, ""),

    // SR3
    frame("Frame5", nullptr, 120, 3840, 4935, 855, "System Register 3"),
    label("Label6", "Frame5", 120, 240, 4695, 255, "SR3H   SR3M    SR3L     DCL     VSPEN  ISELR   ISELH    ISELL"),
    bitButton("cmdSR3H", "Frame5", 120, 480, 375, 255, "0", Disabled),
    bitButton("cmdSR3M", "Frame5", 720, 480, 375, 255, "1", Disabled),
    bitButton("cmdSR3L", "Frame5", 1320, 480, 375, 255, "0", Disabled),
    bitButton("cmdDCL", "Frame5", 1920, 480, 375, 255, "0"),
    bitButton("cmdVSPEN", "Frame5", 2520, 480, 375, 255, "1"),
    bitButton("cmdISELR", "Frame5", 3120, 480, 375, 255, "0"),
    bitButton("cmdISELH", "Frame5", 3720, 480, 375, 255, "0"),
    bitButton("cmdISELL", "Frame5", 4320, 480, 375, 255, "0"),
    frame("Frame9", nullptr, 5280, 3840, 5775, 855, "System Register 3"),
    label("Label8", "Frame9", 120, 240, 4695, 255, "SR3H   SR3M    SR3L     DCL    VSPEN   ISELR   ISELH    ISELL"),
    bitBox("txtSR3H", "Frame9", 120, 480, 255, 285, ""),
    bitBox("txtSR3M", "Frame9", 720, 480, 255, 285, ""),
    bitBox("txtSR3L", "Frame9", 1320, 480, 255, 285, ""),
    bitBox("txtDCL", "Frame9", 1920, 480, 255, 285, ""),
    bitBox("txtVSPEN", "Frame9", 2520, 480, 255, 285, ""),
    bitBox("txtISELR", "Frame9", 3120, 480, 255, 285, ""),
    bitBox("txtISELH", "Frame9", 3720, 480, 255, 285, ""),
    bitBox("txtISELL", "Frame9", 4320, 480, 255, 285, ""),
    frame("DataSet3_frm", "Frame9", 4920, 240, 855, 615, "DataSet3"),
    bitBox("Dataset3_Show", "DataSet3_frm", 240, 240, 495, 285, ""),

    // SR4
    frame("Frame6", nullptr, 120, 4680, 4935, 855, "System Register 4"),
    label("Label7", "Frame6", 120, 240, 4695, 255, "SR4H   SR4M    SR4L      EN                                 VTOP    VBOT"),
    bitButton("cmdSR4H", "Frame6", 120, 480, 375, 255, "0", Disabled),
    bitButton("cmdSR4M", "Frame6", 720, 480, 375, 255, "1", Disabled),
    bitButton("cmdSR4L", "Frame6", 1320, 480, 375, 255, "1", Disabled),
    bitButton("cmdEN", "Frame6", 1920, 480, 375, 255, "0"),
    bitButton("Command5", "Frame6", 2520, 480, 375, 255, "0"),
    bitButton("Command6", "Frame6", 3120, 480, 375, 255, "0"),
    bitButton("cmdVTOP", "Frame6", 3720, 480, 375, 255, "0"),
    bitButton("cmdVBOT", "Frame6", 4320, 480, 375, 255, "0"),
    frame("Frame10", nullptr, 5280, 4680, 5775, 855, "System Register 4"),
    label("Label9", "Frame10", 120, 240, 4695, 255, "SR4H   SR4M    SR4L      EN                                 VTOP    VBOT"),
    bitBox("txtSR4H", "Frame10", 120, 480, 255, 285, ""),
    bitBox("txtSR4M", "Frame10", 720, 480, 255, 285, ""),
    bitBox("txtSR4L", "Frame10", 1320, 480, 255, 285, ""),
    bitBox("txtEN", "Frame10", 1920, 480, 255, 285, ""),
    bitBox("txtSP44", "Frame10", 2520, 480, 255, 285, ""),
    bitBox("txtSP43", "Frame10", 3120, 480, 255, 285, ""),
    bitBox("txtVTOP", "Frame10", 3720, 480, 255, 285, ""),
    bitBox("txtVBOT", "Frame10", 4320, 480, 255, 285, ""),
    frame("DataSet4_frm", "Frame10", 4920, 240, 855, 615, "DataSet4"),
    bitBox("Dataset4_Show", "DataSet4_frm", 240, 240, 495, 285, ""),

    // SR5
    frame("Frame11", nullptr, 120, 5640, 4935, 855, "System Register 5"),
    label("Label2", "Frame11", 120, 240, 4695, 255, "SR5H   SR5M   SR5L      OTF     CABF2   OUVF2  OLF2     BCF2"),
    bitButton("cmdSR5H", "Frame11", 120, 480, 375, 255, "1", Disabled),
    bitButton("cmdSR5M", "Frame11", 720, 480, 375, 255, "0", Disabled),
    bitButton("cmdSR5L", "Frame11", 1320, 480, 375, 255, "0", Disabled),
    bitButton("cmdOTF2", "Frame11", 1920, 480, 375, 255, "0"),
    bitButton("cmdCABF2", "Frame11", 2520, 480, 375, 255, "0"),
    bitButton("cmdOUVF2", "Frame11", 3120, 480, 375, 255, "0"),
    bitButton("cmdOLF2", "Frame11", 3720, 480, 375, 255, "0"),
    bitButton("cmdBCF2", "Frame11", 4320, 480, 375, 255, "0"),
    frame("Frame15", nullptr, 5280, 5640, 5775, 855, "System Register 5"),
    label("Label4", "Frame15", 120, 240, 4695, 255, "SR5H   SR5M    SR5L     OTF     CABF2   OUVF2   OLF2    BCF2"),
    bitBox("txtSR5H", "Frame15", 120, 480, 255, 285, ""),
    bitBox("txtSR5M", "Frame15", 720, 480, 255, 285, ""),
    bitBox("txtSR5L", "Frame15", 1320, 480, 255, 285, ""),
    bitBox("txtOTF2", "Frame15", 1920, 480, 255, 285, ""),
    bitBox("txtCABF2", "Frame15", 2520, 480, 255, 285, ""),
    bitBox("txtOUVF2", "Frame15", 3120, 480, 255, 285, ""),
    bitBox("txtOLF2", "Frame15", 3720, 480, 255, 285, ""),
    bitBox("txtBCF2", "Frame15", 4320, 480, 255, 285, ""),
    frame("DataSet5_frm", "Frame15", 4920, 240, 855, 615, "DataSet5"),
    bitBox("Dataset5_Show", "DataSet5_frm", 240, 240, 495, 285, ""),

    // SR6
    frame("Frame12", nullptr, 120, 6480, 4935, 855, "System Register 6"),
    label("Label3", "Frame12", 120, 240, 4695, 255, "SR6H    SR6M   SR6L     ENT2   MSEL2  TTH2   "),
    bitButton("cmdSR6H", "Frame12", 120, 480, 375, 255, "1", Disabled),
    bitButton("cmdSR6M", "Frame12", 720, 480, 375, 255, "0", Disabled),
    bitButton("cmdSR6L", "Frame12", 1320, 480, 375, 255, "1", Disabled),
    bitButton("cmdENT2", "Frame12", 1920, 480, 375, 255, "0"),
    bitButton("cmdMSEL2", "Frame12", 2520, 480, 375, 255, "0"),
    bitButton("cmdTTH2", "Frame12", 3120, 480, 375, 255, "0"),
    bitButton("cmdSP62", "Frame12", 3720, 480, 375, 255, "0"),
    bitButton("cmdSP61", "Frame12", 4320, 480, 375, 255, "0"),
    frame("Frame16", nullptr, 5280, 6480, 5775, 855, "System Register 6"),
    label("Label5", "Frame16", 120, 240, 4695, 255, "SR6H    SR6M   SR6L    ENT2    MSEL2  TTH2"),
    bitBox("txtSR6H", "Frame16", 120, 480, 255, 285, ""),
    bitBox("txtSR6M", "Frame16", 720, 480, 255, 285, ""),
    bitBox("txtSR6L", "Frame16", 1320, 480, 255, 285, ""),
    bitBox("txtENT2", "Frame16", 1920, 480, 255, 285, ""),
    bitBox("txtMSEL2", "Frame16", 2520, 480, 255, 285, ""),
    bitBox("txtTTH2", "Frame16", 3120, 480, 255, 285, ""),
    bitBox("txtSP62", "Frame16", 3720, 480, 255, 285, ""),
    bitBox("txtSP61", "Frame16", 4320, 480, 255, 285, ""),
    frame("DataSet6_frm", "Frame16", 4920, 240, 855, 615, "DataSet6"),
    bitBox("Dataset6_Show", "DataSet6_frm", 240, 240, 495, 285, ""),

    // SR7
    frame("Frame13", nullptr, 120, 7320, 4935, 855, "System Register 7"),
    label("Label6", "Frame13", 120, 240, 4815, 255, "SR7H   SR7M    SR7L    DCL2  VSPEN2  ISELR2 ISELH2 ISELL2"),
    bitButton("cmdSR7H", "Frame13", 120, 480, 375, 255, "1", Disabled),
    bitButton("cmdSR7M", "Frame13", 720, 480, 375, 255, "1", Disabled),
    bitButton("cmdSR7L", "Frame13", 1320, 480, 375, 255, "0", Disabled),
    bitButton("cmdDCL2", "Frame13", 1920, 480, 375, 255, "0"),
    bitButton("cmdVSPEN2", "Frame13", 2520, 480, 375, 255, "1"),
    bitButton("cmdISELR2", "Frame13", 3120, 480, 375, 255, "0"),
    bitButton("cmdISELH2", "Frame13", 3720, 480, 375, 255, "0"),
    bitButton("cmdISELL2", "Frame13", 4320, 480, 375, 255, "0"),
    frame("Frame17", nullptr, 5280, 7320, 5895, 855, "System Register 7"),
    label("Label8", "Frame17", 120, 240, 4815, 255, "SR7H   SR7M    SR7L    DCL2  VSPEN2  ISELR2 ISELH2 ISELL2"),
    bitBox("txtSR7H", "Frame17", 120, 480, 255, 285, ""),
    bitBox("txtSR7M", "Frame17", 720, 480, 255, 285, ""),
    bitBox("txtSR7L", "Frame17", 1320, 480, 255, 285, ""),
    bitBox("txtDCL2", "Frame17", 1920, 480, 255, 285, ""),
    bitBox("txtVSPEN2", "Frame17", 2520, 480, 255, 285, ""),
    bitBox("txtISELR2", "Frame17", 3120, 480, 255, 285, ""),
    bitBox("txtISELH2", "Frame17", 3720, 480, 255, 285, ""),
    bitBox("txtISELL2", "Frame17", 4320, 480, 255, 285, ""),
    frame("DataSet7_frm", "Frame17", 4920, 240, 855, 615, "DataSet7"),
    bitBox("Dataset7_Show", "DataSet7_frm", 240, 240, 495, 285, ""),

    // SR8
    frame("Frame14", nullptr, 120, 8160, 4935, 855, "System Register 8"),
    label("Label7", "Frame14", 120, 240, 4815, 255, "SR8H   SR8M    SR8L      EN2                               VTOP2  VBOT2"),
    bitButton("cmdSR8H", "Frame14", 120, 480, 375, 255, "1", Disabled),
    bitButton("cmdSR8M", "Frame14", 720, 480, 375, 255, "1", Disabled),
    bitButton("cmdSR8L", "Frame14", 1320, 480, 375, 255, "1", Disabled),
    bitButton("cmdEN2", "Frame14", 1920, 480, 375, 255, "0"),
    bitButton("Command84", "Frame14", 2520, 480, 375, 255, "0"),
    bitButton("Command83", "Frame14", 3120, 480, 375, 255, "0"),
    bitButton("cmdVTOP2", "Frame14", 3720, 480, 375, 255, "0"),
    bitButton("cmdVBOT2", "Frame14", 4320, 480, 375, 255, "0"),
    frame("Frame18", nullptr, 5280, 8160, 5775, 855, "System Register 8"),
    label("Label9", "Frame18", 120, 240, 4815, 255, "SR8H   SR8M    SR8L      EN2                              VTOP2   VBOT2"),
    bitBox("txtSR8H", "Frame18", 120, 480, 255, 285, ""),
    bitBox("txtSR8M", "Frame18", 720, 480, 255, 285, ""),
    bitBox("txtSR8L", "Frame18", 1320, 480, 255, 285, ""),
    bitBox("txtEN2", "Frame18", 1920, 480, 255, 285, ""),
    bitBox("txtSP84", "Frame18", 2520, 480, 255, 285, ""),
    bitBox("txtSP83", "Frame18", 3120, 480, 255, 285, ""),
    bitBox("txtVTOP2", "Frame18", 3720, 480, 255, 285, ""),
    bitBox("txtVBOT2", "Frame18", 4320, 480, 255, 285, ""),
    frame("DataSet8_frm", "Frame18", 4920, 240, 855, 615, "DataSet8"),
    bitBox("Dataset8_Show", "DataSet8_frm", 240, 240, 495, 285, ""),
};

// Stacking of the window's children, topmost first: the register frames
// cover the two panel frames, and the right-hand logo covers the port I/O
// buttons.
constexpr std::array kStacking{
    // the register frames, read frames (SR8 to SR1) then write frames
    "Frame18", "Frame17", "Frame16", "Frame15", "Frame10", "Frame9", "Frame8", "Frame7",
    "Frame14", "Frame13", "Frame12", "Frame11", "Frame6", "Frame5", "Frame2", "Frame1",
    // the logos, the device frame and the two I2C buttons
    "Img_Brenvik", "fraHandle", "Img_Orwenna", "cmdReadI2C", "cmdWriteI2C",
    // the two panel frames
    "Frame4", "Frame3",
    // under the right-hand logo, and the title line
    "cmdConfigIo", "cmdWriteIo", "cmdReadIo", "Label1",
};
// clang-format on

// The caption frmMain is designed with; the window replaces it at load.
constexpr const char *kDesignCaption = "Quillon-Link - LNC820 Dual LNB Controller Properties";

} // namespace

// frmMain: its client area in twips, caption, icon, controls and stacking.
const WindowLayout kLnc820Window{11265, 9900, kDesignCaption, "icon:LNC820", kControls, kStacking};

// Joins the behaviour from registers.cpp to this layout, and main hands this one object to
// runTool. The two halves share control names. For example, kToggles ties cmdOLF to bit 0x02 of
// SR1, kCaptionResets sets cmdOLF's caption to "1", and kBitBoxes fills txtOLF, while here those
// controls sit in Frame1 and Frame7. Each name used in one half should therefore exist in the
// other.
const Tool kLnc820Tool{kLnc820Behaviour, kLnc820Window};
