#include "commands.h"

#include "presets.h"
#include "transfer_log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxRegisters = 8;

using Registers = std::array<uint8_t, kMaxRegisters>;

// Set by a terminating signal while watch runs; the poll loop ends at the
// next check and closes the adapter on the way out.
volatile std::sig_atomic_t g_stopRequested = 0;

extern "C" void requestStop(int) {
    g_stopRequested = 1;
}

// The signals that would otherwise end the process with the adapter open:
// Ctrl-C, kill, a dropped terminal or ssh session, Ctrl-\, and a write to a
// pipe whose reader has gone (that write then fails with EPIPE instead).
constexpr std::array kStopSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Installs the stop handler for its lifetime. Without SA_RESTART, a signal
// also cuts the wait between polls short.
class StopSignals {
public:
    StopSignals() {
        g_stopRequested = 0;
        struct sigaction action {};
        action.sa_handler = requestStop;
        sigemptyset(&action.sa_mask);
        for (size_t k = 0; k < kStopSignals.size(); ++k) {
            sigaction(kStopSignals[k], &action, &old_[k]);
        }
    }
    ~StopSignals() {
        for (size_t k = 0; k < kStopSignals.size(); ++k) {
            sigaction(kStopSignals[k], &old_[k], nullptr);
        }
    }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

private:
    std::array<struct sigaction, kStopSignals.size()> old_{};
};

// Waits until `deadline` on the steady clock, or until a stop is requested
// or standard output's reader goes away. A watch whose board stays steady
// writes nothing, so without the look at standard output it would never
// learn that `head -1` has taken its line and gone.
void waitUntilUnlessStopped(std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    while (!g_stopRequested) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return;
        }
        // No events asked for: POLLERR and POLLHUP are reported anyway, and
        // files and /dev/null report nothing, so those sleep the full time.
        // With standard output closed (POLLNVAL) there is nothing to watch:
        // a plain wait, which a stop signal still cuts short.
        const int timeout = static_cast<int>(std::min<long long>(left, 60'000));
        pollfd output{STDOUT_FILENO, 0, 0};
        const int ready = poll(&output, 1, timeout);
        if (ready > 0 && (output.revents & (POLLERR | POLLHUP)) != 0) {
            g_stopRequested = 1;
        } else if (ready > 0 && (output.revents & POLLNVAL) != 0) {
            poll(nullptr, 0, timeout);
        }
    }
}

