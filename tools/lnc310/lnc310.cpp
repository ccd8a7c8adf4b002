#include "lnc310.h"

#include "layout.h"

#include <array>

namespace {

// The four system registers: SRk carries k-1 in bits 7 to 5 of its byte.
constexpr std::array<uint8_t, 4> kIndexBits{0x00, 0x20, 0x40, 0x60};

// Write shadows set at Open, index bits included: SR1 OLF = 1, SR3 VSPEN = 1,
// every other field 0.
constexpr std::array<uint8_t, 4> kOpenDefaults{0x02, 0x20, 0x48, 0x60};

// The ten live bit buttons: button, write shadow (0 = SR1), mask. Every other
// bit button of the write panel is never enabled and has no click action.
constexpr std::array kToggles{
    BitToggle{"cmdENT", 1, 0x10},   BitToggle{"cmdMSEL", 1, 0x08},  BitToggle{"cmdTTH", 1, 0x04},
    BitToggle{"cmdDCL", 2, 0x10},   BitToggle{"cmdVSPEN", 2, 0x08}, BitToggle{"cmdISELH", 2, 0x02},
    BitToggle{"cmdISELL", 2, 0x01}, BitToggle{"cmdEN", 3, 0x10},    BitToggle{"cmdVTOP", 3, 0x02},
    BitToggle{"cmdVBOT", 3, 0x01},
};

// Captions set, in this order, after every Open that opened an adapter,
// whether the board answered or not. Each agrees with its bit in the Open
// values: OLF's button shows "1", as SR1's Open value has OLF set.
constexpr std::array kCaptionResets{
    CaptionReset{"cmdOTF", "0"},   CaptionReset{"cmdCABF", "0"},  CaptionReset{"cmdOUVF", "0"},
    CaptionReset{"cmdOLF", "1"},   CaptionReset{"cmdENT", "0"},   CaptionReset{"cmdMSEL", "0"},
    CaptionReset{"cmdTTH", "0"},   CaptionReset{"cmdDCL", "0"},   CaptionReset{"cmdVSPEN", "1"},
    CaptionReset{"cmdISELL", "0"}, CaptionReset{"cmdISELH", "0"}, CaptionReset{"cmdEN", "0"},
    CaptionReset{"cmdVBOT", "0"},  CaptionReset{"cmdVTOP", "0"},
};

// Read-back bit boxes in the order they are set: box, register, mask. SR3
// bit 2 and SR4 bits 3 and 2 have no box of their own; their columns hold
// Text6, Text5 and Text7, which keep "0" for good. SP21 (SR2 bit 0) turns its
// box light red the first time it reads 1, and nothing turns it back.
constexpr std::array kBitBoxes{
    BitBox{"txtBCF", 0, 0x01},   BitBox{"txtOLF", 0, 0x02},   BitBox{"txtOUVF", 0, 0x04},
    BitBox{"txtCABF", 0, 0x08},  BitBox{"txtOTF", 0, 0x10},   BitBox{"txtSR1L", 0, 0x20},
    BitBox{"txtSR1M", 0, 0x40},  BitBox{"txtSR1H", 0, 0x80},  BitBox{"txtSP21", 1, 0x01, kLightRed},
    BitBox{"txtSP22", 1, 0x02},  BitBox{"txtTTH", 1, 0x04},   BitBox{"txtMSEL", 1, 0x08},
    BitBox{"txtENT", 1, 0x10},   BitBox{"txtSR2L", 1, 0x20},  BitBox{"txtSR2M", 1, 0x40},
    BitBox{"txtSR2H", 1, 0x80},  BitBox{"txtISELL", 2, 0x01}, BitBox{"txtISELH", 2, 0x02},
    BitBox{"txtVSPEN", 2, 0x08}, BitBox{"txtDCL", 2, 0x10},   BitBox{"txtSR3L", 2, 0x20},
    BitBox{"txtSR3M", 2, 0x40},  BitBox{"txtSR3H", 2, 0x80},  BitBox{"txtVBOT", 3, 0x01},
    BitBox{"txtVTOP", 3, 0x02},  BitBox{"txtEN", 3, 0x10},    BitBox{"txtSR4L", 3, 0x20},
    BitBox{"txtSR4M", 3, 0x40},  BitBox{"txtSR4H", 3, 0x80},
};

// The register map, bit 7 first as the window shows it: field, write-panel
// button, read-back box. Three columns have no field name: SR3 bit 2 and SR4
// bits 3 and 2.
constexpr std::array<RegisterRow, 4> kRegisterMap{{
    {{{"SR1H", "cmdSR1H", "txtSR1H"},
      {"SR1M", "cmdSR1M", "txtSR1M"},
      {"SR1L", "cmdSR1L", "txtSR1L"},
      {"OTF", "cmdOTF", "txtOTF"},
      {"CABF", "cmdCABF", "txtCABF"},
      {"OUVF", "cmdOUVF", "txtOUVF"},
      {"OLF", "cmdOLF", "txtOLF"},
      {"BCF", "cmdBCF", "txtBCF"}}},
    {{{"SR2H", "cmdSR2H", "txtSR2H"},
      {"SR2M", "cmdSR2M", "txtSR2M"},
      {"SR2L", "cmdSR2L", "txtSR2L"},
      {"ENT", "cmdENT", "txtENT"},
      {"MSEL", "cmdMSEL", "txtMSEL"},
      {"TTH", "cmdTTH", "txtTTH"},
      {"SP22", "cmdSP22", "txtSP22"},
      {"SP21", "cmdSP21", "txtSP21"}}},
    {{{"SR3H", "cmdSR3H", "txtSR3H"},
      {"SR3M", "cmdSR3M", "txtSR3M"},
      {"SR3L", "cmdSR3L", "txtSR3L"},
      {"DCL", "cmdDCL", "txtDCL"},
      {"VSPEN", "cmdVSPEN", "txtVSPEN"},
      {nullptr, "Command6", "Text6"},
      {"ISELH", "cmdISELH", "txtISELH"},
      {"ISELL", "cmdISELL", "txtISELL"}}},
    {{{"SR4H", "cmdSR4H", "txtSR4H"},
      {"SR4M", "cmdSR4M", "txtSR4M"},
      {"SR4L", "cmdSR4L", "txtSR4L"},
      {"EN", "cmdEN", "txtEN"},
      {nullptr, "Command13", "Text5"},
      {nullptr, "Command14", "Text7"},
      {"VTOP", "cmdVTOP", "txtVTOP"},
      {"VBOT", "cmdVBOT", "txtVBOT"}}},
}};

// Whole-byte boxes of SR1 to SR4.
constexpr std::array<const char *, 4> kByteBoxes{"DataSet1_Show", "DataSet2_Show", "DataSet3_Show",
                                                 "DataSet4_Show"};

// SetControlsEnabled(true): 17 settings. Only the ten live bit buttons.
constexpr std::array kWhenPresent{
    EnableSetting{"cmdOpen", false},    EnableSetting{"cmdClose", true},
    EnableSetting{"cmdConfigIo", true}, EnableSetting{"cmdWriteIo", true},
    EnableSetting{"cmdReadIo", true},   EnableSetting{"cmdWriteI2C", true},
    EnableSetting{"cmdReadI2C", true},  EnableSetting{"cmdDCL", true},
    EnableSetting{"cmdENT", true},      EnableSetting{"cmdMSEL", true},
    EnableSetting{"cmdTTH", true},      EnableSetting{"cmdISELL", true},
    EnableSetting{"cmdISELH", true},    EnableSetting{"cmdVSPEN", true},
    EnableSetting{"cmdVBOT", true},     EnableSetting{"cmdVTOP", true},
    EnableSetting{"cmdEN", true},
};

// SetControlsEnabled(false): 25 settings. It also disables eight buttons that
// are never enabled (SR1L, OTF, CABF, OUVF, OLF, SR2M, SR2L, SR1M).
constexpr std::array kWhenAbsent{
    EnableSetting{"cmdOpen", true},      EnableSetting{"cmdClose", false},
    EnableSetting{"cmdConfigIo", false}, EnableSetting{"cmdWriteIo", false},
    EnableSetting{"cmdReadIo", false},   EnableSetting{"cmdWriteI2C", false},
    EnableSetting{"cmdReadI2C", false},  EnableSetting{"cmdDCL", false},
    EnableSetting{"cmdSR1L", false},     EnableSetting{"cmdOTF", false},
    EnableSetting{"cmdCABF", false},     EnableSetting{"cmdOUVF", false},
    EnableSetting{"cmdOLF", false},      EnableSetting{"cmdSR2M", false},
    EnableSetting{"cmdSR2L", false},     EnableSetting{"cmdENT", false},
    EnableSetting{"cmdMSEL", false},     EnableSetting{"cmdTTH", false},
    EnableSetting{"cmdISELL", false},    EnableSetting{"cmdISELH", false},
    EnableSetting{"cmdVSPEN", false},    EnableSetting{"cmdSR1M", false},
    EnableSetting{"cmdVBOT", false},     EnableSetting{"cmdVTOP", false},
    EnableSetting{"cmdEN", false},
};

// Nothing is recoloured at the end of Open in this tool.
constexpr std::array<const char *, 0> kEndOfOpen{};

// In every register frame, write or read, bit b has its column at
// 120 + 600 * (7 - b) twips from the frame's left edge.
constexpr int column(int bit) {
    return 120 + 600 * (7 - bit);
}

// A write-panel bit button: 375 x 375, disabled at load.
constexpr ControlSpec bitButton(const char *name, const char *container, int bit, int top,
                                const char *caption) {
    return {name, ControlKind::Button, container, column(bit), top, 375, 375, caption, Disabled};
}

// A read-back bit box at top 480 of its frame: 255 x 285, display only.
constexpr ControlSpec bitBox(const char *name, const char *frame, int bit, const char *text) {
    return {name, ControlKind::TextBox, frame, column(bit), 480, 255, 285,
            text, Disabled | Centred};
}

constexpr ControlSpec frame(const char *name, const char *container, int left, int top, int width,
                            int height, const char *caption, unsigned flags = 0) {
    return {name, ControlKind::Frame, container, left, top, width, height, caption, flags};
}

constexpr ControlSpec label(const char *name, const char *container, int left, int top, int width,
                            int height, const char *caption, unsigned flags = 0) {
    return {name, ControlKind::Label, container, left, top, width, height, caption, flags};
}

constexpr ControlSpec button(const char *name, const char *container, int left, int top,
                             const char *caption, unsigned flags) {
    return {name, ControlKind::Button, container, left, top, 1215, 495, caption, flags};
}

constexpr ControlSpec byteBox(const char *name, const char *frame, int top) {
    return {name, ControlKind::TextBox, frame, 240, top, 495, 285, "", Disabled | Centred};
}

// frmMain, 10950 x 8640 twips. Containers come before their children.
constexpr std::array kControls{
    // Title band: the two logos and the chip's title line.
    ControlSpec{"Img_Brenvik", ControlKind::Picture, nullptr, 0, 0, 4875, 1305, "", 0, 0, 0,
                "brenvik", 320, 83},
    ControlSpec{"Img_Orwenna", ControlKind::Picture, nullptr, 6060, 0, 4875, 1815, "", 0, 0, 0,
                "orwenna", 320, 121},
    label("Label1", nullptr, 120, 1440, 5655, 375, "LNC310 Single LNB Controller S/W Rev A",
          TitleFont),

    // Backdrops of the two panels; Frame3 starts left of the client area.
    frame("Frame3", nullptr, -240, 3120, 5295, 5415,
          "   Write I2C -- Set the reg 1 to 4 bits below and then click Write I2C"),
    frame("Frame4", nullptr, 5040, 3120, 5895, 4575,
          "Read I2C -- The current values of the I2C reg 1 to 4 can be seen here"),

    // Write panel, SR1. The index buttons sit on the window itself, at
    // Frame1's top + 480, so that they look like part of the frame.
    frame("Frame1", nullptr, 0, 3360, 4935, 975, "System Register 1"),
    label("Label2", "Frame1", 0, 240, 4815, 375,
          "  SR1H   SR1M   SR1L      OTF      CABF    OUVF     OLF       BCF"),
    bitButton("cmdSR1H", nullptr, 7, 3840, "0"),
    bitButton("cmdSR1M", nullptr, 6, 3840, "0"),
    bitButton("cmdSR1L", nullptr, 5, 3840, "0"),
    bitButton("cmdOTF", "Frame1", 4, 480, "0"),
    bitButton("cmdCABF", "Frame1", 3, 480, "0"),
    bitButton("cmdOUVF", "Frame1", 2, 480, "0"),
    bitButton("cmdOLF", "Frame1", 1, 480, "1"),
    bitButton("cmdBCF", "Frame1", 0, 480, "0"),

    // Write panel, SR2: all eight buttons on the window at Frame2's top + 480;
    // Frame2 holds only its label.
    frame("Frame2", nullptr, 0, 4440, 4935, 975, "System Register 2"),
    label("Label3", "Frame2", 0, 240, 4815, 255,
          "  SR2H    SR2M   SR2L     ENT      MSEL    TTH   "),
    bitButton("cmdSR2H", nullptr, 7, 4920, "0"),
    bitButton("cmdSR2M", nullptr, 6, 4920, "0"),
    bitButton("cmdSR2L", nullptr, 5, 4920, "1"),
    bitButton("cmdENT", nullptr, 4, 4920, "0"),
    bitButton("cmdMSEL", nullptr, 3, 4920, "0"),
    bitButton("cmdTTH", nullptr, 2, 4920, "0"),
    bitButton("cmdSP22", nullptr, 1, 4920, "0"),
    bitButton("cmdSP21", nullptr, 0, 4920, "0"),

    // Write panel, SR3.
    frame("Frame5", nullptr, 0, 5520, 4935, 975, "System Register 3"),
    label("Label6", "Frame5", 0, 240, 4935, 255,
          "  SR3H   SR3M    SR3L     DCL     VSPEN               ISELH    ISELL"),
    bitButton("cmdSR3H", "Frame5", 7, 480, "0"),
    bitButton("cmdSR3M", "Frame5", 6, 480, "1"),
    bitButton("cmdSR3L", "Frame5", 5, 480, "0"),
    bitButton("cmdDCL", "Frame5", 4, 480, "0"),
    bitButton("cmdVSPEN", "Frame5", 3, 480, "1"),
    bitButton("Command6", "Frame5", 2, 480, "0"),
    bitButton("cmdISELH", "Frame5", 1, 480, "0"),
    bitButton("cmdISELL", "Frame5", 0, 480, "0"),

    // Write panel, SR4.
    frame("Frame6", nullptr, 0, 6600, 4935, 975, "System Register 4"),
    label("Label7", "Frame6", 0, 240, 4935, 255,
          "  SR4H   SR4M    SR4L      EN                                 VTOP    VBOT"),
    bitButton("cmdSR4H", "Frame6", 7, 480, "0"),
    bitButton("cmdSR4M", "Frame6", 6, 480, "1"),
    bitButton("cmdSR4L", "Frame6", 5, 480, "1"),
    bitButton("cmdEN", "Frame6", 4, 480, "0"),
    bitButton("Command13", "Frame6", 3, 480, "0"),
    bitButton("Command14", "Frame6", 2, 480, "0"),
    bitButton("cmdVTOP", "Frame6", 1, 480, "0"),
    bitButton("cmdVBOT", "Frame6", 0, 480, "0"),

    button("cmdWriteI2C", nullptr, 3720, 7920, "Write I2C", Disabled),

    // Read panel, SR1.
    frame("Frame7", nullptr, 5160, 3360, 5775, 975, "System Register 1"),
    label("Label4", "Frame7", 0, 240, 4695, 255,
          " SR1H   SR1M    SR1L     OTF      CABF    OUVF     OLF      BCF"),
    bitBox("txtSR1H", "Frame7", 7, "0"),
    bitBox("txtSR1M", "Frame7", 6, "0"),
    bitBox("txtSR1L", "Frame7", 5, "0"),
    bitBox("txtOTF", "Frame7", 4, "0"),
    bitBox("txtCABF", "Frame7", 3, "0"),
    bitBox("txtOUVF", "Frame7", 2, "0"),
    bitBox("txtOLF", "Frame7", 1, "1"),
    bitBox("txtBCF", "Frame7", 0, "0"),
    frame("DataSet1_frm", "Frame7", 4800, 240, 855, 615, "DataSet1"),
    byteBox("DataSet1_Show", "DataSet1_frm", 240),

    // Read panel, SR2.
    frame("Frame8", nullptr, 5160, 4440, 5775, 975, "System Register 2"),
    label("Label5", "Frame8", 0, 240, 4815, 375, " SR2H    SR2M   SR2L     ENT     MSEL    TTH"),
    bitBox("txtSR2H", "Frame8", 7, "0"),
    bitBox("txtSR2M", "Frame8", 6, "0"),
    bitBox("txtSR2L", "Frame8", 5, "1"),
    bitBox("txtENT", "Frame8", 4, "0"),
    bitBox("txtMSEL", "Frame8", 3, "0"),
    bitBox("txtTTH", "Frame8", 2, "0"),
    bitBox("txtSP22", "Frame8", 1, "0"),
    bitBox("txtSP21", "Frame8", 0, "0"),
    frame("DataSet2_frm", "Frame8", 4800, 240, 855, 615, "DataSet2"),
    byteBox("DataSet2_Show", "DataSet2_frm", 240),

    // Read panel, SR3. Text6 stands in the column of bit 2, which has no field.
    frame("Frame9", nullptr, 5160, 5520, 5775, 975, "System Register 3"),
    label("Label8", "Frame9", 0, 240, 4695, 255,
          " SR3H   SR3M    SR3L     DCL    VSPEN               ISELH    ISELL"),
    bitBox("txtSR3H", "Frame9", 7, "0"),
    bitBox("txtSR3M", "Frame9", 6, "1"),
    bitBox("txtSR3L", "Frame9", 5, "0"),
    bitBox("txtDCL", "Frame9", 4, "0"),
    bitBox("txtVSPEN", "Frame9", 3, "1"),
    bitBox("Text6", "Frame9", 2, "0"),
    bitBox("txtISELH", "Frame9", 1, "0"),
    bitBox("txtISELL", "Frame9", 0, "0"),
    frame("DataSet3_frm", "Frame9", 4800, 240, 855, 615, "DataSet3"),
    byteBox("DataSet3_Show", "DataSet3_frm", 270),

    // Read panel, SR4. Text5 and Text7 stand in the columns of bits 3 and 2.
    // SR4M and SR4L sit 30 twips lower than the row, VBOT 30 twips right of
    // its column.
    frame("Frame10", nullptr, 5160, 6600, 5775, 975, "System Register 4"),
    label("Label9", "Frame10", 0, 240, 4815, 255,
          " SR4H   SR4M    SR4L      EN                                 VTOP    VBOT"),
    bitBox("txtSR4H", "Frame10", 7, "0"),
    ControlSpec{"txtSR4M", ControlKind::TextBox, "Frame10", 720, 510, 255, 285, "1",
                Disabled | Centred},
    ControlSpec{"txtSR4L", ControlKind::TextBox, "Frame10", 1320, 510, 255, 285, "1",
                Disabled | Centred},
    bitBox("txtEN", "Frame10", 4, "0"),
    bitBox("Text5", "Frame10", 3, "0"),
    bitBox("Text7", "Frame10", 2, "0"),
    bitBox("txtVTOP", "Frame10", 1, "0"),
    ControlSpec{"txtVBOT", ControlKind::TextBox, "Frame10", 4350, 480, 255, 285, "0",
                Disabled | Centred},
    frame("DataSet4_frm", "Frame10", 4800, 240, 855, 615, "DataSet4"),
    byteBox("DataSet4_Show", "DataSet4_frm", 240),

    // The device-handle frame, the never-shown "Read I2C" button and the
    // never-shown port I/O frame (it lies below the client area's bottom).
    frame("fraHandle", nullptr, 7560, 7680, 3375, 855, "Device Handle"),
    button("cmdOpen", "fraHandle", 480, 270, "Open  Device", 0),
    button("cmdClose", "fraHandle", 1920, 240, "Close  Device", Disabled),
    button("cmdReadI2C", nullptr, 8880, 240, "Read I2C", Disabled | Hidden),
    frame("fraPortIo", nullptr, 7320, 8880, 3615, 735, "Port I/O", Hidden),
    button("cmdConfigIo", "fraPortIo", 0, 240, "Configure I/O", Disabled),
    button("cmdWriteIo", "fraPortIo", 1200, 240, "Write I/O", Disabled),
    button("cmdReadIo", "fraPortIo", 2400, 240, "Read I/O", Disabled),
};

// Window-level stacking, topmost first: the SR1 and SR2 buttons that stand on
// the window over Frame1 and Frame2, then the register frames and "Write
// I2C", the rest of the window, and the two panel backdrops at the bottom.
// clang-format off
constexpr std::array kStacking{
    "cmdSR1H",
    "cmdSR1M",
    "cmdSR1L",
    "cmdSR2H",
    "cmdSR2M",
    "cmdSR2L",
    "cmdENT",
    "cmdMSEL",
    "cmdTTH",
    "cmdSP22",
    "cmdSP21",
    "Frame1",
    "Frame2",
    "Frame5",
    "Frame6",
    "cmdWriteI2C",
    "Frame7",
    "Frame8",
    "Frame9",
    "Frame10",
    "fraHandle",
    "cmdReadI2C",
    "fraPortIo",
    "Label1",
    "Img_Brenvik",
    "Img_Orwenna",
    "Frame3",
    "Frame4",
};
// clang-format on

const WindowLayout kLayout{
    .clientWidth = 10950,
    .clientHeight = 8640,
    .designCaption = "Quillon-Link - LNC310 Single LNB Controller Properties",
    .icon = "icon:LNC310",
    .controls = kControls,
    .stackingTopFirst = kStacking,
};

} // namespace

const ToolDescription kLnc310{
    .title = "LNC310 Single LNB Controller Properties ",
    .boardAbsentMessage = "No LNC310EVAL present.  Click on 'Close Device' and connect board",
    .indexBits = kIndexBits,
    .indexMask = 0xE0,
    .openDefaults = kOpenDefaults,
    .toggles = kToggles,
    .captionResets = kCaptionResets,
    .bitBoxes = kBitBoxes,
    .byteBoxes = kByteBoxes,
    .enabledWhenPresent = kWhenPresent,
    .enabledWhenAbsent = kWhenAbsent,
    .endOfOpenBackgroundReset = kEndOfOpen,
    .registerMap = kRegisterMap,
    .layout = &kLayout,
};
