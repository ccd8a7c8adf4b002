#include "vcd.h"

#include "plot.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace {

// A wire's code in the dump: printable characters '!' to '~', as few as
// will do (one for the first 94 wires).
QByteArray wireCode(size_t index) {
    constexpr size_t kFirst = '!';
    constexpr size_t kCount = '~' - '!' + 1;
    QByteArray code;
    do {
        code.append(static_cast<char>(kFirst + index % kCount));
        index /= kCount;
    } while (index > 0);
    return code;
}

// A VCD name: letters, digits and '_' ("lnc510/lnc710" is lnc510_lnc710).
QByteArray vcdName(const QString &name) {
    QByteArray text = name.toLatin1();
    for (char &c : text) {
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain) {
            c = '_';
        }
    }
    return text;
}

// Writes through a buffer, so that a dump of a million changes is a few
// hundred writes, and remembers whether any failed.
class DumpWriter {
public:
    explicit DumpWriter(QIODevice &device) : device_(device) {}
    ~DumpWriter() { flush(); }
    DumpWriter(const DumpWriter &) = delete;
    DumpWriter &operator=(const DumpWriter &) = delete;

    DumpWriter &operator<<(const QByteArray &text) {
        buffer_ += text;
        if (buffer_.size() >= kChunk) {
            flush();
        }
        return *this;
    }
    DumpWriter &operator<<(const char *text) { return *this << QByteArray(text); }
    DumpWriter &operator<<(char c) { return *this << QByteArray(1, c); }

    bool flush() {
        if (!buffer_.isEmpty()) {
            ok_ = ok_ && device_.write(buffer_) == buffer_.size();
            buffer_.clear();
        }
        return ok_;
    }

private:
    static constexpr qsizetype kChunk = 64 * 1024;
    QIODevice &device_;
    QByteArray buffer_;
    bool ok_ = true;
};

} // namespace

QString pickSignals(const WatchLog &log, const QStringList &names, bool all,
                    std::vector<const FieldHistory *> &picked) {
    std::vector<const FieldHistory *> fields;
    if (QString error = pickLanes(log, names, fields); !error.isEmpty()) {
        return error;
    }
    if (names.isEmpty() && !all) {
        std::erase_if(fields, [](const FieldHistory *field) { return field->indexBit; });
    }
    picked = std::move(fields);
    return {};
}