// Opens `path` to append to it, creating it when needed. The file is
// opened by descriptor so that Qt does not seek a device such as /dev/full
// or a named pipe to its end; O_APPEND puts every row at the end.
bool openForAppend(QFile &file, const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd == -1) {
        file.setFileName(path);
        return false;
    }
    return file.open(fd, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle);
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why the adapter library says the last call on `handle` failed (-1: the
// last open), as "; the adapter library says: ...", or nothing when it does
// not say. The library keeps its messages off standard error while lnc-reg
// runs (main.cpp), so this is where they are shown, in lnc-reg's one line.
QString libraryReason(AdapterLibrary &adapter, int32_t handle) {
    char text[1024] = {};
    if (adapter.readDebugBuffer(handle, text, sizeof text) != 0 || text[0] == '\0') {
        return {};
    }
    return QStringLiteral("; the adapter library says: ") + QString::fromUtf8(text).simplified();
}

QString hexByte(uint8_t value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// One chip behind one adapter instance, open for the lifetime of the object.
class Bench {
public:
    Bench(const NamedChip &chip, AdapterLibrary &adapter, QTextStream &err)
        : chip_(chip), adapter_(adapter), err_(err) {}
    ~Bench() {
        if (handle_ != -1) {
            adapter_.closeDeviceInstance(handle_);
        }
    }
    Bench(const Bench &) = delete;
    Bench &operator=(const Bench &) = delete;

    uint8_t instance() const { return instance_; }
    int count() const { return static_cast<int>(chip_.tool.indexBits.size()); }
    std::span<const uint8_t> view(const Registers &registers) const {
        return std::span<const uint8_t>(registers).first(static_cast<size_t>(count()));
    }

    // Opens `wanted`, or the first instance 0-127 that opens.
    int open(std::optional<uint8_t> wanted) {
        if (wanted) {
            if (tryOpen(*wanted)) {
                return kExitOk;
            }
            err_ << QStringLiteral("lnc-reg: adapter instance %1 did not open: "
                                   "lnc-reg --list shows the instances that answer%2\n")
                        .arg(*wanted)
                        .arg(libraryReason(adapter_, -1));
            return kExitNoAdapter;
        }
        for (int instance = 0; instance <= kLastInstance; ++instance) {
            if (tryOpen(static_cast<uint8_t>(instance))) {
                return kExitOk;
            }
        }
        err_ << QStringLiteral("lnc-reg: no adapter answered on instances 0-%1: plug the "
                               "USB-to-I2C adapter in (quillon-list tells what it sees)%2\n")
                    .arg(kLastInstance)
                    .arg(libraryReason(adapter_, -1));
        return kExitNoAdapter;
    }

    // All registers in one transfer. Returns kExitOk, or says what failed.
    int read(Registers &registers) {
        I2cTransfer transfer = framedTransfer(count());
        const int32_t result = adapter_.readI2c(handle_, &transfer);
        if (result != count()) {
            return failed(QStringLiteral("read"), result);
        }
        std::copy_n(transfer.data, count(), registers.begin());
        return kExitOk;
    }

    // The one transfer that writes all registers, each byte under its own
    // index bits.
    I2cTransfer writeTransfer(const Registers &registers) const {
        I2cTransfer transfer = framedTransfer(count());
        for (int reg = 0; reg < count(); ++reg) {
            transfer.data[reg] = writtenByte(chip_.tool, reg, registers[static_cast<size_t>(reg)]);
        }
        return transfer;
    }

    // All registers in one transfer, each byte under its own index bits.
    int write(const Registers &registers) {
        I2cTransfer transfer = writeTransfer(registers);
        const int32_t result = adapter_.writeI2c(handle_, &transfer);
        if (result != count()) {
            return failed(QStringLiteral("write"), result);
        }
        return kExitOk;
    }

private:
    bool tryOpen(uint8_t instance) {
        handle_ = adapter_.openDeviceInstance(kSymbolicName, instance);
        instance_ = instance;
        return handle_ != -1;
    }

    // A transfer failed: either the adapter has gone or the board is silent.
    int failed(const QString &what, int32_t result) {
        if ((adapter_.detectDevice(handle_) & 0xFFFF) == 0) {
            err_ << QStringLiteral("lnc-reg: adapter instance %1 went away during the %2: plug "
                                   "it back in and run lnc-reg again%3\n")
                        .arg(instance_)
                        .arg(what, libraryReason(adapter_, handle_));
            return kExitNoAdapter;
        }
        const QString how =
            result > 0 && result < count()
                ? QStringLiteral("moved only %1 of %2 registers").arg(result).arg(count())
                : QStringLiteral("was not answered");
        err_ << QStringLiteral("lnc-reg: the %1 of the %2 registers at I2C address 0x%3 on "
                               "adapter instance %4 %5: check that the board is connected and "
                               "powered%6\n")
                    .arg(what, QLatin1String(chip_.name), hexByte(kChipAddress))
                    .arg(instance_)
                    .arg(how, libraryReason(adapter_, handle_));
        return kExitNoAnswer;
    }

    const NamedChip &chip_;
    AdapterLibrary &adapter_;
    QTextStream &err_;
    int32_t handle_ = -1;
    uint8_t instance_ = 0;
};

void printRegisters(const Request &request, const Bench &bench, std::span<const uint8_t> registers,
                    QTextStream &out) {
    if (request.json) {
        out << registersJson(*request.chip, bench.instance(), registers) << '\n';
        return;
    }
    out << QStringLiteral("%1 on adapter instance %2\n")
               .arg(QLatin1String(request.chip->name))
               .arg(bench.instance())
        << registerLines(request.chip->tool, registers);
}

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
    err << QStringLiteral("lnc-reg: no adapter answered on instances 0-%1: plug the USB-to-I2C "
                          "adapter in (quillon-list tells what it sees)%2\n")
               .arg(kLastInstance)
               .arg(libraryReason(adapter, -1));
    return kExitNoAdapter;
}

int show(const Request &request, AdapterLibrary &adapter, QTextStream &out, QTextStream &err) {
    Bench bench(*request.chip, adapter, err);
    Registers registers{};
    if (const int status = bench.open(request.instance); status != kExitOk) {
        return status;
    }
    if (const int status = bench.read(registers); status != kExitOk) {
        return status;
    }
    printRegisters(request, bench, bench.view(registers), out);
    return kExitOk;
}

// --dry-run: the write that would have been sent, on standard error as -v
// tells a transfer, and the registers as that write would leave them,
// printed as set prints its read-back.
int tellDryRun(const Request &request, const Bench &bench, const Registers &registers,
               QTextStream &out, QTextStream &err) {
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
    if (const int status = bench.open(request.instance); status != kExitOk) {
        return status;
    }
    if (const int status = bench.read(registers); status != kExitOk) {
        return status;
    }
    for (const RegisterChange &c : request.changes) {
        uint8_t &byte = registers[static_cast<size_t>(c.reg)];
        byte = static_cast<uint8_t>((byte & ~c.mask) | (c.bits & c.mask));
    }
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
    printRegisters(request, bench, bench.view(readBack), out);

    // What is compared: the named fields of set; every field the window edits
    // in the registers write names. Status flags and spare bits read back as
    // the chip has them, whatever was written.
    QStringList differences;
    for (const RegisterChange &c : request.changes) {
        const uint8_t checked =
            request.command == Command::Write ? editableMask(tool, c.reg) : c.mask;
        const auto k = static_cast<size_t>(c.reg);
        for (int bit = 7; bit >= 0; --bit) {
            const uint8_t mask = static_cast<uint8_t>(1u << bit);
            if ((checked & mask) == 0 || (readBack[k] & mask) == (registers[k] & mask)) {
                continue;
            }
            differences << QStringLiteral("%1=%2 (wrote %3)")
                               .arg(bitName(tool, c.reg, bit))
                               .arg((readBack[k] & mask) != 0 ? 1 : 0)
                               .arg((registers[k] & mask) != 0 ? 1 : 0);
        }
    }
    if (differences.isEmpty()) {
        return kExitOk;
    }
    err << QStringLiteral(
               "lnc-reg: read back not as written: %1; the chip did not keep those "
               "bits, check the board (a fault flag reads back as the chip reports it)\n")
               .arg(differences.join(QStringLiteral(", ")));
    return kExitMismatch;
}

int watch(const Request &request, AdapterLibrary &adapter, QTextStream &out, QTextStream &err) {
    const ToolBehaviour &tool = request.chip->tool;
    // The file is checked before the adapter is opened, like every argument.
    QFile csvFile;
    QTextStream csv;
    const auto csvFailed = [&err, &request, &csvFile] {
        err << QStringLiteral("lnc-reg: cannot write to %1: %2; the watch ended there, give a "
                              "file on a disk with room\n")
                   .arg(printable(request.csvFile), csvFile.errorString());
        return kExitOutput;
    };
    // "--csv -": the rows go to standard output in place of the watch lines.
    const bool csvOnOutput = request.csvFile == QLatin1String("-");
    if (!request.csvFile.isEmpty() && !csvOnOutput) {
        if (!openForAppend(csvFile, request.csvFile)) {
            err << QStringLiteral("lnc-reg: cannot append to %1: %2; give a file you may write\n")
                       .arg(printable(request.csvFile), systemError(errno));
            return kExitUsage;
        }
        csv.setDevice(&csvFile);
        if (csvFile.size() == 0) {
            csv << csvHeader(tool) << Qt::endl;
            if (csv.status() != QTextStream::Ok) {
                return csvFailed();
            }
        }
    }

    Bench bench(*request.chip, adapter, err);
    if (const int status = bench.open(request.instance); status != kExitOk) {
        return status;
    }
    const StopSignals stopSignals;
    const auto outputFailed = [&err, &out] {
        err << QStringLiteral("lnc-reg: cannot write to standard output: %1; the watch "
                              "ended there\n")
                   .arg(out.device()->errorString());
        return kExitOutput;
    };
    if (csvOnOutput) {
        out << csvHeader(tool) << '\n';
        if (!outputWritten(out)) {
            return outputFailed();
        }
    }
    Registers previous{};
    Registers current{};
    // Reads keep to a fixed period from the first one: each deadline follows
    // the previous deadline, not the end of the read, so they do not drift.
    auto deadline = std::chrono::steady_clock::now();
    for (long reads = 0; !request.count || reads < *request.count; ++reads) {
        if (reads > 0) {
            deadline = nextDeadline(deadline, request.interval, std::chrono::steady_clock::now());
            waitUntilUnlessStopped(deadline);
        }
        if (g_stopRequested) {
            break;
        }
        if (const int status = bench.read(current); status != kExitOk) {
            return g_stopRequested ? kExitOk : status;
        }
        const auto before = reads == 0 ? std::span<const uint8_t>() : bench.view(previous);
        const QStringList changes = changedBits(tool, before, bench.view(current));
        if (reads == 0 || !changes.isEmpty()) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            // The row goes first: the log is what an overnight run is for.
            if (csv.device() != nullptr) {
                csv << csvRow(now, bench.view(current), changes) << Qt::endl;
                if (csv.status() != QTextStream::Ok) {
                    return csvFailed();
                }
            }
            if (csvOnOutput) {
                out << csvRow(now, bench.view(current), changes) << '\n';
            } else if (request.json) {
                out << watchJson(*request.chip, bench.instance(), now, bench.view(current)) << '\n';
            } else {
                out << watchLine(now, bench.view(current), changes) << '\n';
            }
            if (!outputWritten(out)) {
                return outputFailed();
            }
        }
        previous = current;
    }
    return kExitOk;
}

