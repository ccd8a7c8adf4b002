#include "test_tool.h"

#include "layout.h"

#include <array>

namespace {

constexpr std::array<uint8_t, 4> kIndexBits{0x00, 0x20, 0x40, 0x60};
constexpr std::array<uint8_t, 4> kOpenDefaults{0x02, 0x20, 0x48, 0x60};

constexpr std::array kToggles{
    BitToggle{"cmdA", 1, 0x10},
    BitToggle{"cmdB", 1, 0x04},
    BitToggle{"cmdC", 3, 0x01},
};

constexpr std::array kCaptionResets{
    CaptionReset{"cmdA", "0"},
    CaptionReset{"cmdB", "1"},
};

constexpr std::array kBitBoxes{
    BitBox{"txtA", 1, 0x10},
    BitBox{"txtB", 1, 0x04},
    BitBox{"txtMark", 1, 0x01, kLightRed},
    BitBox{"txtZero", 2, 0x08, 0, true},
    BitBox{"txtTop", 3, 0x80},
};

constexpr std::array<const char *, 4> kByteBoxes{"DataSet1_Show", "DataSet2_Show", "DataSet3_Show",
                                                 "DataSet4_Show"};

constexpr std::array kWhenPresent{
    EnableSetting{"cmdOpen", false},    EnableSetting{"cmdClose", true},
    EnableSetting{"cmdConfigIo", true}, EnableSetting{"cmdWriteIo", true},
    EnableSetting{"cmdReadIo", true},   EnableSetting{"cmdWriteI2C", true},
    EnableSetting{"cmdReadI2C", true},  EnableSetting{"cmdA", true},
};

constexpr std::array kWhenAbsent{
    EnableSetting{"cmdOpen", true},      EnableSetting{"cmdClose", false},
    EnableSetting{"cmdConfigIo", false}, EnableSetting{"cmdWriteIo", false},
    EnableSetting{"cmdReadIo", false},   EnableSetting{"cmdWriteI2C", false},
    EnableSetting{"cmdReadI2C", false},  EnableSetting{"cmdA", false},
    EnableSetting{"cmdB", false},
};

constexpr std::array<const char *, 1> kEndOfOpen{"txtTop"};

// Only the bits with a button or a box are named.
constexpr std::array<RegisterRow, 4> kRegisterMap{{
    {},
    {{{"SR2H", nullptr, nullptr},
      {},
      {},
      {"A", "cmdA", "txtA"},
      {},
      {"B", "cmdB", "txtB"},
      {},
      {"MARK", nullptr, "txtMark"}}},
    {{{}, {}, {}, {}, {"ZERO", nullptr, "txtZero"}, {}, {}, {}}},
    {{{"SR4H", nullptr, "txtTop"}, {}, {}, {}, {}, {}, {}, {"C", "cmdC", nullptr}}},
}};

constexpr std::array kControls{
    ControlSpec{"Label1", ControlKind::Label, nullptr, 120, 120, 4000, 375, "Test chip", TitleFont},
    ControlSpec{"fraHandle", ControlKind::Frame, nullptr, 120, 600, 3255, 735, "Device Handle"},
    ControlSpec{"cmdOpen", ControlKind::Button, "fraHandle", 120, 240, 1335, 375, "Open  Device"},
    ControlSpec{"cmdClose", ControlKind::Button, "fraHandle", 1560, 240, 1455, 375, "Close  Device",
                Disabled},
    ControlSpec{"cmdWriteI2C", ControlKind::Button, nullptr, 3600, 600, 1335, 375, "Write I2C",
                Disabled},
    ControlSpec{"cmdReadI2C", ControlKind::Button, nullptr, 3600, 1100, 1335, 375, "Read I2C",
                Disabled | Hidden},
    ControlSpec{"fraPortIo", ControlKind::Frame, nullptr, 120, 3000, 3615, 735, "Port I/O", Hidden},
    ControlSpec{"cmdConfigIo", ControlKind::Button, "fraPortIo", 0, 240, 1215, 495, "Configure I/O",
                Disabled},
    ControlSpec{"cmdWriteIo", ControlKind::Button, "fraPortIo", 1200, 240, 1215, 495, "Write I/O",
                Disabled},
    ControlSpec{"cmdReadIo", ControlKind::Button, "fraPortIo", 2400, 240, 1215, 495, "Read I/O",
                Disabled},
    ControlSpec{"cmdA", ControlKind::Button, nullptr, 120, 1500, 375, 375, "0"},
    ControlSpec{"cmdB", ControlKind::Button, nullptr, 720, 1500, 375, 375, "0"},
    ControlSpec{"cmdC", ControlKind::Button, nullptr, 1320, 1500, 375, 375, "1"},
    ControlSpec{"cmdNone", ControlKind::Button, nullptr, 1920, 1500, 375, 375, "1"},
    ControlSpec{"txtA", ControlKind::TextBox, nullptr, 120, 2000, 255, 285, "0", Centred},
    ControlSpec{"txtB", ControlKind::TextBox, nullptr, 720, 2000, 255, 285, "0", Centred},
    ControlSpec{"txtMark", ControlKind::TextBox, nullptr, 1320, 2000, 255, 285, "0",
                Centred | Disabled},
    ControlSpec{"txtZero", ControlKind::TextBox, nullptr, 1920, 2000, 255, 285, "0", Centred,
                kSystemInactiveCaptionText, kSystemGrayText},
    ControlSpec{"txtTop", ControlKind::TextBox, nullptr, 2520, 2000, 255, 285, "0", Centred},
    ControlSpec{"DataSet1_Show", ControlKind::TextBox, nullptr, 120, 2400, 495, 285, "", Centred},
    ControlSpec{"DataSet2_Show", ControlKind::TextBox, nullptr, 720, 2400, 495, 285, "", Centred},
    ControlSpec{"DataSet3_Show", ControlKind::TextBox, nullptr, 1320, 2400, 495, 285, "", Centred},
    ControlSpec{"DataSet4_Show", ControlKind::TextBox, nullptr, 1920, 2400, 495, 285, "", Centred},
    ControlSpec{"imgLogo", ControlKind::Picture, nullptr, 3000, 1400, 1800, 900, "", 0, 0, 0,
                "orwenna"},
};

constexpr std::array<const char *, 2> kStacking{"imgLogo", "cmdWriteI2C"};

} // namespace

const ToolDescription kTestChip{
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

const WindowLayout kTestWindow{
    .clientWidth = 6000,
    .clientHeight = 4000,
    .designCaption = "Test design caption",
    .icon = "icon:TEST",
    .controls = kControls,
    .stackingTopFirst = kStacking,
};

const Tool kTestTool{kTestChip, kTestWindow};
