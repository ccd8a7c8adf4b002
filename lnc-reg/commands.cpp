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
        const int status = tryRead(registers);
        if (status != kExitOk) {
            err_ << QStringLiteral("lnc-reg: ") << failure_.told << '\n';
        }
        return status;
    }

    // The same, saying nothing: why it failed is left in failure().
    int tryRead(Registers &registers) {
        if (handle_ == -1) {
            return reopen() ? tryRead(registers) : kExitNoAdapter;
        }
        I2cTransfer transfer = framedTransfer(count());
        const int32_t result = adapter_.readI2c(handle_, &transfer);
        if (result != count()) {
            return failed(QStringLiteral("read"), result);
        }
        std::copy_n(transfer.data, count(), registers.begin());
        return kExitOk;
    }

    // The last failure: `told` as lnc-reg ends on it, `reason` as a watch
    // that keeps going says it (without the advice to run lnc-reg again).
    struct Failure {
        QString told;
        QString reason;
    };
    const Failure &failure() const { return failure_; }

    // Closes the handle of an adapter that has gone: a handle from before
    // an unplug stays dead, even once the adapter is back.
    void close() {
        if (handle_ != -1) {
            adapter_.closeDeviceInstance(handle_);
            handle_ = -1;
        }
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
            const int status = failed(QStringLiteral("write"), result);
            err_ << QStringLiteral("lnc-reg: ") << failure_.told << '\n';
            return status;
        }
        return kExitOk;
    }

private:
    // Opens the instance opened at the start again, after close().
    bool reopen() {
        if (tryOpen(instance_)) {
            return true;
        }
        failure_.reason = QStringLiteral("adapter instance %1 did not open again").arg(instance_);
        failure_.told = failure_.reason;
        return false;
    }

    bool tryOpen(uint8_t instance) {
        handle_ = adapter_.openDeviceInstance(kSymbolicName, instance);
        instance_ = instance;
        return handle_ != -1;
    }

    // A transfer failed: either the adapter has gone or the board is silent.
    int failed(const QString &what, int32_t result) {
        if ((adapter_.detectDevice(handle_) & 0xFFFF) == 0) {
            const QString library = libraryReason(adapter_, handle_);
            const QString gone =
                QStringLiteral("adapter instance %1 went away during the %2: plug it back in")
                    .arg(instance_)
                    .arg(what);
            failure_.reason = gone + library;
            failure_.told = gone + QStringLiteral(" and run lnc-reg again") + library;
            return kExitNoAdapter;
        }
        const QString how =
            result > 0 && result < count()
                ? QStringLiteral("moved only %1 of %2 registers").arg(result).arg(count())
                : QStringLiteral("was not answered");
        failure_.reason =
            QStringLiteral("the %1 of the %2 registers at I2C address 0x%3 on adapter instance "
                           "%4 %5: check that the board is connected and powered%6")
                .arg(what, QLatin1String(chip_.name), hexByte(kChipAddress))
                .arg(instance_)
                .arg(how, libraryReason(adapter_, handle_));
        failure_.told = failure_.reason;
        return kExitNoAnswer;
    }

    const NamedChip &chip_;
    AdapterLibrary &adapter_;
    QTextStream &err_;
    int32_t handle_ = -1;
    uint8_t instance_ = 0;
    Failure failure_;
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

// The first line of the file at `path` with its newline, or what there is
// of it.
QByteArray firstLine(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readLine(4096);
}

// Why a watch is not reading: the adapter has gone (its handle is closed and
// the instance opened again at every interval), or the board does not
// answer (the handle is kept and read at every interval).
enum class Outage { None, AdapterLost, BoardSilent };

// Where a watch writes what it sees: the CSV file, and standard output as
// lines, JSON objects or the CSV rows. Each write says whether it reached
// its file; when not, the watch ends with the status `failed` gives.
class WatchOutput {
public:
    WatchOutput(const Request &request, QTextStream &out, QTextStream &err)
        : request_(request), tool_(request.chip->tool), out_(out), err_(err),
          csvOnOutput_(request.csvFile == QLatin1String("-")) {}

