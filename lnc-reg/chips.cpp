// The one place lnc-reg reaches into the tools' folders: it uses nothing
// from them but their ToolBehaviour tables, listed by the build
// (named_chips.h, from the lnc_add_tool calls), so that a new tool folder is
// a new chip here too.
#include "chips.h"

#include "named_chips.h"

#include <QString>

namespace {

// kChips refers to the table from named_chips.h, so chips(), findChip and chipNames all walk the
// same entries in the same order.
const auto &kChips = kNamedChips;

} // namespace

std::span<const NamedChip> chips() {
    return kChips;
}

// The match ignores case, so "LNC820" finds the chip named lnc820; with two equal names the first
// in the table wins. The pointer returned points into the table, not into a copy.
const NamedChip *findChip(QStringView name) {
    for (const NamedChip &chip : kChips) {
        if (name.compare(QLatin1String(chip.name), Qt::CaseInsensitive) == 0) {
            return &chip;
        }
    }
    return nullptr;
}

// The separator is chosen by position: with four names, k=1 and k=2 get ", " and k=3, the last,
// gets " or ", giving "a, b, c or d". One name comes back alone, and an empty table gives an empty
// string.
QString chipNames() {
    QString names;
    for (size_t k = 0; k < kChips.size(); ++k) {
        if (k > 0) {
            names += k + 1 == kChips.size() ? QStringLiteral(" or ") : QStringLiteral(", ");
        }
        names += QLatin1String(kChips[k].name);
    }
    return names;
}

// `reg` counts from zero and is not range-checked: 0 gives SR1, 2 gives SR3.
QString registerName(int reg) {
    return QStringLiteral("SR%1").arg(reg + 1);
}

QString bitName(const ToolBehaviour &tool, int reg, int bit) {
    // Each registerMap row lists bit 7 first, so bit `bit` sits at column 7 - bit: bit 0 is column
    // 7.
    const char *field =
        tool.registerMap[static_cast<size_t>(reg)][static_cast<size_t>(7 - bit)].field;
    if (field != nullptr) {
        return QString::fromLatin1(field);
    }
    // Reg 2, bit 2 with no field name gives "SR3.2".
    return registerName(reg) + QLatin1Char('.') + QString::number(bit);
}

bool isFieldColumn(const ToolBehaviour &tool, int reg, int bit) {
    const char *field =
        tool.registerMap[static_cast<size_t>(reg)][static_cast<size_t>(7 - bit)].field;
    if (field == nullptr) {
        return false;
    }
    // A field named like one of the chip's registers (SR1 to SRn, with n the count of indexBits)
    // gets no column, since the byte's own column already has that name.
    for (size_t k = 0; k < tool.indexBits.size(); ++k) {
        if (registerName(static_cast<int>(k)) == QLatin1String(field)) {
            return false;
        }
    }
    return true;
}

bool isEditable(const ToolBehaviour &tool, int reg, int bit) {
    if (isStatusFlag(tool, reg, bit)) {
        return false;
    }
    const char *button =
        tool.registerMap[static_cast<size_t>(reg)][static_cast<size_t>(7 - bit)].button;
    if (button == nullptr) {
        return false;
    }
    // The button names are compared as text, not as pointers, so a toggle naming the same button
    // from another string still counts.
    for (const BitToggle &toggle : tool.toggles) {
        if (QLatin1String(toggle.button) == QLatin1String(button)) {
            return true;
        }
    }
    return false;
}

// With only bits 0 and 3 editable, the mask is 0x09.
uint8_t editableMask(const ToolBehaviour &tool, int reg) {
    uint8_t mask = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (isEditable(tool, reg, bit)) {
            mask = static_cast<uint8_t>(mask | (1u << bit));
        }
    }
    return mask;
}

uint8_t statusMask(const ToolBehaviour &tool, int reg) {
    const auto k = static_cast<size_t>(reg);
    // A register beyond the statusBits table has no status flags, so its mask is 0.
    return k < tool.statusBits.size() ? tool.statusBits[k] : uint8_t{0};
}

// The first register whose index bits equal the byte's bits under indexMask is returned; -1 when
// none match.
int registerOfIndexBits(const ToolBehaviour &tool, uint8_t byte) {
    for (size_t k = 0; k < tool.indexBits.size(); ++k) {
        if ((byte & tool.indexMask) == tool.indexBits[k]) {
            return static_cast<int>(k);
        }
    }
    return -1;
}
