/*
 * Sums up a watch log. summarise counts, totals and finds the longest of the log's outages, then
 * builds a summary of each field through summariseField, which cuts the unread stretches out of
 * the field's times at 1 with readPieces. summaryText and summaryJson turn that one LogSummary
 * into a padded table or a compact JSON object, and runSummary reads the requested log and prints
 * one of them. A summary only points into its log, so the log must outlive it. readPieces expects
 * the unread stretches in time order and is called with stretches in time order.
 */
#include "summary.h"

#include "commands.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

namespace {

// The stretches of [from, to) that were read: `unread` cut out of it.
// `next` is the first stretch of `unread` that may lie in it; it moves on
// with the calls, which come in the log's order.
template <typename Piece>
void readPieces(int64_t from, int64_t to, const std::vector<LogOutage> &unread, size_t &next,
                Piece piece) {
    // Skip the unread stretches that end at or before `from`; a later one stays, since it may also
    // reach into the next stretch at 1.
    while (next < unread.size() && unread[next].end <= from) {
        ++next;
    }
    bool cut = false;
    // Each unread stretch that starts before `to` splits the range: the read piece before it, then
    // a new start at its end. E.g. [100, 500) with [200, 300) unread gives [100, 200) and [300,
    // 500), 300 ms. A stretch running past `to` leaves `from` beyond it, so no further piece is
    // added.
    for (size_t k = next; k < unread.size() && unread[k].start < to; ++k) {
        piece(from, std::max(from, unread[k].start));
        from = std::max(from, unread[k].end);
        cut = true;
    }
    // After a cut, what is left starts at a read that ended the stretch
    // not read, and belongs to [from, to) only if it is not `to` itself.
    if (from < to || (!cut && from == to)) {
        // With no cut, an empty range such as [end, end), a field first at 1 on the log's last
        // row, still yields a piece so that `last` is set.
        piece(from, to);
    }
}

// Each change to a nonzero value counts as one rise and opens a stretch at 1 up to the next
// change, or to log.end for the last change; its read pieces add to total, longest and last.
// `next` is shared across the field's stretches, so the unread list is scanned once per field.
FieldSummary summariseField(const FieldHistory &field, const WatchLog &log) {
    FieldSummary summary;
    summary.field = &field;
    const std::vector<FieldChange> &changes = field.changes;
    size_t next = 0;
    for (size_t k = 0; k < changes.size(); ++k) {
        // A change to 0 only closes a stretch, and its time has already served as the previous
        // stretch's `to`.
        if (changes[k].value == 0) {
            continue;
        }
        ++summary.rises;
        const int64_t from = changes[k].time;
        const int64_t to = k + 1 < changes.size() ? changes[k + 1].time : log.end;
        if (!summary.first) {
            summary.first = from;
        }
        readPieces(from, to, log.unread, next, [&summary](int64_t a, int64_t b) {
            summary.total += b - a;
            summary.longest = std::max(summary.longest, b - a);
            summary.last = b;
        });
    }
    // The last value counts as still 1 only if the log's end was read. If the log ends in an
    // unread stretch with no read after it, that value is not known. changes.back() expects at
    // least one entry, the field's first value.
    const bool endsUnread =
        !log.unread.empty() && log.unread.back().end == log.end && !log.unread.back().readAfter;
    summary.atEnd = changes.back().value != 0 && !endsUnread;
    return summary;
}

// Only the file's name, without its directory, goes into the JSON.
QString jsonName(const QString &logName) {
    return QFileInfo(logName).fileName();
}

// A time never reached, such as the first rise of a field that never went to 1, becomes JSON null.
QJsonValue timeValue(const std::optional<int64_t> &time) {
    return time ? QJsonValue(logTimeText(*time)) : QJsonValue(QJsonValue::Null);
}

// A column of the table, padded to `width`: left-aligned text, or numbers
// to the right.
QString cell(const QString &text, int width, bool right = false) {
    return right ? text.rightJustified(width) : text.leftJustified(width);
}

} // namespace

LogSummary summarise(const WatchLog &log) {
    LogSummary summary;
    summary.log = &log;
    for (const LogOutage &outage : log.outages) {
        ++summary.outages;
        summary.outageTotal += outage.end - outage.start;
        summary.longestOutage = std::max(summary.longestOutage, outage.end - outage.start);
    }
    // The log ends inside an outage only if the last outage reaches log.end and no read came after
    // it.
    summary.outageAtEnd =
        !log.outages.empty() && !log.outages.back().readAfter && log.outages.back().end == log.end;
    // Two passes over the register-ordered fields put the fault flags first, then the rest, each
    // group keeping register order.
    for (const bool faults : {true, false}) {
        for (const FieldHistory &field : log.fields) {
            if (field.statusFlag == faults) {
                summary.fields.push_back(summariseField(field, log));
            }
        }
    }
    return summary;
}

