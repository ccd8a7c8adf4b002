/*
 * Runs lnc-reg's commands that need the adapter and formats what they read. runCommand wraps the
 * adapter in LoggedAdapter when -v is given, then dispatch picks list, show, set/write, watch,
 * save or load. Each command except list builds a Bench and opens the adapter and reads every
 * register in one transfer before anything else. set, write and load go through change: the
 * requested masks are applied to the bytes just read, everything is written back, read again and
 * compared. The formatters (text lines, compact JSON, watch lines, CSV rows) list registers from
 * SR1 and bits from bit 7 down, with times in UTC to the millisecond.
 */
#include "commands.h"

#include "bench.h"
#include "presets.h"
#include "transfer_log.h"
#include "watch.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <array>
#include <chrono>
#include <optional>

#include <poll.h>
#include <unistd.h>

namespace {

void printRegisters(const Request &request, const Bench &bench, std::span<const uint8_t> registers,
                    QTextStream &out) {
    // JSON is one compact line; text is a heading naming the chip and the adapter, followed by one
    // line per register.
    if (request.json) {
        out << registersJson(*request.chip, bench.opened(), registers) << '\n';
        return;
    }
    out << QStringLiteral("%1 on %2\n")
               .arg(QLatin1String(request.chip->name), bench.opened().text())
        << registerLines(request.chip->tool, registers);
}

// Each instance from 0 to kLastInstance is opened and closed straight away, only to learn whether
// it opens. The numbers that opened are printed one per line, and the command fails only when none
// did.
int list(AdapterLibrary &adapter, QTextStream &out, QTextStream &err) {
    int found = 0;
    for (int instance = 0; instance <= kLastInstance; ++instance) {
        const int32_t handle =
            adapter.openDeviceInstance(kSymbolicName, static_cast<uint32_t>(instance));
        if (handle == -1) {
            continue;
        }
        adapter.closeDeviceInstance(handle);
        out << instance << '\n';
        ++found;
    }
    if (found > 0) {
        return kExitOk;
    }
    err << QStringLiteral("lnc-reg: ") << noAdapterAnswered(adapter) << '\n';
    return kExitNoAdapter;
}

int show(const Request &request, AdapterLibrary &adapter, QTextStream &out, QTextStream &err) {
    Bench bench(*request.chip, adapter, err);
    Registers registers{};
    if (const int status = bench.openAndRead(request.instance, request.serial, registers);
        status != kExitOk) {
        return status;
    }
    // view cuts the eight-byte array down to the chip's count() registers, so the unused bytes are
    // never printed.
    printRegisters(request, bench, bench.view(registers), out);
    return kExitOk;
}

// --dry-run: the write that would have been sent, on standard error as -v
// tells a transfer, and the registers as that write would leave them,
// printed as set prints its read-back.
int tellDryRun(const Request &request, const Bench &bench, const Registers &registers,
               QTextStream &out, QTextStream &err) {
    // The bytes printed come from the transfer, not from `registers`, so they carry the index bits
    // writtenByte puts on each byte, just as they would have been sent.
    const I2cTransfer transfer = bench.writeTransfer(registers);
    err << unsentLine(transfer) << Qt::endl;
    if (!request.json) {
        out << QStringLiteral("dry run, nothing was written; the registers as they would be "
                              "written:\n");
    }
    const auto sent =
        std::span<const uint8_t>(transfer.data).first(static_cast<size_t>(bench.count()));
    printRegisters(request, bench, sent, out);
    return kExitOk;
}

// set, write and load: read, change, write all registers, read back, compare.
int change(const Request &request, AdapterLibrary &adapter, QTextStream &out, QTextStream &err) {
    const ToolBehaviour &tool = request.chip->tool;
    Bench bench(*request.chip, adapter, err);
    Registers registers{};
    if (const int status = bench.openAndRead(request.instance, request.serial, registers);
        status != kExitOk) {
        return status;
    }
    // The changes go onto the bytes just read, so bits outside each mask keep the chip's current
    // values. For example, byte 0xA5 with mask 0x04 and bits 0x00 becomes 0xA1.
    applyChanges(request.changes, registers);
    // A dry run returns here, before any write.
    if (request.dryRun) {
        return tellDryRun(request, bench, registers, out, err);
    }
    if (const int status = bench.write(registers); status != kExitOk) {
        return status;
    }
    Registers readBack{};
    if (const int status = bench.read(readBack); status != kExitOk) {
        return status;
    }
    // The read-back is printed before the comparison, so the user sees what the chip holds even
    // when the command ends in kExitMismatch.
    printRegisters(request, bench, bench.view(readBack), out);

    // Only write compares whole registers. load keeps Command::Load, so it is compared by its
    // masks, as set is.
    const QStringList differences = readBackDifferences(
        tool, request.changes, request.command == Command::Write, registers, readBack);
    if (differences.isEmpty()) {
        return kExitOk;
    }
    err << QStringLiteral("lnc-reg: ") << mismatchText(differences) << '\n';
    return kExitMismatch;
}

// Reads the chip and writes its preset to the file, or to standard output
// for "-". A regular file is replaced whole, and only once the preset is
// complete; anything else that is there already (a device, a named pipe)
// is written to as it is, never replaced by a file.
int save(const Request &request, AdapterLibrary &adapter, QTextStream &out, QTextStream &err) {
    const bool toStandardOutput = request.presetFile == QLatin1String("-");
    const QFileInfo info(request.presetFile);
    // inPlace is true only when something exists at the path and it is not a regular file; a new
    // path or a regular file goes through QSaveFile.
    const bool inPlace = info.exists() && !info.isFile();
    QSaveFile replacement(request.presetFile);
    QFile existing(request.presetFile);
    QFileDevice &file = inPlace ? static_cast<QFileDevice &>(existing) : replacement;
    // Checked before the adapter is opened, like every argument.
    if (!toStandardOutput && !file.open(QIODevice::WriteOnly)) {
        err << QStringLiteral("lnc-reg: cannot write the preset %1: %2; give a file you may "
                              "write\n")
                   .arg(request.presetFile, file.errorString());
        return kExitUsage;
    }
    Bench bench(*request.chip, adapter, err);
    Registers registers{};
    if (const int status = bench.openAndRead(request.instance, request.serial, registers);
        status != kExitOk) {
        return status;
    }
    const QByteArray preset = presetJson(*request.chip, bench.view(registers));
    if (toStandardOutput) {
        out << preset;
        return kExitOk;
    }
    // If the write is short, commit is never called and the QSaveFile's temporary is discarded,
    // leaving the old file intact. An in-place device is only flushed.
    const bool written =
        file.write(preset) == preset.size() && (inPlace ? existing.flush() : replacement.commit());
    if (!written) {
        err << QStringLiteral("lnc-reg: cannot write the preset %1: %2\n")
                   .arg(request.presetFile, file.errorString());
        return kExitOutput;
    }
    return kExitOk;
}

// Reads and checks the whole preset before the adapter is opened; then sets
// its fields as set does.
int load(const Request &request, AdapterLibrary &adapter, QTextStream &out, QTextStream &err) {
    QByteArray text;
    // A copy of the request keeps the chip, the adapter choice, --dry-run and --json; only its
    // changes are replaced by the preset's.
    Request fromPreset = request;
    QString error = readPreset(request.presetFile, text);
    if (error.isEmpty()) {
        error = parsePreset(*request.chip, request.presetFile, text, fromPreset.changes);
    }
    if (!error.isEmpty()) {
        err << QStringLiteral("lnc-reg: ") << error << '\n';
        return kExitUsage;
    }
    return change(fromPreset, adapter, out, err);
}

// The command, on `adapter` as it is given.
int dispatch(const Request &request, AdapterLibrary &adapter, QTextStream &out, QTextStream &err) {
    // The commands main() runs fall through to kExitOk without touching the adapter.
    switch (request.command) {
    case Command::List:
        return list(adapter, out, err);
    case Command::Show:
        return show(request, adapter, out, err);
    case Command::Set:
    case Command::Write:
        return change(request, adapter, out, err);
    case Command::Watch:
        return watch(request, adapter, out, err);
    case Command::Save:
        return save(request, adapter, out, err);
    case Command::Load:
        return load(request, adapter, out, err);
    case Command::Help:
    case Command::Version:
    case Command::Complete:
    case Command::Plot: // main() runs these: they need no adapter
    case Command::Export:
    case Command::Summary:
        break;
    }
    return kExitOk;
}

// The bytes in hex, each after `prefix`, joined by `separator`.
QString bytesText(std::span<const uint8_t> registers, QChar separator, const QString &prefix = {}) {
    QStringList bytes;
    for (uint8_t value : registers) {
        bytes << prefix + hexByte(value);
    }
    return bytes.join(separator);
}

} // namespace

