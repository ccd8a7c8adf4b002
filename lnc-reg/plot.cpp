/*
 * Draws a watch log's field histories as a timing diagram for the plot command, written as SVG
 * when the output name ends in .svg and as PNG otherwise. runPlot reads the log, chooses the
 * lanes, builds a Plot and hands it to plotSvg or plotImage; both size the picture with plotLayout
 * and paint it with drawPlot. drawPlot maps times to x through a TimeScale spanning the log's
 * start and end. It paints the heading, lane names, time axis and outage bands, then each lane's
 * shapes from laneShapes. The picture is always kWidth wide; its height grows by kLaneHeight per
 * lane.
 */
#include "plot.h"

#include "vcd.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QPolygonF>
#include <QSvgGenerator>

#include <algorithm>
#include <array>

namespace {

constexpr int kWidth = 1600;
constexpr int kLeft = 130; // the field names
constexpr int kRight = 24;
constexpr int kHeading = 56;               // the title and the legend
constexpr int kAxis = 18;                  // a row of time labels
// The lanes start at 56 + 2 × 18 = 92 pixels from the top.
constexpr int kTop = kHeading + 2 * kAxis; // the heading, the top time axis, the outages' lengths
constexpr int kBottom = 56;                // the time axis and its dates
constexpr int kLaneHeight = 24;
constexpr double kLevelInset = 5; // between a lane's edge and its 0 or 1 level
constexpr double kMarkRadius = 2.5;
constexpr int kTickSpacing = 120; // pixels, at least, between time labels

// Log times are milliseconds since the epoch, as clockTime passes them to
// QDateTime::fromMSecsSinceEpoch.
constexpr int64_t kSecond = 1000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;

// Every step below a day divides a day, so that ticks fall on the same
// times of every day.
// clang-format off
constexpr std::array kSteps{
    int64_t{1}, int64_t{2}, int64_t{5}, int64_t{10}, int64_t{20}, int64_t{50},
    int64_t{100}, int64_t{200}, int64_t{500},
    kSecond, 2 * kSecond, 5 * kSecond, 10 * kSecond, 15 * kSecond, 30 * kSecond,
    kMinute, 2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute,
    kHour, 2 * kHour, 3 * kHour, 6 * kHour, 12 * kHour,
    kDay, 2 * kDay, 7 * kDay, 14 * kDay, 28 * kDay, 91 * kDay, 364 * kDay,
};
// clang-format on

const QColor kInk(0x20, 0x20, 0x20);
const QColor kGrid(0xD8, 0xD8, 0xD8);
const QColor kStripe(0xF4, 0xF6, 0xF8);
const QColor kLine(0x1F, 0x4E, 0x9A);
const QColor kBand(0x9F, 0xB8, 0xE0);
const QColor kFault(0xD0, 0x10, 0x10);
const QColor kFaultFill(0xF8, 0xC8, 0xC8);
const QColor kOutage(0xC0, 0xC0, 0xC0);
const QColor kOutageInk(0x60, 0x60, 0x60);

QDateTime clockTime(int64_t time, bool utc) {
    return QDateTime::fromMSecsSinceEpoch(time, utc ? Qt::UTC : Qt::LocalTime);
}

// A label shows only the precision its step needs: a 500 ms step gives 10:15:00.500, 30 s gives
// 10:15:30, 2 h gives 10:00, and a day or more gives the date alone.
QString tickLabel(const QDateTime &at, int64_t step) {
    if (step < kSecond) {
        return at.toString(QStringLiteral("HH:mm:ss.zzz"));
    }
    if (step < kMinute) {
        return at.toString(QStringLiteral("HH:mm:ss"));
    }
    if (step < kDay) {
        return at.toString(QStringLiteral("HH:mm"));
    }
    return at.toString(QStringLiteral("yyyy-MM-dd"));
}

// The picture's geometry for a time span: x of a time.
struct TimeScale {
    int64_t start;
    double left;
    double perMs;

