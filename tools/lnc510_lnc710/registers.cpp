#include "lnc510_lnc710.h"

#include <array>
#include <span>

namespace {

// Bit 7 of each byte names its register.
constexpr uint8_t kIndexMask = 0x80;

constexpr int kSR1 = 0;
constexpr int kSR2 = 1;

// The Rev.A board (lnc510_i2c) leaves SR2's fields alone; the Rev.C board
// (lnc710_i2c) edits them.
constexpr bool editsSr2(TwoRegisterBoard board) {
    return board == TwoRegisterBoard::Lnc710;
}

// An SR2 field's value as the board shows it after Open: the Rev.C board's
// Open value `revC`, "0" on the Rev.A board.
constexpr const char *sr2Value(TwoRegisterBoard board, const char *revC) {
    return editsSr2(board) ? revC : "0";
}

// The colour a flag box takes each time its flag reads 1: the window
// background on the Rev.A board, which is how OLF2's box loses its grey;
// none on the Rev.C board.
constexpr DesignColour flagSetColour(TwoRegisterBoard board) {
    return editsSr2(board) ? 0 : kSystemWindowBackground;
}

// clang-format off

// Register index bits: SR1, SR2.
constexpr std::array kIndexBits{
    uint8_t{0x00}, // SR1
    uint8_t{0x80}, // SR2
};

// The register map, bit 7 first as the window shows it: field, write-panel
// button, read-back box.
constexpr std::array kRegisterMap{
    RegisterRow{{{"SR1", "cmdSR1", "txtSR1"}, {"DCL", "cmdDCL", "txtDCL"}, {"ISEL1", "cmdISEL1", "txtISEL1"}, {"ENT1", "cmdENT1", "txtENT1"}, {"LLC1", "cmdLLC1", "txtLLC1"}, {"VSEL1", "cmdVSEL1", "txtVSEL1"}, {"EN1", "cmdEN1", "txtEN1"}, {"OLF1", "cmdOLF1", "txtOLF1"}}},
    RegisterRow{{{"SR2", "cmdSR2", "txtSR2"}, {"ISEL2", "cmdISEL2", "txtISEL2"}, {"ENT2", "cmdENT2", "txtENT2"}, {"LLC2", "cmdLLC2", "txtLLC2"}, {"VSEL2", "cmdVSEL2", "txtVSEL2"}, {"EN2", "cmdEN2", "txtEN2"}, {"OTF", "cmdOTF", "txtOTF"}, {"OLF2", "cmdOLF2", "txtOLF2"}}},
};

// The status flags the chip sets: OLF1 in SR1, OTF and OLF2 in SR2.
constexpr std::array kStatusBits{
    uint8_t{0x01}, // SR1  OLF1
    uint8_t{0x03}, // SR2  OTF OLF2
};

// Bit buttons: button, write shadow, mask.
constexpr std::array kToggles{
    // SR1, both programs
    BitToggle{"cmdDCL",   kSR1, 0x40},
    BitToggle{"cmdISEL1", kSR1, 0x20},
    BitToggle{"cmdENT1",  kSR1, 0x10},
    BitToggle{"cmdLLC1",  kSR1, 0x08},
    BitToggle{"cmdVSEL1", kSR1, 0x04},
    BitToggle{"cmdEN1",   kSR1, 0x02},
    // SR2, lnc710_i2c only
    BitToggle{"cmdISEL2", kSR2, 0x40},
    BitToggle{"cmdENT2",  kSR2, 0x20},
    BitToggle{"cmdLLC2",  kSR2, 0x10},
    BitToggle{"cmdVSEL2", kSR2, 0x08},
    BitToggle{"cmdEN2",   kSR2, 0x04},
};

// The bit buttons that edit a field: SR1's six, then SR2's five. lnc510_i2c
// binds only the first six (its SR2 is never edited).
constexpr size_t kSr1FieldButtons = 6;

// The read-back boxes in the order the decode writes them. The Rev.A board
// does not show SR2's five fields (those boxes always read "0"), and its three
// flag boxes take the window background each time their flag reads 1. The
// Rev.C board shows every bit as read.
template <TwoRegisterBoard board>
constexpr std::array kBitBoxes{
    BitBox{"txtOLF1",  kSR1, 0x01, flagSetColour(board)},
    BitBox{"txtOTF",   kSR2, 0x02, flagSetColour(board)},
    BitBox{"txtOLF2",  kSR2, 0x01, flagSetColour(board)},
    BitBox{"txtEN1",   kSR1, 0x02},
    BitBox{"txtVSEL1", kSR1, 0x04},
    BitBox{"txtLLC1",  kSR1, 0x08},
    BitBox{"txtENT1",  kSR1, 0x10},
    BitBox{"txtISEL1", kSR1, 0x20},
    BitBox{"txtDCL",   kSR1, 0x40},
    BitBox{"txtSR1",   kSR1, 0x80},
    BitBox{"txtEN2",   kSR2, 0x04, 0, !editsSr2(board)},
    BitBox{"txtVSEL2", kSR2, 0x08, 0, !editsSr2(board)},
    BitBox{"txtLLC2",  kSR2, 0x10, 0, !editsSr2(board)},
    BitBox{"txtENT2",  kSR2, 0x20, 0, !editsSr2(board)},
    BitBox{"txtISEL2", kSR2, 0x40, 0, !editsSr2(board)},
    BitBox{"txtSR2",   kSR2, 0x80},
};

constexpr std::array kByteBoxes{
    "DataSet1_Show", "DataSet2_Show",
};

// SetControlsEnabled(false), both programs.
constexpr std::array kEnabledWhenAbsent{
    EnableSetting{"cmdOpen",     true},
    EnableSetting{"cmdClose",    false},
    EnableSetting{"cmdConfigIo", false},
    EnableSetting{"cmdWriteIo",  false},
    EnableSetting{"cmdReadIo",   false},
    EnableSetting{"cmdWriteI2C", false},
    EnableSetting{"cmdReadI2C",  false},
    EnableSetting{"cmdDCL",      false},
    EnableSetting{"cmdISEL1",    false},
    EnableSetting{"cmdENT1",     false},
    EnableSetting{"cmdLLC1",     false},
    EnableSetting{"cmdVSEL1",    false},
    EnableSetting{"cmdEN1",      false},
    EnableSetting{"cmdISEL2",    false},
    EnableSetting{"cmdENT2",     false},
    EnableSetting{"cmdLLC2",     false},
    EnableSetting{"cmdVSEL2",    false},
    EnableSetting{"cmdEN2",      false},
};

// Bit-button captions after every Open that opened an adapter: each shows its
// bit of the Open values. SR2's five field buttons show 0x00 on the Rev.A
// board and 0xDC (ISEL2, LLC2, VSEL2, EN2) on the Rev.C board.
template <TwoRegisterBoard board>
constexpr std::array kCaptionResets{
    CaptionReset{"cmdDCL",   "0"},
    CaptionReset{"cmdISEL1", "0"},
    CaptionReset{"cmdENT1",  "0"},
    CaptionReset{"cmdLLC1",  "0"},
    CaptionReset{"cmdVSEL1", "0"},
    CaptionReset{"cmdEN1",   "1"},
    CaptionReset{"cmdISEL2", sr2Value(board, "1")},
    CaptionReset{"cmdENT2",  sr2Value(board, "0")},
    CaptionReset{"cmdLLC2",  sr2Value(board, "1")},
    CaptionReset{"cmdVSEL2", sr2Value(board, "1")},
    CaptionReset{"cmdEN2",   sr2Value(board, "1")},
};

// SetControlsEnabled(true). The Rev.A board's SR2 field buttons stay disabled.
template <TwoRegisterBoard board>
constexpr std::array kEnabledWhenPresent{
    EnableSetting{"cmdOpen",     false},
    EnableSetting{"cmdClose",    true},
    EnableSetting{"cmdConfigIo", true},
    EnableSetting{"cmdWriteIo",  true},
    EnableSetting{"cmdReadIo",   true},
    EnableSetting{"cmdWriteI2C", true},
    EnableSetting{"cmdReadI2C",  true},
    EnableSetting{"cmdDCL",      true},
    EnableSetting{"cmdISEL1",    true},
    EnableSetting{"cmdENT1",     true},
    EnableSetting{"cmdLLC1",     true},
    EnableSetting{"cmdVSEL1",    true},
    EnableSetting{"cmdEN1",      true},
    EnableSetting{"cmdISEL2",    editsSr2(board)},
    EnableSetting{"cmdENT2",     editsSr2(board)},
    EnableSetting{"cmdLLC2",     editsSr2(board)},
    EnableSetting{"cmdVSEL2",    editsSr2(board)},
    EnableSetting{"cmdEN2",      editsSr2(board)},
};

// lnc510_i2c: the Rev.A board with an LNC510 or LNC530. Only SR1 is edited;
// SR2 always goes out as its index bit alone (0x80).
namespace lnc510 {

// Write shadows at Open: SR1 with EN1 set; SR2 left empty.
constexpr std::array kOpenValues{
    uint8_t{0x02}, // SR1  EN1
    uint8_t{0x00}, // SR2
};

// Boxes given the window background at the end of every Open. OLF2's box is
// not among them: once the decode has taken its grey away, it stays so.
constexpr std::array kEndOfOpenReset{
    "txtOTF", "txtOLF1",
};

} // namespace lnc510

// lnc710_i2c: the Rev.C board with an LNC710 or LNC730. Both registers are
// edited; Open sets SR2 to 0xDC.
namespace lnc710 {

// Write shadows at Open: SR1 with EN1 set; SR2 with ISEL2, LLC2, VSEL2 and
// EN2 set, and its index bit 7 too (harmless: the write sets it anyway).
constexpr std::array kOpenValues{
    uint8_t{0x02}, // SR1  EN1
    uint8_t{0xDC}, // SR2  ISEL2, LLC2, VSEL2, EN2
};

// Boxes given the window background at the end of every Open.
constexpr std::array kEndOfOpenReset{
    "txtOTF", "txtOLF2", "txtOLF1",
};

} // namespace lnc710

// clang-format on

constexpr TwoRegisterBoard kRevA = TwoRegisterBoard::Lnc510;
constexpr TwoRegisterBoard kRevC = TwoRegisterBoard::Lnc710;

} // namespace