bool writeVcd(QIODevice &device, const WatchLog &log,
              const std::vector<const FieldHistory *> &picked, const QString &logName,
              const QString &version) {
    DumpWriter out(device);
    const QByteArray start = logTimeText(log.start).toLatin1();
    out << "$date\n\t" << start << "\n$end\n";
    out << "$version\n\tlnc-reg " << version.toLatin1() << "\n$end\n";
    out << "$comment\n\t" << logChipName(log).toLatin1() << " watch log "
        << QFileInfo(logName).fileName().toUtf8() << ", " << QByteArray::number(log.rows)
        << " rows. Time 0 is its first row, " << start
        << " (UTC). x: nothing was read (an outage, or between two runs of watch).\n$end\n";
    // The log's times are whole milliseconds.
    out << "$timescale 1 ms $end\n";
    out << "$scope module " << vcdName(logChipName(log)) << " $end\n";
    std::vector<QByteArray> codes;
    for (size_t k = 0; k < picked.size(); ++k) {
        codes.push_back(wireCode(k));
    }
    const auto declare = [&](bool indexBits) {
        for (size_t k = 0; k < picked.size(); ++k) {
            if (picked[k]->indexBit == indexBits) {
                out << "$var wire 1 " << codes[k] << ' ' << vcdName(picked[k]->field) << " $end\n";
            }
        }
    };
    declare(false);
    if (std::any_of(picked.begin(), picked.end(), [](const auto *f) { return f->indexBit; })) {
        out << "$scope module index_bits $end\n";
        declare(true);
        out << "$upscope $end\n";
    }
    out << "$upscope $end\n$enddefinitions $end\n";

    // The fields' changes and the stretches not read, merged in time: at each
    // time, the changes of the reads there first, then whether a stretch not
    // read begins or ends. Every wire is `x` inside one, and every wire
    // takes its value again at the read that ends it.
    // Before the first read (a log that starts with an outage's rows)
    // nothing is known either.
    std::vector<LogOutage> unknown;
    const int64_t firstRead = log.fields.front().changes.front().time;
    if (firstRead > log.start && (log.unread.empty() || log.unread.front().start > log.start)) {
        unknown.push_back({log.start, firstRead, true});
    }
    unknown.insert(unknown.end(), log.unread.begin(), log.unread.end());

    std::vector<size_t> next(picked.size(), 0);
    std::vector<int> value(picked.size(), 0);
    std::vector<bool> changed(picked.size(), false);
    size_t unread = 0; // the next stretch not read to begin or end
    bool blind = false;
    bool first = true;
    int64_t stamp = log.start; // the last time written
    constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
    for (;;) {
        int64_t time = kNever;
        for (size_t k = 0; k < picked.size(); ++k) {
            if (next[k] < picked[k]->changes.size()) {
                time = std::min(time, picked[k]->changes[next[k]].time);
            }
        }
        // A stretch the log ends in is never over.
        if (unread < unknown.size() && (!blind || unknown[unread].readAfter)) {
            time = std::min(time, blind ? unknown[unread].end : unknown[unread].start);
        }
        if (time == kNever) {
            break;
        }
        for (size_t k = 0; k < picked.size(); ++k) {
            const std::vector<FieldChange> &changes = picked[k]->changes;
            while (next[k] < changes.size() && changes[next[k]].time == time) {
                changed[k] = changed[k] || value[k] != changes[next[k]].value;
                value[k] = changes[next[k]].value;
                ++next[k];
            }
        }
        const bool wasBlind = blind;
        // A stretch may end and the next begin at one time: blind throughout.
        while (unread < unknown.size()) {
            if (blind && unknown[unread].readAfter && unknown[unread].end == time) {
                blind = false;
                ++unread;
            } else if (!blind && unknown[unread].start == time) {
                blind = true;
            } else {
                break;
            }
        }
        if (first) {
            out << "#0\n$dumpvars\n";
        } else if (blind != wasBlind ||
                   std::find(changed.begin(), changed.end(), true) != changed.end()) {
            out << '#' << QByteArray::number(time - log.start) << '\n';
            stamp = time;
        }
        for (size_t k = 0; k < picked.size(); ++k) {
            if (blind && (first || !wasBlind)) {
                out << 'x' << codes[k] << '\n';
            } else if (!blind && (first || wasBlind || changed[k])) {
                out << (value[k] != 0 ? '1' : '0') << codes[k] << '\n';
            }
            changed[k] = false;
        }
        if (first) {
            out << "$end\n";
            first = false;
        }
    }
    // The log's last row: where the viewer's time ends.
    if (log.end > stamp) {
        out << '#' << QByteArray::number(log.end - log.start) << '\n';
    }
    return out.flush();
}

int runExport(const Request &request, QTextStream &err) {
    WatchLogReading reading;
    if (const int status = readRequestedLog(request, err, reading); status != kExitOk) {
        return status;
    }
    std::vector<const FieldHistory *> picked;
    if (const QString error = pickSignals(reading.log, request.fields, request.all, picked);
        !error.isEmpty()) {
        err << "lnc-reg: " << error << '\n';
        return kExitUsage;
    }
    warnOfLog(reading, err);
    QFile file(request.outputFile);
    bool written =
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        writeVcd(file, reading.log, picked, request.logFile, QStringLiteral(LNC_VERSION)) &&
        file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        err << QStringLiteral("lnc-reg: cannot write %1: %2\n")
                   .arg(request.outputFile, file.errorString());
        return kExitOutput;
    }
    return kExitOk;
}
