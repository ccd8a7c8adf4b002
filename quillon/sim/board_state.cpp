/*
 * Turns the saved board registers into the text of the state file and back. boardStateText writes
 * a comment line, the format and board lines, then one instanceN.chipF line per saved entry.
 * parseBoardState reads such text line by line, decoding each key with registersKey and checking
 * its bytes with parseRegisters. It accepts the result only when the format equals kFormat and the
 * board line equals the model it is given. It stops at the first bad line and says why in
 * `problem`.
 */
#include "board_state.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace quillon_sim {

namespace {

constexpr std::string_view kFormat = "1";

// Strips spaces and tabs at both ends and a trailing carriage return, so a file saved with CRLF
// line ends still parses.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Accepts only a whole decimal in 0..max with nothing after it, so empty text, "08x" or a value
// above max give nothing; "-1" is read by from_chars and then fails the range check.
std::optional<int> wholeNumber(std::string_view text, int max) {
    int value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || value < 0 || value > max) {
        return std::nullopt;
    }
    return value;
}

// "instance0.chip8": the adapter instance and the chip family.
std::optional<SavedRegisters> registersKey(std::string_view key) {
    constexpr std::string_view kInstance = "instance";
    constexpr std::string_view kChip = ".chip";
    const auto dot = key.find(kChip);
    if (!key.starts_with(kInstance) || dot == std::string_view::npos) {
        return std::nullopt;
    }
    // The instance number lies between "instance" and ".chip" and must be 0..255; "instance.chip8"
    // leaves it empty and is rejected.
    const auto instance = wholeNumber(key.substr(kInstance.size(), dot - kInstance.size()), 255);
    const auto count = wholeNumber(key.substr(dot + kChip.size()), kMaxRegisters);
    // The count must be one a family has: "chip8", "chip4" and "chip2" pass, "chip3" gives no
    // family.
    const auto family = count ? familyForByteCount(*count) : std::nullopt;
    if (!instance || !family) {
        return std::nullopt;
    }
    return SavedRegisters{*instance, *family, {}};
}

// "00 20 4C 60": one two-digit hex byte per register, each carrying the
// index bits of its own place.
bool parseRegisters(std::string_view text, SavedRegisters &saved) {
    const int count = registerCount(saved.family);
    // Bytes must come in order SR1, SR2, ...: on a chip8 line "20" must be the second byte, as
    // 0x20 >> 5 is 1. Spaces between bytes are optional, since exactly two hex digits are taken
    // each time.
    for (int reg = 0; reg < count; ++reg) {
        text = trim(text);
        uint8_t byte = 0;
        const auto [ptr, ec] = std::from_chars(
            text.data(), text.data() + std::min<std::size_t>(2, text.size()), byte, 16);
        if (text.size() < 2 || ec != std::errc{} || ptr != text.data() + 2 ||
            registerOf(saved.family, byte) != reg) {
            return false;
        }
        saved.registers.push_back(byte);
        text.remove_prefix(2);
    }
    // Anything left after the family's last byte, such as a ninth byte on a chip8 line, fails the
    // whole line.
    return trim(text).empty();
}

} // namespace

std::string boardModel(std::optional<Family> chip) {
    // A fitted chip is named by its register count, e.g. "8".
    return chip ? std::to_string(registerCount(*chip)) : "auto";
}

std::string boardStateText(const std::string &model, const BoardState &state) {
    std::string text = "# quillon-sim board state: the registers as written, saved after each "
                       "write\nformat=" +
                       std::string(kFormat) + "\nboard=" + model + "\n";
    for (const auto &saved : state) {
        text += "instance" + std::to_string(saved.instance) + ".chip" +
                std::to_string(registerCount(saved.family)) + "=";
        for (std::size_t i = 0; i < saved.registers.size(); ++i) {
            char byte[4];
            // Two uppercase hex digits per byte, the form parseRegisters reads back; four chars
            // hold "FF" and its terminator.
            std::snprintf(byte, sizeof byte, "%02X", saved.registers[i]);
            text += (i == 0 ? "" : " ") + std::string(byte);
        }
        text += "\n";
    }
    return text;
}

std::optional<BoardState> parseBoardState(std::string_view text, const std::string &model,
                                          std::string &problem) {
    BoardState state;
    std::optional<std::string> format;
    std::optional<std::string> board;
    // Counts blank and comment lines too, so a reported number is the line's place in the file.
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const auto end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        // The last line need not end with a newline; without one the rest of the text is taken.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const auto equals = line.find('=');
        const std::string_view key = trim(line.substr(0, equals));
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : trim(line.substr(equals + 1));
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (equals == std::string_view::npos) {
            problem = where + "expected KEY=VALUE";
            return std::nullopt;
        }
        // format and board may appear anywhere and, if repeated, the last one counts; both are
        // checked only after every line is read.
        if (key == "format") {
            format = value;
            continue;
        }
        if (key == "board") {
            board = value;
            continue;
        }
        auto saved = registersKey(key);
        if (!saved) {
            problem = where + "unknown key \"" + std::string(key) + "\"";
            return std::nullopt;
        }
        if (!parseRegisters(value, *saved)) {
            problem = where + "expected " + std::to_string(registerCount(saved->family)) +
                      " register bytes in hex, each with its index bits";
            return std::nullopt;
        }
        state.push_back(std::move(*saved));
    }
    // An empty or comment-only text fails here with "no format line".
    if (format != kFormat) {
        problem = format ? "format " + *format + " is not one this simulator reads (it reads " +
                               std::string(kFormat) + ")"
                         : "no format line";
        return std::nullopt;
    }
    if (board != model) {
        problem = board ? "it belongs to another board (board=" + *board + "; this board is " +
                              model + ", as QUILLON_SIM_CHIP fits it)"
                        : "no board line";
        return std::nullopt;
    }
    return state;
}

} // namespace quillon_sim
