#include "watch_log.h"

#include "input_file.h"

#include <QTextStream>

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string_view>

namespace {

constexpr int kMaxRegisters = 8;

// Where the header puts each column. A log starts with `time`; the bytes
// follow as SR1 to SRn. A log of today's watch has an `event` column and a
// column per field after the bytes; one written before those has a
// `changed` column instead, naming the bits that changed. Columns the reader
// does not know are passed over, so that a log with more columns still
// reads.
struct Columns {
    int count = 0;
    int time = -1;
    int event = -1;
    int firstRegister = -1;
    int registers = 0;
    int changed = -1;
    QSet<QString> others; // every other column's name: the fields, in a log with events
};

// Splits one line at its commas; a field in double quotes may hold commas
// and doubled quotes. The views keep the quotes.
void splitRow(std::string_view line, std::vector<std::string_view> &cells) {
    cells.clear();
    size_t begin = 0;
    bool quoted = false;
    for (size_t k = 0; k < line.size(); ++k) {
        const char c = line[k];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            cells.push_back(line.substr(begin, k - begin));
            begin = k + 1;
        }
    }
    cells.push_back(line.substr(begin));
}

QString unquoted(std::string_view cell) {
    QString text = QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        text = text.mid(1, text.size() - 2);
        text.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }
    return text;
}

std::optional<Columns> readHeader(std::string_view line) {
    std::vector<std::string_view> cells;
    splitRow(line, cells);
    Columns columns;
    columns.count = static_cast<int>(cells.size());
    if (cells.empty() || cells[0] != "time") {
        return std::nullopt;
    }
    columns.time = 0;
    for (int k = 1; k < columns.count; ++k) {
        const std::string_view cell = cells[static_cast<size_t>(k)];
        const std::string expected = "SR" + std::to_string(columns.registers + 1);
        if (cell == expected &&
            (columns.registers == 0 || columns.firstRegister + columns.registers == k)) {
            if (columns.registers == 0) {
                columns.firstRegister = k;
            }
            ++columns.registers;
        } else if (cell == "changed") {
            columns.changed = k;
        } else if (cell == "event") {
            columns.event = k;
        } else {
            columns.others.insert(unquoted(cell));
        }
    }
    const bool format = (columns.changed < 0) != (columns.event < 0);
    if (columns.registers == 0 || columns.registers > kMaxRegisters || !format) {
        return std::nullopt;
    }
    return columns;
}

int digitsValue(std::string_view text, size_t at, size_t count) {
    int value = 0;
    for (size_t k = at; k < at + count; ++k) {
        if (text[k] < '0' || text[k] > '9') {
            return -1;
        }
        value = value * 10 + (text[k] - '0');
    }
    return value;
}

// 2026-12-14T08:00:00.123Z, as watch writes it, read without the cost of a
// general date parser (an overnight log has a million of them); any other
// ISO 8601 form through Qt's.
std::optional<int64_t> parseTime(std::string_view text) {
    if ((text.size() == 24 || text.size() == 20) && text[4] == '-' && text[7] == '-' &&
        text[10] == 'T' && text[13] == ':' && text[16] == ':' && text.back() == 'Z' &&
        (text.size() == 20 || text[19] == '.')) {
        const int y = digitsValue(text, 0, 4);
        const int mo = digitsValue(text, 5, 2);
        const int d = digitsValue(text, 8, 2);
        const int h = digitsValue(text, 11, 2);
        const int mi = digitsValue(text, 14, 2);
        const int s = digitsValue(text, 17, 2);
        const int ms = text.size() == 24 ? digitsValue(text, 20, 3) : 0;
        const std::chrono::year_month_day date{std::chrono::year{y},
                                               std::chrono::month{static_cast<unsigned>(mo)},
                                               std::chrono::day{static_cast<unsigned>(d)}};
        if (y >= 0 && mo >= 0 && d >= 0 && h >= 0 && h < 24 && mi >= 0 && mi < 60 && s >= 0 &&
            s < 61 && ms >= 0 && date.ok()) {
            const auto days = std::chrono::sys_days(date).time_since_epoch().count();
            return ((static_cast<int64_t>(days) * 24 + h) * 60 + mi) * 60'000 + s * 1000 + ms;
        }
        return std::nullopt;
    }
    const QDateTime time = QDateTime::fromString(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), Qt::ISODateWithMs);
    if (!time.isValid()) {
        return std::nullopt;
    }
    return time.toMSecsSinceEpoch();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A register byte: bare hex ("1A") or with 0x ("0x1A").