const ToolBehaviour kLnc510Behaviour{
    .title = "Merrowby ",
    .boardAbsentMessage = "No LNC510/530 EVAL present.  Click on 'Close Device' and connect board",
    .indexBits = kIndexBits,
    .indexMask = kIndexMask,
    .openDefaults = lnc510::kOpenValues,
    .toggles = std::span<const BitToggle>(kToggles).first<kSr1FieldButtons>(),
    .captionResets = kCaptionResets<kRevA>,
    .bitBoxes = kBitBoxes<kRevA>,
    .byteBoxes = kByteBoxes,
    .enabledWhenPresent = kEnabledWhenPresent<kRevA>,
    .enabledWhenAbsent = kEnabledWhenAbsent,
    .endOfOpenBackgroundReset = lnc510::kEndOfOpenReset,
    .registerMap = kRegisterMap,
    .statusBits = kStatusBits,
};

const ToolBehaviour kLnc710Behaviour{
    .title = "Merrowby ",
    .boardAbsentMessage = "No LNC710EVAL present.  Click on 'Close Device' and connect board",
    .indexBits = kIndexBits,
    .indexMask = kIndexMask,
    .openDefaults = lnc710::kOpenValues,
    .toggles = kToggles,
    .captionResets = kCaptionResets<kRevC>,
    .bitBoxes = kBitBoxes<kRevC>,
    .byteBoxes = kByteBoxes,
    .enabledWhenPresent = kEnabledWhenPresent<kRevC>,
    .enabledWhenAbsent = kEnabledWhenAbsent,
    .endOfOpenBackgroundReset = lnc710::kEndOfOpenReset,
    .registerMap = kRegisterMap,
    .statusBits = kStatusBits,
};
