// What the LNC310 tests check the tool against: the chip's register map typed
// in again, field by field, independently of the tool's own tables, plus a
// few helpers for driving the real window.
#pragma once

#include "lnc310.h"
#include "window_rig.h"

#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <array>
#include <cstdint>
#include <vector>

namespace lnc310_test {

// One bit of one register: its field, the write-panel button and the
// read-back box in its column.
struct MapBit {
    const char *field;       // nullptr: the column has no field
    const char *button;      // write-panel bit button
    const char *box;         // read-back box; a column without a field is never written
    bool live;               // the user can toggle it
    const char *openCaption; // caption after an Open the board answered; nullptr: untouched
};

// The LNC310 register map, kRegisterMap[register][7 - bit]. Bits 7 to 5 are
// the register index, bits 4 to 0 the fields.
inline constexpr MapBit kRegisterMap[4][8] = {
    {
        {"SR1H", "cmdSR1H", "txtSR1H", false, nullptr},
        {"SR1M", "cmdSR1M", "txtSR1M", false, nullptr},
        {"SR1L", "cmdSR1L", "txtSR1L", false, nullptr},
        {"OTF", "cmdOTF", "txtOTF", false, "0"},
        {"CABF", "cmdCABF", "txtCABF", false, "0"},
        {"OUVF", "cmdOUVF", "txtOUVF", false, "0"},
        {"OLF", "cmdOLF", "txtOLF", false, "1"},
        {"BCF", "cmdBCF", "txtBCF", false, nullptr},
    },
    {
        {"SR2H", "cmdSR2H", "txtSR2H", false, nullptr},
        {"SR2M", "cmdSR2M", "txtSR2M", false, nullptr},
        {"SR2L", "cmdSR2L", "txtSR2L", false, nullptr},
        {"ENT", "cmdENT", "txtENT", true, "0"},
        {"MSEL", "cmdMSEL", "txtMSEL", true, "0"},
        {"TTH", "cmdTTH", "txtTTH", true, "0"},
        {"SP22", "cmdSP22", "txtSP22", false, nullptr},
        {"SP21", "cmdSP21", "txtSP21", false, nullptr},
    },
    {
        {"SR3H", "cmdSR3H", "txtSR3H", false, nullptr},
        {"SR3M", "cmdSR3M", "txtSR3M", false, nullptr},
        {"SR3L", "cmdSR3L", "txtSR3L", false, nullptr},
        {"DCL", "cmdDCL", "txtDCL", true, "0"},
        {"VSPEN", "cmdVSPEN", "txtVSPEN", true, "1"},
        {nullptr, "Command6", "Text6", false, nullptr},
        {"ISELH", "cmdISELH", "txtISELH", true, "0"},
        {"ISELL", "cmdISELL", "txtISELL", true, "0"},
    },
    {
        {"SR4H", "cmdSR4H", "txtSR4H", false, nullptr},
        {"SR4M", "cmdSR4M", "txtSR4M", false, nullptr},
        {"SR4L", "cmdSR4L", "txtSR4L", false, nullptr},
        {"EN", "cmdEN", "txtEN", true, "0"},
        {nullptr, "Command13", "Text5", false, nullptr},
        {nullptr, "Command14", "Text7", false, nullptr},
        {"VTOP", "cmdVTOP", "txtVTOP", true, "0"},
        {"VBOT", "cmdVBOT", "txtVBOT", true, "0"},
    },
};

// The register values the chip is set to at Open.
inline constexpr std::array<uint8_t, 4> kOpenValues{0x02, 0x20, 0x48, 0x60};

inline const char *const kByteBoxes[4] = {"DataSet1_Show", "DataSet2_Show", "DataSet3_Show",
                                          "DataSet4_Show"};

inline const MapBit &mapBit(int reg, int bit) {
    return kRegisterMap[reg][7 - bit];
}

inline bool bitOf(uint8_t byte, int bit) {
    return ((byte >> bit) & 1) != 0;
}

inline QString digit(bool set) {
    return set ? QStringLiteral("1") : QStringLiteral("0");
}

// Calls `f(reg, bit, mapBit)` for every bit of every register.
template <typename F> void forEachBit(F f) {
    for (int reg = 0; reg < 4; ++reg) {
        for (int bit = 7; bit >= 0; --bit) {
            f(reg, bit, mapBit(reg, bit));
        }
    }
}

inline QByteArray bytes(const std::vector<uint8_t> &v) {
    return QByteArray(reinterpret_cast<const char *>(v.data()), static_cast<qsizetype>(v.size()));
}

// The real LNC310 window on a scripted adapter.
struct Lnc310Rig : WindowRig {
    Lnc310Rig() : WindowRig(kLnc310Tool) {}
};

} // namespace lnc310_test
