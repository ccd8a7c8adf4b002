// The LNC820 dual LNB controller: eight system registers SR1 to SR8, SR1-SR4
// for channel 1 and SR5-SR8 for channel 2, and the window of lnc820_i2c.
#pragma once

#include "tool.h"

#include <array>

struct Tool;
struct WindowLayout;

// clang-format off
// The register map, bit 7 first as the window shows it: field, write-panel
// button, read-back box. The spare bits are named after their boxes.
inline constexpr std::array<RegisterRow, 8> kLnc820RegisterMap{{
    {{{"SR1H", "cmdSR1H", "txtSR1H"}, {"SR1M", "cmdSR1M", "txtSR1M"}, {"SR1L", "cmdSR1L", "txtSR1L"},
      {"OTF", "cmdOTF", "txtOTF"}, {"CABF", "cmdCABF", "txtCABF"}, {"OUVF", "cmdOUVF", "txtOUVF"},
      {"OLF", "cmdOLF", "txtOLF"}, {"BCF", "cmdBCF1", "txtBCF"}}},
    {{{"SR2H", "cmdSR2H", "txtSR2H"}, {"SR2M", "cmdSR2M", "txtSR2M"}, {"SR2L", "cmdSR2L", "txtSR2L"},
      {"ENT", "cmdENT", "txtENT"}, {"MSEL", "cmdMSEL", "txtMSEL"}, {"TTH", "cmdTTH", "txtTTH"},
      {"SP22", "cmdSP22", "txtSP22"}, {"SP21", "cmdSP21", "txtSP21"}}},
    {{{"SR3H", "cmdSR3H", "txtSR3H"}, {"SR3M", "cmdSR3M", "txtSR3M"}, {"SR3L", "cmdSR3L", "txtSR3L"},
      {"DCL", "cmdDCL", "txtDCL"}, {"VSPEN", "cmdVSPEN", "txtVSPEN"}, {"ISELR", "cmdISELR", "txtISELR"},
      {"ISELH", "cmdISELH", "txtISELH"}, {"ISELL", "cmdISELL", "txtISELL"}}},
    {{{"SR4H", "cmdSR4H", "txtSR4H"}, {"SR4M", "cmdSR4M", "txtSR4M"}, {"SR4L", "cmdSR4L", "txtSR4L"},
      {"EN", "cmdEN", "txtEN"}, {"SP44", "Command5", "txtSP44"}, {"SP43", "Command6", "txtSP43"},
      {"VTOP", "cmdVTOP", "txtVTOP"}, {"VBOT", "cmdVBOT", "txtVBOT"}}},
    {{{"SR5H", "cmdSR5H", "txtSR5H"}, {"SR5M", "cmdSR5M", "txtSR5M"}, {"SR5L", "cmdSR5L", "txtSR5L"},
      {"OTF2", "cmdOTF2", "txtOTF2"}, {"CABF2", "cmdCABF2", "txtCABF2"}, {"OUVF2", "cmdOUVF2", "txtOUVF2"},
      {"OLF2", "cmdOLF2", "txtOLF2"}, {"BCF2", "cmdBCF2", "txtBCF2"}}},
    {{{"SR6H", "cmdSR6H", "txtSR6H"}, {"SR6M", "cmdSR6M", "txtSR6M"}, {"SR6L", "cmdSR6L", "txtSR6L"},
      {"ENT2", "cmdENT2", "txtENT2"}, {"MSEL2", "cmdMSEL2", "txtMSEL2"}, {"TTH2", "cmdTTH2", "txtTTH2"},
      {"SP62", "cmdSP62", "txtSP62"}, {"SP61", "cmdSP61", "txtSP61"}}},
    {{{"SR7H", "cmdSR7H", "txtSR7H"}, {"SR7M", "cmdSR7M", "txtSR7M"}, {"SR7L", "cmdSR7L", "txtSR7L"},
      {"DCL2", "cmdDCL2", "txtDCL2"}, {"VSPEN2", "cmdVSPEN2", "txtVSPEN2"}, {"ISELR2", "cmdISELR2", "txtISELR2"},
      {"ISELH2", "cmdISELH2", "txtISELH2"}, {"ISELL2", "cmdISELL2", "txtISELL2"}}},
    {{{"SR8H", "cmdSR8H", "txtSR8H"}, {"SR8M", "cmdSR8M", "txtSR8M"}, {"SR8L", "cmdSR8L", "txtSR8L"},
      {"EN2", "cmdEN2", "txtEN2"}, {"SP84", "Command84", "txtSP84"}, {"SP83", "Command83", "txtSP83"},
      {"VTOP2", "cmdVTOP2", "txtVTOP2"}, {"VBOT2", "cmdVBOT2", "txtVBOT2"}}},
}};
// clang-format on

extern const ToolDescription kLnc820;    // registers.cpp: what the tool does
extern const WindowLayout kLnc820Window; // window.cpp: how its window looks
extern const Tool kLnc820Tool;           // the two together, for the window frame
