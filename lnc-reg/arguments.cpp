/*
 * Turns lnc-reg's command line into a Request, or into the first error met as one message.
 * parseArguments hands the line to parseCommandLine, which sorts it with splitLine into an Options
 * record and positional words. It then settles the standalone options (--version, --list) and the
 * adapter choice, and finds the chip or a log command and then the command. checkOptionsFit
 * refuses options that do not belong to that command before a command-specific parser fills the
 * rest of the Request. Each step returns an empty string on success, so nothing later runs after a
 * failure, and a good line with --help becomes a bare Help request.
 */
#include "arguments.h"

#include "bench.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <set>

using namespace std::chrono_literals;

namespace {

// Ends the errors that send the user to the full usage text rather than naming the right spelling.
const QString kSeeHelp = QStringLiteral("see lnc-reg --help");

// What the options given on the line were, before they are checked against
// the command.
struct Options {
    bool help = false;
    bool version = false;
    bool list = false;
    bool json = false;
    bool verbose = false;
    bool dryRun = false;
    bool stopOnError = false;
    bool all = false;
    bool utc = false;
    // The value options hold the text as given. --instance and --serial are checked right after
    // splitting, the others only once the command is known, so --count abc on a show is refused as
    // misplaced, not as a bad number.
    std::optional<QString> instance;
    std::optional<QString> serial;
    std::optional<QString> interval;
    std::optional<QString> count;
    std::optional<QString> csv;
    std::optional<QString> output;
    std::optional<QString> fields;
    // Each accepted option counts once, and splitLine refuses a second, so this is the number of
    // different options; --version uses it to tell that it came alone.
    int given = 0; // how many options the line holds
};

// The seven options that need a value, from '=' or from the next word; every other name in
// isOption is a flag that takes none.
bool takesValue(const QString &name) {
    return name == QLatin1String("instance") || name == QLatin1String("serial") ||
           name == QLatin1String("interval") || name == QLatin1String("count") ||
           name == QLatin1String("csv") || name == QLatin1String("output") ||
           name == QLatin1String("fields");
}

// Every long name accepted. A short option reaches here translated by longName, and an unknown one
// arrives as the empty string, which matches nothing and is refused as unknown.
bool isOption(const QString &name) {
    return takesValue(name) || name == QLatin1String("help") || name == QLatin1String("version") ||
           name == QLatin1String("list") || name == QLatin1String("json") ||
           name == QLatin1String("verbose") || name == QLatin1String("dry-run") ||
           name == QLatin1String("stop-on-error") || name == QLatin1String("all") ||
           name == QLatin1String("utc");
}

// The long name of a short option: -h is --help, -V is --version, -v is
// --verbose, -o is --output.
QString longName(const QString &argument) {
    if (argument == QLatin1String("-h")) {
        return QStringLiteral("help");
    }
    if (argument == QLatin1String("-v")) {
        return QStringLiteral("verbose");
    }
    if (argument == QLatin1String("-V")) {
        return QStringLiteral("version");
    }
    if (argument == QLatin1String("-o")) {
        return QStringLiteral("output");
    }
    // Anything else, such as -x, a bundle like -hv or -o=FILE, has no long name, so splitLine
    // reports it as an unknown option.
    return {};
}

// Sorts the line into options and positional words. Options are spelled
// exactly (-V is not -v); "--" ends them, so that every word after it is
// positional, a leading '-' or not. Returns an error or an empty string.
QString splitLine(const QStringList &arguments, Options &options, QStringList &words) {
    // Set by the first bare --; from then on a later -- is an ordinary word too, since this test
    // comes first.
    bool optionsEnded = false;
    // Keyed by long name, so -v and --verbose on one line count as the same option given twice.
    std::set<QString> given;
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        const QString &argument = arguments[k];
        // A single '-' (standard input or output for save and load) and the empty word are too
        // short to be options and go to the words.
        if (optionsEnded || argument.size() < 2 || !argument.startsWith(QLatin1Char('-'))) {
            words << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // For --count=5 the '=' is at 7, so mid(2, 5) gives count and the value is 5; with no '='
        // the whole rest is the name. Short options never carry '=': -o=x is looked up whole and
        // refused.
        const bool isLong = argument.startsWith(QLatin1String("--"));
        const qsizetype equals = isLong ? argument.indexOf(QLatin1Char('=')) : -1;
        const QString name =
            isLong ? argument.mid(2, equals < 0 ? -1 : equals - 2) : longName(argument);
        if (!isOption(name)) {
            return QStringLiteral("unknown option %1: %2").arg(printable(argument), kSeeHelp);
        }
        std::optional<QString> value;
        if (equals >= 0) {
            value = argument.mid(equals + 1);
        }
        // A missing value is taken from the next word whatever it looks like: --serial --json
        // makes --json the serial. The error spells the option as it was typed, --name or its
        // short form.
        if (takesValue(name) && !value) {
            if (k + 1 >= arguments.size()) {
                return QStringLiteral("%1 needs a value: %2")
                    .arg(isLong ? QStringLiteral("--") + name : argument, kSeeHelp);
            }
            value = arguments[++k];
        }
        // Only a long flag can get here with a value, as --json=1; a value given to a flag is
        // refused rather than dropped.
        if (!takesValue(name) && value) {
            return QStringLiteral("--%1 takes no value").arg(name);
        }
        // A second value would silently replace the first: refused instead.
        if (!given.insert(name).second) {
            return QStringLiteral("--%1 is given twice: give it once").arg(name);
        }
        ++options.given;
        if (name == QLatin1String("help")) {
            options.help = true;
        } else if (name == QLatin1String("version")) {
            options.version = true;
        } else if (name == QLatin1String("list")) {
            options.list = true;
        } else if (name == QLatin1String("json")) {
            options.json = true;
        } else if (name == QLatin1String("verbose")) {
            options.verbose = true;
        } else if (name == QLatin1String("dry-run")) {
            options.dryRun = true;
        } else if (name == QLatin1String("stop-on-error")) {
            options.stopOnError = true;
        } else if (name == QLatin1String("all")) {
            options.all = true;
        } else if (name == QLatin1String("utc")) {
            options.utc = true;
        } else if (name == QLatin1String("instance")) {
            options.instance = value;
        } else if (name == QLatin1String("serial")) {
            options.serial = value;
        } else if (name == QLatin1String("interval")) {
            options.interval = value;
        } else if (name == QLatin1String("count")) {
            options.count = value;
        } else if (name == QLatin1String("csv")) {
            options.csv = value;
        } else if (name == QLatin1String("output")) {
            options.output = value;
        } else if (name == QLatin1String("fields")) {
            options.fields = value;
        }
    }
    return {};
}

// A bit of the register map; reg -1 means no field of that name.
struct FieldBit {
    int reg = -1;
    int bit = 0;
};

FieldBit findField(const ToolBehaviour &tool, const QString &name) {
    for (size_t reg = 0; reg < tool.registerMap.size(); ++reg) {
        for (int bit = 0; bit < 8; ++bit) {
            // registerMap rows run bit 7 first, so bit b sits at index 7 - b. Names compare
            // without case, and the first match in register order, bit 0 upward within a register,
            // wins; bits with no field name are passed over.
            const char *field = tool.registerMap[reg][static_cast<size_t>(7 - bit)].field;
            if (field != nullptr && name.compare(QLatin1String(field), Qt::CaseInsensitive) == 0) {
                return {static_cast<int>(reg), bit};
            }
        }
    }
    return {};
}

// The names set may change, for the error that lists them: register order, bit 7 first within
// each, joined by blanks, each spelled as bitName gives it.
QString editableFields(const ToolBehaviour &tool) {
    QStringList names;
    for (size_t reg = 0; reg < tool.registerMap.size(); ++reg) {
        for (int bit = 7; bit >= 0; --bit) {
            if (isEditable(tool, static_cast<int>(reg), bit)) {
                names << bitName(tool, static_cast<int>(reg), bit);
            }
        }
    }
    return names.join(QLatin1Char(' '));
}

// NAME=VALUE, split; an error when there is no '=' or no name.
QString splitAssignment(const QString &word, const QString &example, QString &name,
                        QString &value) {
    const qsizetype equals = word.indexOf(QLatin1Char('='));
    // -1 is no '=' at all and 0 an empty name, as in =1. Everything after the first '=' is the
    // value, so SR3= gives an empty value that the number check refuses, and a=b=c gives the value
    // b=c.
    if (equals <= 0) {
        return QStringLiteral("'%1' is not an assignment: write it as %2")
            .arg(printable(word), example);
    }
    name = word.left(equals);
    value = word.mid(equals + 1);
    return {};
}

} // namespace