    // Opens the CSV file: a new or empty file gets the header; a file that
    // has rows is appended to only under this chip's header in this format.
    // The file is checked before the adapter is opened, like every argument.
    int openCsv() {
        if (request_.csvFile.isEmpty() || csvOnOutput_) {
            return kExitOk;
        }
        if (!openForAppend(csvFile_, request_.csvFile)) {
            err_ << QStringLiteral("lnc-reg: cannot append to %1: %2; give a file you may write\n")
                        .arg(printable(request_.csvFile), systemError(errno));
            return kExitUsage;
        }
        csv_.setDevice(&csvFile_);
        const QString header = csvHeader(tool_);
        if (csvFile_.size() == 0) {
            csv_ << header << Qt::endl;
            return csvWritten();
        }
        if (firstLine(request_.csvFile) != header.toUtf8() + '\n') {
            err_ << QStringLiteral("lnc-reg: %1 has another header (another chip, or an older "
                                   "lnc-reg): give a new file\n")
                        .arg(printable(request_.csvFile));
            return kExitUsage;
        }
        return kExitOk;
    }

    // Once the adapter is open: "--csv -" prints the header.
    int start(uint8_t instance) {
        instance_ = instance;
        if (csvOnOutput_) {
            out_ << csvHeader(tool_) << '\n';
            return written();
        }
        return kExitOk;
    }

    // A read to show: the first (`event` "start"), one after an outage
    // ("back", with the line that says so), or a change ("").
    int read(const QString &event, std::span<const uint8_t> registers, const QStringList &changes,
             const QString &backLine = {}) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The row goes first: the log is what an overnight run is for.
        if (const int status = row(now, event, registers); status != kExitOk) {
            return status;
        }
        if (csvOnOutput_) {
            return kExitOk;
        }
        if (request_.json) {
            const NamedChip &chip = *request_.chip;
            out_ << (event == QLatin1String("back")
                         ? watchEventJson(chip, instance_, now, event, registers)
                         : watchJson(chip, instance_, now, registers))
                 << '\n';
        } else {
            if (!backLine.isEmpty()) {
                out_ << watchEventLine(now, backLine) << '\n';
            }
            out_ << watchLine(now, registers, changes) << '\n';
        }
        return written();
    }

    // The watch stopped reading: `text` says what failed and why.
    int lost(const QString &text) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (const int status = row(now, QStringLiteral("lost"), {}); status != kExitOk) {
            return status;
        }
        if (csvOnOutput_) {
            return kExitOk;
        }
        if (request_.json) {
            out_ << watchEventJson(*request_.chip, instance_, now, QStringLiteral("lost"), {}, text)
                 << '\n';
        } else {
            out_ << watchEventLine(now, text) << '\n';
        }
        return written();
    }

    // The end of the watch: the last values, none when it ends in an outage.
    int stop(std::span<const uint8_t> registers) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (const int status = row(now, QStringLiteral("stop"), registers); status != kExitOk) {
            return status;
        }
        if (request_.json) {
            out_ << watchEventJson(*request_.chip, instance_, now, QStringLiteral("stop"),
                                   registers)
                 << '\n';
        }
        return written();
    }

private:
    // The CSV row, to the file or to standard output.
    int row(const QDateTime &time, const QString &event, std::span<const uint8_t> registers) {
        if (csvOnOutput_) {
            out_ << csvRow(tool_, time, event, registers) << '\n';
            return written();
        }
        if (csv_.device() == nullptr) {
            return kExitOk;
        }
        csv_ << csvRow(tool_, time, event, registers) << Qt::endl;
        return csvWritten();
    }

    // Whether the CSV file took what was written.
    int csvWritten() {
        if (csv_.status() == QTextStream::Ok) {
            return kExitOk;
        }
        err_ << QStringLiteral("lnc-reg: cannot write to %1: %2; the watch ended there, give a "
                               "file on a disk with room\n")
                    .arg(printable(request_.csvFile), csvFile_.errorString());
        return kExitOutput;
    }

    // Whether standard output took what was written.
    int written() {
        if (outputWritten(out_)) {
            return kExitOk;
        }
        err_ << QStringLiteral("lnc-reg: cannot write to standard output: %1; the watch ended "
                               "there\n")
                    .arg(out_.device()->errorString());
        return kExitOutput;
    }

    const Request &request_;
    const ToolBehaviour &tool_;
    QTextStream &out_;
    QTextStream &err_;
    const bool csvOnOutput_;
    QFile csvFile_;
    QTextStream csv_;
    uint8_t instance_ = 0;
};

