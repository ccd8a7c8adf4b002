// The two-register chips as their data sheet describes them, typed here on
// their own so the tests do not check the programs' tables against
// themselves.
#pragma once

#include "lnc510_lnc710.h"
#include "tool.h"

#include <QString>
#include <QStringList>

#include <array>

// Field names of SR1 and SR2, bit 7 first. Bit 7 is the register's index.
constexpr std::array<std::array<const char *, 8>, 2> kFieldsBit7First{{
    {"SR1", "DCL", "ISEL1", "ENT1", "LLC1", "VSEL1", "EN1", "OLF1"},
    {"SR2", "ISEL2", "ENT2", "LLC2", "VSEL2", "EN2", "OTF", "OLF2"},
}};

inline QString fieldName(int reg, int bit) {
    return QString::fromLatin1(
        kFieldsBit7First[static_cast<size_t>(reg)][static_cast<size_t>(7 - bit)]);
}
inline QString bitBoxOf(int reg, int bit) {
    return QStringLiteral("txt") + fieldName(reg, bit);
}
inline QString bitButtonOf(int reg, int bit) {
    return QStringLiteral("cmd") + fieldName(reg, bit);
}

// The flags the chip reports: OLF1 (SR1 bit 0), OTF and OLF2 (SR2 bits 1, 0).
inline bool isFlag(int reg, int bit) {
    return reg == 0 ? bit == 0 : bit <= 1;
}
// The fields the user sets: SR1 bits 6-1, SR2 bits 6-2.
inline bool isControlField(int reg, int bit) {
    return bit != 7 && !isFlag(reg, bit);
}
inline bool isSr2ControlField(int reg, int bit) {
    return reg == 1 && isControlField(reg, bit);
}

// The programs under test, by name as the test rows give it.
inline const ToolBehaviour &toolNamed(const QString &name) {
    return name == QLatin1String("lnc510") ? kLnc510Behaviour : kLnc710Behaviour;
}
inline const Tool &toolWindowNamed(const QString &name) {
    return name == QLatin1String("lnc510") ? kLnc510Tool : kLnc710Tool;
}
inline bool isRevA(const QString &name) {
    return name == QLatin1String("lnc510");
}
inline const QStringList kToolNames{QStringLiteral("lnc510"), QStringLiteral("lnc710")};

inline QString latin1(const char *text) {
    return QString::fromLatin1(text);
}
