#include "watch.h"

#include "bench.h"
#include "commands.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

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

// Holds a lock on the file open at `fd` while a watch looks at it and writes
// its header: two watches started on one new file would otherwise both find
// it empty and both write the header. Another watch holds it for a moment
// only; a lock held for longer by something else is waited for a few
// seconds, then the file is used as it is.
class FileLock {
public:
    explicit FileLock(int fd) : fd_(fd) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() >= deadline) {
                fd_ = -1;
                return;
            }
            poll(nullptr, 0, 10);
        }
    }
    ~FileLock() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
        }
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int fd_;
};

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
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
        const FileLock lock(csvFile_.handle());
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
    int start(const OpenedAdapter &adapter) {
        adapter_ = adapter;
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
                         ? watchEventJson(chip, adapter_, now, event, registers)
                         : watchJson(chip, adapter_, now, registers))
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
            out_ << watchEventJson(*request_.chip, adapter_, now, QStringLiteral("lost"), {}, text)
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
            out_ << watchEventJson(*request_.chip, adapter_, now, QStringLiteral("stop"), registers)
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
    OpenedAdapter adapter_;
};

} // namespace

int watch(const Request &request, AdapterLibrary &adapter, QTextStream &out, QTextStream &err) {
    using Clock = std::chrono::steady_clock;
    const ToolBehaviour &tool = request.chip->tool;
    WatchOutput output(request, out, err);
    if (const int status = output.openCsv(); status != kExitOk) {
        return status;
    }
    Bench bench(*request.chip, adapter, err);
    if (const int status = bench.open(request.instance, request.serial); status != kExitOk) {
        return status;
    }
    const StopSignals stopSignals;
    if (const int status = output.start(bench.opened()); status != kExitOk) {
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

    Outages outages;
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
            if (status == kExitNoAdapter) {
                bench.close();
            }
            if (const QString told = outages.failed(status, bench.failure().reason, Clock::now());
                !told.isEmpty()) {
                if (const int written = output.lost(told); written != kExitOk) {
                    return written;
                }
            }
            continue;
        }
        ++reads;
        int written = kExitOk;
        if (const QString back = outages.answered(Clock::now()); !back.isEmpty()) {
            written = output.read(QStringLiteral("back"), bench.view(current),
                                  changedBits(tool, {}, bench.view(current)), back);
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
    outages.end(Clock::now());
    const bool endedInOutage = outages.current() != Outages::Kind::None;
    if (const int status =
            output.stop(endedInOutage ? std::span<const uint8_t>() : bench.view(previous));
        status != kExitOk) {
        return status;
    }
    // A watch that ended without the adapter or the board has no reading of
    // its end: a script that left it running overnight learns it from the
    // status as well as from the log.
    if (outages.count() > 0) {
        err << QStringLiteral("lnc-reg: ")
            << outageSummary(outages.count(),
                             std::chrono::duration_cast<std::chrono::milliseconds>(outages.total()))
            << (!endedInOutage         ? QString()
                : outages.count() == 1 ? QStringLiteral(", still going at the end")
                                       : QStringLiteral(", the last still going at the end"))
            << '\n';
    }
    return endedInOutage ? kExitOutage : kExitOk;
}

QString Outages::failed(int status, const QString &reason, Clock::time_point now) {
    const Kind kind = status == kExitNoAdapter ? Kind::AdapterLost : Kind::BoardSilent;
    const bool tell = kind_ == Kind::None || (kind != kind_ && !kindChangeTold_);
    if (kind_ == Kind::None) {
        ++count_;
        start_ = now;
        kindChangeTold_ = false;
    } else if (kind != kind_ && tell) {
        kindChangeTold_ = true;
    }
    kind_ = kind;
    if (!tell) {
        return {};
    }
    return (kind == Kind::AdapterLost ? QStringLiteral("adapter lost: ")
                                      : QStringLiteral("board not answering: ")) +
           reason;
}

QString Outages::answered(Clock::time_point now) {
    if (kind_ == Kind::None) {
        return {};
    }
    total_ += now - start_;
    const Kind ended = std::exchange(kind_, Kind::None);
    return ended == Kind::AdapterLost ? QStringLiteral("adapter back")
                                      : QStringLiteral("board back");
}

void Outages::end(Clock::time_point now) {
    if (kind_ != Kind::None) {
        total_ += now - start_;
        start_ = now;
    }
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

QString outageSummary(int outages, std::chrono::milliseconds total) {
    const double seconds = static_cast<double>(total.count()) / 1000.0;
    return QStringLiteral("%1 %2, %3 s in all")
        .arg(outages)
        .arg(outages == 1 ? QStringLiteral("outage") : QStringLiteral("outages"))
        .arg(QString::number(seconds, 'f', total < std::chrono::seconds(1) ? 3 : 1));
}