QString parseFieldChange(const NamedChip &chip, const QString &word, RegisterChange &change) {
    QString name, value;
    if (QString error = splitAssignment(word, QStringLiteral("FIELD=0 or FIELD=1"), name, value);
        !error.isEmpty()) {
        return error;
    }
    // Field lookup ignores case. The canonical name taken below from bitName is what the messages
    // show; the duplicate check in parseCommandLine compares register and mask, so a field given
    // once in lower and once in upper case is still caught.
    const FieldBit field = findField(chip.tool, name);
    const QString chipName = QLatin1String(chip.name);
    if (field.reg < 0) {
        return QStringLiteral("%1 has no field %2: 'lnc-reg %1 show' lists its fields")
            .arg(chipName, printable(name));
    }
    const QString canonical = bitName(chip.tool, field.reg, field.bit);
    // The status-flag test comes before the editable test so that a flag gets its own reason, not
    // the list of settable fields.
    if (isStatusFlag(chip.tool, field.reg, field.bit)) {
        return QStringLiteral("%1 is a status flag the chip sets; it cannot be written")
            .arg(canonical);
    }
    if (!isEditable(chip.tool, field.reg, field.bit)) {
        return QStringLiteral("%1 cannot be set on %2, its window does not edit it; "
                              "the fields you can set are: %3")
            .arg(canonical, chipName, editableFields(chip.tool));
    }
    // parseNumber takes no sign, so only the upper bound needs a check; 0x1 and 0b0 are accepted
    // as 1 and 0.
    const std::optional<long> number = parseNumber(value);
    if (!number || *number > 1) {
        return QStringLiteral("%1 is one bit: give %1=0 or %1=1, not %2")
            .arg(canonical, printable(value));
    }
    // Only the one bit is claimed: for a field at bit 5 the mask is 0x20, and bits is 0x20 for =1
    // or 0 for =0; the register's other bits lie outside the mask.
    change.reg = field.reg;
    change.mask = static_cast<uint8_t>(1u << field.bit);
    change.bits = *number != 0 ? change.mask : 0;
    change.name = canonical;
    return {};
}

