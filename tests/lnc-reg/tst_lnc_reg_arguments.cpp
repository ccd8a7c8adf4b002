// lnc-reg's argument checks and output formats, without an adapter: what is
// refused before the bus is touched, what a good line turns into, and the
// lines watch prints.
#include "arguments.h"
#include "commands.h"
#include "completion.h"
#include "fifo_writer.h"
#include "json_keys.h"
#include "presets.h"
#include "transfer_log.h"
#include "watch.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <array>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using Bytes = std::vector<uint8_t>;

class tst_LncRegArguments : public QObject {
    Q_OBJECT
private slots:
    void badArgumentsAreRefused_data();
    void badArgumentsAreRefused();
    void acceptedLines_data();
    void acceptedLines();
    void oneNumberGrammar_data();
    void oneNumberGrammar();
    void controlBytesAreQuoted_data();
    void controlBytesAreQuoted();
    void completions_data();
    void completions();
    void completionOffersEveryOptionOfTheHelp();
    void changesComeFromTheToolTables_data();
    void changesComeFromTheToolTables();
    void verboseAndDryRunOptions();
    void badPresetsAreRefused_data();
    void badPresetsAreRefused();
    void presetHoldsTheEditableFieldsAndLoadsBack_data();
    void presetHoldsTheEditableFieldsAndLoadsBack();
    void presetFilesAreBounded();
    void presetListsFieldsInRegisterOrder();
    void presetLoadsOnAChipOfTheSameRegisterMap_data();
    void presetLoadsOnAChipOfTheSameRegisterMap();
    void watchOptions();
    void plotOptions();
    void changedBits_data();
    void changedBits();
    void watchAndCsvLines();
    void outageSummary_data();
    void outageSummary();
    void jsonCarriesItsFormat();
    void transferLines_data();
    void transferLines();
    void watchKeepsAFixedPeriod_data();
    void watchKeepsAFixedPeriod();
};

