#include "layout.h"
#include "lnc820.h"

#include <array>
#include <cstddef>
#include <iterator>

namespace {

constexpr int kRegisters = 8;

// clang-format off

// ---------------------------------------------------------------------------
// Window layout (twips, relative to the container)
// ---------------------------------------------------------------------------

// Top of the window, the two panel frames and the bottom row. The port I/O
// buttons lie wholly under the right-hand logo, which is stacked above them.
constexpr ControlSpec kFrameControls[] = {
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
    for (const HeadingLabel &heading : kHeadingLabels) {
        if (sameName(heading.frame, frame)) {
            return label(heading.name, frame, kHeadingLeft, kHeadingTop, heading.width,
                         heading.height, heading.caption);
        }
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
    for (const ControlSpec &spec : kFrameControls) {
        controls[n++] = spec;
    }
    for (int reg = 0; reg < kRegisters; ++reg) {
        const RegisterFrames &frames = kRegisterFrames[reg];
        const char *digits = kInitialDigits[reg];

        const RegisterRow &bits = kLnc820RegisterMap[static_cast<std::size_t>(reg)];

        controls[n++] = frame(frames.writeFrame, nullptr, kWriteFrameLeft, frames.top,
                              kWriteFrameWidth, kRegisterFrameHeight, frames.caption);
        controls[n++] = headingLabel(frames.writeFrame);
        // The three index-bit buttons show their register's index and are
        // never enabled: a register byte always carries its own index.
        for (int column = 0; column < 8; ++column) {
            controls[n++] =
                bitButton(bits[static_cast<std::size_t>(column)].button, frames.writeFrame,
                          kBitColumnLeft + kBitColumnStep * column, kBitRowTop, kBitButtonWidth,
                          kBitButtonHeight, digitText(digits[column]),
                          column < kIndexColumns ? Disabled : 0u);
        }

        controls[n++] = frame(frames.readFrame, nullptr, kReadFrameLeft, frames.top,
                              frames.readWidth, kRegisterFrameHeight, frames.caption);
        controls[n++] = headingLabel(frames.readFrame);
        for (int column = 0; column < 8; ++column) {
            controls[n++] = bitBox(bits[static_cast<std::size_t>(column)].box, frames.readFrame,
                                   kBitColumnLeft + kBitColumnStep * column, kBitRowTop,
                                   kBitBoxWidth, kBitBoxHeight, digitText(digits[column]));
        }
        controls[n++] =
            frame(frames.byteBoxFrame, frames.readFrame, kByteBoxFrameLeft, kByteBoxFrameTop,
                  kByteBoxFrameWidth, kByteBoxFrameHeight, frames.byteBoxFrameCaption);
        controls[n++] = bitBox(frames.byteBox, frames.byteBoxFrame, kByteBoxLeft, kByteBoxTop,
                               kByteBoxWidth, kByteBoxHeight, "");
    }
    if (n != kControlCount) {
        throw "control count";
    }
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

} // namespace

const WindowLayout kLnc820Window{
    .clientWidth = 11265,
    .clientHeight = 9900,
    .designCaption = "Quillon-Link - LNC820 Dual LNB Controller Properties",
    .icon = "icon:LNC820",
    .controls = kControls,
    .stackingTopFirst = kStacking,
};

const Tool kLnc820Tool{kLnc820, kLnc820Window};