bool standardOutputClosed() {
    // A zero timeout makes poll check without waiting. The result is true only when standard
    // output reports an error or a hang-up, as when the reading end of a pipe has closed.
    pollfd output{STDOUT_FILENO, 0, 0};
    return poll(&output, 1, 0) > 0 && (output.revents & (POLLERR | POLLHUP)) != 0;
}

bool outputWritten(QTextStream &out) {
    out.flush();
    // A stream failure counts as written when standard output itself was closed by its reader, so
    // that case does not become kExitOutput.
    return out.status() == QTextStream::Ok || standardOutputClosed();
}

int runCommand(const Request &request, AdapterLibrary &adapter, QTextStream &out,
               QTextStream &err) {
    if (!request.verbose) {
        return dispatch(request, adapter, out, err);
    }
    // The wrapper covers the whole command, so every transfer of any command is told on standard
    // error.
    LoggedAdapter logged(adapter, err);
    return dispatch(request, logged, out, err);
}

void applyChanges(const std::vector<RegisterChange> &changes, Registers &registers) {
    // c.reg indexes the array directly. Bits of c.bits outside c.mask are ignored, and a later
    // change to the same bits overrides an earlier one.
    for (const RegisterChange &c : changes) {
        uint8_t &byte = registers[static_cast<size_t>(c.reg)];
        byte = static_cast<uint8_t>((byte & ~c.mask) | (c.bits & c.mask));
    }
}