int watch(const Request &request, AdapterLibrary &adapter, QTextStream &out, QTextStream &err) {
    using Clock = std::chrono::steady_clock;
    const ToolBehaviour &tool = request.chip->tool;
    WatchOutput output(request, out, err);
    if (const int status = output.openCsv(); status != kExitOk) {
        return status;
    }
    Bench bench(*request.chip, adapter, err);
    if (const int status = bench.open(request.instance); status != kExitOk) {
        return status;
    }
    const StopSignals stopSignals;
    if (const int status = output.start(bench.instance()); status != kExitOk) {
        return status;
    }
    Registers previous{};
    Registers current{};
    // The first open and the first read end the watch when they fail, as any
    // command does: a watch that never read has nothing to keep going.
    if (const int status = bench.read(current); status != kExitOk) {
        return g_stopRequested ? kExitOk : status;
    }
    if (const int status = output.read(QStringLiteral("start"), bench.view(current),
                                       changedBits(tool, {}, bench.view(current)));
        status != kExitOk) {
        return status;
    }
    previous = current;
    long reads = 1;

    Outage outage = Outage::None;
    bool kindChangeTold = false; // one line more at most, when an outage changes its kind
    int outages = 0;
    Clock::duration outageTime{};
    Clock::time_point outageStart;
    // Reads keep to a fixed period from the first one: each deadline follows
    // the previous deadline, not the end of the read, so they do not drift.
    auto deadline = Clock::now();
    while (!request.count || reads < *request.count) {
        deadline = nextDeadline(deadline, request.interval, Clock::now());
        waitUntilUnlessStopped(deadline);
        if (g_stopRequested) {
            break;
        }
        const int status = bench.tryRead(current);
        if (status != kExitOk && request.stopOnError) {
            err << QStringLiteral("lnc-reg: ") << bench.failure().told << '\n';
            return g_stopRequested ? kExitOk : status;
        }
        if (status != kExitOk) {
            const Outage kind =
                status == kExitNoAdapter ? Outage::AdapterLost : Outage::BoardSilent;
            if (kind == Outage::AdapterLost) {
                bench.close();
            }
            const bool tell = outage == Outage::None || (kind != outage && !kindChangeTold);
            if (outage == Outage::None) {
                ++outages;
                outageStart = Clock::now();
                kindChangeTold = false;
            } else if (kind != outage && tell) {
                kindChangeTold = true;
            }
            outage = kind;
            if (tell) {
                const QString what = kind == Outage::AdapterLost
                                         ? QStringLiteral("adapter lost: ")
                                         : QStringLiteral("board not answering: ");
                if (const int written = output.lost(what + bench.failure().reason);
                    written != kExitOk) {
                    return written;
                }
            }
            continue;
        }
        ++reads;
        int written = kExitOk;
        if (outage != Outage::None) {
            outageTime += Clock::now() - outageStart;
            written = output.read(QStringLiteral("back"), bench.view(current),
                                  changedBits(tool, {}, bench.view(current)),
                                  outage == Outage::AdapterLost ? QStringLiteral("adapter back")
                                                                : QStringLiteral("board back"));
            outage = Outage::None;
        } else if (const QStringList changes =
                       changedBits(tool, bench.view(previous), bench.view(current));
                   !changes.isEmpty()) {
            written = output.read({}, bench.view(current), changes);
        }
        if (written != kExitOk) {
            return written;
        }
        previous = current;
    }
    if (outage != Outage::None) {
        outageTime += Clock::now() - outageStart;
    }
    if (const int status =
            output.stop(outage == Outage::None ? bench.view(previous) : std::span<const uint8_t>());
        status != kExitOk) {
        return status;
    }
    if (outages > 0) {
        err << QStringLiteral("lnc-reg: ")
            << outageSummary(outages,
                             std::chrono::duration_cast<std::chrono::milliseconds>(outageTime))
            << '\n';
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

QByteArray watchEventJson(const NamedChip &chip, uint8_t instance, const QDateTime &time,
                          const QString &event, std::span<const uint8_t> registers,
                          const QString &reason) {
    QJsonObject object = registersObject(chip, instance, registers);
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

QString watchEventLine(const QDateTime &time, const QString &text) {
    return QStringLiteral("%1  %2").arg(time.toUTC().toString(Qt::ISODateWithMs), text);
}

namespace {

// The named fields of the CSV's columns, bit 7 of SR1 first.
template <typename Visit> void forCsvFields(const ToolBehaviour &tool, Visit visit) {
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

QString outageSummary(int outages, std::chrono::milliseconds total) {
    const double seconds = static_cast<double>(total.count()) / 1000.0;
    return QStringLiteral("%1 %2, %3 s in all")
        .arg(outages)
        .arg(outages == 1 ? QStringLiteral("outage") : QStringLiteral("outages"))
        .arg(QString::number(seconds, 'f', total < std::chrono::seconds(1) ? 3 : 1));
}