namespace {

// The index bits of `byte` as binary digits, bit 7 first: "111" under the
// eight- and four-register chips' mask 0xE0, "1" under the two-register
// chips' 0x80. With the bits they lie in: "bits 7-5" or "bit 7".
QString indexBitsText(uint8_t mask, uint8_t byte, QString &where) {
    QString digits;
    int high = -1;
    int low = -1;
    // Walks bit 7 down to 0 and keeps only the bits under mask: high is the first one met, low the
    // last. Under mask 0xE0 the byte 0x4C gives digits 010 and bits 7-5; under 0x80 it gives 0 and
    // bit 7.
    for (int bit = 7; bit >= 0; --bit) {
        if (((mask >> bit) & 1) != 0) {
            digits += ((byte >> bit) & 1) != 0 ? QLatin1Char('1') : QLatin1Char('0');
            high = high < 0 ? bit : high;
            low = bit;
        }
    }
    where = high == low ? QStringLiteral("bit %1").arg(high)
                        : QStringLiteral("bits %1-%2").arg(high).arg(low);
    return digits;
}

// A whole register byte for `write`: it must carry its own register's index
// bits (the chip stores a byte in the register its index bits name, so any
// other index would change another register) and set no status flag (the
// chip keeps those itself), as `set` refuses a flag. `value` is the number
// as written, for the message.
QString checkRegisterByte(const NamedChip &chip, int reg, uint8_t byte, const QString &value) {
    const ToolBehaviour &tool = chip.tool;
    const uint8_t own = tool.indexBits[static_cast<size_t>(reg)];
    const QString name = registerName(reg);
    // The byte's bits under indexMask must equal this register's own index bits exactly; any
    // difference is refused here, before the status flags are looked at.
    if ((byte & tool.indexMask) != own) {
        QString where;
        const QString digits = indexBitsText(tool.indexMask, byte, where);
        const bool one = digits.size() == 1;
        // When the byte's index bits belong to another register (>= 0), the message names it;
        // otherwise it says they name no register of the chip. Verb and noun follow the digit
        // count: one index bit takes is and bit, more take are and bits.
        const int named = registerOfIndexBits(tool, byte);
        const QString whose =
            named >= 0
                ? QStringLiteral("%1 %2's index %3, not %4's: the chip would store the byte in %2")
                      .arg(one ? QStringLiteral("is") : QStringLiteral("are"), registerName(named),
                           one ? QStringLiteral("bit") : QStringLiteral("bits"), name)
                : QStringLiteral("%1 no register of %2")
                      .arg(one ? QStringLiteral("names") : QStringLiteral("name"),
                           QLatin1String(chip.name));
        // The range quoted runs from the own index bits with every field bit clear to the same
        // with every field bit set: own bits 0x40 under mask 0xE0 give 0x40 to 0x5F.
        QString error = QStringLiteral("%1=%2: %3 of the byte (%4) %5; %1's bytes are 0x%6 to "
                                       "0x%7")
                            .arg(name, value, where, digits, whose, hexByte(own),
                                 hexByte(static_cast<uint8_t>(own | ~tool.indexMask)));
        // The same byte under its own index bits, when that is a byte write takes.
        const auto fixed = static_cast<uint8_t>((byte & ~tool.indexMask) | own);
        // The corrected byte keeps the field bits given; it is suggested only when it sets none of
        // statusMask's bits for this register, since such a byte would be refused in turn.
        if ((fixed & statusMask(tool, reg)) == 0) {
            error += QStringLiteral(", such as %1=0x%2").arg(name, hexByte(fixed));
        }
        return error;
    }
    // Reached only with the right index bits; the highest status flag the byte sets is the one
    // named.
    for (int bit = 7; bit >= 0; --bit) {
        if (isStatusFlag(tool, reg, bit) && ((byte >> bit) & 1) != 0) {
            return QStringLiteral("%1 is a status flag the chip sets; it cannot be written "
                                  "(%2=%3 sets it)")
                .arg(bitName(tool, reg, bit), name, value);
        }
    }
    return {};
}

} // namespace

