/*
 * Describes a test chip's properties tool entirely as constant tables: the register behaviour goes
 * into kTestBehaviour, the window into kTestWindow, and kTestTool pairs the two. The tables in the
 * anonymous namespace are reachable only through those objects. They are tied together by control
 * name: cmdA, for instance, appears in kToggles, kCaptionResets, kWhenPresent, kWhenAbsent,
 * kRegisterMap and kControls.
 */
#include "test_tool.h"

#include "tool.h"

#include <array>

namespace {

// clang-format off

constexpr std::array kIndexBits{
    uint8_t{0x00},
    uint8_t{0x20},
    uint8_t{0x40},
    uint8_t{0x60},
};

constexpr std::array kOpenDefaults{
    uint8_t{0x02},
    uint8_t{0x20},
    uint8_t{0x48},
    uint8_t{0x60},
};

// Each toggle names a button, a register row and one bit mask; the same row and mask appear for
// that button in kRegisterMap, e.g. cmdB at row 1, mask 0x04, index 5.
constexpr std::array kToggles{
    BitToggle{"cmdA", 1, 0x10},
    BitToggle{"cmdB", 1, 0x04},
    BitToggle{"cmdC", 3, 0x01},
};

constexpr std::array kCaptionResets{
    CaptionReset{"cmdA", "0"},
    CaptionReset{"cmdB", "1"},
};

// Only txtMark and txtZero fill the later fields, txtMark with kLightRed and txtZero with 0 and
// true.
constexpr std::array kBitBoxes{
    BitBox{"txtA",    1, 0x10},
    BitBox{"txtB",    1, 0x04},
    BitBox{"txtMark", 1, 0x01, kLightRed},
    BitBox{"txtZero", 2, 0x08, 0, true},
    BitBox{"txtTop",  3, 0x80},
};

constexpr std::array kByteBoxes{
    "DataSet1_Show", "DataSet2_Show", "DataSet3_Show", "DataSet4_Show",
};

constexpr std::array kWhenPresent{
    EnableSetting{"cmdOpen",     false},
    EnableSetting{"cmdClose",    true},
    EnableSetting{"cmdConfigIo", true},
    EnableSetting{"cmdWriteIo",  true},
    EnableSetting{"cmdReadIo",   true},
    EnableSetting{"cmdWriteI2C", true},
    EnableSetting{"cmdReadI2C",  true},
    EnableSetting{"cmdA",        true},
};

// Holds one more entry than kWhenPresent: cmdB appears only here.
constexpr std::array kWhenAbsent{
    EnableSetting{"cmdOpen",     true},
    EnableSetting{"cmdClose",    false},
    EnableSetting{"cmdConfigIo", false},
    EnableSetting{"cmdWriteIo",  false},
    EnableSetting{"cmdReadIo",   false},
    EnableSetting{"cmdWriteI2C", false},
    EnableSetting{"cmdReadI2C",  false},
    EnableSetting{"cmdA",        false},
    EnableSetting{"cmdB",        false},
};

constexpr std::array kEndOfOpen{
    "txtTop",
};

// Only the bits with a button or a box are named.
constexpr std::array kRegisterMap{
    RegisterRow{},
    RegisterRow{{{"SR2H", nullptr, nullptr}, {}, {}, {"A", "cmdA", "txtA"}, {}, {"B", "cmdB", "txtB"}, {}, {"MARK", nullptr, "txtMark"}}},
    RegisterRow{{{}, {}, {}, {}, {"ZERO", nullptr, "txtZero"}, {}, {}, {}}},
    RegisterRow{{{"SR4H", nullptr, "txtTop"}, {}, {}, {}, {}, {}, {}, {"C", "cmdC", nullptr}}},
};

// Each control gives its name, its parent frame or nullptr for the window, four placement numbers,
// its caption, and optional flags combined with |; fraHandle and fraPortIo are the only parents.
constexpr std::array kControls{
    label("Label1", nullptr, 120, 120, 4000, 375, "Test chip", TitleFont),
    frame("fraHandle", nullptr, 120, 600, 3255, 735, "Device Handle"),
    button("cmdOpen", "fraHandle", 120, 240, 1335, 375, "Open  Device"),
    button("cmdClose", "fraHandle", 1560, 240, 1455, 375, "Close  Device", Disabled),
    button("cmdWriteI2C", nullptr, 3600, 600, 1335, 375, "Write I2C", Disabled),
    button("cmdReadI2C", nullptr, 3600, 1100, 1335, 375, "Read I2C", Disabled | Hidden),
    frame("fraPortIo", nullptr, 120, 3000, 3615, 735, "Port I/O", Hidden),
    button("cmdConfigIo", "fraPortIo", 0, 240, 1215, 495, "Configure I/O", Disabled),
    button("cmdWriteIo", "fraPortIo", 1200, 240, 1215, 495, "Write I/O", Disabled),
    button("cmdReadIo", "fraPortIo", 2400, 240, 1215, 495, "Read I/O", Disabled),
    bitButton("cmdA", nullptr, 120, 1500, 375, 375, "0"),
    bitButton("cmdB", nullptr, 720, 1500, 375, 375, "0"),
    bitButton("cmdC", nullptr, 1320, 1500, 375, 375, "1"),
    bitButton("cmdNone", nullptr, 1920, 1500, 375, 375, "1"),
    bitBox("txtA", nullptr, 120, 2000, 255, 285, "0", Centred),
    bitBox("txtB", nullptr, 720, 2000, 255, 285, "0", Centred),
    bitBox("txtMark", nullptr, 1320, 2000, 255, 285, "0", Centred | Disabled),
    coloured(bitBox("txtZero", nullptr, 1920, 2000, 255, 285, "0", Centred), kSystemInactiveCaptionText, kSystemGrayText),
    bitBox("txtTop", nullptr, 2520, 2000, 255, 285, "0", Centred),
    bitBox("DataSet1_Show", nullptr, 120, 2400, 495, 285, "", Centred),
    bitBox("DataSet2_Show", nullptr, 720, 2400, 495, 285, "", Centred),
    bitBox("DataSet3_Show", nullptr, 1320, 2400, 495, 285, "", Centred),
    bitBox("DataSet4_Show", nullptr, 1920, 2400, 495, 285, "", Centred),
    picture("imgLogo", nullptr, 3000, 1400, 1800, 900, "orwenna"),
};

// Both names refer to entries of kControls.
constexpr std::array kStacking{
    "imgLogo", "cmdWriteI2C",
};

// clang-format on

constexpr const char *kDesignCaption = "Test design caption";

} // namespace

// Takes each table by name; the register map rows carry eight entries each, running from the 0x80
// bit at index 0 to the 0x01 bit at index 7, as txtTop and C in row 3 show.
const ToolBehaviour kTestBehaviour{
    .title = "Test Chip Properties ",
    .boardAbsentMessage = "No TESTEVAL present.  Click on 'Close Device' and connect board",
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
};

// The window uses kDesignCaption, while the behaviour carries its own title string.
const WindowLayout kTestWindow{6000, 4000, kDesignCaption, "icon:TEST", kControls, kStacking};

const Tool kTestTool{kTestBehaviour, kTestWindow};