    double x(int64_t time) const { return left + static_cast<double>(time - start) * perMs; }
};

TimeScale timeScale(const PlotLayout &layout, const WatchLog &log) {
    // A span of at least 1 ms keeps a log whose start equals its end from dividing by zero; every
    // time then maps to the left edge. Example: a 1446-pixel area over 1,446,000 ms gives 0.001
    // pixels per ms.
    const int64_t span = std::max<int64_t>(log.end - log.start, 1);
    return {log.start, layout.plotArea.left(), layout.plotArea.width() / static_cast<double>(span)};
}

// The outages, where watch could not read, as grey bands across every lane,
// each at least kOutageMinPixels wide (around its middle, inside the time
// span), so that a short one is not taken for a grid line; its length above
// it, unless the one before has taken that room.
void drawOutages(QPainter &painter, const PlotLayout &layout, const TimeScale &scale,
                 const WatchLog &log) {
    const QRectF area = layout.plotArea;
    double labelsEnd = -1; // where the last length written ends
    for (const LogOutage &outage : log.outages) {
        double from = scale.x(outage.start);
        double to = scale.x(outage.end);
        // A band narrower than kOutageMinPixels is widened around its middle; the clamp keeps the
        // widened band inside the plot area.
        if (to - from < kOutageMinPixels) {
            const double middle = (from + to) / 2;
            from = std::clamp(middle - kOutageMinPixels / 2, area.left(),
                              area.right() - kOutageMinPixels);
            to = from + kOutageMinPixels;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(kOutage);
        painter.drawRect(QRectF(from, area.top(), to - from, area.height()));

        const QString length = durationText(outage.end - outage.start);
        // Six pixels pad the length label, and the clamp keeps it inside the picture; labelsEnd
        // skips a label that would start before the previous one ends.
        const double width = painter.fontMetrics().horizontalAdvance(length) + 6;
        const double left = std::clamp((from + to - width) / 2, 0.0, kWidth - width);
        if (left > labelsEnd) {
            painter.setPen(kOutageInk);
            painter.drawText(QRectF(left, area.top() - kAxis, width, kAxis),
                             Qt::AlignHCenter | Qt::AlignVCenter, length);
            labelsEnd = left + width;
        }
    }
}

// One lane's step line, its bands of changes too close to part, its fault
// stretches and its marks, merged from the field's changes: never one
// element per row of the log.
struct LaneShapes {
    QPolygonF line;
    std::vector<QRectF> bands;
    std::vector<QRectF> faults; // a status flag set, from where to where
    std::vector<QPointF> marks;
    std::vector<QPointF> faultMarks;
};

// Needs at least one change in field.changes, since the first change gives the lane's starting
// level; end is the x where the last level stops.
LaneShapes laneShapes(const FieldHistory &field, const QRectF &lane, const TimeScale &scale,
                      double end) {
    const double high = lane.top() + kLevelInset;
    const double low = lane.bottom() - kLevelInset;
    const auto level = [&](int value) { return value != 0 ? high : low; };
    const std::vector<FieldChange> &changes = field.changes;
    LaneShapes shapes;
    int value = changes.front().value;
    double faultFrom = scale.x(changes.front().time);
    shapes.line << QPointF(faultFrom, level(value));
    size_t k = 1;
    // Each pass takes one run of changes closer than kMergePixels to one another. Example: changes
    // at x 10 (0), 100 (1), 101 (0), 102 (1) and 300 (0), with 1-pixel gaps under kMergePixels:
    // the run from 100 to 102 becomes a band ending high, and 300 becomes a single dot.
    while (k < changes.size()) {
        // The run of changes, each closer than kMergePixels to the one before.
        size_t last = k;
        while (last + 1 < changes.size() &&
               scale.x(changes[last + 1].time) - scale.x(changes[last].time) < kMergePixels) {
            ++last;
        }
        const double from = scale.x(changes[k].time);
        const double to = scale.x(changes[last].time);
        const int after = changes[last].value;
        // A fault stretch runs from the end of the previous run to the start of this one, and only
        // while the flag was set; time inside a band is not counted as fault.
        if (field.statusFlag && value != 0) {
            shapes.faults.push_back(QRectF(QPointF(faultFrom, high), QPointF(from, low)));
        }
        // The line steps at the run's start from the old level to the level after the run; a band
        // adds a flat segment to the run's end at that new level.
        shapes.line << QPointF(from, level(value)) << QPointF(from, level(after));
        // A lone change gets a dot, red when it sets a status flag.
        if (last == k) {
            (field.statusFlag && after != 0 ? shapes.faultMarks : shapes.marks)
                .push_back(QPointF(from, level(after)));
        } else {
            shapes.bands.push_back(QRectF(from, high, std::max(to - from, 1.0), low - high));
            shapes.line << QPointF(to, level(after));
        }
        faultFrom = to;
        value = after;
        k = last + 1;
    }
    // A flag still set after the last change stays a fault up to end.
    if (field.statusFlag && value != 0) {
        shapes.faults.push_back(QRectF(QPointF(faultFrom, high), QPointF(end, low)));
    }
    shapes.line << QPointF(end, level(value));
    return shapes;
}

void drawMarks(QPainter &painter, const std::vector<QPointF> &marks, const QColor &colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (const QPointF &mark : marks) {
        painter.drawEllipse(mark, kMarkRadius, kMarkRadius);
    }
}

void drawLane(QPainter &painter, const FieldHistory &field, const QRectF &lane,
              const TimeScale &scale) {
    // end is the lane's right edge, where x(log.end) falls, so the last level reaches the edge.
    const LaneShapes shapes = laneShapes(field, lane, scale, lane.right());
    // The order sets the stacking: fault fills, then bands, then the line, then red flag levels,
    // then dots on top.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kFaultFill);
    for (const QRectF &fault : shapes.faults) {
        painter.drawRect(fault);
    }
    painter.setBrush(field.statusFlag ? kFault : kBand);
    for (const QRectF &band : shapes.bands) {
        painter.drawRect(band);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kLine, 1.5));
    painter.drawPolyline(shapes.line);
    // A set fault flag's level in red over the line.
    painter.setPen(QPen(kFault, 2));
    for (const QRectF &fault : shapes.faults) {
        painter.drawLine(fault.topLeft(), fault.topRight());
    }
    drawMarks(painter, shapes.marks, kLine);
    drawMarks(painter, shapes.faultMarks, kFault);
}

// The time axis at the top and at the bottom of the lanes, the dates at the
// bottom, and the clock's name at the left of each.
void drawTimeAxis(QPainter &painter, const PlotLayout &layout, const TimeScale &scale,
                  const Plot &plot) {
    const WatchLog &log = *plot.log;
    const QRectF area = layout.plotArea;
    // Ticks get at least kTickSpacing pixels each, and never fewer than two: a 1446-pixel area
    // allows 12.
    const int most = std::max(2, static_cast<int>(area.width()) / kTickSpacing);
    for (const TimeTick &tick : timeTicks(log.start, log.end, most, plot.utc)) {
        const double x = scale.x(tick.time);
        painter.setPen(QPen(kGrid, 1));
        painter.drawLine(QPointF(x, area.top() - kAxis - 4), QPointF(x, area.bottom() + 4));
        painter.setPen(kInk);
        // Centred under the tick, but never past the picture's right edge.
        const double left = std::min(x - kTickSpacing / 2.0, double{kWidth} - 4 - kTickSpacing);
        const Qt::Alignment across =
            left < x - kTickSpacing / 2.0 ? Qt::AlignRight : Qt::AlignHCenter;
        const QRectF label(left, area.bottom() + 6, kTickSpacing, 18);
        painter.drawText(label, across | Qt::AlignTop, tick.label);
        // A date goes in a second row under the first tick of each day only.
        if (!tick.date.isEmpty()) {
            painter.drawText(label.translated(0, 18), Qt::AlignHCenter | Qt::AlignTop, tick.date);
        }
        const QRectF top(left, kHeading, kTickSpacing, kAxis);
        painter.drawText(top, across | Qt::AlignVCenter, tick.label);
    }
    const QString clock = plot.utc ? QStringLiteral("UTC") : QStringLiteral("local time");
    painter.drawText(QRectF(8, kHeading, kLeft - 16, kAxis), Qt::AlignRight | Qt::AlignVCenter,
                     clock);
    painter.drawText(QRectF(8, area.bottom() + 6, kLeft - 16, 18), Qt::AlignRight | Qt::AlignTop,
                     clock);
}

// offset is in seconds: −18000 gives 300 minutes, printed as "UTC-05:00".
QString offsetText(int offset) {
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString zoneText(const QDateTime &at) {
    const QString offset = offsetText(at.offsetFromUtc());
    const QString name = at.timeZoneAbbreviation();
    // The zone's abbreviation comes before its offset, unless it is empty or is only the offset
    // again.
    return name.isEmpty() || name == offset ? offset : name + QStringLiteral(", ") + offset;
}

// The byte count, flush and close are all checked, so that a full disk fails here rather than
// leaving a short file.
bool writeFile(const QString &path, const QByteArray &data, QString &error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = file.errorString();
        return false;
    }
    if (file.write(data) != data.size() || !file.flush()) {
        error = file.errorString();
        return false;
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

// Local time is named at the log's start and end; a log across a clock change shows both zones,
// joined by " to ".
QString clockText(int64_t start, int64_t end, bool utc) {
    if (utc) {
        return QStringLiteral("UTC");
    }
    const QString first = zoneText(clockTime(start, false));
    const QString last = zoneText(clockTime(end, false));
    return QStringLiteral("local time (%1)")
        .arg(first == last ? first : first + QStringLiteral(" to ") + last);
}

// A status flag is always shown; any other field is shown only if it has more than its starting
// entry, meaning it changed.
std::vector<const FieldHistory *> glanceLanes(const WatchLog &log) {
    std::vector<const FieldHistory *> lanes;
    for (const FieldHistory &field : log.fields) {
        if (field.statusFlag || field.changes.size() > 1) {
            lanes.push_back(&field);
        }
    }
    return lanes;
}

// With no names, every field is picked. Names match case-insensitively, and a name given twice
// gives two lanes. An unknown name returns the message and leaves lanes as it was.
QString pickLanes(const WatchLog &log, const QStringList &names,
                  std::vector<const FieldHistory *> &lanes) {
    std::vector<const FieldHistory *> picked;
    if (names.isEmpty()) {
        for (const FieldHistory &field : log.fields) {
            picked.push_back(&field);
        }
    }
    for (const QString &name : names) {
        const auto found =
            std::find_if(log.fields.begin(), log.fields.end(), [&name](const auto &f) {
                return name.compare(f.field, Qt::CaseInsensitive) == 0;
            });
        if (found == log.fields.end()) {
            return QStringLiteral("--fields: %1 is no field of %2; its fields are listed by "
                                  "'lnc-reg %3 show'")
                .arg(name, logChipName(log), QLatin1String(log.chips.front()->name));
        }
        picked.push_back(&*found);
    }
    lanes = std::move(picked);
    return {};
}

// The step is the smallest one giving at most most ticks. Example: a span of 3,600,000 ms with
// most 12 rejects 5 minutes (12 + 1 = 13) and takes 10 minutes (6 + 1 = 7). When none fits, the
// largest step is used.
std::vector<TimeTick> timeTicks(int64_t start, int64_t end, int most, bool utc) {
    const int64_t span = std::max<int64_t>(end - start, 0);
    int64_t step = kSteps.back();
    for (int64_t candidate : kSteps) {
        if (span / candidate + 1 <= most) {
            step = candidate;
            break;
        }
    }
    std::vector<TimeTick> ticks;
    const Qt::TimeSpec spec = utc ? Qt::UTC : Qt::LocalTime;
    const QDateTime first = clockTime(start, utc);
    const QDateTime last = clockTime(end, utc);
    const auto add = [&](const QDateTime &at) {
        const int64_t time = at.toMSecsSinceEpoch();
        // A tick outside the span, or at or before the previous one, is dropped. This covers a
        // local time that gives an instant already ticked, as around a clock change.
        if (time < start || time > end || (!ticks.empty() && time <= ticks.back().time)) {
            return;
        }
        // A tick starts a new day when its date differs from the previous tick's. Steps of a day
        // or more carry no separate date, since their labels are dates.
        const bool newDay = ticks.empty() || clockTime(ticks.back().time, utc).date() != at.date();
        ticks.push_back(
            {time, tickLabel(at, step),
             newDay && step < kDay ? at.toString(QStringLiteral("yyyy-MM-dd")) : QString()});
    };
    if (step >= kDay) {
        // Local midnights, on whole steps of days since the first Monday of
        // the Julian count, so that a week starts on a Monday.
        const int64_t days = step / kDay;
        QDate date = first.date();
        // Example for a 7-day step: Julian day 2460000 % 7 = 4, so the first tick moves on 3 days,
        // to a Monday.
        const int64_t past = date.toJulianDay() % days;
        date = date.addDays(past == 0 ? 0 : days - past);
        for (; date <= last.date(); date = date.addDays(days)) {
            add(QDateTime(date, QTime(0, 0), spec));
        }
        return ticks;
    }
    for (QDate date = first.date(); date <= last.date(); date = date.addDays(1)) {
        int64_t k = 0;
        if (date == first.date()) {
            // Rounds the start up to a whole step: 10:07:00 with a 15-minute step gives
            // (36,420,000 + 899,999) / 900,000 = 41, which is 10:15.
            k = (first.time().msecsSinceStartOfDay() + step - 1) / step;
        }
        for (; k * step < kDay; ++k) {
            const QDateTime at(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(k * step)),
                               spec);
            // A tick past end ends the whole walk, not just the day.
            if (at.toMSecsSinceEpoch() > end) {
                return ticks;
            }
            add(at);
        }
    }
    return ticks;
}

QRectF PlotLayout::lane(int k) const {
    return {plotArea.left(), plotArea.top() + k * laneHeight, plotArea.width(), laneHeight};
}

// Example: three lanes make the picture 92 + 72 + 56 = 220 pixels high.
PlotLayout plotLayout(int lanes) {
    PlotLayout layout;
    layout.laneHeight = kLaneHeight;
    layout.size = QSize(kWidth, kTop + lanes * kLaneHeight + kBottom);
    layout.plotArea = QRectF(kLeft, kTop, kWidth - kLeft - kRight, lanes * kLaneHeight);
    return layout;
}

// Order matters: background, heading, stripes and names, axis and grid, then outages. Antialiasing
// is turned on only for the lanes, which are drawn last so their lines lie over the grey bands.
void drawPlot(QPainter &painter, const PlotLayout &layout, const Plot &plot) {
    const WatchLog &log = *plot.log;
    const TimeScale scale = timeScale(layout, log);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(13);
    painter.setFont(font);
    painter.fillRect(QRect(QPoint(0, 0), layout.size), Qt::white);

    painter.setPen(kInk);
    QFont titleFont = font;
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    painter.setFont(titleFont);
    painter.drawText(QRectF(12, 8, kWidth - 24, 22), Qt::AlignLeft | Qt::AlignVCenter, plot.title);
    painter.setFont(font);
    painter.drawText(
        QRectF(12, 30, kWidth - 24, 20), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("%1 rows, %2 to %3 %4. High 1, low 0; a dot marks each "
                       "change, a band those too close to part; fault flags are "
                       "red while set; grey: no reading, its length above it.")
            .arg(log.rows)
            .arg(clockTime(log.start, plot.utc).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                 clockTime(log.end, plot.utc).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                 clockText(log.start, log.end, plot.utc)));

    for (size_t k = 0; k < plot.lanes.size(); ++k) {
        const QRectF lane = layout.lane(static_cast<int>(k));
        // Odd lanes are striped across the whole width, names included.
        if (k % 2 == 1) {
            painter.fillRect(QRectF(0, lane.top(), kWidth, lane.height()), kStripe);
        }
        painter.setPen(plot.lanes[k]->statusFlag ? kFault : kInk);
        painter.drawText(QRectF(8, lane.top(), kLeft - 16, lane.height()),
                         Qt::AlignRight | Qt::AlignVCenter, plot.lanes[k]->field);
    }
    drawTimeAxis(painter, layout, scale, plot);
    drawOutages(painter, layout, scale, log);
    painter.setRenderHint(QPainter::Antialiasing);
    for (size_t k = 0; k < plot.lanes.size(); ++k) {
        drawLane(painter, *plot.lanes[k], layout.lane(static_cast<int>(k)), scale);
    }
}

QByteArray plotSvg(const Plot &plot) {
    const PlotLayout layout = plotLayout(static_cast<int>(plot.lanes.size()));
    QBuffer buffer;
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(layout.size);
    // The view box equals the size, so one SVG unit is one layout pixel, as in the PNG.
    generator.setViewBox(QRect(QPoint(0, 0), layout.size));
    generator.setTitle(plot.title);
    QPainter painter(&generator);
    drawPlot(painter, layout, plot);
    // The painter is ended before the buffer is read, so the generator has written everything.
    painter.end();
    return buffer.data();
}

QImage plotImage(const Plot &plot) {
    const PlotLayout layout = plotLayout(static_cast<int>(plot.lanes.size()));
    QImage image(layout.size, QImage::Format_RGB32);
    QPainter painter(&image);
    drawPlot(painter, layout, plot);
    painter.end();
    return image;
}

int runPlot(const Request &request, QTextStream &err) {
    // A .vcd output name makes plot do what export does.
    if (request.outputFile.endsWith(QLatin1String(".vcd"), Qt::CaseInsensitive)) {
        return runExport(request, err);
    }
    WatchLogReading reading;
    if (const int status = readRequestedLog(request, err, reading); status != kExitOk) {
        return status;
    }
    const WatchLog &log = reading.log;
    Plot plot{&log, {}, {}, request.utc};
    if (const QString error = pickLanes(log, request.fields, plot.lanes); !error.isEmpty()) {
        err << "lnc-reg: " << error << '\n';
        return kExitUsage;
    }
    // By default only the glance lanes are plotted. --fields, --all or a log with no lane worth a
    // glance keeps pickLanes' choice, which is every field when no names are given.
    if (std::vector<const FieldHistory *> glance = glanceLanes(log);
        request.fields.isEmpty() && !request.all && !glance.empty()) {
        plot.lanes = std::move(glance);
    }
    warnOfLog(reading, err);
    plot.title =
        QStringLiteral("%1: %2").arg(logChipName(log), QFileInfo(request.logFile).fileName());

    QByteArray data;
    // Any other output name, whatever its extension, gets PNG bytes.
    if (request.outputFile.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        data = plotSvg(plot);
    } else {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        plotImage(plot).save(&buffer, "PNG");
    }
    QString error;
    if (!writeFile(request.outputFile, data, error)) {
        err << QStringLiteral("lnc-reg: cannot write %1: %2\n").arg(request.outputFile, error);
        return kExitOutput;
    }
    return kExitOk;
}
