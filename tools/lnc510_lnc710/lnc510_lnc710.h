// The two-register chips: the LNC510/LNC530 (Rev.A board, lnc510_i2c) and
// the LNC710/LNC730 (Rev.C board, lnc710_i2c). Both have SR1 and SR2, one
// byte each, with bit 7 naming the register and the seven bits below it the
// register's fields:
//
//   bit     7    6      5      4      3      2      1     0
//   SR1    SR1  DCL    ISEL1  ENT1   LLC1   VSEL1  EN1   OLF1
//   SR2    SR2  ISEL2  ENT2   LLC2   VSEL2  EN2    OTF   OLF2
//
// OLF1, OTF and OLF2 are flags the chip reports (overload and over-
// temperature); they are shown but never edited. One folder serves both
// programs: registers.cpp holds both tools' tables, window.cpp both windows.
#pragma once

#include "tool_behaviour.h"

struct Tool;
struct WindowLayout;

// Which of the two programs a table is for.
enum class TwoRegisterBoard { Lnc510, Lnc710 };

extern const ToolBehaviour kLnc510Behaviour; // lnc510_i2c: LNC510/LNC530, Rev.A board
extern const ToolBehaviour kLnc710Behaviour; // lnc710_i2c: LNC710/LNC730, Rev.C board
extern const WindowLayout kLnc510Window;     // window.cpp
extern const WindowLayout kLnc710Window;
extern const Tool kLnc510Tool; // the tool and its window, for the window frame
extern const Tool kLnc710Tool;
