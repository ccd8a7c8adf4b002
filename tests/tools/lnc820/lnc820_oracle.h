// What the LNC820 tests check the tool against, typed from the chip's
// register map and the window's design rather than taken from the tool's own
// tables: field names per bit column, the register frames, the buttons
// without a click action and the enable classes.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace lnc820 {

constexpr int kRegisters = 8;

// The register map, bit 7 first (as the window shows it).
constexpr const char *kRegisterMap[kRegisters][8] = {
    {"SR1H", "SR1M", "SR1L", "OTF", "CABF", "OUVF", "OLF", "BCF"},
    {"SR2H", "SR2M", "SR2L", "ENT", "MSEL", "TTH", "SP22", "SP21"},
    {"SR3H", "SR3M", "SR3L", "DCL", "VSPEN", "ISELR", "ISELH", "ISELL"},
    {"SR4H", "SR4M", "SR4L", "EN", "SP44", "SP43", "VTOP", "VBOT"},
    {"SR5H", "SR5M", "SR5L", "OTF2", "CABF2", "OUVF2", "OLF2", "BCF2"},
    {"SR6H", "SR6M", "SR6L", "ENT2", "MSEL2", "TTH2", "SP62", "SP61"},
    {"SR7H", "SR7M", "SR7L", "DCL2", "VSPEN2", "ISELR2", "ISELH2", "ISELL2"},
    {"SR8H", "SR8M", "SR8L", "EN2", "SP84", "SP83", "VTOP2", "VBOT2"},
};

// The field of bit `bit` of register `reg` (0 = SR1).
inline QString field(int reg, int bit) {
    return QString::fromLatin1(kRegisterMap[reg][7 - bit]);
}

// Index bits 7..5 of each register byte: register number - 1.
inline uint8_t indexBits(int reg) {
    return static_cast<uint8_t>(reg << 5);
}

// The write shadows at load: as the designed captions show them, VSPEN and
// VSPEN2 set.
constexpr std::array<uint8_t, kRegisters> kLoadShadows{0x00, 0x00, 0x08, 0x00,
                                                       0x00, 0x00, 0x08, 0x00};

// The write shadows Open sets and the bytes Open then writes.
constexpr std::array<uint8_t, kRegisters> kOpenShadows{0x02, 0x20, 0x4C, 0x60,
                                                       0x02, 0x20, 0x4C, 0x60};
constexpr std::array<uint8_t, kRegisters> kOpenBytes{0x02, 0x20, 0x4C, 0x60,
                                                     0x82, 0xA0, 0xCC, 0xE0};

// The read-back box of a field is "txt" + field name.
inline QString boxName(const QString &field) {
    return QStringLiteral("txt") + field;
}

// The write-panel button of a field is "cmd" + field name, except for the
// bits whose buttons carry designer names.
inline QString buttonName(const QString &field) {
    if (field == QLatin1String("BCF")) {
        return QStringLiteral("cmdBCF1");
    }
    if (field == QLatin1String("SP44")) {
        return QStringLiteral("Command5");
    }
    if (field == QLatin1String("SP43")) {
        return QStringLiteral("Command6");
    }
    if (field == QLatin1String("SP84")) {
        return QStringLiteral("Command84");
    }
    if (field == QLatin1String("SP83")) {
        return QStringLiteral("Command83");
    }
    return QStringLiteral("cmd") + field;
}

// Bit boxes no read-back ever writes.
inline const QStringList kUnshownBoxes{"txtSP43", "txtSP44", "txtSP83", "txtSP84"};

// Bit boxes whose background turns light red when their bit reads 1.
inline const QStringList kMarkedBoxes{"txtSP21", "txtSP61"};

// Byte box of register `reg` (0 = SR1).
inline QString byteBoxName(int reg) {
    return QStringLiteral("Dataset%1_Show").arg(reg + 1);
}

// Top (twips) of each register's frames; its write frame, read frame and
// byte box frame.
struct Frames {
    int top;
    const char *write, *read, *byteBox;
};
constexpr Frames kFrames[kRegisters] = {
    {2160, "Frame1", "Frame7", "DataSet1_frm"},   {3000, "Frame2", "Frame8", "DataSet2_frm"},
    {3840, "Frame5", "Frame9", "DataSet3_frm"},   {4680, "Frame6", "Frame10", "DataSet4_frm"},
    {5640, "Frame11", "Frame15", "DataSet5_frm"}, {6480, "Frame12", "Frame16", "DataSet6_frm"},
    {7320, "Frame13", "Frame17", "DataSet7_frm"}, {8160, "Frame14", "Frame18", "DataSet8_frm"},
};

// The bit buttons of bits 7 down to `lowestBit` of every register, SR1 to
// SR8, bit 7 first.
inline QStringList bitButtons(int lowestBit) {
    QStringList list;
    for (int reg = 0; reg < kRegisters; ++reg) {
        for (int bit = 7; bit >= lowestBit; --bit) {
            list << buttonName(field(reg, bit));
        }
    }
    return list;
}

// The 24 index-bit buttons: they show their register's index and are never
// enabled, so that no register byte can carry another register's index.
inline QStringList indexBitButtons() {
    return bitButtons(5);
}

// The 34 bit buttons without a click action: the index bits, BCF and the
// spare bits.
inline const QStringList kHandlerlessButtons =
    indexBitButtons() + QStringList{
                            "cmdBCF1", "cmdSP22", "cmdSP21", "Command5",  "Command6",  // channel 1
                            "cmdBCF2", "cmdSP62", "cmdSP61", "Command84", "Command83", // channel 2
                        };

// Bit buttons that no-adapter disables but an adapter never enables again.
inline const QStringList kDisabledForGood{
    "cmdOTF", "cmdCABF", "cmdOUVF", "cmdOLF", "cmdOTF2", "cmdCABF2", "cmdOUVF2", "cmdOLF2",
};

// Bit buttons that are enabled whatever the adapter does.
inline QStringList alwaysEnabledButtons() {
    QStringList list{"cmdISELR", "cmdISELR2"};
    for (const QString &button : kHandlerlessButtons) {
        if (!indexBitButtons().contains(button)) {
            list << button;
        }
    }
    return list;
}

// All 64 bit buttons, SR1 to SR8, bit 7 first.
inline QStringList allBitButtons() {
    return bitButtons(0);
}

// Bit buttons that follow the adapter's presence: the rest.
inline QStringList presenceButtons() {
    QStringList list;
    for (const QString &button : allBitButtons()) {
        if (!alwaysEnabledButtons().contains(button) && !kDisabledForGood.contains(button) &&
            !indexBitButtons().contains(button)) {
            list << button;
        }
    }
    return list;
}

} // namespace lnc820