QStringList readBackDifferences(const ToolBehaviour &tool,
                                const std::vector<RegisterChange> &changes, bool wholeRegisters,
                                const Registers &written, const Registers &readBack) {
    // What is compared: the named fields of set; every field the window edits
    // in the registers write names. Status flags and spare bits read back as
    // the chip has them, whatever was written.
    QStringList differences;
    for (const RegisterChange &c : changes) {
        const uint8_t checked = wholeRegisters ? editableMask(tool, c.reg) : c.mask;
        const auto k = static_cast<size_t>(c.reg);
        for (int bit = 7; bit >= 0; --bit) {
            const uint8_t mask = static_cast<uint8_t>(1u << bit);
            if ((checked & mask) == 0 || (readBack[k] & mask) == (written[k] & mask)) {
                continue;
            }
            // Each difference reads like "NAME=0 (wrote 1)". Changes are listed in order, bits
            // from 7 down, so a register named by two changes is compared twice.
            differences << QStringLiteral("%1=%2 (wrote %3)")
                               .arg(bitName(tool, c.reg, bit))
                               .arg((readBack[k] & mask) != 0 ? 1 : 0)
                               .arg((written[k] & mask) != 0 ? 1 : 0);
        }
    }
    return differences;
}

QString mismatchText(const QStringList &differences) {
    return QStringLiteral("read back not as written: %1; the chip did not keep those bits, check "
                          "the board (a fault flag reads back as the chip reports it)")
        .arg(differences.join(QStringLiteral(", ")));
}

// There is one row per byte of the span, so callers pass view() or a span of count() bytes. Only
// bits with a field name appear after the byte.
QString registerLines(const ToolBehaviour &tool, std::span<const uint8_t> registers) {
    QString text;
    for (size_t k = 0; k < registers.size(); ++k) {
        const int reg = static_cast<int>(k);
        QStringList fields;
        for (int bit = 7; bit >= 0; --bit) {
            if (tool.registerMap[k][static_cast<size_t>(7 - bit)].field != nullptr) {
                fields << QStringLiteral("%1=%2")
                              .arg(bitName(tool, reg, bit))
                              .arg((registers[k] >> bit) & 1);
            }
        }
        // Byte 0x05 gives "SR1  0x05   5  ...": the decimal value is right-aligned in three
        // places.
        text += QStringLiteral("%1  0x%2 %3  %4\n")
                    .arg(registerName(reg), hexByte(registers[k]))
                    .arg(registers[k], 3)
                    .arg(fields.join(QLatin1Char(' ')));
    }
    return text;
}

namespace {

QJsonObject registersObject(const NamedChip &chip, const OpenedAdapter &adapter,
                            std::span<const uint8_t> registers) {
    QJsonObject bytes;
    QJsonObject fields;
    for (size_t k = 0; k < registers.size(); ++k) {
        const int reg = static_cast<int>(k);
        bytes.insert(registerName(reg), registers[k]);
        for (int bit = 7; bit >= 0; --bit) {
            if (chip.tool.registerMap[k][static_cast<size_t>(7 - bit)].field != nullptr) {
                // QJsonObject keys are unique, so two bits with the same name leave only the later
                // value; each value is 0 or 1.
                fields.insert(bitName(chip.tool, reg, bit), (registers[k] >> bit) & 1);
            }
        }
    }
    QJsonObject object{
        {QStringLiteral("format"), kJsonFormat},
        {QStringLiteral("chip"), QLatin1String(chip.name)},
        {QStringLiteral("registers"), bytes},
        {QStringLiteral("fields"), fields},
    };
    // What was opened, as it was named: an adapter opened by its serial
    // has no instance lnc-reg could show.
    if (!adapter.serial.isEmpty()) {
        // Exactly one of serial and instance goes into the object, following how the adapter was
        // opened.
        object.insert(QStringLiteral("serial"), adapter.serial);
    } else {
        object.insert(QStringLiteral("instance"), adapter.instance.value_or(0));
    }
    return object;
}

} // namespace