void tst_LncRegArguments::badArgumentsAreRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // a part of the one-line message

    // The line is split at blanks, dropping empty words, so the empty line gives no argument at
    // all. Rows that need a blank inside one word are added by hand further down.
    const auto row = [](const char *name, const QString &line, const char *error) {
        QTest::newRow(name) << line.split(QLatin1Char(' '), Qt::SkipEmptyParts)
                            << QString::fromLatin1(error);
    };
    row("nothing", "", "no chip given");
    // The message lists every chip known, in the order in which completion offers them.
    row("unknown chip", "lnc999 show",
        "unknown chip lnc999: give lnc820, lnc310, lnc510 or lnc710");
    row("no command", "lnc820", "no command given");
    row("unknown command", "lnc820 dump", "unknown command dump");
    row("unknown option", "lnc820 show --loud", "unknown option --loud");
    row("unknown short option", "lnc820 show -q", "unknown option -q");
    // Each command checks its own positional words. show takes none, and the first extra word is
    // named.
    row("show with extra words", "lnc820 show DCL", "show takes no DCL");
    row("set without fields", "lnc820 set", "set needs at least one FIELD=0 or FIELD=1");
    row("unknown field", "lnc820 set FOO=1", "lnc820 has no field FOO");
    row("field of another chip", "lnc310 set DCL2=1", "lnc310 has no field DCL2");
    // Index bits, the top bits of a byte that pick its register, are named fields like any other,
    // but set refuses them by name.
    row("index bit", "lnc820 set SR3H=1", "SR3H cannot be set on lnc820");
    row("status flag", "lnc310 set OLF=0",
        "OLF is a status flag the chip sets; it cannot be written");
    // The same on every chip, whether its window's button toggles the flag or not.
    row("status flag the window toggles", "lnc820 set OTF=1",
        "OTF is a status flag the chip sets; it cannot be written");
    row("channel-2 status flag", "lnc820 set cabf2=0", "CABF2 is a status flag the chip sets");
    row("lnc710 status flag", "lnc710 set OLF2=1", "OLF2 is a status flag the chip sets");
    row("lnc510 status flag", "lnc510 set OTF=1", "OTF is a status flag the chip sets");
    row("SR2 of the Rev.A board", "lnc510 set ISEL2=1", "ISEL2 cannot be set on lnc510");
    // A field value goes through the one number grammar and must come out as exactly 0 or 1. A
    // value of 2, a word and an empty value all get the one-bit message, and only the first shows
    // the value given.
    row("two-bit value", "lnc820 set DCL=2", "DCL is one bit: give DCL=0 or DCL=1, not 2");
    row("word value", "lnc820 set DCL=on", "DCL is one bit");
    // A field name without '=' is not taken to mean FIELD=1. It is refused as no assignment.
    row("no value", "lnc820 set DCL", "'DCL' is not an assignment");
    row("empty value", "lnc820 set DCL=", "DCL is one bit");
    // Field names match in any case, so dcl repeats DCL. The repeat is reported under the field's
    // canonical name.
    row("field twice", "lnc820 set DCL=1 dcl=0", "DCL is given twice");
    row("write without registers", "lnc310 write", "write needs at least one SRn=VALUE");
    // The message gives the range of registers the chip has, from SR1 up to its last.
    row("register the chip lacks", "lnc310 write SR5=1",
        "lnc310 has registers SR1 to SR4, not SR5");
    row("register zero", "lnc710 write SR0=1", "lnc710 has registers SR1 to SR2, not SR0");
    row("field given to write", "lnc820 write DCL=1", "not DCL");
    // 0x14C is over 255. The value is quoted as it was written, in hex or in decimal, as the next
    // row shows.
    row("value too big", "lnc820 write SR3=0x14C", "0x14C does not fit in SR3");
    row("decimal too big", "lnc820 write SR3=256", "256 does not fit in SR3");
    // A minus sign fails the number grammar itself, before any range check, so the word is quoted
    // as not a number.
    row("negative value", "lnc820 write SR3=-1", "'-1' is not a number");
    row("hex digits without 0x", "lnc820 write SR3=4C", "'4C' is not a number");
    // Register names match in any case, like field names, so sr3 repeats SR3.
    row("register twice", "lnc820 write SR3=0x41 sr3=0x42", "SR3 is given twice");
    // A byte goes to the register its index bits name: write takes only a
    // byte under its own register's bits, and says whose bits it was given.
    row("byte with another register's index bits", "lnc820 write SR3=0xE8",
        "SR3=0xE8: bits 7-5 of the byte (111) are SR8's index bits, not SR3's: the chip would "
        "store the byte in SR8; SR3's bytes are 0x40 to 0x5F, such as SR3=0x48");
    // 0x13 has 000 on top, SR1's index, while SR4's bytes must carry 011. The row checks only the
    // part of the message that names whose bits they are.
    row("byte without its index bits", "lnc310 write SR4=0x13",
        "SR4=0x13: bits 7-5 of the byte (000) are SR1's index bits, not SR4's");
    // With four registers, the index 101 names none of them. The byte offered puts the low bits
    // 00101 under SR2's 001, giving 0x25.
    row("index bits of a register the chip lacks", "lnc310 write SR2=0xA5",
        "SR2=0xA5: bits 7-5 of the byte (101) name no register of lnc310; SR2's bytes are 0x20 "
        "to 0x3F, such as SR2=0x25");
    // A two-register chip uses bit 7 alone as its index. 0x7C has bit 7 at 0, which is SR1's, so
    // the chip would store it in SR1.
    row("two-register chip, SR1's bit on SR2", "lnc710 write SR2=0x7C",
        "SR2=0x7C: bit 7 of the byte (0) is SR1's index bit, not SR2's");
    // 255 has bit 7 set, which is SR2's index on a two-register chip. The value is quoted in
    // decimal, as written, and SR1's range is 0x00 to 0x7F.
    row("two-register chip, SR2's bit on SR1", "lnc510 write SR1=255",
        "SR1=255: bit 7 of the byte (1) is SR2's index bit, not SR1's: the chip would store the "
        "byte in SR2; SR1's bytes are 0x00 to 0x7F");
    // 0xFF for SR1 is SR8's byte; under SR1's bits it would still set every
    // flag, so no byte is offered.
    row("every bit set", "lnc820 write SR1=0xFF",
        "SR1=0xFF: bits 7-5 of the byte (111) are SR8's index bits, not SR1's: the chip would "
        "store the byte in SR8; SR1's bytes are 0x00 to 0x1F");
    // A status flag in a byte is refused as set refuses it.
    row("byte that sets a status flag", "lnc820 write SR1=0x12",
        "OTF is a status flag the chip sets; it cannot be written (SR1=0x12 sets it)");
    // The byte is given in binary and quoted in binary. The flag named belongs to channel 2's
    // register.
    row("byte that sets a channel-2 flag", "lnc820 write SR5=0b10000001",
        "BCF2 is a status flag the chip sets; it cannot be written (SR5=0b10000001 sets it)");
    row("lnc710 flag in SR2", "lnc710 write SR2=0x81", "OLF2 is a status flag the chip sets");
    // --dry-run skips none of the checks. It gives the same refusal whether it comes after the
    // changes or before the chip.
    row("dry run refuses the same", "lnc820 write SR3=0xE8 --dry-run",
        "are SR8's index bits, not SR3's");
    row("dry run refuses a flag", "--dry-run lnc310 write SR1=0x08",
        "CABF is a status flag the chip sets; it cannot be written");
    // The message lists every command that takes --json. save is not among them.
    row("json for save", "lnc820 save p.json --json",
        "--json is for show, set, write, load, watch and summary");
    // --dry-run is taken only by the three commands that change registers. watch, show and save
    // are refused with the same list.
    row("dry run with watch", "lnc820 watch --dry-run", "--dry-run is for set, write and load");
    row("dry run with show", "lnc310 show --dry-run", "--dry-run is for set, write and load");
    row("dry run with save", "lnc310 save - --dry-run", "--dry-run is for set, write and load");
    // --list takes no other option, not even --dry-run, and no word.
    row("dry run with list", "--list --dry-run", "--list stands alone");
    row("value for dry run", "lnc820 set DCL=1 --dry-run=yes", "--dry-run takes no value");
    // The hint names "-" as the file to use for standard output on save, and for standard input on
    // load.
    row("save without a file", "lnc820 save", "save needs a preset FILE (- for standard output)");
    row("load without a file", "lnc820 load", "load needs a preset FILE (- for standard input)");
    row("load of two files", "lnc820 load a.json b.json", "load takes one FILE, not also b.json");
    // Each of watch's options is refused on any other command, and the message names the command
    // it is for.
    row("interval for show", "lnc820 show --interval 1s", "--interval is for watch");
    row("count for set", "lnc820 set DCL=1 --count 2", "--count is for watch");
    row("csv for show", "lnc820 show --csv log.csv", "--csv is for watch");
    row("stop on error for show", "lnc820 show --stop-on-error", "--stop-on-error is for watch");
    row("stop on error with a value", "lnc820 watch --stop-on-error=1",
        "--stop-on-error takes no value");
    // An interval must be above zero. Its unit may be ms, s or min, and a bare number means ms. h
    // is not a unit, so 5h is refused like 0ms.
    row("interval zero", "lnc820 watch --interval 0ms", "--interval 0ms: give a time");
    row("interval unit", "lnc820 watch --interval 5h", "--interval 5h: give a time");
    // The longest interval is one day: 1440min, 86400s and 86400000ms pass. One more in any unit
    // is refused.
    row("interval over a day", "lnc820 watch --interval 1441min", "--interval 1441min");
    row("interval seconds over a day", "lnc820 watch --interval 86401s", "--interval 86401s");
    row("interval ms over a day", "lnc820 watch --interval 86400001ms", "--interval 86400001");
    // Numbers whose product with the unit would not fit in 64 bits.
    row("interval overflowing minutes", "lnc820 watch --interval 9000000000000000000min",
        "--interval 9000000000000000000min: give a time");
    row("interval overflowing seconds", "lnc820 watch --interval 9223372036854775807s",
        "--interval 9223372036854775807s: give a time");
    row("interval past 64 bits", "lnc820 watch --interval 99999999999999999999ms",
        "--interval 99999999999999999999ms: give a time");
    // --count must be at least 1, since a watch of zero reads would do nothing.
    row("count zero", "lnc820 watch --count 0", "--count 0: give the number of reads, 1 or more");
    row("count word", "lnc820 watch --count many", "--count many");
    // --csv= gives an empty name, which is refused. A lone "-" is a name and is accepted.
    row("csv empty", "lnc820 watch --csv=", "--csv needs a file name");
    // The instance is kept in one byte, so 255 is the most.
    row("instance too big", "--instance 256 lnc820 show",
        "--instance 256: give an adapter instance");
    row("instance word", "--instance first lnc820 show", "--instance first");
    // An option that needs a value and ends the line is refused; the parser never reads past the
    // end.
    row("instance without value", "lnc820 show --instance", "--instance needs a value");
    // An option that takes no value refuses the =value form, even for a value such as yes.
    row("value for a flag", "lnc820 show --json=yes", "--json takes no value");
    // --list refuses a chip as well as any other option.
    row("list with a chip", "--list lnc820", "--list stands alone");
    row("list with instance", "--list --instance 1", "--list stands alone");
    // "--" ends the options: what follows is positional, a leading '-' or not.
    row("option after --", "lnc820 show -- --json", "show takes no --json");
    // "--" comes before the command here. watch is still the command, as a positional word, and
    // the --count after it is a word that watch does not take.
    row("watch option after --", "lnc820 -- watch --count 2", "watch takes no --count");
    // One number grammar: no sign, no blanks, anywhere on the line.
    row("count with a plus", "lnc820 watch --count +2", "--count +2: give the number of reads");
    row("count of 0x without digits", "lnc820 watch --count 0x", "--count 0x: give the number");
    row("instance with a plus", "--instance +1 lnc820 show", "--instance +1: give an adapter");
    // 0x100 is 256, one past the largest byte, so hex is checked against the same range as
    // decimal.
    row("instance in hex too big", "--instance 0x100 lnc820 show", "--instance 0x100: give");
    // With the plus sign refused by the grammar, the field value falls back to the one-bit
    // message.
    row("field value with a plus", "lnc820 set DCL=+1", "DCL is one bit: give DCL=0 or DCL=1");
    row("register value with a plus", "lnc820 write SR1=+5", "'+5' is not a number");
    row("interval with a plus", "lnc820 watch --interval +5s", "--interval +5s: give a time");
    // A repeated option would silently take the last value.
    row("count twice", "lnc820 watch --count 2 --count=3", "--count is given twice");
    // An option that takes no value is also refused when given twice, though a second --json would
    // change nothing.
    row("json twice", "lnc820 show --json --json", "--json is given twice");
    // The instance is refused as given twice even when both values agree.
    row("instance twice", "--instance 1 lnc820 show --instance 1", "--instance is given twice");
    // --serial names the adapter as --instance does: one of the two, once.
    row("serial empty", "lnc820 show --serial=", "--serial needs the adapter's serial");
    row("serial without value", "lnc820 show --serial", "--serial needs a value");
    // Order and form do not matter. Either option may come first, before or after the chip, as a
    // separate word or as =value.
    row("serial with instance", "--instance 1 lnc820 show --serial SIM-0001",
        "--instance and --serial both name the adapter: give one");
    row("serial with instance after it", "--serial=SIM-0001 lnc820 watch --instance=1",
        "--instance and --serial both name the adapter: give one");
    row("list with serial", "--list --serial SIM-0000", "--list stands alone");
    row("serial twice", "--serial SIM-0000 lnc820 show --serial=SIM-0001",
        "--serial is given twice");
    // plot works on a log, so neither way of naming an adapter is taken, with or without a chip.
    row("plot with a serial", "--serial SIM-0000 plot a.csv -o p.svg", "--serial is not for plot");
    row("plot of a chip with a serial", "lnc310 plot a.csv -o p.svg --serial=SIM-0000",
        "--serial is not for plot");
    // -h and --help are one option, so the two together are a repeat.
    row("help twice", "-h --help", "--help is given twice");
    // --version stands alone; --help takes a line that is right as far as it goes.
    row("version with junk", "--version junk", "--version stands alone");
    // -V is --version, and it stands alone as --version does.
    row("-V with a command", "-V lnc820 show", "--version stands alone");
    // With both --help and --version given, the line is refused outright; help is not printed.
    row("version with help", "--help --version", "--version stands alone");
    // --help before a wrong word still reports the first fault on the line instead of printing
    // help.
    row("help with junk", "--help junk", "unknown chip junk");
    row("-h with an unknown command", "lnc820 dump -h", "unknown command dump");
    row("help with a bad field", "lnc820 set FOO=1 --help", "lnc820 has no field FOO");
    row("help with an unknown option", "--help --colour", "unknown option --colour");
    // Short options match in their own case only. -H is not -h, unlike the names of chips,
    // commands and fields.
    row("short option in another case", "lnc820 show -H", "unknown option -H");
    // Blanks and control bytes inside a word; the message quotes them.
    QTest::newRow("count with blanks") << QStringList{"lnc820", "watch", "--count", " 2 "}
                                       << QStringLiteral("--count  2 : give the number");
    QTest::newRow("register value with a blank")
        << QStringList{"lnc820", "write", "SR1= 5"} << QStringLiteral("' 5' is not a number");
    // A control character puts the whole word in double quotes with C-style escapes, so the
    // message stays one line and sends no control byte to the terminal.
    QTest::newRow("newline in a chip")
        << QStringList{"lnc\n820", "show"} << QStringLiteral("unknown chip \"lnc\\n820\"");
    QTest::newRow("escape in a field")
        << QStringList{"lnc820", "set", "\x1b[2J=1"} << QStringLiteral("has no field \"\\x1b[2J\"");
    // The bell byte has no short escape here and shows as \x07. Esc shows as \x1b.
    QTest::newRow("escape in an option")
        << QStringList{"--\x1b]0;x\a"} << QStringLiteral("unknown option \"--\\x1b]0;x\\x07\"");
    // The quoted word sits inside the message's own single quotes.
    QTest::newRow("newline after a register value") << QStringList{"lnc820", "write", "SR1=5\n"}
                                                    << QStringLiteral("'\"5\\n\"' is not a number");
    QTest::newRow("newline after an interval")
        << QStringList{"lnc820", "watch", "--interval", "5s\n"}
        << QStringLiteral("--interval \"5s\\n\": give a time");
    QTest::newRow("carriage return in a command")
        << QStringList{"lnc820", "show\r"} << QStringLiteral("unknown command \"show\\r\"");
    // plot needs no chip and no adapter, but it needs one log and an -o.
    row("plot without a log", "plot -o p.svg", "plot needs a log");
    row("plot of two logs", "plot a.csv b.csv -o p.svg", "plot takes one log, not b.csv");
    row("plot without -o", "lnc820 plot a.csv", "plot needs -o FILE.svg or -o FILE.png");
    row("plot -o without a value", "plot a.csv -o", "-o needs a value");
    // The message names only the two picture endings, though plot also takes .vcd, as plotOptions
    // shows. The check goes by the name's ending alone.
    row("plot to jpeg", "plot a.csv -o p.jpg", "-o p.jpg: the picture's name ends in .svg or .png");
    row("plot to no extension", "plot a.csv --output=p", "-o p: the picture's name ends in");
    // An empty name between the commas is refused, and the whole --fields value is quoted.
    row("plot an empty field", "plot a.csv -o p.svg --fields OLF,,OTF", "--fields OLF,,OTF");
    // Field names are compared in any case, so olf repeats OLF. The repeat is named as it was
    // written.
    row("plot a field twice", "plot a.csv -o p.svg --fields OLF,OTF,olf",
        "--fields: olf is given twice: name each field once");
    row("plot with json", "plot a.csv -o p.svg --json", "--json is for show, set, write");
    row("plot with csv", "lnc310 plot a.csv -o p.svg --csv b.csv", "--csv is for watch");
    row("plot with an instance", "--instance 1 plot a.csv -o p.svg", "--instance is not for plot");
    row("-o for show", "lnc820 show -o p.svg", "-o is for plot");
    row("fields for watch", "lnc820 watch --fields OLF", "--fields is for plot");
    row("plot stopping on an error", "plot a.csv -o p.svg --stop-on-error",
        "--stop-on-error is for watch");
    row("list stopping on an error", "--list --stop-on-error", "--list stands alone");
    row("export without a log", "export -o p.vcd", "export needs a log");
    row("export without -o", "export a.csv", "export needs -o FILE.vcd");
    // export writes only a Value Change Dump, so a picture ending that plot would take is refused.
    row("export to a picture", "lnc310 export a.csv -o p.png",
        "-o p.png: export writes a Value Change Dump, FILE.vcd");
    row("export of two logs", "export a.csv b.csv -o p.vcd", "export takes one log, not b.csv");
    row("export with json", "export a.csv -o p.vcd --json", "--json is for show, set, write");
    row("export in UTC", "export a.csv -o p.vcd --utc", "--utc is for plot");
    // plot takes --utc only when -o is a picture. It is refused for a .vcd, and export never takes
    // it.
    row("plot a VCD in UTC", "plot a.csv -o p.vcd --utc", "--utc is for a picture");
    // --all and --fields both choose which fields to draw, so only one may be given.
    row("all and fields", "plot a.csv -o p.svg --all --fields OLF",
        "--all and --fields both pick the fields: give one");
    row("all for show", "lnc820 show --all", "--all is for plot and export");
    row("utc for watch", "lnc820 watch --utc", "--utc is for plot");
    // The hint shows the whole command line summary expects.
    row("summary without a log", "summary", "summary needs a log: lnc-reg summary LOG.csv");
    row("summary of two logs", "lnc820 summary a.csv b.csv", "summary takes one log, not b.csv");
    row("summary with -o", "summary a.csv -o s.txt", "-o is for plot and export");
    row("summary with fields", "summary a.csv --fields OLF", "--fields is for plot and export");
    // summary reads only a log, so it takes no adapter, even instance 0.
    row("summary with an instance", "--instance 0 summary a.csv", "--instance is not for summary");
    row("list with all", "--list --all", "--list stands alone");
}