// Reads the chip and writes its preset to the file, or to standard output
// for "-". A regular file is replaced whole, and only once the preset is
// complete; anything else that is there already (a device, a named pipe)
// is written to as it is, never replaced by a file.
int save(const Request &request, AdapterLibrary &adapter, QTextStream &out, QTextStream &err) {
    const bool toStandardOutput = request.presetFile == QLatin1String("-");
    const QFileInfo info(request.presetFile);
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
    if (const int status = bench.open(request.instance); status != kExitOk) {
        return status;
    }
    if (const int status = bench.read(registers); status != kExitOk) {
        return status;
    }
    const QByteArray preset = presetJson(*request.chip, bench.view(registers));
    if (toStandardOutput) {
        out << preset;
        return kExitOk;
    }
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
    case Command::Plot: // main() runs it: it needs no adapter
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
    pollfd output{STDOUT_FILENO, 0, 0};
    return poll(&output, 1, 0) > 0 && (output.revents & (POLLERR | POLLHUP)) != 0;
}

bool outputWritten(QTextStream &out) {
    out.flush();
    return out.status() == QTextStream::Ok || standardOutputClosed();
}

int runCommand(const Request &request, AdapterLibrary &adapter, QTextStream &out,
               QTextStream &err) {
    if (!request.verbose) {
        return dispatch(request, adapter, out, err);
    }
    LoggedAdapter logged(adapter, err);
    return dispatch(request, logged, out, err);
}