std::optional<uint8_t> parseByte(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 2) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return static_cast<uint8_t>(value);
}

QString quote(std::string_view text) {
    return QStringLiteral("'%1'").arg(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

struct Row {
    int64_t time = 0;
    std::string_view event;
    bool values = false; // false: an outage's row, its bytes empty
    std::array<uint8_t, kMaxRegisters> registers{};
};

// One data row; an empty string, or what is wrong with it.
QString parseRow(std::string_view line, const Columns &columns,
                 std::vector<std::string_view> &cells, Row &row) {
    splitRow(line, cells);
    if (static_cast<int>(cells.size()) != columns.count) {
        return QStringLiteral("it has %1 columns, the header %2")
            .arg(cells.size())
            .arg(columns.count);
    }
    const std::optional<int64_t> time = parseTime(cells[static_cast<size_t>(columns.time)]);
    if (!time) {
        return QStringLiteral("%1 is not a time such as 2026-12-14T08:00:00.123Z")
            .arg(quote(cells[static_cast<size_t>(columns.time)]));
    }
    row.time = *time;
    row.event = columns.event >= 0 ? cells[static_cast<size_t>(columns.event)] : "";
    row.values = true;
    if (columns.event >= 0) {
        row.values = false;
        for (int reg = 0; reg < columns.registers; ++reg) {
            row.values =
                row.values || !cells[static_cast<size_t>(columns.firstRegister + reg)].empty();
        }
        if (!row.values) {
            return {};
        }
    }
    for (int reg = 0; reg < columns.registers; ++reg) {
        const std::string_view cell = cells[static_cast<size_t>(columns.firstRegister + reg)];
        const std::optional<uint8_t> byte = parseByte(cell);
        if (!byte) {
            return QStringLiteral("SR%1 is %2, not a byte in hex such as 1A or 0x1A")
                .arg(reg + 1)
                .arg(quote(cell));
        }
        row.registers[static_cast<size_t>(reg)] = *byte;
    }
    return {};
}

// The names of the chip's named fields: every one (`fieldColumns` false), as
// the first row of an older log lists them, or those with a column of their
// own, as a log with events has them.
QSet<QString> namedFields(const ToolBehaviour &tool, bool fieldColumns) {
    QSet<QString> names;
    for (size_t reg = 0; reg < tool.registerMap.size(); ++reg) {
        for (int bit = 7; bit >= 0; --bit) {
            const int r = static_cast<int>(reg);
            const bool named = tool.registerMap[reg][static_cast<size_t>(7 - bit)].field != nullptr;
            if (fieldColumns ? isFieldColumn(tool, r, bit) : named) {
                names.insert(bitName(tool, r, bit));
            }
        }
    }
    return names;
}

// The chips with `registers` registers whose named fields are exactly
// `logged`: the field columns of a log with events, or the fields the first
// row of an older log lists in `changed` (index bits included).
std::vector<const NamedChip *> chipsOfLog(int registers, const QSet<QString> &logged,
                                          bool fieldColumns) {
    std::vector<const NamedChip *> found;
    for (const NamedChip &chip : chips()) {
        if (static_cast<int>(chip.tool.indexBits.size()) == registers &&
            namedFields(chip.tool, fieldColumns) == logged) {
            found.push_back(&chip);
        }
    }
    return found;
}

QSet<QString> changedFields(const QString &changed) {
    QSet<QString> logged;
    for (const QString &change : changed.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        logged.insert(change.section(QLatin1Char('='), 0, 0));
    }
    return logged;
}

void startHistories(WatchLog &log, const Row &first) {
    const ToolBehaviour &tool = log.chips.front()->tool;
    for (size_t reg = 0; reg < tool.registerMap.size(); ++reg) {
        for (int bit = 7; bit >= 0; --bit) {
            if (tool.registerMap[reg][static_cast<size_t>(7 - bit)].field == nullptr) {
                continue;
            }
            const int r = static_cast<int>(reg);
            FieldHistory history{bitName(tool, r, bit),
                                 r,
                                 bit,
                                 isStatusFlag(tool, r, bit),
                                 ((tool.indexMask >> bit) & 1) != 0,
                                 {}};
            history.changes.push_back({first.time, (first.registers[reg] >> bit) & 1});
            log.fields.push_back(std::move(history));
        }
    }
}

// Reads a log one line at a time, so that a log of any length costs its
// histories, never the whole text.
class LogParser {
public:
    explicit LogParser(const QString &name) : name_(name) {}

    // The next line, without its newline; `cut`: the last line, which has
    // none. False when the reading ends here: an error, or a cut row.
    bool add(std::string_view line, bool cut);

    // Ends the reading: what was read, or why there is nothing to draw.
    WatchLogReading finish();

    // An error of the reading's own, such as a line that is too long.
    void fail(const QString &error) { reading_.error = error; }
    long lineNumber() const { return lineNumber_ + 1; }

private:
    bool addRow(std::string_view line);

    const QString name_;
    WatchLogReading reading_;
    long lineNumber_ = 0;
    bool emptyLine_ = false; // the line before was empty: an error unless it was the last
    std::optional<Columns> columns_;
    std::vector<std::string_view> cells_;
    // For each register, the fields of its bits (index into log.fields, or -1).
    std::array<std::array<int, 8>, kMaxRegisters> fieldOf_{};
    Row previous_;
    Row row_;
    bool inOutage_ = false;
    int64_t outageFrom_ = 0;            // the `lost` row's time of an outage not yet over
    std::optional<int64_t> unreadFrom_; // since when no value is known, until the next read
};

bool LogParser::add(std::string_view line, bool cut) {
    ++lineNumber_;
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    WatchLog &log = reading_.log;
    if (!columns_) {
        columns_ = readHeader(line);
        if (!columns_) {
            reading_.error = QStringLiteral("%1 is not a watch log: its first line is not "
                                            "time,event,SR1,...,SRn,FIELD,... as 'lnc-reg CHIP "
                                            "watch --csv' writes it")
                                 .arg(name_);
            return false;
        }
        if (columns_->event >= 0) {
            log.chips = chipsOfLog(columns_->registers, columns_->others, true);
            if (log.chips.empty()) {
                reading_.error = QStringLiteral("%1 is not a log of a chip lnc-reg knows: its "
                                                "%2 registers and the fields its header "
                                                "names fit none of %3")
                                     .arg(name_)
                                     .arg(columns_->registers)
                                     .arg(chipNames());
                return false;
            }
        }
        return true;
    }
    // An empty last line is no row; an empty line with more after it is
    // read as the row it is not.
    if (emptyLine_) {
        emptyLine_ = false;
        --lineNumber_;
        const bool read = addRow({});
        ++lineNumber_;
        if (!read) {
            return false;
        }
    }
    if (line.empty() && !cut) {
        emptyLine_ = true;
        return true;
    }
    // watch ends every row with its newline: a last line without one is
    // what a run killed in the middle of a write leaves, and even when it
    // reads as a row its last byte may be cut short.
    if (cut) {
        reading_.warning = QStringLiteral("%1 line %2 is cut short, as a run ended in the "
                                          "middle of a write leaves it; it is left out")
                               .arg(name_)
                               .arg(lineNumber_);
        return false;
    }
    return addRow(line);
}

bool LogParser::addRow(std::string_view line) {
    WatchLog &log = reading_.log;
    if (QString problem = parseRow(line, *columns_, cells_, row_); !problem.isEmpty()) {
        reading_.error = QStringLiteral("%1 line %2 is not a watch row: %3")
                             .arg(name_)
                             .arg(lineNumber_)
                             .arg(problem);
        return false;
    }
    if (log.rows == 0) {
        log.start = row_.time;
        log.end = row_.time;
    }
    // A clock set back between runs must not draw time backwards.
    row_.time = std::max(row_.time, log.end);
    log.end = row_.time;
    ++log.rows;

    // An outage runs from its `lost` row to the next read (`back`, or the
    // start of another run) or the end of its run (`stop`).
    if (inOutage_ && (row_.values || row_.event == "stop" || row_.event == "start")) {
        log.outages.push_back({outageFrom_, row_.time, row_.values});
        inOutage_ = false;
    }
    if (row_.event == "lost" && !inOutage_) {
        inOutage_ = true;
        outageFrom_ = row_.time;
    }
    // A read ends what was not known; a lost row, or the stop row that ends
    // a run (read or not), starts it.
    if (row_.values && unreadFrom_) {
        if (*unreadFrom_ < row_.time) {
            log.unread.push_back({*unreadFrom_, row_.time, true});
        }
        unreadFrom_.reset();
    }
    if ((row_.event == "lost" || row_.event == "stop") && !unreadFrom_) {
        unreadFrom_ = row_.time;
    }
    if (!row_.values) {
        return true;
    }
    if (log.fields.empty()) {
        if (log.chips.empty()) {
            log.chips = chipsOfLog(
                columns_->registers,
                changedFields(unquoted(cells_[static_cast<size_t>(columns_->changed)])), false);
            if (log.chips.empty()) {
                reading_.error = QStringLiteral("%1 is not a log of a chip lnc-reg knows: "
                                                "its %2 registers and the fields its first "
                                                "row names fit none of %3")
                                     .arg(name_)
                                     .arg(columns_->registers)
                                     .arg(chipNames());
                return false;
            }
        }
        startHistories(log, row_);
        for (auto &bits : fieldOf_) {
            bits.fill(-1);
        }
        for (size_t k = 0; k < log.fields.size(); ++k) {
            const FieldHistory &field = log.fields[k];
            fieldOf_[static_cast<size_t>(field.reg)][static_cast<size_t>(field.bit)] =
                static_cast<int>(k);
        }
    } else {
        for (size_t reg = 0; reg < static_cast<size_t>(columns_->registers); ++reg) {
            const unsigned changed = previous_.registers[reg] ^ row_.registers[reg];
            for (int bit = 0; changed != 0 && bit < 8; ++bit) {
                const int k = fieldOf_[reg][static_cast<size_t>(bit)];
                if (((changed >> bit) & 1) != 0 && k >= 0) {
                    log.fields[static_cast<size_t>(k)].changes.push_back(
                        {row_.time, (row_.registers[reg] >> bit) & 1});
                }
            }
        }
    }
    previous_ = row_;
    return true;
}

WatchLogReading LogParser::finish() {
    WatchLog &log = reading_.log;
    if (!reading_.error.isEmpty()) {
        return std::move(reading_);
    }
    if (inOutage_) {
        log.outages.push_back({outageFrom_, log.end});
    }
    if (unreadFrom_ && *unreadFrom_ < log.end) {
        log.unread.push_back({*unreadFrom_, log.end});
    }
    if (!columns_) {
        reading_.error = QStringLiteral("%1 is empty: give a log that 'lnc-reg CHIP watch --csv' "
                                        "wrote")
                             .arg(name_);
    } else if (log.rows == 0) {
        reading_.error = QStringLiteral("%1 has no rows under its header: there is nothing to "
                                        "draw")
                             .arg(name_);
    } else if (log.fields.empty()) {
        reading_.error = QStringLiteral("%1 has no read of the registers under its header, only "
                                        "outages: there is nothing to draw")
                             .arg(name_);
    }
    return std::move(reading_);
}

} // namespace

WatchLogReading parseWatchLog(const QByteArray &text, const QString &name) {
    LogParser parser(name);
    std::string_view rest(text.constData(), static_cast<size_t>(text.size()));
    while (!rest.empty()) {
        const size_t newline = rest.find('\n');
        const bool cut = newline == std::string_view::npos;
        const std::string_view line = rest.substr(0, cut ? rest.size() : newline);
        rest.remove_prefix(cut ? rest.size() : newline + 1);
        if (!parser.add(line, cut)) {
            break;
        }
    }
    return parser.finish();
}

WatchLogReading readWatchLog(const QString &path) {
    InputFile file(path);
    if (!file.isOpen()) {
        WatchLogReading reading;
        reading.error = QStringLiteral("cannot read %1: %2").arg(path, file.problem());
        return reading;
    }
    LogParser parser(path);
    LineReader lines(file, kMaxLogLine);
    for (;;) {
        std::string_view line;
        const LineReader::Result result = lines.next(line);
        if (result == LineReader::Result::End) {
            break;
        }
        if (result == LineReader::Result::TooLong) {
            parser.fail(QStringLiteral("%1 line %2 is longer than %3 bytes: it is not a watch "
                                       "log; give a log that 'lnc-reg CHIP watch --csv' wrote")
                            .arg(path)
                            .arg(parser.lineNumber())
                            .arg(kMaxLogLine));
            break;
        }
        if (result == LineReader::Result::ReadError) {
            parser.fail(QStringLiteral("cannot read %1: %2").arg(path, file.problem()));
            break;
        }
        if (!parser.add(line, result == LineReader::Result::CutLine)) {
            break;
        }
    }
    return parser.finish();
}

QString logChipName(const WatchLog &log) {
    QStringList names;
    for (const NamedChip *chip : log.chips) {
        names << QLatin1String(chip->name);
    }
    return names.join(QLatin1Char('/'));
}

int readRequestedLog(const Request &request, QTextStream &err, WatchLogReading &reading) {
    reading = readWatchLog(request.logFile);
    if (!reading.error.isEmpty()) {
        err << "lnc-reg: " << reading.error << '\n';
        return kExitUsage;
    }
    const WatchLog &log = reading.log;
    if (request.chip != nullptr &&
        std::find(log.chips.begin(), log.chips.end(), request.chip) == log.chips.end()) {
        err << QStringLiteral("lnc-reg: %1 is a log of %2, not %3\n")
                   .arg(request.logFile, logChipName(log), QLatin1String(request.chip->name));
        return kExitUsage;
    }
    return kExitOk;
}

void warnOfLog(const WatchLogReading &reading, QTextStream &err) {
    if (!reading.warning.isEmpty()) {
        err << "lnc-reg: warning: " << reading.warning << '\n';
    }
}

QString logTimeText(int64_t time) {
    return QDateTime::fromMSecsSinceEpoch(time, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QString durationText(int64_t ms) {
    if (ms < 1000) {
        return QStringLiteral("%1 ms").arg(ms);
    }
    // Tenths of a second, rounded, up to a minute.
    if (ms < 59'950) {
        const int64_t tenths = (ms + 50) / 100;
        return QStringLiteral("%1.%2 s").arg(tenths / 10).arg(tenths % 10);
    }
    const int64_t seconds = (ms + 500) / 1000;
    if (seconds < 3600) {
        return QStringLiteral("%1 min %2 s")
            .arg(seconds / 60)
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    const int64_t minutes = (seconds + 30) / 60;
    return QStringLiteral("%1 h %2 min")
        .arg(minutes / 60)
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