void tst_LncRegArguments::badArgumentsAreRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const ParsedArguments parsed = parseArguments(arguments);
    // Every refusal is checked three ways: it holds the expected part, it is one line, and it
    // holds no control character, neither below 0x20 nor DEL.
    QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
    QVERIFY(!parsed.error.contains(QLatin1Char('\n')));
    for (const QChar c : parsed.error) {
        QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7F, qPrintable(parsed.error));
    }
}

namespace {

// What a parsed line asks for, in a few words.
QString summary(const Request &request) {
    // Help, version and list carry no chip, so they return before request.chip is read.
    switch (request.command) {
    case Command::Help:
        return QStringLiteral("help");
    case Command::Version:
        return QStringLiteral("version");
    case Command::List:
        return QStringLiteral("list");
    default:
        break;
    }
    // request.chip is read without a check, so only rows that name a chip can come here. The parts
    // come in a fixed order, whatever order the line gave them.
    QStringList parts{QLatin1String(request.chip->name)};
    if (request.instance) {
        parts << QStringLiteral("instance=%1").arg(*request.instance);
    }
    if (!request.serial.isEmpty()) {
        parts << QStringLiteral("serial=") + request.serial;
    }
    if (request.verbose) {
        parts << QStringLiteral("verbose");
    }
    if (request.command == Command::Watch) {
        // interval.count() is in milliseconds, so 2s shows as 2000 and a watch without --interval
        // as 100.
        parts << QStringLiteral("interval=%1").arg(request.interval.count());
        if (request.count) {
            parts << QStringLiteral("count=%1").arg(*request.count);
        }
        if (!request.csvFile.isEmpty()) {
            parts << QStringLiteral("csv=") + request.csvFile;
        }
        if (request.stopOnError) {
            parts << QStringLiteral("stop-on-error");
        }
    }
    // Each change shows as register index, mask and bits, the last two as two hex digits. The
    // index counts from 0, so SR3 with mask and bits 0x10 prints 2:10:10.
    for (const RegisterChange &c : request.changes) {
        parts << QStringLiteral("%1:%2:%3")
                     .arg(c.reg)
                     .arg(c.mask, 2, 16, QLatin1Char('0'))
                     .arg(c.bits, 2, 16, QLatin1Char('0'));
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

void tst_LncRegArguments::acceptedLines_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("summary");

    // The line is split at single blanks and serves as the row's name. No row may hold two blanks
    // side by side, which would give an empty word.
    const auto row = [](const char *line, const char *summary) {
        QTest::newRow(line) << QString::fromLatin1(line).split(QLatin1Char(' '))
                            << QString::fromLatin1(summary);
    };
    // Units and commands in any case, like chips and fields.
    row("LNC820 WATCH --interval 1MIN", "lnc820 interval=60000");
    // 0x10 is 16 reads. 5S is 5000 ms.
    row("lnc310 Watch --interval 5S --count 0x10", "lnc310 interval=5000 count=16");
    // 0B11 is 3, with the binary prefix in capitals.
    row("lnc710 watch --interval 250Ms --count 0B11", "lnc710 interval=250 count=3");
    row("--instance 0x7F lnc820 Show", "lnc820 instance=127");
    // Leading zeros are decimal, not octal: 007 is 7.
    row("--instance 007 lnc820 show", "lnc820 instance=7");
    // A serial is the adapter's own text, taken as it is written.
    row("--serial SIM-0003 lnc820 show", "lnc820 serial=SIM-0003");
    // A serial that looks like a number stays text, taken as written. The other options keep their
    // defaults: an interval of 100 ms.
    row("lnc310 watch --serial=sim-0x10 --count 2", "lnc310 serial=sim-0x10 interval=100 count=2");
    // --serial takes the next word as its value even when that word is "--", so it does not end
    // the options there. EN2 is SR2 bit 2, shown as 1:04:04.
    row("lnc710 set --serial -- EN2=1", "lnc710 serial=-- 1:04:04");
    // Field names and number prefixes match in any case. DCL=1 is SR3 bit 4, shown as 2:10:10.
    row("lnc820 SET dcl=0X1", "lnc820 2:10:10");
    // write sets a whole byte, so the mask is ff. 0B100101 is 0x25, and SR2 is index 1.
    row("lnc820 write SR2=0B100101", "lnc820 1:ff:25");
    // After "--", words are positional; "-" alone is a file name.
    row("lnc820 write -- SR3=0x4C", "lnc820 2:ff:4c");
    // "--" before the chip still lets the chip and the command be read, now as positional words.
    row("-- lnc820 show", "lnc820");
    // A lone "-" is taken as a file name, not as an option, whether it is a separate word or
    // follows "=".
    row("lnc820 watch --csv -", "lnc820 interval=100 csv=-");
    row("lnc820 watch --csv=-", "lnc820 interval=100 csv=-");
    // --stop-on-error takes no value, so the --count after it is read as an option of its own.
    row("lnc820 watch --stop-on-error --count 3", "lnc820 interval=100 count=3 stop-on-error");
    // The options every program of the bench tools takes: -V and --version,
    // -h and --help, and -v, which is --verbose (not the version).
    row("-V", "version");
    row("--version", "version");
    row("-h", "help");
    row("--help", "help");
    row("-v lnc820 show", "lnc820 verbose");
    // Options may come after the changes. 3:10:10 is SR4 with mask and bits 0x10.
    row("lnc310 set EN=1 --verbose", "lnc310 verbose 3:10:10");
    // Help for a line that is right as far as it goes.
    row("lnc820 show --help", "help");
    row("lnc820 --help", "help");
    row("lnc820 set -h", "help");
    row("--instance 3 -h", "help");
    row("lnc820 set DCL=1 --help", "help");
    row("--list --help", "help");
}

void tst_LncRegArguments::acceptedLines() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, summary);
    const ParsedArguments parsed = parseArguments(arguments);
    // A good line gives an empty error. Only then is the request summarised.
    QCOMPARE(parsed.error, QString());
    QCOMPARE(::summary(parsed.request), summary);
}

void tst_LncRegArguments::oneNumberGrammar_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<long>("value"); // -1: refused

    const auto row = [](const char *text, long value) {
        QTest::newRow(text) << QString::fromUtf8(text) << value;
    };
    row("0", 0);
    row("255", 255);
    // Leading zeros are decimal, so 007 is 7.
    row("007", 7);
    row("0x1f", 31);
    row("0X1F", 31);
    row("0b101", 5);
    row("0B1", 1);
    // This is one past the largest 32-bit int, so the row checks that parseNumber does not stop at
    // int.
    row("2147483648", 2147483648L);
    // Empty text is refused; it is not read as zero.
    row("", -1);
    row("+1", -1);
    row("-1", -1);
    // Nothing is trimmed: a blank or newline on either side refuses the whole text.
    row(" 1", -1);
    row("1 ", -1);
    row("1\n", -1);
    // A prefix without digits, a digit outside the base, a sign after the prefix or a blank inside
    // it are all refused.
    row("0x", -1);
    row("0b", -1);
    row("0b2", -1);
    row("0x-1", -1);
    row("0x 1", -1);
    // There is no exponent form and no digit separator.
    row("1e3", -1);
    row("1_000", -1);
    row("\u0663", -1); // an Arabic-Indic three
    // Twenty digits are more than a 64-bit long holds. Overflow is refused; it is not wrapped.
    row("99999999999999999999", -1);
}

void tst_LncRegArguments::oneNumberGrammar() {
    QFETCH(QString, text);
    QFETCH(long, value);
    // value_or(-1) turns a refusal into the -1 the rows use. No accepted text can give -1, because
    // signs are refused.
    const std::optional<long> parsed = parseNumber(text);
    QCOMPARE(parsed.value_or(-1), value);
}

void tst_LncRegArguments::controlBytesAreQuoted_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    // Text with no control character comes back as it is, blanks and quotes included, without
    // surrounding quotes.
    QTest::newRow("plain") << "SR1=0x4C"
                           << "SR1=0x4C";
    QTest::newRow("blanks and quotes stay") << "a \"b\" c"
                                            << "a \"b\" c";
    // One control character quotes the whole text. \n, \t and \r have short escapes, and the
    // others show as \x and two lower-case hex digits.
    QTest::newRow("newline") << "a\nb"
                             << "\"a\\nb\"";
    QTest::newRow("tab and return") << "\t\r"
                                    << "\"\\t\\r\"";
    QTest::newRow("escape sequence") << "\x1b[31mred"
                                     << "\"\\x1b[31mred\"";
    // Once the text is quoted, its own quote and backslash are escaped as well, so the quoted form
    // reads back without doubt.
    QTest::newRow("quote and backslash beside a control byte") << "\"\\\x01"
                                                               << "\"\\\"\\\\\\x01\"";
    QTest::newRow("delete") << "a\x7f"
                            << "\"a\\x7f\"";
    QTest::newRow("C1 control") << QString(QChar(0x9B)) << "\"\\x9b\"";
    QTest::newRow("line separator") << QString(QChar(0x2028)) << "\"\\u2028\"";
    // Letters beyond ASCII print as they are and are not quoted.
    QTest::newRow("letters beyond ASCII stay") << "Ä€"
                                               << "Ä€";
}