std::chrono::steady_clock::time_point nextDeadline(std::chrono::steady_clock::time_point previous,
                                                   std::chrono::milliseconds interval,
                                                   std::chrono::steady_clock::time_point now) {
    auto next = previous + interval;
    if (next < now) {
        // Behind (a slow read, a suspended machine): skip the slots missed,
        // taking the first one from now on.
        const auto behind = now - next;
        const auto missed = (behind + interval - std::chrono::nanoseconds(1)) / interval;
        next += missed * interval;
    }
    return next;
}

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
        text += QStringLiteral("%1  0x%2 %3  %4\n")
                    .arg(registerName(reg), hexByte(registers[k]))
                    .arg(registers[k], 3)
                    .arg(fields.join(QLatin1Char(' ')));
    }
    return text;
}

namespace {

QJsonObject registersObject(const NamedChip &chip, uint8_t instance,
                            std::span<const uint8_t> registers) {
    QJsonObject bytes;
    QJsonObject fields;
    for (size_t k = 0; k < registers.size(); ++k) {
        const int reg = static_cast<int>(k);
        bytes.insert(registerName(reg), registers[k]);
        for (int bit = 7; bit >= 0; --bit) {
            if (chip.tool.registerMap[k][static_cast<size_t>(7 - bit)].field != nullptr) {
                fields.insert(bitName(chip.tool, reg, bit), (registers[k] >> bit) & 1);
            }
        }
    }
    return QJsonObject{
        {QStringLiteral("format"), kJsonFormat}, {QStringLiteral("chip"), QLatin1String(chip.name)},
        {QStringLiteral("instance"), instance},  {QStringLiteral("registers"), bytes},
        {QStringLiteral("fields"), fields},
    };
}

} // namespace

QByteArray registersJson(const NamedChip &chip, uint8_t instance,
                         std::span<const uint8_t> registers) {
    return QJsonDocument(registersObject(chip, instance, registers)).toJson(QJsonDocument::Compact);
}

QByteArray watchJson(const NamedChip &chip, uint8_t instance, const QDateTime &time,
                     std::span<const uint8_t> registers) {
    QJsonObject object = registersObject(chip, instance, registers);
    object.insert(QStringLiteral("time"), time.toUTC().toString(Qt::ISODateWithMs));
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
    return QStringLiteral("%1  %2  %3")
        .arg(time.toUTC().toString(Qt::ISODateWithMs), bytesText(registers, QLatin1Char(' ')),
             changes.join(QLatin1Char(' ')));
}

QString csvHeader(const ToolBehaviour &tool) {
    QStringList columns{QStringLiteral("time")};
    for (size_t k = 0; k < tool.indexBits.size(); ++k) {
        columns << registerName(static_cast<int>(k));
    }
    columns << QStringLiteral("changed");
    return columns.join(QLatin1Char(','));
}

QString csvRow(const QDateTime &time, std::span<const uint8_t> registers,
               const QStringList &changes) {
    // 0x12, not a bare 12: a spreadsheet would read some bytes as numbers
    // and others (A0) as text.
    return QStringLiteral("%1,%2,%3")
        .arg(time.toUTC().toString(Qt::ISODateWithMs),
             bytesText(registers, QLatin1Char(','), QStringLiteral("0x")),
             changes.join(QLatin1Char(' ')));
}