QString parseRegisterChange(const NamedChip &chip, const QString &word, RegisterChange &change) {
    QString name, value;
    if (QString error = splitAssignment(word, QStringLiteral("SR3=0x4C"), name, value);
        !error.isEmpty()) {
        return error;
    }
    const int registers = static_cast<int>(chip.tool.indexBits.size());
    // Anchored at both ends, so SR3x or a blank around the name fails; case-insensitive, so sr3 is
    // SR3. Being static, it is built once, on first use.
    static const QRegularExpression registerPattern(QStringLiteral("\\ASR([0-9]+)\\z"),
                                                    QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = registerPattern.match(name);
    // SR1 is register 0. SR0 gives -1, and digits beyond int range make toInt fail and return 0,
    // which also gives -1, so both fall to the range message.
    const int reg = match.hasMatch() ? match.captured(1).toInt() - 1 : -1;
    if (reg < 0 || reg >= registers) {
        return QStringLiteral("%1 has registers SR1 to SR%2, not %3")
            .arg(QLatin1String(chip.name))
            .arg(registers)
            .arg(printable(name));
    }
    const std::optional<long> number = parseNumber(value);
    if (!number) {
        return QStringLiteral("'%1' is not a number: write %2=0x4C or %2=76")
            .arg(printable(value), registerName(reg));
    }
    // No sign is accepted, so the number is never negative; above 0xFF it could not be cast to the
    // byte without losing bits.
    if (*number > 0xFF) {
        return QStringLiteral("%1 does not fit in %2: a register holds 0 to 255 (0xFF)")
            .arg(printable(value), registerName(reg));
    }
    const auto byte = static_cast<uint8_t>(*number);
    if (QString error = checkRegisterByte(chip, reg, byte, printable(value)); !error.isEmpty()) {
        return error;
    }
    // The byte goes out as given: it names its own register and sets no flag.
    change.reg = reg;
    // Mask 0xFF: the byte replaces the whole register, index bits included, which the check above
    // has made the register's own.
    change.mask = 0xFF;
    change.bits = byte;
    change.name = registerName(reg);
    return {};
}

namespace {

// The command-specific options, checked against the command given.
QString checkOptionsFit(const Options &options, Command command) {
    // Returns at the first option that does not fit, so a line with several misplaced options
    // reports only the first, in this order: --json, --dry-run, -o, --fields, --all, --utc, then
    // the watch options.
    const bool printsRegisters = command == Command::Show || command == Command::Set ||
                                 command == Command::Write || command == Command::Load ||
                                 command == Command::Watch;
    // summary prints no registers but has its own JSON form, hence the separate allowance.
    if (options.json && !printsRegisters && command != Command::Summary) {
        return QStringLiteral("--json is for show, set, write, load, watch and summary");
    }
    const bool writes =
        command == Command::Set || command == Command::Write || command == Command::Load;
    if (options.dryRun && !writes) {
        return QStringLiteral("--dry-run is for set, write and load: show, watch and save "
                              "write nothing");
    }
    // Plot and export share -o, --fields and --all; whether these go together (--all against
    // --fields) is left to parseLogCommand.
    if (command != Command::Plot && command != Command::Export) {
        for (const auto &[given, name] :
             {std::pair{options.output.has_value(), "-o"},
              std::pair{options.fields.has_value(), "--fields"}, std::pair{options.all, "--all"}}) {
            if (given) {
                return QStringLiteral("%1 is for plot and export").arg(QLatin1String(name));
            }
        }
    }
    if (options.utc && command != Command::Plot) {
        return QStringLiteral("--utc is for plot: its time axis in UTC");
    }
    if (command != Command::Watch) {
        for (const auto &[given, name] : {std::pair{options.interval.has_value(), "--interval"},
                                          std::pair{options.count.has_value(), "--count"},
                                          std::pair{options.csv.has_value(), "--csv"},
                                          std::pair{options.stopOnError, "--stop-on-error"}}) {
            if (given) {
                return QStringLiteral("%1 is for watch").arg(QLatin1String(name));
            }
        }
    }
    return {};
}

QString parseWatchOptions(const Options &options, Request &request) {
    // An absent option leaves the Request's own default; only given values are parsed and
    // range-checked here, the first error ending the check.
    if (options.interval) {
        const auto interval = parseInterval(*options.interval);
        if (!interval) {
            return QStringLiteral("--interval %1: give a time such as 100ms, 2s or 1min "
                                  "(1 ms to 24 h)")
                .arg(printable(*options.interval));
        }
        request.interval = *interval;
    }
    if (options.count) {
        const std::optional<long> count = parseNumber(*options.count);
        // parseNumber refuses a sign, so this refuses only 0 and text that is no number.
        if (!count || *count < 1) {
            return QStringLiteral("--count %1: give the number of reads, 1 or more")
                .arg(printable(*options.count));
        }
        request.count = *count;
    }
    if (options.csv) {
        // An empty name, from --csv= or an empty word, is refused here; '-' stands for standard
        // output, hence the clash with --json.
        if (options.csv->isEmpty()) {
            return QStringLiteral("--csv needs a file name");
        }
        if (*options.csv == QLatin1String("-") && options.json) {
            return QStringLiteral("--csv - and --json both print on standard output: give one, "
                                  "or --csv FILE");
        }
        request.csvFile = *options.csv;
    }
    request.stopOnError = options.stopOnError;
    return {};
}

// save FILE, load FILE: the one word after the command.
QString parsePresetFile(const QString &command, const QStringList &rest, bool help,
                        Request &request) {
    // An empty first word counts as no file, and with --help a missing file is no error. The
    // stream named in the message comes from request.command, which the caller sets to Save or
    // Load before this call.
    if (rest.isEmpty() || rest.first().isEmpty()) {
        if (help) {
            return {};
        }
        return QStringLiteral("%1 needs a preset FILE (- for standard %2)")
            .arg(command, request.command == Command::Save ? QStringLiteral("output")
                                                           : QStringLiteral("input"));
    }
    if (rest.size() > 1) {
        // Only the second word is named in the message; any after it go unreported.
        return QStringLiteral("%1 takes one FILE, not also %2").arg(command, printable(rest[1]));
    }
    request.presetFile = rest.first();
    return {};
}

// plot LOG -o FILE, export LOG -o FILE.vcd, summary LOG: a log read from
// disk, so none of the adapter's options.
QString parseLogCommand(const Options &options, const QStringList &rest, bool help,
                        Request &request) {
    // Entered from either place a log command may stand, first word or after a chip, with
    // request.command already set; name is the word its messages use.
    const Command command = request.command;
    const QString name = command == Command::Plot     ? QStringLiteral("plot")
                         : command == Command::Export ? QStringLiteral("export")
                                                      : QStringLiteral("summary");
    // checkOptionsFit runs before the adapter options are refused, so --dry-run on a plot is
    // reported before --instance.
    if (QString error = checkOptionsFit(options, command); !error.isEmpty()) {
        return error;
    }
    // parseCommandLine has already checked the values of --instance and --serial, so a bad
    // instance number is reported as such, not as misplaced.
    if (options.instance || options.serial) {
        return QStringLiteral("%1 is not for %2: it reads a log, it opens no adapter")
            .arg(options.instance ? QStringLiteral("--instance") : QStringLiteral("--serial"),
                 name);
    }
    if (options.all && options.fields) {
        return QStringLiteral("--all and --fields both pick the fields: give one");
    }
    // Copied before the log's presence is checked; with --help and no error the whole Request is
    // later replaced by a bare Help one anyway.
    request.json = options.json;
    request.all = options.all;
    request.utc = options.utc;
    // --help with no log stops here, so -o and --fields go unchecked; with a log given, the checks
    // below still run.
    if (rest.isEmpty() && help) {
        return {};
    }
    const QString example = command == Command::Plot     ? QStringLiteral(" -o FILE.svg")
                            : command == Command::Export ? QStringLiteral(" -o FILE.vcd")
                                                         : QString();
    if (rest.isEmpty()) {
        return QStringLiteral("%1 needs a log: lnc-reg %1 LOG.csv%2").arg(name, example);
    }
    if (rest.size() > 1) {
        return QStringLiteral("%1 takes one log, not %2: %3")
            .arg(name, printable(rest[1]), kSeeHelp);
    }
    request.logFile = rest[0];
    // summary needs no output file; -o, --fields and --all were already refused for it by
    // checkOptionsFit.
    if (command == Command::Summary) {
        return {};
    }
    if (!options.output || options.output->isEmpty()) {
        return command == Command::Plot
                   ? QStringLiteral("plot needs -o FILE.svg or -o FILE.png for the picture "
                                    "(or -o FILE.vcd for the waveform)")
                   : QStringLiteral("export needs -o FILE.vcd for the waveform");
    }
    // suffix() is the text after the last dot, so out.tar.svg counts as svg and a name without a
    // dot has an empty suffix, refused below; the comparison ignores case, so FILE.SVG passes.
    const QString suffix = QFileInfo(*options.output).suffix();
    const auto is = [&suffix](const char *extension) {
        return suffix.compare(QLatin1String(extension), Qt::CaseInsensitive) == 0;
    };
    if (command == Command::Plot && !is("svg") && !is("png") && !is("vcd")) {
        return QStringLiteral("-o %1: the picture's name ends in .svg or .png (.vcd for the "
                              "waveform)")
            .arg(printable(*options.output));
    }
    if (command == Command::Export && !is("vcd")) {
        return QStringLiteral("-o %1: export writes a Value Change Dump, FILE.vcd")
            .arg(printable(*options.output));
    }
    // checkOptionsFit has already refused --utc outside plot, so this catches only a plot whose -o
    // names a .vcd.
    if (options.utc && is("vcd")) {
        return QStringLiteral("--utc is for a picture: a VCD's time runs from the log's first "
                              "row");
    }
    request.outputFile = *options.output;
    if (options.fields) {
        // split keeps empty parts, so a doubled or trailing comma (A,,B or A,) yields an empty
        // name and is refused. The names are not checked against any chip here.
        request.fields = options.fields->split(QLatin1Char(','));
        if (request.fields.contains(QString())) {
            return QStringLiteral("--fields %1: give field names between commas, such as "
                                  "--fields OLF,OTF")
                .arg(printable(*options.fields));
        }
        // A field given twice would draw its lane twice; given thousands of
        // times, a picture of thousands of lanes.
        QSet<QString> named;
        for (const QString &field : std::as_const(request.fields)) {
            // Compared upper-cased, so olf,OLF counts as a repeat; the first spelling stays in
            // request.fields.
            const QString key = field.toUpper();
            if (named.contains(key)) {
                return QStringLiteral("--fields: %1 is given twice: name each field once")
                    .arg(printable(field));
            }
            named.insert(key);
        }
    }
    return {};
}

// The commands that read a log, and may come without a chip.
std::optional<Command> logCommandNamed(const QString &word) {
    // Matched without case. parseCommandLine tries it on the first word, so a log command needs no
    // chip, and again on the command word after a chip.
    for (const auto &[name, command] :
         {std::pair{"plot", Command::Plot}, std::pair{"export", Command::Export},
          std::pair{"summary", Command::Summary}}) {
        if (word.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            return command;
        }
    }
    return std::nullopt;
}

// With --help, the rest of the line is checked as usual, but a line that
// stops short (no chip, no command, no FIELD=) is not wrong: `lnc-reg lnc820
// set --help` asks how to go on. `help` tells whether it was given.
QString parseCommandLine(const QStringList &arguments, Request &request, bool &help) {
    Options options;
    QStringList words;
    if (QString error = splitLine(arguments, options, words); !error.isEmpty()) {
        return error;
    }
    // Recorded before any check; parseArguments acts on it only when the whole line parsed without
    // error.
    help = options.help;
    if (options.version) {
        // Any other option, --help included, or any word makes --version wrong.
        if (options.given > 1 || !words.isEmpty()) {
            return QStringLiteral("--version stands alone: lnc-reg --version");
        }
        request.command = Command::Version;
        return {};
    }
    if (options.instance) {
        const std::optional<long> instance = parseNumber(*options.instance);
        // The instance is a byte, 0-255; parseNumber refuses a sign, text and overflow. Checked
        // before --list, so --list --instance x reports the bad number first.
        if (!instance || *instance > 255) {
            return QStringLiteral("--instance %1: give an adapter instance 0-255; "
                                  "lnc-reg --list shows those that answer")
                .arg(printable(*options.instance));
        }
        request.instance = static_cast<uint8_t>(*instance);
    }
    if (options.serial) {
        if (options.instance) {
            return QStringLiteral("--instance and --serial both name the adapter: give one");
        }
        // --serial= or an empty word gives an empty serial, refused rather than taken as no
        // adapter named.
        if (options.serial->isEmpty()) {
            return QStringLiteral("--serial needs the adapter's serial: quillon-list shows the "
                                  "bridges and their serials");
        }
        request.serial = *options.serial;
    }
    if (options.list) {
        // Every other option makes --list wrong except --help and --verbose, which this test
        // leaves out; --version has already returned above.
        if (!words.isEmpty() || options.instance || options.serial || options.json ||
            options.interval || options.count || options.csv || options.dryRun || options.output ||
            options.fields || options.stopOnError || options.all || options.utc) {
            return QStringLiteral("--list stands alone: lnc-reg --list");
        }
        request.command = Command::List;
        return {};
    }

    // No chip is acceptable only with --help; otherwise the error lists the chips.
    if (words.isEmpty()) {
        if (help) {
            return {};
        }
        return QStringLiteral("no chip given: lnc-reg CHIP COMMAND, CHIP one of %1; %2")
            .arg(chipNames(), kSeeHelp);
    }
    // A log command as the first word leaves request.chip unset and takes every later word as its
    // own.
    if (const std::optional<Command> logCommand = logCommandNamed(words[0])) {
        request.command = *logCommand;
        return parseLogCommand(options, words.mid(1), help, request);
    }
    request.chip = findChip(words[0]);
    if (request.chip == nullptr) {
        return QStringLiteral("unknown chip %1: give %2").arg(printable(words[0]), chipNames());
    }
    const QString chipName = QLatin1String(request.chip->name);
    if (words.size() < 2) {
        if (help) {
            return {};
        }
        return QStringLiteral("no command given: lnc-reg %1 show, set, write, watch, save, load, "
                              "plot, export or summary; %2")
            .arg(chipName, kSeeHelp);
    }

    // Commands, like chips and fields, in any case.
    const QString command = words[1].toLower();
    // Everything after the command is its arguments; splitLine has already taken the options out,
    // wherever on the line they stood.
    const QStringList rest = words.mid(2);
    if (command == QLatin1String("show")) {
        request.command = Command::Show;
    } else if (command == QLatin1String("set")) {
        request.command = Command::Set;
    } else if (command == QLatin1String("write")) {
        request.command = Command::Write;
    } else if (command == QLatin1String("watch")) {
        request.command = Command::Watch;
    } else if (command == QLatin1String("save")) {
        request.command = Command::Save;
    } else if (command == QLatin1String("load")) {
        request.command = Command::Load;
    } else if (const std::optional<Command> logCommand = logCommandNamed(command)) {
        // A chip given before a log command stays in request.chip for that command.
        request.command = *logCommand;
        return parseLogCommand(options, rest, help, request);
    } else {
        return QStringLiteral("unknown command %1: give show, set, write, watch, save, load, plot, "
                              "export or summary")
            .arg(printable(words[1]));
    }

    // Misplaced options are refused only here, once the command is known; log commands ran the
    // same check inside parseLogCommand.
    if (QString error = checkOptionsFit(options, request.command); !error.isEmpty()) {
        return error;
    }
    // Copied for every chip command; checkOptionsFit has already refused those the command does
    // not use.
    request.json = options.json;
    request.verbose = options.verbose;
    request.dryRun = options.dryRun;

    switch (request.command) {
    case Command::Show:
    case Command::Watch:
        // show and watch take no words; watch then parses its own options.
        if (!rest.isEmpty()) {
            return QStringLiteral("%1 takes no %2: %3")
                .arg(command, printable(rest.first()), kSeeHelp);
        }
        if (request.command == Command::Watch) {
            return parseWatchOptions(options, request);
        }
        return {};
    case Command::Set:
    case Command::Write: {
        const bool set = request.command == Command::Set;
        // Without assignments, only --help makes the line acceptable.
        if (rest.isEmpty()) {
            if (help) {
                return {};
            }
            return set ? QStringLiteral("set needs at least one FIELD=0 or FIELD=1")
                       : QStringLiteral("write needs at least one SRn=VALUE, such as SR3=0x4C");
        }
        // Keyed on register and mask, not on spelling: set's one-bit masks catch a field named
        // twice in any case, and write's 0xFF catches SR3=1 sr3=2. Changes keep the order given.
        std::set<std::pair<int, uint8_t>> seen;
        for (const QString &word : rest) {
            RegisterChange change;
            const QString error = set ? parseFieldChange(*request.chip, word, change)
                                      : parseRegisterChange(*request.chip, word, change);
            if (!error.isEmpty()) {
                return error;
            }
            if (!seen.insert({change.reg, change.mask}).second) {
                return QStringLiteral("%1 is given twice: give each once").arg(change.name);
            }
            request.changes.push_back(change);
        }
        return {};
    }
    case Command::Save:
    case Command::Load:
        // The command word passed is the lower-cased one, so the messages say save or load even
        // when SAVE was typed.
        return parsePresetFile(command, rest, help, request);
    default:
        return {};
    }
}

} // namespace

ParsedArguments parseArguments(const QStringList &arguments) {
    ParsedArguments parsed;
    // The bash completion's question: every word after it is the line typed.
    if (arguments.value(0) == QLatin1String("--complete")) {
        parsed.request.command = Command::Complete;
        parsed.request.words = arguments.mid(1);
        return parsed;
    }
    bool help = false;
    parsed.error = parseCommandLine(arguments, parsed.request, help);
    // An error wins over --help: --help --bogus reports the unknown option. A good line with
    // --help becomes a fresh Request holding only Help, dropping chip, changes and files.
    if (help && parsed.error.isEmpty()) {
        parsed.request = Request{};
        parsed.request.command = Command::Help;
    }
    return parsed;
}

QString printable(const QString &text) {
    // Control means C0 below 0x20, DEL and the C1 range 0x7F-0x9F, and the Unicode line and
    // paragraph separators.
    const auto isControl = [](QChar c) {
        return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0) ||
               c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
    };
    // Text with none of these is returned as it is, unquoted, even when it holds quotes or
    // backslashes.
    if (std::none_of(text.begin(), text.end(), isControl)) {
        return text;
    }
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\n':
            quoted += QStringLiteral("\\n");
            break;
        case '\r':
            quoted += QStringLiteral("\\r");
            break;
        case '\t':
            quoted += QStringLiteral("\\t");
            break;
        // Once quoting is on, a quote or backslash in the text is escaped, so it cannot be taken
        // for the closing quote or an escape.
        case '"':
        case '\\':
            quoted += QLatin1Char('\\') + c;
            break;
        default:
            if (!isControl(c)) {
                quoted += c;
            } else if (c.unicode() < 0x100) {
                quoted += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            } else {
                quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            }
        }
    }
    return quoted + QLatin1Char('"');
}