void tst_LncRegArguments::controlBytesAreQuoted() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(printable(text), shown);
}

void tst_LncRegArguments::completions_data() {
    QTest::addColumn<QStringList>("words"); // the last is the word completed
    QTest::addColumn<QString>("offered");

    // offered is the list joined with single blanks, so an empty string means nothing is offered.
    const auto row = [](const char *name, const QStringList &words, const char *offered) {
        QTest::newRow(name) << words << QString::fromLatin1(offered);
    };
    // An empty first word offers the chips, then the commands that need no chip.
    row("chips and the log commands", {""}, "lnc820 lnc310 lnc510 lnc710 plot export summary");
    row("chip begun", {"lnc3"}, "lnc310");
    row("chip begun in capitals", {"LNC8"}, "lnc820");
    row("chip after an option", {"--instance", "3", "lnc7"}, "lnc710");
    row("commands", {"lnc820", ""}, "show set write watch save load plot export summary");
    // plot offers --utc and export does not, matching the refusals of --utc elsewhere.
    row("options of plot", {"plot", "log.csv", "--"},
        "--help --verbose --output --fields --all --utc");
    row("options of export", {"lnc310", "export", "log.csv", "--"},
        "--help --verbose --output --fields --all");
    // summary takes --json, unlike plot and export.
    row("options of summary", {"summary", "log.csv", "--"}, "--help --verbose --json");
    // Once --fields is given, --all is not offered, just as the parser refuses the two together.
    row("no --all after --fields", {"plot", "log.csv", "--fields", "OLF", "--a"}, "");
    // Where a file name is due, the answer is kCompleteFiles alone.
    row("log of summary", {"summary", ""}, kCompleteFiles);
    row("log of export", {"lnc820", "export", ""}, kCompleteFiles);
    row("command begun", {"LNC820", "w"}, "write watch");
    // An unknown chip stops completion; no commands are offered.
    row("no command for an unknown chip", {"lnc999", ""}, "");
    // set offers the fields it takes: no index bit, no status flag.
    row("lnc310 set", {"lnc310", "set", ""},
        "ENT= MSEL= TTH= DCL= VSPEN= ISELH= ISELL= EN= VTOP= VBOT=");
    // Fields already given are dropped whatever their case, so dcl=1 removes DCL.
    row("lnc310 set, one field given", {"lnc310", "set", "dcl=1", "EN=0", ""},
        "ENT= MSEL= TTH= VSPEN= ISELH= ISELL= VTOP= VBOT=");
    // A prefix matches in any case, and the offers keep their canonical case.
    row("field begun", {"lnc710", "set", "is"}, "ISEL1= ISEL2=");
    // After FIELD= the two values are offered, with the field as it was typed.
    row("field value", {"lnc710", "set", "en1="}, "en1=0 en1=1");
    // A register value gets no offers.
    row("register value", {"lnc710", "write", "SR1="}, "");
    row("lnc710 write", {"lnc710", "write", ""}, "SR1= SR2=");
    // Registers already given are not offered again, so SR1 is left out.
    row("register begun", {"lnc820", "write", "SR1=5", "sr"}, "SR2= SR3= SR4= SR5= SR6= SR7= SR8=");
    row("show takes nothing", {"lnc820", "show", ""}, "");
    row("options of watch", {"lnc820", "watch", "--"},
        "--instance --serial --help --verbose --json --interval --count --csv --stop-on-error");
    // A lone "-" is completed as a long option, just as "--" is.
    row("options of show", {"lnc820", "show", "-"}, "--instance --serial --help --verbose --json");
    row("options on an empty line", {"--"},
        "--list --version --instance --serial --help --verbose");
    // The adapter is named once: by its instance or by its serial.
    row("no serial after an instance", {"--instance", "2", "lnc820", "show", "--"},
        "--help --verbose --json");
    row("no instance after a serial", {"--serial=SIM-0002", "lnc820", "show", "--"},
        "--help --verbose --json");
    // The serial is the adapter's own text, so nothing is offered for it.
    row("serial value", {"lnc820", "show", "--serial", ""}, "");
    row("chip after a serial", {"--serial", "SIM", ""},
        "lnc820 lnc310 lnc510 lnc710 plot export summary");
    // --count and --interval were given already, so --c matches only --csv.
    row("an option given is not offered again",
        {"lnc820", "watch", "--count", "2", "--interval=1s", "--c"}, "--csv");
    row("csv file", {"lnc820", "watch", "--csv", ""}, kCompleteFiles);
    // "--csv=" with a prefix in the same word still asks for a file name.
    row("csv file in one word", {"lnc820", "watch", "--csv=lo"}, kCompleteFiles);
    row("interval value", {"lnc820", "watch", "--interval", ""}, "");
    // After "--" a word that starts with "-" is not completed as an option.
    row("after --, no options", {"lnc820", "set", "--", "-"}, "");
    row("after --, fields", {"lnc710", "set", "--", "LLC"}, "LLC1= LLC2=");
}

void tst_LncRegArguments::completions() {
    QFETCH(QStringList, words);
    QFETCH(QString, offered);
    QCOMPARE(::completions(words).join(QLatin1Char(' ')), offered);
    // The program's side: the hidden option passes every word through.
    const ParsedArguments parsed = parseArguments(QStringList{"--complete"} + words);
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.request.command, Command::Complete);
    // The words come back unchanged, the empty last word included, so completion sees what the
    // shell gave.
    QCOMPARE(parsed.request.words, words);
}

// The completion's options and the parser's are the same: every option the
// help lists is offered somewhere, and every option offered is taken.
void tst_LncRegArguments::completionOffersEveryOptionOfTheHelp() {
    QStringList offered;
    // One line for each context whose options differ: no chip, show, watch, set after a change,
    // and the three log commands.
    for (const QStringList &line :
         {QStringList{"--"}, QStringList{"lnc820", "show", "--"},
          QStringList{"lnc820", "watch", "--"}, QStringList{"lnc820", "set", "DCL=1", "--"},
          QStringList{"plot", "log.csv", "--"}, QStringList{"export", "log.csv", "--"},
          QStringList{"summary", "log.csv", "--"}}) {
        for (const QString &option : ::completions(line)) {
            offered << option;
            // The last, partial word is replaced by the option. An option that needs a value gets
            // one that passes its own checks.
            QStringList words = line.mid(0, line.size() - 1);
            words << option;
            if (option == QLatin1String("--instance") || option == QLatin1String("--count")) {
                words << QStringLiteral("1");
            } else if (option == QLatin1String("--interval")) {
                words << QStringLiteral("1s");
            } else if (option == QLatin1String("--serial")) {
                words << QStringLiteral("SIM-0000");
            } else if (option == QLatin1String("--csv")) {
                words << QStringLiteral("log.csv");
            }
            const QString error = parseArguments(words).error;
            // Other refusals may still come, since an option may not fit this line. Only "unknown
            // option" would mean the parser lacks it.
            QVERIFY2(!error.contains(QLatin1String("unknown option")), qPrintable(error));
        }
    }
    // Every long option in the help text, two dashes then a lowercase letter and more, must have
    // been offered in at least one of the lines above.
    static const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*"));
    for (const auto &match : option.globalMatch(usageText())) {
        QVERIFY2(offered.contains(match.captured()), qPrintable(match.captured()));
    }
}

void tst_LncRegArguments::changesComeFromTheToolTables_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("changes"); // reg:mask:bits per change

    // Fields give one-bit masks. DCL is SR3 bit 4, giving 2:10:10. EN2=0 is SR8 bit 4 with bits
    // 00. VBOT=0x1 is SR4 bit 0.
    QTest::newRow("lnc820 fields of both channels")
        << QStringList{"lnc820", "set", "dcl=1", "EN2=0", "VBOT=0x1"} << "2:10:10 7:10:00 3:01:01";
    // The flags clear: the chip keeps its own whatever is written.
    QTest::newRow("lnc820 write with both channels' fault flags clear")
        << QStringList{"lnc820", "write", "SR1=0x00", "SR5=0x80"} << "0:ff:00 4:ff:80";
    // A field of SR2 gives index 1; ISEL2 is bit 6, shown as 40.
    QTest::newRow("lnc710 edits SR2") << QStringList{"lnc710", "set", "ISEL2=1"} << "1:40:40";
    // EN1 is SR1 bit 1, and 0b1 is read by the same grammar as any number.
    QTest::newRow("lnc510 edits SR1") << QStringList{"lnc510", "set", "EN1=0b1"} << "0:02:02";
    // The changes keep the order of the line, not register order. sr8=236 is 0xEC, and 0b00100101
    // is 0x25.
    QTest::newRow("write keeps the value as given")
        << QStringList{"lnc820", "write", "SR3=0x4C", "sr8=236", "SR2=0b00100101"}
        << "2:ff:4c 7:ff:ec 1:ff:25";
    // Options may come between the chip, the command and the changes.
    QTest::newRow("options anywhere")
        << QStringList{"lnc310", "--json", "write", "--instance=7", "SR4=0x61"} << "3:ff:61";
    QTest::newRow("lnc710 write of both registers, OTF and OLF2 clear")
        << QStringList{"lnc710", "write", "SR2=0xFC", "SR1=0x7E"} << "1:ff:fc 0:ff:7e";
}

void tst_LncRegArguments::changesComeFromTheToolTables() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, changes);
    const ParsedArguments parsed = parseArguments(arguments);
    QCOMPARE(parsed.error, QString());
    QStringList got;
    for (const RegisterChange &c : parsed.request.changes) {
        got << QStringLiteral("%1:%2:%3")
                   .arg(c.reg)
                   .arg(c.mask, 2, 16, QLatin1Char('0'))
                   .arg(c.bits, 2, 16, QLatin1Char('0'));
    }
    QCOMPARE(got.join(QLatin1Char(' ')), changes);
}

