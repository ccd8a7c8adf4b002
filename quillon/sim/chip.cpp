/*
 * Models the chip as one bank of writable bits per family. write strips each byte to its writable
 * bits and stores it in the register its index bits name. read rebuilds each byte by OR-ing those
 * bits with the status bits the board reports and the register's own index bits. written does the
 * same with the status bits left clear, giving bytes that restore the bank when written back.
 */
#include "chip.h"

namespace quillon_sim {

namespace {

// The two-register chip uses bit 7 alone as its index; the others use bits 7-5.
int indexShift(Family family) {
    return family == Family::TwoRegister ? 7 : 5;
}

uint8_t indexMask(Family family) {
    // Comes out as 0x80 for the two-register chip and 0xE0 for the others.
    return static_cast<uint8_t>(0xFF << indexShift(family) & 0xFF);
}

// Power-on state of the status flags: the larger chips report bit 1 of SR1
// (and of SR5, its twin on the eight-register chip) set.
uint8_t defaultStatus(Family family, int reg) {
    if (family == Family::TwoRegister) {
        return 0x00;
    }
    const bool reportsBit1 = reg == 0 || (family == Family::EightRegister && reg == 4);
    return reportsBit1 ? 0x02 : 0x00;
}

uint8_t fieldMask(Family family, int reg) {
    // The bits a write may set, neither index nor status: on the eight-register chip SR1 gives
    // ~(0xE0 | 0x1F) = 0, no writable bits, while SR3 gives 0x1F.
    return static_cast<uint8_t>(~(indexMask(family) | statusMask(family, reg)) & 0xFF);
}

} // namespace

int registerCount(Family family) {
    // The enum's values are the register counts.
    return static_cast<int>(family);
}

std::optional<Family> familyForByteCount(int byteCount) {
    switch (byteCount) {
    case 2:
        return Family::TwoRegister;
    case 4:
        return Family::FourRegister;
    case 8:
        return Family::EightRegister;
    default:
        return std::nullopt;
    }
}

int registerOf(Family family, uint8_t byte) {
    // May name a register the family lacks: the four-register chip reads 0xA0 as 5, which write
    // then ignores.
    return byte >> indexShift(family);
}

uint8_t indexBits(Family family, int reg) {
    return static_cast<uint8_t>(reg << indexShift(family));
}

uint8_t statusMask(Family family, int reg) {
    switch (family) {
    case Family::EightRegister:
        // SR5 and SR6 mirror the layout of SR1 and SR2.
        if (reg == 0 || reg == 4) {
            return 0x1F;
        }
        return (reg == 1 || reg == 5) ? 0x03 : 0x00;
    case Family::FourRegister:
        if (reg == 0) {
            return 0x1F;
        }
        return reg == 1 ? 0x03 : 0x00;
    case Family::TwoRegister:
        if (reg == 0) {
            return 0x01;
        }
        return reg == 1 ? 0x03 : 0x00;
    }
    return 0x00;
}

uint8_t statusBits(Family family, int reg, const StatusFlags &flags) {
    const auto &flag = flags.at(static_cast<std::size_t>(reg));
    // A flag from the settings replaces the default, but only its status bits show: SR1=0xFF on
    // the eight-register chip reports 0x1F.
    const uint8_t state = flag ? *flag : defaultStatus(family, reg);
    return state & statusMask(family, reg);
}

std::size_t Chip::bankOf(Family family) {
    switch (family) {
    case Family::TwoRegister:
        return 0;
    case Family::FourRegister:
        return 1;
    case Family::EightRegister:
        return 2;
    }
    return 0;
}

void Chip::write(Family family, std::span<const uint8_t> bytes) {
    Bank &bank = banks_[bankOf(family)];
    for (const uint8_t byte : bytes) {
        const int reg = registerOf(family, byte);
        // When a transfer names the same register twice, its last byte wins.
        if (reg < registerCount(family)) {
            bank[static_cast<std::size_t>(reg)] = byte & fieldMask(family, reg);
        }
    }
}

void Chip::read(Family family, const StatusFlags &flags, std::span<uint8_t> out) const {
    const Bank &bank = banks_[bankOf(family)];
    const int count = registerCount(family);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Asked for 3 bytes, the two-register chip gives SR1, SR2, SR1.
        const int reg = static_cast<int>(i % static_cast<std::size_t>(count));
        out[i] = static_cast<uint8_t>(bank[static_cast<std::size_t>(reg)] |
                                      statusBits(family, reg, flags) | indexBits(family, reg));
    }
}

std::vector<uint8_t> Chip::written(Family family) const {
    const Bank &bank = banks_[bankOf(family)];
    std::vector<uint8_t> registers;
    for (int reg = 0; reg < registerCount(family); ++reg) {
        registers.push_back(
            static_cast<uint8_t>(bank[static_cast<std::size_t>(reg)] | indexBits(family, reg)));
    }
    return registers;
}

bool Chip::poweredOn(Family family) const {
    // The bank starts zeroed, reset zeroes it and write keeps only writable bits, so all zero
    // means no writable bit is set.
    return banks_[bankOf(family)] == Bank{};
}

} // namespace quillon_sim
