// The simulated boards' registers kept in a file between runs
// (QUILLON_SIM_STATE), so that a register set by one program is there when
// the next one opens the adapter, as on a board that stays powered:
//
//   # quillon-sim board state: the registers as written, saved after each write
//   format=1
//   board=auto
//   instance0.chip8=00 20 4C 60 80 A0 C0 E0
//
// `board` is the chip the board carries, as QUILLON_SIM_CHIP names it (`auto`:
// a socket that takes whichever chip the transfer talks to); a file of another
// board is not loaded. Each `instanceN.chipF` line holds SR1..SRF of the
// F-register chip on adapter instance N as a write would have set them: each
// byte with its own index bits, the status flags clear (the board drives those;
// they are never restored). Registers in their power-on state have no line.
#pragma once

#include "chip.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_sim {

struct SavedRegisters {
    int instance = 0;
    Family family = Family::EightRegister;
    std::vector<uint8_t> registers; // SR1..SRn, each with its index bits
};

using BoardState = std::vector<SavedRegisters>;

// The board model: "auto", or the fitted chip's register count.
std::string boardModel(std::optional<Family> chip);

// The file's text for `state` on a board of `model`.
std::string boardStateText(const std::string &model, const BoardState &state);

// The state a file's text holds for a board of `model`; nothing, with
// `problem` saying why, when the text is malformed or another board's.
std::optional<BoardState> parseBoardState(std::string_view text, const std::string &model,
                                          std::string &problem);

} // namespace quillon_sim