void tst_LncRegArguments::verboseAndDryRunOptions() {
    // -v before the chip is verbose, and --dry-run after the changes still counts.
    ParsedArguments parsed = parseArguments({"-v", "lnc820", "set", "DCL=1", "--dry-run"});
    QCOMPARE(parsed.error, QString());
    QVERIFY(parsed.request.verbose);
    QVERIFY(parsed.request.dryRun);

    // Without --dry-run, dryRun stays false, and --verbose is the long form of -v.
    parsed = parseArguments({"lnc310", "watch", "--verbose", "--json"});
    QCOMPARE(parsed.error, QString());
    QVERIFY(parsed.request.verbose);
    QVERIFY(parsed.request.json);
    QVERIFY(!parsed.request.dryRun);

    // "-" is kept as the preset's file name for load, and --dry-run and --json are both taken.
    parsed = parseArguments({"lnc710", "load", "-", "--dry-run", "--json"});
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.request.command, Command::Load);
    QCOMPARE(parsed.request.presetFile, QStringLiteral("-"));
    QVERIFY(parsed.request.dryRun);

    // Neither -v nor --verbose leaves verbose off.
    parsed = parseArguments({"lnc820", "save", "bench.json"});
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.request.command, Command::Save);
    QCOMPARE(parsed.request.presetFile, QStringLiteral("bench.json"));
    QVERIFY(!parsed.request.verbose);
}

void tst_LncRegArguments::badPresetsAreRefused_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QByteArray>("preset");
    QTest::addColumn<QString>("error"); // a part of the one-line message

    const auto row = [](const char *name, const char *chip, const char *preset, const char *error) {
        QTest::newRow(name) << QString::fromLatin1(chip) << QByteArray(preset)
                            << QString::fromLatin1(error);
    };
    // A preset's chip must be the chip given, or one with the same register map. The message names
    // the command that would load it.
    row("another chip", "lnc820", R"({"format": 1, "chip": "lnc310", "fields": {"DCL": 1}})",
        "p.json is a preset for lnc310, not lnc820: load it with 'lnc-reg lnc310 load'");
    // A missing chip key is named as no chip.
    row("no chip", "lnc820", R"({"format": 1, "fields": {"DCL": 1}})",
        "p.json is a preset for no chip, not lnc820");
    row("status flag", "lnc820", R"({"format": 1, "chip": "lnc820", "fields": {"OTF": 0}})",
        "p.json: OTF is a status flag the chip sets; it cannot be written");
    row("channel-2 status flag", "lnc710",
        R"({"format": 1, "chip": "lnc710", "fields": {"EN2": 1, "OLF2": 0}})",
        "p.json: OLF2 is a status flag the chip sets");
    // Fields in a preset are checked by the same rules as set, with the file's name in front.
    row("index bit", "lnc310", R"({"format": 1, "chip": "lnc310", "fields": {"SR2L": 1}})",
        "p.json: SR2L cannot be set on lnc310, its window does not edit it");
    row("field the Rev.A window does not edit", "lnc510",
        R"({"format": 1, "chip": "lnc510", "fields": {"ISEL2": 1}})",
        "p.json: ISEL2 cannot be set on lnc510");
    row("unknown field", "lnc820", R"({"format": 1, "chip": "lnc820", "fields": {"FOO": 1}})",
        "p.json: lnc820 has no field FOO");
    row("field with an equals sign", "lnc820",
        R"({"format": 1, "chip": "lnc820", "fields": {"DCL=1": 1}})",
        "p.json: lnc820 has no field \"DCL=1\"");
    // Only the numbers 0 and 1 count as one bit. A fraction, a string and true are refused, each
    // shown as JSON writes it.
    row("two-bit value", "lnc820", R"({"format": 1, "chip": "lnc820", "fields": {"DCL": 2}})",
        "p.json: DCL is one bit: give 0 or 1, not 2");
    row("fraction", "lnc820", R"({"format": 1, "chip": "lnc820", "fields": {"DCL": 0.5}})",
        "p.json: DCL is one bit: give 0 or 1, not 0.5");
    row("text value", "lnc820", R"({"format": 1, "chip": "lnc820", "fields": {"DCL": "1"}})",
        "p.json: DCL is one bit: give 0 or 1, not \"1\"");
    row("true", "lnc820", R"({"format": 1, "chip": "lnc820", "fields": {"DCL": true}})",
        "p.json: DCL is one bit: give 0 or 1, not true");
    // dcl and DCL are one field, since fields match in any case.
    row("field twice", "lnc820",
        R"({"format": 1, "chip": "lnc820", "fields": {"DCL": 1, "dcl": 0}})",
        "p.json: DCL is given twice");
    // A blank before the colon does not hide a repeat.
    row("same field twice", "lnc820",
        R"({"format": 1, "chip": "lnc820", "fields": {"DCL": 1, "EN": 1, "DCL" : 0}})",
        "p.json: DCL is given twice");
    // The JSON reader keeps the last of keys that repeat: every repeat is
    // found in the text itself, after its escapes are undone.
    row("field twice, once with escapes", "lnc820",
        R"({"format": 1, "chip": "lnc820", "fields": {"EN": 1, "E\u004E": 0}})",
        "p.json: EN is given twice: give each field once");
    // Two keys spelt with the same escape still repeat. Each undoes to EN.
    row("field twice, the same escapes", "lnc820",
        R"({"format": 1, "chip": "lnc820", "fields": {"E\u004e": 1, "E\u004E": 1}})",
        "p.json: EN is given twice");
    // A repeat of a top key names the keys a preset has.
    row("two fields objects", "lnc820",
        R"({"format": 1, "chip": "lnc820", "fields": {"EN": 1}, "fields": {"DCL": 1}})",
        "p.json: \"fields\" is given twice: a preset gives format, chip and fields once each");
    // The escaped key undoes to chip, so it repeats the first chip key although its text differs.
    row("two chip keys", "lnc820",
        R"({"format": 1, "chip": "lnc310", "fields": {"EN": 1}, "c\u0068ip": "lnc820"})",
        "p.json: \"chip\" is given twice");
    row("two formats", "lnc820",
        R"({"format": 2, "format": 1, "chip": "lnc820", "fields": {"EN": 1}})",
        "p.json: \"format\" is given twice");
    // A repeat deeper in the fields is named with its path, joined with dots.
    row("a key twice deeper down", "lnc820",
        R"({"format": 1, "chip": "lnc820", "fields": {"EN": {"v": 1, "v": 0}}})",
        "p.json: \"v\" is given twice in one object (in fields.EN): give each key once");
    // An empty fields object is refused, so a preset always changes at least one field.
    row("no fields", "lnc820", R"({"format": 1, "chip": "lnc820", "fields": {}})",
        "p.json: \"fields\" names no field");
    // An array, a list of names and a missing key all get the one message, which shows the shape
    // fields must have.
    row("fields not an object", "lnc820", R"({"format": 1, "chip": "lnc820", "fields": [1]})",
        "p.json: \"fields\" must be an object of fields, \"fields\": {\"NAME\": 0 or 1, ...}");
    row("fields a list of names", "lnc820",
        R"({"format": 1, "chip": "lnc820", "fields": ["EN", "DCL"]})",
        "p.json: \"fields\" must be an object");
    row("no fields key", "lnc820", R"({"format": 1, "chip": "lnc820"})",
        "p.json: \"fields\" must be an object");
    // Only format 1 is read, and a missing format is refused in the same words.
    row("format 2", "lnc820", R"({"format": 2, "chip": "lnc820", "fields": {"DCL": 1}})",
        "p.json: a preset of format 1 is needed");
    row("no format", "lnc820", R"({"chip": "lnc820", "fields": {"DCL": 1}})",
        "p.json: a preset of format 1 is needed");
    // A misspelt top key is refused even beside a good fields object, and the message names the
    // keys a preset may have.
    row("unknown key", "lnc820",
        R"({"format": 1, "chip": "lnc820", "field": {"DCL": 1}, "fields": {"EN": 1}})",
        "p.json: unknown key \"field\"; a preset has format, chip and fields, and may have a "
        "comment");
    // Line and column count from 1. The text is 32 characters long, so the fault is at column 33,
    // just past its end.
    row("bad JSON", "lnc820", R"({"format": 1, "chip": "lnc820", )",
        "p.json is not a preset: bad JSON at line 1, column 33 (unterminated object)");
    // Where an editor shows the fault: lines and columns from 1, the column
    // in characters, not bytes.
    row("a comma missing at the end of a line", "lnc820",
        "{\n    \"format\": 1,\n    \"chip\": \"lnc820\"\n    \"fields\": {\"EN\": 1}\n}\n",
        "p.json is not a preset: bad JSON at line 4, column 6 (unterminated object)");
    // The literal is split so that the \xBC escape does not take the next f as one more hex digit.
    // Each accented letter is two bytes but one column, because columns are counted in characters.
    row("a fault after letters of two bytes", "lnc820",
        "{\"comment\": \"Pr\xC3\xBC"
        "fplatz \xC3\xA4\", \"format\": 1,}",
        "p.json is not a preset: bad JSON at line 1, column 41 (object is missing after a comma)");
    // Empty text is bad JSON at the very first column.
    row("empty file", "lnc820", "", "p.json is not a preset: bad JSON at line 1, column 1");
    // comment may hold any string and is otherwise passed over. It must be a string, given once.
    row("a comment that is not text", "lnc820",
        R"({"format": 1, "chip": "lnc820", "comment": 3, "fields": {"EN": 1}})",
        "p.json: \"comment\" is free text: give it as a string");
    row("two comments", "lnc820",
        R"({"comment": "a", "format": 1, "chip": "lnc820", "comment": "b", "fields": {"EN": 1}})",
        "p.json: \"comment\" is given twice: a preset gives format, chip and fields once each, "
        "and a comment at most once");
    // Inside fields, "comment" is only a field name the chip lacks.
    row("a comment among the fields", "lnc820",
        R"({"format": 1, "chip": "lnc820", "fields": {"EN": 1, "comment": 1}})",
        "p.json: lnc820 has no field comment");
    // A refusal names the first wrong field as the file gives them, not in
    // the reader's sorted order.
    row("the first of two unknown fields", "lnc820",
        R"({"format": 1, "chip": "lnc820", "fields": {"ZZ": 1, "AA": 1}})",
        "p.json: lnc820 has no field ZZ");
    // lnc510 and lnc710 share one register map; lnc310 and lnc820 do not.
    row("lnc820 preset on lnc310", "lnc310",
        R"({"format": 1, "chip": "lnc820", "fields": {"DCL": 1}})",
        "p.json is a preset for lnc820, not lnc310: load it with 'lnc-reg lnc820 load'");
    // A preset of the other chip with this register map loads only when every field in it is one
    // this chip lets a user set. The first field that fails is named with its register and bit,
    // and both ways out are given.
    row("lnc710 field lnc510 does not edit", "lnc510",
        R"({"format": 1, "chip": "lnc710", "fields": {"DCL": 1, "VSEL2": 1, "EN2": 1}})",
        "p.json is a preset for lnc710, and its field VSEL2 (SR2 bit 3) is not one lnc510 lets a "
        "user set: load it with 'lnc-reg lnc710 load', or take VSEL2 out of it");
    // A preset is also checked against the chip it names: ISEL2 is refused under that chip's own
    // rules before anything is loaded.
    row("lnc510 preset with a field lnc510 does not edit", "lnc710",
        R"({"format": 1, "chip": "lnc510", "fields": {"EN1": 1, "ISEL2": 1}})",
        "p.json: ISEL2 cannot be set on lnc510");
    row("lnc510 preset with a status flag", "lnc710",
        R"({"format": 1, "chip": "lnc510", "fields": {"OLF1": 0}})",
        "p.json: OLF1 is a status flag the chip sets");
    row("lnc510 preset with an unknown field", "lnc710",
        R"({"format": 1, "chip": "lnc510", "fields": {"EN3": 1}})",
        "p.json: lnc510 has no field EN3");
    // JSON that is not an object at the top is refused before any key is read.
    row("an array", "lnc820", "[1, 2]", "p.json is not a preset: it holds no JSON object");
}

