/*
 * Works out what bash may offer for the last typed word, from lnc-reg's own tables of options,
 * commands and log commands and from the chips' fields. completions walks the earlier words once,
 * splitting them into positional words (chip, command, assignments) and option names, and skips
 * over each option's separate value. The position of the last word then picks one source: options,
 * chip names and log commands, commands, set or write assignments, or the kCompleteFiles marker.
 * Whatever is offered is finally kept only where it begins with the typed text, in any case.
 */
#include "completion.h"

#include "chips.h"

#include <QString>

#include <algorithm>
#include <array>

namespace {

// The options the parser takes, with the commands each is for (nullptr:
// any, before or after the chip and command).
struct OptionWord {
    const char *name;
    bool takesValue;
    // A space-separated list of command names; options split it and matches the lowercased command
    // against each whole name, so "plot export" fits "plot" but not "plo".
    const char *commands;
};

// clang-format off
constexpr std::array kOptionWords{
    OptionWord{"--instance",      true,  nullptr},
    OptionWord{"--serial",        true,  nullptr},
    OptionWord{"--help",          false, nullptr},
    OptionWord{"--verbose",       false, nullptr},
    OptionWord{"--json",          false, "show set write watch load summary"},
    OptionWord{"--dry-run",       false, "set write load"},
    OptionWord{"--interval",      true,  "watch"},
    OptionWord{"--count",         true,  "watch"},
    OptionWord{"--csv",           true,  "watch"},
    OptionWord{"--stop-on-error", false, "watch"},
    OptionWord{"--output",        true,  "plot export"},
    OptionWord{"--fields",        true,  "plot export"},
    OptionWord{"--all",           false, "plot export"},
    OptionWord{"--utc",           false, "plot"},
};
// clang-format on

// These stand alone: offered only on an empty line.
constexpr std::array kAloneOptions{"--list", "--version"};

// Offered as the second word, once the first names a known chip.
constexpr std::array kCommands{"show", "set",  "write",  "watch",  "save",
                               "load", "plot", "export", "summary"};

// The commands that read a log: they may come without a chip.
constexpr std::array kLogCommands{"plot", "export", "summary"};

// Compares in any case; an empty word (from positional.value(0) with nothing typed) matches none.
bool isLogCommand(const QString &word) {
    return std::any_of(kLogCommands.begin(), kLogCommands.end(), [&word](const char *name) {
        return word.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    });
}

// Exact and case-sensitive: completions has already turned "-o" into "--output" and cut "--csv=x"
// down to "--csv" before asking.
const OptionWord *findOption(const QString &name) {
    for (const OptionWord &option : kOptionWords) {
        if (name == QLatin1String(option.name)) {
            return &option;
        }
    }
    return nullptr;
}

// The options whose value is a file name.
bool takesFile(const QString &name) {
    return name == QLatin1String("--csv") || name == QLatin1String("--output");
}

// A lone "-" is too short and so counts as positional; "--" passes here and completions treats it
// as the end of options.
bool isOptionWord(const QString &word) {
    return word.size() > 1 && word.startsWith(QLatin1Char('-'));
}

// Whether `name=` is among the assignments already typed.
bool assigned(const QStringList &typed, const QString &name) {
    for (const QString &word : typed) {
        // Only the part before '=' is compared, in any case, so a typed "wel=1" counts WEL as
        // assigned; a word without '=' is compared whole.
        if (word.section(QLatin1Char('='), 0, 0).compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QStringList options(const QStringList &given, const QString &command, bool emptyLine) {
    QStringList offered;
    if (emptyLine) {
        for (const char *name : kAloneOptions) {
            offered << QLatin1String(name);
        }
    }
    for (const OptionWord &option : kOptionWords) {
        const QString name = QLatin1String(option.name);
        // With no command yet (an empty string), only the options with a nullptr list fit.
        const bool fits =
            option.commands == nullptr ||
            QString::fromLatin1(option.commands).split(QLatin1Char(' ')).contains(command);
        // --instance and --serial name the adapter each: one of them; a
        // command that reads a log opens none.
        const bool adapterOption =
            name == QLatin1String("--instance") || name == QLatin1String("--serial");
        // Once either adapter option is in `given`, both stop being offered.
        const bool adapterNamed = adapterOption && (given.contains(QStringLiteral("--instance")) ||
                                                    given.contains(QStringLiteral("--serial")));
        const bool readsLog = adapterOption && isLogCommand(command);
        // --all and --fields both pick the fields: one of them.
        const bool fieldsPicked =
            (name == QLatin1String("--all") && given.contains(QStringLiteral("--fields"))) ||
            (name == QLatin1String("--fields") && given.contains(QStringLiteral("--all")));
        // An option already typed is never offered again.
        if (fits && !given.contains(name) && !adapterNamed && !readsLog && !fieldsPicked) {
            offered << name;
        }
    }
    return offered;
}

// FIELD= for every field `set` takes on the chip, SR1= to SRn= for `write`;
// FIELD=0 and FIELD=1 once `current` holds the field and its '='.
QStringList assignments(const NamedChip &chip, const QString &command, const QStringList &typed,
                        const QString &current) {
    QStringList names;
    // The chip's register count is taken from the size of indexBits.
    const int registers = static_cast<int>(chip.tool.indexBits.size());
    for (int reg = 0; reg < registers; ++reg) {
        if (command == QLatin1String("write")) {
            names << registerName(reg);
            continue;
        }
        // Bit 7 down to 0, so fields come in the order the registers print them.
        for (int bit = 7; bit >= 0; --bit) {
            if (isEditable(chip.tool, reg, bit)) {
                names << bitName(chip.tool, reg, bit);
            }
        }
    }
    QStringList offered;
    // After '=', set offers FIELD=0 and FIELD=1 with the field spelt as typed; write offers
    // nothing there.
    if (current.contains(QLatin1Char('='))) {
        const QString field = current.section(QLatin1Char('='), 0, 0);
        if (command == QLatin1String("set") && names.contains(field, Qt::CaseInsensitive)) {
            offered << field + QStringLiteral("=0") << field + QStringLiteral("=1");
        }
        return offered;
    }
    for (const QString &name : names) {
        if (!assigned(typed, name)) {
            offered << name + QLatin1Char('=');
        }
    }
    return offered;
}

} // namespace

QStringList completions(const QStringList &words) {
    if (words.isEmpty()) {
        return {};
    }
    const QString current = words.last();
    QStringList positional;
    QStringList given;
    bool optionsEnded = false;
    // Stops one short: the last word is the one being completed and is never counted as given.
    for (qsizetype k = 0; k + 1 < words.size(); ++k) {
        const QString &word = words[k];
        if (optionsEnded || !isOptionWord(word)) {
            positional << word;
            continue;
        }
        if (word == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const QString name = word == QLatin1String("-o") ? QStringLiteral("--output")
                                                         : word.section(QLatin1Char('='), 0, 0);
        given << name;
        const OptionWord *option = findOption(name);
        // A value-taking option written without '=' uses up the next word. With words {"--csv",
        // ""}, k is 0 and 0 + 2 equals 2, so the word completed is its value and files are
        // offered.
        if (option != nullptr && option->takesValue && !word.contains(QLatin1Char('='))) {
            if (k + 2 == words.size()) { // its value is the word completed
                return takesFile(name) ? QStringList{QLatin1String(kCompleteFiles)} : QStringList{};
            }
            ++k;
        }
    }

    // plot, export and summary may come without a chip: the log names its own.
    const bool plotAlone = isLogCommand(positional.value(0));
    const NamedChip *chip = positional.isEmpty() ? nullptr : findChip(positional[0]);
    // The command is the first word without a chip and the second with one, lowercased so that the
    // table lookups ignore case.
    const QString command =
        plotAlone ? positional.value(0).toLower() : positional.value(1).toLower();
    QStringList offered;
    // The part of "--csv=..." or "--output=..." after '=' is a file name.
    if (!optionsEnded && current.startsWith(QLatin1String("--")) &&
        current.contains(QLatin1Char('=')) && takesFile(current.section(QLatin1Char('='), 0, 0))) {
        return {QLatin1String(kCompleteFiles)};
    }
    if (plotAlone && !current.startsWith(QLatin1Char('-'))) {
        // Without a chip, the one word after the log command is the log; later words get nothing.
        return positional.size() == 1 ? QStringList{QLatin1String(kCompleteFiles)} : QStringList{};
    }
    if (!optionsEnded && current.startsWith(QLatin1Char('-'))) {
        // The empty-line case holds only when no positional word and no option came before, so
        // --list and --version are offered only first.
        offered = options(given, command, positional.isEmpty() && given.isEmpty());
    } else if (positional.isEmpty()) {
        for (const NamedChip &known : chips()) {
            offered << QLatin1String(known.name);
        }
        for (const char *name : kLogCommands) {
            offered << QLatin1String(name);
        }
    } else if (chip == nullptr) {
        // An unknown first word that is not a log command leaves nothing to offer.
        return {};
    } else if (positional.size() == 1) {
        for (const char *name : kCommands) {
            offered << QLatin1String(name);
        }
    } else if (command == QLatin1String("set") || command == QLatin1String("write")) {
        // Everything after the chip and command is taken as assignments already typed.
        offered = assignments(*chip, command, positional.mid(2), current);
    } else if ((command == QLatin1String("save") || command == QLatin1String("load") ||
                isLogCommand(command)) &&
               positional.size() == 2) {
        // A chip followed by save, load or a log command takes one file as its third word.
        return {QLatin1String(kCompleteFiles)}; // the preset file, or the log
    }
    QStringList matching;
    for (const QString &word : offered) {
        // An empty current word matches every candidate.
        if (word.startsWith(current, Qt::CaseInsensitive)) {
            matching << word;
        }
    }
    return matching;
}
