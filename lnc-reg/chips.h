// The chips lnc-reg knows, by the name given on its command line. Each is
// the description its bench window is built from, so the register map, the
// index bits and the editable fields are the windows' own.
#pragma once

#include "tool_behaviour.h"

#include <QStringView>

#include <span>

// A chip as lnc-reg's command line names it, with the behaviour its bench
// window is built from.
struct NamedChip {
    const char *name; // lnc820, lnc310, lnc510, lnc710
    const ToolBehaviour &tool;
};

std::span<const NamedChip> chips();

// The chip called `name`, or nullptr.
const NamedChip *findChip(QStringView name);

// "lnc820, lnc310, lnc510 or lnc710", for messages and help.
QString chipNames();

// Register `reg` (0 for SR1) by its name on the chip: SR1, SR2, ...
QString registerName(int reg);

// The name of bit `bit` (0-7) of register `reg`: the field the window shows
// there, or "SR3.2" for a bit without a field name.
QString bitName(const ToolBehaviour &tool, int reg, int bit);

// Whether bit `bit` of register `reg` has a column of its own in watch's
// CSV: every named bit, the index bits included, except those named as a
// register is (the two-register chips call their index bits SR1 and SR2),
// whose name the byte's column already has.
bool isFieldColumn(const ToolBehaviour &tool, int reg, int bit);

// Whether lnc-reg lets a user edit that bit: the window's button has a click
// action and the bit is no status flag (some windows let their buttons toggle
// those, but the chip keeps its own value).
bool isEditable(const ToolBehaviour &tool, int reg, int bit);

// The bits of register `reg` the window lets a user edit.
uint8_t editableMask(const ToolBehaviour &tool, int reg);

// The status flags of register `reg` as a mask.
uint8_t statusMask(const ToolBehaviour &tool, int reg);

// The register whose index bits `byte` carries (0 for SR1), or -1 when they
// name no register of the chip.
int registerOfIndexBits(const ToolBehaviour &tool, uint8_t byte);