// Every field is checked, and the whole file, before anything is sent.
void tst_LncRegArguments::badPresetsAreRefused() {
    QFETCH(QString, chip);
    QFETCH(QByteArray, preset);
    QFETCH(QString, error);
    std::vector<RegisterChange> changes;
    // findChip is dereferenced without a check, so every row names a known chip.
    const QString got = parsePreset(*findChip(chip), QStringLiteral("p.json"), preset, changes);
    QVERIFY2(got.contains(error), qPrintable(got));
    QVERIFY(!got.contains(QLatin1Char('\n')));
    // A refused preset leaves no change behind, even when fields before the fault were good.
    QVERIFY(changes.empty());
}

void tst_LncRegArguments::presetHoldsTheEditableFieldsAndLoadsBack_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<Bytes>("registers");
    QTest::addColumn<QString>("fields"); // NAME=value, in the preset's (sorted) order

    // The bytes hold flags and index bits as well. The preset must leave them out and list only
    // the editable fields.
    QTest::newRow("lnc310 with faults") << "lnc310" << Bytes{0x1A, 0x28, 0x58, 0x72}
                                        << "DCL=1 EN=1 ENT=0 ISELH=0 ISELL=0 MSEL=1 TTH=0 VBOT=0 "
                                           "VSPEN=1 VTOP=1";
    QTest::newRow("lnc710") << "lnc710" << Bytes{0x43, 0x91}
                            << "DCL=1 EN1=1 EN2=0 ENT1=0 ENT2=0 ISEL1=0 ISEL2=0 LLC1=0 LLC2=1 "
                               "VSEL1=0 VSEL2=0";
}

// save writes the fields set may change, and no others; load reads them
// back as the changes set would make.
void tst_LncRegArguments::presetHoldsTheEditableFieldsAndLoadsBack() {
    QFETCH(QString, chip);
    QFETCH(Bytes, registers);
    QFETCH(QString, fields);
    const NamedChip &named = *findChip(chip);
    // presetJson writes the fields set may change. The Qt reader gives them back sorted, as the
    // row lists them.
    const QByteArray preset = presetJson(named, registers);
    const QJsonObject object = QJsonDocument::fromJson(preset).object();
    QCOMPARE(object.value(QStringLiteral("format")).toInt(), 1);
    QCOMPARE(object.value(QStringLiteral("chip")).toString(), chip);
    QStringList saved;
    const QJsonObject savedFields = object.value(QStringLiteral("fields")).toObject();
    for (auto it = savedFields.begin(); it != savedFields.end(); ++it) {
        saved << QStringLiteral("%1=%2").arg(it.key()).arg(it.value().toInt());
    }
    QCOMPARE(saved.join(QLatin1Char(' ')), fields);

    std::vector<RegisterChange> changes;
    QCOMPARE(parsePreset(named, QStringLiteral("p.json"), preset, changes), QString());
    // One change per saved field, no more.
    QCOMPARE(changes.size(), static_cast<size_t>(savedFields.size()));
    // Applied to registers that are all zero, the changes give back the
    // editable bits of the registers saved.
    Bytes loaded(registers.size(), 0);
    for (const RegisterChange &c : changes) {
        // Each change from a preset covers exactly one bit.
        QCOMPARE(qPopulationCount(c.mask), 1);
        // The register index counts from 0, matching the place of its byte in registers.
        loaded[static_cast<size_t>(c.reg)] |= c.bits;
    }
    for (size_t k = 0; k < registers.size(); ++k) {
        // ORing each change onto zero bytes rebuilds only the editable bits. editableMask keeps
        // the same bits of the saved bytes for the comparison.
        QCOMPARE(loaded[k], registers[k] & editableMask(named.tool, static_cast<int>(k)));
    }
}

void tst_LncRegArguments::presetFilesAreBounded() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray text;

    const QString exact = dir.filePath(QStringLiteral("exact.json"));
    QFile file(exact);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A file of exactly kMaxPresetBytes is read whole, with no error.
    QCOMPARE(file.write(QByteArray(kMaxPresetBytes, ' ')), kMaxPresetBytes);
    file.close();
    QCOMPARE(readPreset(exact, text), QString());
    QCOMPARE(text.size(), kMaxPresetBytes);

    // One byte more than the bound is refused, and the message says so.
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(" "), 1);
    file.close();
    QString error = readPreset(exact, text);
    QVERIFY2(error.startsWith(exact + QStringLiteral(" is larger than 1 MiB")), qPrintable(error));

    // An endless file is refused after the bound, not read to its end: a
    // FIFO fed without end.
    const QString endless = dir.filePath(QStringLiteral("endless.json"));
    QCOMPARE(::mkfifo(qPrintable(endless), 0600), 0);
    {
        // The writer lives only for this block, so it stops once readPreset has returned.
        FifoWriter zeros(endless, QByteArray(4096, '\0'), FifoWriter::Mode::Endless);
        error = readPreset(endless, text);
    }
    QVERIFY2(error.startsWith(endless + QStringLiteral(" is larger than 1 MiB")),
             qPrintable(error));

    // A device is refused before it is read: a node of /dev/zero's device.
    const QString zero = dir.filePath(QStringLiteral("zero"));
    // Where a device node cannot be made, this check is passed over without failing.
    if (::mknod(qPrintable(zero), S_IFCHR | 0666, makedev(1, 5)) == 0) {
        error = readPreset(zero, text);
        QCOMPARE(error, QStringLiteral("cannot read the preset %1: it is a device, not a regular "
                                       "file or a pipe")
                            .arg(zero));
    }

    // A missing file is refused with its name in the message.
    error = readPreset(dir.filePath(QStringLiteral("missing.json")), text);
    QVERIFY2(error.startsWith(QStringLiteral("cannot read the preset ")) &&
                 error.contains(QLatin1String("missing.json")),
             qPrintable(error));
    // A directory is refused by its kind, as a device is.
    error = readPreset(dir.path(), text);
    QVERIFY2(error.contains(QLatin1String("it is a directory")), qPrintable(error));
}

// save writes a file a person reads and edits: the fields as the registers
// hold them, SR1 first and each register from bit 7 down, channel 1 before
// channel 2, not in the JSON writer's alphabetical order.
void tst_LncRegArguments::presetListsFieldsInRegisterOrder() {
    // 0x46 under SR1 sets bits 6, 2 and 1, which are DCL, VSEL1 and EN1, in the listed order from
    // bit 7 down. The 0x80 of SR2 adds no field, since this chip edits none there.
    const QByteArray lnc510 = presetJson(*findChip(u"lnc510"), Bytes{0x46, 0x80});
    QCOMPARE(lnc510, QByteArray("{\n"
                                "    \"format\": 1,\n"
                                "    \"chip\": \"lnc510\",\n"
                                "    \"fields\": {\n"
                                "        \"DCL\": 1,\n"
                                "        \"ISEL1\": 0,\n"
                                "        \"ENT1\": 0,\n"
                                "        \"LLC1\": 0,\n"
                                "        \"VSEL1\": 1,\n"
                                "        \"EN1\": 1\n"
                                "    }\n"
                                "}\n"));

    // All-zero bytes still list every editable field, each at 0.
    const QByteArray lnc820 = presetJson(*findChip(u"lnc820"), Bytes(8, 0));
    QVERIFY(!QJsonDocument::fromJson(lnc820).isNull());
    // Channel 2's names are channel 1's with a 2 added, in the same order after them.
    const QStringList channel1{"ENT",   "MSEL",  "TTH", "DCL",  "VSPEN", "ISELR",
                               "ISELH", "ISELL", "EN",  "VTOP", "VBOT"};
    QStringList both = channel1;
    for (const QString &field : channel1) {
        both << field + QLatin1Char('2');
    }
    QCOMPARE(keysInOrder(lnc820, {QStringLiteral("fields")}), both);
    QCOMPARE(keysInOrder(lnc820, {}), (QStringList{"format", "chip", "fields"}));
}