std::optional<long> parseNumber(const QString &text) {
    int base = 10;
    QString digits = text;
    // A 0x or 0b prefix, in either case, sets the base and is cut off; anything else is decimal.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits = text.mid(2);
    } else if (text.startsWith(QLatin1String("0b"), Qt::CaseInsensitive)) {
        base = 2;
        digits = text.mid(2);
    }
    // toLong() would take a sign or blanks; a register value has neither.
    static const QRegularExpression hexDigits(QStringLiteral("\\A[0-9A-Fa-f]+\\z"));
    // The pattern admits hex digits for every base; toLong with the base then refuses a digit the
    // base lacks, as 12A in decimal or 0b102. An empty string or a bare 0x fails the pattern.
    if (!hexDigits.match(digits).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const long value = digits.toLong(&ok, base);
    // ok is false also when the value overflows long, so a too-long number is refused, not
    // wrapped.
    if (!ok) {
        return std::nullopt;
    }
    // Leading zeros are taken, so 007 is 7 and 0x00FF is 255.
    return value;
}

std::optional<std::chrono::milliseconds> parseInterval(const QString &text) {
    // Units, like chips and fields, in any case: 1MIN is 1min.
    static const QRegularExpression pattern(QStringLiteral("\\A([0-9]+)(ms|s|min)?\\z"),
                                            QRegularExpression::CaseInsensitiveOption);
    // No unit means milliseconds: 100 is 100 ms. The pattern is anchored, so 2 s with a blank or
    // 1.5s fails.
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    // A digit run beyond long long fails toLongLong and is refused here.
    const long long number = match.captured(1).toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    const QString unit = match.captured(2).toLower();
    long long perUnit = 1;
    if (unit == QLatin1String("s")) {
        perUnit = 1000;
    } else if (unit == QLatin1String("min")) {
        perUnit = 60'000;
    }
    // Checked before the multiply, which a number of 19 digits would overflow.
    constexpr long long kDayMs = std::chrono::milliseconds(24h).count();
    // The day is 86,400,000 ms, so the largest counts are 86,400,000 ms, 86,400 s and 1,440 min;
    // 1441min and 0s are refused. Dividing the limit instead of multiplying the number keeps the
    // check itself from overflowing.
    if (number < 1 || number > kDayMs / perUnit) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(number * perUnit);
}