QString summaryText(const LogSummary &summary, const QString &logName) {
    const WatchLog &log = *summary.log;
    QString text = QStringLiteral("%1 log %2: %3 to %4 (%5), %6 rows\n")
                       .arg(logChipName(log), logName, logTimeText(log.start), logTimeText(log.end),
                            durationText(log.end - log.start))
                       .arg(log.rows);
    if (summary.outages == 0) {
        text += QStringLiteral("Outages: none\n");
    } else {
        text += QStringLiteral("Outages: %1, the longest %2, %3 in all%4\n")
                    .arg(summary.outages)
                    .arg(durationText(summary.longestOutage), durationText(summary.outageTotal),
                         summary.outageAtEnd ? QStringLiteral(", the last still going at the end")
                                             : QString());
    }

    // These are column widths in characters. cell pads to them but does not cut, so a longer value
    // pushes the following columns right.
    constexpr int kName = 8;
    constexpr int kCount = 10;
    constexpr int kLength = 14;
    constexpr int kTime = 26;
    const auto row = [&](const QString &name, const QString &rises, const QString &longest,
                         const QString &total, const QString &first, const QString &last) {
        // Trimming drops the padding of empty trailing columns, so no line ends in spaces.
        return (cell(name, kName) + cell(rises, kCount, true) + cell(longest, kLength, true) +
                cell(total, kLength, true) + QStringLiteral("  ") + cell(first, kTime) + last)
                   .trimmed() +
               QLatin1Char('\n');
    };
    text += QLatin1Char('\n') + row(QStringLiteral("field"), QStringLiteral("went to 1"),
                                    QStringLiteral("longest at 1"), QStringLiteral("in all at 1"),
                                    QStringLiteral("first at 1"), QStringLiteral("last at 1"));
    QStringList unchanged;
    for (const FieldSummary &field : summary.fields) {
        const FieldHistory &history = *field.field;
        const bool changed = history.changes.size() > 1;
        // A non-fault field whose history holds only its first value gets no row. It goes on the
        // Unchanged line as NAME=value, unless it is an index bit, which is left out altogether.
        // Fault flags always get a row, changed or not.
        if (!history.statusFlag && !changed) {
            if (!history.indexBit) {
                unchanged << QStringLiteral("%1=%2")
                                 .arg(history.field)
                                 .arg(history.changes.front().value);
            }
            continue;
        }
        const QString never = QStringLiteral("-");
        QString last = field.last ? logTimeText(*field.last) : never;
        if (field.atEnd) {
            last += QStringLiteral(" (still 1)");
        }
        // A field that never rose shows "-" for its lengths and times rather than 0 ms.
        text +=
            row(history.field + (history.statusFlag ? QStringLiteral(" !") : QString()),
                QString::number(field.rises), field.rises > 0 ? durationText(field.longest) : never,
                field.rises > 0 ? durationText(field.total) : never,
                field.first ? logTimeText(*field.first) : never, last);
    }
    text += QStringLiteral("(! fault flag; \"last at 1\": where its last time at 1 ends)\n");
    if (!unchanged.isEmpty()) {
        text += QStringLiteral("Unchanged: %1\n").arg(unchanged.join(QLatin1Char(' ')));
    }
    return text;
}

QByteArray summaryJson(const LogSummary &summary, const QString &logName) {
    const WatchLog &log = *summary.log;
    QJsonArray fields;
    for (const FieldSummary &field : summary.fields) {
        // `changes` leaves out the first entry, the starting value: a field that never changed
        // gives 0.
        fields.append(QJsonObject{
            {QStringLiteral("field"), field.field->field},
            {QStringLiteral("fault"), field.field->statusFlag},
            {QStringLiteral("index"), field.field->indexBit},
            {QStringLiteral("changes"), static_cast<qint64>(field.field->changes.size() - 1)},
            {QStringLiteral("rises"), static_cast<qint64>(field.rises)},
            {QStringLiteral("longest_ms"), static_cast<qint64>(field.longest)},
            {QStringLiteral("total_ms"), static_cast<qint64>(field.total)},
            {QStringLiteral("first"), timeValue(field.first)},
            {QStringLiteral("last"), timeValue(field.last)},
            {QStringLiteral("at_end"), field.atEnd},
        });
    }
    const QJsonObject object{
        {QStringLiteral("format"), kJsonFormat},
        {QStringLiteral("chip"), logChipName(log)},
        {QStringLiteral("log"), jsonName(logName)},
        {QStringLiteral("first"), logTimeText(log.start)},
        {QStringLiteral("last"), logTimeText(log.end)},
        {QStringLiteral("span_ms"), static_cast<qint64>(log.end - log.start)},
        {QStringLiteral("rows"), static_cast<qint64>(log.rows)},
        {QStringLiteral("outages"),
         QJsonObject{
             {QStringLiteral("count"), static_cast<qint64>(summary.outages)},
             {QStringLiteral("longest_ms"), static_cast<qint64>(summary.longestOutage)},
             {QStringLiteral("total_ms"), static_cast<qint64>(summary.outageTotal)},
             {QStringLiteral("at_end"), summary.outageAtEnd},
         }},
        {QStringLiteral("fields"), fields},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

int runSummary(const Request &request, QTextStream &out, QTextStream &err) {
    WatchLogReading reading;
    // Any status but kExitOk ends the command with that status before anything is printed on
    // `out`.
    if (const int status = readRequestedLog(request, err, reading); status != kExitOk) {
        return status;
    }
    warnOfLog(reading, err);
    const LogSummary summary = summarise(reading.log);
    if (request.json) {
        // The compact JSON ends without a newline, so one is added.
        out << summaryJson(summary, request.logFile) << '\n';
    } else {
        out << summaryText(summary, request.logFile);
    }
    return kExitOk;
}