void tst_LncRegArguments::presetLoadsOnAChipOfTheSameRegisterMap_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QByteArray>("preset");
    QTest::addColumn<QString>("changes"); // NAME=value, as the file gives them

    // A preset written for one of the two chips, loaded on the other, gives the same changes in
    // file order.
    QTest::newRow("an lnc510 preset on lnc710")
        << "lnc710" << presetJson(*findChip(u"lnc510"), Bytes{0x46, 0x80})
        << "DCL=1 ISEL1=0 ENT1=0 LLC1=0 VSEL1=1 EN1=1";
    QTest::newRow("an lnc710 preset of SR1 fields on lnc510")
        << "lnc510"
        << QByteArray(R"({"format": 1, "chip": "lnc710", "fields": {"EN1": 1, "DCL": 0}})")
        << "EN1=1 DCL=0";
    // The quotes, colon and braces of the comment stay inside its string, and the chip's name
    // matches in any case.
    QTest::newRow("a comment, and the chip in capitals")
        << "lnc710" << QByteArray(R"({"comment": "bench 3: \"Rev.A\" settings, {not JSON}",
                          "format": 1, "chip": "LNC510", "fields": {"LLC1": 1}})")
        << "LLC1=1";
    // The comment may come last and be empty.
    QTest::newRow("its own chip, with a comment")
        << "lnc820" << QByteArray(R"({"format": 1, "chip": "lnc820", "fields": {"EN2": 1, "DCL": 1},
                          "comment": ""})")
        << "EN2=1 DCL=1";
}

// lnc510 and lnc710 are built from one register map: a preset of one loads
// on the other when every field in it is one both let a user set, at the
// same bit. The comment is passed over.
void tst_LncRegArguments::presetLoadsOnAChipOfTheSameRegisterMap() {
    QFETCH(QString, chip);
    QFETCH(QByteArray, preset);
    QFETCH(QString, changes);
    std::vector<RegisterChange> parsed;
    QCOMPARE(parsePreset(*findChip(chip), QStringLiteral("p.json"), preset, parsed), QString());
    QStringList got;
    for (const RegisterChange &change : parsed) {
        RegisterChange asSet;
        // Each change must equal what set would make for the same field on the target chip: the
        // same register and the same mask.
        QCOMPARE(parseFieldChange(*findChip(chip),
                                  change.name + QStringLiteral("=%1").arg(change.bits != 0 ? 1 : 0),
                                  asSet),
                 QString());
        QCOMPARE(change.reg, asSet.reg);
        QCOMPARE(change.mask, asSet.mask);
        // bits is reduced to 0 or 1 for the list of names.
        got << QStringLiteral("%1=%2").arg(change.name).arg(change.bits != 0 ? 1 : 0);
    }
    QCOMPARE(got.join(QLatin1Char(' ')), changes);
}

void tst_LncRegArguments::watchOptions() {
    using namespace std::chrono_literals;
    ParsedArguments parsed = parseArguments(
        {"--instance", "3", "lnc820", "watch", "--interval", "2s", "--count=5", "--csv", "a.csv"});
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.request.command, Command::Watch);
    // The instance is kept as a byte.
    QCOMPARE(parsed.request.instance, std::optional<uint8_t>(3));
    QCOMPARE(parsed.request.interval, 2000ms);
    QCOMPARE(parsed.request.count, std::optional<long>(5));
    QCOMPARE(parsed.request.csvFile, QStringLiteral("a.csv"));

    // Without options, watch reads every 100 ms, with no end and no instance named.
    parsed = parseArguments({"lnc310", "watch"});
    QCOMPARE(parsed.request.interval, 100ms);
    QVERIFY(!parsed.request.count);
    QVERIFY(!parsed.request.instance);

    QCOMPARE(parseInterval(QStringLiteral("1ms")), std::optional(1ms));
    // A bare number is milliseconds.
    QCOMPARE(parseInterval(QStringLiteral("250")), std::optional(250ms));
    QCOMPARE(parseInterval(QStringLiteral("2min")), std::optional(120'000ms));
    // h is not a unit, even for exactly one day.
    QCOMPARE(parseInterval(QStringLiteral("24h")), std::nullopt);
    // One day is the longest interval, in each unit that can express it.
    QCOMPARE(parseInterval(QStringLiteral("1440min")),
             std::optional<std::chrono::milliseconds>(24h));
    QCOMPARE(parseInterval(QStringLiteral("86400s")),
             std::optional<std::chrono::milliseconds>(24h));
    QCOMPARE(parseInterval(QStringLiteral("86400000")),
             std::optional<std::chrono::milliseconds>(24h));
}

void tst_LncRegArguments::plotOptions() {
    // plot needs no chip: chip stays null, and the ending of -o is matched in any case.
    ParsedArguments parsed =
        parseArguments({"plot", "night.csv", "-o", "night.SVG", "--fields", "olf,OTF"});
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.request.command, Command::Plot);
    QVERIFY(parsed.request.chip == nullptr);
    QCOMPARE(parsed.request.logFile, QStringLiteral("night.csv"));
    QCOMPARE(parsed.request.outputFile, QStringLiteral("night.SVG"));
    // The field names are kept as written; case is not folded here.
    QCOMPARE(parsed.request.fields, (QStringList{"olf", "OTF"}));

    // A chip may be given, and the log may follow the options.
    parsed = parseArguments({"LNC510", "plot", "--output=p.png", "night.csv"});
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.request.command, Command::Plot);
    QCOMPARE(QLatin1String(parsed.request.chip->name), QLatin1String("lnc510"));
    QCOMPARE(parsed.request.outputFile, QStringLiteral("p.png"));
    QVERIFY(parsed.request.fields.isEmpty());
    QVERIFY(!parsed.request.all && !parsed.request.utc);

    parsed = parseArguments({"plot", "night.csv", "-o", "p.svg", "--all", "--utc"});
    QCOMPARE(parsed.error, QString());
    QVERIFY(parsed.request.all && parsed.request.utc);
    // A waveform from plot, as export writes it.
    parsed = parseArguments({"plot", "night.csv", "-o", "p.vcd", "--all"});
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.request.command, Command::Plot);
    QCOMPARE(parsed.request.outputFile, QStringLiteral("p.vcd"));

    // The command matches in any case, as does .VCD.
    parsed = parseArguments({"Export", "night.csv", "-o", "n.VCD", "--fields", "OLF"});
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.request.command, Command::Export);
    QVERIFY(parsed.request.chip == nullptr);
    QCOMPARE(parsed.request.logFile, QStringLiteral("night.csv"));
    QCOMPARE(parsed.request.outputFile, QStringLiteral("n.VCD"));
    QCOMPARE(parsed.request.fields, QStringList{"OLF"});
    parsed = parseArguments({"lnc820", "export", "night.csv", "-o", "n.vcd", "--all"});
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.request.command, Command::Export);
    QCOMPARE(QLatin1String(parsed.request.chip->name), QLatin1String("lnc820"));
    QVERIFY(parsed.request.all);

    // summary takes --json; without it, json stays false.
    parsed = parseArguments({"summary", "night.csv", "--json"});
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.request.command, Command::Summary);
    QCOMPARE(parsed.request.logFile, QStringLiteral("night.csv"));
    QVERIFY(parsed.request.json);
    parsed = parseArguments({"lnc310", "SUMMARY", "night.csv"});
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.request.command, Command::Summary);
    QVERIFY(!parsed.request.json);
}

void tst_LncRegArguments::changedBits_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<Bytes>("before");
    QTest::addColumn<Bytes>("after");
    QTest::addColumn<QString>("changes");

    QTest::newRow("nothing changed")
        << "lnc310" << Bytes{0x02, 0x20, 0x48, 0x60} << Bytes{0x02, 0x20, 0x48, 0x60} << "";
    // 0x02 to 0x1A raises bits 4 and 3 of SR1, OTF and CABF. 0x20 to 0x21 raises bit 0 of SR2,
    // SP21. The changes come from SR1 bit 7 down.
    QTest::newRow("fault flags rise, bit 7 of SR1 first")
        << "lnc310" << Bytes{0x02, 0x20, 0x48, 0x60} << Bytes{0x1A, 0x21, 0x48, 0x60}
        << "OTF=1 CABF=1 SP21=1";
    // 0x48 to 0x4C sets bit 2 of SR3, a bit no field names, so it is shown by register and bit.
    QTest::newRow("a bit without a field name")
        << "lnc310" << Bytes{0x02, 0x20, 0x48, 0x60} << Bytes{0x02, 0x20, 0x4C, 0x60} << "SR3.2=1";
    // SR5 goes from 0x02 to 0x00, clearing bit 1, OLF2. SR8 goes from 0x70 to 0x60, clearing bit
    // 4, EN2.
    QTest::newRow("second channel falls")
        << "lnc820" << Bytes{0x02, 0x20, 0x4C, 0x60, 0x02, 0x20, 0x4C, 0x70}
        << Bytes{0x02, 0x20, 0x4C, 0x60, 0x00, 0x20, 0x4C, 0x60} << "OLF2=0 EN2=0";
    // With no bytes before, every named bit is listed with its value. The index bits appear as one
    // value under the register's name, so SR1=0 and SR2=1 here.
    QTest::newRow("first read names every field")
        << "lnc710" << Bytes{} << Bytes{0x41, 0x80}
        << "SR1=0 DCL=1 ISEL1=0 ENT1=0 LLC1=0 VSEL1=0 EN1=0 OLF1=1 "
           "SR2=1 ISEL2=0 ENT2=0 LLC2=0 VSEL2=0 EN2=0 OTF=0 OLF2=0";
}

void tst_LncRegArguments::changedBits() {
    QFETCH(QString, chip);
    QFETCH(Bytes, before);
    QFETCH(Bytes, after);
    QFETCH(QString, changes);
    const NamedChip *found = findChip(chip);
    QVERIFY(found != nullptr);
    QCOMPARE(::changedBits(found->tool, before, after).join(QLatin1Char(' ')), changes);
}