// The text's one placeholder, %1 in the description, takes the chip names. Its option rules match
// the checks above: options spelled exactly and given once, -- ending them, numbers without sign
// or blanks.
QString usageText() {
    return QStringLiteral(
               "Usage: lnc-reg [--instance N | --serial S] [-v] CHIP COMMAND [ARGUMENTS]\n"
               "       lnc-reg [CHIP] plot LOG.csv -o FILE.svg|FILE.png [--fields A,B | --all]\n"
               "               [--utc]\n"
               "       lnc-reg [CHIP] export LOG.csv -o FILE.vcd [--fields A,B | --all]\n"
               "       lnc-reg [CHIP] summary LOG.csv [--json]\n"
               "       lnc-reg --list | -h, --help | -V, --version\n"
               "\n"
               "Reads and writes the registers of an LNB controller chip at I2C address 0x10\n"
               "through the Quillon USB-to-I2C adapter, by the field names its bench window\n"
               "shows. CHIP is one of %1.\n"
               "\n"
               "Commands:\n"
               "  show [--json]            read all registers; print each in hex and decimal\n"
               "                           and each field with its value\n"
               "  set FIELD=0|1 ... [--json] [--dry-run]\n"
               "                           read the registers, change the named fields, write\n"
               "                           all registers, read them back and print them; only\n"
               "                           the fields the chip's window edits can be set\n"
               "  write SRn=VALUE ... [--json] [--dry-run]\n"
               "                           the same with whole registers (0-255, 0x.., 0b..),\n"
               "                           each sent as given: under its own register's index\n"
               "                           bits and with no status flag set, or refused; the\n"
               "                           fields the window edits are checked\n"
               "  watch [--interval T] [--count N] [--csv FILE] [--json] [--stop-on-error]\n"
               "                           read every T (default 100ms; also 2s, 1min) and print\n"
               "                           one line per change: UTC time, the bytes in hex, the\n"
               "                           changed bits (the first line lists every field);\n"
               "                           stop after N reads that succeeded, or at Ctrl-C; an\n"
               "                           adapter that goes away or a board that stops\n"
               "                           answering is one line, then tried again every T\n"
               "                           until it is back (--stop-on-error: end there, 3, 4\n"
               "                           or 7); the outages go to stderr at the end; --csv\n"
               "                           appends a row per line to FILE: time, event, the\n"
               "                           bytes as 0x12, a column per field; --csv - prints\n"
               "                           the CSV instead of the lines; --json prints each\n"
               "                           line as show --json does, with its \"time\"\n"
               "  save FILE                read the registers and write the fields set can\n"
               "                           change to FILE as a JSON preset, in register\n"
               "                           order (- for stdout)\n"
               "  load FILE [--json] [--dry-run]\n"
               "                           check the preset FILE (- for stdin) against the\n"
               "                           chip, then set its fields as set does; its\n"
               "                           \"comment\" is passed over; a preset of a chip with\n"
               "                           the same register map loads if the chip can set\n"
               "                           every field in it\n"
               "  plot LOG.csv -o FILE [--fields A,B | --all] [--utc]\n"
               "                           draw a log of watch --csv as one lane per field\n"
               "                           over the log's local time (--utc: UTC): 0 low, 1\n"
               "                           high, each change marked, fault flags red while\n"
               "                           set, outages grey with their length; FILE ends in\n"
               "                           .svg or .png (.vcd: as export); the lanes are the\n"
               "                           fields that change and the fault flags, --all\n"
               "                           draws every field, --fields these; the chip is\n"
               "                           the log's own (given, it is checked)\n"
               "  export LOG.csv -o FILE.vcd [--fields A,B | --all]\n"
               "                           write the log as a Value Change Dump for waveform\n"
               "                           viewers: a 1-bit wire per field (all but the\n"
               "                           index bits; --all: those too), time in ms from\n"
               "                           the first row, x on every wire while not read\n"
               "  summary LOG.csv [--json]\n"
               "                           per field how often it went to 1, its longest and\n"
               "                           total time at 1, first and last time at 1, fault\n"
               "                           flags first; the outages; the log's span\n"
               "\n"
               "Options:\n"
               "  --instance N  use adapter instance N (0-255) instead of the first of\n"
               "                0-127 that opens\n"
               "  --serial S    use the adapter with serial S (quillon-list shows them; a\n"
               "                bus named in QUILLON_BUSES or /etc/quillon/buses has its\n"
               "                name as its serial); a watch opens that serial again\n"
               "                after an unplug, whatever instance it comes back as\n"
               "  --list        print the adapter instances 0-127 that open, one a line\n"
               "  --json        print the registers and fields as one JSON object\n"
               "                (\"format\": 1; see lnc-reg(1) for its keys); summary:\n"
               "                the summary as one JSON object\n"
               "  -v, --verbose\n"
               "                print every I2C transfer on standard error: direction,\n"
               "                address, bytes in hex, the library's result\n"
               "  --dry-run     set, write, load: read, print the write that would be\n"
               "                sent (marked not sent), send nothing\n"
               "  -o, --output FILE\n"
               "                plot: the picture to write, FILE.svg or FILE.png;\n"
               "                plot, export: the waveform to write, FILE.vcd\n"
               "  --fields A,B  plot, export: these fields only, in this order\n"
               "  --all         plot, export: every field, the index bits too\n"
               "  --utc         plot: the time axis in UTC, not in local time\n"
               "  -h, --help    print this help; after a chip or command, once it is checked\n"
               "  -V, --version print the version; stands alone\n"
               "  --            end of the options: every word after it is a chip, command\n"
               "                or assignment\n"
               "\n"
               "Numbers (N, VALUE, FIELD=0|1) are decimal, 0x hex or 0b binary, without sign\n"
               "or blanks. Chips, commands, fields, registers and units are read in any case;\n"
               "options are spelled as shown. An option may be given once.\n"
               "\n"
               "Exit status:\n"
               "  0  done\n"
               "  1  a written field did not read back as written\n"
               "  2  bad arguments, preset or log (nothing was sent to the chip)\n"
               "  3  no adapter answered, or it went away (watch: at the start, or with\n"
               "     --stop-on-error)\n"
               "  4  the adapter is there but the board did not answer (watch: as for 3)\n"
               "  5  the adapter library libquillon.so.1, or one of its functions, is missing\n"
               "  6  standard output, the CSV file, the preset, the picture or the VCD could\n"
               "     not be written\n"
               "  7  the board answers, but not with the chip's index bits: another chip\n"
               "     (nothing was written; watch: as for 3)\n"
               "  8  watch ended inside an outage, the adapter or the board still away\n"
               "\n"
               "The adapter library is looked for through LD_LIBRARY_PATH and the system\n"
               "library directories, then in lib/lnc-tools/ beside the program's bin/.\n"
               "See lnc-reg(1).\n")
        .arg(chipNames());
}
