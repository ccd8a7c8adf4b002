#include "lnc510_lnc710.h"

#include <span>

namespace {

constexpr int kSR1 = 0;
constexpr int kSR2 = 1;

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
constexpr std::array<BitToggle, 11> kToggles{{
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

// The bit buttons that edit a field: SR1's six, then SR2's five. lnc510_i2c
// binds only the first six (its SR2 is never edited).
constexpr size_t kSr1FieldButtons = 6;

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

// Bit-button captions after every Open that opened an adapter: each shows its
// bit of the Open values. SR2's five field buttons show 0x00 on the Rev.A
// board and 0xDC (ISEL2, LLC2, VSEL2, EN2) on the Rev.C board.
constexpr std::array<CaptionReset, 11> captionResets(TwoRegisterBoard board) {
    const bool revA = board == TwoRegisterBoard::Lnc510;
    const auto sr2 = [revA](const char *revCCaption) { return revA ? "0" : revCCaption; };
    return {{
        {"cmdDCL", "0"},
        {"cmdISEL1", "0"},
        {"cmdENT1", "0"},
        {"cmdLLC1", "0"},
        {"cmdVSEL1", "0"},
        {"cmdEN1", "1"},
        {"cmdISEL2", sr2("1")},
        {"cmdENT2", sr2("0")},
        {"cmdLLC2", sr2("1")},
        {"cmdVSEL2", sr2("1")},
        {"cmdEN2", sr2("1")},
    }};
}

// SetControlsEnabled(true). The Rev.A board's SR2 field buttons stay disabled.
constexpr std::array<EnableSetting, 18> enabledWhenPresent(TwoRegisterBoard board) {
    const bool sr2 = board == TwoRegisterBoard::Lnc710;
    return {{
        {"cmdOpen", false},
        {"cmdClose", true},
        {"cmdConfigIo", true},
        {"cmdWriteIo", true},
        {"cmdReadIo", true},
        {"cmdWriteI2C", true},
        {"cmdReadI2C", true},
        {"cmdDCL", true},
        {"cmdISEL1", true},
        {"cmdENT1", true},
        {"cmdLLC1", true},
        {"cmdVSEL1", true},
        {"cmdEN1", true},
        {"cmdISEL2", sr2},
        {"cmdENT2", sr2},
        {"cmdLLC2", sr2},
        {"cmdVSEL2", sr2},
        {"cmdEN2", sr2},
    }};
}

// lnc510_i2c: the Rev.A board with an LNC510 or LNC530. Only SR1 is edited;
// SR2 always goes out as its index bit alone (0x80).
namespace lnc510 {

// Write shadows at Open: SR1 with EN1 set; SR2 left empty.
constexpr std::array<uint8_t, 2> kOpenValues{0x02, 0x00};

// Boxes given the window background at the end of every Open. OLF2's box is
// not among them: once the decode has taken its grey away, it stays so.
constexpr std::array<const char *, 2> kEndOfOpenReset{"txtOTF", "txtOLF1"};

constexpr std::array<CaptionReset, 11> kCaptionResets = captionResets(TwoRegisterBoard::Lnc510);
constexpr std::array<EnableSetting, 18> kEnabledWhenPresent =
    enabledWhenPresent(TwoRegisterBoard::Lnc510);
constexpr std::array<BitBox, 16> kBitBoxes = readBackBoxes(TwoRegisterBoard::Lnc510);

} // namespace lnc510

// lnc710_i2c: the Rev.C board with an LNC710 or LNC730. Both registers are
// edited; Open sets SR2 to 0xDC.
namespace lnc710 {

// Write shadows at Open: SR1 with EN1 set; SR2 with ISEL2, LLC2, VSEL2 and
// EN2 set, and its index bit 7 too (harmless: the write sets it anyway).
constexpr std::array<uint8_t, 2> kOpenValues{0x02, 0xDC};

// Boxes given the window background at the end of every Open.
constexpr std::array<const char *, 3> kEndOfOpenReset{"txtOTF", "txtOLF2", "txtOLF1"};

constexpr std::array<CaptionReset, 11> kCaptionResets = captionResets(TwoRegisterBoard::Lnc710);
constexpr std::array<EnableSetting, 18> kEnabledWhenPresent =
    enabledWhenPresent(TwoRegisterBoard::Lnc710);
constexpr std::array<BitBox, 16> kBitBoxes = readBackBoxes(TwoRegisterBoard::Lnc710);

} // namespace lnc710

} // namespace

const ToolDescription kLnc510{
    .title = "Merrowby ",
    .boardAbsentMessage = "No LNC510/530 EVAL present.  Click on 'Close Device' and connect board",
    .indexBits = kIndexBits,
    .indexMask = kIndexMask,
    .openDefaults = lnc510::kOpenValues,
    .toggles = std::span<const BitToggle>(kToggles).first<kSr1FieldButtons>(),
    .captionResets = lnc510::kCaptionResets,
    .bitBoxes = lnc510::kBitBoxes,
    .byteBoxes = kByteBoxes,
    .enabledWhenPresent = lnc510::kEnabledWhenPresent,
    .enabledWhenAbsent = kEnabledWhenAbsent,
    .endOfOpenBackgroundReset = lnc510::kEndOfOpenReset,
    .registerMap = kRegisterMap,
};

const ToolDescription kLnc710{
    .title = "Merrowby ",
    .boardAbsentMessage = "No LNC710EVAL present.  Click on 'Close Device' and connect board",
    .indexBits = kIndexBits,
    .indexMask = kIndexMask,
    .openDefaults = lnc710::kOpenValues,
    .toggles = kToggles,
    .captionResets = lnc710::kCaptionResets,
    .bitBoxes = lnc710::kBitBoxes,
    .byteBoxes = kByteBoxes,
    .enabledWhenPresent = lnc710::kEnabledWhenPresent,
    .enabledWhenAbsent = kEnabledWhenAbsent,
    .endOfOpenBackgroundReset = lnc710::kEndOfOpenReset,
    .registerMap = kRegisterMap,
};