void tst_LncRegArguments::watchAndCsvLines() {
    const QDateTime time(QDate(2026, 3, 1), QTime(22, 5, 7, 42), Qt::UTC);
    const std::array<uint8_t, 4> bytes{0x12, 0x20, 0x48, 0x6F};
    const QStringList changes{QStringLiteral("OTF=1"), QStringLiteral("SR4.3=1")};
    // A watch line is the UTC time to the millisecond, the bytes in upper-case hex, then the
    // changes, with the parts separated by two blanks.
    QCOMPARE(watchLine(time, bytes, changes),
             QStringLiteral("2026-03-01T22:05:07.042Z  12 20 48 6F  OTF=1 SR4.3=1"));
    QCOMPARE(watchEventLine(time, QStringLiteral("adapter back")),
             QStringLiteral("2026-03-01T22:05:07.042Z  adapter back"));
    // A column per named field after the bytes, bit 7 of SR1 first, the
    // index bits too.
    const ToolBehaviour &lnc310 = findChip(u"lnc310")->tool;
    QCOMPARE(csvHeader(lnc310),
             QStringLiteral("time,event,SR1,SR2,SR3,SR4,SR1H,SR1M,SR1L,OTF,CABF,OUVF,OLF,BCF,SR2H,"
                            "SR2M,SR2L,ENT,MSEL,TTH,SP22,SP21,SR3H,SR3M,SR3L,DCL,VSPEN,ISELH,ISELL,"
                            "SR4H,SR4M,SR4L,EN,VTOP,VBOT"));
    // Bytes as 0x.., so that a spreadsheet reads 12 and 6F alike.
    QCOMPARE(csvRow(lnc310, time, QString(), bytes),
             QStringLiteral("2026-03-01T22:05:07.042Z,,0x12,0x20,0x48,0x6F,0,0,0,1,0,0,1,0,0,0,1,"
                            "0,0,0,0,0,0,1,0,0,1,0,0,0,1,1,0,1,1"));
    // An event without bytes keeps every column empty. 4 byte columns and 29 field columns give 33
    // commas after the time and the event.
    QCOMPARE(csvRow(lnc310, time, QStringLiteral("lost"), {}),
             QStringLiteral("2026-03-01T22:05:07.042Z,lost") + QString(33, u','));
    // lnc710's index bits bear the registers' names: the byte columns of
    // those names carry them.
    QCOMPARE(csvHeader(findChip(u"lnc710")->tool),
             QStringLiteral("time,event,SR1,SR2,DCL,ISEL1,ENT1,LLC1,VSEL1,EN1,OLF1,ISEL2,ENT2,"
                            "LLC2,VSEL2,EN2,OTF,OLF2"));
}

void tst_LncRegArguments::outageSummary_data() {
    QTest::addColumn<int>("outages");
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<QString>("summary");
    // 12 ms shows as 0.012 s and 3400 ms as 3.4 s. One outage takes the singular.
    QTest::newRow("one, short") << 1 << 12 << "1 outage, 0.012 s in all";
    QTest::newRow("two") << 2 << 3400 << "2 outages, 3.4 s in all";
    // 7265049 ms shows as 7265.0 s, so fewer decimals are shown as the total grows.
    QTest::newRow("a night's") << 40 << 7'265'049 << "40 outages, 7265.0 s in all";
}

void tst_LncRegArguments::outageSummary() {
    QFETCH(int, outages);
    QFETCH(int, milliseconds);
    QFETCH(QString, summary);
    QCOMPARE(::outageSummary(outages, std::chrono::milliseconds(milliseconds)), summary);
}

// Every JSON object lnc-reg prints says its format; a watch line's object
// is show's with the time of the read.
void tst_LncRegArguments::jsonCarriesItsFormat() {
    const NamedChip &chip = *findChip(u"lnc310");
    const std::array<uint8_t, 4> bytes{0x12, 0x20, 0x48, 0x6F};
    // The adapter is opened by instance 3, with no serial.
    const OpenedAdapter third{3, {}};
    const QJsonObject shown = QJsonDocument::fromJson(registersJson(chip, third, bytes)).object();
    QCOMPARE(shown.value(QStringLiteral("format")).toInt(), kJsonFormat);
    QCOMPARE(kJsonFormat, 1);
    // keys() is sorted, so the expected list is alphabetical.
    QCOMPARE(shown.keys(), (QStringList{"chip", "fields", "format", "instance", "registers"}));

    const QDateTime time(QDate(2026, 3, 1), QTime(22, 5, 7, 42), Qt::UTC);
    const QByteArray line = watchJson(chip, third, time, bytes);
    QVERIFY(!line.contains('\n'));
    QJsonObject watched = QJsonDocument::fromJson(line).object();
    QCOMPARE(watched.value(QStringLiteral("time")).toString(),
             QStringLiteral("2026-03-01T22:05:07.042Z"));
    watched.remove(QStringLiteral("time"));
    // Taking the time out of a watch object leaves exactly show's object.
    QCOMPARE(watched, shown);

    // Events add keys and take none away but the registers and fields of
    // an outage, which has none.
    QJsonObject back =
        QJsonDocument::fromJson(watchEventJson(chip, third, time, QStringLiteral("back"), bytes))
            .object();
    // A back event with bytes is the watch object plus the event key, with no reason.
    QCOMPARE(back.take(QStringLiteral("event")).toString(), QStringLiteral("back"));
    QVERIFY(!back.contains(QStringLiteral("reason")));
    QCOMPARE(back, QJsonDocument::fromJson(line).object());
    const QJsonObject lost =
        QJsonDocument::fromJson(watchEventJson(chip, third, time, QStringLiteral("lost"), {},
                                               QStringLiteral("adapter lost: unplugged")))
            .object();
    // A lost event has no bytes, so it has no registers and no fields, but it carries a reason.
    QCOMPARE(lost.keys(), (QStringList{"chip", "event", "format", "instance", "reason", "time"}));
    QCOMPARE(lost.value(QStringLiteral("reason")).toString(),
             QStringLiteral("adapter lost: unplugged"));
    QCOMPARE(lost.value(QStringLiteral("format")).toInt(), kJsonFormat);

    // Opened by its serial, the adapter's instance is not known: the
    // objects carry the serial in its place, and no instance.
    const OpenedAdapter bySerial{std::nullopt, QStringLiteral("SIM-0003")};
    QJsonObject named = QJsonDocument::fromJson(registersJson(chip, bySerial, bytes)).object();
    QCOMPARE(named.keys(), (QStringList{"chip", "fields", "format", "registers", "serial"}));
    QCOMPARE(named.take(QStringLiteral("serial")).toString(), QStringLiteral("SIM-0003"));
    QJsonObject unnamed = shown;
    unnamed.remove(QStringLiteral("instance"));
    // Apart from the serial, the object equals show's object without its instance.
    QCOMPARE(named, unnamed);
    const QJsonObject watchedBySerial =
        QJsonDocument::fromJson(watchJson(chip, bySerial, time, bytes)).object();
    QCOMPARE(watchedBySerial.value(QStringLiteral("serial")).toString(),
             QStringLiteral("SIM-0003"));
    QVERIFY(!watchedBySerial.contains(QStringLiteral("instance")));
    const QJsonObject lostBySerial =
        QJsonDocument::fromJson(watchEventJson(chip, bySerial, time, QStringLiteral("lost"), {},
                                               QStringLiteral("adapter lost")))
            .object();
    QCOMPARE(lostBySerial.keys(),
             (QStringList{"chip", "event", "format", "reason", "serial", "time"}));
}

void tst_LncRegArguments::transferLines_data() {
    QTest::addColumn<bool>("write");
    QTest::addColumn<Bytes>("data");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("line");

    // The address prints in hex. A read line pads read to the width of write, so the columns line
    // up.
    QTest::newRow("write") << true << Bytes{0x02, 0x20, 0x50, 0x60} << 4
                           << "write addr 0x10, 4 bytes: 02 20 50 60 -> 4";
    QTest::newRow("read") << false << Bytes{0x7E, 0x80} << 2
                          << "read  addr 0x10, 2 bytes: 7E 80 -> 2";
    // A short read prints only the bytes that came, 2 by the result, while the size asked stays 4.
    QTest::newRow("short read: the bytes that came")
        << false << Bytes{0x1A, 0x20, 0x00, 0x00} << 2 << "read  addr 0x10, 4 bytes: 1A 20 -> 2";
    // A read that fails prints (none). A write that fails still shows what it meant to send.
    QTest::newRow("read not answered")
        << false << Bytes{0x00, 0x00} << -1 << "read  addr 0x10, 2 bytes: (none) -> -1";
    QTest::newRow("write not answered")
        << true << Bytes{0x7E, 0x80} << -1 << "write addr 0x10, 2 bytes: 7E 80 -> -1";
    // One byte takes the singular.
    QTest::newRow("one byte") << true << Bytes{0xA5} << 1 << "write addr 0x10, 1 byte: A5 -> 1";
}

void tst_LncRegArguments::transferLines() {
    QFETCH(bool, write);
    QFETCH(Bytes, data);
    QFETCH(int, result);
    QFETCH(QString, line);
    // framedTransfer makes a transfer of the given size, and the row's bytes are copied into its
    // buffer.
    I2cTransfer transfer = framedTransfer(static_cast<int>(data.size()));
    std::copy(data.begin(), data.end(), transfer.data);
    QCOMPARE(transferLine(write, transfer, result), line);
    if (write) {
        // The dry-run line is the same text up to the arrow, with "not sent (dry run)" where the
        // result would be.
        QCOMPARE(unsentLine(transfer), line.left(line.indexOf(QLatin1String(" -> "))) +
                                           QStringLiteral(" -> not sent (dry run)"));
    }
}

void tst_LncRegArguments::watchKeepsAFixedPeriod_data() {
    QTest::addColumn<int>("interval"); // ms
    QTest::addColumn<int>("now");      // ms after the previous deadline
    QTest::addColumn<int>("next");     // ms after the previous deadline

    // The next deadline is the first slot of the fixed grid, previous plus whole periods, at or
    // after now and at least one period on. A late read skips slots instead of moving the grid.
    QTest::newRow("read was quick") << 100 << 7 << 100;
    QTest::newRow("read took most of the period") << 100 << 99 << 100;
    QTest::newRow("due exactly now") << 100 << 100 << 100;
    QTest::newRow("one slot missed") << 100 << 101 << 200;
    QTest::newRow("several slots missed") << 100 << 750 << 800;
    QTest::newRow("behind onto a slot") << 100 << 300 << 300;
    // 90000000 ms is past one day of 86400000, so the next slot is two days on, at 172800000 ms.
    QTest::newRow("a day's period, an hour late") << 86'400'000 << 90'000'000 << 172'800'000;
}

void tst_LncRegArguments::watchKeepsAFixedPeriod() {
    QFETCH(int, interval);
    QFETCH(int, now);
    QFETCH(int, next);
    // An arbitrary point of the monotonic clock, not the clock itself.
    const std::chrono::steady_clock::time_point previous{std::chrono::hours(1000)};
    QCOMPARE(nextDeadline(previous, std::chrono::milliseconds(interval),
                          previous + std::chrono::milliseconds(now)),
             previous + std::chrono::milliseconds(next));
}

QTEST_GUILESS_MAIN(tst_LncRegArguments)
#include "tst_lnc_reg_arguments.moc"