QByteArray registersJson(const NamedChip &chip, const OpenedAdapter &adapter,
                         std::span<const uint8_t> registers) {
    return QJsonDocument(registersObject(chip, adapter, registers)).toJson(QJsonDocument::Compact);
}

QByteArray watchJson(const NamedChip &chip, const OpenedAdapter &adapter, const QDateTime &time,
                     std::span<const uint8_t> registers) {
    QJsonObject object = registersObject(chip, adapter, registers);
    object.insert(QStringLiteral("time"), time.toUTC().toString(Qt::ISODateWithMs));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray watchEventJson(const NamedChip &chip, const OpenedAdapter &adapter,
                          const QDateTime &time, const QString &event,
                          std::span<const uint8_t> registers, const QString &reason) {
    QJsonObject object = registersObject(chip, adapter, registers);
    // An empty span, an event with no reading, would leave empty objects, so both keys are removed
    // rather than shown empty.
    if (registers.empty()) {
        object.remove(QStringLiteral("registers"));
        object.remove(QStringLiteral("fields"));
    }
    object.insert(QStringLiteral("time"), time.toUTC().toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("event"), event);
    if (!reason.isEmpty()) {
        object.insert(QStringLiteral("reason"), reason);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QStringList changedBits(const ToolBehaviour &tool, std::span<const uint8_t> before,
                        std::span<const uint8_t> after) {
    QStringList changes;
    for (size_t k = 0; k < after.size(); ++k) {
        const int reg = static_cast<int>(k);
        for (int bit = 7; bit >= 0; --bit) {
            const int value = (after[k] >> bit) & 1;
            const bool named = tool.registerMap[k][static_cast<size_t>(7 - bit)].field != nullptr;
            // With an empty `before`, as on a first reading, every named bit is listed. After
            // that, every bit that changed is listed, named or not, an unnamed one as SRn.b.
            const bool changed = before.empty() ? named : ((before[k] >> bit) & 1) != value;
            if (changed) {
                changes << QStringLiteral("%1=%2").arg(bitName(tool, reg, bit)).arg(value);
            }
        }
    }
    return changes;
}

QString watchLine(const QDateTime &time, std::span<const uint8_t> registers,
                  const QStringList &changes) {
    // The output is the time, the bytes in hex separated by spaces, then the changed bits.
    return QStringLiteral("%1  %2  %3")
        .arg(time.toUTC().toString(Qt::ISODateWithMs), bytesText(registers, QLatin1Char(' ')),
             changes.join(QLatin1Char(' ')));
}

QString watchEventLine(const QDateTime &time, const QString &text) {
    return QStringLiteral("%1  %2").arg(time.toUTC().toString(Qt::ISODateWithMs), text);
}

namespace {

// The named fields of the CSV's columns, bit 7 of SR1 first.
template <typename Visit> void forCsvFields(const ToolBehaviour &tool, Visit visit) {
    // The header and each row use this one walk, so every field cell lines up with its column.
    for (size_t k = 0; k < tool.indexBits.size(); ++k) {
        for (int bit = 7; bit >= 0; --bit) {
            if (isFieldColumn(tool, static_cast<int>(k), bit)) {
                visit(static_cast<int>(k), bit);
            }
        }
    }
}

} // namespace

QString csvHeader(const ToolBehaviour &tool) {
    // The columns are time, event, one per register byte, then one per field column.
    QStringList columns{QStringLiteral("time"), QStringLiteral("event")};
    for (size_t k = 0; k < tool.indexBits.size(); ++k) {
        columns << registerName(static_cast<int>(k));
    }
    forCsvFields(tool, [&](int reg, int bit) { columns << bitName(tool, reg, bit); });
    return columns.join(QLatin1Char(','));
}

QString csvRow(const ToolBehaviour &tool, const QDateTime &time, const QString &event,
               std::span<const uint8_t> registers) {
    QStringList cells{time.toUTC().toString(Qt::ISODateWithMs), event};
    // Without a reading, every register and field cell is left empty, but the row keeps the
    // header's column count.
    const bool values = !registers.empty();
    for (size_t k = 0; k < tool.indexBits.size(); ++k) {
        // 0x12, not a bare 12: a spreadsheet would read some bytes as numbers
        // and others (A0) as text.
        cells << (values ? QStringLiteral("0x") + hexByte(registers[k]) : QString());
    }
    forCsvFields(tool, [&](int reg, int bit) {
        cells << (values ? QString::number((registers[static_cast<size_t>(reg)] >> bit) & 1)
                         : QString());
    });
    return cells.join(QLatin1Char(','));
}
