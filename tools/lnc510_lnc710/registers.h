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
// temperature); they are shown but never edited. The tables both programs
// share are here; what belongs to one program is in lnc510.cpp / lnc710.cpp.
#pragma once

#include "layout.h"
#include "tool.h"

#include <array>
#include <cstdint>

// Which of the two programs a table is for.
enum class TwoRegisterBoard { Lnc510, Lnc710 };

// Register index bits ORed into each byte written: SR1 bit 7 clear, SR2 set.
extern const std::array<uint8_t, 2> kIndexBits;

// Bit 7 of each byte names its register.
constexpr uint8_t kIndexMask = 0x80;

// SR1 and SR2 bit by bit, bit 7 first: field, write-panel button, read-back box.
extern const std::array<RegisterRow, 2> kRegisterMap;

// The bit buttons that edit a field: SR1's six, then SR2's five. lnc510_i2c
// binds only the first six (its SR2 is never edited).
constexpr size_t kSr1FieldButtons = 6;
extern const std::array<BitToggle, 11> kFieldToggles;

// The read-back bit boxes of each program, in the order the decode writes them.
extern const std::array<BitBox, 16> kLnc510ReadBack;
extern const std::array<BitBox, 16> kLnc710ReadBack;

// The byte boxes: SR1, SR2 as read, in decimal.
extern const std::array<const char *, 2> kByteBoxes;

// SetControlsEnabled(false): the same in both programs.
extern const std::array<EnableSetting, 18> kEnabledWhenAbsent;

// The two windows.
extern const WindowLayout kLnc510Window;
extern const WindowLayout kLnc710Window;
