// The LNB supply-and-control chip on the simulated evaluation board.
//
// Three chip families exist. Every register byte carries its own register
// number in its top bits (the "index bits"), so a byte written to the chip
// lands in the register it names, whatever its position in the transfer.
// Some low bits of some registers are status flags that the chip drives
// itself: writes never change them, reads report the board's state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillon_sim {

enum class Family { TwoRegister = 2, FourRegister = 4, EightRegister = 8 };

constexpr int kMaxRegisters = 8;

// The status flags the board reports, for SR1..SR8. An unset entry keeps the
// board's default state for that register.
using StatusFlags = std::array<std::optional<uint8_t>, kMaxRegisters>;

int registerCount(Family family);

// The family whose full register set is `byteCount` bytes long, if any.
std::optional<Family> familyForByteCount(int byteCount);

// Register number (0 = SR1) named by the index bits of `byte`.
int registerOf(Family family, uint8_t byte);

// The index bits that name register `reg` (0 = SR1).
uint8_t indexBits(Family family, int reg);

// The read-only status bits of register `reg`.
uint8_t statusMask(Family family, int reg);

// The status bits of register `reg` as the board reports them.
uint8_t statusBits(Family family, int reg, const StatusFlags &flags);

class Chip {
public:
    // Stores each byte into the register named by its own index bits; bytes
    // naming a register the family does not have are ignored.
    void write(Family family, std::span<const uint8_t> bytes);

    // Fills `out` with SR1, SR2, ... in order. A chip asked for more bytes
    // than it has registers wraps around to SR1 again.
    void read(Family family, const StatusFlags &flags, std::span<uint8_t> out) const;

    // Power-on state: every writable bit clear.
    void reset() { banks_ = {}; }

    // SR1..SRn as a write would have set them: each with its index bits and
    // the writable bits it holds, the status flags clear. Writing them back
    // restores the registers.
    std::vector<uint8_t> written(Family family) const;

    // Whether the family's registers are all in their power-on state.
    bool poweredOn(Family family) const;

private:
    using Bank = std::array<uint8_t, kMaxRegisters>;
    static std::size_t bankOf(Family family);

    // The writable bits of each register, one bank per family: the board's
    // socket holds whichever chip the program talks to.
    std::array<Bank, 3> banks_{};
};

} // namespace quillon_sim
